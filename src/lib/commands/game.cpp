// Game display mode, launch and the product site.
#include "lib/app_config.hpp"
#include "lib/app_state.hpp"
#include "lib/commands/handlers.hpp"

namespace kv::lib {

Reply cmd_game_running(Ctx&) { return not_available(); }

Reply cmd_launch_game(Ctx&) { return not_available(); }

namespace {

std::string site_address(std::string_view path) {
  // Anything but a plain path on the site opens its front page.
  const bool plain = !path.empty() && path.front() == '/' && path.find("..") == std::string_view::npos;
  return std::string(site_origin) + std::string(plain ? path : "/");
}

}  // namespace

Reply cmd_open_site(Ctx& ctx, std::string path) {
  if (auto opened = ctx.app.desktop().open_external(site_address(path)); !opened)
    return std::unexpected("browser_failed:" + opened.error());
  return reply_null();
}

Reply cmd_set_borderless(Ctx&) { return not_available(); }

Reply cmd_setup_status(Ctx&) { return not_available(); }

}  // namespace kv::lib

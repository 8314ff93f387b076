// Game display mode, launch and the product site. All run on the main thread; the process list
// and the settings file are read there, which the launcher's occasional calls can afford.
#include "game/display_settings.hpp"
#include "game/game_process.hpp"
#include "game/installs.hpp"
#include "lib/app_config.hpp"
#include "lib/app_state.hpp"
#include "lib/commands/handlers.hpp"

namespace kv::lib {

namespace {

Reply reply_setup_status(const std::expected<game::SetupStatus, std::string>& status) {
  if (!status) return std::unexpected(status.error());
  return reply_record(*status);
}

std::string site_address(std::string_view path) {
  // Anything but a plain path on the site opens its front page.
  const bool plain = !path.empty() && path.front() == '/' && path.find("..") == std::string_view::npos;
  return std::string(site_origin) + std::string(plain ? path : "/");
}

}  // namespace

Reply cmd_game_running(Ctx&) { return reply_bool(game::game_process_running()); }

Reply cmd_launch_game(Ctx& ctx) {
  AppState& app = ctx.app;
  const auto launched = game::launch_game(app.game_exe(), game::url_opener(app));
  if (!launched) return std::unexpected(launched.error());
  return reply_null();
}

Reply cmd_setup_status(Ctx&) { return reply_setup_status(game::read_setup_status()); }

Reply cmd_set_borderless(Ctx&) { return reply_setup_status(game::set_borderless()); }

Reply cmd_open_site(Ctx& ctx, std::string path) {
  if (auto opened = ctx.app.open_url(site_address(path)); !opened) return std::unexpected(opened.error());
  return reply_null();
}

}  // namespace kv::lib

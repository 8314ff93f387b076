// Club, set and window commands.
#include "gamepad/pad_machine.hpp"
#include "lib/app_state.hpp"
#include "lib/commands/handlers.hpp"
#include "scan/focus.hpp"

namespace kv::lib {

Reply cmd_auto_scan(Ctx&) { return not_available(); }

Reply cmd_controller(Ctx&) { return gamepad::controller_json(gamepad::current_controller()); }

Reply cmd_current_page(Ctx&) { return not_available(); }

Reply cmd_follow_set(Ctx& ctx, std::string key) {
  scan::set_missing_set(scan::FocusDeps{ctx.app, ctx.app.followed_set, ctx.app.store(), ctx.app.desktop()}, key);
  return reply_null();
}

Reply cmd_gallery_status(Ctx&) { return not_available(); }

Reply cmd_game_session(Ctx&) { return not_available(); }

Reply cmd_hide_overlay(Ctx&) { return not_available(); }

Reply cmd_mark_swap_done(Ctx&, std::string, u64, std::optional<u64>, u64) { return not_available(); }

Reply cmd_missing_list_visible(Ctx&) { return not_available(); }

Reply cmd_open_data_dir(Ctx&) { return not_available(); }

Reply cmd_open_help(Ctx&, std::optional<std::string>) { return not_available(); }

Reply cmd_set_auto_scan(Ctx&, bool) { return not_available(); }

Reply cmd_set_first_owner(Ctx&, u64, std::optional<bool>) { return not_available(); }

Reply cmd_toggle_missing_list(Ctx&) { return not_available(); }

}  // namespace kv::lib

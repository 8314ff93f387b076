// The work of each command, grouped by the part of the shell it belongs to; each group lives in
// its own file of this folder. The parameter types after Ctx are the argument kinds:
//   std::string text          std::optional<std::string> text or null
//   bool flag                 std::optional<bool> flag or null
//   u64 id                    std::optional<u64> id or null
//   any record with a json `get`: an object read by that reader
#pragma once

#include <optional>
#include <string>

#include "base/tracking_prefs.hpp"
#include "lib/commands/command.hpp"

namespace kv::lib {

// Interface preferences (prefs.cpp)
Reply cmd_set_after_play(Ctx& ctx, std::string mode);
Reply cmd_set_missing_side(Ctx& ctx, std::string side);
Reply cmd_set_overlay_mode(Ctx& ctx, std::string mode);
Reply cmd_ui_prefs(Ctx& ctx);

// Diagnostics mode (diag.cpp)
Reply cmd_diagnostics_status(Ctx& ctx);
Reply cmd_open_diagnostics(Ctx& ctx);
Reply cmd_set_diagnostics(Ctx& ctx, bool on);

// Tracking speed (speed.cpp)
Reply cmd_set_tracking_speed(Ctx& ctx, TrackingPrefs prefs);
Reply cmd_tracking_speed(Ctx& ctx);

// Gallery overview and "Buy next" (gallery.cpp); run as tasks
Reply cmd_gallery_overview(Ctx& ctx);
Reply cmd_shopping_list(Ctx& ctx, std::optional<std::string> key);

// Sync and bridge (sync.cpp)
Reply cmd_bridge_info(Ctx& ctx);
Reply cmd_cancel_sync(Ctx& ctx);
Reply cmd_dismiss_sync_suggestion(Ctx& ctx);
Reply cmd_set_locale(Ctx& ctx, std::string locale);
Reply cmd_start_sync(Ctx& ctx);
Reply cmd_sync_and_launch(Ctx& ctx);
Reply cmd_sync_suggested(Ctx& ctx);
Reply cmd_sync_summary(Ctx& ctx);
Reply cmd_unpair(Ctx& ctx);

// Club, sets and windows (club.cpp)
Reply cmd_auto_scan(Ctx& ctx);
Reply cmd_controller(Ctx& ctx);
Reply cmd_current_page(Ctx& ctx);
Reply cmd_follow_set(Ctx& ctx, std::string key);
Reply cmd_gallery_status(Ctx& ctx);
Reply cmd_game_session(Ctx& ctx);
Reply cmd_hide_overlay(Ctx& ctx);
Reply cmd_mark_swap_done(Ctx& ctx, std::string set_key, u64 out_def_id, std::optional<u64> out_slot,
                         u64 into_def_id);
Reply cmd_missing_list_visible(Ctx& ctx);
Reply cmd_open_data_dir(Ctx& ctx);
Reply cmd_open_help(Ctx& ctx, std::optional<std::string> topic);
Reply cmd_set_auto_scan(Ctx& ctx, bool enabled);
Reply cmd_set_first_owner(Ctx& ctx, u64 def_id, std::optional<bool> value);
Reply cmd_toggle_missing_list(Ctx& ctx);

// Start with the desktop session (registration.cpp)
Reply cmd_autostart(Ctx& ctx);
Reply cmd_set_autostart(Ctx& ctx, bool on);

// Updates (updates.cpp); run as tasks
Reply cmd_check_update(Ctx& ctx);
Reply cmd_install_update(Ctx& ctx);

// Game display, launch and site (game.cpp)
Reply cmd_game_running(Ctx& ctx);
Reply cmd_launch_game(Ctx& ctx);
Reply cmd_open_site(Ctx& ctx, std::string path);
Reply cmd_set_borderless(Ctx& ctx);
Reply cmd_setup_status(Ctx& ctx);

}  // namespace kv::lib

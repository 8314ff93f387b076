// Interface preferences: ui.json and the overlay window modes. Each setting command checks its
// value exactly, changes one member under the lock, moves the window it concerns, saves ui.json
// and answers the whole record.
#include "lib/app_state.hpp"
#include "lib/commands/handlers.hpp"
#include "lib/prefs_windows.hpp"

namespace kv::lib {

namespace {

// Replaces one member and answers a copy of the whole record.
template <class F>
UiPrefs change(AppState& app, F&& f) {
  return app.prefs.with([&](UiPrefs& p) {
    f(p);
    return p;
  });
}

}  // namespace

Reply cmd_set_after_play(Ctx& ctx, std::string mode) {
  if (!is_after_play(mode)) return std::unexpected(std::string("invalid_mode"));
  const UiPrefs copy = change(ctx.app, [&](UiPrefs& p) { p.after_play = mode; });
  ctx.app.save_ui_prefs();
  return reply_record(copy);
}

Reply cmd_set_missing_side(Ctx& ctx, std::string side) {
  if (!is_missing_side(side)) return std::unexpected(std::string("invalid_side"));
  const UiPrefs copy = change(ctx.app, [&](UiPrefs& p) { p.missing_side = side; });
  platform::place_missing_window(ctx.app.desktop(), copy.missing_side);
  ctx.app.save_ui_prefs();
  return reply_record(copy);
}

Reply cmd_set_overlay_mode(Ctx& ctx, std::string mode) {
  if (!is_overlay_mode(mode)) return std::unexpected(std::string("invalid_mode"));
  const UiPrefs copy = change(ctx.app, [&](UiPrefs& p) { p.mode = mode; });
  apply_overlay_mode(ctx.app, copy);
  ctx.app.save_ui_prefs();
  return reply_record(copy);
}

Reply cmd_ui_prefs(Ctx& ctx) { return reply_record(ctx.app.prefs.get()); }

}  // namespace kv::lib

/*
 * Applies the stored overlay mode to the window and, in panel mode, copies the user's later moves
 * and resizes into the preferences under their lock.
 */
#include "lib/prefs_windows.hpp"

#include "lib/app_state.hpp"

namespace kv::lib {

void apply_overlay_mode(AppState& app, const UiPrefs& prefs) {
  std::optional<platform::WindowGeometry> panel;
  if (prefs.panel) panel = platform::WindowGeometry{prefs.panel->x, prefs.panel->y, prefs.panel->width, prefs.panel->height};
  if (auto placed = platform::apply_overlay_mode(app.desktop(), prefs.mode, panel)) app.overlay_placed = placed;
}

void on_overlay_window_event(AppState& app) {
  auto& desktop = app.desktop();
  app.prefs.with([&](UiPrefs& p) {
    if (p.mode != "panel") return;
    const auto r = desktop.window_geometry("overlay");
    // overlay_placed is the geometry the last apply gave, so the window's echo of it is not taken
    // for a user move.
    if (!r || r->width <= 200 || r->height <= 200 || r == app.overlay_placed) return;
    p.panel = PanelRect{r->x, r->y, r->width, r->height};
  });
}

}  // namespace kv::lib

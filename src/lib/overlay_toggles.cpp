// The window steps that the controller asks of the shell (the OverlayToggles role of AppState).
// Until the overlay's own show and hide exist (passive mode, the focus handed back to the game),
// the overlay and the side panel are shown and hidden plainly; the side panel is placed at the
// side the preferences name each time it is shown.
#include "base/tracking_log.hpp"
#include "lib/app_state.hpp"
#include "lib/notices.hpp"
#include "platform/placement.hpp"

namespace kv::lib {

void AppState::toggle_overlay() {
  if (!desktop_.has_window("overlay")) return;
  if (desktop_.window_visible("overlay")) {
    desktop_.hide_window("overlay");
    return;
  }
  desktop_.show_window("overlay");
  desktop_.focus_window("overlay");
}

void AppState::toggle_missing_window() {
  if (!desktop_.has_window("missing")) return;
  if (desktop_.window_visible("missing")) {
    desktop_.hide_window("missing");
  } else {
    // Placed at the side the preferences name, while their lock is held.
    prefs.with([this](UiPrefs& p) { platform::place_missing_window(desktop_, p.missing_side); });
    desktop_.set_click_through("missing", true);
    show_window_no_activate(desktop_, "missing");
  }
  emit("missing-visible", desktop_.window_visible("missing") ? "true" : "false");
}

void AppState::activate_overlay_from_pad() {
  if (!overlay_passive.exchange(false)) return;
  desktop_.set_focusable("overlay", true);
  desktop_.show_window("overlay");
  desktop_.focus_window("overlay");
  emit_to("overlay", "overlay-passive", "false");
  append_tracking_log(data_dir_, "recording: the controller was used in the overlay – it takes the focus now");
}

}  // namespace kv::lib

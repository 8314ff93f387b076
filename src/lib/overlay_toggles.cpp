// The window steps that the controller asks of the shell (the OverlayToggles role of AppState).
// Until the overlay's own show and hide exist (passive mode, the focus handed back to the game),
// the overlay and the side panel are shown and hidden plainly; the side panel is placed at the
// side the preferences name each time it is shown.
#include "base/tracking_log.hpp"
#include "game/game_window.hpp"
#include "lib/app_state.hpp"
#include "lib/notices.hpp"
#include "platform/placement.hpp"
#include "scan/focus.hpp"
#include "wgc/frame_sources.hpp"

namespace kv::lib {

namespace {

// A window shown over the game opens on the set the game shows, read from a frame of it.
void read_set_on_screen(AppState& app) {
  if (!game::game_in_view()) return;
  scan::spawn_focus_reader(scan::FocusDeps{app, app.followed_set, app.store(), app.desktop()},
                           [] { return wgc::grab_frame(); });
}

}  // namespace

void AppState::toggle_overlay() {
  if (!desktop_.has_window("overlay")) return;
  if (desktop_.window_visible("overlay")) {
    desktop_.hide_window("overlay");
    return;
  }
  desktop_.show_window("overlay");
  desktop_.focus_window("overlay");
  read_set_on_screen(*this);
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
    read_set_on_screen(*this);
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

void AppState::hide_windows_for_match() {
  const bool shown = desktop_.has_window("missing") && desktop_.window_visible("missing");
  if (shown) missing_hidden_for_match.store(true);
  if (shown) {
    desktop_.hide_window("missing");
    emit("missing-visible", "false");
  }
  notice_deadline.set(std::nullopt);
  hide_toast(*this);
  if (desktop_.has_window("overlay") && desktop_.window_visible("overlay")) desktop_.hide_window("overlay");
}

void AppState::restore_missing_after_match() {
  if (!missing_hidden_for_match.exchange(false)) return;
  if (desktop_.has_window("missing") && !desktop_.window_visible("missing")) toggle_missing_window();
}

}  // namespace kv::lib

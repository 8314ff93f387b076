// The window steps of the shortcuts, the tray, the controller and the game session (the
// OverlayToggles role of AppState): showing the overlay active or, while a screen recorder
// records the game, passive (shown without the focus, so the recording keeps the game's input),
// the side panel shown click-through at the side the preferences name, and both cleared away for
// a match. Main thread.
#include "base/tracking_log.hpp"
#include "json/json.hpp"
#include "lib/app_state.hpp"
#include "lib/notices.hpp"
#include "lib/overlay_windows.hpp"
#include "platform/placement.hpp"

namespace kv::lib {

void AppState::toggle_overlay() {
  if (!desktop_.has_window("overlay")) return;
  if (desktop_.window_visible("overlay")) {
    vanish_overlay(*this);
    return;
  }
  const bool in_view = game_links.in_view();
  const bool passive = in_view && game_links.recording();
  overlay_passive.store(passive);
  emit_to("overlay", "overlay-vanish", "false");
  emit_to("overlay", "overlay-passive", passive ? "true" : "false");
  desktop_.set_click_through("overlay", false);
  if (passive) {
    desktop_.set_focusable("overlay", false);
    show_window_no_activate(desktop_, "overlay");
  } else {
    desktop_.set_focusable("overlay", true);
    desktop_.show_window("overlay");
    desktop_.focus_window("overlay");
  }
  // The side panel stays above the overlay.
  if (desktop_.window_visible("missing")) set_topmost(desktop_, "missing");

  // The interface opens on the set last read in game, else on the followed one.
  std::optional<std::string> focus;
  if (auto report = page_report.get(); report && !report->set_key.empty()) focus = std::move(report->set_key);
  else focus = followed_set.get();
  if (focus) emit("focus-set", json::to_string(*focus));

  if (in_view) game_links.read_focus_set();
}

void AppState::toggle_missing_window() {
  if (!desktop_.has_window("missing")) return;
  if (desktop_.window_visible("missing")) {
    desktop_.hide_window("missing");
  } else {
    const std::string side = prefs.with([](UiPrefs& p) { return p.missing_side; });
    platform::place_missing_window(desktop_, side);
    // Click-through until the pointer comes over its top strip ("side-switch" watches that).
    desktop_.set_click_through("missing", true);
    show_window_no_activate(desktop_, "missing");
    if (game_links.in_view()) game_links.read_focus_set();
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
  if (desktop_.window_visible("missing")) {
    missing_hidden_for_match.store(true);
    desktop_.hide_window("missing");
    emit("missing-visible", "false");
  }
  notice_deadline.set(std::nullopt);
  hide_toast(*this);
  if (desktop_.window_visible("overlay")) vanish_overlay(*this);
}

void AppState::restore_missing_after_match() {
  if (!missing_hidden_for_match.exchange(false)) return;
  if (desktop_.has_window("missing") && !desktop_.window_visible("missing")) toggle_missing_window();
}

}  // namespace kv::lib

// What the controller, the shortcuts and the game session do to the overlay and the "Buy next"
// side panel. The shell implements it; every call runs on the main thread.
#pragma once

namespace kv {

class OverlayToggles {
 public:
  virtual ~OverlayToggles() = default;

  // Shows the overlay, or hides it when it is shown.
  virtual void toggle_overlay() = 0;
  // Shows the side panel, or hides it when it is shown.
  virtual void toggle_missing_window() = 0;
  // The controller was used in the overlay: an overlay shown without the focus takes it.
  virtual void activate_overlay_from_pad() = 0;
  // A match starts: the side panel (remembered when it was shown), the notice strip and the
  // overlay go.
  virtual void hide_windows_for_match() = 0;
  // Back in the menus: the side panel a match hid comes back.
  virtual void restore_missing_after_match() = 0;
};

}  // namespace kv

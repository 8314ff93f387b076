// The windows the interface preferences shape: the overlay's geometry by its mode, and the
// overlay's own moves and resizes in panel mode, which the preferences remember.
#pragma once

#include "lib/ui_prefs.hpp"
#include "platform/desktop.hpp"
#include "platform/placement.hpp"

namespace kv::lib {

class AppState;

// Sizes and places the overlay for the copy's mode (panel: the stored rectangle, else the
// default panel); nothing changes when no monitor is known. Main thread.
void apply_overlay_mode(AppState& app, const UiPrefs& prefs);

// The overlay was moved or resized: in panel mode its outer rectangle, when both sides exceed
// 200 pixels, becomes the stored panel (in memory; it reaches ui.json at the next save). The
// geometry the program itself just gave the window is no move of the user's and changes
// nothing, so a run in which the user moved nothing leaves ui.json alone at exit. Main thread.
void on_overlay_window_event(AppState& app);

}  // namespace kv::lib

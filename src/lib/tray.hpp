// The tray icon and its menu in the interface's language, the two global shortcuts, and the
// window events the shell handles: closing the main window hides it; the overlay's moves and
// resizes in panel mode are remembered in the preferences. Everything here runs on the main
// thread.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "platform/desktop.hpp"

namespace kv::lib {

class AppState;

// The shortcuts in registration order: the overlay, then the "Buy next" panel.
inline constexpr std::array<std::string_view, 2> global_shortcuts = {"Ctrl+Shift+F", "Ctrl+Shift+M"};

// The menu for a language: "open", a separator, "quit"; English for any language but da, de, es
// and fr.
std::vector<platform::TrayItem> tray_menu_for(std::string_view locale);
// The menu in the language the bridge state holds (English before the state exists).
std::vector<platform::TrayItem> build_tray_menu(AppState* app);

// Creates the tray icon; a failure, now or reported later by the desktop, is logged as
// "tray failed: {}" and the program goes on without it.
void create_tray_icon(AppState& app);
// The menu again in the current language (after set_locale); the old one stays on failure.
void rebuild_tray_menu(AppState& app);
// "open" shows the main window, "quit" ends the event loop with 0 (the orderly exit follows);
// other ids are ignored.
void on_tray_menu_event(AppState& app, std::string_view id);

// Registers both shortcuts; each one that fails gets "shortcut {} unavailable: {}" on the
// standard error stream. The handlers reach the application state once it is registered.
void register_global_shortcuts(platform::Desktop& desktop);
// A press of the shortcut at that index toggles its window; a release does nothing.
void on_global_shortcut(AppState& app, std::size_t index, platform::KeyState state);

}  // namespace kv::lib

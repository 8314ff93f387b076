/*
 * Builds the tray menu in the interface language and connects tray and global-shortcut callbacks
 * to the application state. create_tray_icon gets its menu from build_tray_menu, which copies the
 * locale out of the bridge state and hands it to tray_menu_for; menu clicks then go through
 * on_tray_menu_event. The shortcut handlers capture only their index and look up the application
 * state with find_app_state at every key event, so they can be registered before that state
 * exists; events arriving earlier do nothing.
 */
#include "lib/tray.hpp"

#include <cstdio>

#include "base/tracking_log.hpp"
#include "lib/app_config.hpp"
#include "lib/app_state.hpp"
#include "lib/startup.hpp"

namespace kv::lib {

std::vector<platform::TrayItem> tray_menu_for(std::string_view locale) {
  struct Labels {
    std::string_view locale, open, quit;
  };
  // A locale with no row keeps the English labels. The loop does not stop at a match, so if a
  // locale were listed twice, its later row would win.
  static constexpr Labels table[] = {
      {"fr", "Ouvrir Kestavo", "Quitter Kestavo"},
      {"es", "Abrir Kestavo", "Salir de Kestavo"},
      {"de", "Kestavo \u00F6ffnen", "Kestavo beenden"},
      {"da", "\u00C5bn Kestavo", "Afslut Kestavo"},
  };
  Labels chosen{"en", "Open Kestavo", "Quit Kestavo"};
  for (const auto& l : table)
    if (l.locale == locale) chosen = l;
  // The middle item, with an empty id and label, is the separator between "open" and "quit".
  return {{"open", std::string(chosen.open)}, {"", ""}, {"quit", std::string(chosen.quit)}};
}

std::vector<platform::TrayItem> build_tray_menu(AppState* app) {
  if (!app) return tray_menu_for("en");
  // Only the locale string is returned from with, so the menu itself is built after that call has
  // returned.
  const std::string locale = app->bridge()->with([](bridge::BridgeState& s) { return s.locale; });
  return tray_menu_for(locale);
}

void create_tray_icon(AppState& app) {
  platform::TrayHandlers handlers;
  handlers.on_item = [&app](std::string_view id) { on_tray_menu_event(app, id); };
  // The desktop reports the icon's primary activation; a plain click shows the main window.
  handlers.on_activate = [&app] { show_main_window(app.desktop()); };
  // A failure the desktop reports later gets the same log prefix as one returned at once below.
  handlers.on_failed = [&app](std::string reason) { append_tracking_log(app.data_dir(), "tray failed: " + reason); };
  auto made = app.desktop().create_tray(product_name, build_tray_menu(&app), std::move(handlers));
  if (!made) append_tracking_log(app.data_dir(), "tray failed: " + made.error());
}

void rebuild_tray_menu(AppState& app) { (void)app.desktop().set_tray_menu(build_tray_menu(&app)); }

void on_tray_menu_event(AppState& app, std::string_view id) {
  if (id == "open") show_main_window(app.desktop());
  else if (id == "quit") app.desktop().quit(0);
}

void register_global_shortcuts(platform::Desktop& desktop) {
  for (std::size_t i = 0; i < global_shortcuts.size(); ++i) {
    // The lambda captures the index by value, so each handler keeps its own slot in
    // global_shortcuts.
    auto registered = desktop.register_shortcut(global_shortcuts[i], [i](platform::KeyState state) {
      if (AppState* app = find_app_state()) on_global_shortcut(*app, i, state);
    });
    if (!registered) {
      // The %.* form is needed because a string_view carries no terminating null.
      std::fprintf(stderr, "shortcut %.*s unavailable: %s\n", static_cast<int>(global_shortcuts[i].size()),
                   global_shortcuts[i].data(), registered.error().c_str());
    }
  }
}

void on_global_shortcut(AppState& app, std::size_t index, platform::KeyState state) {
  // Only presses act, so a press followed by its release toggles the window exactly once.
  if (state != platform::KeyState::pressed) return;
  // The index follows global_shortcuts' order; an index above 1 does nothing.
  if (index == 0) app.toggle_overlay();
  else if (index == 1) app.toggle_missing_window();
}

}  // namespace kv::lib

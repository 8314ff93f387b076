#include "lib/startup.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>

#include "base/data_dir.hpp"
#include "base/fatal.hpp"
#include "base/thread.hpp"
#include "base/tracking_log.hpp"
#include "bridge/routes.hpp"
#include "bridge/server.hpp"
#include "gallery/observations.hpp"
#include "gallery/overview.hpp"
#include "gallery_sets/load_checks.hpp"
#include "game/game_process.hpp"
#include "game/watchers.hpp"
#include "lib/app_state.hpp"
#include "lib/launcher_watch.hpp"
#include "lib/commands/command.hpp"
#include "lib/notices.hpp"
#include "lib/prefs_windows.hpp"
#include "lib/test_hooks.hpp"
#include "lib/tray.hpp"
#include "platform/placement.hpp"
#include "store/load.hpp"
#include "store/store.hpp"
#include "watch/watch.hpp"
#include "wgc/capture.hpp"

namespace kv::lib {

namespace {

constexpr std::size_t context_stack_size = 8u << 20;

// The extension's port. Test builds may move the bridge aside (0: any free port) so that tests
// which do not talk to it never hold the port the extension tests need.
u16 bridge_port_of_run() {
#if KVX_TEST_HOOKS
  if (const char* port = std::getenv("KVX_TEST_BRIDGE_PORT")) {
    u16 value = 0;
    const std::string_view text(port);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc() && end == text.data() + text.size()) return value;
  }
#endif
  return bridge::bridge_port;
}

std::string current_dir() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : cwd.string();
}

}  // namespace

bool started_hidden(std::span<const std::string> args) {
  return std::ranges::any_of(args, [](const std::string& a) { return a == autostart_switch; });
}

void show_main_window(platform::Desktop& desktop) {
  if (!desktop.has_window("main")) return;
  desktop.unminimize_window("main");
  desktop.show_window("main");
  desktop.focus_window("main");
}

void on_second_instance(platform::Desktop& desktop, const std::vector<std::string>&, const std::string&) {
  show_main_window(desktop);
}

std::expected<void, std::string> setup_app(platform::Desktop& desktop, AppConfig config,
                                           std::span<const std::string> args,
                                           platform::ControllerEvents* controllers) {
  // The address handler is registered beside the start-up, which does not wait for it.
  desktop.register_url_handler();
  register_global_shortcuts(desktop);

  // Data folder and captures folder.
  auto data_dir = resolve_data_dir();
  if (!data_dir) return std::unexpected(data_dir.error());
  std::error_code ec;
  std::filesystem::create_directories(*data_dir / "captures", ec);

  // The club record, checked against the set database.
  store::LoadOptions load;
  load.hooks = gallery_sets::load_check_hooks();
  gallery::add_first_owner_hook(load.hooks);
  const char* home = std::getenv("HOME");
  load.local_app_data = store::find_local_app_data(std::getenv("LOCALAPPDATA"), home ? home : "");
  auto club = store::load_club_record(*data_dir, load);

  // Pairing and the extension bridge. The server takes requests from now on, but they wait in
  // its queue until the application state exists (opened below).
  auto pairing = bridge::make_bridge_handle(bridge::load_bridge_state(*data_dir));
  auto bridge_server = bridge::start_bridge_server(bridge_port_of_run());

  // The interface preferences: the defaults for a ui.json that is missing or invalid.
  UiPrefs prefs = load_ui_prefs(*data_dir);

  // The managed state; the bridge to the web views opens only once it is registered.
  AppState::Init init;
  init.data_dir = *data_dir;
  init.store = std::move(club);
  init.bridge = pairing;
  if (bridge_server) init.bridge_server = std::move(*bridge_server);
  else init.bridge_error = bridge_server.error();
  init.session = game::game_process_running() ? GameSession::unknown : GameSession::closed;
  init.prefs = std::move(prefs);
  auto& app = register_app_state(std::make_unique<AppState>(desktop, std::move(init)));
  if (auto* server = app.bridge_server()) {
    server->open(std::make_shared<bridge::BridgeRoutes>(
        bridge::BridgeContext{app, app.store(), app.bridge(), server->port()}));
  }
  desktop.set_command_sink(
      [&app](std::string_view window, std::string_view name, std::string_view args_json, platform::Respond respond) {
        dispatch(app, window, name, args_json, std::move(respond));
      });
  desktop.open_bridge();
  start_test_hooks(app);

  // Windows, in the configuration's order; the main one hidden for a start with the session.
  if (started_hidden(args)) {
    for (auto& w : config.windows)
      if (w.label == "main") w.visible = false;
  }
  for (const auto& w : config.windows) {
    if (auto made = desktop.create_window(w); !made)
      return std::unexpected("window " + w.label + " could not be created: " + made.error());
  }
  // From here on the user sees the program: a fatal error goes to crash.log alone.
  report_fatal_errors_on_stderr(false);

  create_tray_icon(app);

  // Closing a window only hides it: every window lives for the whole run.
  desktop.on_close_requested([&desktop](std::string_view label) { desktop.hide_window(label); });

  // The program's own windows, which screen copies keep out of the picture.
  for (std::string_view label : {"overlay", "missing", "toast", "main"}) {
    if (!desktop.has_window(label)) continue;
    if (const auto id = desktop.native_handle(label)) wgc::lock_own_windows().windows.push_back({std::string(label), *id});
  }

  // The overlay takes its mode's geometry and remembers its moves in panel mode; the toast
  // window and the side panel are placed, never take the focus and let clicks through.
  const UiPrefs placed = app.prefs.get();
  if (desktop.has_window("overlay")) {
    apply_overlay_mode(app, placed);
    desktop.on_window_changed([&app](std::string_view label) {
      if (label == "overlay") on_overlay_window_event(app);
    });
  }
  if (desktop.has_window("toast")) platform::place_toast_window(desktop);
  desktop.on_page_listening([&app](std::string_view label, std::string_view event) -> std::optional<std::string> {
    if (label == "toast" && event == "toast") return notice_for_new_listener(app);
    return std::nullopt;
  });
  if (desktop.has_window("missing")) platform::place_missing_window(desktop, placed.missing_side);
  for (std::string_view label : {"toast", "missing"}) {
    if (!desktop.has_window(label)) continue;
    desktop.set_focusable(label, false);
    desktop.set_click_through(label, true);
  }

  // The long-lived threads, once every window exists and the state is registered.
  auto tracking = TrackingThread::start(app);
  if (!tracking) fatal("failed to start gallery tracking thread");
  app.tracking = std::move(*tracking);
  auto model = gallery::GalleryModelThread::start(
      gallery::GalleryModelDeps{app, app.store(), app.followed_set, app.overview_cache, app.shopping_cache});
  if (!model) fatal("failed to start gallery model thread");
  app.gallery_model = std::move(*model);
  auto foreground = game::start_foreground_watch();
  if (!foreground) fatal("failed to start foreground watcher");
  app.foreground_watch = std::move(*foreground);
  auto side_switch = start_side_switch_watch(desktop);
  if (!side_switch) fatal("failed to start side switch watcher");
  app.side_switch = std::move(*side_switch);
  auto recorders = game::start_recorder_watch(app);
  if (!recorders) fatal("failed to start recorder watcher");
  app.recorder_watch = std::move(*recorders);
  if (desktop.has_window("main")) {
    auto launcher = start_launcher_watch(app);
    if (!launcher) fatal("failed to start launcher watcher");
    app.launcher_watch = std::move(*launcher);
  }
  auto watcher = watch::WatchThread::start({app, app, app});
  if (!watcher) fatal("failed to start the watcher");
  app.window_watch = std::move(*watcher);
  // The controller comes last: its first events may already toggle the windows.
  if (controllers) {
    auto pad = gamepad::gamepad_thread(gamepad::GamepadDeps{app, desktop, app, app}, *controllers);
    if (!pad) fatal("failed to start gamepad thread");
    app.gamepad = std::move(*pad);
  }
  return {};
}

int run(platform::Platform& platform, std::vector<std::string> args) {
  install_fatal_handlers();

  auto role = platform.instance.acquire(args, current_dir());
  if (!role) fatal("error while starting kestavo: " + role.error());
  if (*role == platform::InstanceGuard::Role::handed_over) return 0;

  AppConfig config;
  {
    auto context = spawn_thread("", [&config] { config = generated_context(); }, context_stack_size);
    if (!context) fatal("unable to create thread with 8MiB stack");
    context->join();
  }

  auto& desktop = platform.desktop;
  // Queued behind the start-up step, so a second start that arrives meanwhile finds the windows.
  platform.instance.on_second_start([&desktop](std::vector<std::string> second_args, std::string cwd) {
    desktop.post_main([&desktop, second_args = std::move(second_args), cwd = std::move(cwd)] {
      on_second_instance(desktop, second_args, cwd);
    });
  });
  const int code = desktop.run([&desktop, &platform, config = std::move(config), args = std::move(args)]() mutable {
    if (auto ok = setup_app(desktop, std::move(config), args, platform.controllers); !ok)
      fatal("Failed to setup app: " + ok.error());
  });
  // The orderly exit (tray quit, termination signal) ends here.
  if (AppState* app = find_app_state()) save_before_exit(*app);
  return code;
}

void save_before_exit(AppState& app) {
  // What an applied in-game read changed without saving reaches snapshot.json, and an overlay
  // moved since the last save point reaches ui.json, rather than being lost.
  if (app.store()) {
    auto record = app.store()->lock();
    store::save_if_unsaved(*record);
  }
  (void)app.prefs.save_if_changed(app.data_dir());
}

}  // namespace kv::lib

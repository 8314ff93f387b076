// AppState: the one managed state of a run. Start-up builds it once, after the club record, the
// bridge and the interface preferences exist, and registers it; from then on every thread
// reaches it. It is never replaced and lives until the process ends.
//
// Each shared part has its own lock or is one atomic flag; AppState itself has no lock, and no
// thread holds two of its locks at once. It is also the application handle that the lower
// layers are given (kv::AppHandle): events, main-thread tasks and notices go through it; and it
// plays the small roles beside that handle (the window toggles, the game session, tracking
// speed, diagnostics, opening addresses, preferences), each handed only to the modules that use it.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/app_handle.hpp"
#include "base/clock.hpp"
#include "base/diagnostics.hpp"
#include "base/loop_thread.hpp"
#include "base/game_session.hpp"
#include "base/game_session_view.hpp"
#include "base/overlay_toggles.hpp"
#include "base/preferences.hpp"
#include "base/tracking_speed.hpp"
#include "base/url_opener.hpp"
#include "bridge/pairing.hpp"
#include "bridge/server.hpp"
#include "diag/diagnostics.hpp"
#include "gallery/overview.hpp"
#include "gallery/page_report.hpp"
#include "gamepad/gamepad.hpp"
#include "lib/locked.hpp"
#include "lib/notices.hpp"
#include "lib/overlay_windows.hpp"
#include "lib/tracking_thread.hpp"
#include "lib/ui_prefs.hpp"
#include "platform/desktop.hpp"
#include "speed/speed.hpp"
#include "store/store.hpp"
#include "watch/watch.hpp"

namespace kv::lib {

class AppState final : public AppHandle,
                       public OverlayToggles,
                       public GameSessionView,
                       public TrackingSpeed,
                       public Diagnostics,
                       public UrlOpener,
                       public Preferences {
 public:
  struct Init {
    std::filesystem::path data_dir;
    std::optional<std::string> bridge_error;
    store::StoreHandle store;
    bridge::BridgeHandle bridge;
    // The running bridge server (none when it could not start); owned by the state from here on.
    std::unique_ptr<bridge::BridgeServer> bridge_server;
    GameSession session = GameSession::closed;
    // As read from ui.json (or the defaults).
    UiPrefs prefs;
  };
  AppState(platform::Desktop& desktop, Init init);
  // Stops the toast hider and the bridge first: their threads call back into this state.
  ~AppState() override;

  // AppHandle
  const std::filesystem::path& data_dir() const override { return data_dir_; }
  void emit(std::string_view event, std::string payload_json) override;
  void emit_to(std::string_view window, std::string_view event, std::string payload_json) override;
  bool post_main(std::function<void()> task) override;
  void show_notice(const json::Value& notice, u64 seconds) override;
  void show_notice_sticky(const json::Value& notice) override;
  void hide_toast_unless_timed() override;
  u64 notice_counter() const override { return lib::notice_counter.load(); }
  bool exchange_sync_suggested(bool value) override { return sync_suggested.exchange(value); }

  // OverlayToggles (main thread)
  void toggle_overlay() override;
  void toggle_missing_window() override;
  void activate_overlay_from_pad() override;
  void hide_windows_for_match() override;
  void restore_missing_after_match() override;

  // GameSessionView
  GameSession game_session() const override { return session.get(); }

  // TrackingSpeed: the stored settings resolved under the preferences lock.
  TrackingPrefs effective_tracking_prefs() override;
  // Diagnostics
  DiagnosticsCheck diagnostics_active() override { return diagnostics.active(); }
  std::optional<std::filesystem::path> diagnostics_folder() override { return diagnostics.folder(); }
  std::optional<DiagnosticPicture> next_diagnostic_picture() override { return diagnostics.next_picture(); }
  // UrlOpener
  std::expected<void, std::string> open_url(std::string_view target) override;
  // Preferences
  std::string missing_side() override;
  std::string after_play() override;
  std::optional<std::string> game_exe() override;
  bool set_game_exe(std::string path) override;
  void save_ui_prefs() override;

  platform::Desktop& desktop() const { return desktop_; }
  // The bridge's start error; fixed for the run.
  const std::optional<std::string>& bridge_error() const { return bridge_error_; }
  // The club record, shared with the threads that change it; the handle never changes.
  const store::StoreHandle& store() const { return store_; }
  // The bridge state, shared with the thread "bridge"; the handle never changes.
  const bridge::BridgeHandle& bridge() const { return bridge_; }
  // The bridge server, or null when it could not start.
  bridge::BridgeServer* bridge_server() const { return bridge_server_.get(); }

  // When a timed notice ends; none: no timed notice runs.
  Locked<std::optional<MonoTime>> notice_deadline;
  // The last notice shown, as sent; empty before the first.
  Locked<std::string> shown_notice;
  // The one hider thread of the toast window.
  ToastHider toast_hider;
  // The one waiter that holds the overlay's hide back while a controller button is down.
  FocusReturnWaiter focus_waiter;
  // What the overlay's steps ask of the game; tests replace them.
  OverlayGameLinks game_links;
  Locked<GameSession> session;
  // The interface preferences, with what ui.json last held.
  PrefsCell prefs;
  // A fresh hardware probe (tests replace it), and the automatic speed choice's cache of it,
  // whose lock may be taken inside the preferences'.
  std::function<speed::HardwareSpecs()> hardware_probe = [] { return speed::probe_hardware(); };
  speed::AutoSpeedCache speed_cache{[this] { return hardware_probe(); }};
  diag::DiagnosticsState diagnostics;
  // The overlay's geometry as the program last gave it; main thread only.
  std::optional<platform::WindowGeometry> overlay_placed;
  // The report of the last applied in-game read that named a set; none until there is one.
  Locked<std::optional<gallery::PageChanged>> page_report;
  // The gallery views (overview, the followed set's "Buy next" list) and the followed set.
  gallery::OverviewCache overview_cache;
  gallery::ShoppingCache shopping_cache;
  gallery::FollowedSet followed_set;

  std::atomic<bool> auto_scan{true};
  std::atomic<bool> missing_hidden_for_match{false};
  std::atomic<bool> welcome_shown{false};
  std::atomic<bool> was_in_ultimate_team{false};
  std::atomic<bool> sync_suggested{false};
  std::atomic<bool> overlay_passive{false};

  // Starts the extension watchdog of the sync of that generation on a thread of its own; tests
  // replace it to run the watchdog by hand.
  std::function<void(u64 generation)> start_extension_watchdog;

  // Test builds copy every event to this tap (the test hooks' event stream).
  using EventTap = std::function<void(std::string_view window, std::string_view event, std::string_view payload)>;
  void set_event_tap(EventTap tap);

 private:
  platform::Desktop& desktop_;
  const std::filesystem::path data_dir_;
  const std::optional<std::string> bridge_error_;
  const store::StoreHandle store_;
  const bridge::BridgeHandle bridge_;
  const std::unique_ptr<bridge::BridgeServer> bridge_server_;
  std::atomic<std::shared_ptr<const EventTap>> tap_;

 public:
  // Long-lived threads started by setup_app. Declared last, so that (in tests, which drop the
  // state) they stop before anything they use goes away.
  std::unique_ptr<gallery::GalleryModelThread> gallery_model;
  std::unique_ptr<gamepad::GamepadThread> gamepad;
  std::unique_ptr<LoopThread> foreground_watch;
  std::unique_ptr<LoopThread> side_switch;
  std::unique_ptr<LoopThread> recorder_watch;
  std::unique_ptr<LoopThread> launcher_watch;
  std::unique_ptr<watch::WatchThread> window_watch;
  std::unique_ptr<TrackingThread> tracking;
};

// Registers the one AppState of the run. A second registration is a broken invariant.
AppState& register_app_state(std::unique_ptr<AppState> state);
// The registered AppState; a broken invariant (fatal error) before registration.
AppState& app_state();
// The registered AppState, or null before registration.
AppState* find_app_state();
// Takes the registration back; tests only, so that each test can start a run of its own.
std::unique_ptr<AppState> unregister_app_state();

}  // namespace kv::lib

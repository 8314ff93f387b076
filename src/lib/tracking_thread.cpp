/*
 * Builds the gallery-tracking thread: it wires AppState into a tracking::SessionHost and a
 * tracking::TrackingWorld of callbacks onto the game, capture, OCR and watch code, then runs
 * tracking::run_tracking with them on its own thread. The loop's sleeps go through wait, so the
 * stop flag and notify in the destructor cut any pause short before the join.
 */
#include "lib/tracking_thread.hpp"

#include "bridge/pairing.hpp"
#include "game/game_process.hpp"
#include "game/game_window.hpp"
#include "game/learner.hpp"
#include "game/recorders.hpp"
#include "lib/app_state.hpp"
#include "scan/classify.hpp"
#include "scan/diagnostics.hpp"
#include "scan/focus.hpp"
#include "tracking/screen_copy.hpp"
#include "watch/watch.hpp"
#include "wgc/frame_sources.hpp"

namespace kv::lib {

// Grabs the game window, halves the frame and reads it. With own_engine set the one-argument
// ocr_frame runs; otherwise an engine is borrowed first, and a failed borrow is returned as the
// error.
std::expected<scan::OcrPage, std::string> probe_page(bool own_engine) {
  auto frame = wgc::grab_window_frame();
  if (!frame) return std::unexpected(frame.error());
  scan::CapturedFrame half = scan::halve_frame(*frame);
  if (own_engine) return scan::ocr_frame(std::move(half));
  auto engine = scan::borrow_ocr_engine();
  if (!engine) return std::unexpected(engine.error());
  return scan::ocr_frame(std::move(half), engine->engine());
}

// Each host role (app, prefs, opener, windows) is the same AppState, and the lambdas capture app
// by reference, so the host must not outlive it. probe_page here borrows an engine; the tracking
// thread replaces it.
tracking::SessionHost session_host(AppState& app) {
  return tracking::SessionHost{
      .app = app,
      .prefs = app,
      .opener = app,
      .windows = app,
      .store = app.store(),
      .session = [&app] { return app.session.get(); },
      .exchange_session =
          [&app](GameSession next) {
            // Sets the session to next and returns the previous value within one with call.
            return app.session.with([next](GameSession& s) { return std::exchange(s, next); });
          },
      .welcome_shown = app.welcome_shown,
      .was_in_ultimate_team = app.was_in_ultimate_team,
      .extension_paired =
          [&app] { return app.bridge()->with([](bridge::BridgeState& state) { return bridge::bridge_status(state).paired; }); },
      .start_watchdog = [&app](u64 generation) { app.start_extension_watchdog(generation); },
      .start_learner = [&app] { return game::start_game_exe_learner(game::learner_deps(app, app.data_dir())); },
      .probe_page = [] { return probe_page(false); },
  };
}

tracking::TrackingWorld program_tracking_world(AppState& app) {
  tracking::TrackingWorld w;
  w.game_in_view = [] { return game::game_in_view(); };
  w.game_window_exists = [] { return game::find_game_window().has_value(); };
  w.game_process_running = [] { return game::game_process_running(); };
  w.recording_active = [] { return game::recording_active(); };
  w.watch_look = [] { return watch::watch_look(); };
  w.screen_thumbnail = [] { return tracking::screen_copy_thumbnail(); };
  w.window_thumbnail = [] { return tracking::game_window_thumbnail(); };
  w.grab_frame = [] { return wgc::grab_frame(); };
  w.grab_window_frame = [] { return wgc::grab_window_frame(); };
  w.ocr = [](scan::CapturedFrame frame) { return scan::ocr_frame(std::move(frame)); };
  w.classify = [](const scan::OcrPage& page) { return scan::classify_screen(page); };
  w.capture_source = [] { return wgc::frame_sources().capture_source(); };
  w.usage = [] { return platform::process_usage(); };
  // The cached visibility (false without the window): any thread, never waits.
  w.overlay_visible = [&app] { return app.desktop().window_visible("overlay"); };
  w.auto_scan = [&app] { return app.auto_scan.load(); };
  w.queue_picture = [&app](const scan::CapturedFrame& frame, std::string source, std::string text, u64 on_screen_ms) {
    (void)scan::queue_diagnostic_picture(app, frame, std::move(source), std::move(text), on_screen_ms);
  };
  // Empty when no page report has been kept yet.
  w.current_set_name = [&app] {
    const auto report = app.page_report.get();
    return report ? report->set_name : std::string();
  };
  // Stores the latest report and points the missing-set view at its set key.
  w.keep_report = [&app](const gallery::PageChanged& report) {
    app.page_report.set(report);
    scan::set_missing_set(scan::FocusDeps{app, app.followed_set, app.store(), app.desktop()}, report.set_key);
  };
  return w;
}

std::expected<std::unique_ptr<TrackingThread>, std::string> TrackingThread::start(AppState& app) {
  // The handle exists before the thread so the thread can capture its raw pointer; stop_, wait and
  // the condition variable stay valid because the destructor joins before they go.
  std::unique_ptr<TrackingThread> handle(new TrackingThread());
  TrackingThread* self = handle.get();
  auto thread = spawn_thread("gallery-tracking", [&app, self] {
    tracking::SessionHost host = session_host(app);
    // The loop's own probes read with this thread's engine.
    host.probe_page = [] { return probe_page(true); };
    tracking::TrackingWorld world = program_tracking_world(app);
    // The loop's sleeps wait on this object's condition variable, so a stop interrupts them.
    world.sleep = [self](MonoClock::duration d) { self->wait(d); };
    tracking::TrackingLoop loop(std::move(host), std::move(world), app);
    tracking::run_tracking(loop, self->stop_);
  });
  // On a spawn failure the handle is destroyed; thread_ is not joinable then, so the destructor
  // skips the join.
  if (!thread) return std::unexpected(thread.error());
  handle->thread_ = std::move(*thread);
  return handle;
}

void TrackingThread::wait(MonoClock::duration d) {
  std::unique_lock lock(mutex_);
  // Returns early when stop_ is set, otherwise after d elapses.
  wake_.wait_for(lock, d, [this] { return stop_.load(); });
}

TrackingThread::~TrackingThread() {
  {
    std::lock_guard lock(mutex_);
    // stop_ is set under mutex_ so a waiter cannot test the predicate and then miss the notify.
    stop_.store(true);
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

}  // namespace kv::lib

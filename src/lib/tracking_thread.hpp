// The thread "gallery-tracking": the tracking loop over the program's own sources (the game's
// process and window, the watch, the screen copy, Tesseract, the page readers) and the shell's
// state (session, flags, preferences, page report, followed set, diagnostics).
//
// The loop runs for the whole run; only tests drop the state, and then the stop flag ends the
// loop's wait at once and the thread is joined after its current pass.
#pragma once

#include <atomic>
#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <string>

#include "base/thread.hpp"
#include "tracking/loop.hpp"
#include "tracking/session.hpp"

namespace kv::lib {

class AppState;

// The game-session machine's ties to the application state.
tracking::SessionHost session_host(AppState& app);

// One look at the game window, halved and read with OCR. On the tracking thread its own engine
// reads; elsewhere (the sync command) one is borrowed from the pool.
std::expected<scan::OcrPage, std::string> probe_page(bool own_engine);

// The tracking loop's sources in the program; `sleep` is left to the caller.
tracking::TrackingWorld program_tracking_world(AppState& app);

class TrackingThread {
 public:
  static std::expected<std::unique_ptr<TrackingThread>, std::string> start(AppState& app);
  ~TrackingThread();
  TrackingThread(const TrackingThread&) = delete;
  TrackingThread& operator=(const TrackingThread&) = delete;

 private:
  TrackingThread() = default;
  void wait(MonoClock::duration d);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<bool> stop_{false};
  Thread thread_;
};

}  // namespace kv::lib

// The thread "gamepad": it owns the controller library, runs the gesture machine every 30 ms
// and posts what it decides to the main thread, where `dispatch_pad_event` toggles the overlay
// and the side panel or forwards the action to the web views. It never touches a window.
#pragma once

#include <atomic>
#include <deque>
#include <expected>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "base/app_handle.hpp"
#include "base/game_session_view.hpp"
#include "base/overlay_toggles.hpp"
#include "base/thread.hpp"
#include "gamepad/pad_machine.hpp"
#include "platform/controllers.hpp"
#include "platform/desktop.hpp"

namespace kv::gamepad {

// What the controller's events reach on the main thread.
struct GamepadDeps {
  AppHandle& app;
  platform::Desktop& desktop;
  OverlayToggles& windows;
  const GameSessionView& session;
};

bool game_in_match(const GameSessionView& session);

// Main thread only.
void dispatch_pad_event(const GamepadDeps& deps, const PadEvent& event);
// Hands the event to the main thread; a failure to post is dropped.
void post_pad_event(const GamepadDeps& deps, const PadEvent& event);

class GamepadThread {
 public:
  // Starts the thread: it opens the controllers and runs the rounds until the handle goes
  // away (only tests let it go). When the library cannot start, one line goes to the standard
  // error stream and the thread ends.
  static std::expected<std::unique_ptr<GamepadThread>, std::string> start(platform::ControllerEvents& controllers,
                                                                           std::unique_ptr<PadOutput> out);
  ~GamepadThread();
  GamepadThread(const GamepadThread&) = delete;
  GamepadThread& operator=(const GamepadThread&) = delete;

  // Tests and benchmarks: hands an action on a virtual controller to the thread, which carries
  // it out at the start of its next round, before it takes the events. Answers "gamepad_stopped"
  // when the thread no longer runs.
  std::future<std::expected<void, std::string>> drive_virtual(platform::VirtualPadAction action);

 private:
  GamepadThread() = default;
  void run(platform::ControllerEvents& controllers, PadOutput& out);
  void run_actions(platform::ControllerEvents& controllers);
  void close_actions();

  struct Pending {
    platform::VirtualPadAction action;
    std::promise<std::expected<void, std::string>> done;
  };
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::deque<Pending> actions_;
  bool closed_ = false;
  std::unique_ptr<PadOutput> out_;
  Thread thread_;
};

// The program's thread, with the application's log and main thread.
std::expected<std::unique_ptr<GamepadThread>, std::string> gamepad_thread(GamepadDeps deps,
                                                                          platform::ControllerEvents& controllers);

}  // namespace kv::gamepad

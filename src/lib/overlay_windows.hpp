// The overlay and the "Buy next" side panel around the game: hiding the overlay and handing the
// keyboard and controller back to the game, the one waiter that holds the hide back while a
// controller button is still down, and the thread "side-switch" that lets the mouse through the
// side panel except over its top strip.
//
// Threads: every step here runs on the main thread except the waiter (one at a time; it only reads
// the held-button count and posts the hide to the main thread) and "side-switch" (it asks the
// desktop where the pointer and the panel are on its own display connection; the desktop carries
// the click-through change out on the main thread).
#pragma once

#include <atomic>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.hpp"
#include "base/loop_thread.hpp"
#include "base/types.hpp"
#include "platform/desktop.hpp"

namespace kv::lib {

class AppState;

// What the overlay's steps ask of the game integration. Tests replace them.
struct OverlayGameLinks {
  // Whether the user looks at the game.
  std::function<bool()> in_view;
  // Whether a screen recorder records.
  std::function<bool()> recording;
  // Asks for the game's window to take the focus; false when there is no game window.
  std::function<bool()> focus_game;
  // Starts the reader of the set the game shows (one at a time).
  std::function<void()> read_focus_set;
};
// The links to the real game: the window list, the recorder watch and the focus-set reader.
OverlayGameLinks real_game_links(AppState& app);

// The overlay hides and the game gets the keyboard and controller back. With a controller
// button held on an active overlay the overlay turns transparent and lets clicks through at once,
// and the hide waits until the button is let go. Main thread.
void vanish_overlay(AppState& app);
// The hiding step: the game takes the focus (when the overlay was active and the game is in
// view) before and again after the overlay hides, and ui.json is saved. Main thread.
void return_focus_to_game(AppState& app);

inline constexpr auto button_check_interval = std::chrono::milliseconds(15);
inline constexpr auto button_wait_limit = std::chrono::milliseconds(1500);
inline constexpr auto after_release_delay = std::chrono::milliseconds(40);

// Waits while `held` answers true, looking every 15 ms for at most 1.5 s from the start, then
// 40 ms more. `pause` waits the given time and answers false when the wait is to end at once
// (nothing more is waited for then). True when it waited to the end.
bool wait_buttons_released(const std::function<bool()>& held,
                           const std::function<bool(MonoClock::duration)>& pause);

// The one focus-return waiter of the run. A hide while it waits joins that wait (its end hides
// the overlay) instead of starting a second waiter.
class FocusReturnWaiter {
 public:
  FocusReturnWaiter() = default;
  FocusReturnWaiter(const FocusReturnWaiter&) = delete;
  FocusReturnWaiter& operator=(const FocusReturnWaiter&) = delete;
  // Ends a running wait without its step and waits for the thread.
  ~FocusReturnWaiter() { stop(); }

  // Starts the waiter unless one waits; once the buttons are up (or the limit has passed) it
  // calls `then` on its own thread. False when one was waiting already. A thread that cannot be
  // started is a fatal error.
  bool start(std::function<void()> then);
  void stop();
  bool waiting() const { return running_.load(); }
  // The controller buttons held down now.
  u32 held_count() const;

  // Test seams: how the waiter's body is run (empty: on an unnamed thread that is not joined),
  // how it waits (empty: on the monotonic clock, ended early by stop) and what it reads as the
  // count of held buttons (empty: the controller's).
  std::function<void(std::function<void()> body)> spawn;
  std::function<void(MonoClock::duration)> wait;
  std::function<u32()> held_buttons;

 private:
  bool pause(MonoClock::duration d);

  std::atomic<bool> running_{false};
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stopping_ = false;
  int alive_ = 0;
};

// The height of the side panel's top strip that takes the mouse, at scale 1.
inline constexpr double side_panel_strip = 52;

// Whether the pointer lies over the side panel's top strip: within the window's width and less
// than 52 (times the scale, truncated) pixels below its top edge.
bool over_top_strip(const platform::WindowFrame& panel, const platform::CursorPosition& cursor);

// One side panel's switch between click-through and taking the mouse. Its state starts unknown
// and is forgotten while the panel is hidden, so a panel shown again is set afresh.
class SideSwitch {
 public:
  explicit SideSwitch(platform::Desktop& desktop) : desktop_(desktop) {}
  // One round: looks where the pointer and the panel are and changes the panel when the answer
  // differs from the last. A pointer or panel that cannot be told makes it click-through.
  void pass();

 private:
  platform::Desktop& desktop_;
  std::optional<bool> interactive_;
};

inline constexpr auto side_switch_interval = std::chrono::milliseconds(50);

// Starts the thread "side-switch": a SideSwitch round every 50 ms for the whole run.
std::expected<std::unique_ptr<LoopThread>, std::string> start_side_switch_watch(platform::Desktop& desktop);

}  // namespace kv::lib

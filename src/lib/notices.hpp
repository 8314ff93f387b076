// Notices in the toast window, and the small window functions that the notices, the overlay
// modes and the side panel share. Every function may be called from any thread and never waits
// for the main thread: the window work is posted there as one task and carried out in arrival
// order.
//
// A notice is sent as the event "toast" to all windows (members in ascending name order) and
// brings the toast window up without taking the focus. One hider thread at a time hides the
// window when the last timed notice's deadline has passed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/types.hpp"
#include "json/json.hpp"
#include "platform/desktop.hpp"

namespace kv::lib {

class AppState;

// Raised by one for every notice shown. A caller that showed a notice can tell later whether
// anybody showed another since.
extern std::atomic<u64> notice_counter;

// A notice for the given number of seconds.
void show_notice(AppState& app, const json::Value& notice, u64 seconds);
// A notice without expiry: it stays until another notice or a hide replaces it.
void show_notice_sticky(AppState& app, const json::Value& notice);
// Sends the notice and brings the window up, leaving the deadline as it is.
void show_toast(AppState& app, const json::Value& notice);
void hide_toast(AppState& app);
// Hides the toast unless a timed notice still runs (a notice without expiry is hidden).
void hide_toast_unless_timed(AppState& app);
// What a new listener of "toast" in the toast window hears at once: the notice on show while the
// strip is up, else none. The strip's page may load after the notice that shows the strip (at
// start, or when its web process is restarted), and its view listens later still; without this
// the strip would stay empty. Main thread.
std::optional<std::string> notice_for_new_listener(AppState& app);

bool window_is_visible(platform::Desktop& desktop, std::string_view label);
void hide_window(platform::Desktop& desktop, std::string_view label);
// Shows the window without activating it, then keeps it above the others.
void show_window_no_activate(platform::Desktop& desktop, std::string_view label);
void set_topmost(platform::Desktop& desktop, std::string_view label);
std::expected<void, std::string> set_window_position(platform::Desktop& desktop, std::string_view label, i32 x,
                                                     i32 y);
std::optional<platform::MonitorArea> current_monitor_area(platform::Desktop& desktop, std::string_view label);

// The single hider thread of the toast window. It lives from the first timed notice after an
// idle period until it finds no deadline, and clears a deadline only when it is still the one it
// waited for, so a notice shown meanwhile keeps its time.
class ToastHider {
 public:
  ToastHider() = default;
  ToastHider(const ToastHider&) = delete;
  ToastHider& operator=(const ToastHider&) = delete;
  // Stops a running hider and waits for it.
  ~ToastHider() { stop(); }

  // Starts the hider unless one runs; a running one is woken to look at the new deadline.
  void ensure_running(AppState& app);
  void stop();
  // Whether no hider thread is left.
  bool idle();

  // Test seams: how the hider waits (empty: up to the given time, or until woken), and a call
  // between its look at the deadline and its clear.
  std::function<void(MonoClock::duration)> wait;
  std::function<void()> between_look_and_clear;

 private:
  void run(AppState& app);
  void pause(MonoClock::duration d);

  std::atomic<bool> running_{false};
  std::mutex mutex_;
  std::condition_variable cv_;
  bool woken_ = false;
  bool stopping_ = false;
  int alive_ = 0;  // hider threads that may still touch the application
};

}  // namespace kv::lib

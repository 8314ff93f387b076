// The continuous window watch. While the user is in the game's menus, the thread "watch" keeps a
// capture session open on the game window; at the pace of the tracking speed it takes the newest
// frame, keeps a 64x36 grey look of it for the tracking loop (which compares looks to see a page
// change and settle), and on request hands out that frame at full size, which makes a page read
// cheap and immediate. It stops during matches and outside the game, notices when the window
// stops sending frames, and writes a few lines about all this to tracking.log.
//
// Threads: the watch thread alone makes looks and serves requests; `latest_watch_frame` runs on
// the reading threads (tracking, focus-set reader) and `watch_look` on the tracking thread. The
// look slot, the request slot and the wake flag each have their own lock, and no thread holds
// two of them at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_handle.hpp"
#include "base/clock.hpp"
#include "base/game_session_view.hpp"
#include "base/thread.hpp"
#include "base/tracking_speed.hpp"
#include "platform/window_capture.hpp"
#include "scan/frame.hpp"

namespace kv::watch {

// A full frame, or why there is none ("watch:stale", "watch:no_frame_yet", "watch:black").
using FrameAnswer = std::expected<scan::CapturedFrame, std::string>;

// The one-shot channel that carries the answer to a full-frame request. The watch holds the
// sending end; the requester waits on the receiving end, which learns when the sender is dropped.
class ReplyChannel;
class ReplySender {
 public:
  explicit ReplySender(std::shared_ptr<ReplyChannel> channel) : channel_(std::move(channel)) {}
  ReplySender(ReplySender&&) noexcept = default;
  ReplySender& operator=(ReplySender&& other) noexcept;
  ~ReplySender();
  // Hands over the answer; dropped when the requester stopped waiting.
  void send(FrameAnswer answer);

 private:
  void close();
  std::shared_ptr<ReplyChannel> channel_;
};

class ReplyReceiver {
 public:
  explicit ReplyReceiver(std::shared_ptr<ReplyChannel> channel) : channel_(std::move(channel)) {}
  ReplyReceiver(ReplyReceiver&&) noexcept = default;
  ReplyReceiver& operator=(ReplyReceiver&&) noexcept = default;
  ~ReplyReceiver();
  // The answer, waiting at most `limit` (real time); nothing after a time-out or when the sender
  // was dropped without answering.
  std::optional<FrameAnswer> wait_for(MonoClock::duration limit);
  // Without waiting: the answer if it came, else nothing.
  std::optional<FrameAnswer> try_take();
  // Whether the sender was dropped without answering.
  bool dropped() const;

 private:
  std::shared_ptr<ReplyChannel> channel_;
};

// The process-wide slots the watch shares with its readers.
class WatchSlots {
 public:
  // The look slot: empty while the watch is not watching.
  std::optional<scan::WatchLook> look() const;
  void put_look(const scan::Fingerprint& fingerprint, MonoTime at);
  // Answers whether it held a look.
  bool clear_look();
  // The picture is known to be unchanged up to `at`.
  void touch_look(MonoTime at);

  // A full-frame request: nothing at once while the look slot is empty; else its channel
  // replaces the one waiting in the request slot, and the wake flag is set.
  std::optional<ReplyReceiver> request();
  // The watch takes the waiting request, if any.
  std::optional<ReplySender> take_request();

  // The watch's waits. `wait_for_wake` ends when the wake flag is set (and clears it), when
  // `stop` is set, or after `limit`; `sleep` ends only on `stop` or after `limit`. Real time.
  void wait_for_wake(MonoClock::duration limit, const std::atomic<bool>& stop);
  void sleep(MonoClock::duration limit, const std::atomic<bool>& stop);
  // Clears the wake flag; answers whether it was set (for simulated waits).
  bool take_wake();
  // Ends the current wait or sleep so that the waiter sees its stop flag.
  void interrupt();

 private:
  mutable std::mutex look_mutex_;
  std::optional<scan::WatchLook> look_;
  std::mutex request_mutex_;
  std::optional<ReplySender> request_;
  std::mutex wake_mutex_;
  std::condition_variable wake_cv_;
  bool wake_ = false;
};

// The slots of the process.
WatchSlots& watch_slots();

// The newest full frame of the running watch: nothing when the watch is not watching or did not
// answer within 400 ms; else the frame or the watch's error text.
std::optional<FrameAnswer> latest_watch_frame();
// The newest look, copied out under the look slot's lock; nothing while the watch is stopped.
inline std::optional<scan::WatchLook> watch_look() { return watch_slots().look(); }

// How fast the watch looks: whether continuous watching is on, and the base interval.
struct WatchSpeed {
  bool continuous = true;
  u32 watch_ms = 100;
};

// What the watch sees of the program and the world, and how it waits. By default a host waits on
// the process's slots in real time until it is asked to stop; the simulator moves a test clock.
class WatchHost {
 public:
  virtual ~WatchHost() = default;
  virtual WatchSpeed speed() = 0;
  virtual GameSession session() = 0;
  virtual bool recording_active() = 0;
  virtual std::optional<platform::WindowId> game_window() = 0;
  virtual void log(std::string_view line) = 0;
  // The pauses of a pass, and its wait for the interval (ended early by a request).
  virtual void sleep(MonoClock::duration d) { watch_slots().sleep(d, stop_); }
  virtual void wait_for_request(MonoClock::duration d) { watch_slots().wait_for_wake(d, stop_); }
  // Followed by the simulator and kvx.
  virtual void opened(const std::expected<void, std::string>&) {}
  virtual void look_made(const scan::WatchLook&) {}
  virtual void slot_emptied() {}

  // Ends the current wait; the watch stops after its pass.
  void request_stop() {
    stop_.store(true, std::memory_order_release);
    watch_slots().interrupt();
  }
  bool stop_requested() const { return stop_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> stop_{false};
};

// The watch's passes, with the thread's own state between them.
class Watch {
 public:
  Watch(WatchHost& host, platform::WindowCapture& capture, WatchSlots& slots);
  ~Watch();
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // One pass: settings, decision, game window, session, wait, request, frames, look, full
  // frame and bookkeeping.
  void pass();

 private:
  struct Session;
  std::expected<std::unique_ptr<Session>, std::string> open_session(platform::WindowId window);
  void close_session();
  void empty_slot();
  void stop();
  std::expected<scan::Fingerprint, std::string> make_look();
  FrameAnswer full_frame(bool looked, MonoTime now);
  void no_new_frame(platform::WindowId window, MonoTime now);
  void keep_spare_pixels();

  WatchHost& host_;
  platform::WindowCapture& capture_;
  WatchSlots& slots_;
  std::unique_ptr<Session> session_;
  bool watching_ = false;
  bool no_frames_note_ = false;
  u32 looks_since_open_ = 0;
  u32 failed_opens_ = 0;
  MonoTime last_picture_{};
  std::optional<MonoTime> last_extra_session_;
  std::vector<u8> spare_pixels_;
};

// The thread "watch". Dropping the handle (only tests drop an application state) stops it
// within its current wait and joins it.
class WatchThread {
 public:
  struct Deps {
    AppHandle& app;
    GameSessionView& session;
    TrackingSpeed& speed;
  };
  // The program's watch: the game's window, the recorder watch, tracking.log in the data folder.
  static std::expected<std::unique_ptr<WatchThread>, std::string> start(Deps deps);
  // A watch with a host of the caller's, on the process's slots and capture backend.
  static std::expected<std::unique_ptr<WatchThread>, std::string> start(std::unique_ptr<WatchHost> host);
  ~WatchThread();
  WatchThread(const WatchThread&) = delete;
  WatchThread& operator=(const WatchThread&) = delete;

 private:
  WatchThread() = default;
  std::unique_ptr<WatchHost> host_;
  Thread thread_;
};

}  // namespace kv::watch

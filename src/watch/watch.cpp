/*
 * Runs the watch thread's loop and the hand-off between that thread and the threads that read
 * frames. Each `Watch::pass` asks the host for the speed, the game session and the game window. It
 * keeps a capture session open on that window, waits for the interval or a request, takes the
 * newest frame and turns it into a fingerprint for the look slot. It then answers any waiting
 * request with a full copy of the last picture. A request travels through `WatchSlots`:
 * `request()` parks a `ReplySender` and raises the wake flag, `take_request()` hands it to the
 * pass, and the answer returns through a shared `ReplyChannel` with its own mutex and condition
 * variable. `WatchThread` spawns a thread that calls `pass` until the host's stop flag is set; its
 * destructor sets that flag, interrupts the wait and joins.
 */
#include "watch/watch.hpp"

#include <algorithm>
#include <utility>

#include "base/tracking_log.hpp"
#include "game/game_window.hpp"
#include "game/recorders.hpp"
#include "watch/look.hpp"

namespace kv::watch {

using namespace std::chrono_literals;

// ---- The reply channel ----

class ReplyChannel {
 public:
  std::mutex mutex;
  std::condition_variable cv;
  // Filled only by `send` while the receiver still waits; the receiver empties it when it takes
  // the answer or is destroyed.
  std::optional<FrameAnswer> answer;
  bool sender_done = false;    // answered, or dropped without an answer
  bool receiver_gone = false;  // the requester stopped waiting
};

// The current channel is closed first, so its receiver wakes as dropped before this sender adopts
// the other channel.
ReplySender& ReplySender::operator=(ReplySender&& other) noexcept {
  if (this != &other) {
    close();
    channel_ = std::move(other.channel_);
  }
  return *this;
}

ReplySender::~ReplySender() { close(); }

// `sender_done` is set under the lock and the notify follows it, so a waiter's predicate sees the
// flag. Resetting the pointer makes any later `close` or `send` a no-op, so the destructor after a
// `send` does nothing.
void ReplySender::close() {
  if (!channel_) return;
  {
    std::lock_guard lock(channel_->mutex);
    channel_->sender_done = true;
  }
  channel_->cv.notify_all();
  channel_.reset();
}

// Only the first call has an effect, because `close` nulls the channel. The receiver is woken even
// when the answer is discarded.
void ReplySender::send(FrameAnswer answer) {
  if (!channel_) return;
  {
    std::lock_guard lock(channel_->mutex);
    if (!channel_->receiver_gone) channel_->answer = std::move(answer);
  }
  close();
}

// Drops a pending answer at once instead of leaving the frame in the channel, which the sender may
// still share.
ReplyReceiver::~ReplyReceiver() {
  if (!channel_) return;
  std::lock_guard lock(channel_->mutex);
  channel_->receiver_gone = true;
  channel_->answer.reset();
}

// The predicate form keeps spurious wake-ups out. On a time-out, an answer that arrived anyway is
// still returned. Needs a receiver that was not moved from, since `channel_` is dereferenced.
std::optional<FrameAnswer> ReplyReceiver::wait_for(MonoClock::duration limit) {
  std::unique_lock lock(channel_->mutex);
  channel_->cv.wait_for(lock, limit, [this] { return channel_->sender_done; });
  std::optional<FrameAnswer> out = std::move(channel_->answer);
  channel_->answer.reset();
  return out;
}

// Moves the answer out, so a second call returns nothing.
std::optional<FrameAnswer> ReplyReceiver::try_take() {
  std::lock_guard lock(channel_->mutex);
  std::optional<FrameAnswer> out = std::move(channel_->answer);
  channel_->answer.reset();
  return out;
}

bool ReplyReceiver::dropped() const {
  std::lock_guard lock(channel_->mutex);
  // Also reads true once the answer has been taken, because that empties `answer`.
  return channel_->sender_done && !channel_->answer;
}

// ---- The slots ----

std::optional<scan::WatchLook> WatchSlots::look() const {
  std::lock_guard lock(look_mutex_);
  return look_;
}

void WatchSlots::put_look(const scan::Fingerprint& fingerprint, MonoTime at) {
  std::lock_guard lock(look_mutex_);
  look_ = scan::WatchLook{fingerprint, at};
}

// The answer lets `empty_slot` tell the host only when a look was actually removed.
bool WatchSlots::clear_look() {
  std::lock_guard lock(look_mutex_);
  const bool held = look_.has_value();
  look_.reset();
  return held;
}

// Keeps the fingerprint and advances only its time; does nothing while the slot is empty.
void WatchSlots::touch_look(MonoTime at) {
  std::lock_guard lock(look_mutex_);
  if (look_) look_->at = at;
}

std::optional<ReplyReceiver> WatchSlots::request() {
  if (!look()) return std::nullopt;
  auto channel = std::make_shared<ReplyChannel>();
  std::optional<ReplySender> replaced;
  {
    std::lock_guard lock(request_mutex_);
    // The old sender leaves the slot under `request_mutex_` but is destroyed only after the lock
    // is released. Its `close` takes the channel's mutex, so the two locks are never held
    // together.
    replaced = std::move(request_);
    request_.emplace(channel);
  }
  // The older requester stops waiting with nothing, once the lock is released.
  replaced.reset();
  {
    std::lock_guard lock(wake_mutex_);
    // Setting the flag under `wake_mutex_` means a waiter cannot miss it between checking its
    // predicate and blocking.
    wake_ = true;
  }
  wake_cv_.notify_all();
  return ReplyReceiver(std::move(channel));
}

std::optional<ReplySender> WatchSlots::take_request() {
  std::lock_guard lock(request_mutex_);
  std::optional<ReplySender> out = std::move(request_);
  request_.reset();
  return out;
}

void WatchSlots::wait_for_wake(MonoClock::duration limit, const std::atomic<bool>& stop) {
  std::unique_lock lock(wake_mutex_);
  wake_cv_.wait_for(lock, limit, [&] { return wake_ || stop.load(std::memory_order_acquire); });
  // Cleared on every return, whether by wake, stop or time-out.
  wake_ = false;
}

void WatchSlots::sleep(MonoClock::duration limit, const std::atomic<bool>& stop) {
  std::unique_lock lock(wake_mutex_);
  // Ignores `wake_`, so a request does not cut a pause short; the flag stays set for the next
  // `wait_for_wake`.
  wake_cv_.wait_for(lock, limit, [&] { return stop.load(std::memory_order_acquire); });
}

bool WatchSlots::take_wake() {
  std::lock_guard lock(wake_mutex_);
  return std::exchange(wake_, false);
}

void WatchSlots::interrupt() {
  { std::lock_guard lock(wake_mutex_); }
  wake_cv_.notify_all();
}

WatchSlots& watch_slots() {
  // Built once, on the first call, and shared by every thread of the process.
  static WatchSlots slots;
  return slots;
}

std::optional<FrameAnswer> latest_watch_frame() {
  auto receiver = watch_slots().request();
  if (!receiver) return std::nullopt;
  // Nothing comes back when the look slot is empty, when 400 ms pass without an answer, or when
  // the sender is dropped without answering.
  return receiver->wait_for(400ms);
}

// ---- The passes ----

namespace {

constexpr std::string_view line_started = "watch: continuous watching of the game window started";
constexpr std::string_view line_stopped = "watch: continuous watching stopped";
constexpr std::string_view line_still =
    "watch: no new frames (a still screen, or the game presented like fullscreen) \u2013 refreshing its picture every "
    "2 s";
constexpr std::string_view line_recorder =
    "watch: no new frames while a recorder runs \u2013 a new session is opened alongside the old one";
constexpr std::string_view line_again = "watch: the game window sends frames again";

std::string line_cannot_watch(std::string_view error) {
  return "watch: can't watch the game window (" + std::string(error) + ") \u2013 looks fall back to the screen copy";
}

// The interval of a pass, or nothing when the watch stops.
std::optional<MonoClock::duration> pass_interval(GameSession session, bool recording, const WatchSpeed& speed) {
  // The menu states run at `watch_ms` only when continuous watching is on (for example 100 → a 100
  // ms wait). Another mode is watched only while a recorder runs, at a fixed 1 s. Closed and
  // in-match always stop the watch.
  switch (session) {
    case GameSession::unknown:
    case GameSession::main_menu:
    case GameSession::ut_selected:
    case GameSession::in_ultimate_team:
      if (speed.continuous) return Millis(speed.watch_ms);
      return std::nullopt;
    case GameSession::other_mode:
      if (recording) return 1s;
      return std::nullopt;
    case GameSession::closed:
    case GameSession::in_match:
      return std::nullopt;
  }
  // Reached only for a value outside the listed enumerators.
  return std::nullopt;
}

}  // namespace

// `size` is fixed at opening; a frame or picture of another size ends the session.
struct Watch::Session {
  std::unique_ptr<platform::CaptureSession> capture;
  platform::WindowId window = 0;
  platform::PictureSize size;
  // Set at the session's first look: how often its pictures are halved.
  std::optional<u32> reductions;
  // The picture of the last look, as the capture session keeps it.
  std::optional<platform::PictureView> last;
};

Watch::Watch(WatchHost& host, platform::WindowCapture& capture, WatchSlots& slots)
    : host_(host), capture_(capture), slots_(slots) {}

Watch::~Watch() {
  // Clears the slot directly, so the host gets no `slot_emptied` call here.
  close_session();
  slots_.clear_look();
}

// The host hears about the outcome either way; a failure's text carries the "watch:" prefix.
std::expected<std::unique_ptr<Watch::Session>, std::string> Watch::open_session(platform::WindowId window) {
  auto capture = capture_.open_session(window);
  if (!capture) {
    std::string error = "watch:" + capture.error();
    host_.opened(std::unexpected(error));
    return std::unexpected(std::move(error));
  }
  host_.opened({});
  auto session = std::make_unique<Session>();
  session->size = (*capture)->size();
  session->capture = std::move(*capture);
  session->window = window;
  return session;
}

void Watch::close_session() { session_.reset(); }

void Watch::empty_slot() {
  if (slots_.clear_look()) host_.slot_emptied();
}

// The "stopped" line is written once per watching run, because `watching_` is reset. The 300 ms
// pause is a plain sleep, so requests do not shorten it; `request()` refuses anyway while the slot
// is empty.
void Watch::stop() {
  close_session();
  spare_pixels_ = {};
  if (watching_) {
    host_.log(line_stopped);
    no_frames_note_ = false;
  }
  empty_slot();
  host_.sleep(300ms);
  watching_ = false;
}

void Watch::pass() {
  const WatchSpeed speed = host_.speed();
  const GameSession session = host_.session();
  const auto interval = pass_interval(session, host_.recording_active(), speed);
  if (!interval) return stop();

  const auto window = host_.game_window();
  if (!window) {
    close_session();
    empty_slot();
    // No game window: drop the session and the look, then check again after half a second.
    host_.sleep(500ms);
    return;
  }
  // The game window changed, so the old session no longer matches it.
  if (session_ && session_->window != *window) {
    close_session();
    empty_slot();
  }
  if (!session_) {
    auto opened = open_session(*window);
    if (!opened) {
      // Only the first failure is logged. The pause grows by a second per failure (1 s, 2 s, …) up
      // to 30 s, and the count resets when an open succeeds.
      if (failed_opens_ == 0) host_.log(line_cannot_watch(opened.error()));
      ++failed_opens_;
      host_.sleep(std::chrono::seconds(std::min<u32>(failed_opens_, 30)));
      return;
    }
    session_ = std::move(*opened);
    if (!watching_) {
      host_.log(line_started);
      watching_ = true;
    }
    // The quiet clock starts at the opening, so a new session gets its full 5 s before it counts
    // as silent.
    last_picture_ = mono_now();
    looks_since_open_ = 0;
    failed_opens_ = 0;
  }

  host_.wait_for_request(*interval);
  // Taken after the wait, so a request that arrives while a frame is processed is served on the
  // next pass.
  auto request = slots_.take_request();

  // Frames that came meanwhile count as one: the newest.
  const auto frame = session_->capture->next_frame();
  const MonoTime now = mono_now();
  // Starts as an error with empty text and is read only when a frame came.
  std::expected<scan::Fingerprint, std::string> look = std::unexpected(std::string());
  if (frame) look = *frame == session_->size ? make_look() : std::unexpected(std::string("watch:resized"));
  const bool looked = frame && look;
  // Answered even without a new frame this pass, from the last picture if it is still fresh.
  if (request) request->send(full_frame(looked, now));
  // `full_frame` moves the spare buffer into its answer; this rebuilds it here, outside any
  // requester's wait.
  keep_spare_pixels();

  if (!frame) {
    no_new_frame(*window, now);
  } else if (!look) {
    // The next pass opens a new session; watching goes on, so no "started" line.
    close_session();
    empty_slot();
  } else {
    last_picture_ = now;
    slots_.put_look(*look, now);
    host_.look_made(scan::WatchLook{*look, now});
    ++looks_since_open_;
    // Two looks since the opening are needed, so a reopened session's single first frame does not
    // count as frames flowing again.
    if (looks_since_open_ >= 2 && no_frames_note_) {
      host_.log(line_again);
      no_frames_note_ = false;
    }
  }
}

std::expected<scan::Fingerprint, std::string> Watch::make_look() {
  auto picture = session_->capture->read();
  if (!picture) return std::unexpected("watch:" + picture.error());
  if (picture->size != session_->size) return std::unexpected(std::string("watch:resized"));
  // Computed once per session, because the size cannot change within it.
  if (!session_->reductions) session_->reductions = look_reductions(session_->size.width, session_->size.height);
  // Kept so that `full_frame` can copy this picture on a later request.
  session_->last = *picture;
  return look_fingerprint(*picture, *session_->reductions);
}

void Watch::keep_spare_pixels() {
  // Memory for the next full frame, made and touched between requests: a fresh allocation of a
  // whole frame costs a page fault every 4 KiB, which a request would otherwise wait for.
  if (!session_ || !session_->last) return;
  // Four bytes per pixel in 64-bit arithmetic: 1920×1080 gives 8,294,400 bytes.
  const u64 size = u64{session_->size.width} * session_->size.height * 4;
  // A buffer already of the right size is kept and reused.
  if (spare_pixels_.size() == size) return;
  spare_pixels_ = std::vector<u8>(size);
}

FrameAnswer Watch::full_frame(bool looked, MonoTime now) {
  // Without a look this pass, the last picture is served only while it is younger than 300 ms, or
  // 2 s while a recorder runs.
  const auto fresh_for = host_.recording_active() ? MonoClock::duration(2s) : MonoClock::duration(300ms);
  if (!looked && now - last_picture_ >= fresh_for) return std::unexpected(std::string("watch:stale"));
  if (!session_->last) return std::unexpected(std::string("watch:no_frame_yet"));
  scan::CapturedFrame frame = opaque_frame(*session_->last, std::move(spare_pixels_));
  if (scan::is_black_frame(frame.pixels)) return std::unexpected(std::string("watch:black"));
  return frame;
}

void Watch::no_new_frame(platform::WindowId window, MonoTime now) {
  const auto quiet = now - last_picture_;
  // A session without looks yet is allowed 5 s of silence, and 2 s once it has made one. For
  // example, with the last picture at t=0 and one look made, a pass at 1.5 s only touches the
  // look.
  const bool too_long = looks_since_open_ == 0 ? quiet >= 5s : quiet >= 2s;
  if (!too_long) {
    // The picture is known to be unchanged up to now.
    slots_.touch_look(now);
    return;
  }
  if (host_.recording_active()) {
    // A recorder may hold the window's frames back: a second session alongside, now and then.
    if (!no_frames_note_) host_.log(line_recorder);
    no_frames_note_ = true;
    // Extra sessions are opened at most once every 30 s; if an open fails, the old session stays.
    if (last_extra_session_ && now - *last_extra_session_ < 30s) return;
    last_extra_session_ = now;
    auto extra = open_session(window);
    if (!extra) return;
    // The new session is open before the old one closes, and then replaces it.
    close_session();
    session_ = std::move(*extra);
    last_picture_ = now;
    looks_since_open_ = 0;
    return;
  }
  // A session that never produced a look gives up, along with the slot; `watching_` stays set, so
  // the reopening logs no "started" line.
  if (looks_since_open_ == 0) {
    empty_slot();
    close_session();
    return;
  }
  // A still picture: the next pass opens a new session, whose first frame refreshes the look.
  close_session();
  if (!no_frames_note_) host_.log(line_still);
  no_frames_note_ = true;
}

// ---- The threads ----

namespace {

// Overrides only the world queries and `log`; the waits and notifications keep `WatchHost`'s
// defaults.
class AppWatchHost final : public WatchHost {
 public:
  explicit AppWatchHost(WatchThread::Deps deps) : deps_(std::move(deps)) {}
  WatchSpeed speed() override {
    const TrackingPrefs prefs = deps_.speed.effective_tracking_prefs();
    return {prefs.continuous, prefs.watch_ms};
  }
  GameSession session() override { return deps_.session.game_session(); }
  bool recording_active() override { return game::recording_active(); }
  std::optional<platform::WindowId> game_window() override { return game::find_game_window(); }
  void log(std::string_view line) override { append_tracking_log(deps_.app.data_dir(), line); }

 private:
  WatchThread::Deps deps_;
};

}  // namespace

std::expected<std::unique_ptr<WatchThread>, std::string> WatchThread::start(Deps deps) {
  return start(std::make_unique<AppWatchHost>(std::move(deps)));
}

std::expected<std::unique_ptr<WatchThread>, std::string> WatchThread::start(std::unique_ptr<WatchHost> host) {
  std::unique_ptr<WatchThread> handle(new WatchThread());
  handle->host_ = std::move(host);
  // The thread gets a raw host pointer. It stays valid because the handle's destructor joins
  // before `host_` is destroyed. `Watch` is built on the thread, so its destructor clears the look
  // there.
  auto thread = spawn_thread("watch", [host = handle->host_.get()] {
    Watch watch(*host, platform::window_capture(), watch_slots());
    while (!host->stop_requested()) watch.pass();
  });
  // On failure the handle, with its host, is dropped.
  if (!thread) return std::unexpected(thread.error());
  handle->thread_ = std::move(*thread);
  return handle;
}

WatchThread::~WatchThread() {
  // The thread finishes its current pass, then sees the stop flag and leaves the loop.
  host_->request_stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace kv::watch

/*
 * Plays window capture for tests from a State shared between the capture object and every session
 * it opens. Sessions therefore see windows changed, hidden or removed after they opened, and the
 * open-session count drops as each session is destroyed. open_session, copy_screen,
 * exclude_from_capture and settle_screen each log a call string before anything else. On each
 * next_frame a session compares the grid marks of the clock at the opening, at the previous check
 * and now. read() copies the window's picture into a buffer the session owns, or builds a fill.
 */
#include "platform/fake/fake_capture.hpp"

#include <utility>

namespace kv::fake {

// Held through shared_ptr, so a session that outlives the FakeWindowCapture still has a valid
// mutex and window map.
struct FakeWindowCapture::State {
  mutable std::mutex mutex;
  std::map<platform::WindowId, FakeCaptureWindow> windows;
  std::optional<std::string> open_failure;
  // Until set_screen is called, every copy fails with this detail.
  std::expected<platform::ScreenPicture, std::string> screen = std::unexpected(std::string("no screen"));
  std::vector<std::string> calls;
  int open_sessions = 0;
};

namespace {

using platform::PictureSize;

class FakeSession final : public platform::CaptureSession {
 public:
  FakeSession(std::shared_ptr<FakeWindowCapture::State> state, platform::WindowId id, PictureSize size)
      : state_(std::move(state)), id_(id), size_(size), opened_(mono_now()), last_check_(opened_) {}
  ~FakeSession() override {
    std::lock_guard lock(state_->mutex);
    --state_->open_sessions;
  }

  PictureSize size() const override { return size_; }

  std::optional<PictureSize> next_frame() override {
    std::lock_guard lock(state_->mutex);
    const MonoTime now = mono_now();
    // last_check_ moves to now on every call, including calls that report no frame, so a streaming
    // window's next frame needs a mark after this call.
    const MonoTime since = std::exchange(last_check_, now);
    const auto it = state_->windows.find(id_);
    // A missing or hidden window yields no frame, but the check time above has still advanced.
    if (it == state_->windows.end() || !it->second.shown) return std::nullopt;
    const FakeCaptureWindow& w = it->second;
    // The grid marks after `t`, counted from the clock's epoch.
    const auto marks = [&](MonoTime t) {
      const auto grid = w.frame_grid.count();
      // Without a grid every clock tick counts as a mark. Example: with a 10-tick grid, opened at
      // 25 and checked at 29, both marks are 2, so there is no first frame; a check at 31 gives
      // mark 3 and the first frame.
      return grid > 0 ? t.time_since_epoch().count() / grid : t.time_since_epoch().count();
    };
    bool fresh = false;
    // The first frame is reported once per session; after that only streaming windows report new
    // ones.
    if (!first_taken_ && marks(now) > marks(opened_)) fresh = first_taken_ = true;
    if (w.streaming && marks(now) > marks(since)) fresh = true;
    if (!fresh) return std::nullopt;
    return w.size;
  }

  std::expected<platform::PictureView, std::string> read() override {
    std::lock_guard lock(state_->mutex);
    const auto it = state_->windows.find(id_);
    if (it == state_->windows.end()) return std::unexpected(std::string("BadWindow (invalid Window parameter)"));
    const FakeCaptureWindow& w = it->second;
    if (w.picture) {
      pixels_ = w.picture->pixels;
    } else if (picture_size_ != w.size || fill_ != w.fill || pixels_.empty()) {
      pixels_.assign(u64{w.size.width} * w.size.height * 4, w.fill);
      // The last byte of each 4-byte pixel is zeroed after the fill; a 2x1 window of fill 128
      // gives 128,128,128,0,128,128,128,0.
      for (u64 at = 3; at < pixels_.size(); at += 4) pixels_[at] = 0;
      fill_ = w.fill;
    }
    picture_size_ = w.size;
    return platform::PictureView{w.size, pixels_};
  }

 private:
  std::shared_ptr<FakeWindowCapture::State> state_;
  platform::WindowId id_;
  PictureSize size_;
  MonoTime opened_;
  MonoTime last_check_;
  bool first_taken_ = false;
  std::vector<u8> pixels_;
  PictureSize picture_size_;
  u8 fill_ = 0;
};

}  // namespace

FakeWindowCapture::FakeWindowCapture() : state_(std::make_shared<State>()) {}

void FakeWindowCapture::set_window(platform::WindowId id, FakeCaptureWindow window) {
  // A window with its own picture takes that picture's dimensions, overriding any size given.
  if (window.picture) window.size = {window.picture->width, window.picture->height};
  std::lock_guard lock(state_->mutex);
  state_->windows[id] = std::move(window);
}

void FakeWindowCapture::remove_window(platform::WindowId id) {
  std::lock_guard lock(state_->mutex);
  state_->windows.erase(id);
}

void FakeWindowCapture::fail_opens(std::optional<std::string> detail) {
  std::lock_guard lock(state_->mutex);
  state_->open_failure = std::move(detail);
}

void FakeWindowCapture::set_screen(std::expected<platform::ScreenPicture, std::string> screen) {
  std::lock_guard lock(state_->mutex);
  state_->screen = std::move(screen);
}

std::vector<std::string> FakeWindowCapture::calls() const {
  std::lock_guard lock(state_->mutex);
  return state_->calls;
}

int FakeWindowCapture::open_sessions() const {
  std::lock_guard lock(state_->mutex);
  return state_->open_sessions;
}

std::expected<std::unique_ptr<platform::CaptureSession>, std::string> FakeWindowCapture::open_session(
    platform::WindowId id) {
  std::lock_guard lock(state_->mutex);
  state_->calls.push_back("open " + std::to_string(id));
  // A scripted failure wins over the window lookup; neither failing path counts a session, but
  // both are logged.
  if (state_->open_failure) return std::unexpected(*state_->open_failure);
  const auto it = state_->windows.find(id);
  if (it == state_->windows.end()) return std::unexpected(std::string("BadWindow (invalid Window parameter)"));
  ++state_->open_sessions;
  // The session keeps the size at opening, so size() does not follow later set_window calls, while
  // next_frame and read look the window up afresh.
  return std::make_unique<FakeSession>(state_, id, it->second.size);
}

std::expected<platform::ScreenPicture, std::string> FakeWindowCapture::copy_screen() {
  std::lock_guard lock(state_->mutex);
  state_->calls.push_back("copy");
  return state_->screen;
}

std::expected<void, std::string> FakeWindowCapture::exclude_from_capture(platform::WindowId id, bool on) {
  std::lock_guard lock(state_->mutex);
  state_->calls.push_back((on ? "hide " : "show ") + std::to_string(id));
  return {};
}

void FakeWindowCapture::settle_screen() {
  std::lock_guard lock(state_->mutex);
  state_->calls.push_back("settle");
}

}  // namespace kv::fake

/*
 * Keeps the run's capture backend behind one forwarding object: window_capture always returns it,
 * and each call loads the installed pointer anew, falling back to a backend whose every capture
 * fails. The base class supplies a default view_screen built on copy_screen.
 */
#include "platform/window_capture.hpp"

#include <atomic>

namespace kv::platform {

namespace {

constexpr const char* no_backend = "no window capture in this build";

class NoCapture final : public WindowCapture {
 public:
  std::expected<std::unique_ptr<CaptureSession>, std::string> open_session(WindowId) override {
    return std::unexpected(std::string(no_backend));
  }
  std::expected<ScreenPicture, std::string> copy_screen() override { return std::unexpected(std::string(no_backend)); }
  std::expected<void, std::string> exclude_from_capture(WindowId, bool) override {
    return std::unexpected(std::string(no_backend));
  }
  void settle_screen() override {}
};

NoCapture no_capture;
std::atomic<WindowCapture*> installed{nullptr};

// Forwards to the installed backend, so that callers may keep the reference.
class Installed final : public WindowCapture {
 public:
  std::expected<std::unique_ptr<CaptureSession>, std::string> open_session(WindowId window) override {
    return backend().open_session(window);
  }
  std::expected<ScreenPicture, std::string> copy_screen() override { return backend().copy_screen(); }
  std::expected<ScreenView, std::string> view_screen() override { return backend().view_screen(); }
  std::expected<void, std::string> exclude_from_capture(WindowId window, bool on) override {
    return backend().exclude_from_capture(window, on);
  }
  void settle_screen() override { backend().settle_screen(); }

 private:
  static WindowCapture& backend() {
    WindowCapture* b = installed.load(std::memory_order_acquire);
    // Acquire pairs with the release store in use_window_capture; a null pointer, also after
    // use_window_capture(nullptr), routes calls to no_capture.
    return b ? *b : no_capture;
  }
};

Installed forwarding;

}  // namespace

std::expected<ScreenView, std::string> WindowCapture::view_screen() {
  // One picture per thread backs the views handed out here: the thread's next successful call
  // overwrites kept and so ends its earlier view, while a failed copy leaves kept as it was.
  thread_local ScreenPicture kept;
  auto copy = copy_screen();
  if (!copy) return std::unexpected(std::move(copy.error()));
  kept = std::move(*copy);
  return ScreenView{kept.size, kept.pixels, kept.x, kept.y};
}

WindowCapture& window_capture() { return forwarding; }

void use_window_capture(WindowCapture* backend) { installed.store(backend, std::memory_order_release); }

}  // namespace kv::platform

/*
 * Makes single captures, each on its own short-lived capture session. A window frame is polled for
 * up to 700 ms, then read, checked for zero size and blackness, and made opaque. Screen copies
 * come from `view_screen` and keep the monitor's position. The own-windows list is a
 * function-local vector behind a function-local mutex; it is returned with the lock held, so the
 * caller keeps it locked until the returned value is destroyed.
 */
#include "wgc/capture.hpp"

#include "base/clock.hpp"
#include "watch/look.hpp"

namespace kv::wgc {

using namespace std::chrono_literals;

std::expected<scan::CapturedFrame, std::string> capture_window_frame(platform::WindowId window,
                                                                     platform::WindowCapture& capture) {
  auto session = capture.open_session(window);
  if (!session) return std::unexpected("wgc:" + session.error());
  const MonoTime start = mono_now();
  // The frame is checked before the deadline, so a frame that is already there is taken without
  // sleeping. The wait runs past 700 ms by at most one 4 ms sleep and one check.
  while (!(*session)->next_frame()) {
    if (mono_now() - start > 700ms) return std::unexpected(std::string("wgc:no_frame"));
    mono_sleep(4ms);
  }
  const auto picture = (*session)->read();
  if (!picture) return std::unexpected("wgc:" + picture.error());
  if (picture->size.width == 0 || picture->size.height == 0) return std::unexpected(std::string("wgc:empty"));
  scan::CapturedFrame frame = watch::opaque_frame(*picture);
  if (scan::is_black_frame(frame.pixels)) return std::unexpected(std::string("wgc:black"));
  return frame;
}

std::expected<ScreenCopy, std::string> copy_primary_screen(platform::WindowCapture& capture) {
  const auto view = capture.view_screen();
  if (!view) return std::unexpected(view.error());
  // Any failure of the view is passed on unchanged, without a "wgc:" prefix.
  return ScreenCopy{watch::opaque_frame({view->size, view->pixels}), view->x, view->y};
}

std::expected<scan::CapturedFrame, std::string> screen_copy(platform::WindowCapture& capture) {
  auto copy = copy_primary_screen(capture);
  // Every failure collapses to one fixed text; the backend's detail is dropped.
  if (!copy) return std::unexpected(std::string("scan_capture_failed"));
  return std::move(copy->frame);
}

std::expected<void, std::string> set_capture_exclusion(platform::WindowId window, bool on,
                                                       platform::WindowCapture& capture) {
  return capture.exclude_from_capture(window, on);
}

LockedOwnWindows lock_own_windows() {
  static std::mutex mutex;
  static std::vector<OwnWindow> windows;
  // The lock is moved into the result, so the list stays locked until that result is gone. Calling
  // again on the same thread before then would block on the mutex.
  return LockedOwnWindows{std::unique_lock(mutex), windows};
}

}  // namespace kv::wgc

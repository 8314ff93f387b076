// One-frame captures: one frame of a window, a copy of the primary monitor, and the list of the
// program's own windows that screen copies keep out of the picture.
//
// Threads: any thread may capture (the tracking thread, the focus-set reader); each works on its
// own display connection. The own-windows lock is held only to change or copy the list, never
// across a capture.
#pragma once

#include <expected>
#include <mutex>
#include <string>
#include <vector>

#include "platform/window_capture.hpp"
#include "scan/frame.hpp"

namespace kv::wgc {

// One frame of a window, waiting at most 700 ms for it (polling every 4 ms). Fails with
// "wgc:no_frame" (no frame came: the window is not shown), "wgc:empty", "wgc:black" (the frame
// is black) or "wgc:" and the backend's detail.
std::expected<scan::CapturedFrame, std::string> capture_window_frame(
    platform::WindowId window, platform::WindowCapture& capture = platform::window_capture());

// The primary monitor with its place on the screen; the backend's detail on failure.
struct ScreenCopy {
  scan::CapturedFrame frame;
  i32 x = 0;
  i32 y = 0;
};
std::expected<ScreenCopy, std::string> copy_primary_screen(platform::WindowCapture& capture = platform::window_capture());

// The primary monitor as a frame, or "scan_capture_failed".
std::expected<scan::CapturedFrame, std::string> screen_copy(platform::WindowCapture& capture = platform::window_capture());

// Keeps a window out of screen copies (on) or shows it in them again (off).
std::expected<void, std::string> set_capture_exclusion(platform::WindowId window, bool on,
                                                       platform::WindowCapture& capture = platform::window_capture());

// The program's own windows, in the order start-up added them.
struct OwnWindow {
  std::string label;
  platform::WindowId id = 0;
};

struct LockedOwnWindows {
  std::unique_lock<std::mutex> lock;
  std::vector<OwnWindow>& windows;
};
// The process's own-windows list under its lock (empty at start).
LockedOwnWindows lock_own_windows();

}  // namespace kv::wgc

// The screen copy's thumbnail for the page-change detector: the primary monitor as the capture
// backend copies it, reduced to 64 x 36 greys, with the program's visible own windows blanked
// (their cells read 0 and are left out of the comparison with the game window).
//
// Threads: the tracking thread; the own-windows lock is held only to copy the list.
#pragma once

#include "platform/window_capture.hpp"
#include "platform/window_list.hpp"
#include "tracking/change.hpp"

namespace kv::tracking {

// "scan_capture_failed" when the copy fails.
ThumbnailResult screen_copy_thumbnail(platform::WindowCapture& capture = platform::window_capture(),
                                      platform::WindowList& windows = platform::window_list());

}  // namespace kv::tracking

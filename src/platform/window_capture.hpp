// Pictures of windows and of the screen: a capture session on one window tells when the window
// shows a new frame and reads its picture; a screen copy takes the primary monitor; and the
// program's own windows can be kept out of a screen copy for the moment it is taken.
//
// Errors are the failing component's detail text ("BadWindow (invalid Window parameter) (X
// request 3.0)", "no X extension Composite", "unsupported visual (depth 16)"); the capture
// modules put their tags ("wgc:", "watch:") before them.
//
// Threads: any thread may capture. A session belongs to the thread that opened it and is used
// and closed there (the X11 backend works on that thread's own display connection).
//
// Backends: X11 (src/platform/linux/x11/window_capture.hpp) and a scripted fake
// (src/platform/fake/fake_capture.hpp).
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/types.hpp"
#include "platform/window_list.hpp"

namespace kv::platform {

struct PictureSize {
  u32 width = 0;
  u32 height = 0;
  bool operator==(const PictureSize&) const = default;
};

// A picture the backend keeps: rows top-down, 4 bytes a pixel (blue, green, red, then a byte of
// no meaning), stride width x 4.
struct PictureView {
  PictureSize size;
  std::span<const u8> pixels;
};

// A screen copy of its own, laid out like a PictureView, with its place on the screen.
struct ScreenPicture {
  PictureSize size;
  std::vector<u8> pixels;
  i32 x = 0;
  i32 y = 0;
};

// A screen picture the backend keeps, laid out like a PictureView, with its place on the screen.
struct ScreenView {
  PictureSize size;
  std::span<const u8> pixels;
  i32 x = 0;
  i32 y = 0;
};

class CaptureSession {
 public:
  virtual ~CaptureSession() = default;
  // The window's size when the session opened.
  virtual PictureSize size() const = 0;
  // Whether the window showed a new frame since the last call, and the window's size with it.
  // The first call after opening reports a shown window whole: an opened session has one frame.
  // Nothing for a window that is not shown or has gone.
  virtual std::optional<PictureSize> next_frame() = 0;
  // The window's picture now, at the session's size. The view holds until the next read or the
  // end of the session.
  virtual std::expected<PictureView, std::string> read() = 0;
};

class WindowCapture {
 public:
  virtual ~WindowCapture() = default;
  // Starts watching a window's frames.
  virtual std::expected<std::unique_ptr<CaptureSession>, std::string> open_session(WindowId window) = 0;
  // The primary monitor as the screen shows it now.
  virtual std::expected<ScreenPicture, std::string> copy_screen() = 0;
  // The same without a copy of its own where the backend can (X11: the shared-memory segment the
  // server wrote into). The view holds until the calling thread's next screen view or copy. By
  // default a copy kept for the thread.
  virtual std::expected<ScreenView, std::string> view_screen();
  // Keeps a window out of screen copies (on) or shows it in them again (off). The window keeps
  // its mapping, focus and stacking meanwhile.
  virtual std::expected<void, std::string> exclude_from_capture(WindowId window, bool on) = 0;
  // Waits until the screen shows what was just asked of it.
  virtual void settle_screen() = 0;
};

// The capture backend of the run: the one installed with `use_window_capture` (the X11 one in the
// program and kvx, fakes in tests), else one that fails every capture. Installing is for
// start-up and tests, before the threads that capture run.
WindowCapture& window_capture();
void use_window_capture(WindowCapture* backend);

}  // namespace kv::platform

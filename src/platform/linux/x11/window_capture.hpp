// Window and screen capture on X11.
//
// A session redirects the window into a pixmap of its own (Composite, automatic redirection: the
// server goes on showing it, and the pixmap holds the whole window even where others cover it)
// and follows it with a Damage object: damage since the last look is a new frame, and a new
// Damage object reports a shown window whole. Pictures are read from the pixmap through shared
// memory (MIT-SHM), or with plain GetImage where the server cannot share memory with us. A
// window stays redirected until it is destroyed or the thread's connection closes; after a
// connection first redirects a window, nothing is read from it for 50 ms, so that its owner can
// repaint what was covered. The connection follows each window it redirected (structure events)
// and forgets it once it is destroyed: X servers hand a freed id to the next window, which is
// then redirected afresh, never taken for the old one.
//
// A screen copy reads the primary monitor (RandR 1.5: the one marked primary, else the one at
// 0,0), else the whole root window. Own windows are kept out of it by an empty bounding shape
// (SHAPE): they stay mapped and keep the focus, their stacking and their input shape.
//
// Pictures are 24-bit or 32-bit TrueColor with masks ff0000/ff00/ff in 32-bit pixels, least
// significant byte first (bytes blue, green, red, X); any other visual is refused.
//
// Threads: each thread works on its own connection (connection.hpp) with shared-memory segments
// of its own; segments are marked for removal as soon as both sides have attached them, so a
// crash leaves none behind.
#pragma once

#include "platform/window_capture.hpp"

namespace kv::x11 {

class X11WindowCapture final : public platform::WindowCapture {
 public:
  std::expected<std::unique_ptr<platform::CaptureSession>, std::string> open_session(platform::WindowId window) override;
  std::expected<platform::ScreenPicture, std::string> copy_screen() override;
  // A view of the thread's screen segment (kept for the next copy).
  std::expected<platform::ScreenView, std::string> view_screen() override;
  std::expected<void, std::string> exclude_from_capture(platform::WindowId window, bool on) override;
  // XSync, then 50 ms for a compositing manager to show the change.
  void settle_screen() override;
};

// The one X11 capture backend of the process.
X11WindowCapture& x11_window_capture();

}  // namespace kv::x11

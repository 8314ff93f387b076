// The desktop's top-level windows as the game integration sees them: which are shown, in which
// order, whose they are, where they lie and which one has the focus.
//
// Threads: any thread may call any method; the X11 backend answers each thread on a connection of
// its own. A window that vanishes while it is being looked at is simply not there.
#pragma once

#include <optional>
#include <vector>

#include "base/types.hpp"

namespace kv::platform {

// A window's native id (an X11 window); 0 is no window.
using WindowId = u64;

// A rectangle in screen pixels; the size may be 0.
struct WindowRect {
  i32 x = 0;
  i32 y = 0;
  i32 width = 0;
  i32 height = 0;
  bool operator==(const WindowRect&) const = default;
};

// A top-level window with the process that owns it (0 when that cannot be told).
struct TopWindow {
  WindowId id = 0;
  u32 pid = 0;
  bool operator==(const TopWindow&) const = default;
};

// What a window shows of itself.
struct WindowState {
  bool visible = false;    // it and everything it lies in are mapped
  bool minimised = false;  // hidden by the window manager (iconified)
  bool cloaked = false;    // on another virtual desktop
  bool topmost = false;    // kept above others, or placed by itself outside the window manager
  std::optional<WindowRect> rect;  // its area on the screen; none when it cannot be read
};

class WindowList {
 public:
  virtual ~WindowList() = default;
  // The shown top-level windows, topmost first. Windows that are not mapped are left out (every
  // reader skips them); empty when the display cannot be reached.
  virtual std::vector<TopWindow> shown_windows() = 0;
  // The window with the keyboard focus as the window manager reports it; none without one.
  virtual std::optional<TopWindow> foreground_window() = 0;
  // The state of a window; none when it no longer exists.
  virtual std::optional<WindowState> window_state(WindowId id) = 0;
  // Asks the window manager to raise and focus a window; false when the request could not be sent.
  virtual bool activate(WindowId id) = 0;
};

// The window list of the run: the backend installed with `use_window_list` (the X11 one in the
// program and kvx, fakes in tests), else one that sees no window. Installing is for start-up
// and tests, before the threads that read it run.
WindowList& window_list();
void use_window_list(WindowList* backend);

}  // namespace kv::platform

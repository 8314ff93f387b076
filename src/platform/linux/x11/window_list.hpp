// The window list on X11 (EWMH window managers, or none).
//
// Top-level windows are the root window's children, top first, each stood for by its client
// window: the one the window manager framed (found through _NET_CLIENT_LIST, which leaves out
// override-redirect windows), else the child itself. Owner = _NET_WM_PID, else the X-Resource
// extension's client pid; foreground = _NET_ACTIVE_WINDOW; minimised = _NET_WM_STATE_HIDDEN;
// cloaked = on another desktop than the current one; topmost = _NET_WM_STATE_ABOVE or
// override-redirect; area = the client window's area on the root window.
#pragma once

#include "platform/window_list.hpp"

namespace kv::x11 {

class X11WindowList final : public platform::WindowList {
 public:
  std::vector<platform::TopWindow> shown_windows() override;
  std::optional<platform::TopWindow> foreground_window() override;
  std::optional<platform::WindowState> window_state(platform::WindowId id) override;
  bool activate(platform::WindowId id) override;
};

// The one X11 window list of the process.
X11WindowList& x11_window_list();

}  // namespace kv::x11

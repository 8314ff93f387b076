// Whether a window manager is ready on a display, for whole-program and window tests. Defined in
// window_manager.cpp, so that Xlib's macros (Success, None, Status) stay out of the tests that
// include this, beside headers that use those names.
#pragma once

#include <string>

namespace kvtest {

// Whether the window manager on display manages windows, waiting up to a minute: it names its
// check window on the root early, but on a loaded machine it can take many seconds more before it
// answers map requests. A probe window is mapped until it shows in the manager's client list.
bool window_manager_manages_windows(const std::string& display);

}  // namespace kvtest

// The X display of a benchmark that copies the screen: a virtual one of its own (Xvfb at
// 1920x1080, no window manager), started at the first call and ended with the program, so the
// figures never depend on the desktop, or the lack of one, the benchmark runs from. The first call
// comes before anything opens a display, so the server outlives every connection to it.
#pragma once

#include "support/x_session.hpp"

namespace kvbench {

inline bool own_display() {
  static kvtest::XSession session("1920x1080x24", false);
  return session.ok();
}

}  // namespace kvbench

// kvx wait-mapped TITLE [--timeout MS]: waits until a top-level window titled TITLE is viewable
// on the display and prints "mapped". It listens for the display's structure events on one
// connection instead of asking the server again and again, so a start it times is not slowed by
// the timing.
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>

#include "kvx.hpp"

namespace {

int run(kvx::Args args);
const kvx::Subcommand command{"wait-mapped", "TITLE [--timeout MS]",
                              "wait until a top-level window titled TITLE is shown on the display; print \"mapped\"", run};

// Windows come and go while they are looked at: their errors say nothing here.
int ignore_error(Display*, XErrorEvent*) { return 0; }

// Whether W, or a window at most DEPTH levels below it (a window manager's frame holds the
// program's window), is viewable and titled TITLE.
bool shows_title(Display* d, ::Window w, std::string_view title, int depth) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(d, w, &attributes) || attributes.map_state != IsViewable) return false;
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    const bool same = title == name;
    XFree(name);
    if (same) return true;
  }
  if (depth == 0) return false;
  ::Window root = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return false;
  bool found = false;
  for (unsigned int i = 0; i < count && !found; ++i) found = shows_title(d, children[i], title, depth - 1);
  if (children) XFree(children);
  return found;
}

int run(kvx::Args args) {
  unsigned long long timeout_ms = 30'000;
  if (args.size() == 3 && args[1] == "--timeout") {
    if (!kvx::parse_u64(args[2], timeout_ms)) return kvx::usage_error(command);
  } else if (args.size() != 1) {
    return kvx::usage_error(command);
  }
  const std::string title = args[0];
  Display* d = XOpenDisplay(nullptr);
  if (!d) return kvx::fail("cannot open the display");
  XSetErrorHandler(ignore_error);
  const ::Window root = DefaultRootWindow(d);
  // Top-level windows and the frames around them report their children's changes.
  XSelectInput(d, root, SubstructureNotifyMask);
  XSync(d, False);

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (shows_title(d, root, title, 2)) {
      XCloseDisplay(d);
      kvx::print_line("mapped");
      return 0;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    // An event wakes the wait; a change no event reports is still seen within 50 ms.
    if (XPending(d) == 0) {
      pollfd fd{ConnectionNumber(d), POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(std::min<long long>(left, 50)));
    }
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      if (event.type == CreateNotify) XSelectInput(d, event.xcreatewindow.window, SubstructureNotifyMask);
      else if (event.type == ReparentNotify) XSelectInput(d, event.xreparent.parent, SubstructureNotifyMask);
    }
  }
  XCloseDisplay(d);
  return kvx::fail("no window titled " + title + " was shown within " + std::to_string(timeout_ms) + " ms");
}

}  // namespace

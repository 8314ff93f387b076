/*
 * Asks the X server, on a connection of its own, whether a window manager has taken over: it maps
 * a 1x1 probe window and polls the root's _NET_CLIENT_LIST until the probe's id shows up. It then
 * destroys the probe and closes the connection, whatever the answer.
 */
#include "support/window_manager.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace kvtest {

bool window_manager_manages_windows(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  const Atom clients = XInternAtom(d, "_NET_CLIENT_LIST", False);
  const Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XMapWindow(d, probe);
  XSync(d, False);
  bool up = false;
  // 3000 polls, with a 20 ms sleep after each miss, make about a minute.
  for (int i = 0; i < 3000 && !up; ++i) {
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, DefaultRootWindow(d), clients, 0, 16384, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success && data) {
      // Xlib hands back format-32 property data as an array of unsigned long, whatever the
      // platform's long size.
      const auto* ids = reinterpret_cast<const unsigned long*>(data);
      for (unsigned long k = 0; k < count && !up; ++k) up = ids[k] == probe;
    }
    if (data) XFree(data);
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  XDestroyWindow(d, probe);
  XSync(d, False);
  XCloseDisplay(d);
  return up;
}

}  // namespace kvtest

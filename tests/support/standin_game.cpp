// A stand-in for the game (or any other program) on an X display: maps one window of the given
// size, place and state, names its process in _NET_WM_PID, prints the window's id and a line
// feed on standard output, and runs until it is ended. Tests run copies of it under the names
// that matter (FC27.exe, obs, spectacle) or with a Wine-style first argument. With --png the
// window shows that picture pixel for pixel (at its own size unless --size says otherwise) and
// paints it again wherever it is exposed. With --clicks every mouse button press on the window
// appends a line "BUTTON X,Y" (root coordinates) to that file.
//
//   standin_game [--size WxH] [--at X,Y] [--above] [--iconic] [--undecorated] [--override]
//                [--no-pid] [--title TEXT] [--png FILE] [--clicks FILE]
//
// The window's own area lands exactly at X,Y (static gravity), whatever frame a window manager
// puts around it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "scan/png.hpp"

namespace {

struct Options {
  unsigned width = 640;
  unsigned height = 360;
  int x = 0;
  int y = 0;
  bool above = false;
  bool iconic = false;
  bool undecorated = false;
  bool override_redirect = false;
  bool pid = true;
  bool sized = false;
  std::string title = "stand-in game";
  std::string png;
  std::string clicks;
};

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: standin_game [--size WxH] [--at X,Y] [--above] [--iconic] [--undecorated] [--override] "
               "[--no-pid] [--title TEXT] [--png FILE] [--clicks FILE]\n");
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--size" && has_value) {
      if (std::sscanf(argv[++i], "%ux%u", &o.width, &o.height) != 2) usage();
      o.sized = true;
    } else if (a == "--at" && has_value) {
      if (std::sscanf(argv[++i], "%d,%d", &o.x, &o.y) != 2) usage();
    } else if (a == "--title" && has_value) {
      o.title = argv[++i];
    } else if (a == "--png" && has_value) {
      o.png = argv[++i];
    } else if (a == "--clicks" && has_value) {
      o.clicks = argv[++i];
    } else if (a == "--above") {
      o.above = true;
    } else if (a == "--iconic") {
      o.iconic = true;
    } else if (a == "--undecorated") {
      o.undecorated = true;
    } else if (a == "--override") {
      o.override_redirect = true;
    } else if (a == "--no-pid") {
      o.pid = false;
    } else {
      usage();
    }
  }
  if (o.width == 0 || o.height == 0) usage();
  return o;
}

Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

}  // namespace

int main(int argc, char** argv) {
  Options o = parse(argc, argv);
  kv::scan::CapturedFrame picture;
  if (!o.png.empty()) {
    auto read = kv::scan::read_png_frame(o.png);
    if (!read) {
      std::fprintf(stderr, "standin_game: %s\n", read.error().c_str());
      return 1;
    }
    picture = std::move(*read);
    if (!o.sized) {
      o.width = picture.width;
      o.height = picture.height;
    }
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "standin_game: cannot open the display\n");
    return 1;
  }
  const int screen = DefaultScreen(d);
  XSetWindowAttributes attributes{};
  attributes.background_pixel = 0x204060;
  attributes.override_redirect = o.override_redirect ? True : False;
  attributes.event_mask = ExposureMask | StructureNotifyMask | (o.clicks.empty() ? 0 : ButtonPressMask);
  const Window w = XCreateWindow(d, RootWindow(d, screen), o.x, o.y, o.width, o.height, 0, CopyFromParent,
                                 InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect | CWEventMask,
                                 &attributes);
  XStoreName(d, w, o.title.c_str());

  XSizeHints size{};
  size.flags = USPosition | USSize | PWinGravity | PMinSize;
  size.x = o.x;
  size.y = o.y;
  size.width = static_cast<int>(o.width);
  size.height = static_cast<int>(o.height);
  size.min_width = 1;
  size.min_height = 1;
  size.win_gravity = StaticGravity;
  XSetWMNormalHints(d, w, &size);

  XWMHints hints{};
  hints.flags = StateHint | InputHint;
  hints.input = True;
  hints.initial_state = o.iconic ? IconicState : NormalState;
  XSetWMHints(d, w, &hints);

  if (o.pid) {
    const long pid = static_cast<long>(::getpid());
    XChangeProperty(d, w, atom(d, "_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
  }
  std::vector<Atom> state;
  if (o.above) state.push_back(atom(d, "_NET_WM_STATE_ABOVE"));
  if (o.iconic) state.push_back(atom(d, "_NET_WM_STATE_HIDDEN"));
  if (!state.empty())
    XChangeProperty(d, w, atom(d, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(state.data()), static_cast<int>(state.size()));
  if (o.undecorated) {
    // Motif hints: flags = decorations, decorations = none.
    const long motif[5] = {2, 0, 0, 0, 0};
    const Atom motif_atom = atom(d, "_MOTIF_WM_HINTS");
    XChangeProperty(d, w, motif_atom, motif_atom, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(motif),
                    5);
  }
  // The picture is the window's background: the server paints every exposed part of it at once,
  // with no round trip to this program, so what a capture sees never waits on it. Its BGRA bytes
  // are what a 24-bit or 32-bit TrueColor visual takes, least significant byte first.
  if (!picture.pixels.empty()) {
    const unsigned depth = static_cast<unsigned>(DefaultDepth(d, screen));
    XImage* image = XCreateImage(d, DefaultVisual(d, screen), depth, ZPixmap, 0,
                                 reinterpret_cast<char*>(picture.pixels.data()), picture.width, picture.height, 32,
                                 static_cast<int>(picture.width * 4));
    const Pixmap pixmap = XCreatePixmap(d, w, picture.width, picture.height, depth);
    const GC gc = XCreateGC(d, pixmap, 0, nullptr);
    XPutImage(d, pixmap, gc, image, 0, 0, 0, 0, picture.width, picture.height);
    XFreeGC(d, gc);
    image->data = nullptr;  // the picture's own
    XDestroyImage(image);
    XSetWindowBackgroundPixmap(d, w, pixmap);
  }
  XMapWindow(d, w);
  XSync(d, False);
  std::printf("%lu\n", static_cast<unsigned long>(w));
  std::fflush(stdout);

  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == ButtonPress && !o.clicks.empty()) {
      if (std::FILE* f = std::fopen(o.clicks.c_str(), "a")) {
        std::fprintf(f, "%u %d,%d\n", e.xbutton.button, e.xbutton.x_root, e.xbutton.y_root);
        std::fclose(f);
      }
    }
  }
}

// A stand-in for the game (or any other program) on an X display: maps one window of the given
// size, place and state, names its process in _NET_WM_PID, prints the window's id and a line
// feed on standard output, and runs until it is ended. Tests run copies of it under the names
// that matter (FC27.exe, obs, spectacle) or with a Wine-style first argument. With --png the
// window shows that picture pixel for pixel (at its own size unless --size says otherwise) and
// paints it again wherever it is exposed. With --clicks every mouse button press on the window
// appends a line "BUTTON X,Y" (root coordinates) to that file. With --then-png, SIGUSR1 destroys
// the window and makes another under the same X id, showing that picture and titled TEXT
// " (re-created)", as a game that makes its window again may get a freed id: a client names its
// windows itself, so it can take the freed one again. --png given more than once names pages that
// SIGUSR2 shows in turn in the same window, as a player going from page to page.
//
//   standin_game [--size WxH] [--at X,Y] [--above] [--iconic] [--undecorated] [--override]
//                [--no-pid] [--title TEXT] [--png FILE]... [--then-png FILE] [--clicks FILE]
//
// The window's own area lands exactly at X,Y (static gravity), whatever frame a window manager
// puts around it.
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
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
  std::vector<std::string> pngs;
  std::string then_png;
  std::string clicks;
};

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: standin_game [--size WxH] [--at X,Y] [--above] [--iconic] [--undecorated] [--override] "
               "[--no-pid] [--title TEXT] [--png FILE]... [--then-png FILE] [--clicks FILE]\n");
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
      o.pngs.emplace_back(argv[++i]);
    } else if (a == "--then-png" && has_value) {
      o.then_png = argv[++i];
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

kv::scan::CapturedFrame read_picture(const std::string& png) {
  auto read = kv::scan::read_png_frame(png);
  if (!read) {
    std::fprintf(stderr, "standin_game: %s\n", read.error().c_str());
    std::exit(1);
  }
  return std::move(*read);
}

// The picture is the window's background: the server paints every exposed part of it at once,
// with no round trip to this program, so what a capture sees never waits on it. Its BGRA bytes
// are what a 24-bit or 32-bit TrueColor visual takes, least significant byte first.
void show_picture(Display* d, Window w, kv::scan::CapturedFrame& picture) {
  if (picture.pixels.empty()) return;
  const int screen = DefaultScreen(d);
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
  XFreePixmap(d, pixmap);  // the window keeps it while it lives
}

// Makes and maps the window under the id given, shows the picture (when there is one) and waits
// until the server has done it all.
void make_window(Display* d, const Options& o, xcb_window_t id, const std::string& title,
                 kv::scan::CapturedFrame& picture) {
  const int screen = DefaultScreen(d);
  // In the order of the value bits: background pixel, override-redirect, event mask.
  const uint32_t values[] = {0x204060, o.override_redirect ? 1u : 0u,
                             static_cast<uint32_t>(ExposureMask | StructureNotifyMask |
                                                   (o.clicks.empty() ? 0 : ButtonPressMask))};
  xcb_create_window(XGetXCBConnection(d), XCB_COPY_FROM_PARENT, id, static_cast<xcb_window_t>(RootWindow(d, screen)),
                    static_cast<int16_t>(o.x), static_cast<int16_t>(o.y), static_cast<uint16_t>(o.width),
                    static_cast<uint16_t>(o.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  const Window w = id;
  XStoreName(d, w, title.c_str());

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
  show_picture(d, w, picture);
  XMapWindow(d, w);
  XSync(d, False);
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parse(argc, argv);
  std::vector<kv::scan::CapturedFrame> pictures;
  for (const auto& png : o.pngs) pictures.push_back(read_picture(png));
  if (pictures.empty()) pictures.emplace_back();
  if (!o.pngs.empty() && !o.sized) {
    o.width = pictures.front().width;
    o.height = pictures.front().height;
  }
  std::size_t shown = 0;
  kv::scan::CapturedFrame then_picture;
  if (!o.then_png.empty()) then_picture = read_picture(o.then_png);
  // Taken as it comes through the loop below, never by a handler.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGUSR1);
  sigaddset(&signals, SIGUSR2);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  const int signal_fd = signalfd(-1, &signals, SFD_CLOEXEC);

  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "standin_game: cannot open the display\n");
    return 1;
  }
  const xcb_window_t w = xcb_generate_id(XGetXCBConnection(d));
  make_window(d, o, w, o.title, pictures.front());
  std::printf("%lu\n", static_cast<unsigned long>(w));
  std::fflush(stdout);

  pollfd waits[2] = {{ConnectionNumber(d), POLLIN, 0}, {signal_fd, POLLIN, 0}};
  for (;;) {
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == ButtonPress && !o.clicks.empty()) {
        if (std::FILE* f = std::fopen(o.clicks.c_str(), "a")) {
          std::fprintf(f, "%u %d,%d\n", e.xbutton.button, e.xbutton.x_root, e.xbutton.y_root);
          std::fclose(f);
        }
      }
    }
    if (::poll(waits, 2, -1) < 0) continue;
    if (waits[1].revents & POLLIN) {
      signalfd_siginfo info;
      if (::read(signal_fd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
      if (info.ssi_signo == SIGUSR1 && !o.then_png.empty()) {
        XDestroyWindow(d, w);
        XSync(d, False);
        make_window(d, o, w, o.title + " (re-created)", then_picture);
      } else if (info.ssi_signo == SIGUSR2 && pictures.size() > 1) {
        shown = (shown + 1) % pictures.size();
        show_picture(d, w, pictures[shown]);
        XClearWindow(d, w);
        XSync(d, False);
      }
    }
  }
}

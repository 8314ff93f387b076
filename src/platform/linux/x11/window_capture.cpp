#include "platform/linux/x11/window_capture.hpp"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <unordered_map>
#include <utility>

#include "base/clock.hpp"
#include "base/fs.hpp"
#include "platform/linux/x11/connection.hpp"

namespace kv::x11 {

using platform::PictureSize;
using platform::PictureView;
using namespace std::chrono_literals;

namespace {

// How long a window just redirected is left to repaint what covered it.
constexpr auto repaint_time = 50ms;
// The longest a screen copy waits for the screen to show the own windows gone.
constexpr auto settle_limit = 1000ms;

struct Extensions {
  bool composite = false;
  bool damage = false;
  int damage_event = 0;
  bool shm = false;  // cleared when the server cannot attach our memory (a remote display)
  bool monitors = false;  // RandR 1.5
  bool shape = false;
  // Pixmap formats of 32 bits a pixel, by depth.
  bool depth24_in_32 = false;
  bool depth32_in_32 = false;
  bool lsb_first = false;
  Atom opacity = None;  // _NET_WM_WINDOW_OPACITY
};

// What a hidden own window had before: its bounding shape and its opacity for compositing
// managers.
struct SavedShape {
  bool shaped = false;
  int ordering = Unsorted;
  std::vector<XRectangle> rectangles;
  std::optional<unsigned long> opacity;
};

struct DamageSeen {
  bool pending = false;
  PictureSize size;
};

class Segment;

// What capture keeps per thread, for the thread's current connection.
struct CaptureState {
  std::uint64_t connection_id = 0;
  Extensions ext;
  // Windows this connection redirected, and when. Each is followed for its destruction (structure
  // events), so that a new window the server makes under a freed id is never taken for it.
  std::map<Window, MonoTime> redirected;
  std::unordered_map<Damage, DamageSeen> damages;
  std::unique_ptr<Segment> spare;
  // What the last screen view was read into: kept, as screen copies come again and again.
  std::unique_ptr<Segment> screen;
  std::vector<u8> screen_plain;
  std::map<Window, SavedShape> hidden;
  // While own windows are hidden: what the screen redraws, and the area they covered on it.
  Damage screen_damage = None;
  std::vector<XRectangle> hidden_area;
};

thread_local CaptureState state;

// A shared-memory segment attached by us and by the server.
class Segment {
 public:
  static std::expected<std::unique_ptr<Segment>, std::string> make(Connection& c, u64 bytes) {
    std::unique_ptr<Segment> s(new Segment());
    s->connection_id_ = c.id();
    s->display_ = c.display();
    s->size_ = bytes;
    s->info_.shmid = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (s->info_.shmid < 0) return std::unexpected("shared memory: " + os_error_text(errno));
    void* at = ::shmat(s->info_.shmid, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1)) {
      const int err = errno;
      ::shmctl(s->info_.shmid, IPC_RMID, nullptr);
      return std::unexpected("shared memory: " + os_error_text(err));
    }
    s->info_.shmaddr = static_cast<char*>(at);
    s->info_.readOnly = False;
    ErrorTrap trap(c);
    XShmAttach(c.display(), &s->info_);
    const auto error = trap.check();
    // Both sides hold it now: it goes away with the last of them, even after a crash.
    ::shmctl(s->info_.shmid, IPC_RMID, nullptr);
    if (error) {
      ::shmdt(s->info_.shmaddr);
      s->info_.shmaddr = nullptr;
      return std::unexpected(*error);
    }
    s->attached_ = true;
    return s;
  }
  ~Segment() {
    // The server lets go of it by itself when the connection closes.
    if (attached_ && state.connection_id == connection_id_) XShmDetach(display_, &info_);
    if (info_.shmaddr) ::shmdt(info_.shmaddr);
  }
  Segment(const Segment&) = delete;
  Segment& operator=(const Segment&) = delete;

  u64 size() const { return size_; }
  u8* data() const { return reinterpret_cast<u8*>(info_.shmaddr); }
  XShmSegmentInfo* info() { return &info_; }

 private:
  Segment() = default;
  std::uint64_t connection_id_ = 0;
  Display* display_ = nullptr;
  XShmSegmentInfo info_{};
  u64 size_ = 0;
  bool attached_ = false;
};

Extensions query_extensions(Display* d) {
  Extensions ext;
  int event = 0;
  int error = 0;
  int major = 0;
  int minor = 0;
  if (XCompositeQueryExtension(d, &event, &error)) {
    XCompositeQueryVersion(d, &major, &minor);
    ext.composite = major > 0 || minor >= 2;  // 0.2 names window pixmaps
  }
  if (XDamageQueryExtension(d, &ext.damage_event, &error)) {
    major = 1;
    minor = 1;
    ext.damage = XDamageQueryVersion(d, &major, &minor) != 0;
  }
  ext.shm = XShmQueryExtension(d) != 0;
  if (XRRQueryExtension(d, &event, &error) && XRRQueryVersion(d, &major, &minor))
    ext.monitors = major > 1 || (major == 1 && minor >= 5);
  ext.shape = XShapeQueryExtension(d, &event, &error) != 0;
  int count = 0;
  if (XPixmapFormatValues* formats = XListPixmapFormats(d, &count)) {
    for (int i = 0; i < count; ++i) {
      if (formats[i].bits_per_pixel != 32) continue;
      if (formats[i].depth == 24) ext.depth24_in_32 = true;
      if (formats[i].depth == 32) ext.depth32_in_32 = true;
    }
    XFree(formats);
  }
  ext.lsb_first = ImageByteOrder(d) == LSBFirst;
  ext.opacity = XInternAtom(d, "_NET_WM_WINDOW_OPACITY", False);
  return ext;
}

// Forgets the redirections of windows destroyed since the last look. Other structure events of
// the followed windows mean nothing here and are dropped, so the queue never grows with them.
// Only what has arrived is seen: a caller that must know of every window destroyed before some
// request calls it after that request's reply.
void forget_destroyed(Display* d) {
  XEvent event;
  while (XCheckMaskEvent(d, StructureNotifyMask, &event)) {
    if (event.type == DestroyNotify) state.redirected.erase(event.xdestroywindow.window);
  }
}

// The thread's connection with its capture state, started afresh for a new connection.
std::expected<Connection*, std::string> capture_connection() {
  auto c = thread_connection();
  if (!c) return std::unexpected(c.error());
  if (state.connection_id == (*c)->id()) forget_destroyed((*c)->display());
  if (state.connection_id != (*c)->id()) {
    // What was made on a lost connection is gone with it; the segment is only unmapped.
    state.connection_id = (*c)->id();
    state.redirected.clear();
    state.damages.clear();
    state.spare.reset();
    state.screen.reset();
    state.hidden.clear();
    state.screen_damage = None;
    state.hidden_area.clear();
    state.ext = query_extensions((*c)->display());
  }
  return *c;
}

bool supported_visual(const Visual* visual, int depth) {
  const auto& ext = state.ext;
  if (!visual || visual->c_class != TrueColor || !ext.lsb_first) return false;
  if (visual->red_mask != 0xff0000 || visual->green_mask != 0xff00 || visual->blue_mask != 0xff) return false;
  return (depth == 24 && ext.depth24_in_32) || (depth == 32 && ext.depth32_in_32);
}

std::string unsupported_visual(int depth) { return "unsupported visual (depth " + std::to_string(depth) + ")"; }

// A segment of at least `bytes`: the thread's spare one when it is large enough.
std::expected<std::unique_ptr<Segment>, std::string> take_segment(Connection& c, u64 bytes) {
  if (state.spare && state.spare->size() >= bytes) return std::move(state.spare);
  return Segment::make(c, bytes);
}

// Keeps the larger of the two for the next picture.
void give_back(std::unique_ptr<Segment> segment) {
  if (!segment || segment->size() == 0) return;
  if (!state.spare || state.spare->size() < segment->size()) state.spare = std::move(segment);
}

// Reads an area of a drawable into `out` (rows of width x 4 bytes): through the segment when the
// server shares memory with us, else with GetImage.
std::expected<void, std::string> read_area(Connection& c, Drawable drawable, Visual* visual, int depth, int x, int y,
                                           PictureSize size, std::unique_ptr<Segment>& segment, std::vector<u8>& plain) {
  Display* d = c.display();
  const u64 bytes = u64{size.width} * size.height * 4;
  if (state.ext.shm && (!segment || segment->size() < bytes)) {
    give_back(std::move(segment));
    auto made = take_segment(c, bytes);
    // A server that cannot attach our memory (a remote display) is read the plain way.
    if (!made) state.ext.shm = false;
    else segment = std::move(*made);
  }
  ErrorTrap trap(c);
  if (state.ext.shm && segment) {
    XImage* image = XShmCreateImage(d, visual, static_cast<unsigned>(depth), ZPixmap, reinterpret_cast<char*>(segment->data()),
                                    segment->info(), size.width, size.height);
    if (!image) return std::unexpected(std::string("cannot make a shared-memory picture"));
    const Status ok = XShmGetImage(d, drawable, image, x, y, AllPlanes);
    const bool whole = ok && image->bytes_per_line == static_cast<int>(size.width * 4);
    XDestroyImage(image);
    if (auto error = trap.check_after_reply()) return std::unexpected(*error);
    if (!whole) return std::unexpected(std::string("picture not read"));
    return {};
  }
  XImage* image = XGetImage(d, drawable, x, y, size.width, size.height, AllPlanes, ZPixmap);
  if (auto error = trap.check_after_reply()) {
    if (image) XDestroyImage(image);
    return std::unexpected(*error);
  }
  if (!image) return std::unexpected(std::string("picture not read"));
  plain.resize(bytes);
  const u64 row = u64{size.width} * 4;
  const bool fits = image->bits_per_pixel == 32 && static_cast<u64>(image->bytes_per_line) >= row;
  if (fits) {
    for (u32 r = 0; r < size.height; ++r)
      std::memcpy(plain.data() + r * row, image->data + u64{r} * static_cast<u64>(image->bytes_per_line), row);
  }
  XDestroyImage(image);
  if (!fits) return std::unexpected(unsupported_visual(depth));
  return {};
}

class X11Session final : public platform::CaptureSession {
 public:
  X11Session(Connection& c, Window window, Visual* visual, int depth, PictureSize size, Damage damage)
      : connection_id_(c.id()), window_(window), visual_(visual), depth_(depth), size_(size), damage_(damage) {}

  ~X11Session() override {
    if (Connection* c = alive()) {
      // Untrapped: a window that is gone took its Damage object with it, and the error of this
      // request belongs to no trap (ours drop it).
      XDamageDestroy(c->display(), damage_);
      XFlush(c->display());
      state.damages.erase(damage_);
      give_back(std::move(segment_));
    }
  }

  PictureSize size() const override { return size_; }

  std::optional<PictureSize> next_frame() override {
    Connection* c = alive();
    if (!c) return std::nullopt;
    Display* d = c->display();
    XEvent event;
    while (XCheckTypedEvent(d, state.ext.damage_event + XDamageNotify, &event)) {
      const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
      if (auto it = state.damages.find(notify.damage); it != state.damages.end()) {
        it->second.pending = true;
        it->second.size = {notify.geometry.width, notify.geometry.height};
      }
    }
    if (const auto it = state.redirected.find(window_);
        it != state.redirected.end() && mono_now() - it->second < repaint_time)
      return std::nullopt;
    auto& seen = state.damages[damage_];
    if (!seen.pending) return std::nullopt;
    seen.pending = false;
    // Emptied, the Damage object reports the next change; what changed so far is read below.
    // Untrapped, as in the destructor: on a window that is gone the request fails harmlessly.
    XDamageSubtract(d, damage_, None, None);
    XFlush(d);
    return seen.size;
  }

  std::expected<PictureView, std::string> read() override {
    Connection* c = alive();
    if (!c) return std::unexpected(std::string("display connection lost"));
    Display* d = c->display();
    ErrorTrap trap(*c);
    // Named afresh each time: a window mapped again or resized has a new pixmap.
    const Pixmap pixmap = XCompositeNameWindowPixmap(d, window_);
    // The read waited for its reply, so the naming's errors are in; the pixmap is let go
    // without waiting for the server.
    auto done = read_area(*c, pixmap, visual_, depth_, 0, 0, size_, segment_, plain_);
    XFreePixmap(d, pixmap);
    if (!done) {
      (void)trap.check();  // errors of the failed naming stay in this read
      return std::unexpected(done.error());
    }
    const u64 bytes = u64{size_.width} * size_.height * 4;
    const u8* data = segment_ && state.ext.shm ? segment_->data() : plain_.data();
    return PictureView{size_, std::span<const u8>(data, bytes)};
  }

 private:
  // The thread's connection, when it is still the one the session was opened on.
  Connection* alive() const {
    auto c = capture_connection();
    return c && (*c)->id() == connection_id_ ? *c : nullptr;
  }

  std::uint64_t connection_id_;
  Window window_;
  Visual* visual_;
  int depth_;
  PictureSize size_;
  Damage damage_;
  std::unique_ptr<Segment> segment_;
  std::vector<u8> plain_;
};

struct Area {
  int x = 0;
  int y = 0;
  PictureSize size;
};

// The primary monitor: RandR 1.5's one marked primary, else the one at 0,0; else the root window.
// Cut to the root window, which is what can be read.
std::optional<Area> primary_area(Connection& c) {
  Display* d = c.display();
  XWindowAttributes root;
  if (!XGetWindowAttributes(d, c.root(), &root)) return std::nullopt;
  Area area{0, 0, {static_cast<u32>(root.width), static_cast<u32>(root.height)}};
  if (state.ext.monitors) {
    int count = 0;
    if (XRRMonitorInfo* monitors = XRRGetMonitors(d, c.root(), True, &count)) {
      const XRRMonitorInfo* pick = nullptr;
      for (int i = 0; i < count && !pick; ++i)
        if (monitors[i].primary) pick = &monitors[i];
      for (int i = 0; i < count && !pick; ++i)
        if (monitors[i].x == 0 && monitors[i].y == 0) pick = &monitors[i];
      if (pick) {
        const int x0 = std::max(pick->x, 0);
        const int y0 = std::max(pick->y, 0);
        const int x1 = std::min(pick->x + pick->width, root.width);
        const int y1 = std::min(pick->y + pick->height, root.height);
        if (x1 > x0 && y1 > y0) area = Area{x0, y0, {static_cast<u32>(x1 - x0), static_cast<u32>(y1 - y0)}};
      }
      XRRFreeMonitors(monitors);
    }
  }
  return area;
}

// A window's _NET_WM_WINDOW_OPACITY, when it has one.
std::optional<unsigned long> read_opacity(Display* d, Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::optional<unsigned long> out;
  if (XGetWindowProperty(d, window, state.ext.opacity, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      data && type == XA_CARDINAL && format == 32 && count == 1)
    out = *reinterpret_cast<const unsigned long*>(data);
  if (data) XFree(data);
  return out;
}

}  // namespace

std::expected<std::unique_ptr<platform::CaptureSession>, std::string> X11WindowCapture::open_session(
    platform::WindowId id) {
  auto c = capture_connection();
  if (!c) return std::unexpected(c.error());
  Connection& conn = **c;
  if (!state.ext.composite) return std::unexpected(std::string("no X extension Composite"));
  if (!state.ext.damage) return std::unexpected(std::string("no X extension DAMAGE"));
  Display* d = conn.display();
  const auto window = static_cast<Window>(id);
  ErrorTrap trap(conn);
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, window, &a)) {
    state.redirected.erase(window);
    return std::unexpected(trap.check().value_or("window attributes not read"));
  }
  // The server reports a window's destruction before it makes anything after it: once this
  // reply is in, a window destroyed before the one it describes, under the same id, is known.
  forget_destroyed(d);
  if (!supported_visual(a.visual, a.depth)) return std::unexpected(unsupported_visual(a.depth));
  if (!state.redirected.contains(window)) {
    // Followed before it is redirected: should the id pass to a new window between the two, the
    // new one is redirected but not followed, and its record goes with the old one's DestroyNotify.
    XSelectInput(d, window, a.your_event_mask | StructureNotifyMask);
    XCompositeRedirectWindow(d, window, CompositeRedirectAutomatic);
    state.redirected[window] = mono_now();
  }
  const Damage damage = XDamageCreate(d, window, XDamageReportNonEmpty);
  if (auto error = trap.check()) {
    state.redirected.erase(window);
    ErrorTrap cleanup(conn);
    if (damage) XDamageDestroy(d, damage);
    return std::unexpected(*error);
  }
  state.damages[damage] = DamageSeen{};
  return std::make_unique<X11Session>(conn, window, a.visual, a.depth,
                                      PictureSize{static_cast<u32>(a.width), static_cast<u32>(a.height)}, damage);
}

std::expected<platform::ScreenView, std::string> X11WindowCapture::view_screen() {
  auto c = capture_connection();
  if (!c) return std::unexpected(c.error());
  Connection& conn = **c;
  Display* d = conn.display();
  ErrorTrap trap(conn);
  const auto area = primary_area(conn);
  if (!area) return std::unexpected(trap.check().value_or("root window not read"));
  const int screen = DefaultScreen(d);
  Visual* visual = DefaultVisual(d, screen);
  const int depth = DefaultDepth(d, screen);
  if (!supported_visual(visual, depth)) return std::unexpected(unsupported_visual(depth));
  auto done = read_area(conn, conn.root(), visual, depth, area->x, area->y, area->size, state.screen, state.screen_plain);
  if (!done) return std::unexpected(done.error());
  const u64 bytes = u64{area->size.width} * area->size.height * 4;
  const u8* data = state.screen && state.ext.shm ? state.screen->data() : state.screen_plain.data();
  return platform::ScreenView{area->size, std::span<const u8>(data, bytes), area->x, area->y};
}

std::expected<platform::ScreenPicture, std::string> X11WindowCapture::copy_screen() {
  auto view = view_screen();
  if (!view) return std::unexpected(std::move(view.error()));
  return platform::ScreenPicture{view->size, std::vector<u8>(view->pixels.begin(), view->pixels.end()), view->x, view->y};
}

std::expected<void, std::string> X11WindowCapture::exclude_from_capture(platform::WindowId id, bool on) {
  auto c = capture_connection();
  if (!c) return std::unexpected(c.error());
  Connection& conn = **c;
  if (!state.ext.shape) return std::unexpected(std::string("no X extension SHAPE"));
  Display* d = conn.display();
  const auto window = static_cast<Window>(id);
  ErrorTrap trap(conn);
  if (on) {
    if (state.hidden.contains(window)) return {};
    SavedShape saved;
    Bool bounding = False;
    Bool clip = False;
    int x = 0, y = 0, cx = 0, cy = 0;
    unsigned w = 0, h = 0, cw = 0, ch = 0;
    if (XShapeQueryExtents(d, window, &bounding, &x, &y, &w, &h, &clip, &cx, &cy, &cw, &ch) && bounding) {
      int count = 0;
      if (XRectangle* rectangles = XShapeGetRectangles(d, window, ShapeBounding, &count, &saved.ordering)) {
        saved.rectangles.assign(rectangles, rectangles + count);
        XFree(rectangles);
      }
      saved.shaped = true;
    }
    // The screen's redraw of what the window covered tells when a copy may be taken.
    if (state.screen_damage == None && state.ext.damage)
      state.screen_damage = XDamageCreate(d, conn.root(), XDamageReportRawRectangles);
    XWindowAttributes a;
    Window child = None;
    int root_x = 0, root_y = 0;
    if (XGetWindowAttributes(d, window, &a) && a.map_state == IsViewable &&
        XTranslateCoordinates(d, window, conn.root(), 0, 0, &root_x, &root_y, &child)) {
      state.hidden_area.push_back(XRectangle{static_cast<short>(root_x), static_cast<short>(root_y),
                                             static_cast<unsigned short>(a.width),
                                             static_cast<unsigned short>(a.height)});
    }
    // A compositing manager paints windows from its own copies and may keep a window's old shape
    // (xcompmgr does, and a reparenting window manager's frame may too): it is told to paint the
    // window fully transparent as well.
    saved.opacity = read_opacity(d, window);
    XShapeCombineRectangles(d, window, ShapeBounding, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    const unsigned long transparent = 0;
    XChangeProperty(d, window, state.ext.opacity, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&transparent), 1);
    if (auto error = trap.check()) return std::unexpected(*error);
    state.hidden[window] = std::move(saved);
    return {};
  }
  const auto it = state.hidden.find(window);
  if (it == state.hidden.end()) return {};
  const SavedShape saved = std::move(it->second);
  state.hidden.erase(it);
  if (saved.shaped) {
    XShapeCombineRectangles(d, window, ShapeBounding, 0, 0, const_cast<XRectangle*>(saved.rectangles.data()),
                            static_cast<int>(saved.rectangles.size()), ShapeSet, saved.ordering);
  } else {
    XShapeCombineMask(d, window, ShapeBounding, 0, 0, None, ShapeSet);
  }
  if (saved.opacity) {
    XChangeProperty(d, window, state.ext.opacity, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&*saved.opacity), 1);
  } else {
    XDeleteProperty(d, window, state.ext.opacity);
  }
  if (auto error = trap.check()) return std::unexpected(*error);
  return {};
}

void X11WindowCapture::settle_screen() {
  auto c = capture_connection();
  if (!c) return;
  Display* d = (*c)->display();
  XSync(d, False);
  const MonoTime start = mono_now();
  const Damage damage = std::exchange(state.screen_damage, None);
  const std::vector<XRectangle> area = std::exchange(state.hidden_area, {});
  // The screen shows the windows gone once what it redrew covers where they were (a compositing
  // manager repaints from its own copies some time after the change); their owners below get
  // 50 ms to repaint what the server exposed.
  Region left = XCreateRegion();
  for (XRectangle r : area) XUnionRectWithRegion(&r, left, left);
  const auto ours = [](Display*, XEvent* event, XPointer arg) -> Bool {
    return event->type == state.ext.damage_event + XDamageNotify &&
           reinterpret_cast<XDamageNotifyEvent*>(event)->damage == *reinterpret_cast<Damage*>(arg);
  };
  Damage wanted = damage;
  for (;;) {
    XEvent event;
    while (damage != None && XCheckIfEvent(d, &event, ours, reinterpret_cast<XPointer>(&wanted))) {
      XRectangle redrawn = reinterpret_cast<XDamageNotifyEvent&>(event).area;
      Region done = XCreateRegion();
      XUnionRectWithRegion(&redrawn, done, done);
      XSubtractRegion(left, done, left);
      XDestroyRegion(done);
    }
    const auto waited = mono_now() - start;
    const bool shown = damage == None || XEmptyRegion(left);
    if ((shown && waited >= repaint_time) || waited >= settle_limit || (*c)->lost()) break;
    mono_sleep(2ms);
    if (damage != None) XSync(d, False);
  }
  XDestroyRegion(left);
  if (damage != None) {
    ErrorTrap trap(**c);
    XDamageDestroy(d, damage);
  }
}

X11WindowCapture& x11_window_capture() {
  static X11WindowCapture capture;
  return capture;
}

}  // namespace kv::x11

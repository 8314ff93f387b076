/*
 * Lists, inspects and raises top-level windows through the calling thread's connection, mixing XCB
 * requests with Xlib calls for X-Resource and for a server timestamp. Most functions send every
 * request of a batch before waiting for any reply, so a batch costs one round trip. shown_windows
 * takes the root's viewable InputOutput children, topmost first, and swaps each for the client
 * listed in _NET_CLIENT_LIST that lies inside it, then looks up owner pids. window_state reads
 * EWMH properties and geometry, and activate acts on its own only when no window manager announces
 * itself.
 */
#include "platform/linux/x11/window_list.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <sys/types.h>

#include <algorithm>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "platform/linux/x11/connection.hpp"

namespace kv::x11 {

using platform::TopWindow;
using platform::WindowId;
using platform::WindowRect;
using platform::WindowState;

namespace {

// Clients can sit this many windows deep below a root child (frame, wrapper, client).
constexpr int max_frame_depth = 4;

template <class T>
Reply<T> take(T* reply) {
  return Reply<T>(reply);
}

xcb_get_property_cookie_t ask_property(Connection& c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
                                       uint32_t words) {
  // Reads at most `words` 32-bit units from offset 0 without deleting the property; when the type
  // does not match, the reply carries no value and values32 yields an empty span.
  return xcb_get_property(c.xcb(), 0, w, property, type, 0, words);
}

// The 32-bit values of a property reply; empty when the property is absent or of another form.
std::span<const uint32_t> values32(const xcb_get_property_reply_t* r) {
  if (!r || r->format != 32) return {};
  // The length is in bytes, so dividing by 4 gives the item count: 12 bytes are 3 windows.
  return {static_cast<const uint32_t*>(xcb_get_property_value(r)),
          static_cast<std::size_t>(xcb_get_property_value_length(r)) / 4};
}

// Only the first value counts; a missing property or one of another format gives nullopt.
std::optional<uint32_t> cardinal(Connection& c, xcb_get_property_cookie_t cookie) {
  const auto r = take(xcb_get_property_reply(c.xcb(), cookie, nullptr));
  const auto v = values32(r.get());
  if (v.empty()) return std::nullopt;
  return v.front();
}

// The owner of a window by the X-Resource extension (for windows without _NET_WM_PID).
u32 pid_by_resource(Connection& c, xcb_window_t w) {
  XResClientIdSpec spec{w, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* ids = nullptr;
  ErrorTrap trap(c);
  // A failed query gives 0, the value owners treats as unknown.
  if (XResQueryClientIds(c.display(), 1, &spec, &count, &ids) != Success) return 0;
  u32 pid = 0;
  // The first entry with a positive pid wins; the rest are ignored.
  for (long i = 0; i < count && pid == 0; ++i) {
    const pid_t p = XResGetClientPid(&ids[i]);
    if (p > 0) pid = static_cast<u32>(p);
  }
  XResClientIdsDestroy(count, ids);
  return pid;
}

// The owners of windows, in one round trip for those that name it themselves.
std::vector<u32> owners(Connection& c, std::span<const xcb_window_t> windows) {
  std::vector<xcb_get_property_cookie_t> cookies;
  cookies.reserve(windows.size());
  // All _NET_WM_PID requests go out before any reply is read; only windows without one fall back
  // to a synchronous X-Resource query each.
  for (xcb_window_t w : windows) cookies.push_back(ask_property(c, w, c.atoms().net_wm_pid, XCB_ATOM_CARDINAL, 1));
  std::vector<u32> pids(windows.size(), 0);
  for (std::size_t i = 0; i < windows.size(); ++i) pids[i] = cardinal(c, cookies[i]).value_or(0);
  for (std::size_t i = 0; i < windows.size(); ++i)
    if (pids[i] == 0) pids[i] = pid_by_resource(c, windows[i]);
  return pids;
}

// The X server's time now, which a window manager's focus-stealing guard compares an activation
// request with: a property change on a window of our own reports it. 0 (CurrentTime) when it
// cannot be had. One such window per connection, made on first use.
uint32_t server_time(Connection& c) {
  struct Stamp {
    std::uint64_t connection = 0;
    ::Window window = 0;
    Atom property = 0;
  };
  // Keyed by the connection id, so a new connection on this thread gets its own window instead of
  // using one from a closed connection.
  thread_local Stamp stamp;
  Display* d = c.display();
  ErrorTrap trap(c);
  if (stamp.connection != c.id()) {
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    attributes.override_redirect = True;
    // An unmapped 1x1 InputOnly window off screen, override-redirect, selecting only property
    // changes.
    stamp.window = XCreateWindow(d, c.root(), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                 CWEventMask | CWOverrideRedirect, &attributes);
    stamp.property = XInternAtom(d, "_KESTAVO_SERVER_TIME", False);
    stamp.connection = c.id();
  }
  static const unsigned char nothing = 0;
  // Appending zero elements leaves the property as it was but still makes the server send a
  // PropertyNotify carrying its current time.
  XChangeProperty(d, stamp.window, stamp.property, XA_CARDINAL, 32, PropModeAppend, &nothing, 0);
  // The server sends the change's event before the reply the check waits for, so it is queued.
  if (trap.check()) {
    // Forgetting the connection makes the next call create the window again.
    stamp.connection = 0;
    return 0;
  }
  XEvent event;
  Time time = 0;
  while (XCheckTypedWindowEvent(d, stamp.window, PropertyNotify, &event)) time = event.xproperty.time;
  return static_cast<uint32_t>(time);
}

std::optional<Connection*> usable_connection() {
  auto c = thread_connection();
  if (!c) return std::nullopt;
  return *c;
}

// For each client window, the root child it lies in (itself when it is one); 0 when none.
std::unordered_map<xcb_window_t, xcb_window_t> frames_of(Connection& c, std::span<const uint32_t> clients,
                                                         const std::unordered_set<xcb_window_t>& root_children) {
  std::unordered_map<xcb_window_t, xcb_window_t> frame_client;
  // Walk every client up, one level per round trip, until it reaches a root child.
  std::vector<std::pair<xcb_window_t, xcb_window_t>> climbing;  // (client, window reached)
  // Each pair starts at the client itself, so a client that is already a root child is recorded in
  // the first round without a query.
  for (uint32_t client : clients) climbing.emplace_back(client, client);
  for (int depth = 0; depth < max_frame_depth && !climbing.empty(); ++depth) {
    std::vector<xcb_query_tree_cookie_t> cookies;
    cookies.reserve(climbing.size());
    for (const auto& [client, at] : climbing) {
      // A placeholder cookie keeps indices aligned with climbing; it is never waited on.
      if (root_children.contains(at)) cookies.push_back({0});
      else cookies.push_back(xcb_query_tree(c.xcb(), at));
    }
    std::vector<std::pair<xcb_window_t, xcb_window_t>> next;
    for (std::size_t i = 0; i < climbing.size(); ++i) {
      const auto [client, at] = climbing[i];
      if (root_children.contains(at)) {
        // try_emplace keeps the first client seen for a frame, so when two clients share one, the
        // earlier in _NET_CLIENT_LIST is reported.
        frame_client.try_emplace(at, client);
        continue;
      }
      const auto r = take(xcb_query_tree_reply(c.xcb(), cookies[i], nullptr));
      // Clients whose query fails or whose parent is the root without passing a listed root child
      // are dropped.
      if (!r || r->parent == XCB_WINDOW_NONE || r->parent == r->root) continue;
      next.emplace_back(client, r->parent);
    }
    climbing = std::move(next);
  }
  // Windows that reached a root child in the last round are recorded here; e.g. a client four
  // levels down reaches its frame after the fourth query.
  for (const auto& [client, at] : climbing)
    if (root_children.contains(at)) frame_client.try_emplace(at, client);
  return frame_client;
}

}  // namespace

std::vector<TopWindow> X11WindowList::shown_windows() {
  auto conn = usable_connection();
  if (!conn) return {};
  Connection& c = **conn;
  const auto tree_cookie = xcb_query_tree(c.xcb(), c.root());
  // The client list is requested alongside the tree; beyond 16384 entries it is cut short.
  const auto clients_cookie = ask_property(c, c.root(), c.atoms().net_client_list, XCB_ATOM_WINDOW, 16384);
  const auto tree = take(xcb_query_tree_reply(c.xcb(), tree_cookie, nullptr));
  const auto client_list = take(xcb_get_property_reply(c.xcb(), clients_cookie, nullptr));
  // A missing client list is allowed: values32 makes it empty and every root child is reported as
  // itself.
  if (!tree) return {};
  const std::span<const xcb_window_t> children(xcb_query_tree_children(tree.get()),
                                               static_cast<std::size_t>(xcb_query_tree_children_length(tree.get())));

  std::vector<xcb_get_window_attributes_cookie_t> attribute_cookies;
  attribute_cookies.reserve(children.size());
  // Attribute requests go out before frames_of's round trips, so their replies are ready when
  // read.
  for (xcb_window_t w : children) attribute_cookies.push_back(xcb_get_window_attributes(c.xcb(), w));
  const std::unordered_set<xcb_window_t> root_children(children.begin(), children.end());
  const auto frame_client = frames_of(c, values32(client_list.get()), root_children);

  // Stacking order is bottom first.
  std::vector<xcb_window_t> shown;
  std::vector<bool> viewable(children.size(), false);
  for (std::size_t i = 0; i < children.size(); ++i) {
    const auto a = take(xcb_get_window_attributes_reply(c.xcb(), attribute_cookies[i], nullptr));
    // Unmapped windows and InputOnly ones are left out.
    viewable[i] = a && a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
  }
  // Walks backwards so the output runs topmost first.
  for (std::size_t i = children.size(); i-- > 0;) {
    if (!viewable[i]) continue;
    const auto framed = frame_client.find(children[i]);
    // A root child with no listed client inside is reported as itself.
    shown.push_back(framed != frame_client.end() ? framed->second : children[i]);
  }
  // pids[i] belongs to shown[i]; 0 means no owner was found.
  const auto pids = owners(c, shown);
  std::vector<TopWindow> out;
  out.reserve(shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i) out.push_back({shown[i], pids[i]});
  return out;
}

std::optional<TopWindow> X11WindowList::foreground_window() {
  auto conn = usable_connection();
  if (!conn) return std::nullopt;
  Connection& c = **conn;
  const auto active = take(xcb_get_property_reply(
      c.xcb(), ask_property(c, c.root(), c.atoms().net_active_window, XCB_ATOM_WINDOW, 1), nullptr));
  const auto v = values32(active.get());
  // None means no window is active.
  if (v.empty() || v.front() == XCB_WINDOW_NONE) return std::nullopt;
  const xcb_window_t w = v.front();
  return TopWindow{w, owners(c, std::span(&w, 1)).front()};
}

std::optional<WindowState> X11WindowList::window_state(WindowId id) {
  auto conn = usable_connection();
  // Window ids are 32-bit; 0 and larger ids are refused without a request.
  if (!conn || id == 0 || id > UINT32_MAX) return std::nullopt;
  Connection& c = **conn;
  const auto w = static_cast<xcb_window_t>(id);
  const auto attributes_cookie = xcb_get_window_attributes(c.xcb(), w);
  const auto state_cookie = ask_property(c, w, c.atoms().net_wm_state, XCB_ATOM_ATOM, 64);
  const auto desktop_cookie = ask_property(c, w, c.atoms().net_wm_desktop, XCB_ATOM_CARDINAL, 1);
  const auto current_cookie = ask_property(c, c.root(), c.atoms().net_current_desktop, XCB_ATOM_CARDINAL, 1);
  const auto geometry_cookie = xcb_get_geometry(c.xcb(), w);
  const auto place_cookie = xcb_translate_coordinates(c.xcb(), w, c.root(), 0, 0);

  const auto attributes = take(xcb_get_window_attributes_reply(c.xcb(), attributes_cookie, nullptr));
  const auto state = take(xcb_get_property_reply(c.xcb(), state_cookie, nullptr));
  const auto desktop = cardinal(c, desktop_cookie);
  const auto current_desktop = cardinal(c, current_cookie);
  const auto geometry = take(xcb_get_geometry_reply(c.xcb(), geometry_cookie, nullptr));
  const auto place = take(xcb_translate_coordinates_reply(c.xcb(), place_cookie, nullptr));
  // Only the attributes are required; the other replies may be missing and leave their fields at
  // defaults.
  if (!attributes) return std::nullopt;

  WindowState s;
  s.visible = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  // Override-redirect windows count as topmost even without _NET_WM_STATE_ABOVE.
  s.topmost = attributes->override_redirect != 0;
  for (uint32_t atom : values32(state.get())) {
    if (atom == c.atoms().net_wm_state_hidden) s.minimised = true;
    if (atom == c.atoms().net_wm_state_above) s.topmost = true;
  }
  // 0xFFFFFFFF: shown on every desktop.
  s.cloaked = desktop && current_desktop && *desktop != 0xFFFFFFFFu && *desktop != *current_desktop;
  // The translated origin gives root coordinates; on another screen the rect stays unset.
  if (geometry && place && place->same_screen)
    s.rect = WindowRect{place->dst_x, place->dst_y, geometry->width, geometry->height};
  return s;
}

bool X11WindowList::activate(WindowId id) {
  auto conn = usable_connection();
  if (!conn || id == 0 || id > UINT32_MAX) return false;
  Connection& c = **conn;
  const auto w = static_cast<xcb_window_t>(id);
  const auto wm = take(xcb_get_property_reply(
      c.xcb(), ask_property(c, c.root(), c.atoms().net_supporting_wm_check, XCB_ATOM_WINDOW, 1), nullptr));
  // An empty _NET_SUPPORTING_WM_CHECK means no window manager is running.
  if (values32(wm.get()).empty()) {
    // No window manager: raise and focus it ourselves.
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c.xcb(), w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    // Focus reverts to the parent if the window later becomes unviewable.
    xcb_set_input_focus(c.xcb(), XCB_INPUT_FOCUS_PARENT, w, XCB_CURRENT_TIME);
  } else {
    // Source indication 2 (a pager), stamped with the server's time: the window manager honours
    // it as the user's own request.
    const uint32_t now = server_time(c);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = w;
    message.type = c.atoms().net_active_window;
    message.data.data32[0] = 2;
    message.data.data32[1] = now;
    // Sent to the root with the substructure masks, which is where a window manager listens for
    // _NET_ACTIVE_WINDOW.
    xcb_send_event(c.xcb(), 0, c.root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
  }
  // True means the requests reached the server, not that the window gained focus.
  return xcb_flush(c.xcb()) > 0;
}

X11WindowList& x11_window_list() {
  // Built on the first call and shared by every later one.
  static X11WindowList list;
  return list;
}

}  // namespace kv::x11

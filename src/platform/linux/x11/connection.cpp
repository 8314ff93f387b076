/*
 * Keeps one Xlib display per thread in a thread_local holder and routes Xlib's process-wide error
 * callbacks to it. on_error and on_io_error match the failing Display against the calling thread's
 * connection: a match records the error or the loss on that Connection, and anything else goes to
 * the handlers saved when ours were installed. thread_connection opens the display on first use,
 * replaces a lost one, and interns nine _NET_ atoms. ErrorTrap objects nest on a Connection
 * through traps_, first_trapped_request_ and trapped_, so errors are kept only while a trap lives.
 */
#include "platform/linux/x11/connection.hpp"

#include <X11/Xlib-xcb.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string_view>

namespace kv::x11 {

namespace {

std::mutex handler_mutex;
XErrorHandler other_errors = nullptr;
XIOErrorHandler other_io_errors = nullptr;
bool handlers_installed = false;

// The thread's connection; closed when the thread ends.
struct ThreadConnection {
  std::unique_ptr<Connection> connection;
  ~ThreadConnection() {
    // The handlers must still find it while Xlib closes it.
    if (connection) XCloseDisplay(connection->display());
  }
};
// thread_local, so each thread's exit closes that thread's own display through ~ThreadConnection.
thread_local ThreadConnection current;

// Only the calling thread's connection counts; any other Display, such as GDK's, gets nullptr and
// its errors are passed on.
Connection* ours(Display* display) {
  return current.connection && current.connection->display() == display ? current.connection.get() : nullptr;
}

int on_error(Display* display, XErrorEvent* error) {
  if (Connection* c = ours(display)) {
    c->note_error(*error);
    return 0;
  }
  return other_errors ? other_errors(display, error) : 0;
}

int on_io_error(Display* display) {
  if (Connection* c = ours(display)) {
    c->note_lost();
    return 0;
  }
  return other_io_errors ? other_io_errors(display) : 0;
}

// Replaces Xlib's exit after an I/O error on one of our connections: the caller gets an error.
void keep_running(Display*, void*) {}

// All nine requests go out before the first reply is awaited, so the batch costs one round trip; a
// failed reply leaves XCB_ATOM_NONE. The order of names must match the field order of Atoms used
// at the return.
Atoms intern_atoms(xcb_connection_t* c) {
  static constexpr std::array<std::string_view, 9> names = {
      "_NET_ACTIVE_WINDOW", "_NET_CLIENT_LIST", "_NET_CURRENT_DESKTOP", "_NET_SUPPORTING_WM_CHECK", "_NET_WM_DESKTOP",
      "_NET_WM_PID",        "_NET_WM_STATE",    "_NET_WM_STATE_ABOVE",  "_NET_WM_STATE_HIDDEN"};
  std::array<xcb_intern_atom_cookie_t, names.size()> cookies{};
  for (std::size_t i = 0; i < names.size(); ++i)
    cookies[i] = xcb_intern_atom(c, 0, static_cast<uint16_t>(names[i].size()), names[i].data());
  std::array<xcb_atom_t, names.size()> atoms{};
  for (std::size_t i = 0; i < names.size(); ++i) {
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c, cookies[i], nullptr));
    atoms[i] = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  }
  return Atoms{atoms[0], atoms[1], atoms[2], atoms[3], atoms[4], atoms[5], atoms[6], atoms[7], atoms[8]};
}

}  // namespace

void FreeReply::operator()(void* p) const { std::free(p); }

Connection::Connection(Display* display, Atoms atoms)
    : display_(display), xcb_(XGetXCBConnection(display)), root_(DefaultRootWindow(display)), atoms_(atoms) {
  // Atomic and shared by all threads, so ids are unique in the process; the first is 1, so a
  // capture state still at id 0 matches no connection.
  static std::atomic<std::uint64_t> opened{0};
  id_ = ++opened;
}

Connection::~Connection() = default;

bool Connection::lost() const { return lost_ || xcb_connection_has_error(xcb_) != 0; }

void Connection::note_error(const XErrorEvent& error) {
  // Keeps only the first error, only while a trap is set, and only for requests from the outermost
  // trap on: with first_trapped_request_ at 100, an error of serial 98 is dropped.
  if (traps_ > 0 && !trapped_ && error.serial >= first_trapped_request_)
    trapped_ = error_text(display_, error.error_code, error.request_code, error.minor_code);
}

void install_error_handlers() {
  std::lock_guard lock(handler_mutex);
  // Saving only a handler that is not ours keeps a second call, made after GDK has set its own,
  // from storing on_error as the handler to pass on to, which would call itself endlessly.
  if (XErrorHandler before = XSetErrorHandler(on_error); before != on_error) other_errors = before;
  if (XIOErrorHandler before = XSetIOErrorHandler(on_io_error); before != on_io_error) other_io_errors = before;
  handlers_installed = true;
}

std::expected<Connection*, std::string> thread_connection() {
  if (current.connection && !current.connection->lost()) return current.connection.get();
  if (current.connection) {
    XCloseDisplay(current.connection->display());
    current.connection.reset();
  }
  {
    std::unique_lock lock(handler_mutex);
    if (!handlers_installed) {
      // Unlocked first because install_error_handlers takes the same mutex; should two threads
      // both install, the check against on_error keeps the result the same.
      lock.unlock();
      install_error_handlers();
    }
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) return std::unexpected("cannot open the display " + std::string(XDisplayName(nullptr)));
  XSetIOErrorExitHandler(display, keep_running, nullptr);
  current.connection = std::make_unique<Connection>(display, intern_atoms(XGetXCBConnection(display)));
  return current.connection.get();
}

std::string error_text(Display* display, int error_code, int major, int minor) {
  char text[256] = {};
  XGetErrorText(display, error_code, text, sizeof text);
  return std::string(text) + " (X request " + std::to_string(major) + "." + std::to_string(minor) + ")";
}

// The outer trap's error is set aside so that check reports only errors raised since this trap;
// only the outermost trap sets the first request.
ErrorTrap::ErrorTrap(Connection& connection) : connection_(connection), outer_(std::move(connection.trapped_)) {
  connection_.trapped_.reset();
  if (connection_.traps_++ == 0) connection_.first_trapped_request_ = NextRequest(connection_.display_);
}

ErrorTrap::~ErrorTrap() {
  // What the outer trap saw first stays first; else this trap's error is the outer one's too.
  if (outer_) connection_.trapped_ = std::move(outer_);
  // Clearing at the last trap keeps an old error from surfacing in the next, unrelated trap.
  if (--connection_.traps_ == 0) connection_.trapped_.reset();
}

std::optional<std::string> ErrorTrap::check() {
  if (!connection_.lost()) XSync(connection_.display(), False);
  if (connection_.lost()) return std::string("display connection lost");
  return connection_.trapped_;
}

std::optional<std::string> ErrorTrap::check_after_reply() {
  if (connection_.lost()) return std::string("display connection lost");
  return connection_.trapped_;
}

}  // namespace kv::x11

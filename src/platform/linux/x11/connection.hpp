// Each thread's own connection to the X display, and the error handling of our connections.
//
// Xlib's error handlers are process-wide. Ours keep the errors of our own connections (a BadWindow
// for a window that vanished is an answer, not a reason to end the process) and hand every other
// display's errors to the handlers that were there before: in the program GDK's, so install them
// after gtk_init. A lost connection ends nothing either: the thread's next call opens a new one.
//
// Requests that must not wait on one another go through the connection's XCB side, which Xlib
// shares: a batch of requests costs one round trip.
#pragma once

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace kv::x11 {

struct Atoms {
  xcb_atom_t net_active_window = 0;
  xcb_atom_t net_client_list = 0;
  xcb_atom_t net_current_desktop = 0;
  xcb_atom_t net_supporting_wm_check = 0;
  xcb_atom_t net_wm_desktop = 0;
  xcb_atom_t net_wm_pid = 0;
  xcb_atom_t net_wm_state = 0;
  xcb_atom_t net_wm_state_above = 0;
  xcb_atom_t net_wm_state_hidden = 0;
};

class Connection {
 public:
  Connection(Display* display, Atoms atoms);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Display* display() const { return display_; }
  xcb_connection_t* xcb() const { return xcb_; }
  xcb_window_t root() const { return root_; }
  const Atoms& atoms() const { return atoms_; }
  // Unique in the process: a connection opened after a loss has a new one, so that what was made
  // on the old one is known to be gone.
  std::uint64_t id() const { return id_; }
  // Whether the connection has broken; the thread's next `thread_connection` replaces it.
  bool lost() const;

  // Called by the error handlers only.
  void note_error(const XErrorEvent& error);
  void note_lost() { lost_ = true; }

 private:
  friend class ErrorTrap;
  Display* display_;
  xcb_connection_t* xcb_;
  xcb_window_t root_;
  Atoms atoms_;
  std::uint64_t id_;
  bool lost_ = false;
  int traps_ = 0;
  // The first request of the outermost trap: errors of earlier requests belong to no trap.
  unsigned long first_trapped_request_ = 0;
  // The first error since the innermost trap was set; errors of requests made outside any trap are
  // dropped, even when they arrive while a later trap is set.
  std::optional<std::string> trapped_;
};

// The calling thread's connection (to $DISPLAY), opened on first use and again after a loss.
// Fails with "cannot open the display NAME".
std::expected<Connection*, std::string> thread_connection();

// Makes our handlers the process's X error and I/O error handlers, keeping the current ones for
// other displays. The first connection installs them too; call it again after another library
// (GDK) has set its own.
void install_error_handlers();

// An X error as one line: Xlib's text for its code, then " (X request MAJOR.MINOR)".
std::string error_text(Display* display, int error_code, int major, int minor);

// Collects the first error raised on the connection by the requests made while it lives.
class ErrorTrap {
 public:
  explicit ErrorTrap(Connection& connection);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  // Waits until the server has handled every request so far; the first error since the trap
  // was set, or "display connection lost".
  std::optional<std::string> check();
  // The same without a round trip of its own, for when the last request made while the trap
  // lives waited for its reply: the server answers in order, so every earlier error has arrived.
  std::optional<std::string> check_after_reply();

 private:
  Connection& connection_;
  std::optional<std::string> outer_;
};

// Frees what XCB allocates for a reply.
struct FreeReply {
  void operator()(void* p) const;
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

}  // namespace kv::x11

// The loopback HTTP server of the bridge, over cpp-httplib.
//
// Threads: the library's accept thread and its pool of connection threads receive requests,
// read the bodies the handler asks for and queue the work; the thread "bridge" takes the queue
// one item at a time and runs the `RequestHandler` on it. Nothing is served before `open`
// hands the handler over, so a request that arrives during start-up waits in the queue
// (the application state exists only from then on).
//
// The connections themselves are driven here rather than by the library's default loop: the
// request head is capped in size and read from its bytes as they arrived (see
// `parse_request_head`), idle and slow clients time out, a connection whose body was left unread
// is closed after its answer, and `stop` wakes every waiting connection at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>

#include "base/types.hpp"
#include "bridge/http.hpp"

namespace kv::bridge {

// A bound, listening TCP socket on 127.0.0.1.
class Listener {
 public:
  Listener() = default;
  explicit Listener(int fd, u16 port) : fd_(fd), port_(port) {}
  Listener(Listener&& o) noexcept;
  Listener& operator=(Listener&& o) noexcept;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener();

  int release();
  u16 port() const { return port_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  u16 port_ = 0;
};

inline constexpr int listen_backlog = 128;

// Binds 127.0.0.1:port (0: any free port) with a backlog of 128. The address is not shared
// with other sockets (no SO_REUSEPORT). Fails with "bridge_port_in_use:<port> (<system text>)".
std::expected<Listener, std::string> bind_listener(u16 port);

struct ServerLimits {
  std::size_t connection_threads = 16;
  std::size_t keep_alive_max = 100;            // requests on one connection
  std::chrono::milliseconds idle_timeout{5000};  // waiting for the next request or for data
  std::chrono::milliseconds write_timeout{5000};
  std::size_t head_bytes = 64 * 1024;           // request line and headers together
  std::chrono::milliseconds body_time{60'000};  // the whole body of one request (monotonic clock)
  // Every body is read by the handler within its own limit; this only caps a body the library
  // would ever read by itself.
  std::size_t library_body_bytes = 20 * 1024 * 1024 + 1;
};

class BridgeServer {
 public:
  // Starts the thread "bridge" and then the accept thread on the listener. A failure to start
  // the thread "bridge" is answered with the system's text (the listener is closed); a failure
  // to start the accept thread is a broken invariant.
  static std::expected<std::unique_ptr<BridgeServer>, std::string> start(Listener listener,
                                                                         ServerLimits limits = {});
  ~BridgeServer();
  BridgeServer(const BridgeServer&) = delete;
  BridgeServer& operator=(const BridgeServer&) = delete;

  // Hands over the handler; queued and later requests are served from now on. Once only.
  void open(std::shared_ptr<RequestHandler> handler);

  // Closes the listener and every connection, lets the queued work finish and joins the
  // threads. The program itself never stops the bridge; tests and benchmarks do.
  void stop();

  u16 port() const;
  // Requests waiting for the thread "bridge" (tests watch the queue before `open`).
  std::size_t waiting() const;

  struct Impl;

 private:
  explicit BridgeServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Binds 127.0.0.1:port and starts the server on it: the start-up's bridge step. Fails with
// "bridge_port_in_use:<port> (<system text>)" when the port cannot be bound, or with the system's
// text when the thread "bridge" cannot start.
std::expected<std::unique_ptr<BridgeServer>, std::string> start_bridge_server(u16 port, ServerLimits limits = {});

}  // namespace kv::bridge

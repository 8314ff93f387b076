/*
 * Calls into a running test build over the Unix socket in the data folder. call_hook opens a new
 * connection through connect_test_socket for each call, writes one JSON line {"call","args"},
 * reads until the program closes the socket, and closes its end. report_failure turns a failed
 * HookReply into an exit status, separating a program that could not be reached from one that
 * answered with an error.
 */
#include "hooks_client.hpp"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/data_dir.hpp"
#include "base/fs.hpp"
#include "kvx.hpp"
#include "lib/test_hooks.hpp"

namespace kvx {

namespace {
// The receive timeout applied to each read of a reply.
constexpr long answer_limit_seconds = 120;
}

std::expected<int, std::string> connect_test_socket() {
  auto dir = kv::resolve_data_dir();
  if (!dir) return std::unexpected(dir.error());
  const auto path = *dir / kv::lib::test_socket_name;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path must hold the path and its terminating NUL, so a path exactly as long as the array is
  // rejected too.
  if (path.native().size() >= sizeof addr.sun_path) return std::unexpected(std::string("socket path too long"));
  std::memcpy(addr.sun_path, path.c_str(), path.native().size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(kv::os_error_text(errno));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // errno is saved first because close may overwrite it before the message is built.
    const int err = errno;
    ::close(fd);
    return std::unexpected("no running test build of Kestavo at " + path.string() + ": " + kv::os_error_text(err));
  }
  return fd;
}

HookReply call_hook(const std::string& name, kv::json::Value args) {
  HookReply out;
  auto fd = connect_test_socket();
  if (!fd) {
    out.value = std::unexpected(fd.error());
    return out;
  }
  kv::json::Value request = kv::json::Value::object();
  request["call"] = name;
  request["args"] = std::move(args);
  // A program that took the call but never answers it (one stopping, or a socket left open by a
  // child it forked) must not hold the caller forever.
  const timeval limit{.tv_sec = answer_limit_seconds, .tv_usec = 0};
  (void)::setsockopt(*fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string& reply = out.text;
  bool timed_out = false;
  // The reply ends only when the program closes the connection, not at a line feed. If the write
  // fails, the reply stays empty and is reported as no answer.
  if (kv::write_all(*fd, kv::json::dump(request) + "\n")) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(*fd, buf, sizeof buf)) > 0) reply.append(buf, static_cast<std::size_t>(n));
    // A read failing with EAGAIN or EWOULDBLOCK means the SO_RCVTIMEO limit ran out; any other
    // read error just ends the reply.
    timed_out = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  ::close(*fd);
  auto value = kv::json::parse(reply);
  // A reply that does not parse as a JSON object leaves reached false, so it is reported like an
  // unreachable program.
  if (!value || !value->is_object()) {
    out.value = std::unexpected(timed_out ? "the program gave no answer within " + std::to_string(answer_limit_seconds) + " s"
                                          : std::string("the program gave no answer"));
    return out;
  }
  // "ok" takes precedence; otherwise the "error" member is the text, or an empty string when it is
  // absent.
  out.reached = true;
  if (auto ok = value->find("ok"); ok != value->end()) out.value = *ok;
  else out.value = std::unexpected(value->value("error", std::string()));
  return out;
}

// Callers pass a reply whose value holds an error. An unreached program goes to stderr with status
// 2; a call the program refused goes through fail, printing to stdout with status 1.
int report_failure(const HookReply& reply) {
  if (!reply.reached) {
    std::fprintf(stderr, "kvx: %s\n", reply.value.error().c_str());
    return 2;
  }
  return fail(reply.value.error());
}

}  // namespace kvx

// One instance per user: the first start holds an flock on "instance.lock" and listens on
// "instance.sock" beside it; a later start finds the lock taken, sends its arguments and working
// folder over the socket, waits for the first instance to confirm, and ends.
//
// Message: u32 length (host order), then the working folder and each argument, each ended by a
// NUL byte. The answer is one byte. Peers of another user are turned away.
#include <fcntl.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/clock.hpp"
#include "base/fs.hpp"
#include "platform/linux/gtk_desktop.hpp"

namespace kv::gtk {

namespace {

constexpr std::size_t max_message = 1u << 16;

bool fill_address(const std::filesystem::path& path, sockaddr_un& addr) {
  addr = {};
  addr.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.native().size() + 1);
  return true;
}

void set_timeouts(int fd, std::chrono::milliseconds limit) {
  timeval tv{static_cast<time_t>(limit.count() / 1000), static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// How long a second start waits for the running instance to confirm its message.
std::chrono::milliseconds answer_wait() {
#if KVX_TEST_HOOKS
  if (const char* ms = std::getenv("KVX_TEST_HANDOVER_WAIT_MS")) return std::chrono::milliseconds(std::atoi(ms));
#endif
  return std::chrono::seconds(5);
}

bool read_exact(int fd, char* out, std::size_t n) {
  while (n > 0) {
    const ssize_t got = ::read(fd, out, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

class UnixInstanceGuard final : public platform::InstanceGuard {
 public:
  explicit UnixInstanceGuard(std::filesystem::path dir) : dir_(std::move(dir)) {}
  ~UnixInstanceGuard() override {
    if (source_) g_source_remove(source_);
    if (listener_ >= 0) ::close(listener_);
    if (lock_ >= 0) ::close(lock_);
  }

  std::expected<Role, std::string> acquire(std::span<const std::string> args, const std::string& cwd) override {
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    // The lock and the socket are only as private as their folder: it must be ours alone.
    struct stat st {};
    if (::lstat(dir_.c_str(), &st) != 0) return std::unexpected("instance folder: " + os_error_text(errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
      return std::unexpected("instance folder " + dir_.string() + " is not this user's");
    if ((st.st_mode & 0077) != 0 && ::chmod(dir_.c_str(), 0700) != 0)
      return std::unexpected("instance folder: " + os_error_text(errno));
    const auto lock_path = dir_ / "instance.lock";
    lock_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_ < 0) return std::unexpected("instance lock: " + os_error_text(errno));
    if (::flock(lock_, LOCK_EX | LOCK_NB) == 0) {
      if (auto listening = listen(); !listening) return std::unexpected(listening.error());
      return Role::first;
    }
    if (errno != EWOULDBLOCK) return std::unexpected("instance lock: " + os_error_text(errno));
    ::close(std::exchange(lock_, -1));
    if (auto sent = hand_over(args, cwd); !sent) return std::unexpected(sent.error());
    return Role::handed_over;
  }

  void on_second_start(std::function<void(std::vector<std::string>, std::string)> handler) override {
    handler_ = std::move(handler);
  }

 private:
  std::filesystem::path socket_path() const { return dir_ / "instance.sock"; }

  std::expected<void, std::string> listen() {
    sockaddr_un addr;
    if (!fill_address(socket_path(), addr)) return std::unexpected(std::string("instance socket: path too long"));
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0) return std::unexpected("instance socket: " + os_error_text(errno));
    // The lock is ours, so a socket file left here belongs to an instance that has ended.
    ::unlink(addr.sun_path);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(addr.sun_path, 0600) != 0 ||
        ::listen(listener_, 8) != 0)
      return std::unexpected("instance socket: " + os_error_text(errno));
    source_ = g_unix_fd_add(listener_, G_IO_IN, on_ready, this);
    return {};
  }

  static gboolean on_ready(gint, GIOCondition, gpointer self) {
    static_cast<UnixInstanceGuard*>(self)->accept_one();
    return G_SOURCE_CONTINUE;
  }

  void accept_one() {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    ucred cred{};
    socklen_t len = sizeof cred;
    const bool same_user = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
    std::vector<std::string> parts;
    if (same_user) {
      // The peer is a start of this program that writes at once; a stalled one is dropped.
      set_timeouts(fd, std::chrono::seconds(1));
      std::uint32_t size = 0;
      std::string body;
      if (read_exact(fd, reinterpret_cast<char*>(&size), sizeof size) && size <= max_message) {
        body.resize(size);
        if (read_exact(fd, body.data(), size)) {
          for (std::size_t start = 0; start < body.size();) {
            const auto end = body.find('\0', start);
            if (end == std::string::npos) break;
            parts.push_back(body.substr(start, end - start));
            start = end + 1;
          }
          const char ack = 1;
          (void)send_all(fd, std::string_view(&ack, 1));
        }
      }
    }
    ::close(fd);
    if (parts.empty() || !handler_) return;
    std::string cwd = std::move(parts.front());
    parts.erase(parts.begin());
    handler_(std::move(parts), std::move(cwd));
  }

  std::expected<void, std::string> hand_over(std::span<const std::string> args, const std::string& cwd) {
    std::string body = cwd;
    body += '\0';
    for (const auto& a : args) {
      body += a;
      body += '\0';
    }
    if (body.size() > max_message) return std::unexpected(std::string("instance hand-over: arguments too long"));
    sockaddr_un addr;
    if (!fill_address(socket_path(), addr)) return std::unexpected(std::string("instance socket: path too long"));
    // The first instance takes the lock a moment before it listens: try for about two seconds.
    std::string last_error;
    for (int attempt = 0; attempt < 40; ++attempt) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return std::unexpected("instance socket: " + os_error_text(errno));
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        set_timeouts(fd, answer_wait());
        const auto size = static_cast<std::uint32_t>(body.size());
        const bool sent = send_all(fd, std::string_view(reinterpret_cast<const char*>(&size), sizeof size)) &&
                          send_all(fd, body);
        char ack = 0;
        ssize_t got = 0;
        if (sent)
          do got = ::read(fd, &ack, 1);
          while (got < 0 && errno == EINTR);
        const int err = errno;
        ::close(fd);
        if (got == 1) return {};
        // No answer in time: the running instance is still busy starting up. The message waits
        // whole in its socket and is taken when start-up is done, so this start has done its part.
        if (sent && got < 0 && (err == EAGAIN || err == EWOULDBLOCK)) return {};
        return std::unexpected(std::string("instance hand-over: the running instance did not answer"));
      }
      last_error = os_error_text(errno);
      ::close(fd);
      mono_sleep(std::chrono::milliseconds(50));
    }
    return std::unexpected("instance hand-over: " + last_error);
  }

  std::filesystem::path dir_;
  int lock_ = -1;
  int listener_ = -1;
  guint source_ = 0;
  std::function<void(std::vector<std::string>, std::string)> handler_;
};

}  // namespace

std::unique_ptr<platform::InstanceGuard> make_instance_guard(std::filesystem::path dir) {
  return std::make_unique<UnixInstanceGuard>(std::move(dir));
}

}  // namespace kv::gtk

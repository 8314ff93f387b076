#include "base/fs.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kv {

std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return os_error_text(ec.value());
  return ec.message();
}

namespace {

// Hands data to write(piece) until all of it has gone, retrying short writes and EINTR.
template <class Write>
bool write_fully(std::string_view data, Write write) {
  while (!data.empty()) {
    const ssize_t n = write(data);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool write_all(int fd, std::string_view data) {
  return write_fully(data, [fd](std::string_view d) { return ::write(fd, d.data(), d.size()); });
}

bool send_all(int fd, std::string_view data) {
  return write_fully(data, [fd](std::string_view d) { return ::send(fd, d.data(), d.size(), MSG_NOSIGNAL); });
}

namespace {

constexpr std::size_t no_limit = static_cast<std::size_t>(-1);

std::string larger_than(std::size_t limit) { return "larger than " + std::to_string(limit) + " bytes"; }

// Reads fd to its end, or fails once more than limit bytes have come; closes fd.
std::expected<std::string, std::string> read_to_end(int fd, std::size_t limit) {
  std::string out;
  struct stat st{};
  if (::fstat(fd, &st) == 0 && st.st_size > 0)
    out.reserve(std::min(static_cast<std::size_t>(st.st_size), limit == no_limit ? limit : limit + 1));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return std::unexpected(os_error_text(err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > limit) {
      ::close(fd);
      return std::unexpected(larger_than(limit));
    }
  }
  ::close(fd);
  return out;
}

}  // namespace

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  return read_to_end(fd, no_limit);
}

std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path, std::size_t limit) {
  const std::string not_regular = "not a regular file";
  // Looked at before opening, since opening a device can itself do something; the open does not
  // wait for a FIFO's writer, and what was opened is looked at again in case the path changed.
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(not_regular);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(os_error_text(err));
  }
  if (!S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) > limit) {
    ::close(fd);
    return std::unexpected(S_ISREG(st.st_mode) ? larger_than(limit) : not_regular);
  }
  return read_to_end(fd, limit);
}

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view data,
                                                   unsigned mode) {
  return write_file_atomic_with(path, [&](int fd) { return write_all(fd, data); }, mode);
}

std::expected<void, std::string> write_file_atomic_with(const std::filesystem::path& path,
                                                        const std::function<bool(int fd)>& write_body,
                                                        unsigned mode) {
  // A temporary name of its own, created exclusively (mkostemp opens with O_CREAT|O_EXCL, which
  // never follows a link): a link planted at a fixed name cannot redirect the write or the mode,
  // a leftover of a crash cannot block saving, and two writers of one file never share a
  // temporary file.
  std::string tmp = path.native() + ".tmp.XXXXXX";
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  // mkostemp creates the file 0600; the final file gets the mode asked for, umask aside.
  (void)::fchmod(fd, mode);
  if (!write_body(fd) || ::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(os_error_text(err));
  }
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(os_error_text(err));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(os_error_text(err));
  }
  const auto dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

void remove_atomic_leftovers(const std::filesystem::path& path) {
  const std::string prefix = path.filename().native() + ".tmp";
  const auto dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    // Exactly the names the writer makes: the template's six characters after ".tmp.".
    if (name == prefix || (name.size() == prefix.size() + 7 && name.starts_with(prefix + ".")))
      (void)::unlink(it->path().c_str());
  }
}

}  // namespace kv

#include "hooks_client.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/data_dir.hpp"
#include "base/fs.hpp"
#include "lib/test_hooks.hpp"

namespace kvx {

std::expected<int, std::string> connect_test_socket() {
  auto dir = kv::resolve_data_dir();
  if (!dir) return std::unexpected(dir.error());
  const auto path = *dir / kv::lib::test_socket_name;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof addr.sun_path) return std::unexpected(std::string("socket path too long"));
  std::memcpy(addr.sun_path, path.c_str(), path.native().size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(kv::os_error_text(errno));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected("no running test build of Kestavo at " + path.string() + ": " + kv::os_error_text(err));
  }
  return fd;
}

}  // namespace kvx

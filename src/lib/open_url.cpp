#include "lib/open_url.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "base/fs.hpp"

namespace kv::lib {

std::expected<void, std::string> open_url(platform::Desktop& desktop, std::string_view target) {
  // The handler would start, fail on its own and leave us no word of it: a missing folder is
  // told here, as the Windows shell tells it.
  if (target.starts_with('/')) {
    struct stat st{};
    if (::stat(std::string(target).c_str(), &st) != 0) return std::unexpected("browser_failed:" + os_error_text(errno));
  }
  if (auto opened = desktop.open_external(target); !opened) return std::unexpected("browser_failed:" + opened.error());
  return {};
}

}  // namespace kv::lib

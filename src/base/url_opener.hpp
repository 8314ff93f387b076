// Role: opening a web address, a launcher's address or a folder with the desktop's handler.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace kv {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Success, or "browser_failed:{detail}" (a local path that does not exist, or no handler could
  // be started). Any thread; holds no lock of the application.
  virtual std::expected<void, std::string> open_url(std::string_view target) = 0;
};

}  // namespace kv

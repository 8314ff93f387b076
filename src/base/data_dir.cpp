#include "base/data_dir.hpp"

#include <cstdlib>

namespace kv {

std::expected<std::filesystem::path, std::string> resolve_data_dir() {
  // A relative XDG_DATA_HOME is invalid and ignored, as the XDG base-directory rules say.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
    return std::filesystem::path(xdg) / app_identifier;
  if (const char* home = std::getenv("HOME"); home && home[0] != '\0')
    return std::filesystem::path(home) / ".local" / "share" / app_identifier;
  return std::unexpected(std::string("no data folder: neither XDG_DATA_HOME nor HOME is set"));
}

}  // namespace kv

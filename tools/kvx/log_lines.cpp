/*
 * Returns the tracking.log lines added after byte offset `from`, each with everything up to and
 * including its first space removed; file_size_or_zero supplies the offset for the next call. An
 * unreadable file gives no lines.
 */
#include <system_error>

#include "base/fs.hpp"
#include "kvx.hpp"

namespace kvx {

std::vector<std::string> new_log_lines(const std::filesystem::path& path, std::size_t from) {
  const auto text = kv::read_file(path);
  if (!text) return {};
  std::string_view rest(*text);
  // When the file is now shorter than `from`, nothing is skipped and the whole file counts as new.
  if (rest.size() >= from) rest.remove_prefix(from);
  std::vector<std::string> out;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // A trailing line feed ends the loop without adding an empty line.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // A line with no space is kept whole.
    if (const std::size_t blank = line.find(' '); blank != std::string_view::npos) line.remove_prefix(blank + 1);
    out.emplace_back(line);
  }
  return out;
}

std::size_t file_size_or_zero(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<std::size_t>(size);
}

}  // namespace kvx

/*
 * Builds one "<seconds> <escaped message>" line, then under a process-wide lock deletes
 * tracking.log if it has grown past tracking_log_limit and appends the line; a failure to open or
 * write is dropped silently.
 */
#include "base/tracking_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "base/clock.hpp"
#include "base/fs.hpp"
#include "base/text.hpp"

namespace kv {

void append_tracking_log(const std::filesystem::path& data_dir, std::string_view message) {
  // One writer at a time keeps lines from two threads apart.
  static std::mutex mutex;
  const std::filesystem::path path = data_dir / "tracking.log";
  // Integer division truncates to whole seconds, so 12999 ms gives 12.
  std::string line = std::to_string(now_ms() / 1000);
  line += ' ';
  line += escape_control(message);
  line += '\n';

  std::lock_guard lock(mutex);
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  // The size check and removal happen under the lock, so no other writer is mid-append when the
  // file goes; a size that cannot be read leaves the file alone.
  if (!ec && size > tracking_log_limit) std::filesystem::remove(path, ec);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  (void)write_all(fd, line);
  ::close(fd);
}

}  // namespace kv

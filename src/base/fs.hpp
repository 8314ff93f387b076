// File helpers: whole-file reads, crash-safe rewrites and the operating system's error texts.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace kv {

// The operating system's description of an error number with the number itself,
// for example "No such file or directory (os error 2)".
std::string os_error_text(int err);
std::string os_error_text(const std::error_code& ec);

// Writes all of data to fd, retrying short writes and EINTR. False on error (errno is set).
bool write_all(int fd, std::string_view data);
// The same for a socket, where a peer that has gone away is an error (EPIPE), not SIGPIPE.
bool send_all(int fd, std::string_view data);

// Reads a whole file.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path);
// Reads a whole regular file (links followed) of at most limit bytes, for small files that
// anyone may put in the program's way: anything but a regular file (a FIFO would block the
// reader for good) is refused with "not a regular file", a larger one with "larger than N bytes".
std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path, std::size_t limit);

// Replaces path with data so that a crash at any moment leaves either the old or the new
// content: write "<name>.tmp.XXXXXX" (a fresh file of its own), fsync it, rename it over path,
// fsync the folder. The temporary file is removed when any step fails, the rename included.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view data,
                                                   unsigned mode = 0644);
// Removes what an interrupted write_file_atomic of path left beside it ("<name>.tmp.XXXXXX", and
// "<name>.tmp" of older versions), for files whose content must not outlive the save. Entries
// are unlinked, never followed; failures are ignored.
void remove_atomic_leftovers(const std::filesystem::path& path);
// The same, with the content written by write_body to the open temporary file (in pieces as it
// is made, for example); false from it is a failed write (errno set).
std::expected<void, std::string> write_file_atomic_with(const std::filesystem::path& path,
                                                        const std::function<bool(int fd)>& write_body,
                                                        unsigned mode = 0644);

}  // namespace kv

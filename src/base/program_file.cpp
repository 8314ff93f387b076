#include "base/program_file.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <mutex>

#include "base/fs.hpp"

namespace kv {

namespace {

std::mutex noted_mutex;
std::optional<ProgramFile> noted;

}  // namespace

std::expected<ProgramFile, std::string> identify_file(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(os_error_text(errno));
  return ProgramFile{path, static_cast<u64>(st.st_dev), static_cast<u64>(st.st_ino)};
}

void note_program_file() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  struct stat st {};
  std::lock_guard lock(noted_mutex);
  // The link's target is the file that was started; stat through the link names that file even
  // when its path now holds another.
  if (ec || ::stat("/proc/self/exe", &st) != 0) {
    noted.reset();
    return;
  }
  noted = ProgramFile{std::move(path), static_cast<u64>(st.st_dev), static_cast<u64>(st.st_ino)};
}

std::optional<ProgramFile> noted_program_file() {
  std::lock_guard lock(noted_mutex);
  return noted;
}

}  // namespace kv

#include "platform/processes.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "base/text.hpp"

namespace kv::platform {

namespace fs = std::filesystem;

namespace {

// One process's folder, named relative to the open list folder: "<pid>/<file>".
class ProcessDir {
 public:
  ProcessDir(int list_fd, std::string_view pid) : list_fd_(list_fd), prefix_len_(pid.size() + 1) {
    std::memcpy(path_, pid.data(), pid.size());
    path_[pid.size()] = '/';
  }

  // Reads a file of the process, up to `stop` (a byte that ends what is wanted) or its end;
  // false when it cannot be opened or read.
  bool read(const char* file, std::string& out, int stop = -1) const {
    out.clear();
    const int fd = ::openat(list_fd_, name(file), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ::close(fd);
        return false;
      }
      if (n == 0) break;
      const auto* end = stop < 0 ? nullptr : static_cast<const char*>(std::memchr(buf, stop, static_cast<std::size_t>(n)));
      if (end) {
        out.append(buf, static_cast<std::size_t>(end - buf));
        break;
      }
      out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
  }

  // The target of the executable link; false when it cannot be read.
  bool exe_target(std::string& out) const {
    char buf[PATH_MAX];
    const ssize_t n = ::readlinkat(list_fd_, name("exe"), buf, sizeof buf);
    if (n <= 0) return false;
    out.assign(buf, static_cast<std::size_t>(n));
    // A program whose file was replaced (by an update, say) while it runs.
    if (out.ends_with(" (deleted)")) out.resize(out.size() - 10);
    return true;
  }

  // Whether the process has ended but not been reaped (or is being reaped).
  bool ended() const {
    std::string stat;
    const auto fields = stat_fields(stat);
    if (fields.empty()) return true;
    const char state = fields.front();
    return state == 'Z' || state == 'X' || state == 'x';
  }

  // The id of the process's parent; none when it cannot be read.
  std::optional<u32> parent() const {
    std::string stat;
    const auto fields = stat_fields(stat);
    if (fields.size() < 3) return std::nullopt;
    u32 ppid = 0;
    if (std::from_chars(fields.data() + 2, fields.data() + fields.size(), ppid).ec != std::errc()) return std::nullopt;
    return ppid;
  }

  // The executable name by the rule of processes.hpp; empty when nothing can be read.
  void executable_name(std::string& name, std::string& scratch) const {
    if (read("cmdline", scratch, '\0') && ascii_iends_with(scratch, ".exe")) {
      const auto cut = scratch.find_last_of("/\\");
      name.assign(cut == std::string::npos ? scratch : std::string_view(scratch).substr(cut + 1));
      return;
    }
    if (exe_target(scratch)) {
      name.assign(scratch.substr(scratch.rfind('/') + 1));
      return;
    }
    if (read("comm", name) && !name.empty() && name.back() == '\n') name.pop_back();
  }

 private:
  const char* name(const char* file) const {
    std::strncpy(path_ + prefix_len_, file, sizeof path_ - prefix_len_ - 1);
    return path_;
  }

  // The fields of the stat file after the command name ("S ppid ..."), read into stat; empty when
  // it cannot be read. In "pid (comm) S ..." the name may hold blanks and parentheses of its own.
  std::string_view stat_fields(std::string& stat) const {
    if (!read("stat", stat)) return {};
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return {};
    return std::string_view(stat).substr(close + 2);
  }

  int list_fd_;
  std::size_t prefix_len_;
  mutable char path_[64] = {};
};

// The process id a folder of the list is named for; none for the list's other entries.
std::optional<u32> pid_of(std::string_view name) {
  u32 pid = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (name.empty() || ec != std::errc() || end != name.data() + name.size()) return std::nullopt;
  return pid;
}

// An open process-list folder.
class ListDir {
 public:
  explicit ListDir(const fs::path& root) : fd_(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~ListDir() {
    if (fd_ >= 0) ::close(fd_);
  }
  ListDir(const ListDir&) = delete;
  ListDir& operator=(const ListDir&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The value of NAME in a NUL-separated environment block; none when absent or empty.
std::optional<std::string> env_value(std::string_view block, std::string_view name) {
  while (!block.empty()) {
    const auto end = block.find('\0');
    const std::string_view entry = block.substr(0, end);
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
      return std::string(entry.substr(name.size() + 1));
    if (end == std::string_view::npos) break;
    block.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// The Wine prefix a process runs in, from its own environment.
std::optional<fs::path> wine_prefix(const ProcessDir& dir) {
  std::string env;
  (void)dir.read("environ", env);
  auto absolute = [](std::optional<std::string> v) -> std::optional<fs::path> {
    if (v && !v->empty() && v->front() == '/') return fs::path(*v);
    return std::nullopt;
  };
  if (auto prefix = absolute(env_value(env, "WINEPREFIX"))) return prefix;
  if (auto compat = absolute(env_value(env, "STEAM_COMPAT_DATA_PATH"))) return *compat / "pfx";
  auto home = absolute(env_value(env, "HOME"));
  if (!home) {
    const char* own = std::getenv("HOME");
    home = absolute(own ? std::optional<std::string>(own) : std::nullopt);
  }
  if (home) return *home / ".wine";
  return std::nullopt;
}

std::optional<fs::path> real_path(const std::string& path) {
  char buf[PATH_MAX];
  if (!::realpath(path.c_str(), buf)) return std::nullopt;
  return fs::path(buf);
}

// A Windows path below a drive folder, found as Wine finds it: each component by its exact name,
// else by the first entry that equals it with ASCII letter case ignored.
std::optional<fs::path> windows_path_below(const fs::path& drive, std::string_view rest) {
  auto at = real_path(drive.string());
  if (!at) return std::nullopt;
  while (!rest.empty()) {
    const auto cut = rest.find('\\');
    const std::string_view part = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    if (part.empty() || part == ".") continue;
    fs::path next = *at / std::string(part);
    std::error_code ec;
    if (part != ".." && !fs::exists(fs::symlink_status(next, ec))) {
      for (fs::directory_iterator it(*at, ec), end; !ec && it != end; it.increment(ec)) {
        if (ascii_iequals(it->path().filename().native(), part)) {
          next = it->path();
          break;
        }
      }
    }
    at = real_path(next.string());
    if (!at) return std::nullopt;
  }
  return at;
}

}  // namespace

const fs::path& proc_root() {
  static const fs::path root = [] {
#if KVX_TEST_HOOKS
    if (const char* test_root = std::getenv("KVX_TEST_PROC_ROOT"); test_root && *test_root) return fs::path(test_root);
#endif
    return fs::path("/proc");
  }();
  return root;
}

std::optional<std::string> process_executable_name(const fs::path& root, u32 pid) {
  ListDir list(root);
  if (list.fd() < 0) return std::nullopt;
  const std::string id = std::to_string(pid);
  std::string name, scratch;
  ProcessDir(list.fd(), id).executable_name(name, scratch);
  if (name.empty()) return std::nullopt;
  return name;
}

std::optional<fs::path> process_image_path(const fs::path& root, u32 pid) {
  ListDir list(root);
  if (list.fd() < 0) return std::nullopt;
  const std::string id = std::to_string(pid);
  const ProcessDir dir(list.fd(), id);
  std::string first;
  if (dir.read("cmdline", first, '\0') && first.size() > 3 && first[1] == ':' && first[2] == '\\' &&
      ((first[0] >= 'A' && first[0] <= 'Z') || (first[0] >= 'a' && first[0] <= 'z'))) {
    const auto prefix = wine_prefix(dir);
    if (!prefix) return std::nullopt;
    const std::string drive{ascii_lower(first[0]), ':'};
    return windows_path_below(*prefix / "dosdevices" / drive, std::string_view(first).substr(3));
  }
  std::string target;
  if (!dir.exe_target(target)) return std::nullopt;
  return real_path(target);
}

namespace {

// Calls visit(pid, folder) for each process of the list in its order until it answers false;
// false when the list cannot be read at all.
bool for_each_process(const fs::path& root, const std::function<bool(u32 pid, const ProcessDir& dir)>& visit) {
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* list = ::fdopendir(fd);
  if (!list) {
    ::close(fd);
    return false;
  }
  for (;;) {
    const dirent* entry = ::readdir(list);
    if (!entry) break;
    const auto pid = pid_of(entry->d_name);
    if (pid && !visit(*pid, ProcessDir(fd, entry->d_name))) break;
  }
  ::closedir(list);
  return true;
}

}  // namespace

bool walk_processes(const fs::path& root, const std::function<bool(std::string_view name)>& wanted,
                    const std::function<bool(u32 pid, std::string_view name)>& found) {
  std::string name, scratch;
  return for_each_process(root, [&](u32 pid, const ProcessDir& dir) {
    name.clear();
    dir.executable_name(name, scratch);
    if (name.empty() || !wanted(name) || dir.ended()) return true;
    return found(pid, name);
  });
}

std::vector<u32> child_processes(const fs::path& root, u32 parent) {
  std::vector<u32> out;
  for_each_process(root, [&](u32 pid, const ProcessDir& dir) {
    if (dir.parent() == parent) out.push_back(pid);
    return true;
  });
  return out;
}

bool any_process(const fs::path& root, const std::function<bool(std::string_view name)>& wanted) {
  bool found = false;
  walk_processes(root, wanted, [&](u32, std::string_view) {
    found = true;
    return false;
  });
  return found;
}

}  // namespace kv::platform

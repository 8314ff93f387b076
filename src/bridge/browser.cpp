#include "bridge/browser.hpp"

#include <algorithm>

#include "base/fs.hpp"
#include "bridge/http.hpp"

namespace kv::bridge {

namespace {

// The file name of a process's executable: the target of exe, else its command name (which the
// kernel cuts to 15 bytes, long enough for the names that count).
std::string executable_name(const std::filesystem::path& process) {
  std::error_code ec;
  const auto target = std::filesystem::read_symlink(process / "exe", ec);
  if (!ec) {
    std::string name = target.filename();
    // A binary replaced by an update while running.
    if (name.ends_with(" (deleted)")) name.resize(name.size() - 10);
    return name;
  }
  auto comm = read_file(process / "comm");
  if (!comm) return {};
  if (!comm->empty() && comm->back() == '\n') comm->pop_back();
  return *comm;
}

}  // namespace

bool is_browser_executable(std::string_view name) {
  static constexpr std::string_view browsers[] = {"chrome", "msedge", "chromium",
                                                  "chrome.exe", "msedge.exe", "chromium.exe"};
  return std::ranges::any_of(browsers, [&](std::string_view b) { return ascii_iequals(name, b); });
}

bool browser_running(const std::filesystem::path& proc_root) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(proc_root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string pid = it->path().filename();
    if (pid.empty() || !std::ranges::all_of(pid, [](char c) { return c >= '0' && c <= '9'; })) continue;
    if (is_browser_executable(executable_name(it->path()))) return true;
  }
  return false;
}

}  // namespace kv::bridge

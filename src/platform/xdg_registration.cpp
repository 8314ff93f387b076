/*
 * Builds and installs desktop entries for the program: one that makes it the handler of the
 * interface's URL scheme and one that starts it at login. Folders come from xdg_home_from_env; the
 * program path is checked by running_executable and quoted by desktop_exec_argument before entry
 * formats the text. register_url_handler writes its entry and then runs xdg-mime to make it the
 * default, while autostart_enabled and set_autostart read, write or remove the autostart entry.
 */
#include "platform/xdg_registration.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "base/environment.hpp"
#include "base/fs.hpp"
#include "base/text.hpp"

namespace kv::platform {

namespace fs = std::filesystem;

namespace {

fs::path env_dir(const char* name, const char* fallback_under_home) {
  // Only an absolute value is taken; otherwise the folder under HOME, and an empty path when HOME
  // is unset or empty, which the callers treat as no folder.
  if (const char* v = std::getenv(name); v && v[0] == '/') return v;
  if (const char* home = std::getenv("HOME"); home && home[0] != '\0') return fs::path(home) / fallback_under_home;
  return {};
}

// Runs a program without a shell, its output discarded, and waits for it.
std::expected<void, std::string> run_quietly(std::vector<std::string> argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The pointers refer into argv, owned by this call for the spawn's whole run; posix_spawnp looks
  // args[0] up on PATH.
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  auto env = environment_for_children();
  const int err = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return std::unexpected(os_error_text(err));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(os_error_text(errno));
  }
  // A child ended by a signal or by a non-zero exit is reported only by its program name, as its
  // output was discarded.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::unexpected(argv[0] + " failed");
  return {};
}

std::expected<std::string, std::string> entry(std::string_view exe, std::string_view arguments,
                                              std::string_view extra) {
  auto quoted = desktop_exec_argument(exe);
  if (!quoted) return quoted;
  // Each line of extra must end in a newline, as it is appended unchanged before Terminal=false.
  std::string text = "[Desktop Entry]\nType=Application\nName=Kestavo\nExec=";
  text += *quoted;
  text += ' ';
  text += arguments;
  text += '\n';
  text += extra;
  text += "Terminal=false\n";
  return text;
}

}  // namespace

XdgHome xdg_home_from_env() { return {env_dir("XDG_DATA_HOME", ".local/share"), env_dir("XDG_CONFIG_HOME", ".config")}; }

std::expected<std::string, std::string> desktop_exec_argument(std::string_view path) {
  if (path.empty()) return std::unexpected(std::string("the program's path is empty"));
  // The characters the entry rules reserve: an argument holding one must be quoted.
  constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  bool plain = true;
  std::string quoted = "\"";
  for (std::size_t i = 0; i < path.size();) {
    const auto c = static_cast<unsigned char>(path[i]);
    // Control characters, a % (which starts a field code in Exec) and invalid UTF-8 are refused
    // rather than escaped.
    if (c < 0x20 || c == 0x7F) return std::unexpected(std::string("the program's path holds a control character"));
    if (c == '%') return std::unexpected(std::string("the program's path holds a \"%\", which desktops cannot start"));
    const std::size_t n = utf8_sequence_length(path.substr(i));
    if (n == 0) return std::unexpected(std::string("the program's path is not valid UTF-8"));
    // Inside the quotes: a backslash before each of the four; then the value's own escape
    // doubles every backslash.
    if (c == '"' || c == '`' || c == '$') quoted += "\\\\";
    else if (c == '\\') quoted += "\\\\\\";
    // All four escaped characters are also reserved, so any escape makes the path non-plain and
    // the quoted form is returned: "/opt/a b$" becomes "/opt/a b\\$" inside quotes, while
    // "/usr/bin/x" comes back unchanged.
    if (n == 1 && reserved.find(path[i]) != std::string_view::npos) plain = false;
    quoted.append(path.substr(i, n));
    i += n;
  }
  if (plain) return std::string(path);
  quoted += '"';
  return quoted;
}

std::expected<std::string, std::string> url_handler_entry(std::string_view exe) {
  // %u hands the opened address to the program; NoDisplay keeps this entry out of application
  // menus.
  return entry(exe, "%u", "MimeType=x-scheme-handler/kestavo;\nNoDisplay=true\n");
}

std::expected<std::string, std::string> autostart_entry(std::string_view exe) {
  return entry(exe, "--autostart", "X-GNOME-Autostart-enabled=true\n");
}

std::expected<std::string, std::string> running_executable(const std::optional<ProgramFile>& noted) {
  if (!noted) return std::unexpected(std::string("the program's path was not found at start"));
  // The file itself may have changed since (an update, a package manager): the path is what the
  // entry starts, so any regular file there will do, but a path that holds none never runs.
  struct stat st{};
  if (::stat(noted->path.c_str(), &st) != 0)
    return std::unexpected("the program file " + noted->path.string() + " is gone: " + os_error_text(errno));
  if (!S_ISREG(st.st_mode))
    return std::unexpected("the program file " + noted->path.string() + " is not a regular file");
  return noted->path.string();
}

std::expected<void, std::string> register_url_handler(const XdgHome& home, std::string_view exe) {
  if (home.data_home.empty()) return std::unexpected(std::string("no data folder for desktop entries"));
  auto text = url_handler_entry(exe);
  if (!text) return std::unexpected(text.error());
  const fs::path dir = home.data_home / "applications";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(os_error_text(ec));
  if (auto written = write_file_atomic(dir / url_entry_name, *text); !written) return written;
  // The entry is written before xdg-mime makes it the default, so the association names a file
  // that exists; a missing xdg-mime comes back as the spawn error.
  return run_quietly({"xdg-mime", "default", std::string(url_entry_name), std::string(url_scheme_type)});
}

bool autostart_enabled(const XdgHome& home) {
  if (home.config_home.empty()) return false;
  const auto text = read_file(home.config_home / "autostart" / autostart_entry_name);
  if (!text) return false;
  // Hidden=true in the entry's own group means the entry was deleted.
  bool in_entry = false;
  std::string_view rest(*text);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // Any group header resets the state, so Hidden counts only inside [Desktop Entry].
    if (line.starts_with('[')) in_entry = line == "[Desktop Entry]";
    else if (in_entry && line.starts_with("Hidden")) {
      line.remove_prefix(6);
      while (line.starts_with(' ')) line.remove_prefix(1);
      if (!line.starts_with('=')) continue;
      line.remove_prefix(1);
      while (line.starts_with(' ')) line.remove_prefix(1);
      while (line.ends_with(' ')) line.remove_suffix(1);
      // Spaces around = and after the value are skipped, so "Hidden = true" disables; any other
      // value, such as True, leaves the entry enabled. Keys that only start with Hidden are passed
      // over.
      if (line == "true") return false;
    }
  }
  // A present entry without Hidden=true counts as enabled; an absent or unreadable file, or no
  // config folder, counts as disabled.
  return true;
}

std::expected<void, std::string> set_autostart(const XdgHome& home, bool on,
                                               const std::expected<std::string, std::string>& exe) {
  const fs::path dir = home.config_home / "autostart";
  if (!on) {
    std::error_code ec;
    // Turning off always succeeds: without a folder nothing is done, and a failed removal is
    // ignored.
    if (!home.config_home.empty()) fs::remove(dir / autostart_entry_name, ec);
    return {};
  }
  // Problems with the program path or entry get the autostart_failed: prefix, those of the folder
  // or the write registry_failed:; the path is checked first, so it wins over a missing folder.
  if (!exe) return std::unexpected("autostart_failed:" + exe.error());
  auto text = autostart_entry(*exe);
  if (!text) return std::unexpected("autostart_failed:" + text.error());
  if (home.config_home.empty()) return std::unexpected(std::string("registry_failed:no configuration folder"));
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected("registry_failed:" + os_error_text(ec));
  if (auto written = write_file_atomic(dir / autostart_entry_name, *text); !written)
    return std::unexpected("registry_failed:" + written.error());
  return {};
}

}  // namespace kv::platform

/*
 * Finds installs of the game and turns the chosen one into a launch action. steam_installs and
 * epic_installs scan the launchers' data for an existing FC27.exe. choose_launch ranks a
 * remembered executable and those installs, and produces either an OpenAddress for a launcher or a
 * StartExe for the file. launch_game refuses while the game runs and rescans on every call. It
 * then hands addresses to open_url, or spawns the file with start_executable, whose detached
 * thread reaps the child.
 */
#include "game/installs.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>

#include "base/environment.hpp"
#include "base/fs.hpp"
#include "base/steam.hpp"
#include "base/text.hpp"
#include "base/thread.hpp"
#include "game/game_process.hpp"

namespace kv::game {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view game_file = "FC27.exe";

bool file_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// The app name is pasted into the Epic address unescaped, so only these characters pass; an empty
// name is refused.
bool is_app_name(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
  });
}

const GameInstall* first_with_exe(const std::vector<GameInstall>& installs, const fs::path& exe) {
  // Paths are compared with steam::same_path, and the first install in list order wins.
  const auto it = std::ranges::find_if(installs, [&](const GameInstall& i) { return steam::same_path(i.exe, exe); });
  return it == installs.end() ? nullptr : &*it;
}

// Steam and Epic installs start through their launcher's address; exe installs start the file with
// its own folder as the working folder.
LaunchAction action_of(const GameInstall& install) {
  switch (install.kind) {
    case InstallKind::steam: return OpenAddress{"steam://rungameid/" + install.launcher_id};
    case InstallKind::epic:
      return OpenAddress{"com.epicgames.launcher://apps/" + install.launcher_id + "?action=launch&silent=true"};
    case InstallKind::exe: break;
  }
  return StartExe{install.exe, install.exe.parent_path()};
}

}  // namespace

std::string_view install_kind_name(InstallKind kind) {
  switch (kind) {
    case InstallKind::steam: return "steam";
    case InstallKind::epic: return "epic";
    case InstallKind::exe: return "exe";
  }
  // A value outside the enum falls back to "exe".
  return "exe";
}

void put(json::Writer& w, const GameInstall& install) {
  w.begin_object();
  w.member("kind", install_kind_name(install.kind));
  w.member("id", install.launcher_id);
  w.member("exe", install.exe.string());
  w.end_object();
}

InstallSources host_install_sources() {
  InstallSources sources;
  const char* home = std::getenv("HOME");
  sources.steam_root = steam::steam_root(home ? home : "");
  return sources;
}

std::vector<GameInstall> steam_installs(const fs::path& root) {
  std::vector<GameInstall> installs;
  for (const fs::path& library : steam::steam_libraries(root)) {
    for (const steam::GameApp& app : steam::game_apps(library)) {
      fs::path exe = library / "steamapps" / "common" / app.installdir / game_file;
      // Only app folders that hold FC27.exe count, so a library with other games adds nothing.
      if (file_exists(exe)) installs.push_back({InstallKind::steam, app.app_id, std::move(exe)});
    }
  }
  return installs;
}

std::vector<GameInstall> epic_installs(const fs::path& manifests) {
  std::vector<fs::path> files;
  std::error_code ec;
  // A missing or unreadable folder, or an error during listing, ends the scan with the files
  // gathered so far.
  for (fs::directory_iterator it(manifests, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".item") files.push_back(it->path());
  // Sorting by path makes "the first Epic install" the same on every run, whatever order the
  // directory lists them in.
  std::ranges::sort(files);
  std::vector<GameInstall> installs;
  for (const fs::path& file : files) {
    const auto text = read_file(file);
    if (!text) continue;
    const auto manifest = json::parse(*text);
    if (!manifest || !manifest->is_object()) continue;
    const auto text_of = [&](const char* key) -> const std::string* {
      const auto it = manifest->find(key);
      return it != manifest->end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
    };
    const std::string* location = text_of("InstallLocation");
    const std::string* launch = text_of("LaunchExecutable");
    const std::string* app = text_of("AppName");
    // Any manifest that lacks a field or names another program is skipped without an error.
    if (!location || !launch || !app || !ascii_iends_with(*launch, game_file) || !is_app_name(*app)) continue;
    // Manifests written on Windows separate folders with backslashes.
    std::string relative = *launch;
    // A LaunchExecutable of Game\FC27.exe under InstallLocation /games/FC becomes
    // /games/FC/Game/FC27.exe.
    std::ranges::replace(relative, '\\', '/');
    fs::path exe = fs::path(*location) / relative;
    if (file_exists(exe)) installs.push_back({InstallKind::epic, *app, std::move(exe)});
  }
  return installs;
}

bool usable_game_exe(const std::optional<std::string>& game_exe) {
  if (!game_exe || game_exe->empty()) return false;
  const fs::path p(*game_exe);
  std::error_code ec;
  // Only the game's own file name: the looser process rule (any fc27*.exe) would start whatever
  // program a hand-edited ui.json names fc27-something.exe.
  return fs::is_regular_file(p, ec) && ascii_iequals(p.filename().native(), game_file);
}

std::expected<LaunchAction, std::string> choose_launch(const std::optional<std::string>& game_exe,
                                                       const std::vector<GameInstall>& steam,
                                                       const std::vector<GameInstall>& epic,
                                                       const InstallSources& sources) {
  // With a usable remembered executable, none of the fallbacks below are tried, even if the
  // executable belongs to no install.
  if (usable_game_exe(game_exe)) {
    const fs::path exe(*game_exe);
    if (const GameInstall* s = first_with_exe(steam, exe)) return action_of(*s);
    if (const GameInstall* e = first_with_exe(epic, exe)) return action_of(*e);
    return action_of({InstallKind::exe, "", exe});
  }
  if (!steam.empty()) return action_of(steam.front());
  // EA folders are checked for the file at this moment, whereas the Steam and Epic lists were
  // already filtered to existing files.
  for (const fs::path& dir : sources.ea_install_dirs)
    if (file_exists(dir / game_file)) return action_of({InstallKind::exe, "", dir / game_file});
  if (!epic.empty()) return action_of(epic.front());
  if (sources.default_folder && file_exists(*sources.default_folder / game_file))
    return action_of({InstallKind::exe, "", *sources.default_folder / game_file});
  return std::unexpected(std::string("game_not_found"));
}

std::expected<void, std::string> start_executable(const StartExe& start) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The _np actions are glibc extensions. The chdir runs in the child, so the launcher's own
  // working folder is unchanged.
  posix_spawn_file_actions_addchdir_np(&actions, start.cwd.c_str());
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  // An empty mask together with POSIX_SPAWN_SETSIGMASK means the game starts with no signals
  // blocked, whatever this thread blocks.
  posix_spawnattr_setsigmask(&attributes, &none);
  // POSIX_SPAWN_SETSID puts the game in a new session, apart from the launcher's terminal and
  // process group.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
  std::string exe = start.exe.string();
  // argv[0] is the full path, and there are no other arguments.
  char* argv[] = {exe.data(), nullptr};
  pid_t pid = -1;
  auto env = environment_for_children();
  // posix_spawn returns its error number rather than setting errno.
  const int err = posix_spawn(&pid, exe.c_str(), &actions, &attributes, argv, env.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return std::unexpected("launch_failed:" + os_error_text(err));
  // The game may run for hours; the thread that reaps it waits without holding anything.
  auto reaper = spawn_thread("", [pid] {
    // The wait is retried only when a signal interrupts it; any other failure, or the child's
    // exit, ends the thread.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  });
  if (reaper) reaper->detach();
  return {};
}

std::expected<void, std::string> launch_game(const std::optional<std::string>& game_exe, const OpenUrl& open_url,
                                             const InstallSources& sources, const fs::path& proc) {
  // The running check comes before any scan, so a running game costs no disk work.
  if (game_process_running(proc)) return std::unexpected(std::string("game_already_running"));
  const auto steam = sources.steam_root ? steam_installs(*sources.steam_root) : std::vector<GameInstall>{};
  const auto epic = sources.epic_manifests ? epic_installs(*sources.epic_manifests) : std::vector<GameInstall>{};
  const auto action = choose_launch(game_exe, steam, epic, sources);
  if (!action) return std::unexpected(action.error());
  if (const auto* open = std::get_if<OpenAddress>(&*action)) return open_url(open->address);
  return start_executable(std::get<StartExe>(*action));
}

}  // namespace kv::game

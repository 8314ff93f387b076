// The game's installs and its launch: through Steam, through the Epic Games Launcher, or by
// starting the game's executable itself; and the learner that remembers which executable runs,
// so that the next launch prefers that copy.
//
// On Linux the game runs under Proton (Steam) or Wine. Steam's libraries are found from its root
// folder; EA's registry entry, its default install folder and Epic's manifest folder have no
// place here, so their lookups run only where a caller names a folder (tests, kvx).
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/url_opener.hpp"
#include "json/json.hpp"
#include "platform/processes.hpp"

namespace kv::game {

enum class InstallKind { steam, epic, exe };
std::string_view install_kind_name(InstallKind kind);

struct GameInstall {
  InstallKind kind = InstallKind::exe;
  std::string launcher_id;  // the Steam app id or the Epic app name; empty for exe
  std::filesystem::path exe;
};
// {"kind":K,"id":ID,"exe":PATH}
void put(json::Writer& w, const GameInstall& install);

// Where installs are looked for.
struct InstallSources {
  std::optional<std::filesystem::path> steam_root;
  std::optional<std::filesystem::path> epic_manifests;
  std::vector<std::filesystem::path> ea_install_dirs;  // in the order they are tried
  std::optional<std::filesystem::path> default_folder;
};
// This machine's: the Steam root under $HOME, and nothing else.
InstallSources host_install_sources();

// The Steam installs of the game: for each library of the root, each game app whose
// steamapps/common/<installdir>/FC27.exe exists.
std::vector<GameInstall> steam_installs(const std::filesystem::path& root);
// The Epic installs of the game: each manifest (a file "*.item", by name) that is a JSON object
// with the strings InstallLocation, LaunchExecutable (ending in "FC27.exe", ASCII letter case
// ignored) and AppName (letters, digits, ".", "_" and "-" only), whose executable exists.
std::vector<GameInstall> epic_installs(const std::filesystem::path& manifests);

// Whether a remembered executable may be started: an existing regular file named by the game
// executable rule.
bool usable_game_exe(const std::optional<std::string>& game_exe);

// What a launch does: open a launcher's address, or start an executable in a folder.
struct OpenAddress {
  std::string address;
};
struct StartExe {
  std::filesystem::path exe;
  std::filesystem::path cwd;
};
using LaunchAction = std::variant<OpenAddress, StartExe>;

// The install to start: with a usable remembered executable, the Steam install it belongs to,
// else the Epic one, else the file itself; without one, the first Steam install, EA's folders,
// the first Epic install, the default folder. "game_not_found" when none is there.
std::expected<LaunchAction, std::string> choose_launch(const std::optional<std::string>& game_exe,
                                                       const std::vector<GameInstall>& steam,
                                                       const std::vector<GameInstall>& epic,
                                                       const InstallSources& sources);

// Starts an executable without arguments and without a shell, in a session of its own, in its
// folder, with input from /dev/null and no descriptor of ours but the standard ones; a thread
// reaps it when it ends. Fails with "launch_failed:" and the system's text.
std::expected<void, std::string> start_executable(const StartExe& start);

using OpenUrl = std::function<std::expected<void, std::string>(std::string_view address)>;
// Addresses go to the shell's opener, which outlives the call.
inline OpenUrl url_opener(UrlOpener& opener) {
  return [&opener](std::string_view address) { return opener.open_url(address); };
}

// Starts the game: "game_already_running" while it runs, else the chosen install (addresses go to
// open_url, whose error is the answer).
std::expected<void, std::string> launch_game(const std::optional<std::string>& game_exe, const OpenUrl& open_url,
                                             const InstallSources& sources = host_install_sources(),
                                             const std::filesystem::path& proc = platform::proc_root());

}  // namespace kv::game

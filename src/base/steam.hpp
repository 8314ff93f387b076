// Steam's folders as the game integration and the club record's start-up read them: the Steam
// root, its libraries, and the game's app manifests in them.
//
// Steam's text files are read line by line (`vdf_values`), not parsed whole: only a few keys
// matter, and a damaged file then still gives what it has.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::steam {

// The Steam root: the first of ~/.steam/root, ~/.steam/steam, ~/.local/share/Steam and
// ~/.var/app/com.valvesoftware.Steam/.local/share/Steam (Flatpak) that is a folder.
std::optional<std::filesystem::path> steam_root(const std::filesystem::path& home);

// All values of a key, in file order: each line (without a "\r" before its "\n"), trimmed, that
// begins with the key in double quotes gives the rest of the line, trimmed and with every double
// quote at its start and end removed, when that is not empty. Escapes are not interpreted.
std::vector<std::string> vdf_values(std::string_view text, std::string_view key);

// Whether two paths name the same file or folder: compared component by component after
// resolving links (as far as they exist), letter case counting.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The libraries of a Steam root: the root itself, then each "path" of
// steamapps/libraryfolders.vdf (doubled backslashes made single), in file order, leaving out a
// library that is the same as the one just before it.
std::vector<std::filesystem::path> steam_libraries(const std::filesystem::path& root);

// An installed app whose install folder is the game's.
struct GameApp {
  std::string app_id;      // digits only
  std::string installdir;  // as written in the manifest
};

// The game's apps in one library, by manifest file name: the files appmanifest_<id>.acf in its
// steamapps folder whose id is digits and whose first "installdir", with ASCII letters
// lower-cased and blanks, "_" and "-" removed, contains "fc27". Unreadable folders and files
// give nothing.
std::vector<GameApp> game_apps(const std::filesystem::path& library);

}  // namespace kv::steam

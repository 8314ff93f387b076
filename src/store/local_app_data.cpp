// Where the program's packaged starts would have left their data. On Windows that is
// %LOCALAPPDATA%; here it is $LOCALAPPDATA when set, else the Local folder of the game's Proton
// prefix (the Windows user folder the game runs in), else nowhere.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "base/fs.hpp"
#include "base/text.hpp"
#include "store/load.hpp"

namespace kv::store {

namespace fs = std::filesystem;

namespace {

bool is_folder(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = utf8_sequence_length(s.substr(i));
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// The quoted strings of a Valve key-value file, in order, with \\ and \" unescaped.
std::vector<std::string> vdf_tokens(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '"') continue;
    std::string token;
    for (++i; i < text.size() && text[i] != '"'; ++i) {
      if (text[i] == '\\' && i + 1 < text.size()) ++i;
      token += text[i];
    }
    out.push_back(std::move(token));
  }
  return out;
}

// The value of the first key named key (letter case ignored), or nothing.
std::optional<std::string> vdf_value(const std::vector<std::string>& tokens, std::string_view key) {
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    if (t.size() == key.size() && std::equal(t.begin(), t.end(), key.begin(), [](char a, char b) {
          return (a | 0x20) == (b | 0x20);
        }))
      return tokens[i + 1];
  }
  return std::nullopt;
}

// The Steam library folders: the Steam folder itself and every "path" of libraryfolders.vdf.
std::vector<fs::path> steam_libraries(const fs::path& steam_root) {
  std::vector<fs::path> libraries{steam_root};
  if (const auto text = read_file(steam_root / "steamapps" / "libraryfolders.vdf")) {
    const auto tokens = vdf_tokens(*text);
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
      if (tokens[i] == "path") libraries.emplace_back(tokens[i + 1]);
    }
  }
  return libraries;
}

// True when an install folder name is the game's: letters lower-cased, blanks, "_" and "-"
// removed, it contains "fc27".
bool is_game_install_dir(std::string_view installdir) {
  std::string folded;
  for (char c : installdir) {
    if (c == ' ' || c == '_' || c == '-') continue;
    folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  return folded.find("fc27") != std::string::npos;
}

std::optional<fs::path> proton_local_app_data(const fs::path& library) {
  const fs::path steamapps = library / "steamapps";
  DIR* dir = ::opendir(steamapps.c_str());
  if (!dir) return std::nullopt;
  std::vector<std::string> manifests;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name.size() >= 16 && name.starts_with("appmanifest_") && name.ends_with(".acf")) manifests.emplace_back(name);
  }
  ::closedir(dir);
  std::sort(manifests.begin(), manifests.end());
  for (const std::string& name : manifests) {
    const auto text = read_file(steamapps / name);
    if (!text) continue;
    const auto installdir = vdf_value(vdf_tokens(*text), "installdir");
    if (!installdir || !is_game_install_dir(*installdir)) continue;
    const std::string id = name.substr(12, name.size() - 16);
    if (id.empty() || !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    const fs::path local = steamapps / "compatdata" / id / "pfx" / "drive_c" / "users" / "steamuser" / "AppData" / "Local";
    if (is_folder(local)) return local;
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> find_local_app_data(const char* env_value, const fs::path& home) {
  if (env_value) {
    const std::string_view v = env_value;
    if (v.empty() || !valid_utf8(v)) return std::nullopt;
    return fs::path(v);
  }
  if (home.empty()) return std::nullopt;
  for (const fs::path& root : {home / ".steam" / "steam", home / ".local" / "share" / "Steam"}) {
    for (const fs::path& library : steam_libraries(root)) {
      if (auto local = proton_local_app_data(library)) return local;
    }
  }
  return std::nullopt;
}

}  // namespace kv::store

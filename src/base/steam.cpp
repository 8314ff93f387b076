/*
 * Finds Steam's folders and reads its text files with a line scanner. steam_root tries fixed
 * places under the home folder, and steam_libraries adds the paths in the root's
 * libraryfolders.vdf. game_apps then lists the manifests in one library whose folded install
 * folder matches. Missing or unreadable files give empty results.
 */
#include "base/steam.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "base/fs.hpp"
#include "base/text.hpp"

namespace kv::steam {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view blanks = " \t\r\n\v\f";

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  // find_last_not_of cannot be npos here, since a non-blank was found; for "  ab " first is 2 and
  // last is 3, giving length 2.
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

bool is_folder(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool digits_only(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_game_install_dir(std::string_view installdir) {
  std::string folded;
  for (char c : installdir)
    if (c != ' ' && c != '_' && c != '-') folded += ascii_lower(c);
  // For "FC 27", folding drops the blank and lower-cases the letters, giving "fc27", which
  // matches.
  return folded.find("fc27") != std::string::npos;
}

fs::path resolved(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(p, ec);
  // When canonicalising fails, the path is only cleaned lexically, so its links stay unresolved.
  return ec ? p.lexically_normal() : r;
}

}  // namespace

std::optional<fs::path> steam_root(const fs::path& home) {
  if (home.empty()) return std::nullopt;
  for (const fs::path& root : {home / ".steam" / "root", home / ".steam" / "steam", home / ".local" / "share" / "Steam",
                               home / ".var" / "app" / "com.valvesoftware.Steam" / ".local" / "share" / "Steam"}) {
    if (is_folder(root)) return root;
  }
  return std::nullopt;
}

std::vector<std::string> vdf_values(std::string_view text, std::string_view key) {
  std::string quoted(1, '"');
  quoted.append(key).push_back('"');
  std::vector<std::string> out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim(line);
    if (!line.starts_with(quoted)) continue;
    std::string_view value = trim(line.substr(quoted.size()));
    while (value.starts_with('"')) value.remove_prefix(1);
    while (value.ends_with('"')) value.remove_suffix(1);
    if (!value.empty()) out.emplace_back(value);
  }
  return out;
}

bool same_path(const fs::path& a, const fs::path& b) { return resolved(a) == resolved(b); }

std::vector<fs::path> steam_libraries(const fs::path& root) {
  std::vector<fs::path> listed{root};
  if (const auto text = read_file(root / "steamapps" / "libraryfolders.vdf")) {
    for (std::string path : vdf_values(*text, "path")) {
      // A doubled backslash loses one of its two, and at then moves past the one kept, so four in
      // a row become two, not one.
      for (std::size_t at = 0; (at = path.find("\\\\", at)) != std::string::npos; ++at) path.erase(at, 1);
      listed.emplace_back(path);
    }
  }
  std::vector<fs::path> libraries;
  for (const fs::path& library : listed)
    if (libraries.empty() || !same_path(libraries.back(), library)) libraries.push_back(library);
  return libraries;
}

std::vector<GameApp> game_apps(const fs::path& library) {
  const fs::path steamapps = library / "steamapps";
  std::vector<std::string> manifests;
  std::error_code ec;
  for (fs::directory_iterator it(steamapps, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // 16 is the length of the prefix and suffix together, so an empty id still passes here and is
    // refused by digits_only below.
    if (name.size() >= 16 && name.starts_with("appmanifest_") && name.ends_with(".acf")) manifests.push_back(std::move(name));
  }
  // Listed in name order, as Windows lists a folder.
  std::ranges::sort(manifests);
  std::vector<GameApp> apps;
  for (const std::string& name : manifests) {
    // The id lies between the 12-character prefix and the 4-character suffix: appmanifest_123.acf
    // gives 123.
    const std::string id = name.substr(12, name.size() - 16);
    if (!digits_only(id)) continue;
    const auto text = read_file(steamapps / name);
    if (!text) continue;
    const auto installdir = vdf_values(*text, "installdir");
    if (installdir.empty() || !is_game_install_dir(installdir.front())) continue;
    apps.push_back({id, installdir.front()});
  }
  return apps;
}

}  // namespace kv::steam

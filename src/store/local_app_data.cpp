// Where the program's packaged starts would have left their data, and where the game keeps its
// settings. On Windows that is %LOCALAPPDATA%; here it is $LOCALAPPDATA when set, else the Local
// folder of the game's Proton prefix (the Windows user folder the game runs in), else nowhere.
#include <sys/stat.h>

#include "base/steam.hpp"
#include "base/text.hpp"
#include "store/load.hpp"

namespace kv::store {

namespace fs = std::filesystem;

namespace {

bool is_folder(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::optional<fs::path> find_local_app_data(const char* env_value, const fs::path& home) {
  if (env_value) {
    const std::string_view v = env_value;
    if (v.empty() || !is_valid_utf8(v)) return std::nullopt;
    return fs::path(v);
  }
  const auto root = steam::steam_root(home);
  if (!root) return std::nullopt;
  for (const fs::path& library : steam::steam_libraries(*root)) {
    for (const steam::GameApp& app : steam::game_apps(library)) {
      const fs::path local = library / "steamapps" / "compatdata" / app.app_id / "pfx" / "drive_c" / "users" /
                             "steamuser" / "AppData" / "Local";
      if (is_folder(local)) return local;
    }
  }
  return std::nullopt;
}

}  // namespace kv::store

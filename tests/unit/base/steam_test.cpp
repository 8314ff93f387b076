// Steam's folders: the root, the libraries, the game's app manifests, and the line reader.
#include <gtest/gtest.h>

#include "base/steam.hpp"
#include "support/temp_dir.hpp"

namespace kv::steam {
namespace {

namespace fs = std::filesystem;
using kvtest::spit;
using kvtest::TempDir;

TEST(VdfValues, LineByLine) {
  // Only lines whose first token is the quoted key count, with spaces, tabs and CRLF allowed
  // around it. A longer key, a key after other text, a key with no value and an empty value give
  // nothing, and doubled quotes around a value are dropped.
  const std::string text =
      "\"libraryfolders\"\r\n{\r\n\t\"0\"\r\n\t{\r\n\t\t\"path\"\t\t\"/home/u/.local/share/Steam\"\r\n"
      "\t\t\"pathx\"\t\t\"/not/this\"\r\n"
      "  \"path\"   \"D:\\\\Games\\\\Steam\"  \n"
      "\"path\" \"\"\n"
      "\"path\"\n"
      "x \"path\" \"/not/at/the/start\"\n"
      "\"path\" \"\"\"/doubled/quotes\"\"\"";
  // Escaped backslashes come back as written, not unescaped.
  EXPECT_EQ(vdf_values(text, "path"),
            (std::vector<std::string>{"/home/u/.local/share/Steam", "D:\\\\Games\\\\Steam", "/doubled/quotes"}));
  EXPECT_TRUE(vdf_values(text, "installdir").empty());
}

TEST(SteamRoot, FirstFolderOfTheKnownPlaces) {
  TempDir home;
  // An empty home has no root.
  EXPECT_EQ(steam_root(home.path()), std::nullopt);
  const fs::path flatpak = home / ".var/app/com.valvesoftware.Steam/.local/share/Steam";
  fs::create_directories(flatpak);
  EXPECT_EQ(steam_root(home.path()), flatpak);
  fs::create_directories(home / ".local/share/Steam");
  // Once both exist, ~/.local/share/Steam wins over the flatpak folder.
  EXPECT_EQ(steam_root(home.path()), home / ".local/share/Steam");
  spit(home / ".steam", "");  // a file is no root
  EXPECT_EQ(steam_root(home.path()), home / ".local/share/Steam");
  fs::remove(home / ".steam");
  fs::create_directories(home / ".steam");
  fs::create_directory_symlink(home / ".local/share/Steam", home / ".steam" / "root");
  // A ~/.steam/root link to a folder ranks above both and is returned as the link, not its target.
  EXPECT_EQ(steam_root(home.path()), home / ".steam" / "root");
  // An empty home path gives no root.
  EXPECT_EQ(steam_root(""), std::nullopt);
}

// Builds a libraryfolders.vdf with one numbered entry per path, in the given order.
std::string library_file(const std::vector<std::string>& paths) {
  std::string text = "\"libraryfolders\"\n{\n";
  for (std::size_t i = 0; i < paths.size(); ++i)
    text += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t\"" + paths[i] + "\"\n\t}\n";
  return text + "}\n";
}

TEST(SteamLibraries, NeighboursThatAreTheSameFolderCountOnce) {
  TempDir dir;
  const fs::path root = dir / "Steam";
  fs::create_directories(root / "steamapps");
  fs::create_directories(dir / "lib");
  fs::create_directory_symlink(dir / "lib", dir / "lib-link");
  const std::string lib = (dir / "lib").string();
  spit(root / "steamapps" / "libraryfolders.vdf",
       library_file({root.string(), lib, (dir / "lib-link").string(), root.string() + "/", lib + "\\\\x"}));
  // An entry is dropped only when it names the same folder as the one just before it: root after
  // root and lib-link after lib go, but root/ further on stays. The doubled backslash in the file
  // comes back as one.
  EXPECT_EQ(steam_libraries(root), (std::vector<fs::path>{root, dir / "lib", root.string() + "/", lib + "\\x"}));
  fs::remove(root / "steamapps" / "libraryfolders.vdf");
  // Without the file, the root alone is a library.
  EXPECT_EQ(steam_libraries(root), std::vector<fs::path>{root});
}

TEST(GameApps, ManifestsInNameOrderWithTheGamesFolder) {
  TempDir library;
  const fs::path apps = library / "steamapps";
  fs::create_directories(apps);
  const auto manifest = [&](const std::string& name, const std::string& installdir) {
    spit(apps / name, "\"AppState\"\n{\n\t\"appid\"\t\"1\"\n\t\"installdir\"\t\t\"" + installdir + "\"\n}\n");
  };
  manifest("appmanifest_300.acf", "EA SPORTS FC 27");
  manifest("appmanifest_200.acf", "fc_27-trial");
  manifest("appmanifest_100.acf", "FC 26");
  manifest("appmanifest_12a.acf", "EA SPORTS FC 27");   // an id of digits only
  manifest("appmanifest_.acf", "EA SPORTS FC 27");      // too short a name
  manifest("appmanifest_400.acf.bak", "EA SPORTS FC 27");
  spit(apps / "appmanifest_500.acf", "\"AppState\"\n{\n}\n");
  const auto found = game_apps(library.path());
  // The FC 26 manifest, the misnamed files and the manifest without an installdir are all left
  // out. The results come in file name order, so 200 comes before 300.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].app_id, "200");
  EXPECT_EQ(found[0].installdir, "fc_27-trial");
  EXPECT_EQ(found[1].app_id, "300");
  EXPECT_EQ(found[1].installdir, "EA SPORTS FC 27");
  // A library without steamapps gives none.
  EXPECT_TRUE(game_apps(library / "missing").empty());
}

}  // namespace
}  // namespace kv::steam

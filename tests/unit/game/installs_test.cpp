// The game's installs, the launch choice and the start of an executable, over folders of the
// tests' own making.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "game/installs.hpp"
#include "platform/fake/fake_app.hpp"
#include "support/fake_proc.hpp"
#include "support/process.hpp"

namespace kv::game {
namespace {

namespace fs = std::filesystem;
using kvtest::spit;
using kvtest::TempDir;

// Builds a Steam root and an Epic manifests folder inside a temporary folder, plus helpers that
// write installs into them. The helpers run each discovery function on what is on disk at that
// moment.
class Installs : public ::testing::Test {
 protected:
  // steamapps under the root exists from the start, so libraries() can write its file even when no
  // app is put in the root.
  Installs() { fs::create_directories(root / "steamapps"); }

  // A Steam app of the game in a library: its manifest and, unless told, its FC27.exe.
  fs::path steam_app(const fs::path& library, const std::string& id, const std::string& installdir,
                     bool with_exe = true) {
    // The install folder sits at steamapps/common/installdir, and the manifest is a minimal VDF
    // with only appid and installdir.
    fs::create_directories(library / "steamapps" / "common" / installdir);
    spit(library / "steamapps" / ("appmanifest_" + id + ".acf"),
         "\"AppState\"\n{\n\t\"appid\"\t\t\"" + id + "\"\n\t\"installdir\"\t\t\"" + installdir + "\"\n}\n");
    const fs::path exe = library / "steamapps" / "common" / installdir / "FC27.exe";
    if (with_exe) spit(exe, "MZ");
    return exe;
  }
  // The given paths go into libraryfolders.vdf under the keys "0", "1", … in order, with repeats
  // kept, so tests can check how steam_installs treats them.
  void libraries(const std::vector<fs::path>& paths) {
    std::string text = "\"libraryfolders\"\n{\n";
    for (std::size_t i = 0; i < paths.size(); ++i)
      text += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t\"" + paths[i].string() + "\"\n\t}\n";
    spit(root / "steamapps" / "libraryfolders.vdf", text + "}\n");
  }
  // Writes an Epic manifest whose install folder is dir/"epic-"+app, and returns the path its
  // LaunchExecutable leads to.
  fs::path epic_app(const std::string& file, const std::string& app, const std::string& launch, bool with_exe = true) {
    fs::create_directories(epic);
    const fs::path location = dir / ("epic-" + app);
    spit(epic / file, json::dump(json::Value{{"AppName", app},
                                             {"InstallLocation", location.string()},
                                             {"LaunchExecutable", launch},
                                             {"DisplayName", "x"}}));
    std::string relative = launch;
    // Backslashes become slashes so the file is made at the nested path the Windows-style
    // LaunchExecutable names.
    for (char& c : relative)
      if (c == '\\') c = '/';
    const fs::path exe = location / relative;
    fs::create_directories(exe.parent_path());
    if (with_exe) spit(exe, "MZ");
    return exe;
  }
  // The Steam and Epic locations are set over any given in extra. The installs are searched at
  // each call, so folders removed later in a test are seen.
  std::expected<LaunchAction, std::string> choose(const std::optional<std::string>& game_exe,
                                                  const InstallSources& extra = {}) {
    InstallSources sources = extra;
    sources.steam_root = root;
    sources.epic_manifests = epic;
    return choose_launch(game_exe, steam_installs(root), epic_installs(epic), sources);
  }
  // Turns an answer into one comparable line: "error <code>", "open <address>" or "start <exe> in
  // <cwd>".
  static std::string launched(const std::expected<LaunchAction, std::string>& action) {
    if (!action) return "error " + action.error();
    if (const auto* open = std::get_if<OpenAddress>(&*action)) return "open " + open->address;
    const auto& start = std::get<StartExe>(*action);
    return "start " + start.exe.string() + " in " + start.cwd.string();
  }

  TempDir dir;
  fs::path root = dir / "Steam";
  fs::path epic = dir / "Manifests";
};

// The libraries are listed as root, root, other, other, root. Only "2669320" and "3000000" are
// found: the Beta lacks FC27.exe and the FC 26 app is left out though it has one.
TEST_F(Installs, SteamLibrariesInOrderNeighboursOnce) {
  const fs::path other = dir / "other lib";
  const fs::path first = steam_app(root, "2669320", "EA SPORTS FC 27");
  const fs::path second = steam_app(other, "3000000", "FC27-Trial");
  steam_app(other, "3000001", "EA SPORTS FC 27 Beta", false);  // no FC27.exe in it
  steam_app(other, "3000002", "EA SPORTS FC 26");
  libraries({root, root, other, other, root});
  const auto found = steam_installs(root);
  std::vector<std::string> lines;
  // Each install is compared as its JSON line with kind, id and exe.
  for (const auto& i : found) lines.push_back(json::to_string(i));
  const auto line = [](const char* id, const fs::path& exe) {
    return std::string(R"({"kind":"steam","id":")") + id + R"(","exe":)" + json::dump(json::Value(exe.string())) + "}";
  };
  // The root is searched again after the other library, and its install comes twice.
  EXPECT_EQ(lines, (std::vector<std::string>{line("2669320", first), line("3000000", second), line("2669320", first)}));
}

// Of the seven manifests only b.item yields an install, with a launch path matched regardless of
// letter case and inside a subfolder. The others fail for an upper-case .ITEM suffix, a launcher
// exe, a '?' in the name, a missing exe, broken JSON, or a number as InstallLocation.
TEST_F(Installs, EpicManifestsThatCount) {
  const fs::path game = epic_app("b.item", "Sugar_27.x-y", "Game\\FC27.EXE");
  epic_app("a.item", "Launcher", "FC27Launcher.exe");
  epic_app("c.ITEM", "Upper", "FC27.exe");
  epic_app("d.item", "Bad?Name", "FC27.exe");
  epic_app("e.item", "Missing", "FC27.exe", false);
  spit(epic / "f.item", "{not json");
  spit(epic / "g.item", R"({"AppName":"N","InstallLocation":1,"LaunchExecutable":"FC27.exe"})");
  const auto found = epic_installs(epic);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].launcher_id, "Sugar_27.x-y");
  EXPECT_EQ(found[0].exe, game);
  // With no remembered exe and no Steam install, the Epic install is launched through the launcher
  // URL built from its AppName.
  EXPECT_EQ(launched(choose(std::nullopt)), "open com.epicgames.launcher://apps/Sugar_27.x-y?action=launch&silent=true");
  // A manifests folder that does not exist gives an empty list rather than an error.
  EXPECT_TRUE(epic_installs(dir / "none").empty());
}

// A remembered exe that belongs to a Steam or Epic install launches through that store. An
// existing file named FC27.exe in any letter case starts in its own folder. A file that is
// missing, differently named, or a folder is ignored, and the choice falls back to Steam.
TEST_F(Installs, TheChoice) {
  const fs::path steam_exe = steam_app(root, "2669320", "EA SPORTS FC 27");
  const fs::path epic_exe = epic_app("game.item", "Sugar", "FC27.exe");
  const fs::path own = dir / "own copy" / "FC27.exe";
  fs::create_directories(own.parent_path());
  spit(own, "MZ");
  spit(dir / "notgame.exe", "MZ");
  spit(dir / "fc27evil.exe", "MZ");
  spit(dir / "fc27.EXE", "MZ");
  fs::create_directories(dir / "folder" / "FC27.exe");
  fs::create_directories(dir / "ea1");
  fs::create_directories(dir / "ea2");
  spit(dir / "ea2" / "FC27.exe", "MZ");
  // ea1 holds no FC27.exe and ea2 does, so the order of the EA folders decides nothing here; only
  // the first folder that holds the exe is used.
  const InstallSources ea{.ea_install_dirs = {dir / "ea1", dir / "ea2"}};
  const std::string steam_launch = "open steam://rungameid/2669320";
  const std::tuple<const char*, std::optional<std::string>, std::string> cases[] = {
      {"remembered Steam copy", steam_exe.string(), steam_launch},
      {"remembered Epic copy", epic_exe.string(), "open com.epicgames.launcher://apps/Sugar?action=launch&silent=true"},
      {"remembered file of no install", own.string(), "start " + own.string() + " in " + own.parent_path().string()},
      {"remembered file gone", (dir / "gone" / "FC27.exe").string(), steam_launch},
      {"remembered file of another name", (dir / "notgame.exe").string(), steam_launch},
      {"remembered file named like the game's processes", (dir / "fc27evil.exe").string(), steam_launch},
      {"remembered file in another letter case", (dir / "fc27.EXE").string(),
       "start " + (dir / "fc27.EXE").string() + " in " + dir.path().string()},
      {"remembered folder", (dir / "folder" / "FC27.exe").string(), steam_launch},
      {"nothing remembered", std::nullopt, steam_launch},
  };
  for (const auto& [what, game_exe, expected] : cases) EXPECT_EQ(launched(choose(game_exe, ea)), expected) << what;

  // Without Steam: EA's folders (the first holding FC27.exe), then Epic, then the default folder.
  fs::remove_all(root / "steamapps");
  EXPECT_EQ(launched(choose(std::nullopt, ea)), "start " + (dir / "ea2" / "FC27.exe").string() + " in " + (dir / "ea2").string());
  EXPECT_EQ(launched(choose(std::nullopt)), "open com.epicgames.launcher://apps/Sugar?action=launch&silent=true");
  fs::remove_all(epic);
  EXPECT_EQ(launched(choose(std::nullopt, {.default_folder = dir / "ea2"})),
            "start " + (dir / "ea2" / "FC27.exe").string() + " in " + (dir / "ea2").string());
  // With no Steam, Epic, EA or default folder left, the answer is the error game_not_found.
  EXPECT_EQ(launched(choose(std::nullopt)), "error game_not_found");
}

// launch_game opens the chosen address through url_opener(app). A failed open comes back as
// browser_failed with its message. While the game runs, the answer is game_already_running and
// nothing is opened.
TEST_F(Installs, LaunchRefusesWhileTheGameRunsAndPassesTheOpenError) {
  steam_app(root, "2669320", "EA SPORTS FC 27");
  kvtest::FakeProc proc;
  fake::FakeApp app(dir.path());
  const InstallSources sources{.steam_root = root};
  // proc has no processes yet, so the launch goes ahead.
  ASSERT_TRUE(launch_game(std::nullopt, url_opener(app), sources, proc.path()));
  EXPECT_EQ(app.opened(), std::vector<std::string>{"steam://rungameid/2669320"});
  app.open_failure = "No such file or directory (os error 2)";
  EXPECT_EQ(launch_game(std::nullopt, url_opener(app), sources, proc.path()).error(),
            "browser_failed:No such file or directory (os error 2)");
  proc.add(9, {.args = {"C:\\Games\\FC27.exe"}, .exe = "/usr/bin/wine64-preloader"});
  // Clearing the failure shows the refusal below comes from the running game alone.
  app.open_failure.reset();
  EXPECT_EQ(launch_game(std::nullopt, url_opener(app), sources, proc.path()).error(), "game_already_running");
  // The count stays at the one earlier success: the refused launch opened nothing.
  EXPECT_EQ(app.opened().size(), 1u);
}

TEST_F(Installs, StartsAnExecutableOnItsOwn) {
  const fs::path folder = dir / "game dir";
  fs::create_directories(folder);
  const fs::path exe = folder / "FC27.exe";
  // The file is executable but has no format the system can run, so exec fails with ENOEXEC,
  // reported as launch_failed.
  spit(exe, "not a program for this system");
  ::chmod(exe.c_str(), 0755);
  EXPECT_EQ(start_executable({exe, folder}).error(), "launch_failed:Exec format error (os error 8)");

  // A descriptor of ours the child must not get.
  const int opened = ::open("/dev/null", O_RDONLY);
  // Descriptor 57 is chosen so it can be found by number in the child's /proc/$$/fd listing.
  const int ours = ::dup2(opened, 57);
  ::close(opened);
  ASSERT_EQ(ours, 57);
  const fs::path out = dir / "out";
  // The script writes to a .tmp file and then renames it, so out only appears once complete. It
  // records the working folder, whether stdin gave a line, its session id, its pid and its open
  // descriptors.
  spit(exe, "#!/bin/sh\n{ pwd; read line && echo input || echo no-input; ps -o sid= -p $$ | tr -d ' ';"
            " echo $$; printf ' %s' $(ls /proc/$$/fd); echo ' '; } > '" + out.string() + ".tmp'\nmv '" + out.string() +
            ".tmp' '" + out.string() + "'\n");
  ASSERT_TRUE(start_executable({exe, folder}));
  // wait_for polls until the started script has produced out.
  ASSERT_TRUE(kvtest::wait_for([&] { return fs::exists(out); }));
  std::istringstream lines(kvtest::slurp(out));
  std::string cwd, input, sid, pid, fds;
  std::getline(lines, cwd);
  std::getline(lines, input);
  std::getline(lines, sid);
  std::getline(lines, pid);
  std::getline(lines, fds);
  EXPECT_EQ(cwd, folder.string());
  // The read gets no line, so the child's standard input does not deliver data.
  EXPECT_EQ(input, "no-input");
  EXPECT_EQ(sid, pid);  // a session of its own
  // The descriptor list is padded with a space on each side, so " 57 " matches only the whole
  // number 57.
  EXPECT_EQ(fds.find(" " + std::to_string(ours) + " "), std::string::npos) << fds;
  ::close(ours);
}

}  // namespace
}  // namespace kv::game

// The process list: executable names and image paths, the game executable rule and the learner's
// lookup, over process lists of the tests' own making.
#include <gtest/gtest.h>

#include <algorithm>

#include "game/game_process.hpp"
#include "platform/processes.hpp"
#include "support/fake_proc.hpp"

namespace kv::game {
namespace {

using kvtest::FakeProc;
using kvtest::TempDir;
namespace fs = std::filesystem;

TEST(GameExecutable, Rule) {
  const std::pair<const char*, bool> cases[] = {
      {"FC27.exe", true},  {"fc27.EXE", true},      {"FC27_Trial.exe", true}, {"fc27", false},
      {"fc27.exe.bak", false}, {"FC26.exe", false}, {"xfc27.exe", false},     {"", false},
  };
  for (const auto& [name, game] : cases) EXPECT_EQ(is_game_executable(name), game) << name;
}

// Names come from a Windows-style first argument when there is one, otherwise from the
// executable's base name, otherwise from the command name.
TEST(ProcessNames, WindowsPathThenExecutableThenCommand) {
  FakeProc proc;
  // The executable is only the preloader, so the name is taken from the Windows path in the first
  // argument, and the -dx12 argument is ignored.
  proc.add(10, {.args = {"C:\\Program Files\\EA Games\\FC27.exe", "-dx12"}, .exe = "/usr/bin/wine64-preloader"});
  proc.add(11, {.args = {"/opt/fc/FC27_Trial.EXE"}, .exe = "/opt/fc/FC27_Trial.EXE"});
  proc.add(12, {.args = {"obs", "--minimize-to-tray"}, .exe = "/usr/bin/obs", .comm = "obs"});
  // The first argument is a plain Unix path, so the executable's own base name python3.11 is used
  // rather than python3 or the script name.
  proc.add(13, {.args = {"/usr/bin/python3", "game.exe.py"}, .exe = "/usr/bin/python3.11"});
  // A process with neither arguments nor an executable link falls back to its command name, slash
  // included.
  proc.add(14, {.comm = "kworker/0:1"});
  // An executable link marked " (deleted)" is not used; the full first argument wins over the
  // command name, which is cut short.
  proc.add(15, {.args = {"simplescreenrecorder"}, .exe = "/usr/bin/simplescreenrecorder (deleted)",
                .comm = "simplescreenrec"});
  // Forward slashes after a drive letter still count as a Windows path.
  proc.add(16, {.args = {"Z:/games/medal.exe"}, .exe = "/usr/bin/wine-preloader"});
  const std::pair<unsigned, const char*> expected[] = {
      {10, "FC27.exe"}, {11, "FC27_Trial.EXE"}, {12, "obs"}, {13, "python3.11"},
      {14, "kworker/0:1"}, {15, "simplescreenrecorder"}, {16, "medal.exe"},
  };
  for (const auto& [pid, name] : expected) EXPECT_EQ(platform::process_executable_name(proc.path(), pid), name) << pid;
  // An id with no entry in the process list gives no name rather than an error.
  EXPECT_EQ(platform::process_executable_name(proc.path(), 99), std::nullopt);
}

TEST(GameProcess, RunningByNameNotWhenEndedOrUnreadable) {
  FakeProc proc;
  proc.add(1, {.args = {"/sbin/init"}, .exe = "/sbin/init", .comm = "systemd"});
  // A path ending in .exe.bak is not a game, so nothing here counts as running.
  proc.add(2, {.args = {"C:\\Games\\FC27.exe.bak"}, .exe = "/usr/bin/wine64-preloader"});
  EXPECT_FALSE(game_process_running(proc.path()));
  // Killed and not yet reaped: only its command name is left.
  proc.add(3, {.comm = "FC27.exe", .state = 'Z'});
  // Only a zombie's command name remains, and that is not enough to count the game as running.
  EXPECT_FALSE(game_process_running(proc.path()));
  proc.add(4, {.args = {"C:\\Games\\FC27_Trial.exe"}, .exe = "/usr/bin/wine64-preloader"});
  EXPECT_TRUE(game_process_running(proc.path()));
  // A process root that does not exist gives false.
  EXPECT_FALSE(game_process_running(proc.path() / "missing"));
}

// A Wine prefix with the game in it, as Wine lays it out: drive links under dosdevices.
struct WinePrefix {
  // Builds drive_c with the game file in it and a relative dosdevices/c: link to it, so Windows
  // paths on drive C resolve through the link.
  explicit WinePrefix(const fs::path& dir) : root(dir) {
    fs::create_directories(root / "drive_c" / "Games" / "EA SPORTS FC 27");
    fs::create_directories(root / "dosdevices");
    fs::create_symlink("../drive_c", root / "dosdevices" / "c:");
    kvtest::spit(root / "drive_c" / "Games" / "EA SPORTS FC 27" / "FC27.exe", "MZ");
  }
  fs::path game() const { return root / "drive_c" / "Games" / "EA SPORTS FC 27" / "FC27.exe"; }
  fs::path root;
};

TEST(ChildProcesses, ByTheParentInStatWhateverTheCommandNameHolds) {
  FakeProc proc;
  proc.add(20, {.comm = "kestavo"});
  proc.add(21, {.comm = "WebKitWebProcess", .parent = 20});
  // The command name holds ") S 20" so that a parser reading up to the first ')' would see parent
  // 20. The expected result shows the parent is read after the last ')', which gives 7.
  proc.add(22, {.comm = "a) S 20", .parent = 7});  // a name that imitates the fields after it
  // A zombie child still has its parent in stat and is listed.
  proc.add(23, {.comm = "ended", .state = 'Z', .parent = 20});
  // Without a stat file the process is not considered at all.
  proc.add(24, {.comm = "no stat", .state = 0});
  std::vector<u32> children = platform::child_processes(proc.path(), 20);
  // Sorted because a directory listing comes in no set order.
  std::ranges::sort(children);
  EXPECT_EQ(children, (std::vector<u32>{21, 23}));
  EXPECT_TRUE(platform::child_processes(proc.path(), 21).empty());
  // An unreadable process root gives an empty list, not an error.
  EXPECT_TRUE(platform::child_processes(proc.path() / "gone", 20).empty());
}

// Resolves a Windows first argument to the file on disk through the process's prefix, chosen from
// its environment; a native process resolves through its executable link.
TEST(ImagePath, WindowsPathThroughTheProcessPrefix) {
  TempDir dir;
  const WinePrefix prefix(dir / "prefix");
  const WinePrefix proton(dir / "compat" / "pfx");
  const WinePrefix home_wine(dir / "home" / ".wine");
  kvtest::spit(dir / "native", "");
  fs::create_symlink(dir / "native", dir / "link");
  const std::string game_arg = "c:\\Games\\EA SPORTS FC 27\\FC27.exe";
  const std::string wine_prefix = "WINEPREFIX=" + prefix.root.string();
  const std::string compat = "STEAM_COMPAT_DATA_PATH=" + (dir / "compat").string();
  const std::string home = "HOME=" + (dir / "home").string();

  FakeProc proc;
  // WINEPREFIX wins even though the compat data path comes before it in the environment.
  proc.add(1, {.args = {game_arg}, .exe = "/usr/bin/wine64-preloader", .environment = {compat, wine_prefix, home}});
  // Without WINEPREFIX, the compat data path's pfx folder is used ahead of HOME/.wine.
  proc.add(2, {.args = {game_arg}, .exe = "/usr/bin/wine64-preloader", .environment = {home, compat}});
  // A relative WINEPREFIX is ignored; with no compat path the lookup falls back to HOME/.wine.
  proc.add(3, {.args = {game_arg}, .exe = "/usr/bin/wine64-preloader", .environment = {"WINEPREFIX=relative", home}});
  // A native executable link is followed to its real target.
  proc.add(4, {.args = {"/x"}, .exe = (dir / "link").string()});
  // Drive D has no link under dosdevices, so the path cannot be resolved.
  proc.add(5, {.args = {"D:\\FC27.exe"}, .exe = "/usr/bin/wine64-preloader", .environment = {wine_prefix}});
  // An executable link to a file that does not exist gives no path.
  proc.add(6, {.args = {"/x"}, .exe = (dir / "gone").string()});
  const std::pair<unsigned, std::optional<fs::path>> expected[] = {
      {1, fs::canonical(prefix.game())}, {2, fs::canonical(proton.game())}, {3, fs::canonical(home_wine.game())},
      {4, fs::canonical(dir / "native")}, {5, std::nullopt}, {6, std::nullopt},
  };
  for (const auto& [pid, path] : expected) EXPECT_EQ(platform::process_image_path(proc.path(), pid), path) << pid;
}

// Only the exact game name is learned. The _Trial name passes is_game_executable but
// running_game_exe does not return it.
TEST(RunningGameExe, OnlyTheExactNameIsLearned) {
  TempDir dir;
  const WinePrefix prefix(dir / "prefix");
  const std::string wine_prefix = "WINEPREFIX=" + prefix.root.string();
  FakeProc proc;
  proc.add(7, {.args = {"C:\\Games\\EA SPORTS FC 27\\FC27_Trial.exe"}, .exe = "/usr/bin/wine64-preloader",
               .environment = {wine_prefix}});
  EXPECT_EQ(running_game_exe(proc.path()), std::nullopt);
  // Windows paths ignore letter case, and so does Wine.
  proc.add(8, {.args = {"C:\\GAMES\\ea sports fc 27\\fc27.EXE"}, .exe = "/usr/bin/wine64-preloader",
               .environment = {wine_prefix}});
  // The argument's letter case differs from the disk, yet the canonical path of the real file is
  // returned, with its case as stored on disk.
  EXPECT_EQ(running_game_exe(proc.path()), fs::canonical(prefix.game()).string());
}

}  // namespace
}  // namespace kv::game

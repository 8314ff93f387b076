// The launcher's game commands over a process list and a home folder of the test's own: whether
// the game runs, its display mode and the switch to borderless, and the launch through Steam.
#include <gtest/gtest.h>

#include "processes.hpp"
#include "shell_rig.hpp"
#include "support/env_var.hpp"

namespace kv::lib {
namespace {

namespace fs = std::filesystem;
using kvtest::slurp;
using kvtest::spit;

// Fixture for the game commands. The rig's test folder gets a home folder and a local-data folder,
// and HOME and LOCALAPPDATA point at them. The file fcsetup.ini starts out missing, and pid 4242
// stands for the running game.
class GameCommands : public ::testing::Test, public ShellRig {
 protected:
  // Member initialisers run before this body, so both variables already point into the test's
  // folder. The body only creates the folders, so each test starts without a settings file but can
  // write one.
  GameCommands() {
    fs::create_directories(dir / "home");
    fs::create_directories(settings.parent_path());
  }
  // game_runs registers pid 4242 in the list that shell_processes() returns, so the destructor
  // takes it out again.
  ~GameCommands() override { shell_processes().remove(4242); }

  // The shape the running-game check must recognise: a wine preloader executable whose arguments
  // and comm name FC27.exe.
  void game_runs() {
    shell_processes().add(4242, {.args = {"C:\\Games\\FC27.exe"}, .exe = "/usr/bin/wine64-preloader", .comm = "FC27.exe"});
  }

  kvtest::EnvVar home{"HOME", (dir / "home").c_str()};
  kvtest::EnvVar local{"LOCALAPPDATA", (dir / "local").c_str()};
  const fs::path settings = dir / "local" / "EA SPORTS FC 27" / "fcsetup.ini";
};

TEST_F(GameCommands, DisplayModeAndTheSwitchToBorderless) {
  // The answer always starts with the path and the exists flag, and each check appends the rest.
  const std::string status = R"({"path":")" + settings.string() + R"(","exists":)";
  EXPECT_EQ(call("setup_status"), status + R"(false,"mode":"unknown"})");
  // With no settings file, the OS error text is passed through after the setup_read_failed prefix.
  EXPECT_EQ(call("set_borderless").error(), "setup_read_failed:No such file or directory (os error 2)");

  spit(settings, "FULLSCREEN=1\r\nWINDOWED_BORDERLESS=0\r\nVSYNC=1");
  EXPECT_EQ(call("setup_status"), status + R"(true,"mode":"fullscreen"})");
  EXPECT_EQ(call("set_borderless"), status + R"(true,"mode":"borderless"})");
  // Only the borderless line is rewritten, as " = 1" with spaces. The CRLF endings and the other
  // lines stay, and FULLSCREEN=1 no longer decides the mode.
  EXPECT_EQ(slurp(settings), "FULLSCREEN=1\r\nWINDOWED_BORDERLESS = 1\r\nVSYNC=1");
  // The untouched original is kept beside the file under the ".kestavo.bak" suffix.
  EXPECT_EQ(slurp(settings.string() + ".kestavo.bak"), "FULLSCREEN=1\r\nWINDOWED_BORDERLESS=0\r\nVSYNC=1");

  EXPECT_EQ(call("game_running"), "false");
  game_runs();
  EXPECT_EQ(call("game_running", R"({"ignored":true})"), "true");
  EXPECT_EQ(call("set_borderless").error(), "game_running_setup") << "refused even when already borderless";

  kvtest::EnvVar no_local{"LOCALAPPDATA", nullptr};
  EXPECT_EQ(call("setup_status").error(), "setup_no_localappdata");
}

TEST_F(GameCommands, LaunchHandsSteamItsAddress) {
  EXPECT_EQ(call("launch_game").error(), "game_not_found");

  const fs::path steam = dir / "home" / ".steam" / "steam" / "steamapps";
  fs::create_directories(steam / "common" / "EA SPORTS FC 27");
  // A manifest that links appid 2669320 to the install folder, plus an executable in that folder,
  // is what makes the game found.
  spit(steam / "appmanifest_2669320.acf", "\"AppState\"\n{\n\t\"appid\"\t\t\"2669320\"\n\t\"installdir\"\t\t\"EA SPORTS FC 27\"\n}\n");
  spit(steam / "common" / "EA SPORTS FC 27" / "FC27.exe", "MZ");
  EXPECT_EQ(call("launch_game"), "null");
  EXPECT_EQ(desktop.opened(), std::vector<std::string>{"steam://rungameid/2669320"});

  // Opening fails until fail_open(std::nullopt) clears it, and the error carries the desktop's
  // message after browser_failed.
  desktop.fail_open("No such file or directory (os error 2)");
  EXPECT_EQ(call("launch_game").error(), "browser_failed:No such file or directory (os error 2)");
  desktop.fail_open(std::nullopt);

  // Sync and launch: a running game is not started again.
  game_runs();
  EXPECT_EQ(call("launch_game").error(), "game_already_running");
  app->session.set(GameSession::main_menu);
  app->start_extension_watchdog = [](u64) {};
  // With the game running, sync_and_launch opens one address, and it is not the Steam one.
  ASSERT_TRUE(call("sync_and_launch").has_value());
  ASSERT_EQ(desktop.opened().size(), 2u) << "the Web App opened, the game not started again";
  EXPECT_NE(desktop.opened()[1], "steam://rungameid/2669320");
}

}  // namespace
}  // namespace kv::lib

// kvx installs and kvx setup, on folders of the test's own making.
#include <gtest/gtest.h>

#include "json/json.hpp"
#include "support/env_var.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using kvtest::spit;

// Serializes the path as a JSON string, so the expected lines carry the same quoting and escaping
// that the command prints for paths.
std::string quoted(const fs::path& p) { return kv::json::dump(kv::json::Value(p.string())); }

// HOME points at an empty temporary folder, so the first run finds no install and prints only the
// game_not_found line; the later runs add a `steam` install under HOME and an `epic` one that is
// reached only through --epic-dir.
TEST(KvxGame, InstallsAndTheLaunchTheyGive) {
  kvtest::TempDir dir;
  kvtest::EnvVar home("HOME", dir.path().c_str());
  auto r = kvtest::run_kvx({"installs"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "{\"error\":\"game_not_found\"}\n");

  const fs::path common = dir / ".steam" / "steam" / "steamapps" / "common" / "EA SPORTS FC 27";
  fs::create_directories(common);
  spit(common / "FC27.exe", "MZ");
  // The manifest's installdir names the folder under common that holds FC27.exe; the manifest text
  // holds no id, so the expected `steam` id can only come from the manifest's file name.
  spit(dir / ".steam" / "steam" / "steamapps" / "appmanifest_2669320.acf",
       "\"AppState\"\n{\n\t\"installdir\"\t\t\"EA SPORTS FC 27\"\n}\n");
  fs::create_directories(dir / "epic");
  // The `epic` item's AppName becomes the install's id, and its InstallLocation joined with
  // LaunchExecutable becomes its exe.
  spit(dir / "epic" / "fc.item", kv::json::dump(kv::json::Value{{"AppName", "Sugar"},
                                                                {"InstallLocation", (dir / "epic game").string()},
                                                                {"LaunchExecutable", "FC27.exe"}}));
  fs::create_directories(dir / "epic game");
  spit(dir / "epic game" / "FC27.exe", "MZ");
  const std::string installs = R"({"kind":"steam","id":"2669320","exe":)" + quoted(common / "FC27.exe") + "}\n" +
                               R"({"kind":"epic","id":"Sugar","exe":)" + quoted(dir / "epic game" / "FC27.exe") + "}\n";
  // Without --game-exe the launch line is the `steam` install's URL, even though both installs are
  // listed.
  r = kvtest::run_kvx({"installs", "--epic-dir", (dir / "epic").string()});
  EXPECT_EQ(r.out, installs + "{\"launch\":\"steam://rungameid/2669320\"}\n");
  // When --game-exe names the `epic` install's exe, the launch becomes that install's launcher URL
  // instead.
  r = kvtest::run_kvx({"installs", "--epic-dir", (dir / "epic").string(), "--game-exe",
                       (dir / "epic game" / "FC27.exe").string()});
  EXPECT_EQ(r.out, installs + "{\"launch\":\"com.epicgames.launcher://apps/Sugar?action=launch&silent=true\"}\n");
  fs::create_directories(dir / "own");
  spit(dir / "own" / "FC27.exe", "MZ");
  // An exe that matches no listed install is spawned directly, with its own folder as cwd; with no
  // --epic-dir only the first line of installs, the `steam` one, is listed.
  r = kvtest::run_kvx({"installs", "--game-exe", (dir / "own" / "FC27.exe").string()});
  EXPECT_EQ(r.out, installs.substr(0, installs.find('\n') + 1) + "{\"spawn\":" + quoted(dir / "own" / "FC27.exe") +
                       ",\"cwd\":" + quoted(dir / "own") + "}\n");
  // A flag given without its value is a usage error and exits with status 2.
  EXPECT_EQ(kvtest::run_kvx({"installs", "--epic-dir"}).status, 2);
}

TEST(KvxGame, SetupStatusAndTheSwitch) {
  kvtest::TempDir dir;
  kvtest::EnvVar home("HOME", dir.path().c_str());
  // With LOCALAPPDATA unset, setup cannot locate the ini and fails with status 1.
  kvtest::EnvVar local("LOCALAPPDATA", nullptr);
  kvtest::EnvVar proc("KVX_TEST_PROC_ROOT", (dir / "no processes").c_str());
  fs::create_directories(dir / "no processes");
  auto r = kvtest::run_kvx({"setup"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "error: setup_no_localappdata\n");

  kvtest::EnvVar local_set("LOCALAPPDATA", (dir / "local").c_str());
  const fs::path ini = dir / "local" / "EA SPORTS FC 27" / "fcsetup.ini";
  r = kvtest::run_kvx({"setup"});
  EXPECT_EQ(r.status, 0);
  // A missing ini is still a status report with exit 0, exists false and mode "unknown"; only the
  // --borderless switch, which must read the file, fails on it.
  EXPECT_EQ(r.out, "{\"path\":" + quoted(ini) + ",\"exists\":false,\"mode\":\"unknown\"}\n");
  r = kvtest::run_kvx({"setup", "--borderless"});
  EXPECT_EQ(r.out, "error: setup_read_failed:No such file or directory (os error 2)\n");

  fs::create_directories(ini.parent_path());
  // The file uses CRLF endings and starts in fullscreen, so the switch has a line to rewrite.
  spit(ini, "FULLSCREEN=1\r\nWINDOWED_BORDERLESS=0\r\n");
  EXPECT_EQ(kvtest::run_kvx({"setup"}).out, "{\"path\":" + quoted(ini) + ",\"exists\":true,\"mode\":\"fullscreen\"}\n");
  r = kvtest::run_kvx({"setup", "--borderless"});
  EXPECT_EQ(r.out, "{\"path\":" + quoted(ini) + ",\"exists\":true,\"mode\":\"borderless\"}\n");
  // The switch rewrites only the WINDOWED_BORDERLESS line, as "KEY = 1", and keeps FULLSCREEN=1
  // and the CRLF endings; the reported mode is borderless although FULLSCREEN still reads 1.
  EXPECT_EQ(kvtest::slurp(ini), "FULLSCREEN=1\r\nWINDOWED_BORDERLESS = 1\r\n");
  // An unknown flag is a usage error, status 2.
  EXPECT_EQ(kvtest::run_kvx({"setup", "--other"}).status, 2);
}

}  // namespace

// Diagnostics mode: switching on and off, expiry, the 800 pictures of a session, and pruning
// that keeps the three newest sessions without following or removing anything else.
#include <gtest/gtest.h>

#include <unistd.h>

#include "base/clock.hpp"
#include "diag/diagnostics.hpp"
#include "lib/app_state.hpp"
#include "lib/commands/command.hpp"
#include "platform/fake/fake_desktop.hpp"
#include "support/env_var.hpp"
#include "support/temp_dir.hpp"
#include "unit/shell/call.hpp"

namespace kv::lib {
namespace {

using kvtest::slurp;
using kvtest::spit;
using kvtest::TempDir;
namespace fs = std::filesystem;

// The `tz` member is initialised before the constructor body, so the `tzset` call there makes the
// C library reread TZ as UTC. Session folder names in these tests therefore equal the clock's
// start time in UTC, formatted as year-month-day_hour-minute-second.
class Diagnostics : public ::testing::Test {
 protected:
  Diagnostics() {
    ::tzset();
    // Pointing the data directory at the temporary folder keeps tracking.log and the diagnostics
    // folder inside it.
    AppState::Init init;
    init.data_dir = dir.path();
    app = std::make_unique<AppState>(desktop, std::move(init));
  }
  ~Diagnostics() override { ::tzset(); }

  platform::CommandReply call(std::string name, std::string args = "{}") {
    return kvtest::call_command(*app, name, args);
  }
  fs::path diagnostics() const { return dir.path() / "diagnostics"; }

  kvtest::EnvVar tz{"TZ", "UTC"};
  TempDir dir;
  TestClock clock{1'700'000'000'000};  // 2023-11-14 22:13:20 UTC
  fake::FakeDesktop desktop;
  std::unique_ptr<AppState> app;
};

// The 1800 answered is 30 minutes in seconds. After 1.5 s the status shows 1798, so partial
// seconds are dropped. At 1799.999 s the session is still on with 0 left; one millisecond later it
// is over, takes no pictures and writes no log line.
TEST_F(Diagnostics, ASessionRunsThirtyMinutesWithItsFolderAndLogCopy) {
  spit(dir / "tracking.log", "1 before\n");
  EXPECT_EQ(*call("diagnostics_status"), R"({"remaining":null})");
  EXPECT_EQ(*call("set_diagnostics", R"({"on":true})"), R"({"remaining":1800})");
  const fs::path session = diagnostics() / "2023-11-14_22-13-20";
  // The existing log is copied into the session before the ON line is appended to it.
  EXPECT_EQ(slurp(session / "tracking-before.log"), "1 before\n");
  EXPECT_TRUE(slurp(dir / "tracking.log")
                  .ends_with(" diagnostics: ON for 30 minutes \u2013 pictures in " + session.string() + "\n"));
  EXPECT_EQ(app->diagnostics_folder(), session);

  clock.advance(std::chrono::milliseconds(1500));
  EXPECT_EQ(*call("diagnostics_status"), R"({"remaining":1798})");
  clock.advance(std::chrono::seconds(1798) + std::chrono::milliseconds(499));
  EXPECT_EQ(app->diagnostics_active(), (DiagnosticsCheck{true, 0}));
  const std::string log = slurp(dir / "tracking.log");
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(*call("diagnostics_status"), R"({"remaining":null})");
  EXPECT_FALSE(app->next_diagnostic_picture());
  EXPECT_EQ(slurp(dir / "tracking.log"), log) << "no line for the end of a session";

  EXPECT_EQ(*call("set_diagnostics", R"({"on":false})"), R"({"remaining":null})");
  // Switching off always writes an OFF line, even when no session is running.
  EXPECT_TRUE(slurp(dir / "tracking.log").ends_with(" diagnostics: OFF\n")) << "also when it was off";
}

// Picture numbers run from 1 to 800, with file names zero-padded to four digits. After the 800th,
// requests yield nothing while the session stays on. Switching on again within the same second
// reuses the folder and restarts the numbering at 1.
TEST_F(Diagnostics, ASessionTakesAtMost800NumberedPicturesAndARestartCountsAgain) {
  ASSERT_TRUE(call("set_diagnostics", R"({"on":true})"));
  const fs::path session = diagnostics() / "2023-11-14_22-13-20";
  EXPECT_EQ(app->next_diagnostic_picture(), (DiagnosticPicture{session, 1, "0001.jpg"}));
  for (u32 n = 2; n < 800; ++n) ASSERT_TRUE(app->next_diagnostic_picture());
  EXPECT_EQ(app->next_diagnostic_picture(), (DiagnosticPicture{session, 800, "0800.jpg"}));
  EXPECT_FALSE(app->next_diagnostic_picture());
  EXPECT_TRUE(app->diagnostics_active().on) << "the session stays on until its end";

  // Within the same second the same folder is used again, from number 1.
  ASSERT_TRUE(call("set_diagnostics", R"({"on":true})"));
  EXPECT_EQ(app->next_diagnostic_picture()->number, 1u);
}

// Five real session folders exist once the new session starts: 01, 02, 03, 04 and the new one.
// Only the three newest survive; 01 goes with its picture, and 02 goes with the link inside it
// without the link being followed, so the file elsewhere keeps its content.
TEST_F(Diagnostics, PruningKeepsTheThreeNewestRealSessionFolders) {
  TempDir elsewhere;
  spit(elsewhere / "precious", "keep me");
  fs::create_directories(diagnostics());
  for (const char* name : {"2023-01-01_00-00-00", "2023-02-01_00-00-00", "2023-03-01_00-00-00", "2023-04-01_00-00-00"})
    fs::create_directories(diagnostics() / name);
  spit(diagnostics() / "2023-01-01_00-00-00" / "0001.jpg", "x");
  // A link of the session form (to a folder elsewhere), a file and a folder of another name are
  // neither counted nor removed, nor is anything followed.
  fs::create_directory_symlink(elsewhere.path(), diagnostics() / "2000-01-01_00-00-00");
  fs::create_directory_symlink(elsewhere.path(), diagnostics() / "2023-02-01_00-00-00" / "link");
  spit(diagnostics() / "1999-01-01_00-00-00", "a file");
  fs::create_directories(diagnostics() / "notes");

  ASSERT_TRUE(call("set_diagnostics", R"({"on":true})"));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(diagnostics())) left.push_back(e.path().filename().string());
  std::ranges::sort(left);
  EXPECT_EQ(left, (std::vector<std::string>{"1999-01-01_00-00-00", "2000-01-01_00-00-00", "2023-03-01_00-00-00",
                                            "2023-04-01_00-00-00", "2023-11-14_22-13-20", "notes"}));
  EXPECT_EQ(slurp(elsewhere / "precious"), "keep me");
}

// A file at the diagnostics path makes switching on fail with an error ending in "(os error 20)".
// Nothing is enabled and no log is written. `open_diagnostics` fails the same way until the file
// is removed.
TEST_F(Diagnostics, FailuresAreAnsweredAndChangeNothing) {
  spit(dir / "diagnostics", "a file where the folder should be");
  const auto on = call("set_diagnostics", R"({"on":true})");
  ASSERT_FALSE(on);
  EXPECT_TRUE(on.error().ends_with("(os error 20)")) << on.error();
  EXPECT_FALSE(app->diagnostics_active().on);
  EXPECT_FALSE(fs::exists(dir / "tracking.log"));
  EXPECT_TRUE(call("open_diagnostics").error().ends_with("(os error 20)"));

  fs::remove(dir / "diagnostics");
  EXPECT_EQ(*call("open_diagnostics"), "null");
  EXPECT_EQ(desktop.opened(), (std::vector<std::string>{diagnostics().string()}));
  desktop.fail_open("xdg-open: No such file or directory (os error 2)");
  // A failure of the desktop opener is answered with its message behind an "open_folder_failed:"
  // prefix.
  EXPECT_EQ(call("open_diagnostics").error(), "open_folder_failed:xdg-open: No such file or directory (os error 2)");
}

// `open_url` checks a local path before handing it on. A missing one is answered with a
// "browser_failed:" error and never reaches the desktop. An existing folder and a web address are
// both passed on, in call order.
TEST(OpenUrl, ALocalPathThatDoesNotExistIsToldBeforeTheHandlerRuns) {
  TempDir dir;
  fake::FakeDesktop desktop;
  AppState::Init init;
  init.data_dir = dir.path();
  AppState app(desktop, std::move(init));
  EXPECT_EQ(app.open_url((dir / "missing").string()).error(), "browser_failed:No such file or directory (os error 2)");
  EXPECT_TRUE(app.open_url(dir.path().string()));
  EXPECT_TRUE(app.open_url("https://www.ea.com/"));
  EXPECT_EQ(desktop.opened(), (std::vector<std::string>{dir.path().string(), "https://www.ea.com/"}));
}

}  // namespace
}  // namespace kv::lib

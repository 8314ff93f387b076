// The tracking loop against the real program on a virtual display with a window manager: a
// stand-in game (named FC27.exe, in the test's own process list) shows a generated set page at
// 1920x1080 over the whole screen; the program reads it with Tesseract, reports it, keeps the game
// active through its notices, and when the game closes ends the session and suggests a sync.
#include <gtest/gtest.h>

#include <filesystem>

#include "json/json.hpp"
#include "support/desktop_session.hpp"
#include "support/event_log.hpp"
#include "support/own_home.hpp"
#include "support/process.hpp"
#include "support/run.hpp"
#include "support/standin.hpp"
#include "support/temp_dir.hpp"

namespace {

using kv::json::Value;
using kvtest::slurp;
using kvtest::wait_for;
using namespace std::chrono_literals;

// A set page of the fixture club's "Heroes" set.
constexpr const char* heroes_scene = R"({
  "page": "set",
  "title": "Heroes",
  "total": 412,
  "base": 380,
  "bonus": 32,
  "grade": "C",
  "tiles": 10,
  "slots": [
    {"slot": 0, "points": 120, "rating": 88, "position": "ST", "flag": "eng"},
    {"slot": 1, "points": 95, "rating": 86, "position": "CAM", "flag": "fra"},
    {"slot": 2, "points": 165, "rating": 91, "position": "CB", "flag": "bra"}
  ]
})";

std::string active_window() { return kvtest::xdotool({"getactivewindow"}); }

class Tracking : public kvtest::DesktopSession {
 protected:
  Tracking() {
    kvtest::use_recording_opener(dir.path());
    std::filesystem::create_directories(data());
    ::setenv("LOCALAPPDATA", (dir / "local").c_str(), 1);
    ::setenv("KVX_TEST_BRIDGE_PORT", "0", 1);
    ::setenv("KVX_TEST_PROC_ROOT", processes.path().c_str(), 1);
  }

  kvtest::ProcView processes;
  kvtest::EventLog events{dir / "events.log"};
};

TEST_F(Tracking, ReadsTheGamesPageAndFollowsTheSessionToItsEnd) {
  // The page, drawn at the screen's size.
  kvtest::spit(dir / "heroes.json", heroes_scene);
  const auto page = dir / "page";
  const auto drawn = kvtest::run_program(KVX_GENPAGE, {(dir / "heroes.json").string(), "--size", "1920x1080", "--out",
                                                       page.string()});
  ASSERT_EQ(drawn.status, 0) << drawn.out;

  // The fixture club, a paired extension (the reminder needs one) and the default "remind".
  std::filesystem::copy_file(std::filesystem::path(KVX_FIXTURE_CLUB) / "snapshot.json", data() / "snapshot.json");
  kvtest::spit(data() / "pairing.json", R"({"token":")" + std::string(64, 'a') + R"(","extension_version":null})");

  start({"--autostart"});
  ASSERT_TRUE(wait_for([&] { return kvtest::kvx_call("sync_summary").has_value(); })) << slurp(log());
  ASSERT_TRUE(events.start());

  {
    std::filesystem::create_directories(dir / "game");
    kvtest::Standin game(dir / "game", "FC27.exe",
                         {.args = {"--size", "1920x1080", "--at", "0,0", "--undecorated", "--png",
                                   (page / "page.png").string()}});
    ASSERT_NE(game.window(), 0u) << "the stand-in game did not come up";
    processes.add(game.pid());
    kvtest::run_program("/usr/bin/xdotool", {"windowactivate", "--sync", std::to_string(game.window())});
    const std::string game_id = std::to_string(game.window());
    ASSERT_TRUE(wait_for([&] { return active_window() == game_id; }, 10s));

    // The page is read and reported, and the report is the current page. A frame read by the
    // sanitized program on a machine busy with other tests can take many seconds.
    const auto changed = events.payloads("page-changed", 1, 180s);
    ASSERT_EQ(changed.size(), 1u) << slurp(data() / "tracking.log") << slurp(log());
    const auto report = kv::json::parse(changed[0]);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ((*report)["set_name"], "Heroes");
    const auto current = call("current_page");
    ASSERT_TRUE(current.has_value()) << current.error();
    EXPECT_EQ(*current, *report);
    EXPECT_NE(slurp(data() / "tracking.log").find("session: Unknown \u2192 InUltimateTeam"), std::string::npos)
        << slurp(data() / "tracking.log");

    // The notices never take the focus from the game.
    EXPECT_TRUE(wait_for([&] { return call("game_session").value_or(Value()) == "in_ultimate_team"; }, 30s));
    EXPECT_EQ(active_window(), game_id);
  }

  // Closed: two process checks without the game, then the reminder.
  // The reminder's line follows the session's by as long as the notice takes to show.
  const std::string reminder = "sync after play: reminder shown (Sync only in the launcher)";
  ASSERT_TRUE(wait_for([&] { return slurp(data() / "tracking.log").find(reminder) != std::string::npos; }, 60s))
      << slurp(data() / "tracking.log");
  const std::string tracking_log = slurp(data() / "tracking.log");
  EXPECT_NE(tracking_log.find("session: InUltimateTeam \u2192 Closed"), std::string::npos) << tracking_log;
  EXPECT_LT(tracking_log.find("\u2192 Closed"), tracking_log.find(reminder)) << tracking_log;
  EXPECT_EQ(events.payloads("sync-suggested", 1), std::vector<std::string>{"true"});
  EXPECT_EQ(call("game_session").value_or(Value()), "closed");
}

}  // namespace

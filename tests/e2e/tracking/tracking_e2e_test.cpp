// The tracking loop against the real program on a virtual display with a window manager: a
// stand-in game (named FC27.exe, in the test's own process list) shows a generated set page at
// 1920x1080 over the whole screen; the program reads it with Tesseract, reports it, keeps the game
// active through its notices, and when the game closes ends the session and suggests a sync. A game
// that makes its window again under the same X id, behind another program's window, is read again,
// in a match too.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>

#include "json/json.hpp"
#include "scan/png.hpp"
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

// The game destroys its window and makes another, which the X server gives the same id, while
// another program's full-screen window stays in front: only a capture of the game window can read
// the new window's page.
class GameWindowMadeAgain : public Tracking {
 protected:
  // The page of a scene at the screen's size; `light`: dark ink on a light ground. The game's pages
  // change through animations that the loop sees as motion; these change at once, so a page follows
  // a light one, which it differs from enough to be read.
  std::filesystem::path draw(const std::string& name, const std::string& scene, bool light = false) {
    kvtest::spit(dir / (name + ".json"), scene);
    const auto out = dir / name;
    const auto drawn = kvtest::run_program(KVX_GENPAGE, {(dir / (name + ".json")).string(), "--size", "1920x1080",
                                                         "--out", out.string()});
    EXPECT_EQ(drawn.status, 0) << drawn.out;
    if (light) {
      auto page = kv::scan::read_png_frame(out / "page.png");
      EXPECT_TRUE(page.has_value());
      if (!page) return {};
      for (std::size_t i = 0; i < page->pixels.size(); ++i)
        if (i % 4 != 3) page->pixels[i] = static_cast<kv::u8>(255 - page->pixels[i]);
      EXPECT_TRUE(kv::scan::write_png_frame(out / "page.png", *page).has_value());
    }
    return out / "page.png";
  }

  // The program with the fixture club, the game showing `first` (and `then` once it makes its
  // window again), and the other program's window in front of it, focused.
  void start_behind_cover(const std::filesystem::path& first, const std::filesystem::path& then) {
    std::filesystem::copy_file(std::filesystem::path(KVX_FIXTURE_CLUB) / "snapshot.json", data() / "snapshot.json");
    start({"--autostart"});
    ASSERT_TRUE(wait_for([&] { return kvtest::kvx_call("sync_summary").has_value(); })) << slurp(log());
    ASSERT_TRUE(events.start());
    std::filesystem::create_directories(dir / "game");
    game.emplace(dir / "game", "FC27.exe",
                 kvtest::Standin::Options{.args = {"--size", "1920x1080", "--at", "0,0", "--undecorated", "--png",
                                                   first.string(), "--then-png", then.string()}});
    ASSERT_NE(game->window(), 0u) << "the stand-in game did not come up";
    processes.add(game->pid());
    std::filesystem::create_directories(dir / "other");
    cover.emplace(dir / "other", "editor",
                  kvtest::Standin::Options{.args = {"--size", "1920x1080", "--at", "0,0", "--undecorated", "--above"}});
    ASSERT_NE(cover->window(), 0u) << "the other program's window did not come up";
    focus_cover();
  }

  void focus_cover() {
    const std::string id = std::to_string(cover->window());
    kvtest::run_program("/usr/bin/xdotool", {"windowactivate", "--sync", id});
    ASSERT_TRUE(wait_for([&] { return active_window() == id; }, 10s));
  }

  bool logged(const std::string& line, std::chrono::milliseconds limit = 60s) {
    return wait_for([&] { return slurp(data() / "tracking.log").find(line) != std::string::npos; }, limit);
  }

  // Has the game make its window again and waits until the window under the old id is the new
  // one; the other program's window gets the focus back. When that was.
  std::chrono::steady_clock::time_point make_window_again() {
    const std::uint64_t id = game->window();
    ::kill(game->pid(), SIGUSR1);
    EXPECT_TRUE(wait_for([&] { return kvtest::window_name(id) == "stand-in game (re-created)" && kvtest::mapped(id); },
                         10s))
        << "no new window under the id " << id;
    const auto at = std::chrono::steady_clock::now();
    focus_cover();
    return at;
  }

  // Whether "page-changed" came for the set.
  bool page_changed_for(const std::string& set_name) const {
    for (const auto& [event, payload] : events.events()) {
      if (event != "page-changed") continue;
      const auto report = kv::json::parse(payload);
      if (report && (*report)["set_name"] == set_name) return true;
    }
    return false;
  }

  static double seconds_since(std::chrono::steady_clock::time_point at) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - at).count();
  }

  std::optional<kvtest::Standin> game;
  std::optional<kvtest::Standin> cover;
};

// Navigation words at the top of a page, which tell a probe the page is in Ultimate Team.
constexpr const char* navigation = R"("texts": [
    {"text": "Club", "x": 420, "y": 60, "size": 26},
    {"text": "Squads", "x": 560, "y": 60, "size": 26},
    {"text": "Store", "x": 740, "y": 60, "size": 26}
  ])";

std::string heroes_with_navigation() {
  std::string scene = heroes_scene;
  scene.insert(scene.rfind('}'), std::string(",\n  ") + navigation + "\n");
  return scene;
}

TEST_F(GameWindowMadeAgain, TheNewWindowsSetPageIsReadBehindAnotherProgram) {
  const auto menu = draw("menu", std::string(R"({"page": "other", )") + navigation + "}", true);
  const auto heroes = draw("heroes", heroes_scene);
  start_behind_cover(menu, heroes);
  if (HasFatalFailure()) return;
  // The first window was read, and the watch has watched it.
  ASSERT_TRUE(logged("session: Unknown \u2192 InUltimateTeam")) << slurp(data() / "tracking.log") << slurp(log());
  ASSERT_TRUE(logged("watch: continuous watching of the game window started")) << slurp(data() / "tracking.log");

  // Seconds after the window is made again in a plain build; the wait is long for a sanitized one
  // reading with Tesseract on a loaded machine. How long it took is printed.
  const auto again = make_window_again();
  const bool read = wait_for([&] { return page_changed_for("Heroes"); }, 90s);
  std::printf("page-changed %.1f s after the window was made again\n", seconds_since(again));
  EXPECT_TRUE(read) << slurp(data() / "tracking.log");
  EXPECT_EQ(active_window(), std::to_string(cover->window()));
}

TEST_F(GameWindowMadeAgain, AMatchEndsWhenTheNewWindowShowsUltimateTeam) {
  const auto match = draw("match", R"({"page": "other", "texts": [
    {"text": "Searching for Opponent", "x": 1000, "y": 560, "size": 40, "align": "centre"}
  ]})", true);
  const auto heroes = draw("heroes", heroes_with_navigation());
  start_behind_cover(match, heroes);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(logged("session: Unknown \u2192 InMatch")) << slurp(data() / "tracking.log") << slurp(log());
  // In a match the loop looks at the game every 5 s: long enough for it to have captured the first
  // window at least once.
  std::this_thread::sleep_for(8s);

  const auto again = make_window_again();
  const bool back = logged("session: InMatch \u2192 InUltimateTeam", 60s);
  std::printf("session back in Ultimate Team %.1f s after the window was made again\n", seconds_since(again));
  ASSERT_TRUE(back) << slurp(data() / "tracking.log");
  const bool read = wait_for([&] { return page_changed_for("Heroes"); }, 90s);
  std::printf("page-changed %.1f s after the window was made again\n", seconds_since(again));
  EXPECT_TRUE(read) << slurp(data() / "tracking.log");
}

}  // namespace

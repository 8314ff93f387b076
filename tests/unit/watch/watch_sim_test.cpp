// The continuous watch on a test clock (the simulator of kvx watch-sim): what it does pass by
// pass as the game session, a recorder and the game window change.
#include <gtest/gtest.h>

#include "json/json.hpp"
#include "platform/fake/watch_sim.hpp"
#include "watch/watch.hpp"

namespace kv::watch {
namespace {

// Each expected log entry is a JSON member without braces, which at() joins to a time; lines are
// compared as exact strings, so spacing and the dash must match what the simulator prints.
const std::string started = R"("log":"watch: continuous watching of the game window started")";
const std::string stopped = R"("log":"watch: continuous watching stopped")";
const std::string still =
    R"("log":"watch: no new frames (a still screen, or the game presented like fullscreen) – refreshing its picture every 2 s")";
const std::string again = R"("log":"watch: the game window sends frames again")";
const std::string recorder =
    R"("log":"watch: no new frames while a recorder runs – a new session is opened alongside the old one")";

// Builds one expected line with "at" first, e.g. at(300, R"("sleep":300)") gives
// {"at":300,"sleep":300}; the simulator's lines must use this key order and no spaces to compare
// equal.
std::string at(u64 ms, const std::string& what) { return "{\"at\":" + std::to_string(ms) + "," + what + "}"; }

// One scenario: a name for the failure trace, the JSON script fed to the simulator, and every line
// it must print, in order.
struct Case {
  const char* name;
  const char* scenario;
  std::vector<std::string> lines;
};

// The first case traces the stale rule: the look lands at 100 ms, so the request at 300 ms comes
// 200 ms after it and gets the frame, while the one at 700 ms comes 600 ms after and gets
// watch:stale; with a recorder running, the second case still serves the look from 100 ms at 1600
// ms.
TEST(WatchSim, PassByPass) {
  // Still screens show up 2 s after the last look (2100 after 100, 2500 after 500), with a new
  // session opened at that same moment; with a recorder the next session alongside waits 30 s
  // (3000, then 33000).
  const Case cases[] = {
      {"a request 0.2 s after the look gets its frame, 0.6 s after it is stale",
       R"({"until":1000,"steps":[{"at":0,"session":"in_ultimate_team","window":[1920,1080],"fill":50},
           {"at":300,"request":true},{"at":700,"request":true}]})",
       {at(0, R"("open":"ok")"), at(0, started), at(100, R"("look":50)"), at(300, R"("answer":"frame 1920x1080 50")"),
        at(700, R"("answer":"watch:stale")")}},
      {"with a recorder a picture 1.5 s old is still served",
       R"({"until":1700,"steps":[{"at":0,"session":"in_ultimate_team","recorder":true,"window":[640,360],"fill":8},
           {"at":1600,"request":true}]})",
       {at(0, R"("open":"ok")"), at(0, started), at(100, R"("look":8)"), at(1600, R"("answer":"frame 640x360 8")")}},
      {"a request before the new session's first frame; the still screen closes and reopens",
       R"({"until":3000,"steps":[{"at":0,"session":"in_ultimate_team","window":[640,360],"fill":9},
           {"at":2105,"request":true}]})",
       {at(0, R"("open":"ok")"), at(0, started), at(100, R"("look":9)"), at(2100, still), at(2100, R"("open":"ok")"),
        at(2105, R"("answer":"watch:no_frame_yet")"), at(2205, R"("look":9)")}},
      {"a match stops the watch in the next pass; a request then gets nothing at once",
       R"({"until":800,"steps":[{"at":0,"session":"in_ultimate_team","window":[640,360],"fill":7},
           {"at":250,"session":"in_match"},{"at":350,"request":true}]})",
       {at(0, R"("open":"ok")"), at(0, started), at(100, R"("look":7)"), at(300, stopped), at(300, R"("slot":"empty")"),
        at(300, R"("sleep":300)"), at(350, R"("answer":null)"), at(600, R"("sleep":300)")}},
      {"other_mode is watched every second while a recorder runs, and stops without it",
       R"({"until":2500,"continuous":false,"steps":[{"at":0,"session":"other_mode","recorder":true,
           "window":[640,360],"frames":true,"fill":3},{"at":1500,"recorder":false}]})",
       {at(0, R"("open":"ok")"), at(0, started), at(1000, R"("look":3)"), at(2000, R"("look":3)"), at(2000, stopped),
        at(2000, R"("slot":"empty")"), at(2000, R"("sleep":300)"), at(2300, R"("sleep":300)")}},
      {"continuous watching off and no recorder: nothing is watched",
       R"({"until":700,"continuous":false,"steps":[{"at":0,"session":"main_menu","window":[640,360]}]})",
       {at(0, R"("sleep":300)"), at(300, R"("sleep":300)"), at(600, R"("sleep":300)")}},
      {"no game window",
       R"({"until":900,"steps":[{"at":0,"session":"unknown"}]})",
       {at(0, R"("sleep":500)"), at(500, R"("sleep":500)")}},
      {"failed openings: one line, then 1, 2 and 3 s",
       R"({"until":6500,"steps":[{"at":0,"session":"unknown","window":[640,360],"fill":1,"open":"bad"},
           {"at":5500,"open":"ok"}]})",
       {at(0, R"("open":"watch:bad")"),
        at(0, R"("log":"watch: can't watch the game window (watch:bad) – looks fall back to the screen copy")"),
        at(0, R"("sleep":1000)"), at(1000, R"("open":"watch:bad")"), at(1000, R"("sleep":2000)"),
        at(3000, R"("open":"watch:bad")"), at(3000, R"("sleep":3000)"), at(6000, R"("open":"ok")"), at(6000, started),
        at(6100, R"("look":1)")}},
      {"a resized window fails its next frame; a new session follows at once, and until its first look a "
       "request gets nothing",
       R"({"until":450,"steps":[{"at":0,"session":"ut_selected","window":[1920,1080],"frames":true,"fill":20},
           {"at":250,"window":[1280,720]},{"at":350,"request":true},{"at":420,"request":true}]})",
       {at(0, R"("open":"ok")"), at(0, started), at(100, R"("look":20)"), at(200, R"("look":20)"),
        at(300, R"("slot":"empty")"), at(300, R"("open":"ok")"), at(350, R"("answer":null)"), at(400, R"("look":20)"),
        at(420, R"("look":20)"), at(420, R"("answer":"frame 1280x720 20")"), at(520, R"("look":20)")}},
      {"a new window replaces the session and the look",
       R"({"until":400,"steps":[{"at":0,"session":"main_menu","window":[640,360],"fill":4},{"at":150,"window":null},
           {"at":160,"window":[800,600],"fill":6}]})",
       {at(0, R"("open":"ok")"), at(0, started), at(100, R"("look":4)"), at(200, R"("slot":"empty")"),
        at(200, R"("open":"ok")"), at(300, R"("look":6)")}},
      {"with a recorder and no frames, a session alongside at most every 30 s",
       R"({"until":35000,"watch_ms":1000,"steps":[{"at":0,"session":"in_ultimate_team","recorder":true,
           "window":[640,360],"fill":5}]})",
       {at(0, R"("open":"ok")"), at(0, started), at(1000, R"("look":5)"), at(3000, recorder), at(3000, R"("open":"ok")"),
        at(4000, R"("look":5)"), at(33000, R"("open":"ok")"), at(34000, R"("look":5)")}},
      {"the no-frames line once per stretch; frames again after two looks of a session",
       R"({"until":8000,"watch_ms":500,"steps":[{"at":0,"session":"main_menu","window":[640,360],"fill":1},
           {"at":4000,"frames":true,"fill":2},{"at":5600,"frames":false}]})",
       {at(0, R"("open":"ok")"), at(0, started), at(500, R"("look":1)"), at(2500, still), at(2500, R"("open":"ok")"),
        at(3000, R"("look":1)"), at(4000, R"("look":2)"), at(4000, again), at(4500, R"("look":2)"),
        at(5000, R"("look":2)"), at(5500, R"("look":2)"), at(7500, still), at(7500, R"("open":"ok")"),
        at(8000, R"("look":2)")}},
  };
  // SCOPED_TRACE labels any failure with the case name; an ASSERT failure, a scenario the
  // simulator rejects, returns from the whole test, so the cases after it do not run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = fake::run_watch_scenario(c.scenario);
    ASSERT_TRUE(lines) << lines.error();
    // The whole list is compared, so an extra, missing or reordered line fails the case, even
    // among lines with the same time.
    EXPECT_EQ(*lines, c.lines);
  }
}

// The opening always fails with the given message, and the back-off sleeps 1, 2, ... 30 s and then
// stays at 30 s; the first thirty sleeps take 465 s, so the 31st starts at 465 s and the 32nd at
// 495 s, both within the 600 s run, which gives the bound of 32.
TEST(WatchSim, FailedOpeningsBackOffToThirtySeconds) {
  const auto lines = fake::run_watch_scenario(
      R"({"until":600000,"steps":[{"at":0,"session":"unknown","window":[640,360],"open":"no X extension Composite"}]})");
  ASSERT_TRUE(lines) << lines.error();
  std::vector<u64> sleeps;
  int logged = 0;
  for (const auto& line : *lines) {
    const auto v = *json::parse(line);
    // Integer division turns milliseconds into whole seconds and drops any remainder.
    if (v.contains("sleep")) sleeps.push_back(v["sleep"].get<u64>() / 1000);
    if (v.contains("log")) ++logged;
  }
  // Only one line carries "log": the failure is reported once, not at every retry, and no
  // "started" line appears.
  EXPECT_EQ(logged, 1);
  ASSERT_GE(sleeps.size(), 32u);
  for (u64 i = 0; i < sleeps.size(); ++i) EXPECT_EQ(sleeps[i], std::min<u64>(i + 1, 30)) << i;
}

// Each script must be rejected: no until, the session "lobby", steps out of time order, a zero
// window width, a request of false, a "speed" key, a fill above 255, a watch period of 0, an until
// past 3600000 ms, broken JSON and an empty open result.
TEST(WatchSim, MalformedScenarios) {
  for (const char* bad : {R"({"steps":[]})", R"({"until":100,"steps":[{"at":5,"session":"lobby"}]})",
                          R"({"until":100,"steps":[{"at":5},{"at":4}]})", R"({"until":100,"steps":[{"at":0,"window":[0,5]}]})",
                          R"({"until":100,"steps":[{"at":0,"request":false}]})", R"({"until":100,"speed":1})",
                          R"({"until":100,"steps":[{"at":0,"fill":256}]})", R"({"until":100,"watch_ms":0})",
                          R"({"until":3600001})", "[", R"({"until":100,"steps":[{"at":0,"open":""}]})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(fake::run_watch_scenario(bad).has_value());
  }
}

// A request is refused until a look has been put. Only one request waits, so a newer one marks the
// older as dropped. The waiting request raises a wake flag and is taken once by the watch side,
// whose send reaches the requester.
TEST(WatchSlots, ALaterRequestTakesTheWaitingOnesPlace) {
  WatchSlots slots;
  EXPECT_FALSE(slots.request().has_value());  // nothing is watched
  slots.put_look({}, mono_now());
  auto first = slots.request();
  auto second = slots.request();
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->dropped());
  EXPECT_FALSE(second->dropped());
  EXPECT_TRUE(slots.take_wake());
  auto sender = slots.take_request();
  ASSERT_TRUE(sender);
  EXPECT_FALSE(slots.take_request().has_value());
  sender->send(scan::CapturedFrame{1, 1, {0, 0, 0, 255}});
  // A zero timeout still succeeds because the frame was sent before the wait; the outer check is
  // that an answer came, the inner that it is a frame and not an error.
  const auto answer = second->wait_for(std::chrono::seconds(0));
  ASSERT_TRUE(answer && *answer);
  EXPECT_EQ((*answer)->width, 1u);

  // A requester that gave up leaves the answer nowhere.
  auto gone = slots.request();
  auto late = slots.take_request();
  // The requester is dropped before the send; no assertion follows, so the test passes as long as
  // the send returns with nobody left to receive it.
  gone.reset();
  late->send(std::unexpected(std::string("watch:stale")));
}

}  // namespace
}  // namespace kv::watch

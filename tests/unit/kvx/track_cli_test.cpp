/*
 * Runs kvx track on scenario files: a start time, an end time in milliseconds, tracking
 * preferences, and steps that at given times set the game process, its window, whether it is in
 * view, and the page shown as a fill value and OCR words. The command prints each log line, task,
 * notice and event with the millisecond it happened at, using a data folder that data_folder
 * prepares. A scenario the reader refuses prints one error, exits 1 and leaves no tracking.log.
 * detect-mode prints the mode that a page kind and its words give.
 */
#include <stdlib.h>

#include <gtest/gtest.h>

#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace {

// A data folder with an empty club and no packaged copies to merge.
std::filesystem::path data_folder(const kvtest::TempDir& dir) {
  // setenv changes LOCALAPPDATA for the whole test process, and each call sets it empty again.
  setenv("LOCALAPPDATA", "", 1);
  const auto data = dir / "data";
  std::filesystem::create_directories(data);
  return data;
}

// Two words near the top of the page, which detect-mode reads as an Ultimate Team page;
// match_words sits mid-page and reads as a match page.
constexpr const char* ut_words =
    R"([{"text":"Club","x":100,"y":50,"width":80,"height":30},{"text":"Store","x":300,"y":50,"width":80,"height":30}])";
constexpr const char* match_words =
    R"([{"text":"Searching","x":800,"y":500,"width":80,"height":30},{"text":"Opponent...","x":1000,"y":500,"width":80,"height":30}])";

// A game run through Ultimate Team and a match, then closed: the window tasks, the welcome, the
// match probes and the reminder after play, each at its time.
TEST(KvxTrack, GameRunFromUltimateTeamThroughAMatchToTheReminder) {
  kvtest::TempDir dir;
  const auto data = data_folder(dir);
  // watch_ms 500 sets the pace of the looks: the first step, at 0, shows in the output only at
  // 500.
  kvtest::spit(dir / "scenario.json",
               std::string(R"({"start_ms":1700000000000,"paired":true,"until":40000,)") +
                   R"("prefs":{"tracking":{"preset":"custom","continuous":false,"watch_ms":500}},"steps":[)" +
                   R"({"at":0,"process":true,"window":[0,0,1920,1080],"in_view":true,"page":{"fill":90,"words":)" +
                   ut_words + "}}," + R"({"at":5000,"page":{"fill":30,"words":)" + match_words + "}}," +
                   R"({"at":12000,"page":{"fill":90,"words":)" + ut_words + "}}," +
                   R"({"at":20000,"process":false,"window":null}]})");
  const auto r = kvtest::run_kvx({"track", (dir / "scenario.json").string(), data.string()});
  EXPECT_EQ(r.status, 0);
  // Not every change lands at its step's time: the match set at 5000 appears at once, but the
  // return at 12000 appears at 15000 and the close at 20000 at 32500; the welcome counts 0 players
  // because the club is empty.
  const std::string expected = R"x({"at":500,"log":"session: Unknown → InUltimateTeam"}
{"at":500,"task":"restore_missing_after_match"}
{"at":500,"notice":{"kind":"welcome","players":0},"seconds":6}
{"at":500,"event":"game-session","to":null,"payload":"in_ultimate_team"}
{"at":5000,"log":"session: InUltimateTeam → InMatch"}
{"at":5000,"task":"hide_windows_for_match"}
{"at":5000,"event":"game-session","to":null,"payload":"in_match"}
{"at":15000,"log":"session: InMatch → InUltimateTeam"}
{"at":15000,"task":"restore_missing_after_match"}
{"at":15000,"event":"game-session","to":null,"payload":"in_ultimate_team"}
{"at":20000,"log":"view: the game is not on screen – reads paused"}
{"at":32500,"log":"session: InUltimateTeam → Closed"}
{"at":32500,"event":"sync-suggested","to":null,"payload":true}
{"at":32500,"notice":{"kind":"sync","state":"suggest"},"seconds":20}
{"at":32500,"log":"sync after play: reminder shown (Sync only in the launcher)"}
{"at":32500,"event":"game-session","to":null,"payload":"closed"}
)x";
  EXPECT_EQ(r.out, expected);
}

TEST(KvxTrack, UsageLineAfterAMinute) {
  kvtest::TempDir dir;
  const auto data = data_folder(dir);
  kvtest::spit(dir / "scenario.json",
               R"({"until":60001,"usage":{"cpu_ms":0,"ram_mb":250},)"
               R"("prefs":{"tracking":{"preset":"custom","continuous":false,"watch_ms":1000}},)"
               R"("steps":[{"at":0,"process":true,"window":[0,0,1920,1080],"in_view":true,"overlay":true,"auto_scan":false,"page":{"fill":90}}]})");
  const auto r = kvtest::run_kvx({"track", (dir / "scenario.json").string(), data.string()});
  EXPECT_EQ(r.status, 0);
  // Only the usage line is printed, at 60000, inside until 60001; with watch_ms 1000 it counts 60
  // looks and 1 read.
  const std::string expected = R"({"at":60000,"log":"usage: Unknown + overlay · cpu 0.0 % of one core · ram 250 MB · looks 60 (continuous 0, game window 0) reads 1 (verified 0, corrected 0) capture errors 0 · TRACKING OFF"}
)";
  EXPECT_EQ(r.out, expected);
}

TEST(KvxTrack, AScenarioTheReaderRefusesRunsNothing) {
  kvtest::TempDir dir;
  const auto data = data_folder(dir);
  struct Case {
    const char* scenario;
    const char* error;
  };
  // Each case fails a different check, and the error names the field's path: the type of until,
  // the order of steps, the fill range 0 to 255, the window's four numbers, and an unknown read
  // kind, for which only the message's start is fixed.
  const Case cases[] = {
      {R"({"until":"x"})", "error: until: expected an unsigned 64-bit integer\n"},
      {R"({"until":5,"steps":[{"at":3},{"at":1}]})", "error: steps.1: at before the step above\n"},
      {R"({"until":5,"steps":[{"at":0,"page":{"fill":300}}]})", "error: steps.0.page.fill: expected an integer from 0 to 255\n"},
      {R"({"until":5,"steps":[{"at":0,"window":[1,2,3]}]})", "error: steps.0.window: expected [x, y, width, height]\n"},
      {R"({"until":5,"steps":[{"at":0,"page":{"fill":1,"read":{"kind":"Nonsense"}}}]})", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    kvtest::spit(dir / "scenario.json", c.scenario);
    const auto r = kvtest::run_kvx({"track", (dir / "scenario.json").string(), data.string()});
    EXPECT_EQ(r.status, 1);
    if (c.error) EXPECT_EQ(r.out, c.error);
    else EXPECT_TRUE(r.out.starts_with("error: steps.0.page.read")) << r.out;
    // No tracking.log means the refused scenario ran nothing at all.
    EXPECT_FALSE(std::filesystem::exists(data / "tracking.log"));
  }
}

TEST(KvxDetectMode, PrintsTheMode) {
  kvtest::TempDir dir;
  struct Case {
    const char* kind;
    const char* words;
    const char* mode;
  };
  // Kind Set gives UtPage even with no words, while Other with no words gives NoUtNavigation.
  const Case cases[] = {
      {"Other", match_words, "\"MatchPage\"\n"},
      {"Other", ut_words, "\"UtPage\"\n"},
      {"Set", "[]", "\"UtPage\"\n"},
      {"Other", "[]", "\"NoUtNavigation\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    kvtest::spit(dir / "page.json", std::string(R"({"height":1080,"kind":")") + c.kind + R"(","words":)" + c.words + "}");
    const auto r = kvtest::run_kvx({"detect-mode", (dir / "page.json").string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.mode);
  }
  // A page without kind is refused with status 1.
  kvtest::spit(dir / "page.json", R"({"height":1080,"words":[]})");
  const auto bad = kvtest::run_kvx({"detect-mode", (dir / "page.json").string()});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "error: missing member \"kind\"\n");
}

}  // namespace

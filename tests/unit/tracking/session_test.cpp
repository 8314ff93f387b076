/*
 * Tests the game-session tracker in four steps. detect_game_mode reads an OCR page into a
 * DetectedMode by rules tried in a fixed order. apply_detected_mode moves the session, and some
 * moves need two detections in a row. set_game_session carries out a change: posted window tasks,
 * notices, events, log lines, stopping a sync, the welcome and the after-play sync.
 * probe_game_mode looks at a page only while the session is unknown. Machine connects a
 * SessionHost to a recording fake app, recording windows, a store in a temporary folder and
 * lambdas over plain fields, so each case sets state directly and reads back what happened.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/clock.hpp"
#include "platform/fake/fake_app.hpp"
#include "store/store.hpp"
#include "support/temp_dir.hpp"
#include "tracking/session.hpp"

namespace {

using namespace kv;
using tracking::DetectedMode;
using S = GameSession;

// Only the vertical position varies between words. The default 500 on a 1080-high page sits well
// below the top band that navigation words must be in.
platform::OcrWord word(std::string text, f32 y = 500) { return {std::move(text), 100, y, 80, 30}; }

scan::OcrPage page_of(std::vector<platform::OcrWord> words, u32 height = 1080) {
  scan::OcrPage p;
  // Gives a 16:9 page; 1080 gives 1920 and 540 gives 960, both exact in integer division.
  p.width = height * 16 / 9;
  p.height = height;
  p.words = std::move(words);
  return p;
}

TEST(DetectGameMode, RulesInOrder) {
  struct Case {
    const char* what;
    std::vector<platform::OcrWord> words;
    bool recognised;
    DetectedMode mode;
  };
  // The cases follow these rules. The search rule wins even over two navigation words. A
  // recognised page wins over menu words. The menu rule needs three different menu words, so a
  // repeated KICK does not count twice. "Enter Ultimate Team" must be consecutive and must appear
  // with the menu words, and "Team." with a full stop still counts. A navigation word counts below
  // 16 % of the height (172.8 of 1080) but not at it.
  const std::vector<Case> cases = {
      {"searching for an opponent, over navigation words",
       {word("Searching"), word("Opponents"), word("Club", 10), word("Store", 10)}, true, DetectedMode::MatchPage},
      {"opponent's kit", {word("Opponent's"), word("Kit")}, false, DetectedMode::MatchPage},
      {"a short Opponent word is no match", {word("Searching"), word("Opponen")}, false, DetectedMode::NoUtNavigation},
      {"select the kit of the opponent", {word("Select"), word("kit"), word("opponent")}, false,
       DetectedMode::MatchPage},
      {"\"opponent\" must be exact for the kit rule", {word("Select"), word("kit"), word("Opponent")}, false,
       DetectedMode::NoUtNavigation},
      {"a recognised page before menu words", {word("ULTIMATE"), word("CAREER"), word("KICK")}, true,
       DetectedMode::UtPage},
      {"three menu words", {word("ULTIMATE"), word("CAREER"), word("KICK"), word("KICK")}, false, DetectedMode::MenuPage},
      {"a menu word counts once", {word("KICK"), word("KICK"), word("CAREER")}, false, DetectedMode::NoUtNavigation},
      {"Ultimate Team selected",
       {word("ULTIMATE"), word("MANAGER"), word("PLAYER"), word("Enter"), word("Ultimate"), word("Team.")}, false,
       DetectedMode::MenuUtSelected},
      {"Enter Ultimate Team apart",
       {word("Enter"), word("ULTIMATE"), word("Ultimate"), word("Team"), word("MANAGER"), word("PLAYER")}, false,
       DetectedMode::MenuPage},
      {"Enter Ultimate Team without the menu", {word("Enter"), word("Ultimate"), word("Team")}, false,
       DetectedMode::NoUtNavigation},
      {"two navigation words at the top", {word("Store", 100), word("SBC", 172)}, false, DetectedMode::UtPage},
      {"a navigation word at 16 % does not count", {word("Store", 100), word("SBC", 172.8f)}, false,
       DetectedMode::NoUtNavigation},
      {"one navigation word", {word("Club", 10)}, false, DetectedMode::NoUtNavigation},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every page here is 1080 high.
    EXPECT_EQ(tracking::detect_game_mode(page_of(c.words), c.recognised), c.mode);
  }
}

// A recording window side: the tasks the session machine posts to the main thread.
struct Windows : OverlayToggles {
  // Filled only when posted tasks run, that is after app.pump(), not when they are posted.
  std::vector<std::string> tasks;
  void toggle_overlay() override { tasks.push_back("toggle_overlay"); }
  void toggle_missing_window() override { tasks.push_back("toggle_missing_window"); }
  void activate_overlay_from_pad() override { tasks.push_back("activate_overlay_from_pad"); }
  void hide_windows_for_match() override { tasks.push_back("hide_windows_for_match"); }
  void restore_missing_after_match() override { tasks.push_back("restore_missing_after_match"); }
};

// Every effect of a session change in the order it happened.
struct OrderedApp : fake::FakeApp {
  using FakeApp::FakeApp;
  // Notices, events and posts go into one list, so a test can check their order relative to each
  // other. Each override then forwards to FakeApp, so events_named and notices still work.
  std::vector<std::string> order;
  void emit(std::string_view event, std::string payload) override {
    order.push_back("event " + std::string(event) + " " + payload);
    FakeApp::emit(event, std::move(payload));
  }
  void show_notice(const json::Value& notice, u64 seconds) override {
    // Recorded as "notice <json> <seconds>s", e.g. "notice {...} 600s".
    order.push_back("notice " + json::dump(notice) + " " + std::to_string(seconds) + "s");
    FakeApp::show_notice(notice, seconds);
  }
  bool post_main(std::function<void()> task) override {
    order.push_back("post");
    return FakeApp::post_main(std::move(task));
  }
};

// The host's lambdas capture this, so each Machine is used where it was built and one is made
// fresh per case.
struct Machine {
  TestClock clock;
  // Members are initialised in declaration order, so dir must come before app and store, which
  // both use its path.
  kvtest::TempDir dir;
  OrderedApp app{dir.path()};
  Windows windows;
  // The lambda is called at once to build a Store whose data_dir is the temporary folder, which is
  // also where log() reads tracking.log.
  store::StoreHandle store = store::make_store_handle([this] {
    store::Store s;
    s.data_dir = dir.path();
    return s;
  }());
  S session = S::unknown;
  std::atomic<bool> welcome_shown{false};
  std::atomic<bool> was_in_ultimate_team{false};
  bool paired = true;
  std::vector<u64> watchdogs;
  int learners = 0;
  // Starts as a failed capture, so probe_game_mode sees an error until a test sets a page.
  std::expected<scan::OcrPage, std::string> probe = std::unexpected(std::string("no_game_window"));
  tracking::SessionHost host{
      .app = app,
      .prefs = app,
      .opener = app,
      .windows = windows,
      .store = store,
      .session = [this] { return session; },
      .exchange_session = [this](S next) { return std::exchange(session, next); },
      .welcome_shown = welcome_shown,
      .was_in_ultimate_team = was_in_ultimate_team,
      .extension_paired = [this] { return paired; },
      .start_watchdog = [this](u64 generation) { watchdogs.push_back(generation); },
      .start_learner =
          [this] {
            // Counts learner starts and reports each one as started.
            ++learners;
            return true;
          },
      .probe_page = [this] { return probe; },
  };

  void set(S next) { tracking::set_game_session(host, next); }
  // Splits tracking.log into lines and drops each line up to and including its first space, so a
  // line "X session: A → B" gives "session: A → B". A line with no space is kept whole, because
  // npos + 1 wraps to 0. A trailing newline adds no empty entry.
  std::vector<std::string> log() const {
    std::vector<std::string> out;
    const std::string text = kvtest::slurp(dir.path() / "tracking.log");
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at);
      out.push_back(line.substr(line.find(' ') + 1));
      at = end + 1;
    }
    return out;
  }
};

TEST(ApplyDetectedMode, TransitionsAndConfirmations) {
  using M = DetectedMode;
  struct Case {
    const char* what;
    S from;
    std::vector<M> detections;
    S to;
    u8 counter;
  };
  // The cases show how confirmation works. From unknown, every change applies at once. From
  // main_menu, a change needs two changing detections in a row, and the second one's own target
  // wins (MatchPage then NoUtNavigation gives other_mode). A detection that changes nothing resets
  // the count, so MatchPage, MenuPage, MatchPage ends at main_menu with a count of 1.
  const std::vector<Case> cases = {
      {"unknown: every change at once", S::unknown, {M::MatchPage}, S::in_match, 0},
      {"unknown: no navigation keeps it", S::unknown, {M::NoUtNavigation}, S::unknown, 0},
      {"main menu: one match page changes nothing", S::main_menu, {M::MatchPage}, S::main_menu, 1},
      {"main menu: the second match page changes it", S::main_menu, {M::MatchPage, M::MatchPage}, S::in_match, 0},
      {"main menu: the second detection's own target", S::main_menu, {M::MatchPage, M::NoUtNavigation},
       S::other_mode, 0},
      {"main menu: an unchanged detection between starts the count again", S::main_menu,
       {M::MatchPage, M::MenuPage, M::MatchPage}, S::main_menu, 1},
      {"ut selected: a UT page at once", S::ut_selected, {M::UtPage}, S::in_ultimate_team, 0},
      {"ut selected: no navigation needs two", S::ut_selected, {M::NoUtNavigation}, S::ut_selected, 1},
      {"ut selected: no navigation twice", S::ut_selected, {M::NoUtNavigation, M::NoUtNavigation},
       S::in_ultimate_team, 0},
      {"in UT: no navigation keeps it and resets", S::in_ultimate_team, {M::MenuPage, M::NoUtNavigation},
       S::in_ultimate_team, 0},
      {"in UT: leaving for the menu needs two", S::in_ultimate_team, {M::MenuPage, M::MenuPage}, S::main_menu, 0},
      {"in UT: a match at once", S::in_ultimate_team, {M::MatchPage}, S::in_match, 0},
      {"in a match: a match page leaves it", S::in_match, {M::MatchPage}, S::in_match, 0},
      {"in a match: the menu at once", S::in_match, {M::MenuPage}, S::main_menu, 0},
      {"other mode: the selected menu at once", S::other_mode, {M::MenuUtSelected}, S::ut_selected, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    m.session = c.from;
    // Starts at 0 for each case and is carried across that case's detections, as the tracker would
    // carry it between frames.
    u8 counter = 0;
    for (const auto d : c.detections) tracking::apply_detected_mode(m.host, d, counter);
    EXPECT_EQ(m.session, c.to);
    EXPECT_EQ(counter, c.counter);
  }
}

TEST(SetGameSession, SameValueChangesNothing) {
  Machine m;
  m.session = S::main_menu;
  // Setting the current value must leave no trace: no post, notice, event or log file.
  m.set(S::main_menu);
  EXPECT_TRUE(m.app.order.empty());
  EXPECT_TRUE(m.app.notices().empty());
  EXPECT_FALSE(std::filesystem::exists(m.dir.path() / "tracking.log"));
}

TEST(SetGameSession, EffectsInOrder) {
  struct Case {
    const char* what;
    S from;
    S to;
    bool sync_active;
    std::optional<std::string> block;
    std::vector<std::string> order;
    std::vector<std::string> tasks;
  };
  // In every case with a post, the post comes first and the game-session event comes last. A
  // running sync adds a notice: running for 600 s, login with block_reason for 900 s, or aborted
  // for 10 s together with a sync-aborted event. The welcome notice lasts 6 s. Moving to
  // other_mode posts no window task.
  const std::vector<Case> cases = {
      {"a match hides the windows", S::in_ultimate_team, S::in_match, false, {},
       {"post", "event game-session \"in_match\""}, {"hide_windows_for_match"}},
      {"the menu restores the side panel, a running sync is told", S::in_match, S::main_menu, true, {},
       {"post", R"(notice {"kind":"sync","state":"running"} 600s)", "event game-session \"main_menu\""},
       {"restore_missing_after_match"}},
      {"a blocked sync says why", S::unknown, S::ut_selected, true, "no_extension",
       {"post", R"(notice {"kind":"sync","reason":"no_extension","state":"login"} 900s)",
        "event game-session \"ut_selected\""},
       {"restore_missing_after_match"}},
      {"another mode posts nothing", S::main_menu, S::other_mode, true, {},
       {R"(notice {"kind":"sync","state":"running"} 600s)", "event game-session \"other_mode\""},
       {}},
      {"entering UT stops the sync", S::ut_selected, S::in_ultimate_team, true, {},
       {"post", R"(notice {"kind":"sync","state":"aborted"} 10s)", "event sync-aborted null",
        "event game-session \"in_ultimate_team\""},
       {"restore_missing_after_match"}},
      {"entering UT welcomes", S::unknown, S::in_ultimate_team, false, {},
       {"post", R"(notice {"kind":"welcome","players":0} 6s)", "event game-session \"in_ultimate_team\""},
       {"restore_missing_after_match"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    m.session = c.from;
    {
      auto record = m.store->lock();
      record->sync_active = c.sync_active;
      record->block_reason = c.block;
    }
    m.set(c.to);
    EXPECT_EQ(m.app.order, c.order);
    // Posted tasks run only here; order already holds "post", but windows.tasks stays empty until
    // the pump.
    m.app.pump();
    EXPECT_EQ(m.windows.tasks, c.tasks);
    // The first log line of any change is "session: <from> → <to>", using the CamelCase log names.
    EXPECT_EQ(m.log().front(), "session: " + std::string(game_session_log_name(c.from)) + " \u2192 " +
                                   std::string(game_session_log_name(c.to)));
  }
}

TEST(SetGameSession, EnteringUltimateTeamDuringASync) {
  Machine m;
  // Entering Ultimate Team stops the sync: sync_active is cleared and sync_abort is set.
  m.store->lock()->sync_active = true;
  m.set(S::in_ultimate_team);
  {
    auto record = m.store->lock();
    EXPECT_FALSE(record->sync_active);
    EXPECT_TRUE(record->sync_abort);
  }
  EXPECT_EQ(m.log().back(), "sync stopped: the user entered Ultimate Team");
  // No welcome then; the next entry of the same run shows it, and only once.
  m.set(S::main_menu);
  // This entry, the first one after the aborted sync, shows the welcome; the next entry at 343
  // must not.
  m.set(S::in_ultimate_team);
  m.set(S::main_menu);
  m.set(S::in_ultimate_team);
  int welcomes = 0;
  for (const auto& n : m.app.notices()) welcomes += n.notice["kind"] == "welcome";
  EXPECT_EQ(welcomes, 1);
  // A closed game arms it again.
  m.set(S::closed);
  m.set(S::unknown);
  m.set(S::in_ultimate_team);
  welcomes = 0;
  for (const auto& n : m.app.notices()) welcomes += n.notice["kind"] == "welcome";
  EXPECT_EQ(welcomes, 2);
}

TEST(SetGameSession, LeavingClosedStartsTheLearner) {
  Machine m;
  m.session = S::closed;
  m.set(S::unknown);
  m.set(S::main_menu);
  // Exactly one start over two changes, so only the move out of closed starts the learner.
  EXPECT_EQ(m.learners, 1);
}

TEST(SetGameSession, AfterPlay) {
  struct Case {
    const char* what;
    std::string setting;
    bool visited = true;
    bool paired = true;
    bool sync_active = false;
    std::optional<std::string> open_failure;
    std::string outcome;  // "suggest", "auto", "failed" or "" (nothing)
  };
  // The after-play setting works like this: "off" does nothing, "auto" opens the browser, and any
  // other text reminds, as "weekly" shows. Every outcome also needs a visit to Ultimate Team, a
  // paired extension and no running sync.
  const std::vector<Case> cases = {
      {.what = "remind", .setting = "remind", .outcome = "suggest"},
      {.what = "another text reminds", .setting = "weekly", .outcome = "suggest"},
      {.what = "off", .setting = "off", .outcome = ""},
      {.what = "no visit to UT", .setting = "remind", .visited = false, .outcome = ""},
      {.what = "not paired", .setting = "remind", .paired = false, .outcome = ""},
      {.what = "a sync runs", .setting = "auto", .sync_active = true, .outcome = ""},
      {.what = "auto", .setting = "auto", .outcome = "auto"},
      {.what = "auto, no browser", .setting = "auto", .open_failure = "no handler", .outcome = "failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    m.session = c.visited ? S::in_ultimate_team : S::main_menu;
    m.was_in_ultimate_team = c.visited;
    // Set to true so the test can see that closing clears it.
    m.welcome_shown = true;
    m.paired = c.paired;
    m.app.prefs_after_play = c.setting;
    m.app.open_failure = c.open_failure;
    m.store->lock()->sync_active = c.sync_active;
    // An auto start must take the next generation, so the watchdog is expected to get 7.
    m.store->lock()->sync_generation = 6;
    const S from = m.session;
    m.set(S::closed);

    EXPECT_FALSE(m.welcome_shown);
    EXPECT_FALSE(m.was_in_ultimate_team);
    const auto suggested = m.app.events_named("sync-suggested");
    EXPECT_EQ(suggested.size(), c.outcome == "suggest" ? 1u : 0u);
    EXPECT_EQ(m.app.sync_suggested.load(), c.outcome == "suggest");
    std::vector<std::string> expected_log = {"session: " + std::string(game_session_log_name(from)) + " \u2192 Closed"};
    if (c.outcome == "suggest") {
      ASSERT_EQ(m.app.notices().size(), 1u);
      EXPECT_EQ(json::dump(m.app.notices()[0].notice), R"({"kind":"sync","state":"suggest"})");
      // The reminder notice lasts 20 s.
      EXPECT_EQ(m.app.notices()[0].seconds, 20u);
      expected_log.push_back("sync after play: reminder shown (Sync only in the launcher)");
    }
    if (c.outcome == "auto") {
      EXPECT_EQ(m.app.opened().size(), 1u);
      EXPECT_EQ(m.watchdogs, std::vector<u64>{7});  // the new sync's generation
      EXPECT_TRUE(m.store->lock()->sync_active);
      expected_log.push_back("sync after play: Web App opened");
    }
    if (c.outcome == "failed") {
      EXPECT_TRUE(m.watchdogs.empty());
      EXPECT_FALSE(m.store->lock()->sync_active);
      // The failure text is "browser_failed:" followed by the app's open_failure message.
      expected_log.push_back("sync after play failed: browser_failed:no handler");
    }
    // With a sync running, closing may show other notices, so emptiness is checked only when none
    // runs.
    if (c.outcome.empty() && !c.sync_active) {
      EXPECT_TRUE(m.app.notices().empty());
    }
    EXPECT_EQ(m.log(), expected_log);

    // A second closing without a new visit does nothing more.
    const auto events = m.app.events().size();
    m.set(S::unknown);
    m.set(S::closed);
    EXPECT_EQ(m.app.events_named("sync-suggested").size(), suggested.size());
    EXPECT_EQ(m.app.events().size(), events + 2);  // the two game-session events
  }
}

TEST(ProbeGameMode, OnlyAnUnknownSessionAndNoChangeOnErrors) {
  Machine m;
  tracking::probe_game_mode(m.host);  // the capture fails
  EXPECT_EQ(m.session, S::unknown);
  // The probe sees a 540-high page (960 wide). "Opponent:" with a colon still gives a match, and
  // from unknown the change applies at once.
  m.probe = page_of({word("Searching"), word("Opponent:")}, 540);
  tracking::probe_game_mode(m.host);
  EXPECT_EQ(m.session, S::in_match);
  m.probe = page_of({word("ULTIMATE"), word("CAREER"), word("KICK")}, 540);
  tracking::probe_game_mode(m.host);  // not unknown: no look
  EXPECT_EQ(m.session, S::in_match);
}

}  // namespace

/*
 * Tests drive tracking::TrackingLoop against a scripted fake game held in Rig, beside standalone
 * checks of the usage line, of cutting the own window out of a page and of reading the coin
 * balance. Rig turns its plain fields into the SessionHost and TrackingWorld callbacks, which read
 * those fields at call time. A test sets fields, then calls run_until, which alternates loop
 * passes with app.pump until the clock reaches a given offset. Rig records what the loop did:
 * grabs, classified pages, queued pictures, probes and timed session changes. Tests check these
 * together with the lines of tracking.log.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "platform/fake/fake_app.hpp"
#include "store/store.hpp"
#include "support/temp_dir.hpp"
#include "tracking/loop.hpp"

namespace {

using namespace kv;
using namespace std::chrono_literals;
using S = GameSession;
namespace r = scan::reads;

// The box is always 80 by 30 unless given, so tests vary only the text and the position.
platform::OcrWord word(std::string text, f32 x, f32 y, f32 w = 80, f32 h = 30) { return {std::move(text), x, y, w, h}; }

// Each line loses everything up to and including its first space, so "123 usage: x" becomes
// "usage: x". A line with no space stays whole, because npos + 1 wraps to 0. A final newline adds
// no empty entry, because the loop stops once at reaches the size.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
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

// Only the two match calls are recorded, in the order they come; the other toggles do nothing.
struct Windows : OverlayToggles {
  std::vector<std::string> tasks;
  void toggle_overlay() override {}
  void toggle_missing_window() override {}
  void activate_overlay_from_pad() override {}
  void hide_windows_for_match() override { tasks.push_back("hide_windows_for_match"); }
  void restore_missing_after_match() override { tasks.push_back("restore_missing_after_match"); }
};

// The loop over a scripted game: one page of a grey fill with its OCR words, and what the
// classifier answers for it.
struct Rig {
  // Members are built in declaration order, so the clock exists before start reads mono_now.
  TestClock clock{1'700'000'000'000};
  MonoTime start = mono_now();
  kvtest::TempDir dir;
  fake::FakeApp app{dir.path()};
  Windows windows;
  // The store shares the temporary directory with the fake app, and log() reads tracking.log from
  // there.
  store::StoreHandle store = store::make_store_handle([this] {
    store::Store s;
    s.data_dir = dir.path();
    return s;
  }());
  // The session that the host's session and exchange_session callbacks read and replace.
  S session = S::closed;
  std::vector<std::pair<u64, S>> changes;  // ms after the start, new session
  // Passed to the host by reference, so the loop and the test see the same flags.
  std::atomic<bool> welcome_shown{false};
  std::atomic<bool> was_in_ultimate_team{false};

  // The scripted game.
  bool process = true;
  // False makes probes fail, makes window thumbnails fail and makes game_in_view false even when
  // in_view is true.
  bool window = true;
  bool in_view = true;
  // True makes window thumbnails fail with "recording_steady" and makes probes fail.
  bool recorder = false;
  bool overlay = false;
  bool auto_scan = true;
  // Every byte of each grabbed frame and each thumbnail takes this value, so changing it gives the
  // loop a new page.
  u8 fill = 120;
  u32 width = 1920;
  u32 height = 1080;
  std::vector<platform::OcrWord> words;
  // The classifier answers this for every page, whatever its words.
  scan::ScreenRead read = r::Other{};
  // Errors the next grabs answer, in order.
  std::deque<std::string> grab_errors;
  // The usage line takes its cpu percentage from the growth of cpu_ms between two lines.
  platform::ProcessUsage usage;

  // What the loop did.
  std::vector<std::string> grabs;  // "frame" / "window"
  // One entry per page that reached the classifier, so its size counts the reads that went that
  // far.
  std::vector<std::vector<platform::OcrWord>> classified;
  std::vector<std::string> pictures;
  // Counts every probe_page call, the failed ones included.
  int probes = 0;

  std::unique_ptr<tracking::TrackingLoop> loop;

  // Defaults for every test: no continuous mode and a pass every 100 ms. Tests that need another
  // interval set watch_ms before begin.
  Rig() {
    app.tracking_in_force.continuous = false;
    app.tracking_in_force.watch_ms = 100;
  }

  u64 elapsed_ms() const { return static_cast<u64>(std::chrono::duration_cast<std::chrono::milliseconds>(mono_now() - start).count()); }

  // The kind is recorded before the error check, so failed grabs also appear in grabs. Each queued
  // error fails exactly one grab, first in first out. Otherwise the frame is width × height × 4
  // bytes of fill, computed in size_t; at 1920x1080 that is 8,294,400 bytes.
  std::expected<scan::CapturedFrame, std::string> frame(std::string kind) {
    grabs.push_back(std::move(kind));
    if (!grab_errors.empty()) {
      std::string e = grab_errors.front();
      grab_errors.pop_front();
      return std::unexpected(e);
    }
    scan::CapturedFrame f;
    f.width = width;
    f.height = height;
    f.pixels.assign(std::size_t{width} * height * 4, fill);
    return f;
  }

  tracking::SessionHost host() {
    return tracking::SessionHost{
        .app = app,
        .prefs = app,
        .opener = app,
        .windows = windows,
        .store = store,
        .session = [this] { return session; },
        .exchange_session =
            [this](S next) {
              // A change is recorded only when the value differs, stamped with the ms since start.
              // The previous session is returned, as with std::exchange.
              if (next != session) changes.emplace_back(elapsed_ms(), next);
              return std::exchange(session, next);
            },
        .welcome_shown = welcome_shown,
        .was_in_ultimate_team = was_in_ultimate_team,
        .extension_paired = [] { return true; },
        .start_watchdog = [](u64) {},
        .start_learner = [] { return true; },
        .probe_page = [this]() -> std::expected<scan::OcrPage, std::string> {
          ++probes;
          // When a window is present and no recorder runs, the page carries no pixels, only the
          // current words and size.
          if (!window || recorder) return std::unexpected(std::string("no_game_window"));
          return scan::OcrPage{{}, words, width, height};
        },
    };
  }

  tracking::TrackingWorld world() {
    tracking::TrackingWorld w;
    w.game_in_view = [this] { return in_view && window; };
    w.game_window_exists = [this] { return window; };
    w.game_process_running = [this] { return process; };
    w.recording_active = [this] { return recorder; };
    w.watch_look = [] { return std::optional<scan::WatchLook>(); };
    // The screen thumbnail always succeeds, filled with the current fill.
    w.screen_thumbnail = [this]() -> tracking::ThumbnailResult { return tracking::Thumbnail(tracking::thumb_size, fill); };
    w.window_thumbnail = [this]() -> tracking::ThumbnailResult {
      if (recorder) return std::unexpected(std::string("recording_steady"));
      if (!window) return std::unexpected(std::string("game_window_missing"));
      return tracking::Thumbnail(tracking::thumb_size, fill);
    };
    w.grab_frame = [this] { return frame("frame"); };
    w.grab_window_frame = [this] { return frame("window"); };
    // The pixels are kept, but the words are always the scripted ones, whatever the pixels hold.
    w.ocr = [this](scan::CapturedFrame f) -> std::expected<scan::OcrPage, std::string> {
      return scan::OcrPage{std::move(f.pixels), words, f.width, f.height};
    };
    w.classify = [this](const scan::OcrPage& page) -> std::expected<scan::ScreenRead, std::string> {
      classified.push_back(page.words);
      return read;
    };
    w.capture_source = [] { return std::string("screen copy"); };
    w.usage = [this] { return usage; };
    w.overlay_visible = [this] { return overlay; };
    w.auto_scan = [this] { return auto_scan; };
    // Only the text of a queued picture is kept; the frame and the other arguments are dropped.
    w.queue_picture = [this](const scan::CapturedFrame&, std::string, std::string text, u64) {
      pictures.push_back(std::move(text));
    };
    w.current_set_name = [] { return std::string(); };
    w.keep_report = [](const gallery::PageChanged&) {};
    return w;
  }

  // Tests set the starting session and watch_ms before this, since the loop is built from the
  // host, the world and the app as they then stand.
  void begin() { loop = std::make_unique<tracking::TrackingLoop>(host(), world(), app); }

  // Passes until the clock reaches that many ms after the start; main-thread work runs after each.
  void run_until(u64 ms) {
    // Builds the loop on first use, so tests that need no setup can skip begin.
    if (!loop) begin();
    while (elapsed_ms() < ms) {
      loop->pass();
      // Main-thread work queued during a pass runs before the next pass.
      app.pump();
    }
  }

  // Reads the whole log again on every call, with each line's leading field stripped.
  std::vector<std::string> log() const { return lines_of(kvtest::slurp(dir.path() / "tracking.log")); }
  std::vector<std::string> log_starting(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const auto& l : log())
      if (l.starts_with(prefix)) out.push_back(l);
    return out;
  }
};

TEST(UsageLine, Text) {
  tracking::UsageCounters c{.looks = 9, .continuous = 1, .game_window = 2, .reads = 3, .verified = 4, .corrected = 5,
                            .capture_errors = 6};
  // Cpu is rounded to one decimal, so 12.345 shows as 12.3. Without the overlay there is no "+
  // overlay", and with tracking on there is no "TRACKING OFF" tail.
  EXPECT_EQ(tracking::usage_line(S::in_ultimate_team, false, 12.345, 210, c, true),
            "usage: InUltimateTeam \u00b7 cpu 12.3 % of one core \u00b7 ram 210 MB \u00b7 looks 9 (continuous 1, game "
            "window 2) reads 3 (verified 4, corrected 5) capture errors 6");
  // Empty counters print as zeros. The overlay flag adds " + overlay" after the session name, and
  // tracking off ends the line with " · TRACKING OFF".
  EXPECT_EQ(tracking::usage_line(S::main_menu, true, 0, 0, {}, false),
            "usage: MainMenu + overlay \u00b7 cpu 0.0 % of one core \u00b7 ram 0 MB \u00b7 looks 0 (continuous 0, game "
            "window 0) reads 0 (verified 0, corrected 0) capture errors 0 \u00b7 TRACKING OFF");
}

TEST(TrackingLoop, UsageLineEveryMinuteWithFreshCounters) {
  Rig rig;
  rig.app.tracking_in_force.watch_ms = 1000;
  rig.overlay = true;
  rig.auto_scan = false;
  rig.usage = {.cpu_ms = 5'000, .ram_mb = 300};
  rig.begin();
  // Set after begin, so the loop's first reading is 5,000 ms. 600 ms of cpu over 60,000 ms gives
  // 1.0 %.
  rig.usage.cpu_ms = 5'600;  // 600 ms of CPU in the first minute: 1 % of a core
  // No usage line may appear before a full minute has passed.
  rig.run_until(59'999);
  EXPECT_TRUE(rig.log_starting("usage:").empty());
  rig.run_until(120'001);
  const auto lines = rig.log_starting("usage:");
  ASSERT_EQ(lines.size(), 2u);
  // 60 passes of a second each in the unknown session, with the overlay up and scanning off.
  EXPECT_TRUE(lines[0].starts_with("usage: Unknown + overlay \u00b7 cpu 1.0 % of one core \u00b7 ram 300 MB \u00b7 looks 60 "
                                    "(continuous 0, game window 0)"))
      << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" \u00b7 TRACKING OFF"));
  // The second minute adds no cpu, so the counters start fresh and show 0.0 %. It still counts 60
  // looks at a pass per second.
  EXPECT_TRUE(lines[1].find("cpu 0.0 %") != std::string::npos) << lines[1];
  EXPECT_TRUE(lines[1].find("looks 60 ") != std::string::npos) << lines[1];
}

// The game window goes: the first process check runs at once, the second more than 10 s later,
// and only the second miss in a row closes the session; a check that finds the game resets it.
TEST(TrackingLoop, TwoMissesCloseTheSession) {
  // closed_at is the ms after start at which the session must turn closed.
  struct Case {
    const char* what;
    std::vector<std::pair<u64, bool>> process;  // from ms on, the process runs or not
    u64 closed_at;
  };
  const std::vector<Case> cases = {
      {"gone for good", {{10'000, false}}, 22'500},
      {"back for one check", {{10'000, false}, {15'000, true}, {23'000, false}}, 47'500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.app.tracking_in_force.watch_ms = 500;
    rig.begin();
    // The game is found, so the session leaves closed for unknown before the window goes.
    rig.run_until(10'000);
    EXPECT_EQ(rig.session, S::unknown);
    rig.window = false;
    // Each entry switches the process on or off once the clock reaches its ms.
    for (const auto& [at, running] : c.process) {
      rig.run_until(at);
      rig.process = running;
    }
    rig.run_until(60'000);
    ASSERT_FALSE(rig.changes.empty());
    EXPECT_EQ(rig.changes.back(), (std::pair<u64, S>{c.closed_at, S::closed}));
    // However many checks miss, the not-on-screen line is logged once.
    EXPECT_EQ(rig.log_starting("view: the game is not on screen").size(), 1u);
  }
}

TEST(TrackingLoop, MenusPassAtLeastEvery500Ms) {
  // Main menu and other mode pass every 500 ms; the other sessions pass at watch_ms, 100 ms here.
  for (const auto& [session, interval] : {std::pair{S::main_menu, 500}, std::pair{S::other_mode, 500},
                                          std::pair{S::unknown, 100}, std::pair{S::ut_selected, 100},
                                          std::pair{S::in_ultimate_team, 100}}) {
    SCOPED_TRACE(game_session_name(session));
    Rig rig;
    rig.session = session;
    rig.begin();
    // The first pass only sets the reference time; the test measures the gap to the next pass.
    rig.loop->pass();
    const u64 first = rig.elapsed_ms();
    rig.loop->pass();
    EXPECT_EQ(rig.elapsed_ms() - first, static_cast<u64>(interval));
  }
}

TEST(OwnWindow, TitleCutsThePage) {
  const auto words = std::vector<platform::OcrWord>{
      word("Gallery", 100, 50), word("Kestavo", 1000, 200), word("Club", 1100, 400), word("Coins", 1500, 100),
      word("Store", 300, 600)};
  struct Case {
    const char* what;
    std::string title;
    f32 title_x;
    std::vector<std::string> kept;
  };
  // At 1920x1080 s = 0.958: the corner lies 57.5 px left of and 38.3 px above the title (at y 200),
  // and 15 % of the width is 288 px.
  const std::vector<Case> cases = {
      {"right of 15 %: the block right of and below it goes", "Kestavo", 1000, {"Gallery", "Coins", "Store"}},
      {"a near spelling counts", "Kestauo", 1000, {"Gallery", "Coins", "Store"}},
      {"near the left edge: no words at all", "Kestavo", 345, {}},
      {"just right of 15 %", "Kestavo", 346, {"Gallery", "Coins"}},
      {"not the title", "Kestrel", 1000, {"Gallery", "Kestrel", "Club", "Coins", "Store"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scan::OcrPage page;
    page.width = 1920;
    page.height = 1080;
    page.words = words;
    // Only the second word changes between cases: its text and its x.
    page.words[1].text = c.title;
    page.words[1].x = c.title_x;
    std::vector<std::string> kept;
    // Gathers the text of the words cut_own_window keeps, in page order.
    for (const auto& w : tracking::cut_own_window(page).words) kept.push_back(w.text);
    EXPECT_EQ(kept, c.kept);
  }
}

TEST(CoinBalance, Rules) {
  struct Case {
    const char* what;
    std::vector<platform::OcrWord> words;
    std::optional<u32> balance;
  };
  const std::vector<Case> cases = {
      {"on the My Coins line", {word("My", 100, 500), word("Coins", 150, 500), word("12,345", 300, 510)}, 12345},
      {"the line before the top band",
       {word("98,000", 1500, 50), word("My", 100, 500), word("Coins", 150, 500), word("4,000", 300, 505)}, 4000},
      {"a number without a comma is never a balance",
       {word("My", 100, 500), word("Coins", 150, 500), word("4000", 300, 500), word("5000", 1500, 50)}, {}},
      {"left of the Coins word does not count", {word("My", 100, 500), word("Coins", 150, 500), word("7,000", 120, 500)},
       {}},
      {"top band: the leftmost", {word("9,000", 1700, 50), word("8,000", 1500, 60)}, 8000},
      {"top band: below 100 is not taken", {word("0,99", 1500, 50)}, {}},
      {"top band: too low on the page", {word("8,000", 1500, 211)}, {}},
      {"top band: too far left", {word("8,000", 1344, 50)}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tracking::read_coin_balance(c.words, 1920, 1080), c.balance);
  }
}

TEST(TrackingLoop, CoinsConfirmAPurchaseOnlyAtTheExactBalance) {
  // The pending purchase below expects 5000 − 1000 = 4,000 coins; any other balance, even 3,999,
  // leaves it pending.
  for (const auto& [shown, confirmed] : {std::pair{"4,000", true}, std::pair{"3,999", false}}) {
    SCOPED_TRACE(shown);
    Rig rig;
    rig.session = S::in_ultimate_team;
    {
      auto record = rig.store->lock();
      store::GalleryCard card;
      card.def_id = 7;
      card.name = "Kylian Test";
      card.score = 40;
      card.rareflag = 72;
      record->snapshot.gallery[7] = card;
      // Stored before the loop starts, so the first read that shows the My Coins line can confirm
      // it.
      record->pending_purchase =
          store::PendingPurchase{.price = 1000, .coins_before = 5000, .since = mono_now(), .def_id = 7};
    }
    rig.words = {word("My", 100, 500), word("Coins", 150, 500), word(shown, 300, 500)};
    // A card page is read, so the coin words reach the loop as part of a read.
    rig.read = r::Cards{{}, "other"};
    rig.run_until(3'000);
    EXPECT_EQ(rig.store->lock()->pending_purchase.has_value(), !confirmed);
    EXPECT_EQ(rig.log_starting("purchase confirmed by the coins").size(), confirmed ? 1u : 0u);
  }
}

TEST(TrackingLoop, FailedReadsAreLoggedThreeInARowAndAgainAfterASuccess) {
  Rig rig;
  rig.session = S::in_ultimate_team;
  for (int i = 0; i < 5; ++i) rig.grab_errors.push_back("wgc:no_frame");
  rig.begin();
  while (!rig.grab_errors.empty() && rig.elapsed_ms() < 60'000) rig.run_until(rig.elapsed_ms() + 1);
  // Five failures in a row log only the first three.
  EXPECT_EQ(rig.log_starting("read: no picture").size(), 3u);
  // A read with OCR starts the count again.
  const std::size_t reads = rig.grabs.size();
  while (rig.grabs.size() == reads && rig.elapsed_ms() < 60'000) rig.run_until(rig.elapsed_ms() + 1);
  for (int i = 0; i < 2; ++i) rig.grab_errors.push_back("wgc:no_frame");
  // Without a new fill the loop would treat the page as already read.
  rig.fill = 200;  // a new page to read
  while (!rig.grab_errors.empty() && rig.elapsed_ms() < 120'000) rig.run_until(rig.elapsed_ms() + 1);
  const auto failures = rig.log_starting("read: no picture");
  // The success restarts the count, so the two new failures add two lines: 3 + 2 = 5.
  ASSERT_EQ(failures.size(), 5u);
  EXPECT_EQ(failures.back(), "read: no picture (wgc:no_frame) \u2013 trying again");
}

// A window that goes between the thumbnail and the read (or an X error on it) fails the read.
TEST(TrackingLoop, GameWindowGoneMidReadIsAFailedRead) {
  Rig rig;
  rig.session = S::in_ultimate_team;
  // The game is not in view, so reads go through the window grab.
  rig.in_view = false;
  rig.grab_errors.push_back("wgc:BadWindow (invalid Window parameter) (X request 130.4)");
  rig.run_until(2'000);
  ASSERT_FALSE(rig.grabs.empty());
  // The first grab is a window grab, and its error text appears whole in the log line.
  EXPECT_EQ(rig.grabs.front(), "window");
  EXPECT_EQ(rig.log_starting("read: no picture").front(),
            "read: no picture (wgc:BadWindow (invalid Window parameter) (X request 130.4)) \u2013 trying again");
}

TEST(TrackingLoop, CoveredGameIsReadBehindWithoutNotices) {
  Rig rig;
  rig.session = S::in_ultimate_team;
  rig.run_until(1'000);
  rig.in_view = false;
  // A new fill makes a new page to read while the game is covered.
  rig.fill = 30;
  // Drops the notices from the first second, so only those shown while covered are checked.
  rig.app.clear();
  const std::size_t grabs = rig.grabs.size();
  rig.run_until(5'000);
  EXPECT_EQ(rig.log_starting("view: another program is in front \u2013 reading the game window behind it, no notices").size(),
            1u);
  ASSERT_GT(rig.grabs.size(), grabs);
  // Every grab after covering is a window grab, none a screen frame.
  for (std::size_t i = grabs; i < rig.grabs.size(); ++i) EXPECT_EQ(rig.grabs[i], "window");
  ASSERT_FALSE(rig.pictures.empty());
  EXPECT_TRUE(rig.pictures.back().starts_with("[game behind another program] ")) << rig.pictures.back();
  // While covered the loop only takes notices down, and it does so at least once.
  for (const auto& n : rig.app.notices()) EXPECT_TRUE(n.hide) << json::dump(n.notice);
  EXPECT_FALSE(rig.app.notices().empty());
}

TEST(TrackingLoop, RecordingCheck) {
  Rig rig;
  rig.session = S::in_ultimate_team;
  rig.recorder = true;
  rig.in_view = false;  // no current picture while a recorder hides the game
  // No recording line is logged within the first 1,900 ms.
  rig.run_until(1'900);
  EXPECT_TRUE(rig.log_starting("recording:").empty());
  rig.run_until(6'000);
  EXPECT_EQ(rig.log_starting("recording:"),
            std::vector<std::string>{"recording: no current picture of the game \u2013 reads paused (notice shown)"});
  std::size_t recording_notices = 0;
  for (const auto& n : rig.app.notices()) {
    if (n.hide || n.notice["kind"] != "recording") continue;
    ++recording_notices;
    // The recording notice lasts 10 seconds and is shown once.
    EXPECT_EQ(n.seconds, 10u);
  }
  EXPECT_EQ(recording_notices, 1u);
  rig.in_view = true;
  rig.run_until(7'000);
  // Seeing the game again logs that reads resume.
  EXPECT_EQ(rig.log_starting("recording:").back(), "recording: the game is visible again \u2013 reads resume");
}

TEST(TrackingLoop, MatchHidesTheWindowsAndProbesBringThemBack) {
  Rig rig;
  rig.session = S::in_ultimate_team;
  // These words make the loop enter a match, which hides the windows once.
  rig.words = {word("Searching", 800, 500), word("Opponent...", 1000, 500)};
  rig.run_until(2'000);
  EXPECT_EQ(rig.session, S::in_match);
  EXPECT_EQ(rig.windows.tasks, std::vector<std::string>{"hide_windows_for_match"});
  const auto reads = rig.classified.size();
  // No page is read in a match; the mode is probed once more than 4 whole seconds passed since
  // the last probe (none yet: the start), on the 0.5 s passes of a match.
  rig.words = {word("Club", 100, 50), word("Store", 300, 50)};
  while (rig.session == S::in_match && rig.elapsed_ms() < 10'000) rig.run_until(rig.elapsed_ms() + 1);
  EXPECT_EQ(rig.session, S::in_ultimate_team);
  EXPECT_EQ(rig.probes, 1);
  // The single probe lands in the 0.5 s pass just after 4 s past 1,000 ms or so, between 5,000 and
  // 5,500.
  EXPECT_GE(rig.changes.back().first, 5'000u);
  EXPECT_LT(rig.changes.back().first, 5'500u);
  // No page reached the classifier during the match.
  EXPECT_EQ(rig.classified.size(), reads);
  EXPECT_EQ(rig.windows.tasks, (std::vector<std::string>{"hide_windows_for_match", "restore_missing_after_match"}));
}

}  // namespace

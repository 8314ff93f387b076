/*
 * Tests of the read notices: notice_is_new holding back a notice text for 180 s, the order of
 * rules in notices_after_apply, its quiet periods for repeated packs and confirmed purchases, and
 * before_apply and apply_read around progress notices. Step bundles a fake app, a store in a
 * temporary directory, a ReadStepEnv and a ReadNoticeState that persists between calls. Each test
 * holds a TestClock, so advancing it moves the time windows. shown turns the fake app's notices
 * into strings to compare.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "base/clock.hpp"
#include "platform/fake/fake_app.hpp"
#include "store/store.hpp"
#include "support/temp_dir.hpp"
#include "tracking/read_notices.hpp"
#include "tracking/read_step.hpp"

namespace {

using namespace kv;
using namespace std::chrono_literals;
using gallery::PageChanged;
namespace r = scan::reads;

// A hide shows as "hide". Any other notice is its JSON plus " Ns" for a timed one or " sticky"
// when it has no seconds.
std::vector<std::string> shown(const fake::FakeApp& app) {
  std::vector<std::string> out;
  for (const auto& n : app.notices()) {
    if (n.hide) out.push_back("hide");
    else out.push_back(json::dump(n.notice) + (n.seconds ? " " + std::to_string(*n.seconds) + "s" : " sticky"));
  }
  return out;
}

// Every impact is named "C"; only the id and the first-owner flag vary.
gallery::Impact impact(u64 id, bool first_owner = false) {
  return gallery::Impact{.def_id = id, .name = "C", .first_owner = first_owner};
}

TEST(NoticeIsNew, SameTextWithin180SecondsOnce) {
  TestClock clock;
  tracking::NoticeTimes times;
  const json::Value a = {{"kind", "read"}, {"cards", 2}};
  const json::Value b = {{"kind", "read"}, {"cards", 3}};
  const MonoTime t0 = mono_now();
  EXPECT_TRUE(tracking::notice_is_new(times, "set:set-1", a, t0));
  // One ms inside 180 s, the same page and text are held back.
  EXPECT_FALSE(tracking::notice_is_new(times, "set:set-1", a, t0 + 179'999ms));
  EXPECT_TRUE(tracking::notice_is_new(times, "set:set-2", a, t0 + 1s));  // another page
  // A new text for the page counts as new and replaces the stored one, so text a counts as new
  // again at 3 s.
  EXPECT_TRUE(tracking::notice_is_new(times, "set:set-1", b, t0 + 2s));  // another text replaces it
  EXPECT_TRUE(tracking::notice_is_new(times, "set:set-1", a, t0 + 3s));
  // The window restarts from the last time a was shown, 3 s, so 182,999 ms is still held back and
  // 183 s is not.
  EXPECT_FALSE(tracking::notice_is_new(times, "set:set-1", a, t0 + 182'999ms));
  EXPECT_TRUE(tracking::notice_is_new(times, "set:set-1", a, t0 + 183s));
  // Storing drops what can no longer hold a notice back: set-2's entry is 182 s old.
  EXPECT_EQ(times.size(), 1u);
}

struct Step {
  kvtest::TempDir dir;
  fake::FakeApp app{dir.path()};
  store::StoreHandle store = store::make_store_handle([this] {
    store::Store s;
    s.data_dir = dir.path();
    return s;
  }());
  // The third argument names the current set "Heroes", and the autocomplete notice carries that
  // name.
  tracking::ReadStepEnv env{app, *store, [] { return std::string("Heroes"); }, {}};
  tracking::ReadNoticeState state;

  // repeat is worked out from the state before notices_after_apply changes it, with the same time.
  void after(const PageChanged& report, tracking::ReadView view = {}) {
    const bool repeat = tracking::impacts_repeat(state, report, mono_now());
    tracking::notices_after_apply(app, state, report, view, repeat, mono_now());
  }
};

// A verified set report with 3 cards read and 2 identified, which the cases then adjust.
PageChanged set_report(std::string kind = "set") {
  return PageChanged{.kind = std::move(kind), .set_key = "set-102", .set_name = "Heroes", .verified = true,
                     .cards_read = 3, .identified = 2};
}

// The first rule that holds decides, and at most one notice is shown.
TEST(NoticesAfterApply, Precedence) {
  struct Case {
    const char* what;
    PageChanged report;
    tracking::ReadView view;
    std::vector<std::string> expected;
  };
  auto better = set_report();
  // Has both a gain of 30 and a fill suggestion, and the better notice wins.
  better.better = gallery::BetterSelection{100, 130, 30};
  better.fill = gallery::FillSuggestion{1, {"X"}, 5};
  auto best = set_report();
  best.better = gallery::BetterSelection{100, 100, 0};
  // A pending kind with a gain of 0 gives the optimized notice, not the read "best" one.
  auto optimized = set_report("pending");
  optimized.better = gallery::BetterSelection{100, 100, 0};
  auto fill = set_report();
  fill.fill = gallery::FillSuggestion{2, {}, std::nullopt};
  // A pending report that is not verified reads as unclear, with no total.
  auto unclear = set_report("pending");
  unclear.verified = false;
  PageChanged pack{.kind = "cards", .set_name = "pack", .cards_read = 2, .identified = 2,
                   .impacts = {impact(1), impact(2, true)}};
  const std::vector<Case> cases = {
      {"better", better, {},
       {R"({"better":{"best":130,"gain":30,"ingame":100},"kind":"better","set_key":"set-102","set_name":"Heroes"} sticky)"}},
      {"optimized", optimized, {}, {R"({"kind":"optimized","set_key":"set-102","set_name":"Heroes","total":100} sticky)"}},
      {"best", best, {},
       {R"({"cards":3,"identified":2,"kind":"read","set_name":"Heroes","state":"best","total":100} 4s)"}},
      {"pack", pack, {}, {R"({"cards":[{"def_id":1,"fills":null,"first_owner":false,"gain":0,"name":"C","new":false,"new_first_owner":false,"rating":null,"set":"","upgraded":false},{"def_id":2,"fills":null,"first_owner":true,"gain":0,"name":"C","new":false,"new_first_owner":false,"rating":null,"set":"","upgraded":false}],"first_owner":true,"kind":"pack","regrade":true} sticky)"}},
      {"fill", fill, {}, {R"({"count":2,"kind":"fill","names":[],"points":null,"set_name":"Heroes"} 8s)"}},
      {"unclear", unclear, {},
       {R"({"cards":3,"identified":2,"kind":"read","set_name":"Heroes","state":"unclear","total":null} 4s)"}},
      {"swap", set_report("swap"), {},
       {R"({"cards":3,"identified":2,"kind":"read","set_name":"Heroes","state":"swap","total":null} 4s)"}},
      {"verify read", set_report(), {.first_read = false}, {}},
      {"bidding", PageChanged{.kind = "bidding", .set_name = "X", .cards_read = 1, .identified = 1}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestClock clock;
    Step step;
    step.after(c.report, c.view);
    EXPECT_EQ(shown(step.app), c.expected);
  }
}

// A pack's cards read again within 60 s are old news; the grid of a purchase the coins confirmed
// says nothing for 60 s.
TEST(NoticesAfterApply, PackRepeatsAndPurchaseQuiet) {
  TestClock clock;
  Step step;
  const PageChanged pack{.kind = "cards", .set_name = "pack", .cards_read = 1, .identified = 1,
                         .impacts = {impact(1)}};
  step.after(pack);
  clock.advance(59s);
  // Advancing 59 s keeps the second read inside the 60 s repeat window, so it shows as
  // nothing_new.
  step.after(pack);
  const auto notices = shown(step.app);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_TRUE(notices[0].starts_with(R"({"cards":[{"def_id":1)")) << notices[0];
  EXPECT_EQ(notices[1], R"({"cards":1,"identified":1,"kind":"read","set_name":"pack","state":"nothing_new","total":null} 4s)");

  step.app.clear();
  const PageChanged bought{.kind = "bought", .set_name = "C", .cards_read = 1, .identified = 1, .impacts = {impact(9)}};
  step.after(bought);
  ASSERT_EQ(step.app.notices().size(), 1u);
  // The bought notice lasts 8 s.
  EXPECT_EQ(step.app.notices()[0].seconds, 8u);
  const PageChanged grid{.kind = "cards", .set_name = "bought", .cards_read = 1};
  clock.advance(59s);
  step.after(grid);
  // A grid of the bought card 59 s later stays quiet; at 60 s it shows a notice again.
  EXPECT_EQ(step.app.notices().size(), 1u);
  clock.advance(1s);
  step.after(grid);
  EXPECT_EQ(step.app.notices().size(), 2u);
}

TEST(ReadStep, ProgressNoticeShowsOncePerSetAndEndsWithItsRead) {
  TestClock clock;
  Step step;
  const scan::ScreenRead heroes = r::Set{"Heroes", {}, {}, {}, {}};
  const scan::ScreenRead starter = r::Set{"Starter Set", {}, {}, {}, {}};
  const tracking::ReadView view;
  // The first progress notice for Heroes is shown; 179 s later it is not.
  EXPECT_TRUE(tracking::before_apply(step.env, step.state, heroes, view).shown);
  clock.advance(179s);
  EXPECT_FALSE(tracking::before_apply(step.env, step.state, heroes, view).shown);
  const auto other = tracking::before_apply(step.env, step.state, starter, view);
  EXPECT_TRUE(other.shown);
  // counter counts the progress notices shown so far, so Starter Set's is the 2nd.
  EXPECT_EQ(other.counter, 2u);
  clock.advance(1s);
  // Heroes shows again once 180 s have passed since its first notice.
  EXPECT_TRUE(tracking::before_apply(step.env, step.state, heroes, view).shown);
  // Not for a verify read, a page without a set, or with the game behind another program.
  EXPECT_FALSE(tracking::before_apply(step.env, step.state, starter, {.first_read = false}).shown);
  EXPECT_FALSE(tracking::before_apply(step.env, step.state, r::Set{"Qwxyz", {}, {}, {}, {}}, view).shown);

  // A summary read: the earlier page's notice goes, the read applies, nothing new is shown.
  step.app.clear();
  const auto progress = tracking::before_apply(step.env, step.state, r::Summary{}, view);
  // No coin read is passed here.
  const auto applied = tracking::apply_read(step.env, step.state, r::Summary{}, view, progress, std::nullopt);
  EXPECT_TRUE(applied.applied);
  ASSERT_TRUE(applied.report);
  // The only notice is the hide of the earlier page's notice, and one page-changed event goes out.
  EXPECT_EQ(shown(step.app), (std::vector<std::string>{"hide"}));
  EXPECT_EQ(step.app.events_named("page-changed").size(), 1u);

  // A set page's own progress notice is taken down once its read is applied, unless another
  // notice came.
  step.app.clear();
  const scan::ScreenRead fresh = r::Set{"Holographics", {}, {}, {}, {}};
  const auto p = tracking::before_apply(step.env, step.state, fresh, view);
  ASSERT_TRUE(p.shown);
  // Applied as a verify read, so no notice of its own replaces the progress one.
  const auto set_applied = tracking::apply_read(step.env, step.state, fresh, {.first_read = false}, p, std::nullopt);
  ASSERT_TRUE(set_applied.report);
  const auto notices = shown(step.app);
  ASSERT_EQ(notices.size(), 2u);
  // The set's progress notice then its hide: two entries.
  EXPECT_EQ(notices.back(), "hide");
}

TEST(ReadStep, AutoCompleteNamesTheKeptReportAndIsNotApplied) {
  TestClock clock;
  Step step;
  const scan::ScreenRead question = r::AutoCompleteQuestion{};
  const auto p = tracking::before_apply(step.env, step.state, question, {});
  // The earlier notice is hidden first, then the autocomplete notice is shown with the env's set
  // name for 8 s.
  EXPECT_EQ(shown(step.app), (std::vector<std::string>{"hide", R"({"kind":"autocomplete","set_name":"Heroes"} 8s)"}));
  EXPECT_FALSE(tracking::apply_read(step.env, step.state, question, {}, p, std::nullopt).applied);
  // Scanning off: nothing is applied.
  EXPECT_FALSE(tracking::apply_read(step.env, step.state, r::Summary{}, {.auto_scan = false}, {}, std::nullopt).applied);
  EXPECT_TRUE(step.app.events_named("page-changed").empty());
}

}  // namespace

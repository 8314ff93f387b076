// The overlay and the side panel around the game, on the fake desktop: active and passive shows,
// the hide that hands the focus back (at once, or after the one waiter saw the controller's
// buttons let go, on the test clock), the side panel's click-through strip, and the clearing for
// a match.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "base/clock.hpp"
#include "json/json.hpp"
#include "lib/notices.hpp"
#include "lib/overlay_windows.hpp"
#include "shell_rig.hpp"
#include "support/temp_dir.hpp"

namespace kv::lib {
namespace {

using namespace std::chrono_literals;
using platform::CursorPosition;
using platform::WindowFrame;

// The rig with the game played by the test: whether it is in view and recorded, how often it was
// given the focus and how often a focus-set reader was started; the controller's held buttons
// and the waiter's thread are the test's too.
class OverlayWindows : public ::testing::Test {
 protected:
  OverlayWindows() {
    AppState& app = *rig.app;
    app.game_links.in_view = [this] { return in_view; };
    app.game_links.recording = [this] { return recording; };
    app.game_links.focus_game = [this] {
      ++focus_requests;
      return true;
    };
    app.game_links.read_focus_set = [this] { ++readers; };
    app.focus_waiter.held_buttons = [this] { return held; };
    app.focus_waiter.spawn = [this](std::function<void()> body) { waiters.push_back(std::move(body)); };
  }

  AppState& app() { return *rig.app; }
  fake::FakeWindow window(std::string_view label) { return *rig.desktop.window(label); }
  // The events sent since the last look, as "window:name=payload" ("*" for every window).
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    const auto events = rig.desktop.events();
    for (std::size_t i = seen; i < events.size(); ++i)
      out.push_back((events[i].window.empty() ? "*" : events[i].window) + ":" + events[i].name + "=" + events[i].payload);
    seen = events.size();
    return out;
  }

  ShellRig rig;
  bool in_view = true;
  bool recording = false;
  u32 held = 0;
  int focus_requests = 0;
  int readers = 0;
  std::vector<std::function<void()>> waiters;
  std::size_t seen = 0;
};

TEST_F(OverlayWindows, ShowsActiveUnlessARecorderRecordsTheGameInView) {
  struct Case {
    bool in_view, recording;
    bool passive, readers;
  };
  for (const Case c : {Case{false, false, false, false}, Case{true, false, false, true}, Case{false, true, false, false},
                       Case{true, true, true, true}}) {
    SCOPED_TRACE(testing::Message() << "in view " << c.in_view << ", recording " << c.recording);
    in_view = c.in_view;
    recording = c.recording;
    readers = 0;
    rig.desktop.set_click_through("overlay", true);  // a hide left waiting
    (void)sent();
    app().toggle_overlay();
    const auto overlay = window("overlay");
    EXPECT_TRUE(overlay.visible);
    EXPECT_FALSE(overlay.click_through);
    EXPECT_EQ(overlay.focusable, !c.passive);
    EXPECT_EQ(overlay.focused, !c.passive);
    EXPECT_EQ(overlay.shown_inactive, c.passive);
    EXPECT_EQ(app().overlay_passive.load(), c.passive);
    EXPECT_EQ(sent(), (std::vector<std::string>{"overlay:overlay-vanish=false",
                                                std::string("overlay:overlay-passive=") + (c.passive ? "true" : "false")}));
    EXPECT_EQ(readers, c.readers ? 1 : 0);
    app().toggle_overlay();
    EXPECT_FALSE(window("overlay").visible);
  }
}

TEST_F(OverlayWindows, FocusesTheReadSetElseTheFollowedOneAndKeepsThePanelAbove) {
  in_view = false;
  const auto focus_sets = [&] {
    std::vector<std::string> out;
    for (const auto& e : sent())
      if (e.starts_with("*:focus-set=")) out.push_back(e.substr(12));
    return out;
  };
  const auto show = [&] {
    app().toggle_overlay();
    const auto shown = focus_sets();
    app().toggle_overlay();
    return shown;
  };
  EXPECT_EQ(show(), std::vector<std::string>{});
  app().followed_set.set("");
  EXPECT_EQ(show(), std::vector<std::string>{R"("")"});
  app().followed_set.set("set-7");
  EXPECT_EQ(show(), std::vector<std::string>{R"("set-7")"});
  app().page_report.set(gallery::PageChanged{.kind = "cards"});  // names no set
  EXPECT_EQ(show(), std::vector<std::string>{R"("set-7")"});
  app().page_report.set(gallery::PageChanged{.kind = "set", .set_key = "set-102"});
  EXPECT_EQ(show(), std::vector<std::string>{R"("set-102")"});

  app().toggle_missing_window();
  rig.desktop.set_keep_above("missing", false);  // as if the overlay had come up over it
  app().toggle_overlay();
  EXPECT_TRUE(window("missing").keep_above);
}

TEST_F(OverlayWindows, HidingReturnsTheFocusOnlyFromAnActiveOverlayOverTheGame) {
  struct Case {
    bool recording, in_view_on_hide;
    int focus_requests;
  };
  // Passive needs the game in view when shown; the hide looks again.
  for (const Case c : {Case{false, true, 2}, Case{false, false, 0}, Case{true, true, 0}}) {
    SCOPED_TRACE(testing::Message() << "recording " << c.recording << ", in view " << c.in_view_on_hide);
    std::filesystem::remove(rig.dir / "ui.json");
    in_view = true;
    recording = c.recording;
    focus_requests = 0;
    app().toggle_overlay();
    in_view = c.in_view_on_hide;
    ASSERT_TRUE(rig.call("hide_overlay", "{}", "overlay").has_value());
    EXPECT_FALSE(window("overlay").visible);
    EXPECT_FALSE(window("overlay").click_through);
    EXPECT_FALSE(app().overlay_passive.load());
    EXPECT_EQ(focus_requests, c.focus_requests);
    EXPECT_TRUE(std::filesystem::exists(rig.dir / "ui.json"));  // saved at every hide
    EXPECT_TRUE(waiters.empty());
  }
  // A held button does not hold back the hide of a passive overlay either.
  recording = true;
  held = 1;
  app().toggle_overlay();
  app().toggle_overlay();
  EXPECT_FALSE(window("overlay").visible);
  EXPECT_TRUE(waiters.empty());
}

TEST_F(OverlayWindows, AHeldButtonHoldsTheHideBackInOneWaiter) {
  app().toggle_overlay();
  held = 2;
  (void)sent();
  app().toggle_overlay();
  // Transparent and click-through at once, hidden only once the buttons are up.
  EXPECT_EQ(sent(), std::vector<std::string>{"overlay:overlay-vanish=true"});
  EXPECT_TRUE(window("overlay").visible);
  EXPECT_TRUE(window("overlay").click_through);
  ASSERT_EQ(waiters.size(), 1u);
  EXPECT_TRUE(app().focus_waiter.waiting());
  // Hides meanwhile (the command, the shortcut, a match) join the waiting one.
  ASSERT_TRUE(rig.call("hide_overlay").has_value());
  app().hide_windows_for_match();
  EXPECT_EQ(waiters.size(), 1u);

  TestClock clock;
  const MonoTime start = clock.mono();
  app().focus_waiter.wait = [&](MonoClock::duration d) {
    clock.advance(d);
    if (clock.mono() - start >= 100ms) held = 0;
  };
  waiters.front()();
  EXPECT_FALSE(app().focus_waiter.waiting());
  EXPECT_EQ(clock.mono() - start, 145ms);  // seen up at 105 ms, then 40 ms
  EXPECT_TRUE(window("overlay").visible);  // the hide is posted to the main thread
  EXPECT_EQ(focus_requests, 0);
  rig.desktop.pump();
  EXPECT_FALSE(window("overlay").visible);
  EXPECT_FALSE(window("overlay").click_through);
  EXPECT_EQ(focus_requests, 2);

  // The next hide with a held button has a waiter of its own.
  app().toggle_overlay();
  held = 1;
  app().toggle_overlay();
  EXPECT_EQ(waiters.size(), 2u);
}

TEST(FocusReturnWait, EndsFortyMillisecondsAfterTheReleaseIsSeenOrAfterTheLimit) {
  struct Case {
    std::optional<Millis> released;  // none: held throughout
    Millis ends;
  };
  const Case cases[] = {
      {0ms, 40ms},      // nothing held: only the 40 ms
      {1ms, 55ms},      // seen at the next look, 15 ms on
      {195ms, 235ms},   // let go just as it looks
      {200ms, 250ms},   // within 15 + 40 ms of the release
      {1490ms, 1540ms}, // the last look before the limit
      {std::nullopt, 1540ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.released ? c.released->count() : -1);
    TestClock clock;
    const MonoTime start = clock.mono();
    const auto held = [&] { return !c.released || clock.mono() - start < *c.released; };
    const bool waited = wait_buttons_released(held, [&](MonoClock::duration d) {
      clock.advance(d);
      return true;
    });
    EXPECT_TRUE(waited);
    EXPECT_EQ(clock.mono() - start, c.ends);
  }
  // A wait ended early (the state goes away) ends without its step.
  EXPECT_FALSE(wait_buttons_released([] { return true; }, [](MonoClock::duration) { return false; }));
}

TEST(FocusReturnWait, StoppingARunningWaiterSkipsItsStep) {
  bool stepped = false;
  {
    FocusReturnWaiter waiter;
    waiter.held_buttons = [] { return 1u; };
    ASSERT_TRUE(waiter.start([&] { stepped = true; }));
    EXPECT_FALSE(waiter.start([&] { stepped = true; }));
    waiter.stop();
    EXPECT_FALSE(waiter.start([&] { stepped = true; }));
  }
  EXPECT_FALSE(stepped);
}

TEST_F(OverlayWindows, ThePadActivatesAPassiveOverlayOnly) {
  app().activate_overlay_from_pad();
  EXPECT_FALSE(window("overlay").visible);
  recording = true;
  app().toggle_overlay();
  (void)sent();
  app().activate_overlay_from_pad();
  EXPECT_TRUE(window("overlay").focusable && window("overlay").focused && !window("overlay").shown_inactive);
  EXPECT_FALSE(app().overlay_passive.load());
  EXPECT_EQ(sent(), std::vector<std::string>{"overlay:overlay-passive=false"});
  app().activate_overlay_from_pad();
  EXPECT_EQ(sent(), std::vector<std::string>{});
  const std::string log = kvtest::slurp(rig.dir / "tracking.log");
  EXPECT_NE(log.find("recording: the controller was used in the overlay – it takes the focus now"), std::string::npos);
}

TEST_F(OverlayWindows, TheSidePanelShowsPlacedClickThroughAndUnfocused) {
  rig.desktop.set_monitor(platform::MonitorArea{0, 0, 2560, 1440, 1.5});
  app().prefs.with([](UiPrefs& p) { p.missing_side = "right"; });
  rig.desktop.set_click_through("missing", false);
  (void)sent();
  ASSERT_EQ(rig.call("toggle_missing_list").value(), "null");
  auto panel = window("missing");
  EXPECT_TRUE(panel.visible && panel.shown_inactive && panel.keep_above && panel.click_through && !panel.focused);
  EXPECT_EQ(std::tuple(panel.x, panel.y, panel.width, panel.height), std::tuple(2029, 187, 510u, 1065u));
  EXPECT_EQ(readers, 1);
  EXPECT_EQ(rig.call("missing_list_visible").value(), "true");
  in_view = false;
  app().toggle_missing_window();
  EXPECT_FALSE(window("missing").visible);
  EXPECT_EQ(sent(), (std::vector<std::string>{"*:missing-visible=true", "*:missing-visible=false"}));
  app().toggle_missing_window();
  EXPECT_EQ(readers, 1);
}

TEST(SidePanelStrip, TakesTheMouseOverItsTop52ScaledPixels) {
  struct Case {
    double scale;
    CursorPosition cursor;
    bool over;
  };
  const WindowFrame at1{14, 140, 340, 799, 1.0};
  const Case cases[] = {
      {1.0, {20, 140 + 51}, true},  {1.0, {20, 140 + 52}, false}, {1.0, {14, 140}, true},
      {1.0, {13, 150}, false},      {1.0, {353, 150}, true},      {1.0, {354, 150}, false},
      {1.0, {20, 139}, false},      {1.5, {20, 140 + 77}, true},  {1.5, {20, 140 + 78}, false},
      {1.25, {20, 140 + 64}, true}, {1.25, {20, 140 + 65}, false},  // 65 px: the product truncated
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scale << " at " << c.cursor.x << "," << c.cursor.y);
    WindowFrame frame = at1;
    frame.scale = c.scale;
    EXPECT_EQ(over_top_strip(frame, c.cursor), c.over);
  }
}

TEST_F(OverlayWindows, TheSideSwitchFollowsThePointerWhileThePanelShows) {
  SideSwitch side_switch(rig.desktop);
  const auto click_through = [&] { return window("missing").click_through; };
  rig.desktop.set_click_through("missing", false);
  rig.desktop.move_cursor(CursorPosition{20, 150});
  side_switch.pass();  // hidden: left alone
  EXPECT_FALSE(click_through());

  app().toggle_missing_window();  // 340x799+14+140
  ASSERT_TRUE(click_through());
  side_switch.pass();
  EXPECT_FALSE(click_through());
  rig.desktop.move_cursor(CursorPosition{20, 140 + 52});
  side_switch.pass();
  EXPECT_TRUE(click_through());
  rig.desktop.move_cursor(CursorPosition{20, 140 + 51});
  side_switch.pass();
  EXPECT_FALSE(click_through());
  // A pointer that cannot be told lets the clicks through.
  rig.desktop.move_cursor(std::nullopt);
  side_switch.pass();
  EXPECT_TRUE(click_through());
  rig.desktop.move_cursor(CursorPosition{20, 150});
  side_switch.pass();
  EXPECT_FALSE(click_through());

  // Shown again (click-through), the panel is switched afresh though the pointer never left.
  app().toggle_missing_window();
  side_switch.pass();
  app().toggle_missing_window();
  ASSERT_TRUE(click_through());
  side_switch.pass();
  EXPECT_FALSE(click_through());

  // Only a change is carried out: the switch leaves a panel the program changed meanwhile alone.
  rig.desktop.set_click_through("missing", true);
  side_switch.pass();
  EXPECT_TRUE(click_through());

  rig.desktop.fail_window_frame("missing");
  rig.desktop.set_click_through("missing", false);
  side_switch.pass();
  EXPECT_TRUE(click_through());
}

TEST_F(OverlayWindows, AMatchClearsTheWindowsAndThePanelComesBackAfterIt) {
  app().toggle_missing_window();
  app().toggle_overlay();
  show_notice_sticky(app(), {{"kind", "recording"}});
  app().notice_deadline.set(mono_now() + 5s);  // as a timed notice leaves it
  rig.desktop.pump();
  ASSERT_TRUE(window("toast").visible);
  (void)sent();
  app().hide_windows_for_match();
  rig.desktop.pump();
  EXPECT_FALSE(window("missing").visible);
  EXPECT_FALSE(window("overlay").visible);
  EXPECT_FALSE(window("toast").visible);
  EXPECT_EQ(app().notice_deadline.get(), std::nullopt);
  EXPECT_EQ(sent(), std::vector<std::string>{"*:missing-visible=false"});
  EXPECT_EQ(focus_requests, 2);  // the overlay was active over the game

  app().hide_windows_for_match();  // a second start keeps what the first remembered
  app().restore_missing_after_match();
  EXPECT_TRUE(window("missing").visible && window("missing").click_through);
  EXPECT_EQ(sent(), std::vector<std::string>{"*:missing-visible=true"});
  app().restore_missing_after_match();
  EXPECT_EQ(sent(), std::vector<std::string>{});

  // A match with the panel closed leaves it closed.
  app().toggle_missing_window();
  app().hide_windows_for_match();
  app().restore_missing_after_match();
  EXPECT_FALSE(window("missing").visible);
}

}  // namespace
}  // namespace kv::lib

/*
 * Tests for notices. A notice is broadcast as a "toast" event, the toast window is shown only when
 * the main thread is pumped, and a hider thread waits for the deadline in app.notice_deadline and
 * then hides it. SteppedWait takes the hider's place in waiting: each wait blocks until the test
 * moves a TestClock on by the asked duration and lets it go, so deadlines resolve in exact,
 * repeatable steps. The fixture creates the generated windows and routes the hider's wait through
 * SteppedWait. Its destructor runs the hider out so no hider thread is left blocked.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "base/clock.hpp"
#include "lib/app_config.hpp"
#include "lib/app_state.hpp"
#include "lib/notices.hpp"
#include "platform/fake/fake_desktop.hpp"

namespace kv::lib {
namespace {

// Stands in for the hider's wait: the hider stops there until the test moves the clock on and
// lets it go, so every step of its loop happens when the test says.
class SteppedWait {
 public:
  // Records the calling thread and the asked duration, then blocks until step sets released_. It
  // resets released_ on waking so the next wait blocks again.
  void wait(MonoClock::duration d) {
    std::unique_lock lock(mutex_);
    threads_.insert(std::this_thread::get_id());
    asked_ = d;
    waiting_ = true;
    cv_.wait(lock, [&] { return released_; });
    released_ = false;
    waiting_ = false;
  }
  // Waits until the hider waits (true, after moving the clock on by what it asked and letting it
  // go) or has ended (false).
  bool step(TestClock& clock, ToastHider& hider) {
    // Polls until a wait is pending and not yet released, or the hider reports idle. idle() is
    // checked outside the lock, so a hider that ends between two polls is still seen on a later
    // pass.
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (waiting_ && !released_) {
          // The clock is moved before the release, so the hider sees the new time as soon as it
          // wakes.
          clock.advance(asked_);
          advanced_ += asked_;
          released_ = true;
          cv_.notify_all();
          return true;
        }
      }
      if (hider.idle()) return false;
      std::this_thread::yield();
    }
  }
  // Steps until the hider has ended; the time that passed.
  MonoClock::duration run_out(TestClock& clock, ToastHider& hider) {
    // Counts only the time advanced during this call. For example, a 4 s notice whose waits total
    // 4 s returns 4 s, whatever earlier steps advanced.
    const auto before = advanced_;
    while (step(clock, hider)) {
    }
    return advanced_ - before;
  }
  // Hider threads seen waiting (ids of threads that ran one after the other may repeat).
  std::size_t hider_threads() {
    std::lock_guard lock(mutex_);
    return threads_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  MonoClock::duration asked_{};
  MonoClock::duration advanced_{};
  // waiting_ with released_ still false means a wait that step has not yet let go.
  bool waiting_ = false;
  bool released_ = false;
  // A set, so a thread that waits many times is counted once.
  std::set<std::thread::id> threads_;
};

class Notices : public ::testing::Test {
 protected:
  Notices() {
    for (const auto& w : generated_context().windows) (void)desktop.create_window(w);
    // app is declared after stepped, so the lambda's target is built before the hider can use it.
    app.toast_hider.wait = [this](MonoClock::duration d) { stepped.wait(d); };
  }
  // This runs before any member is destroyed, so the hider is released and ends while stepped and
  // the clock still exist.
  ~Notices() override { (void)stepped.run_out(clock, app.toast_hider); }

  // Showing and hiding are posted to the main thread, so the fake desktop is pumped before the
  // window is read.
  bool toast_visible() {
    desktop.pump();
    return desktop.window("toast")->visible;
  }
  void wait_idle() {
    while (!app.toast_hider.idle()) std::this_thread::yield();
  }

  TestClock clock;
  fake::FakeDesktop desktop;
  SteppedWait stepped;
  AppState app{desktop, {}};
};

TEST_F(Notices, ANoticeIsBroadcastAndBringsTheToastUpPlacedAndWithoutFocus) {
  desktop.set_monitor(platform::MonitorArea{0, 0, 2560, 1440, 1.5});
  const u64 before = notice_counter.load();
  show_notice_sticky(app, {{"kind", "sync"}, {"state", "running"}, {"phase", "club"}, {"count", 412}});
  EXPECT_EQ(notice_counter.load(), before + 1);
  const auto events = desktop.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].window, "");
  EXPECT_EQ(events[0].name, "toast");
  // The keys come out sorted (count, kind, phase, state), not in the order they were given.
  EXPECT_EQ(events[0].payload, R"({"count":412,"kind":"sync","phase":"club","state":"running"})");
  EXPECT_FALSE(desktop.window("toast")->visible) << "the window step waits for the main thread";
  desktop.pump();
  const auto toast = *desktop.window("toast");
  EXPECT_TRUE(toast.visible && toast.shown_inactive && toast.keep_above && toast.click_through);
  EXPECT_FALSE(toast.focused);
  // 960 = 640 × 1.5 wide and 138 = 92 × 1.5 high, and x = (2560 − 960) / 2 = 800 centres it.
  EXPECT_EQ(std::tuple(toast.x, toast.y, toast.width, toast.height), std::tuple(800, 17, 960u, 138u));

  // A notice while the toast is up only replaces the content: no new placement.
  desktop.set_monitor(platform::MonitorArea{1920, 0, 1920, 1080, 1.0});
  // Set by hand to show that a content-only replacement does not restore click-through either.
  desktop.set_click_through("toast", false);
  show_notice_sticky(app, {{"kind", "progress"}, {"what", "set"}, {"name", nullptr}});
  desktop.pump();
  EXPECT_EQ(desktop.events()[1].payload, R"({"kind":"progress","name":null,"what":"set"})");
  EXPECT_EQ(desktop.window("toast")->x, 800);
  EXPECT_FALSE(desktop.window("toast")->click_through);
}

TEST_F(Notices, ANoticeOfZeroSecondsGoesAtTheHidersFirstLook) {
  show_notice(app, {{"kind", "read"}}, 0);
  // A zero-second deadline is already due at the hider's first look, so no time passes.
  EXPECT_EQ(stepped.run_out(clock, app.toast_hider), MonoClock::duration::zero());
  EXPECT_FALSE(toast_visible());
  EXPECT_TRUE(desktop.window("toast")->shown_inactive) << "it was shown before it went";
  EXPECT_FALSE(app.notice_deadline.get());
}

TEST_F(Notices, ALaterNoticeReplacesTheDeadlineWithOneHider) {
  show_notice(app, {{"kind", "sync"}, {"state", "done"}}, 10);
  // Three steps into the 10 s notice, the 4 s one replaces its deadline. run_out then totals
  // exactly 4 s, and a single hider thread served both.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(stepped.step(clock, app.toast_hider));
  show_notice(app, {{"kind", "read"}}, 4);
  EXPECT_TRUE(toast_visible());
  EXPECT_EQ(stepped.run_out(clock, app.toast_hider), std::chrono::seconds(4));
  EXPECT_FALSE(toast_visible());
  EXPECT_EQ(stepped.hider_threads(), 1u);
  EXPECT_EQ(desktop.events().back().payload, R"({"kind":"read"})");
}

TEST_F(Notices, AStickyNoticeOutlivesATimedOneAndATimedOneEndsASticky) {
  show_notice(app, {{"kind", "read"}}, 10);
  ASSERT_TRUE(stepped.step(clock, app.toast_hider));
  show_notice_sticky(app, {{"kind", "better"}});
  // The sticky notice clears the deadline, so the hider stops after at most one more step rather
  // than hiding the toast.
  EXPECT_LE(stepped.run_out(clock, app.toast_hider), std::chrono::seconds(1)) << "the hider ends within a second";
  clock.advance(std::chrono::hours(1));
  EXPECT_TRUE(toast_visible());

  show_notice(app, {{"kind", "fill"}}, 8);
  EXPECT_EQ(stepped.run_out(clock, app.toast_hider), std::chrono::seconds(8));
  EXPECT_FALSE(toast_visible());
}

TEST_F(Notices, ADeadlineStoredBetweenTheHidersLookAndItsClearKeepsItsTime) {
  show_notice(app, {{"kind", "welcome"}, {"players", 3}}, 2);
  bool raced = false;
  app.toast_hider.between_look_and_clear = [&] {
    // std::exchange returns the previous flag, so only the first call posts the second notice.
    if (std::exchange(raced, true)) return;
    show_notice(app, {{"kind", "read"}}, 4);  // another thread's notice, at the worst moment
  };
  // Two seconds to the first deadline, then the second notice's four.
  EXPECT_EQ(stepped.run_out(clock, app.toast_hider), std::chrono::seconds(6));
  EXPECT_TRUE(raced);
  EXPECT_FALSE(toast_visible());
  EXPECT_EQ(stepped.hider_threads(), 1u);
}

TEST_F(Notices, AStickyNoticeRightAfterTheHidersClearIsNotHidden) {
  show_notice(app, {{"kind", "read"}}, 1);
  ASSERT_TRUE(stepped.step(clock, app.toast_hider));
  // The hider has ended, so the sticky notice's show is posted after its hide and wins.
  wait_idle();  // the hider cleared its deadline and posted its hide
  show_notice_sticky(app, {{"kind", "progress"}});
  EXPECT_TRUE(toast_visible());
}

TEST_F(Notices, HidingUnlessTimedSparesARunningTimedNoticeOnly) {
  show_notice(app, {{"kind", "read"}}, 10);
  // The deadline is set directly, 8 s ahead, as a running timed notice would leave it.
  app.notice_deadline.set(clock.mono() + std::chrono::seconds(8));
  hide_toast_unless_timed(app);
  EXPECT_TRUE(toast_visible());
  app.notice_deadline.set(std::nullopt);
  hide_toast_unless_timed(app);
  EXPECT_FALSE(toast_visible());
}

TEST_F(Notices, AToastListenerThatComesLateHearsTheNoticeOnShowWhileTheStripIsUp) {
  EXPECT_EQ(notice_for_new_listener(app), std::nullopt);
  show_notice_sticky(app, {{"kind", "welcome"}, {"players", 7}});
  // notice_for_new_listener answers only once the window is actually visible, which needs a pump.
  EXPECT_EQ(notice_for_new_listener(app), std::nullopt);  // the strip is not up yet
  ASSERT_TRUE(toast_visible());
  EXPECT_EQ(notice_for_new_listener(app), R"({"kind":"welcome","players":7})");
  hide_toast(app);
  ASSERT_FALSE(toast_visible());
  EXPECT_EQ(notice_for_new_listener(app), std::nullopt);
}

// No windows are created here, so only the event goes out, and hide_toast sends nothing further.
TEST(NoticesWithoutWindow, OnlyTheEventIsSent) {
  fake::FakeDesktop desktop;
  AppState app(desktop, {});
  show_notice_sticky(app, {{"kind", "recording"}});
  hide_toast(app);
  desktop.pump();
  ASSERT_EQ(desktop.events().size(), 1u);
  EXPECT_EQ(desktop.events()[0].payload, R"({"kind":"recording"})");
}

}  // namespace
}  // namespace kv::lib

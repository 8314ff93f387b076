#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "lib/app_config.hpp"
#include "lib/app_state.hpp"
#include "lib/notices.hpp"
#include "platform/fake/fake_desktop.hpp"

namespace kv::lib {
namespace {

class Notices : public ::testing::Test {
 protected:
  Notices() {
    for (const auto& w : generated_context().windows) (void)desktop.create_window(w);
  }

  TestClock clock;
  fake::FakeDesktop desktop;
  AppState app{desktop, {}};
};

TEST_F(Notices, ATimedNoticeIsBroadcastAndBringsTheToastUpWithoutFocus) {
  const u64 before = notice_counter.load();
  json::Value notice = {{"kind", "sync"}, {"state", "running"}, {"phase", "club"}, {"count", 412}};
  show_notice(app, notice, 600);

  EXPECT_EQ(notice_counter.load(), before + 1);
  const auto events = desktop.events();
  ASSERT_EQ(events.size(), 1u);
  const auto& e = events[0];
  EXPECT_EQ(e.window, "");
  EXPECT_EQ(e.name, "toast");
  EXPECT_EQ(e.payload, R"({"count":412,"kind":"sync","phase":"club","state":"running"})");
  const auto toast = *desktop.window("toast");
  EXPECT_TRUE(toast.visible && toast.shown_inactive && toast.keep_above && toast.click_through);
  EXPECT_FALSE(toast.focused);
  EXPECT_EQ(app.notice_deadline.get(), clock.mono() + std::chrono::seconds(600));
}

TEST_F(Notices, ANoticeWhileTheToastIsUpOnlyReplacesTheContent) {
  show_notice(app, {{"kind", "welcome"}, {"players", 3}}, 6);
  desktop.set_click_through("toast", false);  // marks the window: a second show would set it again
  show_notice_sticky(app, {{"kind", "progress"}, {"what", "set"}, {"name", nullptr}});
  EXPECT_EQ(desktop.events().size(), 2u);
  EXPECT_EQ(desktop.events()[1].payload, R"({"kind":"progress","name":null,"what":"set"})");
  EXPECT_FALSE(desktop.window("toast")->click_through);
  EXPECT_FALSE(app.notice_deadline.get().has_value());
}

TEST_F(Notices, HidingUnlessTimedSparesARunningTimedNoticeOnly) {
  show_notice(app, {{"kind", "read"}}, 10);
  clock.advance(std::chrono::seconds(2));
  hide_toast_unless_timed(app);
  EXPECT_TRUE(desktop.window("toast")->visible);
  clock.advance(std::chrono::seconds(8));
  hide_toast_unless_timed(app);
  EXPECT_FALSE(desktop.window("toast")->visible);

  show_notice_sticky(app, {{"kind", "better"}});
  EXPECT_TRUE(desktop.window("toast")->visible);
  hide_toast_unless_timed(app);
  EXPECT_FALSE(desktop.window("toast")->visible);
}

TEST(NoticesWithoutWindow, OnlyTheEventIsSent) {
  fake::FakeDesktop desktop;
  AppState app(desktop, {});
  show_notice(app, {{"kind", "recording"}}, 10);
  ASSERT_EQ(desktop.events().size(), 1u);
  EXPECT_EQ(desktop.events()[0].payload, R"({"kind":"recording"})");
  hide_toast(app);
}

}  // namespace
}  // namespace kv::lib

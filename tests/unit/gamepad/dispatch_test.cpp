// What the controller's events do on the main thread, over the fake desktop; and the thread
// "gamepad" over scripted controllers, in the program as start-up wires it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "base/clock.hpp"
#include "base/held_buttons.hpp"
#include "gamepad/gamepad.hpp"
#include "lib/app_state.hpp"
#include "lib/startup.hpp"
#include "platform/fake/fake_app.hpp"
#include "platform/fake/fake_controllers.hpp"
#include "platform/fake/fake_desktop.hpp"
#include "support/env_var.hpp"
#include "support/temp_dir.hpp"

namespace kv::gamepad {
namespace {

using Kind = PadEvent::Kind;
using platform::PadButton;

// Records the name of each toggle call, in call order.
struct RecordingToggles : OverlayToggles {
  void toggle_overlay() override { calls.push_back("overlay"); }
  void toggle_missing_window() override { calls.push_back("missing"); }
  void activate_overlay_from_pad() override { calls.push_back("activate"); }
  void hide_windows_for_match() override { calls.push_back("hide-for-match"); }
  void restore_missing_after_match() override { calls.push_back("restore-missing"); }
  std::vector<std::string> calls;
};

// Reports whatever session the test sets.
struct FixedSession : GameSessionView {
  GameSession game_session() const override { return session; }
  GameSession session = GameSession::in_ultimate_team;
};

class Dispatch : public ::testing::Test {
 protected:
  // Creates the hidden window labelled "overlay" that Nav and Scroll events look for.
  Dispatch() {
    platform::WindowConfig overlay;
    overlay.label = "overlay";
    overlay.visible = false;
    (void)desktop.create_window(overlay);
  }
  // The stored controller is shared across tests, so it is cleared after each one.
  ~Dispatch() override { stored_controller().replace(std::nullopt); }

  // Formats each emitted event as window|name|payload; in these tests the window part is empty.
  std::vector<std::string> emitted() const {
    std::vector<std::string> out;
    for (const auto& e : app.events()) out.push_back(e.window + "|" + e.name + "|" + e.payload);
    return out;
  }

  kvtest::TempDir dir;
  fake::FakeApp app{dir.path()};
  fake::FakeDesktop desktop;
  RecordingToggles toggles;
  FixedSession session;
  GamepadDeps deps{app, desktop, toggles, session};
};

// Both toggles run in every session except in_match, and neither of them emits an event.
TEST_F(Dispatch, TogglesAreIgnoredInAMatchOnly) {
  for (const auto s : {GameSession::closed, GameSession::unknown, GameSession::main_menu, GameSession::ut_selected,
                       GameSession::other_mode, GameSession::in_ultimate_team, GameSession::in_match}) {
    SCOPED_TRACE(game_session_name(s));
    session.session = s;
    toggles.calls.clear();
    dispatch_pad_event(deps, {Kind::ToggleOverlay});
    dispatch_pad_event(deps, {Kind::ToggleMissing});
    const auto expected =
        s == GameSession::in_match ? std::vector<std::string>{} : std::vector<std::string>{"overlay", "missing"};
    EXPECT_EQ(toggles.calls, expected);
  }
  EXPECT_TRUE(app.events().empty());
}

TEST_F(Dispatch, NavAndScrollActOnlyInAVisibleOverlay) {
  // While the overlay is hidden, Nav and Scroll do nothing at all.
  dispatch_pad_event(deps, {Kind::Nav, "select"});
  dispatch_pad_event(deps, {Kind::Scroll, {}, 0.5f});
  EXPECT_TRUE(toggles.calls.empty());
  EXPECT_TRUE(app.events().empty());

  desktop.show_window("overlay");
  session.session = GameSession::in_match;  // the overlay is used whatever the session
  dispatch_pad_event(deps, {Kind::Nav, "prev_category"});
  dispatch_pad_event(deps, {Kind::Scroll, {}, 1.0f});
  dispatch_pad_event(deps, {Kind::Scroll, {}, -0.16f});
  dispatch_pad_event(deps, {Kind::Scroll, {}, std::numeric_limits<float>::quiet_NaN()});
  dispatch_pad_event(deps, {Kind::Scroll, {}, std::numeric_limits<float>::infinity()});
  // Each of the five events calls activate_overlay_from_pad, including the two with a value that
  // is not finite.
  EXPECT_EQ(toggles.calls, std::vector<std::string>(5, "activate"));
  // Scroll values are written as JSON numbers: 1 becomes 1.0, and NaN or infinity becomes null.
  EXPECT_EQ(emitted(), (std::vector<std::string>{"|pad|\"prev_category\"", "|pad-scroll|1.0", "|pad-scroll|-0.16",
                                                 "|pad-scroll|null", "|pad-scroll|null"}));

  // A missing overlay drops them the same way.
  fake::FakeDesktop bare;
  // A desktop with no overlay window drops Nav the same way as a hidden overlay.
  GamepadDeps without{app, bare, toggles, session};
  app.clear();
  dispatch_pad_event(without, {Kind::Nav, "select"});
  EXPECT_TRUE(app.events().empty());
}

TEST_F(Dispatch, ControllerChangesReachEveryViewWhateverTheState) {
  session.session = GameSession::in_match;
  // Dispatched straight away, this emits null because no controller is stored yet.
  dispatch_pad_event(deps, {Kind::ControllerChanged});
  stored_controller().replace(ControllerInfo{"Wireless \"Pad\"\xff", "playstation"});
  // Posting queues the event for the main thread; it is sent only when the app is pumped.
  post_pad_event(deps, {Kind::ControllerChanged});
  EXPECT_EQ(app.events().size(), 1u);  // the second waits for the main thread
  app.pump();
  // The quotes in the name are escaped, and the invalid 0xFF byte comes out as the UTF-8
  // replacement character.
  EXPECT_EQ(emitted(), (std::vector<std::string>{"|controller|null",
                                                 "|controller|{\"name\":\"Wireless \\\"Pad\\\"\xEF\xBF\xBD\","
                                                 "\"kind\":\"playstation\"}"}));
  EXPECT_TRUE(toggles.calls.empty());
}

// Waits (without sleeping) until the thread, running on the test clock, has caught up.
template <class F>
bool eventually(F&& ready) {
  for (int i = 0; i < 2'000'000; ++i) {
    if (ready()) return true;
    std::this_thread::yield();
  }
  return ready();
}

class Program : public ::testing::Test {
 protected:
  // Clears the process-wide app state, stored controller and held-button count, so that the next
  // test starts fresh.
  ~Program() override {
    lib::unregister_app_state();
    stored_controller().replace(std::nullopt);
    clear_held_buttons();
  }
  // The data directory lies under XDG_DATA_HOME, which this fixture points at the temporary
  // directory.
  std::filesystem::path data() const { return dir.path() / "app.kestavo"; }
  // Pumps first so that events queued for the main thread reach the desktop's list.
  bool has_event(std::string_view name, std::string_view payload) {
    desktop.pump();
    for (const auto& e : desktop.events())
      if (e.name == name && e.payload == payload) return true;
    return false;
  }

  TestClock clock;
  kvtest::TempDir dir;
  kvtest::EnvVar xdg{"XDG_DATA_HOME", dir.path().c_str()};
  fake::FakeDesktop desktop;
  // One controller whose name holds CR and LF; the reply below shows it is given the "playstation"
  // kind.
  fake::FakeControllers pads{{{0, "Wireless Controller\r\nforged", 0x054C, {}}}};
};

TEST_F(Program, StartUpRunsTheControllerThreadLastAndItDrivesTheWindows) {
  ASSERT_TRUE(lib::setup_app(desktop, lib::generated_context(), {}, &pads).has_value());
  auto& app = *lib::find_app_state();
  ASSERT_NE(app.gamepad, nullptr);
  // The thread starts asynchronously, so the test waits until it has picked up the controller.
  ASSERT_TRUE(eventually([&] { return current_controller().has_value(); }));

  auto reply = desktop.invoke("main", "controller");
  desktop.pump();
  // The reply escapes CR and LF inside the JSON string.
  EXPECT_EQ(reply.get(), R"({"name":"Wireless Controller\r\nforged","kind":"playstation"})");
  const auto log = kvtest::slurp(data() / "tracking.log");
  // The log writes CR and LF as escapes, so the controller's name cannot split the log line.
  EXPECT_NE(log.find(" pad: Wireless Controller\\r\\nforged connected\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("gamepad)"), std::string::npos) << log;

  // Holding View shows the overlay; A then reaches the views.
  pads.press(PadButton::back);
  ASSERT_TRUE(eventually([&] {
    desktop.pump();
    return desktop.window("overlay")->visible;
  }));
  pads.release(PadButton::back);
  pads.press(PadButton::a);
  EXPECT_TRUE(eventually([&] { return has_event("pad", "\"select\""); }));

  // Unplugged: the views hear there is no controller.
  pads.disconnect(1);
  EXPECT_TRUE(eventually([&] { return has_event("controller", "null"); }));
  // Unplugging leaves no button counted as held.
  EXPECT_EQ(held_button_count.load(), 0u);
  reply = desktop.invoke("main", "controller");
  desktop.pump();
  EXPECT_EQ(reply.get(), "null");
}

TEST_F(Program, ALibraryThatCannotStartEndsTheThreadAndSaysSoOnce) {
  // A controller library that fails at start, with the error text it reports.
  fake::FakeControllers broken({}, "Fake pads: no devices");
  std::unique_ptr<GamepadThread> thread;
  ::testing::internal::CaptureStderr();
  {
    fake::FakeApp app(dir.path());
    RecordingToggles toggles;
    FixedSession session;
    auto started = gamepad_thread({app, desktop, toggles, session}, broken);
    // Start-up still returns a thread object even though the library failed.
    ASSERT_TRUE(started.has_value());
    thread = std::move(*started);
    // An action handed over is answered all the same, once the thread has ended.
    EXPECT_EQ(thread->drive_virtual({}).get(), std::unexpected(std::string("gamepad_stopped")));
    // Reset inside the block, so the thread is gone before the app, toggles and session it was
    // given go out of scope.
    thread.reset();
  }
  // The failure is reported once on stderr, as a single line.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "gamepad: failed to initialise Fake pads: no devices\n");
  EXPECT_EQ(current_controller(), std::nullopt);
}

}  // namespace
}  // namespace kv::gamepad

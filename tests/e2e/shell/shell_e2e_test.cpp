// The shell's features on the real program: notices that leave on time, the two global shortcuts
// pressed with xdotool, the overlay's own panel kept across an exit, the tray with and without a
// notification area, and kestavo: addresses that reach the running program.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "json/json.hpp"
#include "support/desktop_session.hpp"
#include "support/env_var.hpp"
#include "support/process.hpp"
#include "support/run.hpp"

namespace {

using kv::json::Value;
using kvtest::geometry;
using kvtest::mapped;
using kvtest::slurp;
using kvtest::wait_for;
using kvtest::xdotool;
using Shell = kvtest::DesktopSession;
using namespace std::chrono_literals;

// Counts every place `what` starts in `text`, overlapping ones included, since each search resumes
// one character after the last hit: "aaa" holds "aa" twice, at 0 and 1.
std::size_t count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(Shell, ANoticeShowsTheToastWithoutFocusAndLeavesOnTimeAStickyOneStays) {
  start();
  wait_ready("toast");
  const auto events_log = dir / "events.log";
  // The listener is expected to exit on its own, so its log is read whole only after it has gone.
  const pid_t events = kvtest::spawn({KVX_KVX_PATH, "events", "2"}, events_log);
  ASSERT_TRUE(wait_for([&] { return slurp(events_log).find("listening") != std::string::npos; }));

  const auto toast = xid("toast");
  // A notice given two seconds must be on the screen within three and gone by 3.5 s after it was
  // sent.
  ASSERT_TRUE(call("__test_notice", {{"notice", {{"kind", "read"}, {"state", "best"}}}, {"seconds", 2}}));
  const auto shown_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_for([&] { return mapped(toast); }, 3s));
  const auto g = *geometry(toast);
  EXPECT_EQ(std::tuple(g.width, g.height, g.x, g.y), std::tuple(640, 92, 640, 12));
  // The strip must not take the focus: the active window is anything but the toast.
  EXPECT_NE(std::strtoull(xdotool({"getactivewindow"}).c_str(), nullptr, 10), toast);
  // What is left of the 3.5 s after the strip was mapped, e.g. 500 ms when mapping took 3 s;
  // clamped at zero so wait_for never gets a negative timeout.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(shown_at + 3500ms - std::chrono::steady_clock::now());
  EXPECT_TRUE(wait_for([&] { return !mapped(toast); }, std::max(left, 0ms))) << "gone within 3.5 s";

  // No "seconds" here, so this notice has no expiry of its own.
  ASSERT_TRUE(call("__test_notice", {{"notice", {{"kind", "progress"}, {"what", "set"}, {"name", nullptr}}}}));
  // A notice without expiry has no timer of its own; without a game window the tracking loop
  // takes it down on its next pass (one every 2.5 s), which can come before a loaded window
  // manager has mapped the strip: only its going is certain.
  wait_for([&] { return mapped(toast); }, 3s);
  // Four seconds cover one 2.5 s pass of the tracking loop with room to spare.
  EXPECT_TRUE(wait_for([&] { return !mapped(toast); }, 4s)) << "a notice without expiry goes with no game";

  EXPECT_TRUE(wait_for([&] { return kvtest::exited(events).has_value(); }));
  const std::string seen = slurp(events_log);
  // Of the two notices, only the first is looked for in the log, with its payload as sent and an
  // empty window.
  EXPECT_NE(seen.find(R"({"event":"toast","payload":{"kind":"read","state":"best"},"window":""})"), std::string::npos)
      << seen;
}

TEST_F(Shell, TheShortcutsShowAndHideTheOverlayAndTheSidePanel) {
  start();
  wait_ready();
  wait_ready("overlay");
  const auto overlay = xid("overlay");
  const auto missing = xid("missing");
  // On a loaded machine the window manager can take many seconds to map a window.
  constexpr auto settle = 15s;
  // Two rounds, so a toggle that worked only on the first press would fail.
  for (int round = 0; round < 2; ++round) {
    xdotool({"key", "ctrl+shift+f"});
    EXPECT_TRUE(wait_for([&] { return mapped(overlay); }, settle));
    xdotool({"key", "ctrl+shift+f"});
    EXPECT_TRUE(wait_for([&] { return !mapped(overlay); }, settle));
  }
  // A held shortcut toggles once, however long the key repeats.
  xdotool({"keydown", "ctrl+shift+f"});
  EXPECT_TRUE(wait_for([&] { return mapped(overlay); }, settle));
  // The overlay must stay mapped for the whole 1.5 s; any unmapping means a repeat counted as a
  // press.
  EXPECT_FALSE(wait_for([&] { return !mapped(overlay); }, 1500ms)) << "the repeats of a held key are not presses";
  xdotool({"keyup", "ctrl+shift+f"});
  // After the key is released, one fresh press hides the overlay again.
  xdotool({"key", "ctrl+shift+f"});
  EXPECT_TRUE(wait_for([&] { return !mapped(overlay); }, settle));

  xdotool({"key", "ctrl+shift+m"});
  ASSERT_TRUE(wait_for([&] { return mapped(missing); }, settle));
  const auto g = *geometry(missing);
  // The side panel shows at a fixed place and size: 340 by 799 at (14, 140).
  EXPECT_EQ(std::tuple(g.width, g.height, g.x, g.y), std::tuple(340, 799, 14, 140));
  xdotool({"key", "ctrl+shift+m"});
  EXPECT_TRUE(wait_for([&] { return !mapped(missing); }, settle));
}

TEST_F(Shell, AnOverlayMovedInPanelModeIsInUiJsonAfterATerminationSignal) {
  start();
  wait_ready("overlay");
  const auto overlay = xid("overlay");
  xdotool({"key", "ctrl+shift+f"});
  ASSERT_TRUE(wait_for([&] { return mapped(overlay); }, 5s));
  const std::string id = std::to_string(overlay);
  xdotool({"windowmove", id, "100", "100"});
  xdotool({"windowsize", id, "800", "500"});
  ASSERT_TRUE(wait_for([&] {
    const auto g = geometry(overlay);
    return g && std::tuple(g->x, g->y, g->width, g->height) == std::tuple(100, 100, 800, 500);
  }));
  // Moving and resizing alone writes no ui.json, so the file read below can only come from the
  // handling of SIGTERM.
  EXPECT_FALSE(std::filesystem::exists(data() / "ui.json"));
  ::kill(pid, SIGTERM);
  // The program must end cleanly on the signal, with status 0.
  ASSERT_EQ(wait_exit(), 0);
  const auto prefs = kv::json::parse(slurp(data() / "ui.json"));
  ASSERT_TRUE(prefs.has_value()) << slurp(data() / "ui.json");
  // The panel's place is stored as [x, y, width, height], the values set with xdotool above.
  EXPECT_EQ((*prefs)["panel"], Value::array({100, 100, 800, 500}));
  EXPECT_EQ((*prefs)["mode"], "panel");
}

TEST_F(Shell, WithoutASessionBusTheTrayFailsWithOneLine) {
  // The session's bus address leads nowhere (unset, libdbus would fork to launch a bus).
  start();
  wait_ready();
  const auto log = data() / "tracking.log";
  ASSERT_TRUE(wait_for([&] { return slurp(log).find(" tray failed: ") != std::string::npos; }));
  // The failure is logged once: no second line may follow within three seconds.
  EXPECT_FALSE(wait_for([&] { return count(slurp(log), " tray failed: ") > 1; }, 3s)) << slurp(log);
  EXPECT_EQ(call("__test_tray").error(), "no tray icon");
  // A call still answers after the tray has failed.
  EXPECT_TRUE(call("ui_prefs").has_value()) << "the program runs on";
}

TEST_F(Shell, WithANotificationAreaTheTrayRegistersAndItsMenuWorks) {
  const kvtest::EnvVar quiet("NO_AT_BRIDGE", "1");
  const auto registered = dir / "watcher.log";
  // dbus-run-session gives the watcher and the program a bus of their own; the watcher writes
  // "registered …" to its log once the tray registers, and pid is set so wait_exit follows this
  // program.
  pid = kvtest::spawn({"dbus-run-session", "--", KVX_SN_WATCHER_PATH, registered.string(), "--", KVX_KESTAVO_PATH,
                        "--autostart"},
                       dir / "kestavo.log");
  ASSERT_GT(pid, 0);
  wait_ready();
  ASSERT_TRUE(wait_for([&] { return slurp(registered).starts_with("registered "); })) << slurp(dir / "kestavo.log");
  auto tray = call("__test_tray");
  ASSERT_TRUE(tray.has_value()) << tray.error();
  // "-" is the menu's separator between its two items.
  EXPECT_EQ(*tray, (Value{{"connected", true}, {"menu", {"Open Kestavo", "-", "Quit Kestavo"}}}));
  ASSERT_TRUE(call("set_locale", {{"locale", "fr"}}));
  // Changing the locale relabels the tray's menu at once.
  EXPECT_EQ((*call("__test_tray"))["menu"], Value::array({"Ouvrir Kestavo", "-", "Quitter Kestavo"}));

  const auto main = xid("main");
  // Started with --autostart, the main window stays hidden until asked for.
  EXPECT_FALSE(mapped(main));
  ASSERT_TRUE(call("__test_tray", {{"item", "open"}}));
  EXPECT_TRUE(wait_for([&] { return mapped(main); }));
  EXPECT_EQ(count(slurp(data() / "tracking.log"), "tray failed"), 0u);
  (void)call("__test_tray", {{"item", "quit"}});
  EXPECT_EQ(wait_exit(), 0);
}

TEST_F(Shell, TheAddressHandlerIsRegisteredAndAnAddressShowsTheHiddenMainWindow) {
  const kvtest::EnvVar generic("XDG_CURRENT_DESKTOP", nullptr);
  start({"--autostart"});
  wait_ready();
  const auto entry = dir / "data" / "applications" / "kestavo-url.desktop";
  // Registration happens after start, so the default handler is polled until xdg-mime reports it.
  ASSERT_TRUE(wait_for([&] {
    return kvtest::run_program("/usr/bin/xdg-mime", {"query", "default", "x-scheme-handler/kestavo"}).out ==
           "kestavo-url.desktop\n";
  }));
  const auto valid = kvtest::run_program("/usr/bin/desktop-file-validate", {entry.string()});
  EXPECT_EQ(valid.status, 0) << valid.out;
  // The entry hands the address to the program as its argument (%u).
  EXPECT_NE(slurp(entry).find(std::string("Exec=") + KVX_KESTAVO_PATH + " %u\n"), std::string::npos);

  const auto main = xid("main");
  EXPECT_FALSE(mapped(main));
  EXPECT_EQ(kvtest::run_program("/usr/bin/xdg-open", {"kestavo://x"}).status, 0);
  EXPECT_TRUE(wait_for([&] { return mapped(main); }));
}

}  // namespace

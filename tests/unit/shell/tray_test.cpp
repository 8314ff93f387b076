// The tray icon and its menu in five languages, the global shortcuts and the window events, as
// start-up wires them to the fake desktop.
#include <gtest/gtest.h>

#include <unistd.h>

#include "lib/app_config.hpp"
#include "lib/app_state.hpp"
#include "lib/notices.hpp"
#include "lib/startup.hpp"
#include "lib/tray.hpp"
#include "platform/fake/fake_desktop.hpp"
#include "support/env_var.hpp"
#include "support/temp_dir.hpp"

namespace kv::lib {
namespace {

using kvtest::EnvVar;
using kvtest::slurp;
using kvtest::TempDir;
using platform::KeyState;

// Flattens a menu to "id=label" strings, showing an empty id (a separator) as "-", so a whole menu
// compares in one assertion.
std::vector<std::string> labels(const std::vector<platform::TrayItem>& menu) {
  std::vector<std::string> out;
  for (const auto& i : menu) out.push_back(i.id.empty() ? "-" : i.id + "=" + i.label);
  return out;
}

TEST(TrayMenu, LabelsByLanguage) {
  using L = std::vector<std::string>;
  EXPECT_EQ(labels(tray_menu_for("da")), (L{"open=\u00C5bn Kestavo", "-", "quit=Afslut Kestavo"}));
  EXPECT_EQ(labels(tray_menu_for("de")), (L{"open=Kestavo \u00F6ffnen", "-", "quit=Kestavo beenden"}));
  EXPECT_EQ(labels(tray_menu_for("es")), (L{"open=Abrir Kestavo", "-", "quit=Salir de Kestavo"}));
  EXPECT_EQ(labels(tray_menu_for("fr")), (L{"open=Ouvrir Kestavo", "-", "quit=Quitter Kestavo"}));
  // Unsupported codes, upper-case ones and the empty string all fall back to the English labels.
  for (const char* other : {"en", "FR", "pt", ""}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(labels(tray_menu_for(other)), (L{"open=Open Kestavo", "-", "quit=Quit Kestavo"}));
  }
  // build_tray_menu given a null argument yields the English menu.
  EXPECT_EQ(labels(build_tray_menu(nullptr)), labels(tray_menu_for("en")));
}

// Fixture that runs the real start-up against the fake desktop, with XDG_DATA_HOME in a temp dir
// and KVX_TEST_BRIDGE_PORT set to "0". The destructor unregisters the app state that start-up
// registered, so each test begins clean.
class Shell : public ::testing::Test {
 protected:
  ~Shell() override { unregister_app_state(); }
  // setup_app registers the app state it builds and find_app_state returns it, so start-up must
  // succeed before the reference is used.
  AppState& start() {
    EXPECT_TRUE(setup_app(desktop, generated_context(), {}).has_value());
    return *find_app_state();
  }
  // This is the data directory under XDG_DATA_HOME where start-up reads ui.json.
  std::filesystem::path data() const { return dir.path() / "app.kestavo"; }
  // Invokes a command on the main window, then pumps the fake desktop so that queued work runs
  // before the reply is awaited.
  platform::CommandReply call(std::string name, std::string args = "{}") {
    auto reply = desktop.invoke("main", name, std::move(args));
    desktop.pump();
    return reply.get();
  }

  // The temp dir is declared first so it exists before the variables point at it. Members are
  // destroyed in reverse order, so the variables are restored before the dir goes.
  TempDir dir;
  EnvVar xdg{"XDG_DATA_HOME", dir.path().c_str()};
  EnvVar port{"KVX_TEST_BRIDGE_PORT", "0"};
  fake::FakeDesktop desktop;
};

TEST_F(Shell, TheTrayOpensQuitsFollowsTheLanguageAndLogsItsFailure) {
  AppState& app = start();
  ASSERT_TRUE(desktop.tray());
  EXPECT_EQ(desktop.tray()->title, "Kestavo");
  // The tray starts with the English labels before any locale is set.
  EXPECT_EQ(desktop.tray_status().labels, (std::vector<std::string>{"Open Kestavo", "-", "Quit Kestavo"}));

  // Changing the locale relabels the tray at once.
  ASSERT_TRUE(call("set_locale", R"({"locale":"da"})"));
  EXPECT_EQ(desktop.tray_status().labels, (std::vector<std::string>{"\u00C5bn Kestavo", "-", "Afslut Kestavo"}));

  desktop.hide_window("main");
  // A tray click both shows and focuses the hidden main window. The open item is checked only for
  // visibility.
  desktop.click_tray();
  EXPECT_TRUE(desktop.window("main")->visible && desktop.window("main")->focused);
  desktop.hide_window("main");
  desktop.choose_tray_item("open");
  EXPECT_TRUE(desktop.window("main")->visible);
  // An unknown item id does nothing, and no quit code is set.
  desktop.choose_tray_item("elsewhere");
  EXPECT_FALSE(desktop.quit_code());
  desktop.choose_tray_item("quit");
  EXPECT_EQ(desktop.quit_code(), 0);

  // A failure reported after start-up is written to tracking.log in the data dir after a " tray
  // failed: " prefix.
  desktop.report_tray_failure("no notification area took the icon within 2 s");
  const std::string log = slurp(app.data_dir() / "tracking.log");
  // The program's threads log beside it (the tracking loop's first view line).
  EXPECT_NE(log.find(" tray failed: no notification area took the icon within 2 s\n"), std::string::npos) << log;
}

TEST_F(Shell, ATrayThatCannotBeMadeIsLoggedAndTheProgramRuns) {
  // A tray that cannot be created does not stop start-up: the error is logged and commands still
  // answer.
  desktop.fail_tray("cannot make the menu");
  AppState& app = start();
  EXPECT_NE(slurp(app.data_dir() / "tracking.log").find(" tray failed: cannot make the menu\n"), std::string::npos);
  EXPECT_TRUE(call("ui_prefs"));
}

TEST_F(Shell, ShortcutsToggleOnPressOnly) {
  // One of the two shortcuts is refused. Start-up writes the reason to stderr and registers only
  // the other one.
  desktop.fail_shortcut("Ctrl+Shift+F", "taken by another program");
  testing::internal::CaptureStderr();
  AppState& app = start();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "shortcut Ctrl+Shift+F unavailable: taken by another program\n");
  EXPECT_EQ(desktop.shortcuts(), (std::vector<std::string>{"Ctrl+Shift+M"}));

  desktop.set_monitor(platform::MonitorArea{0, 0, 1920, 1080, 1.0});
  app.prefs.with([](UiPrefs& p) { p.missing_side = "right"; });
  // A key release does not toggle; each press toggles the missing window.
  desktop.key("Ctrl+Shift+M", KeyState::released);
  EXPECT_FALSE(desktop.window("missing")->visible);
  desktop.key("Ctrl+Shift+M", KeyState::pressed);
  auto missing = *desktop.window("missing");
  // The missing window shows without taking focus and lets clicks pass through.
  EXPECT_TRUE(missing.visible && missing.shown_inactive && missing.click_through && !missing.focused);
  EXPECT_EQ(std::tuple(missing.x, missing.y, missing.width, missing.height), std::tuple(1566, 140, 340u, 799u));
  desktop.key("Ctrl+Shift+M", KeyState::pressed);
  EXPECT_FALSE(desktop.window("missing")->visible);
  // Each toggle sends a missing-visible event that carries the new state.
  std::vector<std::string> visible;
  for (const auto& e : desktop.events())
    if (e.name == "missing-visible") visible.push_back(e.payload);
  EXPECT_EQ(visible, (std::vector<std::string>{"true", "false"}));

  // The overlay, toggled as the shortcut would.
  app.toggle_overlay();
  // Unlike the missing window, the overlay takes focus when it is shown.
  EXPECT_TRUE(desktop.window("overlay")->visible && desktop.window("overlay")->focused);
  app.toggle_overlay();
  EXPECT_FALSE(desktop.window("overlay")->visible);
}

TEST_F(Shell, StartUpPlacesTheFloatingWindowsByThePreferencesAndRegistersTheAddressHandler) {
  // These preferences are written before start-up: half mode and the missing panel on the right.
  std::filesystem::create_directories(data());
  kvtest::spit(data() / "ui.json", R"({"mode":"half","missing_side":"right"})");
  desktop.set_monitor(platform::MonitorArea{0, 0, 2560, 1440, 1.5});
  start();
  auto rect = [&](const char* label) {
    const auto w = *desktop.window(label);
    return platform::WindowGeometry{w.x, w.y, w.width, w.height};
  };
  // On this 2560x1440 monitor, half mode puts the overlay on the right half: x 1280, width 1280,
  // full height 1440.
  EXPECT_EQ(rect("overlay"), (platform::WindowGeometry{1280, 0, 1280, 1440}));
  EXPECT_EQ(rect("missing"), (platform::WindowGeometry{2029, 187, 510, 1065}));
  EXPECT_EQ(rect("toast"), (platform::WindowGeometry{800, 17, 960, 138}));
  // Start-up registers the address handler once.
  EXPECT_EQ(desktop.url_handler_registrations(), 1);

  // A listener of notices that the toast page adds after a notice was shown hears it at once;
  // other events and windows hear nothing. The tracking loop, which hides untimed notices while
  // no game window exists, is stopped first.
  AppState& app = *find_app_state();
  app.tracking.reset();
  show_notice_sticky(app, {{"kind", "recording"}});
  desktop.pump();
  EXPECT_EQ(desktop.page_listens("toast", "toast"), R"({"kind":"recording"})");
  EXPECT_EQ(desktop.page_listens("toast", "pad"), std::nullopt);
  EXPECT_EQ(desktop.page_listens("main", "toast"), std::nullopt);
}

TEST_F(Shell, AutostartFollowsTheDesktopSession) {
  start();
  // Autostart starts off. Turning it on is reflected by the autostart query.
  EXPECT_EQ(*call("autostart"), "false");
  EXPECT_EQ(*call("set_autostart", R"({"on":true})"), "true");
  EXPECT_EQ(*call("autostart"), "true");
  // Once the desktop fails autostart changes, turning autostart on reports the error. Turning it
  // off still answers false, twice in a row.
  desktop.fail_autostart("autostart_failed:the program's path holds a \"%\", which desktops cannot start");
  EXPECT_EQ(call("set_autostart", R"({"on":true})").error(),
            "autostart_failed:the program's path holds a \"%\", which desktops cannot start");
  EXPECT_EQ(*call("set_autostart", R"({"on":false})"), "false");
  EXPECT_EQ(*call("set_autostart", R"({"on":false})"), "false");
}

}  // namespace
}  // namespace kv::lib

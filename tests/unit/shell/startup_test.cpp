/*
 * Drives start-up through a fake desktop: setup_app makes the four windows, the data folder under
 * XDG_DATA_HOME, the store, tracking and background threads, and registers one global application
 * state that each test must unregister. run() adds the single-instance guard, so a second start
 * hands its arguments to the first and returns zero, an orderly quit saves unsaved changes, and a
 * window that cannot be made ends the process through the fatal path with a crash log.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <thread>

#include "base/clock.hpp"
#include "base/fatal.hpp"
#include "lib/app_state.hpp"
#include "lib/startup.hpp"
#include "platform/fake/fake_desktop.hpp"
#include "platform/fake/fake_instance.hpp"
#include "support/env_var.hpp"
#include "support/temp_dir.hpp"
#include "wgc/capture.hpp"

namespace kv::lib {
namespace {

using kvtest::EnvVar;
using kvtest::slurp;
using kvtest::TempDir;

class Startup : public ::testing::Test {
 protected:
  // setup_app registers one global application state; each test unregisters it so the next setup
  // starts fresh.
  ~Startup() override { unregister_app_state(); }

  std::expected<void, std::string> setup(std::vector<std::string> args = {}) {
    return setup_app(desktop, generated_context(), args);
  }
  std::filesystem::path data() const { return dir.path() / "app.kestavo"; }

  TempDir dir;
  EnvVar xdg{"XDG_DATA_HOME", dir.path().c_str()};
  fake::FakeDesktop desktop;
};

TEST_F(Startup, CreatesTheFourWindowsAsConfiguredAndOpensTheBridgeAfterTheState) {
  // Before setup no state exists, so a command is answered not_ready; pump delivers the queued
  // answer.
  auto early = desktop.invoke("main", "ui_prefs");
  desktop.pump();
  EXPECT_EQ(early.get().error(), "not_ready");

  ASSERT_TRUE(setup().has_value());
  EXPECT_NE(find_app_state(), nullptr);
  // Windows are made in this order; a failing one stops the rest, as
  // AWindowThatCannotBeMadeEndsTheSetup shows.
  EXPECT_EQ(desktop.window_order(), (std::vector<std::string>{"main", "overlay", "missing", "toast"}));

  const auto main = *desktop.window("main");
  EXPECT_TRUE(main.visible);
  EXPECT_TRUE(main.focused);
  EXPECT_EQ(main.config.title, "Kestavo");
  EXPECT_EQ(main.config.url, "index.html");
  EXPECT_EQ(std::pair(main.config.width, main.config.height), std::pair(1120, 720));
  EXPECT_EQ(std::pair(*main.config.min_width, *main.config.min_height), std::pair(880, 600));
  EXPECT_TRUE(main.config.center && main.config.decorations && main.config.resizable && !main.config.transparent);
  EXPECT_FALSE(main.config.always_on_top || main.config.skip_taskbar);

  struct Floating {
    std::string label, title;
    int width, height, x, y;
    bool focus_on_show, resizable, focusable, click_through;
  };
  // The three floating windows start hidden, transparent and on top; missing and toast take no
  // focus and let clicks through.
  for (const auto& f : {Floating{"overlay", "Kestavo overlay", 1180, 760, 40, 50, true, true, true, false},
                        Floating{"missing", "Kestavo missing players", 340, 760, 14, 120, false, false, false, true},
                        Floating{"toast", "Kestavo toast", 640, 92, 680, 20, false, false, false, true}}) {
    SCOPED_TRACE(f.label);
    const auto w = *desktop.window(f.label);
    EXPECT_FALSE(w.visible);
    EXPECT_EQ(w.config.title, f.title);
    EXPECT_EQ(w.config.url, "index.html?view=" + f.label);
    EXPECT_EQ(std::tuple(w.config.width, w.config.height, *w.config.x, *w.config.y),
              std::tuple(f.width, f.height, f.x, f.y));
    EXPECT_EQ(w.config.focus, f.focus_on_show);
    EXPECT_EQ(w.config.resizable, f.resizable);
    EXPECT_TRUE(w.config.transparent && w.config.always_on_top && w.config.skip_taskbar);
    EXPECT_FALSE(w.config.decorations || w.config.shadow || w.config.center);
    EXPECT_EQ(w.focusable, f.focusable);
    EXPECT_EQ(w.click_through, f.click_through);
  }

  // Setup also makes the captures folder, the store and the tracking state.
  EXPECT_TRUE(std::filesystem::is_directory(data() / "captures"));
  EXPECT_EQ(slurp(data() / "tracking.log").find("not in this build"), std::string::npos);
  ASSERT_NE(find_app_state()->store(), nullptr);
  EXPECT_NE(find_app_state()->tracking, nullptr);

  // A command name the dispatcher does not know is answered with an error naming it.
  auto reply = desktop.invoke("overlay", "Unpair");
  desktop.pump();
  EXPECT_EQ(reply.get().error(), "Command Unpair not found");
}

TEST_F(Startup, AutostartKeepsTheMainWindowHiddenUntilASecondStart) {
  // --autostart keeps the main window hidden; a second start shows and focuses it even when its
  // own arguments include --autostart, and leaves the overlay hidden.
  ASSERT_TRUE(setup({"--autostart"}).has_value());
  EXPECT_FALSE(desktop.window("main")->visible);
  on_second_instance(desktop, {"kestavo://anything", "--autostart"}, "/");
  const auto main = *desktop.window("main");
  EXPECT_TRUE(main.visible);
  EXPECT_TRUE(main.focused);
  EXPECT_FALSE(desktop.window("overlay")->visible);
}

TEST_F(Startup, StartsTheGalleryModelThread) {
  TestClock clock;  // its 150 ms waits pass at once
  ASSERT_TRUE(setup().has_value());
  ASSERT_NE(find_app_state()->gallery_model, nullptr);
  const auto updated = [&] {
    const auto events = desktop.events();
    return std::ranges::any_of(events, [](const fake::FakeEvent& e) { return e.name == "gallery-updated"; });
  };
  // The gallery thread sends gallery-updated on its own schedule, so yield up to a million times
  // rather than sleep, then check the cache it filled.
  for (int i = 0; i < 1'000'000 && !updated(); ++i) std::this_thread::yield();
  EXPECT_TRUE(updated());
  const auto cached = find_app_state()->overview_cache.get();
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->overview->size(), 7u);
}

TEST_F(Startup, ListsTheOwnWindowsForScreenCopiesAndStartsTheWatcher) {
  // The own-window list is shared by the whole process, so entries from earlier tests are cleared
  // first.
  wgc::lock_own_windows().windows.clear();
  ASSERT_TRUE(setup().has_value());
  std::vector<std::pair<std::string, u64>> own;
  {
    auto locked = wgc::lock_own_windows();
    for (const auto& w : locked.windows) own.emplace_back(w.label, w.id);
  }
  // The fake's handles: 0x400000 and the window's place among those created (main first).
  EXPECT_EQ(own, (std::vector<std::pair<std::string, u64>>{
                     {"overlay", 0x400001}, {"missing", 0x400002}, {"toast", 0x400003}, {"main", 0x400000}}));
  EXPECT_NE(find_app_state()->window_watch, nullptr);
  EXPECT_NE(find_app_state()->side_switch, nullptr);
  const auto log = slurp(data() / "tracking.log");
  EXPECT_EQ(log.find("own-window"), std::string::npos);
  EXPECT_EQ(log.find("watch)"), std::string::npos);
}

TEST(StartupSwitch, OnlyTheExactWholeArgumentHides) {
  using A = std::vector<std::string>;
  // Only an argument equal to --autostart counts, in any place in the list; other case, an
  // attached value or a single dash make it not count.
  EXPECT_TRUE(started_hidden(A{"x", "--autostart"}));
  EXPECT_FALSE(started_hidden(A{"--Autostart"}));
  EXPECT_FALSE(started_hidden(A{"--autostart=1"}));
  EXPECT_FALSE(started_hidden(A{"-autostart"}));
  EXPECT_FALSE(started_hidden(A{}));
}

TEST_F(Startup, ClosingTheMainWindowOnlyHidesIt) {
  ASSERT_TRUE(setup().has_value());
  // A close request on main hides it and the window stays; show_main_window makes it visible
  // again.
  desktop.request_close("main");
  ASSERT_TRUE(desktop.has_window("main"));
  EXPECT_FALSE(desktop.window("main")->visible);
  show_main_window(desktop);
  EXPECT_TRUE(desktop.window("main")->visible);
}

TEST_F(Startup, AWindowThatCannotBeMadeEndsTheSetup) {
  // The third window fails, so main and overlay exist, toast is never tried, and the error names
  // the window and the desktop's reason.
  desktop.fail_window("missing", "no display");
  const auto r = setup();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "window missing could not be created: no display");
  EXPECT_EQ(desktop.window_order(), (std::vector<std::string>{"main", "overlay"}));
}

TEST(StartupData, NoDataFolderEndsTheSetup) {
  // With neither XDG_DATA_HOME nor HOME set there is no data folder, and setup stops before making
  // any window.
  EnvVar xdg("XDG_DATA_HOME", nullptr);
  EnvVar home("HOME", nullptr);
  fake::FakeDesktop desktop;
  const auto r = setup_app(desktop, generated_context(), {});
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("no data folder"), std::string::npos);
  EXPECT_TRUE(desktop.window_order().empty());
}

TEST(StartupRun, ASecondStartHandsOverAndEndsWithZero) {
  TempDir dir;
  EnvVar xdg("XDG_DATA_HOME", dir.path().c_str());
  fake::FakeDesktop first_desktop;
  // Both runs share one guard, so the second run finds the first holding it, makes no window and
  // returns 0.
  fake::FakeInstanceGuard guard;
  platform::Platform first{first_desktop, guard};
  EXPECT_EQ(run(first, {"--autostart"}), 0);
  EXPECT_FALSE(first_desktop.window("main")->visible);

  fake::FakeDesktop second_desktop;
  platform::Platform second{second_desktop, guard};
  EXPECT_EQ(run(second, {"kestavo://open"}), 0);
  EXPECT_TRUE(second_desktop.window_order().empty());
  // deliver passes the second start's arguments to the first, and pump runs the handler there,
  // which shows main.
  guard.deliver();
  first_desktop.pump();
  EXPECT_TRUE(first_desktop.window("main")->visible);
  // No fixture here, so the global state is unregistered by hand.
  unregister_app_state();
}

TEST(StartupRun, AnOrderlyExitSavesUnsavedChanges) {
  TempDir dir;
  EnvVar xdg("XDG_DATA_HOME", dir.path().c_str());
  fake::FakeDesktop desktop;
  fake::FakeInstanceGuard guard;
  platform::Platform platform{desktop, guard};
  // Runs once start-up is done, as an applied in-game read would, then quits.
  desktop.post_main([&desktop] {
    auto record = find_app_state()->store()->lock();
    record->snapshot.acquired[77] = {"pack", 5};
    record->unsaved_changes = true;
    desktop.quit(0);
  });
  EXPECT_EQ(run(platform, {}), 0);
  unregister_app_state();
  EXPECT_NE(slurp(dir.path() / "app.kestavo" / "snapshot.json").find(R"("acquired":{"77":{"source":"pack","at":5}})"),
            std::string::npos);
}

TEST(StartupRunDeath, AFailedWindowIsFatalWithTheSetupText) {
  // The death test's child runs this body again: both must use the parent's folder.
  const auto parent = ::testing::internal::InDeathTestChild() ? ::getppid() : ::getpid();
  // Both processes build the folder name from the parent's pid, so the child writes where the
  // parent reads.
  const auto dir = std::filesystem::temp_directory_path() / ("kvx-death-" + std::to_string(parent));
  std::filesystem::create_directories(dir);
  EnvVar xdg("XDG_DATA_HOME", dir.c_str());
  auto start = [] {
    fake::FakeDesktop desktop;
    fake::FakeInstanceGuard guard;
    desktop.fail_window("toast", "refused");
    platform::Platform platform{desktop, guard};
    run(platform, {});
  };
  // The empty pattern accepts any stderr; only the exit code is checked here, the text through
  // crash.log.
  EXPECT_EXIT(start(), ::testing::ExitedWithCode(fatal_exit_code), "");
  const auto log = slurp(dir / "app.kestavo" / "crash.log");
  std::filesystem::remove_all(dir);
  EXPECT_NE(log.find(" kestavo panicked at "), std::string::npos) << log;
  // The crash log ends with the setup error after a fixed prefix, on its own line after the panic
  // header.
  EXPECT_TRUE(log.ends_with(":\nFailed to setup app: window toast could not be created: refused\n")) << log;
}

}  // namespace
}  // namespace kv::lib

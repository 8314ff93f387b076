// The game integration on a real X display with a window manager (Xvfb and openbox, started
// here on a free display): copies of the stand-in game found by name and by Wine path, the
// in-view decision with real windows in front, recorders' windows, and windows that vanish while
// they are looked at. Process lists are views of this test's own processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "game/game_process.hpp"
#include "game/game_window.hpp"
#include "game/recorders.hpp"
#include "json/json.hpp"
#include "platform/linux/x11/window_list.hpp"
#include "support/env_var.hpp"
#include "support/own_home.hpp"
#include "support/process.hpp"
#include "support/run.hpp"
#include "support/standin.hpp"
#include "support/x_session.hpp"

// Xlib last: its macros (None, Success, Bool) would rename what the headers above declare.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kv::game {
namespace {

namespace fs = std::filesystem;
using kvtest::ProcView;
using kvtest::Standin;
using kvtest::wait_for;
using platform::WindowRect;

// The tests read the same window list that the fixture hands to GameWindows, so the checks here
// and the code under test see one view of the display.
x11::X11WindowList& windows() { return x11::x11_window_list(); }

// An empty answer from foreground_window counts as not in front, so callers polling this simply
// keep waiting until the window manager reports one.
bool is_foreground(std::uint64_t window) {
  const auto front = windows().foreground_window();
  return front && front->id == window;
}

// The state letter in /proc/<pid>/stat follows the last ')' and a space: for "123 (FC27.exe) Z 1
// ..." text[close + 2] is 'Z'. Searching from the end keeps a ')' inside the command name from
// misleading it. A missing file or short text gives '?'.
char process_state(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

class GameX11 : public ::testing::Test {
 protected:
  // One display with a window manager serves every test in the suite, and deleting the session in
  // TearDownTestSuite stops it.
  static void SetUpTestSuite() {
    session_ = new kvtest::XSession("1920x1080x24", true);
    ASSERT_TRUE(session_->ok()) << "Xvfb and openbox could not start";
  }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
  }

  Standin& start(const std::string& name, Standin::Options options) {
    standins_.push_back(std::make_unique<Standin>(dir.path(), name, options));
    Standin& s = *standins_.back();
    EXPECT_NE(s.window(), 0u) << name << " did not start";
    view.add(s.pid());
    return s;
  }
  // With no decorations, the window's rect equals the request: at("1000x100", "100,100") gives
  // WindowRect{100, 100, 1000, 100}. Extra flags such as "--iconic" or "--above" are appended
  // after these.
  static Standin::Options at(const std::string& geometry, const std::string& place, std::vector<std::string> more = {}) {
    Standin::Options o{.args = {"--size", geometry, "--at", place, "--undecorated"}};
    o.args.insert(o.args.end(), more.begin(), more.end());
    return o;
  }

  static kvtest::XSession* session_;
  kvtest::TempDir dir;
  ProcView view;
  RecorderState recorders;
  // Members are built in declaration order, so windows(), recorders and view are ready before game
  // takes them, together with this test process's pid as a u32.
  GameWindows game{{windows(), recorders, view.path(), static_cast<u32>(::getpid())}};
  std::vector<std::unique_ptr<Standin>> standins_;
};

kvtest::XSession* GameX11::session_ = nullptr;

TEST_F(GameX11, FindsTheStandinByNameAndItsWindow) {
  // Nothing has been started yet, so the view lists no game.
  EXPECT_FALSE(game_process_running(view.path()));
  Standin& fc = start("FC27.exe", at("1000x100", "100,100"));
  EXPECT_TRUE(game_process_running());  // the machine's own list
  EXPECT_TRUE(game_process_running(view.path()));
  // The window manager maps the window after start returns, so the lookup is retried through
  // wait_for.
  ASSERT_TRUE(wait_for([&] { return game.find_game_window() == fc.window(); }));
  const auto state = windows().window_state(fc.window());
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->visible);
  EXPECT_FALSE(state->minimised);
  EXPECT_FALSE(state->topmost);
  EXPECT_EQ(state->rect, (WindowRect{100, 100, 1000, 100}));
  ASSERT_TRUE(wait_for([&] { return is_foreground(fc.window()); }));
  EXPECT_TRUE(game.game_in_view());
  // The executable path is compared in canonical form, since dir may sit behind symlinks.
  EXPECT_EQ(running_game_exe(view.path()), fs::canonical(dir / "FC27.exe").string());
}

TEST_F(GameX11, FindsAGameStartedThroughWineByItsWindowsPath) {
  // The prefix has drive_c holding the game copy and dosdevices/c: linking to ../drive_c.
  // C:\Games\FC27.exe, given as argv0 with WINEPREFIX set, must therefore resolve to
  // prefix/drive_c/Games/FC27.exe.
  const fs::path prefix = dir / "prefix";
  fs::create_directories(prefix / "drive_c" / "Games");
  fs::create_directories(prefix / "dosdevices");
  fs::create_symlink("../drive_c", prefix / "dosdevices" / "c:");
  fs::copy_file(KVX_STANDIN_GAME, prefix / "drive_c" / "Games" / "FC27.exe");
  // The loader runs under its own name; the game's Windows path is its first argument.
  Standin& wine = start("wine64-preloader", {.args = {"--size", "300x200", "--at", "50,50"},
                                              .argv0 = "C:\\Games\\FC27.exe",
                                              .environment = {"WINEPREFIX=" + prefix.string()}});
  EXPECT_TRUE(game_process_running(view.path()));
  EXPECT_EQ(running_game_exe(view.path()), fs::canonical(prefix / "drive_c" / "Games" / "FC27.exe").string());
  EXPECT_TRUE(wait_for([&] { return game.find_game_window() == wine.window(); }));
}

// The game is 1000x100 at 100,100. A 590x100 window at the same place covers 59% and leaves it in
// view, while 600x100 covers 60% and takes it out, so exactly 60% already counts.
TEST_F(GameX11, AWindowCoveringSixtyPercentTakesTheGameOutOfView) {
  Standin& fc = start("FC27.exe", at("1000x100", "100,100"));
  ASSERT_TRUE(wait_for([&] { return is_foreground(fc.window()); }));
  ASSERT_TRUE(game.game_in_view());

  Standin& fifty_nine = start("other", at("590x100", "100,100"));
  ASSERT_TRUE(wait_for([&] { return is_foreground(fifty_nine.window()); }));
  EXPECT_TRUE(game.game_in_view());
  // Killed so that it covers nothing while the 60% window is measured.
  fifty_nine.kill();

  Standin& sixty = start("other", at("600x100", "100,100"));
  ASSERT_TRUE(wait_for([&] { return is_foreground(sixty.window()); }));
  EXPECT_FALSE(game.game_in_view());

  // The overlay's focus return.
  EXPECT_TRUE(windows().activate(fc.window()));
  ASSERT_TRUE(wait_for([&] { return is_foreground(fc.window()); }));
  EXPECT_TRUE(game.game_in_view());
}

TEST_F(GameX11, AMinimisedGameHasNoWindow) {
  // Started iconic, the window exists but is minimised and not visible. find_game_window then
  // returns nothing, while the process still counts as running.
  Standin& fc = start("FC27.exe", at("400x300", "0,0", {"--iconic"}));
  ASSERT_TRUE(wait_for([&] {
    const auto s = windows().window_state(fc.window());
    return s && s->minimised;
  }));
  EXPECT_FALSE(windows().window_state(fc.window())->visible);
  EXPECT_EQ(game.find_game_window(), std::nullopt);
  EXPECT_TRUE(game_process_running(view.path()));
}

TEST_F(GameX11, AKilledGameStopsRunningReapedOrNot) {
  Standin& fc = start("FC27.exe", at("400x300", "0,0"));
  ASSERT_TRUE(wait_for([&] { return game.find_game_window() == fc.window(); }));
  const pid_t pid = fc.pid();
  fc.kill();
  // Waiting for 'Z' makes the next check run while the killed game is an unreaped zombie. It must
  // already count as not running then, and again after reap.
  ASSERT_TRUE(wait_for([&] { return process_state(pid) == 'Z'; }));
  EXPECT_FALSE(game_process_running(view.path()));
  EXPECT_TRUE(wait_for([&] { return !game.find_game_window(); }));
  fc.reap();
  EXPECT_FALSE(game_process_running(view.path()));
}

// A 7x8 obs window gives no label, though its pid is listed; 8x8 gives "OBS". A plain spectacle
// window gives no label, but one kept above gives "Spectacle". An override-redirect flameshot
// window is reported topmost and gives "Flameshot".
TEST_F(GameX11, RecorderWindowsThatCount) {
  RecorderWatch watch(recorders, windows(), view.path());
  EXPECT_EQ(watch.pass().label, std::nullopt);
  {
    Standin& tiny = start("obs", at("7x8", "10,10"));
    ASSERT_TRUE(wait_for([&] { return windows().window_state(tiny.window())->visible; }));
    const RecorderPass pass = watch.pass();
    EXPECT_EQ(pass.label, std::nullopt);
    EXPECT_EQ(pass.pids, std::vector<u32>{static_cast<u32>(tiny.pid())});
    tiny.kill();
  }
  Standin& obs = start("obs", at("8x8", "10,10"));
  ASSERT_TRUE(wait_for([&] { return watch.pass().label == "OBS"; }));
  EXPECT_TRUE(recorders.recording_active());
  obs.kill();
  // Once the only OBS window is gone, the next pass drops the label.
  ASSERT_TRUE(wait_for([&] { return !watch.pass().label; }));

  Standin& plain = start("spectacle", at("300x200", "10,10"));
  ASSERT_TRUE(wait_for([&] { return windows().window_state(plain.window())->visible; }));
  // The plain spectacle window stays open, so the later "Spectacle" label comes from the --above
  // window alone.
  EXPECT_EQ(watch.pass().label, std::nullopt);
  Standin& on_top = start("spectacle", at("300x200", "10,10", {"--above"}));
  EXPECT_TRUE(wait_for([&] { return watch.pass().label == "Spectacle"; }));
  on_top.kill();
  Standin& unmanaged = start("flameshot", at("300x200", "10,10", {"--override"}));
  EXPECT_TRUE(wait_for([&] { return watch.pass().label == "Flameshot"; }));
  EXPECT_TRUE(windows().window_state(unmanaged.window())->topmost);
}

TEST_F(GameX11, AWindowWithoutItsProcessIdIsOwnedThroughTheServer) {
  Standin& quiet = start("FC27.exe", at("200x200", "0,0", {"--no-pid"}));
  EXPECT_TRUE(wait_for([&] {
    for (const auto& w : windows().shown_windows())
      if (w.id == quiet.window()) return w.pid == static_cast<u32>(quiet.pid());
    return false;
  }));
}

// A second connection creates, maps and destroys 1000 small windows, half of them
// override-redirect and all carrying this process's pid. Meanwhile the main thread keeps listing
// windows, asking their state, deciding in-view and passing the recorder watch. Windows that
// vanish mid-query must not end the process, and the game window must still be found afterwards.
TEST_F(GameX11, WindowsVanishingWhileLookedAtEndNothing) {
  Standin& fc = start("FC27.exe", at("400x300", "0,0"));
  ASSERT_TRUE(wait_for([&] { return game.find_game_window() == fc.window(); }));
  std::atomic<bool> done{false};
  std::thread churn([&] {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
    for (int round = 0; round < 1000; ++round) {
      XSetWindowAttributes a{};
      a.override_redirect = round % 2 ? True : False;
      const Window w = XCreateWindow(d, DefaultRootWindow(d), round % 500, 0, 50, 50, 0, CopyFromParent,
                                     InputOutput, CopyFromParent, CWOverrideRedirect, &a);
      const long pid = ::getpid();
      XChangeProperty(d, w, pid_atom, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
      XMapWindow(d, w);
      XFlush(d);
      XDestroyWindow(d, w);
      XFlush(d);
    }
    XCloseDisplay(d);
    done = true;
  });
  RecorderWatch watch(recorders, windows(), view.path());
  int looks = 0;
  // It looks at least 50 times, and it keeps looking until the churn thread has finished all its
  // rounds.
  while (!done || looks < 50) {
    for (const auto& w : windows().shown_windows()) (void)windows().window_state(w.id);
    (void)game.game_in_view();
    (void)watch.pass();
    ++looks;
  }
  churn.join();
  EXPECT_EQ(game.find_game_window(), fc.window());
}

// A second, short-lived X server is started in a thread and listed, then destroyed under the open
// connection. Afterwards listing is empty, there is no foreground window, and activate fails,
// without ending the process. With DISPLAY set back to the suite's server, listing must find
// windows again.
TEST_F(GameX11, ALostDisplayEndsNothing) {
  const std::string display = session_->display();
  std::thread([&] {
    auto lost = std::make_unique<kvtest::XSession>("640x480x24", false);
    ASSERT_TRUE(lost->ok());
    (void)windows().shown_windows();
    lost.reset();  // the server goes away under the open connection
    EXPECT_TRUE(windows().shown_windows().empty());
    EXPECT_EQ(windows().foreground_window(), std::nullopt);
    EXPECT_FALSE(windows().activate(1));
  }).join();
  ::setenv("DISPLAY", display.c_str(), 1);
  EXPECT_FALSE(windows().shown_windows().empty());
}

#if KVX_TEST_HOOKS
// kvx and the program read the process list of the test (KVX_TEST_PROC_ROOT) in test builds.
TEST_F(GameX11, KvxGameAndRecorders) {
  // kvx reads the process list from the view through KVX_TEST_PROC_ROOT, which is set only while
  // proc_root lives. It prints one JSON line holding running, the canonical exe, the window id and
  // in_view.
  Standin& fc = start("FC27.exe", at("640x360", "0,0"));
  ASSERT_TRUE(wait_for([&] { return is_foreground(fc.window()); }));
  kvtest::EnvVar proc_root("KVX_TEST_PROC_ROOT", view.path().c_str());
  const auto r = kvtest::run_kvx({"game"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, R"({"running":true,"exe":)" + json::dump(json::Value(fs::canonical(dir / "FC27.exe").string())) +
                       R"(,"window":)" + std::to_string(fc.window()) + R"(,"in_view":true})" + "\n");
  start("obs", at("100x100", "700,0"));
  const auto rec = kvtest::run_kvx({"recorders", "1"});
  EXPECT_EQ(rec.status, 0);
  // The first 17 characters cover {"label":"OBS", and the opening quote and p of the next key.
  EXPECT_EQ(rec.out.substr(0, 17), R"({"label":"OBS","p)");
  EXPECT_NE(rec.out.find(R"("log":"recording: OBS is running)"), std::string::npos) << rec.out;
}

// The program's own watcher threads, through the test hooks.
TEST_F(GameX11, TheProgramsWatchers) {
  // The program's home is moved under dir, which is why tracking.log is read from
  // dir/data/app.kestavo.
  const kvtest::ScopedOwnHome home(dir.path(), view.path());
  Standin& fc = start("FC27.exe", at("640x360", "0,0"));
  // Started as at login: its main window stays hidden and never takes the focus from the game.
  const pid_t program = kvtest::spawn({KVX_KESTAVO_PATH, "--autostart"}, dir / "kestavo.log");
  ASSERT_GT(program, 0);
  const auto game_state = [] { return kvtest::kvx_call("__test_game"); };
  // If the program never answers, up stays false. It is still stopped and reaped before the final
  // ASSERT, which prints the program's own log.
  const bool up = wait_for([&] { return game_state().has_value(); });
  const auto log = [&] { return kvtest::slurp(dir / "data" / "app.kestavo" / "tracking.log"); };
  if (up) {
    EXPECT_TRUE(windows().activate(fc.window()));
    EXPECT_TRUE(wait_for([&] { return is_foreground(fc.window()); }));
    EXPECT_TRUE(wait_for([&] { return game_state() == R"({"in_view":true,"recording":false})"; })) << *game_state();
    Standin& obs = start("obs", at("100x100", "700,0"));
    EXPECT_TRUE(wait_for([&] { return game_state() == R"({"in_view":true,"recording":true})"; })) << *game_state();
    obs.kill();
    EXPECT_TRUE(wait_for([&] { return game_state() == R"({"in_view":true,"recording":false})"; }));
    EXPECT_TRUE(wait_for([&] { return log().find("recording: no screen recorder any more") != std::string::npos; }));
    const std::string text = log();
    EXPECT_NE(text.find(" recording: OBS is running \u2013 our capture is held steady (one session, no changes)\n"),
              std::string::npos) << text;
    EXPECT_NE(text.find(" recording: no screen recorder any more \u2013 normal capture\n"), std::string::npos);
  }
  ::kill(program, SIGTERM);
  ::waitpid(program, nullptr, 0);
  ASSERT_TRUE(up) << kvtest::slurp(dir / "kestavo.log");
}
#endif

}  // namespace
}  // namespace kv::game

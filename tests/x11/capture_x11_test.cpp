// Window and screen capture on a real X display (Xvfb and openbox, started here on a free display;
// with KVX_TEST_COMPOSITOR=1 the xcompmgr compositing manager runs too): stand-ins showing test
// pages captured whole and half covered, the watch's look and full frame, black windows, the
// primary monitor, screen copies over the program's own windows, windows that vanish while they
// are captured, and a lost display. The CaptureProgram tests run the program itself with a
// stand-in named as the game.
#include <gtest/gtest.h>
// After gtest, whose names the X headers would otherwise redefine.
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "base/clock.hpp"
#include "json/json.hpp"
#include "platform/linux/x11/window_capture.hpp"
#include "platform/linux/x11/window_list.hpp"
#include "scan/png.hpp"
#include "support/own_home.hpp"
#include "support/process.hpp"
#include "support/run.hpp"
#include "support/standin.hpp"
#include "support/x_session.hpp"
#include "watch/look.hpp"
#include "wgc/capture.hpp"

namespace kv::wgc {
namespace {

namespace fs = std::filesystem;
using kvtest::Standin;
using kvtest::wait_for;

struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a program with its standard error kept apart.
Ran run(const std::string& program, const std::vector<std::string>& args, const fs::path& err_file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int out_pipe[2];
  if (::pipe(out_pipe) != 0) return {};
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  Ran r;
  if (spawned == 0) {
    char buf[4096];
    for (ssize_t n; (n = ::read(out_pipe[0], buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<std::size_t>(n));
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  ::close(out_pipe[0]);
  r.err = kvtest::slurp(err_file);
  return r;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

scan::CapturedFrame noise(u32 width, u32 height, u32 seed) {
  scan::CapturedFrame f{width, height, std::vector<u8>(u64{width} * height * 4)};
  u32 x = seed;
  for (u64 i = 0; i < f.pixels.size(); ++i) {
    x = x * 1664525u + 1013904223u;
    f.pixels[i] = (i % 4 == 3) ? 255 : static_cast<u8>(x >> 24);
  }
  return f;
}

scan::CapturedFrame crop(const scan::CapturedFrame& f, u32 x, u32 y, u32 width, u32 height) {
  scan::CapturedFrame out{width, height, {}};
  for (u32 r = 0; r < height; ++r) {
    const auto* row = f.pixels.data() + (u64{y + r} * f.width + x) * 4;
    out.pixels.insert(out.pixels.end(), row, row + u64{width} * 4);
  }
  return out;
}

// Draws a window's picture onto itself every period, as a game presents frames.
class Redraw {
 public:
  explicit Redraw(Window window, std::chrono::milliseconds period = std::chrono::milliseconds(20))
      : thread_([this, window, period] {
          Display* d = XOpenDisplay(nullptr);
          XWindowAttributes a;
          XGetWindowAttributes(d, window, &a);
          const GC gc = XCreateGC(d, window, 0, nullptr);
          while (!stop_) {
            XCopyArea(d, window, window, gc, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), 0,
                      0);
            XSync(d, False);
            std::this_thread::sleep_for(period);
          }
          XFreeGC(d, gc);
          XCloseDisplay(d);
        }) {}
  ~Redraw() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class CaptureX11 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session_ = new kvtest::XSession("2560x1440x24", true);
    ASSERT_TRUE(session_->ok()) << "Xvfb and openbox could not start";
    if (const char* c = std::getenv("KVX_TEST_COMPOSITOR"); c && std::string_view(c) == "1") {
      compositor_ = kvtest::spawn({"xcompmgr"}, "/dev/null");
      ASSERT_GT(compositor_, 0);
      ASSERT_TRUE(wait_for([] {
        Display* d = XOpenDisplay(nullptr);
        const Atom owner = XInternAtom(d, "_NET_WM_CM_S0", False);
        const bool up = XGetSelectionOwner(d, owner) != None;
        XCloseDisplay(d);
        return up;
      })) << "xcompmgr did not start";
    }
  }
  static void TearDownTestSuite() {
    if (compositor_ > 0) {
      ::kill(compositor_, SIGTERM);
      ::waitpid(compositor_, nullptr, 0);
    }
    delete session_;
    session_ = nullptr;
  }

  // A test page of that size as a PNG file.
  fs::path page(u32 width, u32 height) {
    const fs::path path = dir / ("page-" + std::to_string(width) + "x" + std::to_string(height) + ".png");
    if (!fs::exists(path)) {
      EXPECT_TRUE(scan::write_png_frame(path, noise(width, height, width + height)));
    }
    return path;
  }
  fs::path filled(u32 width, u32 height, u8 blue, u8 green, u8 red, const std::string& name) {
    scan::CapturedFrame f{width, height, {}};
    for (u64 i = 0; i < u64{width} * height; ++i) f.pixels.insert(f.pixels.end(), {blue, green, red, 255});
    const fs::path path = dir / (name + ".png");
    EXPECT_TRUE(scan::write_png_frame(path, f));
    return path;
  }

  // A stand-in showing a picture, undecorated, at a place; waits until it shows.
  Standin& show(const fs::path& png, const std::string& place, const std::string& name = "viewer") {
    standins_.push_back(std::make_unique<Standin>(
        dir.path(), name, Standin::Options{.args = {"--png", png.string(), "--at", place, "--undecorated"}}));
    Standin& s = *standins_.back();
    EXPECT_NE(s.window(), 0u);
    EXPECT_TRUE(wait_for([&] {
      const auto state = x11::x11_window_list().window_state(s.window());
      return state && state->visible;
    }));
    return s;
  }

  Ran kvx(const std::vector<std::string>& args) { return run(KVX_KVX_PATH, args, dir / "kvx.err"); }

  static kvtest::XSession* session_;
  static pid_t compositor_;
  kvtest::TempDir dir;
  std::vector<std::unique_ptr<Standin>> standins_;
};

kvtest::XSession* CaptureX11::session_ = nullptr;
pid_t CaptureX11::compositor_ = -1;

TEST_F(CaptureX11, WindowCapturesEqualThePageWholeAndHalfCovered) {
  for (const auto& [width, height] : {std::pair{1920u, 1080u}, {2560u, 1440u}}) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    SCOPED_TRACE(size);
    const fs::path png = page(width, height);
    Standin& viewer = show(png, "0,0");
    const std::string id = std::to_string(viewer.window());

    const auto whole = kvx({"capture", "window", id, (dir / "whole.png").string()});
    EXPECT_EQ(whole.out, size + "\n");
    const auto ae = run("compare", {"-metric", "AE", png.string(), (dir / "whole.png").string(), "null:"},
                        dir / "compare.err");
    EXPECT_EQ(ae.err, "0");

    // Covered on its right half when this capture redirects it: the owner repaints in time.
    Standin& cover = show(filled(width / 2, height, 0, 0, 255, "red"), std::to_string(width / 2) + ",0", "cover");
    const auto covered = kvx({"capture", "window", id, (dir / "covered.png").string()});
    EXPECT_EQ(covered.out, size + "\n");
    EXPECT_EQ(scan::read_png_frame(dir / "covered.png"), scan::read_png_frame(png));
    cover.kill();
    viewer.kill();
  }
}

TEST_F(CaptureX11, TheWatchsLookAndFullFrameAreThePage) {
  for (const auto& [width, height, k] : {std::tuple{1920u, 1080u, 4u}, {2560u, 1440u, 5u}}) {
    SCOPED_TRACE(width);
    const fs::path png = page(width, height);
    Standin& viewer = show(png, "0,0");
    // The window keeps presenting frames, so the request finds a fresh one whenever it comes.
    // Stopped before the viewer ends: a copy onto a window that is gone is an X error, fatal here.
    std::optional<Redraw> redraw(std::in_place, viewer.window(), std::chrono::milliseconds(100));
    // The first pass of a sanitizer build on a loaded machine can take a second (shared memory and
    // the frame's memory are touched for the first time), so the request comes well after it.
    // A pass that outlasts the request's 400 ms (a sanitizer build under a full parallel run) answers
    // "nothing", which is right; the watch is then asked again until it answers.
    const auto watch_once = [&] {
      return kvx({"watch", std::to_string(viewer.window()), "--ms", "50", "--for", "4", "--request-at", "2500",
                  "--frame", (dir / "frame.png").string(), "--look", (dir / "look.txt").string()});
    };
    auto watched = watch_once();
    for (int again = 0; again < 20 && lines_of(watched.out).size() == 3 && lines_of(watched.out)[1] == "nothing"; ++again)
      watched = watch_once();
    EXPECT_EQ(watched.status, 0);
    const auto lines = lines_of(watched.out);
    ASSERT_EQ(lines.size(), 3u) << watched.out;
    EXPECT_EQ(lines[0], "watch: continuous watching of the game window started");
    EXPECT_EQ(lines[1], "frame " + std::to_string(width) + "x" + std::to_string(height));
    EXPECT_TRUE(lines[2].starts_with("{\"looks\":")) << lines[2];
    EXPECT_EQ(scan::read_png_frame(dir / "frame.png"), scan::read_png_frame(png));

    // The same look as the page halved k times and fingerprinted by kvx.
    fs::path halved = png;
    for (u32 i = 0; i < k; ++i) {
      const fs::path next = dir / ("half" + std::to_string(i) + ".png");
      ASSERT_EQ(kvx({"halve", halved.string(), next.string()}).status, 0);
      halved = next;
    }
    EXPECT_EQ(kvtest::slurp(dir / "look.txt"), kvx({"fingerprint", halved.string()}).out);
    redraw.reset();
    viewer.kill();
  }
}

TEST_F(CaptureX11, ABlackWindowIsNeverAFrame) {
  Standin& black = show(filled(640, 360, 0, 0, 0, "black"), "0,0");
  const std::string id = std::to_string(black.window());
  const auto captured = kvx({"capture", "window", id, (dir / "b.png").string()});
  EXPECT_EQ(captured.status, 1);
  EXPECT_EQ(captured.out, "error: wgc:black\n");

  {
    Redraw redraw(black.window(), std::chrono::milliseconds(100));
    const auto watched = kvx({"watch", id, "--ms", "50", "--for", "2", "--request-at", "1500", "--frame",
                              (dir / "f.png").string()});
    EXPECT_NE(watched.out.find("\nerror: watch:black\n"), std::string::npos) << watched.out;
  }

  const auto grabbed = kvx({"grab", "--window", id, (dir / "g.png").string()});
  EXPECT_EQ(grabbed.status, 0);
  EXPECT_EQ(grabbed.out, "{\"source\":\"screen copy\",\"width\":2560,\"height\":1440}\n");
  EXPECT_EQ(grabbed.err, "window capture unavailable, using the screen copy: wgc:black\n");
  const auto probe = kvx({"grab", "--probe", "--window", id, (dir / "p.png").string()});
  EXPECT_EQ(probe.status, 1);
  EXPECT_EQ(probe.out, "{\"error\":\"wgc:black\",\"source\":\"one-frame window capture\"}\n");
}

TEST_F(CaptureX11, TheMonitorMarkedPrimaryBoundsTheScreenCopy) {
  const fs::path png = page(1920, 1080);
  show(png, "0,0");
  EXPECT_EQ(kvx({"capture", "screen", (dir / "s.png").string()}).out, "2560x1440+0+0\n");

  Display* d = XOpenDisplay(nullptr);
  XRRMonitorInfo* monitor = XRRAllocateMonitor(d, 0);
  monitor->name = XInternAtom(d, "KVX-TEST", False);
  monitor->primary = True;
  monitor->x = 100;
  monitor->y = 50;
  monitor->width = 800;
  monitor->height = 600;
  monitor->mwidth = 200;
  monitor->mheight = 150;
  XRRSetMonitor(d, DefaultRootWindow(d), monitor);
  XSync(d, False);
  const auto copied = kvx({"capture", "screen", (dir / "m.png").string()});
  XRRDeleteMonitor(d, DefaultRootWindow(d), monitor->name);
  XFree(monitor);
  XCloseDisplay(d);
  EXPECT_EQ(copied.out, "800x600+100+50\n");
  EXPECT_EQ(scan::read_png_frame(dir / "m.png"), crop(*scan::read_png_frame(png), 100, 50, 800, 600));
}

TEST_F(CaptureX11, AScreenCopyOverAnOwnWindowShowsTheGame) {
  const fs::path png = page(1920, 1080);
  show(png, "0,0");
  Standin& own = show(filled(400, 300, 255, 0, 255, "magenta"), "100,100", "own");
  auto& windows = x11::x11_window_list();
  ASSERT_TRUE(wait_for([&] {
    const auto front = windows.foreground_window();
    return front && front->id == own.window();
  }));
  const auto grabbed = kvx({"grab", "--window", "none", "--own", "7," + std::to_string(own.window()),
                            (dir / "g.png").string()});
  EXPECT_EQ(grabbed.out, "{\"source\":\"screen copy\",\"width\":2560,\"height\":1440}\n");
  EXPECT_EQ(grabbed.err, "");
  const auto copy = scan::read_png_frame(dir / "g.png");
  ASSERT_TRUE(copy);
  EXPECT_EQ(crop(*copy, 0, 0, 1920, 1080), *scan::read_png_frame(png));

  // The window stayed mapped and focused, and has its own shape and opacity back.
  const auto state = windows.window_state(own.window());
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->visible);
  EXPECT_EQ(windows.foreground_window()->id, own.window());
  Display* d = XOpenDisplay(nullptr);
  Bool bounding = True, clip = True;
  int x, y;
  unsigned w, h;
  XShapeQueryExtents(d, own.window(), &bounding, &x, &y, &w, &h, &clip, &x, &y, &w, &h);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* opacity = nullptr;
  XGetWindowProperty(d, own.window(), XInternAtom(d, "_NET_WM_WINDOW_OPACITY", False), 0, 1, False, AnyPropertyType,
                     &type, &format, &count, &after, &opacity);
  if (opacity) XFree(opacity);
  XCloseDisplay(d);
  EXPECT_FALSE(bounding);
  EXPECT_EQ(type, None);  // and no opacity of ours left
}

TEST_F(CaptureX11, WindowsDestroyedWhileCapturedEndNothing) {
  const fs::path png = page(640, 360);
  Standin& viewer = show(png, "0,0");
  std::atomic<Window> latest{0};
  std::atomic<bool> done{false};
  std::thread churn([&] {
    Display* d = XOpenDisplay(nullptr);
    for (int round = 0; round < 1000; ++round) {
      const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), round % 500, 400, 60, 40, 0, 0, 0x808080);
      XMapWindow(d, w);
      XSync(d, False);
      latest = w;
      XDestroyWindow(d, w);
      XSync(d, False);
    }
    XCloseDisplay(d);
    done = true;
  });
  auto& capture = x11::x11_window_capture();
  int tries = 0;
  while (!done || tries < 50) {
    const Window w = latest;
    if (auto session = capture.open_session(w)) {
      (void)(*session)->next_frame();
      (void)(*session)->read();
    }
    (void)capture_window_frame(w, capture);
    ++tries;
  }
  churn.join();
  const auto frame = capture_window_frame(viewer.window(), capture);
  ASSERT_TRUE(frame) << frame.error();
  EXPECT_EQ(*frame, *scan::read_png_frame(png));
}

// A game may destroy its window and make another, which the server can give the freed id. The
// new window is redirected and read afresh by a connection that captured the old one, by a
// one-frame capture and by a session opened as the watch opens one.
TEST_F(CaptureX11, AWindowMadeAgainUnderTheSameIdIsCapturedAfresh) {
  const fs::path first = page(640, 360);
  const fs::path second = dir / "second.png";
  ASSERT_TRUE(scan::write_png_frame(second, noise(640, 360, 7)));
  standins_.push_back(std::make_unique<Standin>(
      dir.path(), "viewer", Standin::Options{.args = {"--png", first.string(), "--then-png", second.string(), "--at",
                                                      "0,0", "--undecorated"}}));
  Standin& viewer = *standins_.back();
  const Window id = viewer.window();
  ASSERT_NE(id, 0u);
  const auto shown = [&] {
    const auto state = x11::x11_window_list().window_state(id);
    return state && state->visible;
  };
  ASSERT_TRUE(wait_for(shown));
  auto& capture = x11::x11_window_capture();
  const auto before = capture_window_frame(id, capture);
  ASSERT_TRUE(before) << before.error();
  EXPECT_EQ(*before, *scan::read_png_frame(first));
  // A session on it, as the watch keeps one, that has shown its frame.
  auto old_session = capture.open_session(id);
  ASSERT_TRUE(old_session) << old_session.error();
  ASSERT_TRUE(wait_for([&] { return (*old_session)->next_frame().has_value(); }));
  const auto old_picture = (*old_session)->read();
  ASSERT_TRUE(old_picture) << old_picture.error();
  EXPECT_EQ(watch::opaque_frame(*old_picture), *scan::read_png_frame(first));

  ::kill(viewer.pid(), SIGUSR1);
  // Asked through XCB, whose errors are replies: the id names no window for a moment.
  Display* d = XOpenDisplay(nullptr);
  const auto title = [&] {
    xcb_connection_t* c = XGetXCBConnection(d);
    const auto cookie = xcb_get_property(c, 0, static_cast<xcb_window_t>(id), XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 64);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
    std::string out;
    if (reply) {
      out.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                 static_cast<std::size_t>(xcb_get_property_value_length(reply)));
      std::free(reply);
    }
    return out;
  };
  const bool again = wait_for([&] { return title() == "stand-in game (re-created)" && shown(); });
  XCloseDisplay(d);
  ASSERT_TRUE(again) << "the stand-in did not make its window again under the same id";

  const auto after = capture_window_frame(id, capture);
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(*after, *scan::read_png_frame(second));
  // The old window's session has no frame of the new one (its Damage went with the old window); a
  // new session on the same id reads the new window.
  EXPECT_EQ((*old_session)->next_frame(), std::nullopt);
  old_session->reset();
  auto session = capture.open_session(id);
  ASSERT_TRUE(session) << session.error();
  ASSERT_TRUE(wait_for([&] { return (*session)->next_frame().has_value(); }));
  const auto picture = (*session)->read();
  ASSERT_TRUE(picture) << picture.error();
  const auto expected = scan::read_png_frame(second);
  ASSERT_TRUE(expected);
  EXPECT_EQ(watch::opaque_frame(*picture), *expected);
}

// A minimised window shows no frame: the capture gives up once its 700 ms have passed, at the poll
// that finds them spent, counted on the clock it waits by (a test clock here, so the figure is the
// capture's own, whatever the machine's load).
TEST_F(CaptureX11, AMinimisedWindowIsGivenUpAfterSevenHundredMilliseconds) {
  standins_.push_back(std::make_unique<Standin>(
      dir.path(), "viewer", Standin::Options{.args = {"--png", page(640, 360).string(), "--iconic"}}));
  const Window id = standins_.back()->window();
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(wait_for([&] {
    const auto state = x11::x11_window_list().window_state(id);
    return state && state->minimised && !state->visible;
  }));
  TestClock clock;
  const MonoTime start = mono_now();
  const auto frame = capture_window_frame(id, x11::x11_window_capture());
  EXPECT_EQ(mono_now() - start, std::chrono::milliseconds(704));
  ASSERT_FALSE(frame);
  EXPECT_EQ(frame.error(), "wgc:no_frame");
}

TEST_F(CaptureX11, ALostDisplayEndsNothing) {
  const fs::path png = page(640, 360);
  Standin& viewer = show(png, "0,0");
  const std::string display = session_->display();
  std::thread([&] {
    auto& capture = x11::x11_window_capture();
    auto lost = std::make_unique<kvtest::XSession>("640x480x24", false);
    ASSERT_TRUE(lost->ok());
    Display* d = XOpenDisplay(nullptr);
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 100, 100, 0, 0, 0x808080);
    XMapWindow(d, w);
    XSync(d, False);
    auto session = capture.open_session(w);
    ASSERT_TRUE(session) << session.error();
    lost.reset();  // the server goes away under both connections
    (void)(*session)->next_frame();  // may still report the damage that came before
    EXPECT_FALSE((*session)->read());
    EXPECT_FALSE(capture_window_frame(w, capture));
    session->reset();
    ::setenv("DISPLAY", display.c_str(), 1);
    const auto frame = capture_window_frame(viewer.window(), capture);
    EXPECT_TRUE(frame) << frame.error();
  }).join();
  ::setenv("DISPLAY", display.c_str(), 1);
}

#if KVX_TEST_HOOKS
// The program's own watch and frame sources, through the test hooks, with a stand-in named as the
// game (the program sees the test's own process list).
class CaptureProgram : public CaptureX11 {};

TEST_F(CaptureProgram, WatchesTheGameAndReadsFromTheWatch) {
  kvtest::ProcView view;
  const kvtest::ScopedOwnHome home(dir.path(), view.path());
  Standin& game = show(page(1280, 720), "0,0", "FC27.exe");
  view.add(game.pid());
  // Started as at login: the game keeps the focus and the program's windows stay hidden.
  const pid_t program = kvtest::spawn({KVX_KESTAVO_PATH, "--autostart"}, dir / "kestavo.log");
  ASSERT_GT(program, 0);
  const auto log = [&] { return kvtest::slurp(dir / "data" / "app.kestavo" / "tracking.log"); };
  const auto logged = [&](const std::string& line) {
    return wait_for([&] { return log().find(line) != std::string::npos; }, std::chrono::seconds(30));
  };
  const bool up = logged(" watch: continuous watching of the game window started\n");
  if (up) {
    EXPECT_TRUE(logged(" watch: no new frames (a still screen, or the game presented like fullscreen) \u2013 "
                       "refreshing its picture every 2 s\n"));
    const auto frame = *json::parse(R"({"source":"running capture","width":1280,"height":720})");
    {
      Redraw redraw(game.window());  // the game draws again
      EXPECT_TRUE(logged(" watch: the game window sends frames again\n"));
      const auto grab = [](const std::string& args) {
        const auto r = kvtest::kvx_call("__test_grab", args);
        EXPECT_TRUE(r) << r.error();
        return r ? json::parse(*r).value_or(json::Value()) : json::Value();
      };
      EXPECT_EQ(grab("{}"), frame);
      EXPECT_EQ(grab(R"({"probe":true})"), frame);
    }

    const auto own = kvtest::kvx_call("__test_own_windows");
    ASSERT_TRUE(own) << own.error();
    const auto list = *json::parse(*own);
    ASSERT_EQ(list.size(), 4u) << *own;
    const char* labels[] = {"overlay", "missing", "toast", "main"};
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(list[i]["label"], labels[i]);
      EXPECT_TRUE(list[i]["id"].is_number_unsigned());
      EXPECT_EQ(list[i]["visible"], false);
    }
  }
  ::kill(program, SIGTERM);
  ::waitpid(program, nullptr, 0);
  ASSERT_TRUE(up) << kvtest::slurp(dir / "kestavo.log") << log();
}
#endif

}  // namespace
}  // namespace kv::wgc

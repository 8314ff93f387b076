// Window capture on a virtual display (Xvfb, started here): a 1920x1080 window redrawn 60 times a
// second, as a game in its menus.
//
//   BM_Watch/16, /100   the continuous watch at that interval for 5 s: looks a second, the watch
//                       thread's processor time and the X server's extra time against the same
//                       window unwatched (both in percent of one core)
//   BM_FullFrameRequest a page read's full frame from the running watch: the median wait
//   BM_CaptureVsBare    one-frame window captures against a bare XShmGetImage of the window's
//                       pixmap plus the copy into a frame, interleaved: medians and their ratio
//   BM_HiddenWindowCopy a screen copy with one of the program's windows kept out of it
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/linux/x11/window_capture.hpp"
#include "platform/linux/x11/window_list.hpp"
#include "support/x_session.hpp"
#include "watch/watch.hpp"
#include "wgc/capture.hpp"
#include "wgc/frame_sources.hpp"

namespace {

using namespace kv;
using Clock = std::chrono::steady_clock;

constexpr unsigned width = 1920;
constexpr unsigned height = 1080;

double thread_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A process's user and system time in seconds.
double process_cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name in parentheses may itself hold spaces or ')', so fields are found after the
  // last ')'; substr(close + 2) skips it and the following space and starts at the state field. An
  // unreadable file gives empty text and returns 0.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
  double user = 0, system = 0;
  fields >> user >> system;
  // After the eleven skipped fields come utime and stime, both in clock ticks, which
  // sysconf(_SC_CLK_TCK) turns into seconds.
  return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Takes the samples by value so sorting leaves the caller's vector alone; an even count picks the
// upper middle value, e.g. {1,2,3,4} gives 3, and an empty vector gives 0.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The display, the window and the thread that redraws it 60 times a second (two pictures in
// turn, so that every frame differs).
class Scene {
 public:
  // A function-local static, so the virtual display, window and painter start on first use by any
  // benchmark and are shared by all of them for the rest of the run.
  static Scene& get() {
    static Scene scene;
    return scene;
  }
  bool ok() const { return ok_; }
  Window window() const { return window_; }
  pid_t server() const { return session_.server_pid(); }
  // The X server's processor time over `seconds`, in percent of one core, with nothing else done.
  double server_pct_over(double seconds) {
    const double before = process_cpu_seconds(server());
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // Server seconds over wall seconds, times 100: e.g. 0.5 s of server time in 5 s reads as 10.
    return (process_cpu_seconds(server()) - before) / seconds * 100;
  }
  double unwatched_server_pct() const { return unwatched_pct_; }
  // stop_ ends the painter's loop after its current frame; painter_ is not joinable when the
  // session failed and no thread was started.
  ~Scene() {
    stop_ = true;
    if (painter_.joinable()) painter_.join();
  }

 private:
  Scene() : session_("1920x1080x24", false) {
    // On failure ok_ stays false, and every benchmark skips with an error.
    if (!session_.ok()) return;
    // The painter writes made only once its window, image and graphics context exist, so this spin
    // ends with a window already being redrawn.
    std::atomic<Window> made{0};
    painter_ = std::thread([this, &made] { paint(made); });
    while (made == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    window_ = made;
    // The half second lets the redraws settle before the unwatched baseline is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Measured before anything redirects the window.
    unwatched_pct_ = server_pct_over(5);
    // The capture backends are installed only after the baseline, and ok_ is set last, so ok()
    // being true means all of this has run.
    platform::use_window_list(&x11::x11_window_list());
    platform::use_window_capture(&x11::x11_window_capture());
    ok_ = true;
  }

  void paint(std::atomic<Window>& made) {
    // The painter opens a display connection of its own on its own thread and closes it there when
    // stopped.
    Display* d = XOpenDisplay(nullptr);
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, width, height, 0, 0, 0);
    XMapWindow(d, w);
    XShmSegmentInfo info{};
    // Twice the window's height: the image holds both pictures one above the other, and each frame
    // sends one half.
    XImage* image = XShmCreateImage(d, DefaultVisual(d, 0), 24, ZPixmap, nullptr, &info, width, height * 2);
    info.shmid = ::shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * height * 2, IPC_CREAT | 0600);
    info.shmaddr = image->data = static_cast<char*>(::shmat(info.shmid, nullptr, 0));
    XShmAttach(d, &info);
    // The sync makes the server attach the segment before it is marked for removal; a marked
    // segment lives on until every attachment is gone.
    XSync(d, False);
    ::shmctl(info.shmid, IPC_RMID, nullptr);
    // Two pictures one above the other: bands of grey with some noise.
    unsigned x = 1;
    // Each byte is a band value plus noise: row / 40 steps every 40 rows, col / 160 every 160
    // bytes, x >> 29 adds 0 to 7; e.g. row 85, byte 330 gives 2 * 20 + 2 * 7 = 54 plus noise,
    // wrapped into an unsigned char.
    for (unsigned row = 0; row < height * 2; ++row) {
      auto* p = reinterpret_cast<unsigned char*>(image->data) + static_cast<std::size_t>(row) * image->bytes_per_line;
      for (unsigned col = 0; col < width * 4; ++col) {
        x = x * 1664525u + 1013904223u;
        p[col] = static_cast<unsigned char>((row / 40) * 20 + (col / 160) * 7 + (x >> 29));
      }
    }
    const GC gc = XCreateGC(d, w, 0, nullptr);
    made = w;
    auto next = Clock::now();
    // Frames alternate between source rows 0 and 1080, and XSync waits until the server has drawn
    // each one.
    for (unsigned frame = 0; !stop_; ++frame) {
      XShmPutImage(d, w, gc, image, 0, (frame % 2) * height, 0, 0, width, height, False);
      XSync(d, False);
      // next advances by a fixed step rather than from now, so a late frame does not shift the
      // schedule; after an overrun, sleep_until returns at once and frames go back to back until
      // caught up.
      next += std::chrono::microseconds(16'667);
      std::this_thread::sleep_until(next);
    }
    XCloseDisplay(d);
  }

  kvtest::XSession session_;
  std::atomic<bool> stop_{false};
  std::thread painter_;
  Window window_ = 0;
  double unwatched_pct_ = 0;
  bool ok_ = false;
};

// Reports the watch on at the given interval, GameSession::in_ultimate_team, no recording and the
// scene's window as the game window; looks counts every look_made call, atomic so it can be read
// from another thread.
class BenchHost final : public watch::WatchHost {
 public:
  BenchHost(Window window, u32 watch_ms) : window_(window), watch_ms_(watch_ms) {}
  watch::WatchSpeed speed() override { return {true, watch_ms_}; }
  GameSession session() override { return GameSession::in_ultimate_team; }
  bool recording_active() override { return false; }
  std::optional<platform::WindowId> game_window() override { return window_; }
  void log(std::string_view) override {}
  void look_made(const scan::WatchLook&) override { ++looks; }
  std::atomic<u64> looks{0};

 private:
  Window window_;
  u32 watch_ms_;
};

void BM_Watch(benchmark::State& state) {
  Scene& scene = Scene::get();
  if (!scene.ok()) return state.SkipWithError("Xvfb could not start");
  const auto watch_ms = static_cast<u32>(state.range(0));
  constexpr double seconds = 5;
  for (auto _ : state) {
    // A fresh host and watch each iteration, so the warm-up below covers the session opening.
    BenchHost host(scene.window(), watch_ms);
    watch::Watch watch(host, platform::window_capture(), watch::watch_slots());
    // The session opens and the window repaints first; then the measured stretch.
    const auto warm = Clock::now() + std::chrono::milliseconds(300);
    while (Clock::now() < warm) watch.pass();
    const u64 looks_before = host.looks;
    const double cpu_before = thread_cpu_seconds();
    const double server_before = process_cpu_seconds(scene.server());
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::duration<double>(seconds)) watch.pass();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    // Percent of one core over the measured stretch, e.g. 0.8 s of server time in 5 s is 16;
    // server_extra_pct subtracts the baseline taken when the scene was built.
    const double server_pct = (process_cpu_seconds(scene.server()) - server_before) / elapsed * 100;
    state.counters["looks_per_s"] = static_cast<double>(host.looks - looks_before) / elapsed;
    state.counters["watch_cpu_pct"] = (thread_cpu_seconds() - cpu_before) / elapsed * 100;
    state.counters["server_pct"] = server_pct;
    state.counters["server_unwatched_pct"] = scene.unwatched_server_pct();
    state.counters["server_extra_pct"] = server_pct - scene.unwatched_server_pct();
  }
}
// The argument is the watch interval in milliseconds; one iteration is one 5 s run.
BENCHMARK(BM_Watch)->Arg(16)->Arg(100)->Iterations(1)->Unit(benchmark::kSecond);

void BM_FullFrameRequest(benchmark::State& state) {
  Scene& scene = Scene::get();
  if (!scene.ok()) return state.SkipWithError("Xvfb could not start");
  // A watch thread at 100 ms; the 500 ms wait lets it produce frames before the first request.
  auto thread = watch::WatchThread::start(std::make_unique<BenchHost>(scene.window(), 100));
  if (!thread) return state.SkipWithError(thread.error().c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::vector<double> waits;
  int failed = 0;
  for (auto _ : state) {
    // Sixty requests 37 ms apart; failed counts both an error and an empty frame, while every wait
    // goes into the median.
    for (int i = 0; i < 60; ++i) {
      const auto start = Clock::now();
      const auto frame = watch::latest_watch_frame();
      waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      if (!frame || !*frame) ++failed;
      std::this_thread::sleep_for(std::chrono::milliseconds(37));
    }
  }
  state.counters["median_ms"] = median(waits);
  state.counters["failed"] = failed;
}
BENCHMARK(BM_FullFrameRequest)->Iterations(1)->Unit(benchmark::kSecond);

void BM_CaptureVsBare(benchmark::State& state) {
  Scene& scene = Scene::get();
  if (!scene.ok()) return state.SkipWithError("Xvfb could not start");
  Display* d = XOpenDisplay(nullptr);
  // Automatic redirection gives the window an offscreen pixmap, which XCompositeNameWindowPixmap
  // below needs.
  XCompositeRedirectWindow(d, scene.window(), CompositeRedirectAutomatic);
  XShmSegmentInfo info{};
  XImage* image = XShmCreateImage(d, DefaultVisual(d, 0), 24, ZPixmap, nullptr, &info, width, height);
  info.shmid = ::shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
  info.shmaddr = image->data = static_cast<char*>(::shmat(info.shmid, nullptr, 0));
  XShmAttach(d, &info);
  XSync(d, False);
  ::shmctl(info.shmid, IPC_RMID, nullptr);
  (void)wgc::capture_window_frame(scene.window());  // the first capture on this connection waits for the repaint
  std::vector<double> capture_ms;
  std::vector<double> bare_ms;
  for (auto _ : state) {
    // The two kinds alternate, 40 pairs, so both see the same stretch of the painter's redraws.
    for (int i = 0; i < 40; ++i) {
      auto start = Clock::now();
      auto frame = wgc::capture_window_frame(scene.window());
      capture_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      benchmark::DoNotOptimize(frame);

      start = Clock::now();
      // The bare path names and frees a pixmap on every read, so that cost is in bare_ms as well.
      const Pixmap pixmap = XCompositeNameWindowPixmap(d, scene.window());
      XShmGetImage(d, pixmap, image, 0, 0, AllPlanes);
      XFreePixmap(d, pixmap);
      // 1920 * 1080 * 4 = 8,294,400 bytes, allocated and copied on each read.
      std::vector<unsigned char> copy(static_cast<std::size_t>(width) * height * 4);
      std::memcpy(copy.data(), image->data, copy.size());
      bare_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      benchmark::DoNotOptimize(copy);
    }
  }
  XShmDetach(d, &info);
  XDestroyImage(image);
  ::shmdt(info.shmaddr);
  XCloseDisplay(d);
  state.counters["capture_ms"] = median(capture_ms);
  state.counters["bare_ms"] = median(bare_ms);
  // The ratio of the medians, e.g. 6 ms against 4 ms gives 1.5.
  state.counters["ratio"] = median(capture_ms) / median(bare_ms);
}
BENCHMARK(BM_CaptureVsBare)->Iterations(1)->Unit(benchmark::kSecond);

void BM_HiddenWindowCopy(benchmark::State& state) {
  Scene& scene = Scene::get();
  if (!scene.ok()) return state.SkipWithError("Xvfb could not start");
  Display* d = XOpenDisplay(nullptr);
  // A 400x300 window at 100,100, raised so it lies on top on the screen being copied.
  const Window own = XCreateSimpleWindow(d, DefaultRootWindow(d), 100, 100, 400, 300, 0, 0, 0xff00ff);
  XMapRaised(d, own);
  XSync(d, False);
  wgc::FrameSources::Deps deps = wgc::FrameSources::program_deps();
  // Overriding these deps offers no watch frame, no recording and no game window, and names the
  // new window as the program's only own window.
  deps.latest_watch_frame = [] { return std::nullopt; };
  deps.recording_active = [] { return false; };
  deps.find_game_window = [] { return std::nullopt; };
  deps.own_windows = [own] { return std::vector<platform::WindowId>{own}; };
  wgc::FrameSources sources(std::move(deps));
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto frame = sources.grab_frame();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    // The time is pushed before the check, so a failed grab's time is in the median too.
    if (!frame) state.SkipWithError(frame.error().c_str());
  }
  XDestroyWindow(d, own);
  XCloseDisplay(d);
  state.counters["median_ms"] = median(ms);
}
// Twenty grabs, reported as their median.
BENCHMARK(BM_HiddenWindowCopy)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The game integration's hot paths: the process-list walks of game_process_running and of a
// recorder pass over this machine's /proc, beside a walk that reads only each process's command
// name; and one in-view decision with a warm owner cache and 20 windows on a virtual display
// with a window manager (started here), another program's window in front of the game.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "game/game_process.hpp"
#include "game/game_window.hpp"
#include "game/recorders.hpp"
#include "platform/linux/x11/window_list.hpp"
#include "platform/window_list.hpp"
#include "support/fake_proc.hpp"
#include "support/x_session.hpp"

namespace {

// The floor: every process's comm read once.
void BM_CommWalk(benchmark::State& state) {
  for (auto _ : state) {
    DIR* dir = ::opendir("/proc");
    const int fd = ::dirfd(dir);
    std::size_t named = 0;
    char path[300];
    char buf[64];
    while (const dirent* e = ::readdir(dir)) {
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      std::snprintf(path, sizeof path, "%s/comm", e->d_name);
      const int comm = ::openat(fd, path, O_RDONLY | O_CLOEXEC);
      if (comm < 0) continue;
      if (::read(comm, buf, sizeof buf) > 0) ++named;
      ::close(comm);
    }
    ::closedir(dir);
    benchmark::DoNotOptimize(named);
  }
}
BENCHMARK(BM_CommWalk);

void BM_GameProcessRunning(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kv::game::game_process_running("/proc"));
}
BENCHMARK(BM_GameProcessRunning);

void BM_RecorderPass(benchmark::State& state) {
  kv::game::RecorderState recorders;
  kv::game::RecorderWatch watch(recorders, kv::platform::window_list(), "/proc");
  for (auto _ : state) benchmark::DoNotOptimize(watch.pass());
}
BENCHMARK(BM_RecorderPass);

// 20 windows of 20 processes (a process list of our own names them): the game's at the bottom,
// another program's on top covering a third of it, with the focus.
void BM_GameInViewWarm20Windows(benchmark::State& state) {
  kvtest::XSession session("1920x1080x24", true);
  if (!session.ok()) {
    state.SkipWithError("Xvfb and openbox could not start");
    return;
  }
  kvtest::TempDir files;
  kvtest::spit(files / "FC27.exe", "");
  kvtest::spit(files / "other", "");
  kvtest::FakeProc proc;
  Display* d = XOpenDisplay(nullptr);
  const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
  Window last = 0;
  for (long i = 0; i < 20; ++i) {
    const long pid = 5000 + i;
    proc.add(static_cast<unsigned>(pid), {.args = {"x"}, .exe = (files / (i == 0 ? "FC27.exe" : "other")).string()});
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10 + i * 5, 10 + i * 5, i == 19 ? 400 : 600, 600, 0, 0, 0);
    XChangeProperty(d, w, pid_atom, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapWindow(d, w);
    last = w;
  }
  XSync(d, False);
  kv::game::RecorderState recorders;
  kv::game::GameWindows game({kv::x11::x11_window_list(), recorders, proc.path(), static_cast<kv::u32>(::getpid()), true});
  for (int i = 0; i < 1000; ++i) {
    if (i % 50 == 0) kv::x11::x11_window_list().activate(last);
    const auto front = kv::x11::x11_window_list().foreground_window();
    if (front && front->id == last && game.find_game_window()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!game.game_in_view()) {
    state.SkipWithError("the scene did not come up");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(game.game_in_view());
  state.counters["windows"] = static_cast<double>(kv::x11::x11_window_list().shown_windows().size());
  XCloseDisplay(d);
}
BENCHMARK(BM_GameInViewWarm20Windows)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

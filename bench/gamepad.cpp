// The thread "gamepad" over SDL with a virtual controller, on the real clock:
//   press_to_post: from a press at a random moment to its Nav event leaving the thread, over 200
//                  presses (the press waits for the next 30 ms round, as a real one does);
//   idle_cpu:      the process's CPU time per wall second while the thread idles with one
//                  controller connected, beside a thread that only sleeps 30 ms in a loop.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <random>
#include <thread>

#include "gamepad/gamepad.hpp"
#include "platform/sdl/sdl_controllers.hpp"

namespace {

using namespace kv;
using Clock = std::chrono::steady_clock;
using platform::VirtualPadAction;

class PostClock final : public gamepad::PadOutput {
 public:
  void log(std::string_view) override {}
  void post(const gamepad::PadEvent& e) override {
    if (e.kind != gamepad::PadEvent::Kind::Nav) return;
    std::lock_guard lock(mutex_);
    posted_ = Clock::now();
    ++count_;
    changed_.notify_all();
  }
  // Waits for the n-th Nav event and answers when it was posted.
  Clock::time_point wait_for(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return count_ >= n; });
    return posted_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  Clock::time_point posted_;
  int count_ = 0;
};

VirtualPadAction attach() {
  VirtualPadAction a;
  a.kind = VirtualPadAction::Kind::attach;
  a.name = "Wireless Controller";
  a.vendor = 0x054C;
  a.product = 0x0CE6;
  return a;
}

VirtualPadAction button_a(bool down) {
  VirtualPadAction a;
  a.kind = VirtualPadAction::Kind::button;
  a.button = platform::PadButton::a;
  a.down = down;
  return a;
}

// The scheduler's own count for the whole process (every thread, SDL's included).
double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// CPU per wall second, in percent of one core, over a span with nothing else running.
double cpu_percent_over(std::chrono::seconds span) {
  const double cpu = cpu_seconds();
  const auto start = Clock::now();
  std::this_thread::sleep_for(span);
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  return (cpu_seconds() - cpu) / wall * 100.0;
}

void press_to_post(benchmark::State& state) {
  auto pads = sdl::make_sdl_controllers();
  auto out = std::make_unique<PostClock>();
  PostClock& posts = *out;
  auto thread = gamepad::GamepadThread::start(*pads, std::move(out));
  if (!thread || !(*thread)->drive_virtual(attach()).get()) {
    state.SkipWithError("no virtual controller");
    return;
  }
  std::mt19937 random(20);
  std::uniform_int_distribution<int> phase_us(0, 30'000);
  std::vector<double> ms;
  for (auto _ : state) {
    ms.clear();
    for (int i = 1; i <= 200; ++i) {
      std::this_thread::sleep_for(std::chrono::microseconds(phase_us(random)));
      const auto pressed = Clock::now();
      auto applied = (*thread)->drive_virtual(button_a(true));
      const auto posted = posts.wait_for(i);
      ms.push_back(std::chrono::duration<double, std::milli>(posted - pressed).count());
      (void)applied.get();
      (void)(*thread)->drive_virtual(button_a(false)).get();
    }
  }
  std::ranges::sort(ms);
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["max_ms"] = ms.back();
}
BENCHMARK(press_to_post)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void idle_cpu(benchmark::State& state) {
  const auto span = std::chrono::seconds(5);
  double bare = 0, pad = 0;
  for (auto _ : state) {
    {
      std::atomic<bool> stop{false};
      std::thread sleeper([&] {
        while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(30));
      });
      bare = cpu_percent_over(span);
      stop = true;
      sleeper.join();
    }
    auto pads = sdl::make_sdl_controllers();
    auto thread = gamepad::GamepadThread::start(*pads, std::make_unique<PostClock>());
    if (!thread || !(*thread)->drive_virtual(attach()).get()) {
      state.SkipWithError("no virtual controller");
      return;
    }
    pad = cpu_percent_over(span);
  }
  state.counters["sleep_loop_pct"] = bare;
  state.counters["gamepad_pct"] = pad;
  state.counters["difference_pct"] = pad - bare;
}
BENCHMARK(idle_cpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

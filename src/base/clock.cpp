/*
 * Routes the wall and monotonic clock reads through an installable test clock: while a TestClock
 * is alive, now_ms, mono_now and mono_sleep read or advance its shared State instead of the system
 * clocks. An atomic flag spares the mutex when no test clock is installed, and the shared_ptr copy
 * keeps a State alive for a reader even if its TestClock is destroyed meanwhile.
 */
#include "base/clock.hpp"

#include <atomic>
#include <mutex>
#include <thread>

namespace kv {

// Atomic so a sleep advancing the clock on one thread is seen by reads on another without the
// mutex.
struct TestClock::State {
  std::atomic<u64> wall_ms;
  std::atomic<MonoClock::rep> mono_ticks;
};

namespace {

// The installed test clock, if any. Held by shared_ptr so a reader never sees it freed.
std::mutex g_clock_mutex;
std::shared_ptr<TestClock::State> g_test_clock;
std::atomic<bool> g_has_test_clock{false};
std::atomic<bool> g_wall_fixed{false};
std::atomic<u64> g_fixed_wall{0};

std::shared_ptr<TestClock::State> test_state() {
  if (!g_has_test_clock.load(std::memory_order_acquire)) return nullptr;
  std::lock_guard lock(g_clock_mutex);
  return g_test_clock;
}

}  // namespace

u64 now_ms() {
  // Precedence: test clock, then a fixed wall time, then the system clock.
  if (auto s = test_state()) return s->wall_ms.load();
  if (g_wall_fixed.load(std::memory_order_acquire)) return g_fixed_wall.load();
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A time before 1970 gives a negative count and is clamped to 0.
  return ms < 0 ? 0 : static_cast<u64>(ms);
}

MonoTime mono_now() {
  if (auto s = test_state()) return MonoTime(MonoClock::duration(s->mono_ticks.load()));
  return MonoClock::now();
}

void mono_sleep(MonoClock::duration d) {
  if (auto s = test_state()) {
    if (d.count() > 0) {
      // Both clocks move by d; the wall part truncates, so a 250 ms sleep adds 250 to wall_ms but
      // a 0.8 ms one adds 0 while still advancing the monotonic ticks.
      s->mono_ticks.fetch_add(d.count());
      s->wall_ms.fetch_add(static_cast<u64>(std::chrono::duration_cast<Millis>(d).count()));
    }
    std::this_thread::yield();
    return;
  }
  if (d.count() > 0) std::this_thread::sleep_for(d);
}

TestClock::TestClock(u64 wall_ms) : state_(std::make_shared<State>()) {
  state_->wall_ms = wall_ms;
  // Start the monotonic clock well away from zero so "time since" never underflows.
  state_->mono_ticks = std::chrono::duration_cast<MonoClock::duration>(std::chrono::hours(1000)).count();
  std::lock_guard lock(g_clock_mutex);
  // The newest TestClock replaces any earlier one.
  g_test_clock = state_;
  g_has_test_clock.store(true, std::memory_order_release);
}

TestClock::~TestClock() {
  std::lock_guard lock(g_clock_mutex);
  // Only uninstalls if this clock is still the installed one, so destroying an older clock leaves
  // a newer one in force.
  if (g_test_clock == state_) {
    g_test_clock.reset();
    g_has_test_clock.store(false, std::memory_order_release);
  }
}

void TestClock::set_wall(u64 ms) { state_->wall_ms = ms; }

void TestClock::advance(MonoClock::duration d) {
  state_->mono_ticks.fetch_add(d.count());
  state_->wall_ms.fetch_add(static_cast<u64>(std::chrono::duration_cast<Millis>(d).count()));
}

u64 TestClock::wall() const { return state_->wall_ms.load(); }

MonoTime TestClock::mono() const { return MonoTime(MonoClock::duration(state_->mono_ticks.load())); }

void set_fixed_wall_clock(u64 ms) {
  g_fixed_wall = ms;
  g_wall_fixed.store(true, std::memory_order_release);
}

}  // namespace kv

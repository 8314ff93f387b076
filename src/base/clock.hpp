// The two clocks of the program: the wall clock (Unix milliseconds, for everything stored or
// shown) and the monotonic clock (for timeouts, deadlines and intervals). Both can be replaced
// by a test clock so that no test ever sleeps for real.
#pragma once

#include <chrono>
#include <memory>

#include "base/types.hpp"

namespace kv {

using MonoClock = std::chrono::steady_clock;
using MonoTime = MonoClock::time_point;
using Millis = std::chrono::milliseconds;

// Milliseconds since the Unix epoch, truncated; 0 when the clock is before 1970.
u64 now_ms();
// The monotonic clock.
MonoTime mono_now();
// Waits on the monotonic clock. Under a test clock this advances the test clock instead.
void mono_sleep(MonoClock::duration d);

// A settable clock for tests. While one is installed, now_ms, mono_now and mono_sleep use it.
// Thread-safe: readers on other threads see each change.
class TestClock {
 public:
  explicit TestClock(u64 wall_ms = 1'700'000'000'000ULL);
  ~TestClock();
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;

  void set_wall(u64 ms);
  // Moves both clocks forward.
  void advance(MonoClock::duration d);
  u64 wall() const;
  MonoTime mono() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Fixes the wall clock alone (the monotonic clock keeps running); used by kvx --now.
void set_fixed_wall_clock(u64 ms);

}  // namespace kv

// Role: the tracking speed in force, for the tracking loop and the continuous capture. They ask
// on every pass, so the answer is cheap (the automatic choice probes the hardware at most once a
// minute).
#pragma once

#include "base/tracking_prefs.hpp"

namespace kv {

class TrackingSpeed {
 public:
  virtual ~TrackingSpeed() = default;
  // The stored settings resolved: a named preset's values, the automatic choice's, or the user's
  // own, clamped (watch_ms 16..1000, at least 50 without continuous capture; waits at most 10 s).
  virtual TrackingPrefs effective_tracking_prefs() = 0;
};

}  // namespace kv

// The tracking speed settings: how often the tracking loop and the continuous capture look at
// the game, and how long a picture must settle before it is read. One record carries both the
// choice the user stored (preset name and values) and the settings in force.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/types.hpp"
#include "json/json.hpp"

namespace kv {

struct TrackingPrefs {
  std::string preset;      // "max", "fast", "balanced", "light", "auto", "custom", or any other text
  bool continuous = true;  // whether the continuous capture may run
  u32 watch_ms = 100;      // base interval between two looks
  bool same_for_all = false;
  u32 all_ms = 1000;  // used for still, moving and market pages when same_for_all is set
  u32 still_ms = 150;
  u32 animated_ms = 1000;
  u32 market_ms = 500;
  bool operator==(const TrackingPrefs&) const = default;
};

// The values of a named preset ("max", "fast", "balanced", "light") under that name; none for
// any other name.
std::optional<TrackingPrefs> named_speed_preset(std::string_view name);

// Preset "auto" with the values of "balanced".
TrackingPrefs default_tracking_prefs();

// JSON form: an object with the eight members in declaration order. The reader takes each
// member as optional (absent: the default's value), skips other names, and refuses a value of
// the wrong kind or range.
void get(const json::Value& v, TrackingPrefs& out);
void put(json::Writer& w, const TrackingPrefs& p);

}  // namespace kv

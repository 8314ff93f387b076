/*
 * Keeps the four named speed presets in a table built on first use, derives the default from
 * "balanced" relabelled "auto", and reads and writes the eight-member JSON form. Reading starts
 * from that default, so members absent from the JSON keep the default's values.
 */
#include "base/tracking_prefs.hpp"

#include <array>

namespace kv {

namespace {

// Arguments go watch, all, still, animated, market, continuous; every preset built here has
// same_for_all false.
TrackingPrefs preset(std::string_view name, u32 watch, u32 all, u32 still, u32 animated, u32 market, bool continuous) {
  TrackingPrefs p;
  p.preset = std::string(name);
  p.continuous = continuous;
  p.watch_ms = watch;
  p.same_for_all = false;
  p.all_ms = all;
  p.still_ms = still;
  p.animated_ms = animated;
  p.market_ms = market;
  return p;
}

const std::array<TrackingPrefs, 4>& presets() {
  // A function-local static: built on the first call, and concurrent first callers wait for it to
  // finish.
  static const std::array<TrackingPrefs, 4> table = {
      preset("max", 16, 300, 0, 300, 200, true),
      preset("fast", 50, 600, 50, 600, 300, true),
      preset("balanced", 100, 1000, 150, 1000, 500, true),
      preset("light", 250, 2000, 300, 2000, 800, false),
  };
  return table;
}

}  // namespace

std::optional<TrackingPrefs> named_speed_preset(std::string_view name) {
  for (const auto& p : presets())
    if (p.preset == name) return p;
  return std::nullopt;
}

TrackingPrefs default_tracking_prefs() {
  // The dereference relies on "balanced" being in the table; removing or renaming that preset
  // would leave nothing to dereference.
  TrackingPrefs p = *named_speed_preset("balanced");
  p.preset = "auto";
  return p;
}

void get(const json::Value& v, TrackingPrefs& out) {
  json::ObjectIn in(v);
  // Reset first so members missing from v take the default's values rather than whatever out held
  // before.
  out = default_tracking_prefs();
  in.optional("preset", out.preset);
  in.optional("continuous", out.continuous);
  in.optional("watch_ms", out.watch_ms);
  in.optional("same_for_all", out.same_for_all);
  in.optional("all_ms", out.all_ms);
  in.optional("still_ms", out.still_ms);
  in.optional("animated_ms", out.animated_ms);
  in.optional("market_ms", out.market_ms);
}

void put(json::Writer& w, const TrackingPrefs& p) {
  w.begin_object();
  w.member("preset", p.preset);
  w.member("continuous", p.continuous);
  w.member("watch_ms", p.watch_ms);
  w.member("same_for_all", p.same_for_all);
  w.member("all_ms", p.all_ms);
  w.member("still_ms", p.still_ms);
  w.member("animated_ms", p.animated_ms);
  w.member("market_ms", p.market_ms);
  w.end_object();
}

}  // namespace kv

/*
 * Turns hardware figures into a recommended tracking-speed preset, and works out the tracking
 * settings in force. specs_from normalises the raw figures and asks recommend_preset for a choice.
 * AutoSpeedCache keeps the last probe under its own mutex and probes again once that probe is 60 s
 * old. effective_tracking_prefs resolves a stored record through that cache or the preset table,
 * then clamps the result. The put overloads write specs and status as JSON objects.
 */
#include "speed/speed.hpp"

#include <algorithm>

namespace kv::speed {

void put(json::Writer& w, const HardwareSpecs& s) {
  w.begin_object();
  w.member("threads", s.threads);
  w.member("ram_gb", s.ram_gb);
  w.member("gpu", s.gpu);
  w.member("on_battery", s.on_battery);
  w.member("recommended", s.recommended);
  w.end_object();
}

std::string recommend_preset(u32 threads, u32 ram_gb, bool on_battery) {
  // Example: 8 threads and 32 GiB fail the first test but have fewer than 12 threads, so the
  // choice is "balanced"; on battery it drops to "light", and "light" stays "light".
  std::string choice = threads < 5 || ram_gb < 8 ? "light" : threads < 12 || ram_gb < 16 ? "balanced" : "fast";
  if (on_battery) {
    if (choice == "fast") choice = "balanced";
    else if (choice == "balanced") choice = "light";
  }
  return choice;
}

u32 ram_gb_of(u64 bytes) {
  constexpr u64 gib = u64{1} << 30;
  // Rounds half up: 1.5 GiB leaves a remainder of exactly gib/2, so 1 + 1 = 2.
  const u64 gb = bytes / gib + (bytes % gib >= gib / 2 ? 1 : 0);
  // Capping at the u32 maximum keeps the cast from wrapping on huge byte counts.
  return static_cast<u32>(std::min<u64>(gb, 0xFFFF'FFFF));
}

HardwareSpecs specs_from(u32 threads, u64 ram_bytes, bool on_battery) {
  HardwareSpecs s;
  // A count of 0 stands for unknown and becomes 4, the struct's default.
  s.threads = threads == 0 ? 4 : threads;
  s.ram_gb = ram_gb_of(ram_bytes);
  s.on_battery = on_battery;
  s.recommended = recommend_preset(s.threads, s.ram_gb, s.on_battery);
  return s;
}

const HardwareSpecs& AutoSpeedCache::current_locked() {
  const MonoTime now = mono_now();
  // The first call always probes because specs_ is empty; the probe runs with the mutex held.
  if (!specs_ || now - probed_at_ >= std::chrono::seconds(60)) {
    specs_ = probe_();
    probed_at_ = now;
  }
  // The reference is only valid while the caller holds mutex_; specs() returns a copy before its
  // lock is released.
  return *specs_;
}

HardwareSpecs AutoSpeedCache::specs() {
  std::lock_guard lock(mutex_);
  return current_locked();
}

TrackingPrefs AutoSpeedCache::recommended_values() {
  std::lock_guard lock(mutex_);
  auto values = named_speed_preset(current_locked().recommended);
  // A recommended name that the table does not know falls back to the "balanced" entry, which is
  // dereferenced without a check.
  return values ? std::move(*values) : *named_speed_preset("balanced");
}

TrackingPrefs clamp_tracking_prefs(TrackingPrefs p) {
  p.watch_ms = std::clamp<u32>(p.watch_ms, 16, 1000);
  // Example: watch_ms 20 without continuous capture becomes 50.
  if (!p.continuous) p.watch_ms = std::max<u32>(p.watch_ms, 50);
  for (u32* wait : {&p.all_ms, &p.still_ms, &p.animated_ms, &p.market_ms}) *wait = std::min<u32>(*wait, 10'000);
  return p;
}

TrackingPrefs effective_tracking_prefs(const TrackingPrefs& stored, AutoSpeedCache& cache) {
  TrackingPrefs out;
  if (stored.preset == "auto") out = cache.recommended_values();
  else if (auto preset = named_speed_preset(stored.preset)) out = std::move(*preset);
  else out = stored;
  // Values taken from the table or from the cache still carry the stored name, such as "auto".
  out.preset = stored.preset;
  return clamp_tracking_prefs(std::move(out));
}

std::string speed_log_line(const TrackingPrefs& p) {
  std::string line = "speed: " + p.preset + " \u00B7 continuous " + (p.continuous ? "true" : "false") +
                     " \u00B7 look every " + std::to_string(p.watch_ms) + " ms \u00B7 still " +
                     std::to_string(p.still_ms) + " / moving " + std::to_string(p.animated_ms) + " / market " +
                     std::to_string(p.market_ms) + " ms";
  if (p.same_for_all) line += " (same for all: " + std::to_string(p.all_ms) + " ms)";
  return line;
}

void put(json::Writer& w, const TrackingSpeedStatus& s) {
  w.begin_object();
  w.member("prefs", s.prefs);
  w.member("effective", s.effective);
  w.member("specs", s.specs);
  w.end_object();
}

}  // namespace kv::speed

// Tracking speed: the preset table's use, the automatic choice from the computer's hardware, the
// clamps, and the status the two speed commands answer.
//
// Threads: effective_tracking_prefs runs on the tracking and watch threads (inside the
// preferences lock) and on the main thread. The automatic choice's cache has its own lock, taken
// inside the preferences lock or alone, never the other way round; the hardware probe runs under
// it, so concurrent callers wait for one probe rather than start several.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.hpp"
#include "base/tracking_prefs.hpp"
#include "json/json.hpp"

namespace kv::speed {

struct HardwareSpecs {
  u32 threads = 4;  // logical processors online
  u32 ram_gb = 8;   // total memory in GiB, rounded to the nearest (halves up)
  std::optional<std::string> gpu;
  bool on_battery = false;
  std::string recommended;  // "light", "balanced" or "fast"
  bool operator==(const HardwareSpecs&) const = default;
};
void put(json::Writer& w, const HardwareSpecs& s);

// "light" below 5 threads or 8 GiB, else "balanced" below 12 threads or 16 GiB, else "fast";
// on battery one step lower.
std::string recommend_preset(u32 threads, u32 ram_gb, bool on_battery);
// Bytes to whole GiB, halves up.
u32 ram_gb_of(u64 bytes);
// Specs from the three figures that decide the choice (no graphics adapter), with the choice.
HardwareSpecs specs_from(u32 threads, u64 ram_bytes, bool on_battery);

// Where the probe reads: a file-system root (tests use a fixture tree) and the count of online
// processors, which has no file of its own.
struct ProbeSources {
  std::filesystem::path root = "/";
  std::function<long()> online_processors;  // empty: sysconf(_SC_NPROCESSORS_ONLN)
};

// The machine's specs: processors (4 when unknown), MemTotal of /proc/meminfo (8 GiB when
// unreadable), on battery (a system battery and no mains or USB supply online), and the display
// adapter of /sys/class/drm (the boot one first) named from pci.ids. Never fails as a whole.
HardwareSpecs probe_hardware(const ProbeSources& sources = {});

// The automatic choice's cache: the last probe and when it ran; a probe 60 s old or older is
// taken again.
class AutoSpeedCache {
 public:
  explicit AutoSpeedCache(std::function<HardwareSpecs()> probe = [] { return probe_hardware(); })
      : probe_(std::move(probe)) {}
  HardwareSpecs specs();
  // The values of the preset the (cached) automatic choice recommends.
  TrackingPrefs recommended_values();

 private:
  const HardwareSpecs& current_locked();
  std::mutex mutex_;
  std::function<HardwareSpecs()> probe_;
  std::optional<HardwareSpecs> specs_;
  MonoTime probed_at_{};
};

// watch_ms 16..1000 (at least 50 without continuous capture); the four waits at most 10,000.
TrackingPrefs clamp_tracking_prefs(TrackingPrefs p);
// The settings in force for a stored record: "custom" and unknown names keep their own values,
// the preset names take the table's, "auto" takes the automatic choice's; always under the
// stored name, always clamped. It is also what set_tracking_speed stores for a given record:
// "custom" keeps its values clamped, a preset stores its own, "auto" the current choice's.
TrackingPrefs effective_tracking_prefs(const TrackingPrefs& stored, AutoSpeedCache& cache);
// The tracking.log line for settings in force.
std::string speed_log_line(const TrackingPrefs& effective);

struct TrackingSpeedStatus {
  TrackingPrefs prefs;      // as stored
  TrackingPrefs effective;  // in force
  HardwareSpecs specs;      // a fresh probe
};
void put(json::Writer& w, const TrackingSpeedStatus& s);

}  // namespace kv::speed

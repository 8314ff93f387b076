// The tracking speed in force, asked on every pass of the tracking loop and the continuous
// capture (down to every 16 ms): the automatic choice with a warm cache, and the hardware probe
// behind it on this machine.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "speed/speed.hpp"

namespace {

void BM_EffectiveAutoWarmCache(benchmark::State& state) {
  kv::speed::AutoSpeedCache cache;
  const kv::TrackingPrefs automatic = kv::default_tracking_prefs();
  benchmark::DoNotOptimize(kv::speed::effective_tracking_prefs(automatic, cache));  // the one probe
  for (auto _ : state) benchmark::DoNotOptimize(kv::speed::effective_tracking_prefs(automatic, cache));
}
BENCHMARK(BM_EffectiveAutoWarmCache);

void BM_LinuxProbe(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kv::speed::probe_hardware());
}
BENCHMARK(BM_LinuxProbe)->Unit(benchmark::kMillisecond);

// The same with a display adapter to name, this machine having none: the real PCI id list is
// searched for a vendor near its end.
void BM_LinuxProbeNamingAnAdapter(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("kvx-bench-probe-" + std::to_string(::getpid()));
  fs::create_directories(root / "proc");
  fs::create_directories(root / "sys/class/drm/card0/device");
  fs::create_directories(root / "usr/share/misc");
  fs::copy_file("/proc/meminfo", root / "proc/meminfo", fs::copy_options::overwrite_existing);
  const auto put = [&](const char* rel, const char* text) { std::ofstream(root / rel) << text; };
  put("sys/class/drm/card0/device/vendor", "0x10de\n");
  put("sys/class/drm/card0/device/device", "0x2206\n");
  put("sys/class/drm/card0/device/class", "0x030000\n");
  put("sys/class/drm/card0/device/boot_vga", "1\n");
  std::error_code ec;
  fs::create_symlink("/usr/share/misc/pci.ids", root / "usr/share/misc/pci.ids", ec);
  const kv::speed::ProbeSources sources{root, {}};
  for (auto _ : state) benchmark::DoNotOptimize(kv::speed::probe_hardware(sources));
  state.SetLabel(kv::speed::probe_hardware(sources).gpu.value_or("no adapter named"));
  fs::remove_all(root, ec);
}
BENCHMARK(BM_LinuxProbeNamingAnAdapter)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

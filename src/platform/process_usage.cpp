/*
 * Measures this process's CPU time with getrusage and its resident memory from the VmRSS line of
 * /proc/self/status; a failing source leaves its figure at 0.
 */
#include "platform/process_usage.hpp"

#include <sys/resource.h>

#include <fstream>
#include <string>

namespace kv::platform {

namespace {

u64 resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with("VmRSS:")) continue;
    u64 kib = 0;
    for (char c : line.substr(6)) {
      // Digits accumulate and blanks are skipped until any other character: "VmRSS:\t 20480 kB"
      // gives 20480 KiB, which shifts to 20 MB.
      if (c >= '0' && c <= '9') kib = kib * 10 + static_cast<u64>(c - '0');
      else if (c != ' ' && c != '\t') break;
    }
    return kib;
  }
  return 0;
}

}  // namespace

ProcessUsage process_usage() {
  ProcessUsage usage;
  rusage r{};
  if (getrusage(RUSAGE_SELF, &r) == 0) {
    const auto ms = [](const timeval& t) {
      return static_cast<u64>(t.tv_sec) * 1000 + static_cast<u64>(t.tv_usec) / 1000;
    };
    usage.cpu_ms = ms(r.ru_utime) + ms(r.ru_stime);
  }
  // Bytes shifted right by 20: KiB shifted by 10.
  usage.ram_mb = resident_kib() >> 10;
  return usage;
}

}  // namespace kv::platform

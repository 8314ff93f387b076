// What this process costs: its CPU time and its resident memory, for the tracking loop's
// once-a-minute usage line.
#pragma once

#include "base/types.hpp"

namespace kv::platform {

struct ProcessUsage {
  u64 cpu_ms = 0;  // user plus system time of every thread, in milliseconds; 0 when unknown
  u64 ram_mb = 0;  // resident set in whole megabytes; 0 when unknown
};

ProcessUsage process_usage();

}  // namespace kv::platform

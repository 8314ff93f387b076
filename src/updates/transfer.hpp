// HTTPS downloads for the updater (libcurl): HTTPS only, redirects too and at most 5 of them,
// peer and host verified, a bounded size, a minimum speed and an overall deadline. The body is collected whole in
// memory. A transfer runs on the calling thread; its stall check reads the monotonic clock, so a
// test clock can drive it.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "base/types.hpp"

namespace kv::updates {

struct TransferLimits {
  u64 max_bytes = 0;  // a larger Content-Length is refused unread, a longer body is cut
  // The whole transfer, connection included: a server that keeps just above the speed floor
  // would otherwise hold the transfer (and an installation, which refuses every other) for days.
  std::chrono::milliseconds deadline{60'000};
  std::chrono::milliseconds connect_timeout{15'000};
  u64 min_bytes_per_second = 1024;  // averaged over each stall window
  std::chrono::milliseconds stall_window{30'000};
  long max_redirects = 5;
};

inline constexpr u64 manifest_max_bytes = 64u << 10;
inline constexpr u64 package_max_bytes = 256u << 20;
// The manifest is a few hundred bytes. A package at the cap arrives within the hour at about
// 75 KiB/s (0.6 Mbit/s), a slow line; a real one, the program alone, is a fraction of that.
inline constexpr std::chrono::milliseconds manifest_deadline = std::chrono::minutes(1);
inline constexpr std::chrono::milliseconds package_deadline = std::chrono::minutes(60);

struct TransferRequest {
  std::string url;
  std::string accept;        // the Accept header
  std::string ca_file;       // empty: the system's certificate authorities
  std::string what;          // "the package", "the update manifest": used in error texts
  std::string status_error;  // the start of the text for a status outside 2xx, before the status
  TransferLimits limits;
};

// The body of a 2xx answer, or an error text.
std::expected<std::string, std::string> fetch(const TransferRequest& request);

// "404 Not Found": the status with its standard reason phrase (the number alone when it has none).
std::string status_text(long status);

// "256 MiB", "64 KiB", "100 bytes".
std::string size_text(u64 bytes);
// "30 s", "250 ms", "60 min".
std::string duration_text(std::chrono::milliseconds ms);

}  // namespace kv::updates

// Fixed-width integer names used across the core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace kv {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i32 = std::int32_t;
using i64 = std::int64_t;
using f32 = float;
using f64 = double;

// Counters that must only grow (version numbers, counts kept in files) stay at their top instead
// of wrapping to 0.
constexpr u64 saturating_add(u64 a, u64 b) {
  return b > std::numeric_limits<u64>::max() - a ? std::numeric_limits<u64>::max() : a + b;
}
constexpr void saturating_increment(u64& n) { n = saturating_add(n, 1); }

}  // namespace kv

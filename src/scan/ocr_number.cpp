/*
 * Reads an OCR token as an unsigned 32-bit number. It skips thousands separators and refuses any
 * other non-digit.
 */
#include "scan/ocr_number.hpp"

namespace kv::scan {

std::optional<u32> parse_ocr_number(std::string_view token) {
  u64 value = 0;
  bool digits = false;
  for (const char c : token) {
    if (c == ',' || c == '.') continue;
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<u64>(c - '0');
    // Checked after every digit, so the u64 never nears overflow.
    if (value > 0xFFFF'FFFFULL) return std::nullopt;
    digits = true;
  }
  if (!digits) return std::nullopt;
  return static_cast<u32>(value);
}

}  // namespace kv::scan

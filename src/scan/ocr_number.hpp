// Numbers in OCR tokens: the game writes thousands with a comma or a full stop.
#pragma once

#include <optional>
#include <string_view>

#include "base/types.hpp"

namespace kv::scan {

// The token's digits read as one unsigned 32-bit number, its commas and full stops dropped
// ("1,234" and "1.234" give 1234); none for an empty token, any other character, no digit at
// all, or a value above 4294967295.
std::optional<u32> parse_ocr_number(std::string_view token);

}  // namespace kv::scan

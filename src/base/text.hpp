// Small text helpers shared by the log writers and the JSON writers.
#pragma once

#include <string>
#include <string_view>

namespace kv {

// Length of the valid UTF-8 sequence at the start of s (1-4), or 0 when it is not valid
// (overlong forms, surrogates and code points above U+10FFFF are not valid).
std::size_t utf8_sequence_length(std::string_view s);

// s with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_sanitized(std::string_view s);

// s as one log line: control characters become \n, \r, \t or \xHH, so outside text can never
// start a line of its own; invalid UTF-8 becomes U+FFFD.
std::string escape_control(std::string_view s);

}  // namespace kv

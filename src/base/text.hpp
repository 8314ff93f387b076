// Small text helpers shared by the log writers and the JSON writers.
#pragma once

#include <string>
#include <string_view>

namespace kv {

// Length of the valid UTF-8 sequence at the start of s (1-4), or 0 when it is not valid
// (overlong forms, surrogates and code points above U+10FFFF are not valid).
std::size_t utf8_sequence_length(std::string_view s);

// The value of a hexadecimal digit of either case, or -1.
inline int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ASCII letters lower-cased; every other byte (UTF-8 included) stays as it is.
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lowered(std::string_view s);
// Comparisons that ignore the letter case of ASCII letters only.
bool ascii_iequals(std::string_view a, std::string_view b);
bool ascii_istarts_with(std::string_view s, std::string_view prefix);
bool ascii_iends_with(std::string_view s, std::string_view suffix);

// Appends the UTF-8 form of a code point (at most U+10FFFF, no surrogate).
inline void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Whether s is valid UTF-8 throughout.
bool is_valid_utf8(std::string_view s);

// s with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_sanitized(std::string_view s);

// s as one log line: control characters (C0, DEL, C1) and the line and paragraph separators
// become \n, \r, \t, \xHH or \uHHHH (the character's number), so outside text can never start a
// line of its own or steer the terminal that shows it; invalid UTF-8 becomes U+FFFD.
std::string escape_control(std::string_view s);

}  // namespace kv

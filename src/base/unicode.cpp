/*
 * Decodes UTF-8 one code point at a time and answers Unicode questions through ICU. Lower-casing
 * does ASCII by arithmetic, takes code points below U+0250 from a table filled once from ICU, and
 * sends the rest through UTF-16 to ICU's full mapping. Any ICU failure leaves the character as it
 * was.
 */
#include "base/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <array>

#include "base/text.hpp"

namespace kv {

namespace {

constexpr char32_t replacement = 0xFFFD;

// The mapping as ICU gives it (root locale, so no Turkish or Lithuanian rules).
void icu_lower(char32_t c, std::u32string& out) {
  UChar src[2];
  int32_t len = 0;
  UBool error = false;
  // Encoding to UTF-16 fails for values ICU rejects, such as those above U+10FFFF; those are
  // copied unchanged.
  U16_APPEND(src, len, 2, static_cast<UChar32>(c), error);
  if (error) {
    out.push_back(c);
    return;
  }
  UChar dest[8];
  UErrorCode status = U_ZERO_ERROR;
  // Eight UTF-16 units hold any mapping of up to three code points at two units each.
  const int32_t n = u_strToLower(dest, 8, src, len, "", &status);
  if (U_FAILURE(status)) {
    out.push_back(c);
    return;
  }
  // U16_NEXT joins surrogate pairs back into single code points.
  for (int32_t i = 0; i < n;) {
    UChar32 cp;
    U16_NEXT(dest, i, n, cp);
    out.push_back(static_cast<char32_t>(cp));
  }
}

// Latin letters come up in nearly every name; their mappings are looked up once.
constexpr char32_t latin_end = 0x250;
struct LatinLower {
  std::array<std::u32string, latin_end> map;
  LatinLower() {
    // Fills all 592 entries through the same ICU path, so the table and the slow path give the
    // same results.
    for (char32_t c = 0; c < latin_end; ++c) icu_lower(c, map[c]);
  }
};

}  // namespace

char32_t next_code_point(std::string_view s, std::size_t& pos) {
  const std::size_t len = utf8_sequence_length(s.substr(pos));
  // A length of 0 marks a byte that does not start a valid sequence; skipping just that byte lets
  // decoding resume at the next one.
  if (len == 0) {
    ++pos;
    return replacement;
  }
  const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[pos + i])); };
  char32_t c = 0;
  switch (len) {
    case 1: c = b(0); break;
    // Example: bytes C3 A9 give (0x03 << 6) | 0x29 = 0xE9.
    case 2: c = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F); break;
    case 3: c = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F); break;
    // Any length other than 1 to 3 is decoded as a four-byte sequence.
    default: c = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F); break;
  }
  pos += len;
  return c;
}

void append_lower_full(char32_t c, std::u32string& out) {
  if (c < 0x80) {
    out.push_back(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return;
  }
  if (c < latin_end) {
    // Built on the first call with a non-ASCII character below U+0250, not at program start.
    static const LatinLower latin;
    out += latin.map[c];
    return;
  }
  icu_lower(c, out);
}

std::u32string lower_full(std::string_view s) {
  std::u32string out;
  // next_code_point moves pos by at least one byte each pass, so the loop always ends.
  for (std::size_t pos = 0; pos < s.size();) append_lower_full(next_code_point(s, pos), out);
  return out;
}

bool is_alphabetic(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  const int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool is_control(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR; }

bool is_printable(char32_t c) {
  // U+0020 is category Zs, which the switch refuses, so it is let through first.
  if (c == U' ') return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

bool is_grapheme_extend(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND);
}

}  // namespace kv

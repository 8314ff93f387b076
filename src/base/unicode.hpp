// Unicode character properties for the text the program reads on screen: decoding UTF-8 into
// code points, the full lower-case mapping, and the alphabetic and numeric classes. Backed by
// ICU, the system's Unicode library.
#pragma once

#include <string>
#include <string_view>

namespace kv {

// The code point at pos, moving pos past it; an invalid byte gives U+FFFD and moves one byte.
char32_t next_code_point(std::string_view s, std::size_t& pos);

// Appends c's full lower-case mapping (one to three code points; 'İ' gives 'i' and U+0307).
void append_lower_full(char32_t c, std::u32string& out);
// The text's code points with the full lower-case mapping (invalid bytes become U+FFFD).
std::u32string lower_full(std::string_view s);

// Unicode's Alphabetic property.
bool is_alphabetic(char32_t c);
// The number categories Nd, Nl and No.
bool is_numeric(char32_t c);
// Unicode's White_Space property.
bool is_white_space(char32_t c);
// The control characters, category Cc.
bool is_control(char32_t c);
// Whether the character shows as itself: false for the categories Cc, Cf, Cs, Co, Cn, Zl, Zp,
// and Zs other than U+0020.
bool is_printable(char32_t c);
// Unicode's Grapheme_Extend property (combining marks and the like).
bool is_grapheme_extend(char32_t c);

}  // namespace kv

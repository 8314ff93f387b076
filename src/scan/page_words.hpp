// The small tests the page readers make on one frame's words: exact keywords, words in a place
// of the reference layout, numbers that the OCR split or wrapped in brackets, a label's value.
//
// Pure functions of their arguments. Boxes may hold anything an engine returns, NaN included: a
// comparison with NaN is false, so such a word is never in a place or on a line, and nothing
// here sorts by a value that could be NaN without a total order.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.hpp"
#include "scan/ocr.hpp"
#include "scan/reference.hpp"

namespace kv::scan {

// A rectangle of the reference layout, corners in reference units.
struct RefRect {
  f32 x0 = 0;
  f32 y0 = 0;
  f32 x1 = 0;
  f32 y1 = 0;
};

// Where the game prints a set's title: on a swap page, and on a set page.
inline constexpr RefRect swap_title_rect{120, 205, 650, 275};
inline constexpr RefRect set_title_rect{1400, 195, 1920, 265};

// Whether some word is exactly the text (case-sensitive, whole word).
bool words_contain(std::span<const OcrWord> words, std::string_view text);
// Whether some word is exactly first and the next word (engine order) exactly second.
bool words_in_a_row(std::span<const OcrWord> words, std::string_view first, std::string_view second);
// Whether some word is at least as long as the prefix and begins with it.
bool words_start_with(std::span<const OcrWord> words, std::string_view prefix);

// An ASCII letter, or an alphabetic character from U+00AA on.
bool is_letter(char32_t c);
bool has_letter(std::string_view text);
u64 letter_count(std::string_view text);
bool has_digit(std::string_view text);
// Only digits, "," and "." (and at least one character).
bool is_number_text(std::string_view text);

// A word's centre and right edge.
inline f32 centre_x(const OcrWord& w) { return w.x + w.width / 2; }
inline f32 centre_y(const OcrWord& w) { return w.y + w.height / 2; }
inline f32 right_edge(const OcrWord& w) { return w.x + w.width; }

// Truncation towards zero of a pixel coordinate; NaN gives 0 and huge values saturate.
i64 trunc_coord(f32 v);

// The words whose centre lies in the mapped rectangle (bounds included), by x ascending.
std::vector<const OcrWord*> words_in_ref_rect(const OcrPage& page, const RefRect& rect);
// The texts of those words that hold a letter, joined by single blanks.
std::string words_in_region(const OcrPage& page, const RefRect& rect);
// The first of those words (left to right) that reads as a number.
std::optional<u32> number_in_region(const OcrPage& page, const RefRect& rect);

// A number the OCR may have split into pieces on one line ("1," "234" reads 1234).
std::optional<u32> joined_number(std::span<const OcrWord> words, const OcrWord& start);
// A change in brackets: "(+12)" reads 12, "(−5)" reads −5.
std::optional<i64> paren_delta(std::string_view text);
// The number right of a label at the left of the page, with its change in brackets (0 without).
struct LabelledValue {
  u32 value = 0;
  i64 change = 0;
};
std::optional<LabelledValue> labelled_value(const OcrPage& page, std::string_view label);
// The right-most word holding a digit on the label's line, right of the label.
const OcrWord* value_right_of_label(std::span<const OcrWord> words, std::string_view label);
// "a/b" with b ≥ a and b > 0; the slash may be read as one "I", "i", "l", "|" or "!" between the digits.
std::optional<std::pair<u32, u32>> parse_fraction(std::string_view text);
// The text's digits, the others dropped, as one number.
std::optional<u32> digits_number(std::string_view text);

// The 15 position codes, in the game's order.
inline constexpr std::string_view position_codes[] = {"GK", "CB",  "LB", "RB", "LWB", "RWB", "CDM", "CM",
                                                      "CAM", "LM", "RM", "LW", "RW",  "ST",  "CF"};
bool is_position_code(std::string_view text);
// The code a token read from a card stands for: a token of two or three ASCII letters is taken in
// upper case (the OCR writes "cB" and "LwB"), then it must be one of the codes.
std::optional<std::string> read_position_code(std::string_view token);

// The text's tokens between white space.
std::vector<std::string_view> text_tokens(std::string_view text);

// A place of the reference layout as a region read: corners mapped and truncated to pixels.
RegionRead ref_region(const ReferenceFrame& ref, const RefRect& rect, u32 scale, std::optional<u8> threshold = {},
                      bool invert = false);

}  // namespace kv::scan

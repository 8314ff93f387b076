/*
 * Answers small questions about one frame's OCR words: exact keyword matches, letter and digit
 * tests, and which words fall in a rectangle of the reference layout. Rectangles are mapped to
 * pixels through reference_frame. words_in_ref_rect is the shared step behind words_in_region and
 * number_in_region, and it returns pointers into page.words sorted by x. Numbers that the engine
 * broke into pieces are put back together by joined_number, and labelled_value pairs that number
 * with a bracketed change read by paren_delta. The returned pointers and string_views point into
 * the page or the input text, so those must outlive them.
 */
#include "scan/page_words.hpp"

#include <algorithm>
#include <cmath>

#include "base/unicode.hpp"
#include "scan/ocr_number.hpp"

namespace kv::scan {

bool words_contain(std::span<const OcrWord> words, std::string_view text) {
  return std::ranges::any_of(words, [&](const OcrWord& w) { return w.text == text; });
}

bool words_in_a_row(std::span<const OcrWord> words, std::string_view first, std::string_view second) {
  for (std::size_t i = 0; i + 1 < words.size(); ++i)
    if (words[i].text == first && words[i + 1].text == second) return true;
  return false;
}

bool words_start_with(std::span<const OcrWord> words, std::string_view prefix) {
  return std::ranges::any_of(words, [&](const OcrWord& w) { return w.text.starts_with(prefix); });
}

bool is_letter(char32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  // Below U+00AA only the 52 ASCII letters count, and from U+00AA on is_alphabetic decides, so a
  // digit or an ASCII punctuation byte is never a letter.
  return c >= 0xAA && is_alphabetic(c);
}

u64 letter_count(std::string_view text) {
  u64 n = 0;
  // The loop has no increment, because next_code_point moves pos past the code point it decodes.
  for (std::size_t pos = 0; pos < text.size();)
    if (is_letter(next_code_point(text, pos))) ++n;
  return n;
}

bool has_letter(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();)
    if (is_letter(next_code_point(text, pos))) return true;
  return false;
}

bool has_digit(std::string_view text) {
  return std::ranges::any_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_number_text(std::string_view text) {
  // "1,234" and "." both pass, but an empty string does not, so a word with no text is never
  // joined as a number piece.
  return !text.empty() && std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || c == ',' || c == '.'; });
}

i64 trunc_coord(f32 v) {
  // NaN and values beyond ±9e15 are mapped before the cast, which covers only values an i64 can
  // hold. Otherwise 3.9 gives 3 and -3.9 gives -3.
  if (std::isnan(v)) return 0;
  if (v >= 9.0e15f) return 9'000'000'000'000'000LL;
  if (v <= -9.0e15f) return -9'000'000'000'000'000LL;
  return static_cast<i64>(v);
}

std::vector<const OcrWord*> words_in_ref_rect(const OcrPage& page, const RefRect& rect) {
  // The rectangle is mapped once per call. On a 1920x1080 frame (unit 0.96, no margins),
  // swap_title_rect's x range 120 to 650 becomes 115.2 to 624 pixels.
  const ReferenceFrame ref = reference_frame(page.width, page.height);
  const f32 x0 = ref.x(rect.x0), x1 = ref.x(rect.x1), y0 = ref.y(rect.y0), y1 = ref.y(rect.y1);
  std::vector<const OcrWord*> out;
  for (const auto& w : page.words) {
    const f32 cx = centre_x(w), cy = centre_y(w);
    // Membership goes by the word's centre, so a word half outside the rectangle still counts. A
    // NaN centre fails every comparison and is left out.
    if (cx >= x0 && cx <= x1 && cy >= y0 && cy <= y1) out.push_back(&w);
  }
  // Every x here passed a comparison, so none is NaN.
  std::ranges::stable_sort(out, [](const OcrWord* a, const OcrWord* b) { return a->x < b->x; });
  return out;
}

std::string words_in_region(const OcrPage& page, const RefRect& rect) {
  std::string out;
  for (const OcrWord* w : words_in_ref_rect(page, rect)) {
    // Words with no letter, such as stray digits or punctuation, are dropped before joining.
    if (!has_letter(w->text)) continue;
    if (!out.empty()) out += ' ';
    out += w->text;
  }
  return out;
}

std::optional<u32> number_in_region(const OcrPage& page, const RefRect& rect) {
  // A word lower than a quarter of the rectangle is not its number but a mark the engine took
  // for a digit (the "- - -" of a total not yet known read as "- 2").
  const f32 least = 0.25f * (rect.y1 - rect.y0) * reference_frame(page.width, page.height).unit;
  // A rectangle 70 units tall at unit 0.96 gives least = 16.8 pixels. The negated test also skips
  // a word whose height is NaN, and the first word that parses, left to right, wins.
  for (const OcrWord* w : words_in_ref_rect(page, rect)) {
    if (!(w->height >= least)) continue;
    if (auto n = parse_ocr_number(w->text)) return n;
  }
  return std::nullopt;
}

std::optional<u32> joined_number(std::span<const OcrWord> words, const OcrWord& start) {
  // start counts as used only if it is one of words, matched by address. Each round then scans all
  // words for the next piece.
  std::vector<bool> used(words.size(), false);
  for (std::size_t i = 0; i < words.size(); ++i)
    if (&words[i] == &start) used[i] = true;
  std::string text = start.text;
  // e is the right edge of the text joined so far, and each accepted piece moves it to that
  // piece's right edge.
  f32 e = right_edge(start);
  for (;;) {
    std::size_t best = words.size();
    for (std::size_t i = 0; i < words.size(); ++i) {
      const OcrWord& p = words[i];
      // A piece must have its top within half of start's height, begin no more than 2 pixels left
      // of e, leave a gap under 0.8 times start's height, and hold only digits, commas and full
      // stops. Example: start "1," at x 100, width 20, height 20 gives e 120. "234" at x 124 then
      // passes (124 > 118, gap 4 < 16), and the text becomes "1,234", read as 1234.
      if (used[i] || !(std::fabs(p.y - start.y) < 0.5f * start.height) || !(p.x > e - 2) ||
          !(p.x - e < 0.8f * start.height) || !is_number_text(p.text))
        continue;
      // Of the pieces that pass, the left-most is taken next, so pieces are appended in reading
      // order whatever order the engine gave.
      if (best == words.size() || p.x < words[best].x) best = i;
    }
    // Each round marks one more word used, so the loop ends after at most words.size() rounds.
    if (best == words.size()) break;
    used[best] = true;
    text += words[best].text;
    e = right_edge(words[best]);
  }
  // Commas and full stops from the pieces are dropped by parse_ocr_number. Any other character in
  // start's own text makes the whole read fail.
  return parse_ocr_number(text);
}

std::optional<i64> paren_delta(std::string_view text) {
  std::string_view rest = text;
  while (!rest.empty() && (rest.front() == '(' || rest.front() == ')')) rest.remove_prefix(1);
  while (!rest.empty() && (rest.back() == '(' || rest.back() == ')')) rest.remove_suffix(1);
  // Only brackets at the two ends are stripped, and a token made only of brackets gives none.
  if (rest.empty()) return std::nullopt;
  // The minus may be ASCII '-' or U+2212 (three UTF-8 bytes). A '+' sign is simply skipped by the
  // digit loop below.
  const bool negative = rest.starts_with('-') || rest.starts_with("\u2212");
  // The original token must open or close with a bracket, so a plain "12" is not read as a change.
  // One bracket at either end is enough.
  if (!text.starts_with('(') && !text.ends_with(')')) return std::nullopt;
  i64 value = 0;
  bool digits = false;
  for (const char c : rest) {
    // Every non-digit byte is skipped, the sign included, so "(+12)" gives 12 and "(−5)" gives −5
    // once the sign is applied.
    if (c < '0' || c > '9') continue;
    // Refuses a value that would pass INT64_MAX once the next digit is added.
    if (value > (INT64_MAX - (c - '0')) / 10) return std::nullopt;
    value = value * 10 + (c - '0');
    digits = true;
  }
  if (!digits) return std::nullopt;
  return negative ? -value : value;
}

std::optional<LabelledValue> labelled_value(const OcrPage& page, std::string_view label) {
  // On a 1920-pixel-wide frame, the label must start left of x 480 and its values left of x 614.4.
  // The first word equal to label there is the one used.
  const f32 quarter = 0.25f * static_cast<f32>(page.width);
  const auto& words = page.words;
  const auto found = std::ranges::find_if(words, [&](const OcrWord& w) { return w.text == label && w.x < quarter; });
  if (found == words.end()) return std::nullopt;
  const OcrWord& l = *found;
  const f32 limit = 0.32f * static_cast<f32>(page.width);
  std::vector<const OcrWord*> line;
  // Line members keep the engine's word order, not x order. Each must start right of the label's
  // left edge, with its top within 0.8 of the label's height of the label's top.
  for (const auto& w : words)
    if (std::fabs(w.y - l.y) < 0.8f * l.height && l.x < w.x && w.x < limit) line.push_back(&w);
  std::optional<u32> value;
  for (const OcrWord* w : line) {
    // Bracketed words are left for the change. The first other word that joined_number can read,
    // together with its neighbours, becomes the value.
    if (w->text.starts_with('(')) continue;
    if ((value = joined_number(words, *w))) break;
  }
  if (!value) return std::nullopt;
  LabelledValue out{*value, 0};
  // paren_delta needs a bracket, so the value word itself is never taken as the change. Without
  // any bracketed word, change stays 0.
  for (const OcrWord* w : line) {
    if (const auto d = paren_delta(w->text)) {
      out.change = *d;
      break;
    }
  }
  return out;
}

const OcrWord* value_right_of_label(std::span<const OcrWord> words, std::string_view label) {
  // Unlike labelled_value, the label may be anywhere on the page, and only its first exact match
  // is used.
  const auto found = std::ranges::find_if(words, [&](const OcrWord& w) { return w.text == label; });
  if (found == words.end()) return nullptr;
  const OcrWord& l = *found;
  const OcrWord* best = nullptr;
  for (const auto& w : words) {
    if (!(std::fabs(w.y - l.y) < 0.7f * l.height) || !(w.x > right_edge(l)) || !has_digit(w.text)) continue;
    // The >= lets a later word at the same x replace an earlier one. A word with NaN coordinates
    // never passes the tests above.
    if (!best || w.x >= best->x) best = &w;
  }
  return best;
}

std::optional<u32> digits_number(std::string_view text) {
  u64 value = 0;
  bool digits = false;
  for (const char c : text) {
    // Unlike parse_ocr_number, this skips every non-digit instead of refusing the token, so "x12a"
    // reads 12.
    if (c < '0' || c > '9') continue;
    value = value * 10 + static_cast<u64>(c - '0');
    if (value > 0xFFFF'FFFFULL) return std::nullopt;
    digits = true;
  }
  if (!digits) return std::nullopt;
  return static_cast<u32>(value);
}

std::optional<std::pair<u32, u32>> parse_fraction(std::string_view text) {
  auto slash = text.find('/');
  // A narrow face's slash between two numbers is often read as a stroke letter ("3I7").
  if (slash == std::string_view::npos) {
    // Without a '/', exactly one of the stroke characters must be present. A second one fails the
    // read.
    slash = text.find_first_of("Iil|!");
    if (slash == std::string_view::npos || text.find_first_of("Iil|!", slash + 1) != std::string_view::npos) return std::nullopt;
  }
  // "3I7" splits at index 1 into "3" and "7", giving (3, 7). "12/5" fails because 5 < 12, and
  // "0/0" fails because b is 0.
  const auto a = digits_number(text.substr(0, slash));
  const auto b = digits_number(text.substr(slash + 1));
  if (!a || !b || *b < *a || *b == 0) return std::nullopt;
  return std::pair{*a, *b};
}

bool is_position_code(std::string_view text) { return std::ranges::find(position_codes, text) != std::end(position_codes); }

std::optional<std::string> read_position_code(std::string_view token) {
  std::string code(token);
  // Upper-casing applies only to a token of two or three ASCII letters. "cB" becomes "CB", while
  // "gk1" is compared as it stands and fails.
  const bool letters = std::ranges::all_of(code, [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
  if (letters && (code.size() == 2 || code.size() == 3))
    for (char& c : code)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (!is_position_code(code)) return std::nullopt;
  return code;
}

std::vector<std::string_view> text_tokens(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  // These are the six ASCII white-space characters. The returned views point into text, so text
  // must outlive them.
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (i < text.size()) {
    while (i < text.size() && space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !space(text[i])) ++i;
    // Trailing white space leaves start == i, so no empty token is pushed.
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

RegionRead ref_region(const ReferenceFrame& ref, const RefRect& rect, u32 scale, std::optional<u8> threshold,
                      bool invert) {
  // The left and top corners are clamped at 0; the right and bottom are not. Width and height are
  // clamped at 0, so a rectangle whose far corner maps left of or above its near one gives an
  // empty region.
  const i64 x0 = std::max<i64>(trunc_coord(ref.x(rect.x0)), 0);
  const i64 y0 = std::max<i64>(trunc_coord(ref.y(rect.y0)), 0);
  const i64 x1 = trunc_coord(ref.x(rect.x1));
  const i64 y1 = trunc_coord(ref.y(rect.y1));
  RegionRead r;
  r.x = static_cast<f32>(x0);
  r.y = static_cast<f32>(y0);
  // On a 2560x1080 frame (left 320, unit 0.96), x0 120 and x1 650 become 435 and 944 pixels, so
  // the width is 509.
  r.width = static_cast<f32>(std::max<i64>(x1 - x0, 0));
  r.height = static_cast<f32>(std::max<i64>(y1 - y0, 0));
  r.scale = scale;
  r.threshold = threshold;
  r.invert = invert;
  return r;
}

}  // namespace kv::scan

#include "scan/card_grid.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <ranges>

#include "base/tracking_log.hpp"
#include "base/unicode.hpp"
#include "gallery/names.hpp"
#include "gallery/observations.hpp"
#include "gallery_sets/gallery_sets.hpp"
#include "gallery_sets/set_filter.hpp"
#include "scan/ocr_number.hpp"
#include "scan/page_words.hpp"
#include "scan/reference.hpp"

namespace kv::scan {

namespace {

u64 code_points(std::string_view text) {
  u64 n = 0;
  for (std::size_t pos = 0; pos < text.size(); ++n) next_code_point(text, pos);
  return n;
}

bool three_capitals(std::string_view token) {
  return token.size() == 3 && std::ranges::all_of(token, [](char c) { return c >= 'A' && c <= 'Z'; });
}

// A rating as a card prints it: two characters reading 40 to 99.
std::optional<u32> card_rating(const OcrWord& w) {
  if (w.text.size() != 2) return std::nullopt;
  const auto n = parse_ocr_number(w.text);
  if (!n || *n < 40 || *n > 99) return std::nullopt;
  return n;
}

f32 distance_to(const OcrWord& w, f32 x, f32 y) { return std::hypot(centre_x(w) - x, centre_y(w) - y); }

// The nearest word within the radius of (x, y) that the test accepts; ties: the first.
template <typename Test>
const OcrWord* nearest_word(std::span<const OcrWord> words, f32 x, f32 y, f32 radius, Test test) {
  const OcrWord* best = nullptr;
  f32 best_distance = 0;
  for (const auto& w : words) {
    const f32 d = distance_to(w, x, y);
    if (!(d <= radius) || !test(w)) continue;
    if (!best || d < best_distance) {
      best = &w;
      best_distance = d;
    }
  }
  return best;
}

struct NameGroup {
  std::string text;
  f32 left = 0;
  f32 right = 0;
  f32 y = 0;
};

struct GridName {
  std::string text;
  f32 cx = 0;
  f32 y = 0;
};

bool only_three_capitals(std::string_view text) {
  const auto tokens = text_tokens(text);
  return !tokens.empty() && std::ranges::all_of(tokens, three_capitals);
}

// Distinct values in order of first appearance, a value within tol of an earlier one counting as it.
std::vector<f32> distinct_within(const std::vector<f32>& values, f32 tol) {
  std::vector<f32> out;
  for (const f32 v : values)
    if (std::ranges::none_of(out, [&](f32 o) { return std::fabs(v - o) < tol; })) out.push_back(v);
  return out;
}

i64 clamp_range(i64 v, i64 limit) { return std::clamp<i64>(v, 0, limit); }

// A card's attribute labels, each with its centre's place along the row relative to the name's
// centre (reference units).
constexpr std::pair<std::string_view, f32> attribute_labels[] = {{"PAC", -69}, {"SHO", -40}, {"PAS", -11.5f},
                                                                 {"DRI", 15},  {"DEF", 42},  {"PHY", 70}};

// What a card's words can be: its large rating, its position code, its points.
bool holds_rating(const OcrWord& w) { return card_rating(w).has_value(); }
bool holds_position(const OcrWord& w) { return read_position_code(w.text).has_value(); }
bool holds_number(const OcrWord& w) { return parse_ocr_number(w.text).has_value(); }

GridCard build_card(const OcrPage& page, f32 s, const GridName& name, platform::OcrEngine* engine) {
  const auto& words = page.words;
  const f32 cx = name.cx, y = name.y;
  GridCard card;
  card.name = name.text;
  const auto rating_near = [&](f32 radius) { return nearest_word(words, cx - 70 * s, y - 121 * s, radius, holds_rating); };
  if (const OcrWord* r = rating_near(25 * s)) card.rating = card_rating(*r);
  if (const OcrWord* p = nearest_word(words, cx - 68 * s, y - 95 * s, 25 * s, holds_position))
    card.position = read_position_code(p->text);
  // A rating or position the frame read missed (a small frame's position code, a rating joined
  // with what stands beside it) is read again from the card's corner that holds both, up to the
  // card's picture and above the first-owner mark.
  if ((!card.rating || !card.position) && engine) {
    const RegionRead r{.x = cx - 100 * s, .y = y - 140 * s, .width = 56 * s, .height = 54 * s, .scale = 3};
    if (const auto corner = ocr_region_words(page, *engine, r)) {
      if (!card.rating)
        if (const OcrWord* w = nearest_word(*corner, cx - 70 * s, y - 121 * s, 25 * s, holds_rating))
          card.rating = card_rating(*w);
      if (!card.position)
        if (const OcrWord* w = nearest_word(*corner, cx - 68 * s, y - 95 * s, 25 * s, holds_position))
          card.position = read_position_code(w->text);
    }
  }
  if (const OcrWord* p = nearest_word(words, cx + 5 * s, y - 200 * s, 60 * s, holds_number))
    card.points = parse_ocr_number(p->text);

  // First-owner mark: the share of outlying grey values in the mark's corner.
  {
    const i64 x0 = std::max<i64>(trunc_coord(cx - 78 * s), 0), x1 = trunc_coord(cx - 50 * s);
    const i64 y0 = std::max<i64>(trunc_coord(y - 52 * s), 0), y1 = trunc_coord(y - 34 * s);
    std::vector<u8> values;
    for (i64 py = y0; py < y1; ++py)
      for (i64 px = x0; px < x1; ++px)
        values.push_back(luma(page.width, page.height, page.pixels, static_cast<u32>(std::min<i64>(px, 0xFFFF'FFFFLL)),
                              static_cast<u32>(std::min<i64>(py, 0xFFFF'FFFFLL))));
    if (!values.empty()) {
      std::vector<u8> sorted = values;
      std::ranges::nth_element(sorted, sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2));
      const int median = sorted[sorted.size() / 2];
      const u64 outliers =
          static_cast<u64>(std::ranges::count_if(values, [&](u8 v) { return std::abs(v - median) > 70; }));
      card.mark_score = static_cast<u32>(outliers * 100 / values.size());
    }
    card.first_owner_mark = card.mark_score >= 6;
  }

  // Flag: below the attribute numbers when they were read, else from the rating's distance.
  {
    std::vector<f32> ys;
    for (const auto& w : words) {
      const bool stat = w.text.size() == 2 && std::ranges::all_of(w.text, [](char c) { return c >= '0' && c <= '9'; });
      if (stat && std::fabs(centre_x(w) - cx) < 75 * s && centre_y(w) > y + 8 * s && centre_y(w) < y + 45 * s)
        ys.push_back(centre_y(w));
    }
    f32 base = y + 48 * s;
    if (!ys.empty()) {
      std::ranges::sort(ys);
      base = ys[ys.size() / 2] + 20 * s;
    } else if (const OcrWord* r = rating_near(30 * s)) {
      const f32 dy = y - centre_y(*r);
      if (dy > 0) base = y + 48 * s * std::min(std::max(dy / (121 * s), 0.9f), 1.25f);
    }
    base -= 5 * s;
    std::vector<u8> pixels(18);
    const i64 w = page.width, h = page.height;
    for (int row = 0; row < 2; ++row) {
      const f32 top = base + 5 * s * static_cast<f32>(row);
      const i64 ya = clamp_range(trunc_coord(top), h), yb = clamp_range(trunc_coord(top + 5 * s), h);
      for (int c = 0; c < 3; ++c) {
        const i64 xa = clamp_range(trunc_coord(cx + static_cast<f32>(6 * c - 33) * s), w);
        const i64 xb = clamp_range(trunc_coord(cx + static_cast<f32>(6 * c - 27) * s), w);
        u64 sum[3] = {0, 0, 0};
        u64 count = 0;
        for (i64 py = ya; py < yb; ++py) {
          for (i64 px = xa; px < xb; ++px) {
            const u64 at = (static_cast<u64>(py) * page.width + static_cast<u64>(px)) * 4;
            if (at + 3 > page.pixels.size()) continue;
            sum[0] += page.pixels[at + 2];
            sum[1] += page.pixels[at + 1];
            sum[2] += page.pixels[at];
            ++count;
          }
        }
        count = std::max<u64>(count, 1);
        for (int i = 0; i < 3; ++i) pixels[static_cast<std::size_t>((row * 3 + c) * 3 + i)] = static_cast<u8>(sum[i] / count);
      }
    }
    card.flag_pixels = std::move(pixels);
  }
  return card;
}

// Characters beyond ASCII (the lead bytes of their UTF-8 sequences).
u64 non_ascii_count(std::string_view text) {
  return static_cast<u64>(std::ranges::count_if(text, [](char c) { return static_cast<unsigned char>(c) >= 0xC0; }));
}

// The name printed on a card's name line, read from that line alone. A frame read sees the name
// and the attribute labels right below it as one line when they are this small (a name line is
// 13 pixels at 1920x1080, 2 above the labels) and loses letters or the whole name; alone, and
// enlarged, the line reads far better. The region is the rescue's, cut short above the labels,
// and left grey: a screen's white is not always brighter than a fixed threshold. Of its words,
// those that overlap left..right and those joined to them by gaps under 18 s (the grouping rule)
// are the name, so two names 20 s apart stay two.
struct LineName {
  std::string text;
  f32 left = 0;
  f32 right = 0;
};

// A name's words without the quotes and stops the engine reads at their ends from specks beside
// them ("‘Saka"); within a word they stay (O'Brien, Saint-Maximin).
std::string trimmed_name(std::string_view text) {
  static constexpr std::string_view marks[] = {"\u2018", "\u2019", "\u201C", "\u201D", "'", "\"", "`", ".", ",", ":", ";", "-", "_", "|"};
  std::string out;
  for (std::string_view token : text_tokens(text)) {
    for (bool cut = true; cut && !token.empty();) {
      cut = false;
      for (const auto m : marks) {
        if (token.starts_with(m)) token.remove_prefix(m.size()), cut = true;
        if (token.ends_with(m)) token.remove_suffix(m.size()), cut = true;
      }
    }
    if (letter_count(token) < 2) continue;
    if (!out.empty()) out += ' ';
    out += token;
  }
  return out;
}

// The name groups of a card's name line, left to right: the region's words that may be part of
// a name, joined while the gap to the next is under 18 s.
std::vector<LineName> read_name_line(const OcrPage& page, platform::OcrEngine& engine, f32 s, f32 cx, f32 y) {
  const RegionRead r{.x = cx - 85 * s, .y = y - 3 * s, .width = 170 * s, .height = 17.5f * s, .scale = 3};
  std::vector<LineName> groups;
  const auto words = ocr_region_words(page, engine, r);
  if (!words) return groups;
  std::vector<const OcrWord*> kept;
  for (const auto& w : *words)
    if (!name_tokens(w.text).empty() && std::isfinite(w.x) && std::isfinite(w.width) && centre_y(w) < y + 13 * s)
      kept.push_back(&w);
  std::ranges::sort(kept, {}, [](const OcrWord* w) { return w->x; });
  for (const OcrWord* w : kept) {
    if (groups.empty() || !(w->x - groups.back().right < 18 * s)) groups.push_back(LineName{"", w->x, right_edge(*w)});
    LineName& g = groups.back();
    if (!g.text.empty()) g.text += ' ';
    g.text += w->text;
    g.right = std::max(g.right, right_edge(*w));
  }
  for (auto& g : groups) g.text = trimmed_name(name_tokens(g.text));
  return groups;
}

// The name of the line's groups that overlap left..right (joined when several do), when it has
// three letters or more.
std::optional<LineName> name_over(const std::vector<LineName>& groups, f32 left, f32 right) {
  std::optional<LineName> out;
  for (const auto& g : groups) {
    if (!(g.left < right && g.right > left)) continue;
    if (!out) {
      out = g;
      continue;
    }
    out->text += ' ' + g.text;
    out->right = g.right;
  }
  if (out && letter_count(out->text) < 3) return std::nullopt;
  return out;
}

}  // namespace

bool is_name_candidate(f32 s, const OcrWord& word) {
  const u64 letters = letter_count(word.text);
  return letters >= 2 && 2 * letters >= code_points(word.text) && word.height >= 11 * s && word.height <= 17 * s &&
         !read_position_code(word.text);
}

std::vector<const OcrWord*> reading_order(f32 s, std::vector<const OcrWord*> words) {
  const auto by_top = [](const OcrWord* a, const OcrWord* b) {
    if (const auto o = std::strong_order(a->y, b->y); o != 0) return o < 0;
    return std::strong_order(a->x, b->x) < 0;
  };
  std::ranges::stable_sort(words, by_top);
  std::vector<std::pair<std::size_t, const OcrWord*>> rows;
  std::size_t row = 0;
  f32 row_top = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i == 0 || !(words[i]->y - row_top <= 4 * s)) {
      if (i > 0) ++row;
      row_top = words[i]->y;
    }
    rows.emplace_back(row, words[i]);
  }
  std::ranges::stable_sort(rows, [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return std::strong_order(a.second->x, b.second->x) < 0;
  });
  std::vector<const OcrWord*> out;
  out.reserve(rows.size());
  for (const auto& [r, w] : rows) out.push_back(w);
  return out;
}

u32 count_stat_numbers(const OcrPage& page, f32 x, f32 y) {
  const f32 s = reference_frame(page.width, page.height).size_scale;
  u32 n = 0;
  for (const auto& w : page.words) {
    const f32 cy = centre_y(w);
    if (!(cy >= y + 20 * s && cy <= y + 45 * s && std::fabs(centre_x(w) - x) <= 95 * s)) continue;
    const auto v = parse_ocr_number(w.text);
    if (v && *v < 100) ++n;
  }
  return n;
}

std::string name_tokens(std::string_view text) {
  std::string out;
  for (const auto token : text_tokens(text)) {
    if (letter_count(token) < 2 || three_capitals(token) || read_position_code(token)) continue;
    if (!out.empty()) out += ' ';
    out += token;
  }
  return out;
}

std::vector<GridCard> read_card_grid(const OcrPage& page) {
  const f32 s = reference_frame(page.width, page.height).size_scale;
  std::vector<const OcrWord*> candidates;
  for (const auto& w : page.words)
    if (is_name_candidate(s, w)) candidates.push_back(&w);
  candidates = reading_order(s, std::move(candidates));

  std::vector<NameGroup> groups;
  for (const OcrWord* w : candidates) {
    if (!groups.empty()) {
      NameGroup& g = groups.back();
      if (std::fabs(w->y - g.y) < 6 * s && w->x >= g.right - 2 * s && w->x - g.right < 18 * s) {
        g.text += ' ';
        g.text += w->text;
        g.right = right_edge(*w);
        continue;
      }
    }
    groups.push_back(NameGroup{w->text, w->x, right_edge(*w), w->y});
  }

  struct Accepted {
    GridName name;
    f32 left = 0;
    f32 right = 0;
  };
  std::vector<Accepted> accepted;
  // Whether a card's name line may start at y centred on cx: an attribute row below it (its
  // numbers, or three of its labels when a small frame's read runs the numbers together), or a
  // rating and a position code above it where a card has them.
  const auto card_at = [&](f32 cx, f32 y) {
    if (count_stat_numbers(page, cx, y) >= 4) return true;
    // By their foot: a frame read that joins them with the name's line makes them that line's height.
    const auto label_count = std::ranges::count_if(page.words, [&](const OcrWord& w) {
      const f32 foot = w.y + w.height;
      return foot >= y + 18 * s && foot <= y + 36 * s && w.height <= 30 * s && std::fabs(centre_x(w) - cx) <= 95 * s &&
             std::ranges::find(attribute_labels, w.text, &std::pair<std::string_view, f32>::first) !=
                 std::end(attribute_labels);
    });
    if (label_count >= 3) return true;
    const auto near = [&](f32 x, f32 y, auto test) {
      return std::ranges::any_of(page.words, [&](const OcrWord& w) { return distance_to(w, x, y) <= 25 * s && test(w); });
    };
    return near(cx - 70 * s, y - 121 * s, holds_rating) && near(cx - 68 * s, y - 95 * s, holds_position);
  };
  for (const auto& g : groups) {
    const GridName name{g.text, (g.left + g.right) / 2, g.y};
    const bool placed = card_at(name.cx, name.y);
    if (placed && !only_three_capitals(name.text)) {
      accepted.push_back({name, g.left, g.right});
      if (const auto trimmed = trimmed_name(name.text); letter_count(trimmed) >= 2) accepted.back().name.text = trimmed;
    }
  }

  // Without an engine the names stay as the frame read them and the rescue is skipped.
  EngineOnFirstUse engine;
  // Each name is read again from its own line; a name that two groups of the frame read share
  // (a long name read in pieces) is one card.
  std::vector<GridName> names;
  std::vector<std::pair<f32, f32>> spans;
  // Whether a name kept on the line at y (within dy) covers part of left..right.
  const auto span_taken = [&](f32 y, f32 left, f32 right, f32 dy) {
    return std::ranges::any_of(std::views::iota(std::size_t{0}, names.size()), [&](std::size_t i) {
      return std::fabs(names[i].y - y) < dy && spans[i].first < right && left < spans[i].second;
    });
  };
  for (const auto& a : accepted) {
    GridName name = a.name;
    f32 left = a.left, right = a.right;
    if (platform::OcrEngine* const lent = engine.get()) {
      if (auto again = name_over(read_name_line(page, *lent, s, name.cx, name.y), a.left, a.right)) {
        if (span_taken(name.y, again->left, again->right, 6 * s)) continue;
        // The same letters as the frame read them: its marks over letters stay, which a read
        // of the line alone drops more often than it invents.
        if (gallery::fold_name(again->text) != gallery::fold_name(name.text) ||
            non_ascii_count(again->text) >= non_ascii_count(name.text))
          name.text = std::move(again->text);
        left = again->left;
        right = again->right;
        name.cx = (left + right) / 2;
      }
    }
    names.push_back(std::move(name));
    spans.emplace_back(left, right);
  }
  const std::size_t found = names.size();

  // Cells of the grid that show attribute numbers but no name: read the name's place again.
  std::vector<f32> cxs, rows_y;
  for (const auto& n : names) {
    cxs.push_back(n.cx);
    rows_y.push_back(n.y);
  }
  // A card's large rating is read far more surely than its small name: each one marks where a
  // name belongs, so a column or row whose names the frame read missed altogether is searched too.
  for (const auto& w : page.words) {
    if (!card_rating(w) || !(w.height >= 22 * s)) continue;
    cxs.push_back(centre_x(w) + 70 * s);
    rows_y.push_back(centre_y(w) + 121 * s);
  }
  // So does a card's row of attribute numbers (four or more small numbers on one line, each
  // within 40 s of the next), centred under the name, its middle 37 s below the name's top.
  {
    std::vector<const OcrWord*> numbers;
    for (const auto& w : page.words) {
      const auto v = parse_ocr_number(w.text);
      if (v && *v < 100 && w.height <= 17 * s && std::isfinite(w.x) && std::isfinite(w.y)) numbers.push_back(&w);
    }
    std::ranges::sort(numbers, [](const OcrWord* a, const OcrWord* b) { return std::pair(a->y, a->x) < std::pair(b->y, b->x); });
    std::vector<bool> used(numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      if (used[i]) continue;
      std::vector<const OcrWord*> run{numbers[i]};
      used[i] = true;
      for (std::size_t j = i + 1; j < numbers.size() && numbers[j]->y - numbers[i]->y < 22 * s; ++j)
        if (!used[j] && std::fabs(centre_y(*numbers[j]) - centre_y(*numbers[i])) < 5 * s) {
          used[j] = true;
          run.push_back(numbers[j]);
        }
      std::ranges::sort(run, {}, [](const OcrWord* w) { return w->x; });
      for (std::size_t a = 0; a < run.size();) {
        std::size_t b = a + 1;
        while (b < run.size() && centre_x(*run[b]) - centre_x(*run[b - 1]) < 40 * s) ++b;
        if (b - a >= 4) {
          cxs.push_back((run[a]->x + right_edge(*run[b - 1])) / 2);
          rows_y.push_back(centre_y(*run[a]) - 37 * s);
        }
        a = b;
      }
    }
  }
  // And so does each attribute label, at its own place along the row, its foot 27 s below the
  // name's top (its line may be the name's too, when the frame read joined them).
  for (const auto& w : page.words)
    for (const auto& [label, dx] : attribute_labels)
      if (w.text == label && w.height <= 30 * s) {
        cxs.push_back(centre_x(w) - dx * s);
        rows_y.push_back(w.y + w.height - 27 * s);
      }
  const auto columns = distinct_within(cxs, 40 * s);
  const auto rows = distinct_within(rows_y, 10 * s);
  std::vector<std::pair<f32, f32>> tried_cells;
  for (const f32 row : rows) {
    for (const f32 column : columns) {
      // Named: a name found near the cell, or one rescued on this row over its middle.
      const bool named = std::ranges::any_of(std::views::iota(std::size_t{0}, names.size()), [&](std::size_t i) {
        return std::fabs(names[i].y - row) < 10 * s &&
               ((i < found && std::fabs(names[i].cx - column) < 40 * s) ||
                (i >= found && spans[i].first <= column && column <= spans[i].second));
      });
      // Where the grid's own names put a card (a named card above or below it and one beside
      // it), its rating alone says the card is there.
      const auto in_grid = [&] {
        const auto by_names = [&](auto near) { return std::any_of(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(found), near); };
        return by_names([&](const GridName& n) { return std::fabs(n.cx - column) < 40 * s; }) &&
               by_names([&](const GridName& n) { return std::fabs(n.y - row) < 10 * s; }) &&
               std::ranges::any_of(page.words, [&](const OcrWord& w) {
                 return distance_to(w, column - 70 * s, row - 121 * s) <= 25 * s && card_rating(w) && w.height >= 22 * s;
               });
      };
      // A cell is a card's width across: one under half of it from a cell already read is that card.
      const bool tried = std::ranges::any_of(tried_cells, [&](const std::pair<f32, f32>& c) {
        return std::fabs(c.first - column) < 85 * s && std::fabs(c.second - row) < 10 * s;
      });
      if (named || tried || !(card_at(column, row) || in_grid())) continue;
      platform::OcrEngine* const lent = engine.get();
      if (!lent) continue;
      tried_cells.emplace_back(column, row);
      // Every name group of the line is a card: two names 20 s apart stay two, as in the frame.
      // A piece of a neighbour's name is no name of its own, and says the line is read.
      bool rescued = false;
      for (auto& g : read_name_line(page, *lent, s, column, row)) {
        const bool taken = span_taken(row, g.left, g.right, 10 * s);
        rescued = rescued || taken;
        if (taken || letter_count(g.text) < 3) continue;
        names.push_back(GridName{std::move(g.text), (g.left + g.right) / 2, row});
        spans.emplace_back(g.left, g.right);
        rescued = true;
      }
      if (rescued) continue;
      for (const u8 threshold : {u8{215}, u8{190}, u8{235}}) {
        const RegionRead r{
            .x = column - 85 * s, .y = row - 3 * s, .width = 170 * s, .height = 20 * s, .scale = 3, .threshold = threshold};
        const auto text = ocr_region(page, *lent, r);
        if (!text) continue;
        std::string name = name_tokens(*text);
        if (letter_count(name) >= 3) {
          names.push_back(GridName{std::move(name), column, row});
          spans.emplace_back(column, column);
          break;
        }
      }
    }
  }

  std::vector<GridCard> cards;
  cards.reserve(names.size());
  // Every card was named by a read that asked for the engine already.
  platform::OcrEngine* const lent = names.empty() ? nullptr : engine.get();
  for (const auto& n : names) cards.push_back(build_card(page, s, n, lent));
  // Where the grid shows points above its cards, a card whose points the frame read missed has
  // them read again from their place.
  if (lent && std::ranges::any_of(cards, [](const GridCard& c) { return c.points.has_value(); })) {
    for (std::size_t i = 0; i < cards.size(); ++i) {
      if (cards[i].points) continue;
      const RegionRead r{.x = names[i].cx - 35 * s, .y = names[i].y - 215 * s, .width = 80 * s, .height = 30 * s, .scale = 3};
      if (const auto above = ocr_region_words(page, *lent, r))
        if (const OcrWord* p = nearest_word(*above, names[i].cx + 5 * s, names[i].y - 200 * s, 60 * s, holds_number))
          cards[i].points = parse_ocr_number(p->text);
    }
  }
  return cards;
}

// ---------------------------------------------------------------------------------------------
// Identification

std::vector<store::DefId> identify_cards(store::Store& store, std::span<const GridCard> cards) {
  auto& record = store.snapshot;
  std::vector<const store::GalleryCard*> gallery_cards;
  for (const auto& [id, card] : record.gallery) gallery_cards.push_back(&card);
  const auto candidates = gallery::item_candidates(gallery_cards);

  std::vector<store::DefId> followed;
  if (store.followed_set) {
    if (const auto set = gallery_sets::find_set_by_key(*store.followed_set))
      for (const auto* card : gallery_sets::set_candidates(*set, record.gallery, record.team_links))
        followed.push_back(card->def_id);
  }
  const auto in_followed = [&](store::DefId id) { return std::ranges::find(followed, id) != followed.end(); };
  // One entry, or the one entry of the followed set.
  const auto choose = [&](const std::vector<const gallery::NameCandidate*>& list) -> std::optional<store::DefId> {
    if (list.size() == 1) return list.front()->def_id;
    std::optional<store::DefId> only;
    for (const auto* c : list) {
      if (!in_followed(c->def_id)) continue;
      if (only) return std::nullopt;
      only = c->def_id;
    }
    return only;
  };

  std::vector<store::DefId> out;
  std::vector<std::pair<const GridCard*, std::vector<store::DefId>>> by_flag;
  for (const auto& card : cards) {
    const std::string folded = gallery::fold_name(card.name);
    std::optional<store::DefId> id;
    if (folded.size() >= 3) {
      auto a = gallery::exact_name_candidates(card, folded, candidates, gallery::NameMode::exact);
      if (a.empty()) a = gallery::kept_loose_candidates(card, folded, candidates);
      if (!a.empty()) id = choose(a);
      else if (folded.size() >= 5) {
        const auto near = gallery::near_name_candidates(card, folded, candidates, !card.rating && !card.points);
        if (near.size() == 1) id = near.front()->def_id;
      }
    }
    if (id) {
      out.push_back(*id);
      const auto gallery_card = record.gallery.find(*id);
      if (card.flag_pixels && gallery::cards_with_name(card, candidates).size() <= 1 &&
          gallery_card != record.gallery.end() && gallery_card->second.nation)
        gallery::update_flag_sample(record.card_flags, *gallery_card->second.nation, *card.flag_pixels);
      continue;
    }
    const auto named = gallery::cards_with_name(card, candidates);
    if (named.size() >= 2) {
      std::vector<store::DefId> ids;
      for (const auto* c : named) ids.push_back(c->def_id);
      by_flag.emplace_back(&card, std::move(ids));
    }
  }
  for (const auto& [card, ids] : by_flag) {
    if (!card->flag_pixels) continue;
    const auto picked = gallery::pick_card_by_flag(record, *card->flag_pixels, ids);
    if (!picked) continue;
    out.push_back(*picked);
    const auto chosen = record.gallery.find(*picked);
    const auto nation = chosen == record.gallery.end() ? std::nullopt : chosen->second.nation;
    append_tracking_log(store.data_dir, "  " + card->name + ": one of " + std::to_string(ids.size()) +
                                            " cards with this name – the flag says nation " +
                                            (nation ? "Some(" + std::to_string(*nation) + ")" : std::string("None")));
  }
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace kv::scan

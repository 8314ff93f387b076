/*
 * Turns one OCR'd frame into a page read: classify_screen runs a fixed order of keyword tests on
 * the frame's words, and the first page that is both recognised and read is returned. The helpers
 * read each page's numbers from words near an anchor (a "Total", a "PAC" or "DIV", a "Level", a
 * row's digit-led value), with distances in units of the reference frame's size scale. Region OCR,
 * through a borrowed engine or one taken on first use, rereads values the frame read lost or
 * garbled. The card grid is read once up front and serves both the swap test and the card-list
 * test. The only errors returned come from read_slots_parallel on a set page.
 */
#include "scan/classify.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

#include "scan/card_grid.hpp"
#include "scan/ocr_number.hpp"
#include "scan/page_words.hpp"
#include "scan/slots.hpp"

namespace kv::scan {

namespace {

// Places of the reference layout.
constexpr RefRect set_total_rect{1480, 620, 1860, 690};
// The base and bonus lines are two stacked bands one reference pixel apart, each read with
// number_in_region.
constexpr RefRect set_base_rect{1650, 760, 1920, 790};
constexpr RefRect set_bonus_rect{1650, 791, 1920, 822};

// Each query scans the whole word list, so every keyword test in classify_screen is one pass over
// the words.
struct Keys {
  std::span<const OcrWord> words;
  bool has(std::string_view t) const { return words_contain(words, t); }
  bool row(std::string_view a, std::string_view b) const { return words_in_a_row(words, a, b); }
  bool starts(std::string_view p) const { return words_start_with(words, p); }
};

// A swap card's rating and position, read from its tag.
void read_swap_card_tag(const OcrPage& page, platform::OcrEngine& engine, const ReferenceFrame& ref, f32 x,
                        std::optional<u32>& rating, std::optional<std::string>& position) {
  // The tag is a strip 40 reference units wide centred on x, from y 385 to 445.
  const auto text = ocr_region(page, engine, ref_region(ref, {x - 20, 385, x + 20, 445}, 3));
  if (!text) return;
  // No position code is tried until a rating has been found, and tokens before the rating that are
  // not 40 to 99 are skipped: "87 cB" gives rating 87, position "CB".
  for (const auto token : text_tokens(*text)) {
    if (!rating) {
      const auto n = parse_ocr_number(token);
      if (n && *n >= 40 && *n <= 99) rating = n;
      continue;
    }
    if (token.size() > 3) continue;
    std::string code(token);
    // "cB" and "LwB" are read for "CB" and "LWB".
    if (code.size() >= 2 && std::ranges::all_of(code, [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }))
      for (char& c : code)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // A code holding a digit or any other character is passed over for the next token; the first
    // accepted code ends the read.
    if (std::ranges::all_of(code, [](char c) { return c >= 'A' && c <= 'Z'; })) {
      position = std::move(code);
      return;
    }
  }
}

// An 80-unit strip centred on x, from y 340 to 366; the answer is the first of the region read's
// votes.
std::optional<u32> read_swap_card_points(const OcrPage& page, platform::OcrEngine& engine, const ReferenceFrame& ref,
                                         f32 x) {
  const auto votes = read_region_number_votes(page, engine, ref_region(ref, {x - 40, 340, x + 40, 366}, 3));
  if (!votes || votes->empty()) return std::nullopt;
  return votes->front();
}

// Name words lie in the left 30% of the width, above 260 s, at least 24 s tall, with a letter.
// Only those within 16 s of the topmost one are kept, joined left to right. The points are the
// first word in the left band, between 80 s and 190 s below that top, that parses. With s = 1 and
// top = 100, that band is y 180 to 290.
std::optional<reads::OwnedActions> read_owned_card(const OcrPage& page) {
  const f32 s = reference_frame(page.width, page.height).size_scale;
  const f32 left = 0.3f * static_cast<f32>(page.width);
  std::vector<const OcrWord*> name_words;
  for (const auto& w : page.words)
    if (w.x < left && w.y < 260 * s && w.height >= 24 * s && has_letter(w.text)) name_words.push_back(&w);
  if (name_words.empty()) return std::nullopt;
  const f32 top = (*std::ranges::min_element(name_words, {}, &OcrWord::y))->y;
  // Written as a negation so a NaN y is dropped as well.
  std::erase_if(name_words, [&](const OcrWord* w) { return !(std::fabs(w->y - top) < 16 * s); });
  std::ranges::stable_sort(name_words, [](const OcrWord* a, const OcrWord* b) { return a->x < b->x; });
  reads::OwnedActions out;
  for (const OcrWord* w : name_words) {
    if (!out.name.empty()) out.name += ' ';
    out.name += w->text;
  }
  // Fewer than three letters in the joined name is not a card.
  if (letter_count(out.name) < 3) return std::nullopt;
  for (const auto& w : page.words) {
    if (!(w.x < left && w.y > top + 80 * s && w.y < top + 190 * s)) continue;
    // No parsable word leaves points empty, and the read is still returned.
    if ((out.points = parse_ocr_number(w.text))) break;
  }
  return out;
}

// The price is the word just before the first "FUT"; if that word does not parse, no later "FUT"
// is tried.
std::optional<u32> buy_confirm_price(std::span<const OcrWord> words) {
  if (words.size() < 2) return std::nullopt;
  for (std::size_t i = 0; i + 1 < words.size(); ++i)
    if (words[i + 1].text == "FUT") return parse_ocr_number(words[i].text);
  return std::nullopt;
}

// "other" unless "New", "Items" and "Keep" or "Quick" all appear; then "bought" when any of
// "TRANSFER", "SEARCH" or "LIVE" appears, else "pack".
std::string cards_source(const Keys& k) {
  if (!(k.has("New") && k.has("Items") && (k.has("Keep") || k.has("Quick")))) return "other";
  return k.has("TRANSFER") || k.has("SEARCH") || k.has("LIVE") ? "bought" : "pack";
}

}  // namespace

std::optional<SwapDetails> read_swap_details(const OcrPage& page) {
  const auto& words = page.words;
  const f32 quarter = 0.25f * static_cast<f32>(page.width);
  const auto anchor = std::ranges::find_if(words, [&](const OcrWord& w) { return w.text == "Total" && w.x < quarter; });
  if (anchor == words.end()) return std::nullopt;
  std::vector<const OcrWord*> band;
  for (const auto& w : words)
    if (w.y > anchor->y + 0.6f * anchor->height && w.y < anchor->y + 4 * anchor->height && w.x < quarter)
      band.push_back(&w);
  std::optional<u32> total;
  for (const OcrWord* w : band) {
    if (w->text.find(',') == std::string::npos) continue;
    if ((total = joined_number(words, *w))) break;
  }
  if (!total) return std::nullopt;
  std::optional<i64> total_delta;
  for (const OcrWord* w : band)
    if ((total_delta = paren_delta(w->text))) break;
  if (!total_delta) return std::nullopt;

  SwapDetails d;
  d.total = *total;
  d.total_delta = *total_delta;
  if (const auto base = labelled_value(page, "Base")) {
    d.base = base->value;
    d.base_delta = base->change;
  }
  if (const auto bonus = labelled_value(page, "Bonus")) {
    d.bonus = bonus->value;
    d.bonus_delta = bonus->change;
  }
  // Without an engine there are no details at all, not details lacking the card tags.
  auto engine = borrow_ocr_engine();
  if (!engine) return std::nullopt;
  const ReferenceFrame ref = reference_frame(page.width, page.height);
  // Reference x 205 and 444 are the left and right card tags; their points strips sit 45 units to
  // the right of each.
  read_swap_card_tag(page, **engine, ref, 205, d.left_rating, d.left_position);
  d.left_points = read_swap_card_points(page, **engine, ref, 250);
  read_swap_card_tag(page, **engine, ref, 444, d.right_rating, d.right_position);
  d.right_points = read_swap_card_points(page, **engine, ref, 489);
  return d;
}

// The anchor is the left-most "PAC" or "DIV". Name words lie 12 s to 60 s above it and from 90 s
// left to 320 s right of it. The rating is the topmost two-character number from 40 to 99, 120 s
// to 330 s above and within 80 s across. With s = 1 and anchor y 800: name band 740 to 788, rating
// band 470 to 680.
std::optional<GridCard> read_bidding_card(const OcrPage& page) {
  const auto& words = page.words;
  const f32 s = reference_frame(page.width, page.height).size_scale;
  const OcrWord* anchor = nullptr;
  for (const auto& w : words)
    if ((w.text == "PAC" || w.text == "DIV") && (!anchor || w.x < anchor->x)) anchor = &w;
  if (!anchor) return std::nullopt;
  std::vector<const OcrWord*> name_words;
  for (const auto& w : words)
    if (w.y > anchor->y - 60 * s && w.y < anchor->y - 12 * s && w.x > anchor->x - 90 * s &&
        w.x < anchor->x + 320 * s && letter_count(w.text) >= 2)
      name_words.push_back(&w);
  std::ranges::stable_sort(name_words, [](const OcrWord* a, const OcrWord* b) { return a->x < b->x; });
  GridCard card;
  for (const OcrWord* w : name_words) {
    if (!card.name.empty()) card.name += ' ';
    card.name += w->text;
  }
  if (letter_count(card.name) < 3) return std::nullopt;
  const OcrWord* rating = nullptr;
  for (const auto& r : words) {
    if (!(r.y > anchor->y - 330 * s && r.y < anchor->y - 120 * s && std::fabs(r.x - anchor->x) < 80 * s) ||
        r.text.size() != 2)
      continue;
    const auto n = parse_ocr_number(r.text);
    if (n && *n >= 40 && *n <= 99 && (!rating || r.y < rating->y)) rating = &r;
  }
  if (rating) {
    // The word parsed in the loop above, so the rating is always set here.
    card.rating = parse_ocr_number(rating->text);
    // The position is the first word within 70 s below the rating and 60 s across that
    // read_position_code accepts.
    for (const auto& p : words) {
      if (!(p.y > rating->y && p.y < rating->y + 70 * s && std::fabs(p.x - rating->x) < 60 * s)) continue;
      if ((card.position = read_position_code(p.text))) break;
    }
  }
  return card;
}

// Only the first "Buy" directly followed by "Now" is examined. The price is the first word, in
// page order, within 14 s of its height and more than 100 s to its right that parses.
std::optional<u32> read_buy_now_price(const OcrPage& page) {
  const auto& words = page.words;
  if (words.size() < 2) return std::nullopt;
  const f32 s = reference_frame(page.width, page.height).size_scale;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i].text != "Buy" || words[i + 1].text != "Now") continue;
    const OcrWord& now = words[i + 1];
    for (const auto& w : words) {
      if (!(std::fabs(w.y - now.y) < 14 * s && w.x > now.x + 100 * s)) continue;
      if (const auto n = parse_ocr_number(w.text)) return n;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

GallerySummary read_gallery_summary(const OcrPage& page) {
  const auto& words = page.words;
  const f32 h = static_cast<f32>(page.height);
  GallerySummary out;
  // The first "Level" that has a score below it wins. The score is a comma-bearing word between
  // half the label's height and 8% of the frame height below its top (86.4 pixels on a 1080-high
  // frame). The level is the word right after the label.
  for (std::size_t i = 0; i < words.size(); ++i) {
    const OcrWord& l = words[i];
    if (l.text != "Level") continue;
    std::optional<u32> score;
    for (const auto& p : words) {
      if (!(p.y > l.y + 0.5f * l.height && p.y < l.y + 0.08f * h) || p.text.find(',') == std::string::npos) continue;
      if ((score = joined_number(words, p))) break;
    }
    if (!score) continue;
    out.score = *score;
    if (i + 1 < words.size()) out.level = parse_ocr_number(words[i + 1].text);
    break;
  }
  // A value the frame read lost or garbled (a narrow face's "3" as "a", its slash as "1") is read
  // again from the label's line alone: its right-most text holding a digit.
  EngineOnFirstUse engine;
  const auto read_again = [&](std::string_view label) -> std::optional<std::string> {
    const auto l = std::ranges::find_if(words, [&](const OcrWord& w) { return w.text == label; });
    // The region is built from these coordinates, so a non-finite box gives no reread.
    if (l == words.end() || !std::isfinite(l->x) || !std::isfinite(l->y) || !std::isfinite(l->height)) return std::nullopt;
    platform::OcrEngine* const lent = engine.get();
    if (!lent) return std::nullopt;
    const f32 s = reference_frame(page.width, page.height).size_scale;
    // The line runs from the label's right edge for 900 s, and from 0.3 heights above the label's
    // top for 1.6 heights.
    const RegionRead r{.x = right_edge(*l), .y = l->y - 0.3f * l->height, .width = 900 * s, .height = 1.6f * l->height, .scale = 3};
    const auto text = ocr_region(page, *lent, r);
    if (!text) return std::nullopt;
    std::optional<std::string> last;
    for (const auto token : text_tokens(*text))
      if (has_digit(token)) last = std::string(token);
    return last;
  };
  const auto fraction = [&](std::string_view label) -> std::optional<U32Pair> {
    const OcrWord* w = value_right_of_label(words, label);
    // A word that is present but does not parse also leads to the reread.
    if (auto read = w ? parse_fraction(w->text) : std::nullopt) return read;
    const auto again = read_again(label);
    return again ? parse_fraction(*again) : std::nullopt;
  };
  const auto number = [&](std::string_view label) -> std::optional<u32> {
    const OcrWord* w = value_right_of_label(words, label);
    if (auto read = w ? parse_ocr_number(w->text) : std::nullopt) return read;
    const auto again = read_again(label);
    return again ? parse_ocr_number(*again) : std::nullopt;
  };
  out.categories = fraction("Categories");
  out.sets = fraction("Sets");
  out.s_ranks = fraction("Ranks");
  out.items = number("Items");
  out.holographic = number("Holographic");
  out.first_owner = number("Owner");
  return out;
}

namespace {

// Three digits or more with a "1" between two others.
bool slash_may_be_one(std::string_view text) {
  // "12120" qualifies (its inner "212" holds a 1); "120" does not (inner "2"); "112" does.
  return text.size() >= 3 && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }) &&
         text.substr(1, text.size() - 2).find('1') != std::string_view::npos;
}

}  // namespace

// A value is a digit-led word centred between 20% and 88% of the height and in the left 75% of the
// width. It is read as a fraction, as a fraction reread for a lost slash, or as a score of at
// least 10. Its name is the lettered words up to 8.5% of the height above it, from 1.2% of the
// picture width left to 13% right of it.
std::vector<ListEntry> read_list_rows(const OcrPage& page) {
  const auto& words = page.words;
  const f32 w_ = static_cast<f32>(page.width), h_ = static_cast<f32>(page.height);
  // A row's name lies within a share of the game's 16:9 picture, not of the whole frame: on a
  // 21:9 frame a share of the frame reaches into the next column.
  const f32 picture_w = reference_frame(page.width, page.height).unit * 2000;
  struct Placed {
    f32 cy, x, height;
    ListEntry entry;
  };
  std::vector<Placed> placed;
  EngineOnFirstUse engine;
  for (const auto& q : words) {
    const f32 cy = centre_y(q), cx = centre_x(q);
    if (!(cy >= 0.2f * h_ && cy <= 0.88f * h_ && cx <= 0.75f * w_) || q.text.empty() || q.text[0] < '0' ||
        q.text[0] > '9')
      continue;
    // A number word ending within 0.8 heights to the left on the same line means this word
    // continues it, so a split number is read once, from its left-most part.
    const bool continues = std::ranges::any_of(words, [&](const OcrWord& r) {
      return std::fabs(r.y - q.y) < 0.5f * q.height && r.x < q.x && q.x - right_edge(r) < 0.8f * q.height &&
             is_number_text(r.text);
    });
    if (continues) continue;
    ListEntry entry;
    entry.progress = parse_fraction(q.text);
    // Digits with a "1" between others may be a fraction whose slash a narrow face lost
    // ("12120" for "12/20"): the value alone, enlarged, shows the slash.
    if (!entry.progress && slash_may_be_one(q.text)) {
      if (platform::OcrEngine* const lent = engine.get()) {
        const f32 pad = 0.25f * q.height;
        // A quarter of the word's height is added on every side, and the read is enlarged four
        // times.
        const RegionRead r{q.x - pad, q.y - pad, q.width + 2 * pad, q.height + 2 * pad, 4, std::nullopt, false};
        if (const auto again = ocr_region(page, *lent, r); again && again->find('/') != std::string::npos) {
          std::string text = *again;
          std::erase(text, ' ');
          entry.progress = parse_fraction(text);
          // A reread that shows a slash but still does not parse drops the word rather than
          // reading it as a score. With no slash or no engine, "12120" falls through and is read
          // as a score.
          if (!entry.progress) continue;
        }
      }
    }
    if (!entry.progress) {
      entry.score = joined_number(words, q);
      // A lone "7" is no row: a score must be at least 10.
      if (!entry.score || *entry.score < 10) continue;
    }
    std::vector<const OcrWord*> name_words;
    for (const auto& n : words)
      if (n.y < q.y - 0.5f * q.height && n.y > q.y - 0.085f * h_ && n.x > q.x - 0.012f * picture_w && n.x < q.x + 0.13f * picture_w &&
          has_letter(n.text))
        name_words.push_back(&n);
    std::ranges::stable_sort(name_words, [](const OcrWord* a, const OcrWord* b) {
      // Tops are grouped in bands of 8 truncated units (y 96 to 103 is band 12), left to right
      // within a band.
      return std::pair(trunc_coord(a->y) / 8, trunc_coord(a->x)) < std::pair(trunc_coord(b->y) / 8, trunc_coord(b->x));
    });
    for (const OcrWord* n : name_words) {
      if (!entry.name.empty()) entry.name += ' ';
      entry.name += n->text;
    }
    // A value with no name above it is not a row.
    if (entry.name.empty()) continue;
    placed.push_back({cy, q.x, q.height, std::move(entry)});
  }
  // The entries in the order the page shows them, row by row and left to right. The engine gives
  // its words block by block, and on a page of columns a block may hold one column, or a row's
  // fractions apart from its scores. Every box here passed the band's comparisons: none is NaN.
  std::ranges::stable_sort(placed, {}, &Placed::cy);
  // A row starts at its first entry by centre y and takes the following entries whose centre lies
  // within half that entry's height. With height 20 and centres 100, 105 and 112: 100 and 105 form
  // one row, and 112 starts the next.
  for (std::size_t first = 0; first < placed.size();) {
    std::size_t last = first + 1;
    while (last < placed.size() && placed[last].cy - placed[first].cy < 0.5f * placed[first].height) ++last;
    std::stable_sort(placed.begin() + static_cast<std::ptrdiff_t>(first), placed.begin() + static_cast<std::ptrdiff_t>(last),
                     [](const Placed& a, const Placed& b) { return a.x < b.x; });
    first = last;
  }
  std::vector<ListEntry> out;
  out.reserve(placed.size());
  for (auto& p : placed) out.push_back(std::move(p.entry));
  return out;
}

std::expected<ScreenRead, std::string> classify_screen(const OcrPage& page) {
  // The default worker count is derived from the machine's hardware thread count.
  return classify_screen(page, slot_worker_count(std::thread::hardware_concurrency()));
}

// Order matters because the first match wins. Cards needs the absence of "Gallery", so Gallery
// pages with a grid reach the set and list tests. The owned-card test excludes a new-items page,
// which also shows "Quick Sell".
std::expected<ScreenRead, std::string> classify_screen(const OcrPage& page, u32 slot_workers) {
  const Keys k{page.words};
  const auto& words = page.words;

  if (k.has("automatically") && k.has("replaced") && k.has("Gallery")) return reads::AutoCompleteQuestion{};

  const auto grid = read_card_grid(page);
  if (!grid.empty() && k.has("Swap") && k.has("Gallery"))
    return reads::Swap{words_in_region(page, swap_title_rect), grid, read_swap_details(page)};

  if (k.has("Bidding") && k.has("Options")) {
    if (auto card = read_bidding_card(page)) return reads::Bidding{std::move(*card), read_buy_now_price(page)};
  }
  if (k.has("acquisition") && k.starts("successful")) return reads::BuySuccess{};
  if (k.has("Start") && words.size() >= 2 && k.row("My", "Coins")) {
    if (auto card = read_bidding_card(page)) return reads::Bidding{std::move(*card), read_buy_now_price(page)};
  }
  if (k.has("item") && k.has("FUT") && k.starts("Coins") && k.has("get")) return reads::BuyConfirm{buy_confirm_price(words)};
  if (!(k.has("New") && k.has("Items") && k.has("Keep")) && words.size() >= 2 && k.row("Quick", "Sell") &&
      (k.has("Squad") || k.row("My", "Club"))) {
    if (auto owned = read_owned_card(page)) return std::move(*owned);
  }
  if (!grid.empty() && !k.has("Gallery")) return reads::Cards{grid, cards_source(k)};

  if (k.has("Confirm") && k.has("Changes") && (k.has("Grade") || k.has("Complete"))) {
    reads::Pending pending;
    pending.name = words_in_region(page, set_title_rect);
    const auto total = number_in_region(page, set_total_rect);
    const auto base = number_in_region(page, set_base_rect);
    // A Complete page is read either with no total and no "Base" label, or with a total and no
    // base that is labelled yet unread; any other page needs both total and base.
    const bool read = k.has("Complete") ? (!total && !k.has("Base")) || (total && !(!base && k.has("Base")))
                                        : total && base;
    if (read) {
      auto slots = read_slots_parallel(page, slot_workers);
      // Slot errors here only leave the pending page without a selection.
      if (slots && !slots->empty())
        pending.selection =
            reads::Set{pending.name, std::move(*slots), total, base, number_in_region(page, set_bonus_rect)};
    }
    return pending;
  }

  if (k.has("Base") && k.has("Grade")) {
    const auto total = number_in_region(page, set_total_rect);
    const auto base = number_in_region(page, set_base_rect);
    if (total && base) {
      auto slots = read_slots_parallel(page, slot_workers);
      // Unlike the pending branch, a slot error here is returned, and empty slots fall through to
      // the later tests.
      if (!slots) return std::unexpected(slots.error());
      if (!slots->empty())
        return reads::Set{words_in_region(page, set_title_rect), std::move(*slots), total, base,
                          number_in_region(page, set_bonus_rect)};
    }
  }
  if (k.has("Complete") && k.has("Set") && k.has("Gallery") && !k.has("Base")) {
    auto slots = read_slots_parallel(page, slot_workers);
    if (!slots) return std::unexpected(slots.error());
    if (!slots->empty()) return reads::Set{words_in_region(page, set_title_rect), std::move(*slots), {}, {}, {}};
  }
  if (k.has("Items") && k.has("Holographic") && k.has("Owner")) return reads::Summary{read_gallery_summary(page)};
  if (k.has("Gallery") && (k.has("View") || (k.has("Sort") && k.has("Score")))) {
    auto rows = read_list_rows(page);
    // A single row is not taken for a list.
    if (rows.size() >= 2) return reads::List{std::move(rows)};
  }
  return reads::Other{};
}

}  // namespace kv::scan

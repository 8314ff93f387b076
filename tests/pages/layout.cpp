/*
 * Turns a parsed scene object into drawing operations in reference units, together with the read a
 * reader must give for that page. layout_scene dispatches on "page" to a builder. Each builder
 * appends ops to a Draw and fills Expect. Set and card pages also append one mark and one flag
 * entry per slot or card, in the order the reader reports them, because the comparison walks those
 * lists by that index. Extra texts are appended after the page. A scene's own "expect" replaces
 * the read and clears the per-item checks.
 */
#include "pages/layout.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "base/unicode.hpp"
#include "scan/ocr_number.hpp"

namespace kvpages {

namespace {

using kv::json::ObjectIn;
using kv::json::Value;
namespace reads = kv::scan::reads;

// ---------------------------------------------------------------------------------------------
// Colours

constexpr Rgb white{242, 242, 242};
constexpr Rgb label_grey{188, 196, 210};
constexpr Rgb panel{26, 34, 56};
constexpr Rgb gold_top{236, 214, 150};
constexpr Rgb gold_bottom{204, 176, 110};
constexpr Rgb card_ink{36, 28, 12};
constexpr Rgb slot_mark{30, 110, 230};
// An unfilled slot is drawn in this colour with a short dash in its middle.
constexpr Rgb empty_tile{40, 46, 64};
// Grid cards stay within 70 grey levels of the page so that only their mark stands out there.
constexpr Rgb grid_top{52, 70, 138};
constexpr Rgb grid_bottom{40, 54, 110};
constexpr Rgb grid_name{250, 250, 250};
constexpr Rgb grid_mark{250, 215, 60};

// Gives six cells in row-major order, top row then bottom. Vertical flags repeat three columns in
// both rows; horizontal ones fill the top row with a and the bottom row with b. Unknown names fail
// the scene.
std::array<Rgb, 6> named_flag(const std::string& name) {
  const auto vertical = [](Rgb a, Rgb b, Rgb c) { return std::array<Rgb, 6>{a, b, c, a, b, c}; };
  const auto horizontal = [](Rgb a, Rgb b) { return std::array<Rgb, 6>{a, a, a, b, b, b}; };
  if (name == "fra") return vertical({0, 35, 149}, {250, 250, 250}, {237, 41, 57});
  if (name == "ita") return vertical({0, 146, 70}, {250, 250, 250}, {206, 43, 55});
  if (name == "bel") return vertical({24, 24, 24}, {253, 218, 36}, {239, 51, 64});
  if (name == "eng") return vertical({250, 250, 250}, {206, 17, 36}, {250, 250, 250});
  if (name == "bra") return vertical({0, 156, 59}, {255, 223, 0}, {0, 156, 59});
  if (name == "arg") return vertical({116, 172, 223}, {250, 250, 250}, {116, 172, 223});
  if (name == "ger") return horizontal({24, 24, 24}, {255, 206, 0});
  if (name == "ned") return horizontal({174, 28, 40}, {33, 70, 139});
  if (name == "esp") return horizontal({198, 11, 30}, {255, 196, 0});
  if (name == "por") return horizontal({0, 102, 0}, {230, 20, 20});
  kv::json::fail("unknown flag \"" + name + "\"");
}

// A flag is either a known name or six [r, g, b] arrays; any other shape fails.
std::array<Rgb, 6> read_flag(const Value& v) {
  if (v.is_string()) return named_flag(v.get<std::string>());
  std::vector<std::vector<u8>> cells;
  kv::json::get(v, cells);
  if (cells.size() != 6 || std::ranges::any_of(cells, [](const auto& c) { return c.size() != 3; }))
    kv::json::fail("a flag is a name or six [red, green, blue] cells");
  std::array<Rgb, 6> out;
  for (int i = 0; i < 6; ++i) out[i] = Rgb{cells[i][0], cells[i][1], cells[i][2]};
  return out;
}

// Flattens the cells to r, g, b per cell in cell order, so cell 4 occupies bytes 12 to 14. This is
// the 18-byte form the comparison checks.
std::array<u8, 18> flag_bytes(const std::array<Rgb, 6>& f) {
  std::array<u8, 18> out{};
  for (int i = 0; i < 6; ++i) {
    out[i * 3] = f[i].r;
    out[i * 3 + 1] = f[i].g;
    out[i * 3 + 2] = f[i].b;
  }
  return out;
}

// Counts ASCII letters and code points from U+00AA up that kv::is_alphabetic accepts. Digits and
// punctuation do not count, so "1,250" has no letter.
bool has_letter(std::string_view word) {
  for (std::size_t pos = 0; pos < word.size();) {
    const char32_t c = kv::next_code_point(word, pos);
    if ((c < 0x80 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) || (c >= 0xAA && kv::is_alphabetic(c)))
      return true;
  }
  return false;
}

// Splits only on spaces. Runs of spaces produce no empty words.
std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> out;
  std::string cur;
  for (const char c : text) {
    if (c == ' ') {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

// The text as the readers join a region's words that hold a letter.
std::string lettered_words(std::string_view text) {
  std::string out;
  // For example, "Icons 2 of 3" becomes "Icons of", because the number words carry no letter.
  for (const auto& w : split_words(text)) {
    if (!has_letter(w)) continue;
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

// Inserts a comma whenever the digits left are a multiple of three, except before the first. For
// 1234567 (7 digits) that happens at i = 1 and i = 4, giving "1,234,567"; 999 stays "999".
std::string thousands(u64 n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Negative deltas use the Unicode minus sign U+2212, not a hyphen: -25 gives "(−25)" and 0 gives
// "(+0)".
std::string delta_text(kv::i64 d) {
  if (d < 0) return "(\u2212" + std::to_string(-d) + ")";
  return "(+" + std::to_string(d) + ")";
}

// ---------------------------------------------------------------------------------------------
// Drawing in reference units

struct Draw {
  // Each helper appends one Op. text() returns a reference into this vector, which is valid only
  // until the next op is added.
  std::vector<Op> ops;

  void rect(f32 x0, f32 y0, f32 x1, f32 y1, Rgb c, float alpha = 1) {
    Op op;
    op.kind = Op::Kind::rect;
    op.x0 = x0, op.y0 = y0, op.x1 = x1, op.y1 = y1, op.colour = c, op.alpha = alpha;
    ops.push_back(op);
  }
  void gradient(f32 x0, f32 y0, f32 x1, f32 y1, Rgb top, Rgb bottom) {
    Op op;
    op.kind = Op::Kind::gradient;
    op.x0 = x0, op.y0 = y0, op.x1 = x1, op.y1 = y1, op.colour = top, op.colour2 = bottom;
    ops.push_back(op);
  }
  void noise(f32 x0, f32 y0, f32 x1, f32 y1, Rgb base, int contrast, u64 seed) {
    Op op;
    op.kind = Op::Kind::noise;
    op.x0 = x0, op.y0 = y0, op.x1 = x1, op.y1 = y1, op.colour = base, op.contrast = contrast, op.seed = seed;
    ops.push_back(op);
  }
  void triangle(f32 x0, f32 y0, f32 x1, f32 y1, Rgb c) {
    Op op;
    op.kind = Op::Kind::triangle;
    op.x0 = x0, op.y0 = y0, op.x1 = x1, op.y1 = y1, op.colour = c;
    ops.push_back(op);
  }
  void cells(f32 x0, f32 y0, f32 x1, f32 y1, const std::array<Rgb, 6>& cells) {
    Op op;
    op.kind = Op::Kind::cells;
    op.x0 = x0, op.y0 = y0, op.x1 = x1, op.y1 = y1, op.cells = cells;
    ops.push_back(op);
  }
  // Callers set max_width, frame or word_gap through the returned reference before drawing
  // anything else.
  Op& text(std::string t, f32 x, f32 y, f32 size, Rgb c, std::string field = "text", Align align = Align::left) {
    Op op;
    op.kind = Op::Kind::text;
    op.text = std::move(t), op.x0 = x, op.y0 = y, op.size = size, op.colour = c, op.field = std::move(field),
    op.align = align;
    ops.push_back(op);
    return ops.back();
  }
};

// Texts any scene may add: [{"text","x","y","size","align","colour","field","frame"}].
void extra_texts(Draw& d, const ObjectIn& in) {
  // Defaults are size 24, colour {242, 242, 242}, field "text" and frame on. Align strings other
  // than "centre" and "right" fall back to left.
  const Value* texts = in.find("texts");
  if (!texts) return;
  kv::json::within("texts", [&] {
    if (!texts->is_array()) kv::json::fail("expected an array");
    std::size_t i = 0;
    for (const auto& t : *texts) {
      kv::json::within(std::to_string(i++), [&] {
        ObjectIn ti(t);
        std::string text;
        f32 x = 0, y = 0, size = 24;
        std::string align = "left";
        std::vector<u8> colour{242, 242, 242};
        std::string field = "text";
        bool frame = true;
        ti.required("text", text);
        ti.required("x", x);
        ti.required("y", y);
        ti.optional("size", size);
        ti.optional("align", align);
        ti.optional("colour", colour);
        ti.optional("field", field);
        ti.optional("frame", frame);
        // A colour with other than three entries is rejected here, before colour[2] is read.
        if (colour.size() != 3) kv::json::within("colour", [] { kv::json::fail("expected [red, green, blue]"); });
        Op& op = d.text(text, x, y, size, Rgb{colour[0], colour[1], colour[2]}, field,
                        align == "centre" ? Align::centre : align == "right" ? Align::right : Align::left);
        op.frame = frame;
      });
    }
  });
}

// ---------------------------------------------------------------------------------------------
// Set pages: the title, total, base and bonus on the right, the 3 x 10 slots on the left

struct SlotScene {
  // The tile index, 0 to 29, ten per row.
  kv::u64 slot = 0;
  std::optional<u32> points;
  std::optional<u32> rating;
  std::optional<std::string> position;
  bool mark = false;
  // Slots without a "flag" member get the "fra" cells.
  std::array<Rgb, 6> flag = named_flag("fra");
};

void get(const Value& v, SlotScene& s) {
  ObjectIn in(v);
  in.required("slot", s.slot);
  // The check runs right after reading, so an out-of-range slot never reaches the drawing.
  if (s.slot >= 30) kv::json::within("slot", [] { kv::json::fail("slots are 0 to 29"); });
  in.optional("points", s.points);
  in.optional("rating", s.rating);
  in.optional("position", s.position);
  in.optional("mark", s.mark);
  if (const Value* f = in.find("flag")) kv::json::within("flag", [&] { s.flag = read_flag(*f); });
}

kv::scan::SlotRead expected_slot(const SlotScene& s) {
  kv::scan::SlotRead r;
  // Points outside 20 to 500,000 give no candidate and so no points. For example, 12 points yields
  // empty point_candidates and points nullopt.
  if (s.points && *s.points >= 20 && *s.points <= 500'000) r.point_candidates = {*s.points};
  r.points = r.point_candidates.empty() ? std::nullopt : std::optional<u32>(*s.points);
  // Ratings outside 40 to 99, and positions that are not codes, are drawn but not expected back.
  if (s.rating && *s.rating >= 40 && *s.rating <= 99) r.rating = s.rating;
  if (s.position && is_position_code(*s.position)) r.position = s.position;
  r.flag_pixels = flag_bytes(s.flag);
  r.slot = s.slot;
  r.first_owner_mark = s.mark;
  return r;
}

void draw_slot(Draw& d, const SlotScene* s, kv::u64 index, u64 seed) {
  // Tile centre and top: index 23 gives cx = 165 + 125 * 3 = 540 and top = 396 + 200 * 2 = 796.
  const f32 cx = 165.0f + 125.0f * static_cast<f32>(index % 10);
  const f32 top = 396.0f + 200.0f * static_cast<f32>(index / 10);
  // A missing scene gives an empty tile with a dash, and the tile adds no expected slot.
  if (!s) {
    d.rect(cx - 50, top + 30, cx + 50, top + 140, empty_tile);
    d.rect(cx - 6, top + 83, cx + 6, top + 87, Rgb{56, 62, 82});
    return;
  }
  if (s->points) d.text(thousands(*s->points), cx + 4, top, 20, white, "points", Align::centre);
  d.gradient(cx - 62, top + 30, cx + 54, top + 146, gold_top, gold_bottom);
  // The seed mixes in the tile index, so each card's texture differs yet repeats for the same
  // scene seed.
  d.noise(cx - 25, top + 50, cx + 50, top + 112, Rgb{150, 110, 80}, 110, seed * 131 + index);
  if (s->rating) d.text(std::to_string(*s->rating), cx - 47, top + 43, 18, card_ink, "rating", Align::centre);
  if (s->position) d.text(*s->position, cx - 45, top + 59.5f, 12, card_ink, "position", Align::centre);
  if (s->mark) d.triangle(cx - 46, top + 77, cx - 37, top + 85, slot_mark);
  // A dark frame one unit wider on each side holds the flag cells drawn next.
  d.rect(cx - 45, top + 113, cx - 19, top + 129, Rgb{20, 20, 20});
  d.cells(cx - 44, top + 114, cx - 20, top + 128, s->flag);
}

struct SetScene {
  std::string title;
  std::optional<u32> total, base, bonus;
  std::optional<std::string> total_text, base_text, bonus_text;
  // These are the drawn label words; an empty grade label hides the grade line.
  std::string total_label = "Total", base_label = "Base", bonus_label = "Bonus", grade_label = "Grade";
  std::string grade = "B";
  bool complete = false;
  bool confirm = false;
  bool gallery = true;
  // Only slots below this count are drawn and expected; values above 30 draw 30 tiles.
  kv::u64 tiles = 30;
  std::vector<SlotScene> slots;
};

void draw_set_page(Draw& d, const SetScene& s, u64 seed) {
  // The title's max_width is set through the reference text() returns, before the next op is
  // added.
  if (s.gallery) d.text("Gallery", 120, 110, 34, white, "keyword");
  d.rect(1390, 160, 1960, 1060, panel, 0.92f);
  // The title shrinks to fit its region.
  d.text(s.title, 1420, 230, 40, white, "title").max_width = 480;
  if (s.complete) d.text("Set Complete", 1420, 320, 30, Rgb{120, 230, 140}, "keyword");
  // A text override is drawn as given; otherwise the number is drawn with thousands separators.
  if (s.total || s.total_text) {
    d.text(s.total_label, 1495, 598, 24, label_grey, "keyword");
    d.text(s.total_text ? *s.total_text : thousands(*s.total), 1500, 655, 48, white, "total");
  }
  if (s.base || s.base_text) {
    d.text(s.base_label, 1495, 775, 22, label_grey, "keyword");
    d.text(s.base_text ? *s.base_text : thousands(*s.base), 1900, 775, 22, white, "base", Align::right);
  }
  if (s.bonus || s.bonus_text) {
    d.text(s.bonus_label, 1495, 806, 22, label_grey, "keyword");
    d.text(s.bonus_text ? *s.bonus_text : thousands(*s.bonus), 1900, 806, 22, white, "bonus", Align::right);
  }
  if (!s.grade_label.empty()) {
    d.text(s.grade_label, 1495, 890, 24, label_grey, "keyword");
    d.text(s.grade, 1640, 890, 30, Rgb{250, 210, 90}, "text");
  }
  if (s.confirm) {
    d.rect(1500, 960, 1880, 1030, Rgb{230, 200, 80});
    d.text("Confirm Changes", 1690, 995, 28, Rgb{20, 20, 30}, "keyword", Align::centre);
  }
  // For each drawn tile, the first scene slot with that number is used. A duplicate slot number is
  // never drawn but is still expected.
  for (kv::u64 i = 0; i < std::min<kv::u64>(s.tiles, 30); ++i) {
    const auto it = std::ranges::find(s.slots, i, &SlotScene::slot);
    draw_slot(d, it == s.slots.end() ? nullptr : &*it, i, seed);
  }
}

SetScene read_set_scene(const ObjectIn& in, const std::string& page) {
  SetScene s;
  // Completed pages start with the three labels emptied and complete set. The scene's "labels" and
  // "complete" members, read afterwards, can still override both.
  if (page == "completed") {
    s.complete = true;
    s.total_label = s.base_label = s.bonus_label = "";
  }
  if (page == "pending") s.confirm = true;
  in.required("title", s.title);
  in.optional("total", s.total);
  in.optional("base", s.base);
  in.optional("bonus", s.bonus);
  in.optional("total_text", s.total_text);
  in.optional("base_text", s.base_text);
  in.optional("bonus_text", s.bonus_text);
  if (const Value* labels = in.find("labels")) {
    kv::json::within("labels", [&] {
      ObjectIn l(*labels);
      l.optional("total", s.total_label);
      l.optional("base", s.base_label);
      l.optional("bonus", s.bonus_label);
      l.optional("grade", s.grade_label);
    });
  }
  in.optional("grade", s.grade);
  in.optional("complete", s.complete);
  in.optional("confirm", s.confirm);
  in.optional("gallery", s.gallery);
  in.optional("tiles", s.tiles);
  in.optional("slots", s.slots);
  // Sorting by slot number makes the expected slots, and the marks and flags pushed beside them,
  // follow tile order.
  std::ranges::sort(s.slots, {}, &SlotScene::slot);
  return s;
}

// Text overrides are expected as parse_ocr_number reads them, so unreadable text gives no number.
// Without with_numbers, total, base and bonus keep their defaults.
reads::Set expected_set(const SetScene& s, bool with_numbers) {
  reads::Set r;
  r.name = lettered_words(s.title);
  for (const auto& slot : s.slots)
    if (slot.slot < s.tiles) r.slots.push_back(expected_slot(slot));
  if (with_numbers) {
    r.total = s.total_text ? kv::scan::parse_ocr_number(*s.total_text) : s.total;
    r.base = s.base_text ? kv::scan::parse_ocr_number(*s.base_text) : s.base;
    r.bonus = s.bonus_text ? kv::scan::parse_ocr_number(*s.bonus_text) : s.bonus;
  }
  return r;
}

// ---------------------------------------------------------------------------------------------
// Card grids, laid out around each card's name: its top y and centre x, in units

struct CardScene {
  std::string name;
  std::optional<u32> rating;
  std::optional<std::string> position;
  std::optional<u32> points;
  bool mark = false;
  std::array<Rgb, 6> flag = named_flag("eng");
  std::vector<u32> stats;
  // Copied to the name op's word_gap.
  f32 name_gap = -1;
  bool frame = true;  // the name is found by a frame read
  bool check = true;  // its mark and flag are what a reader must find
};

void get(const Value& v, CardScene& c) {
  ObjectIn in(v);
  in.required("name", c.name);
  in.optional("rating", c.rating);
  in.optional("position", c.position);
  in.optional("points", c.points);
  in.optional("mark", c.mark);
  if (const Value* f = in.find("flag")) kv::json::within("flag", [&] { c.flag = read_flag(*f); });
  in.optional("stats", c.stats);
  in.optional("name_gap", c.name_gap);
  in.optional("frame", c.frame);
  in.optional("check", c.check);
}

// Six two-digit attributes that follow from the name when the scene gives none.
std::vector<u32> card_stats(const CardScene& c) {
  // Stats are used only when exactly six are given; other counts are ignored.
  if (c.stats.size() == 6) return c.stats;
  std::vector<u32> out;
  u64 h = 1469598103934665603ULL;
  // A 64-bit FNV-1a hash of the name gives repeatable values.
  for (const char ch : c.name) h = (h ^ static_cast<u8>(ch)) * 1099511628211ULL;
  // Each stat is 40 plus a 9-bit slice of the hash modulo 59, so it lies in 40 to 98.
  for (int i = 0; i < 6; ++i) out.push_back(40 + static_cast<u32>((h >> (i * 9)) % 59));
  return out;
}

void draw_grid_card(Draw& d, const CardScene& c, f32 cx, f32 y, u64 seed) {
  // Everything is placed relative to the name's top y: points 200 units above it, the card from y
  // − 168 to y + 72.
  if (c.points) d.text(thousands(*c.points), cx + 5, y - 200, 20, white, "points", Align::centre);
  d.gradient(cx - 92, y - 168, cx + 92, y + 72, grid_top, grid_bottom);
  d.noise(cx - 40, y - 160, cx + 85, y - 16, Rgb{70, 90, 150}, 60, seed);
  if (c.rating) d.text(std::to_string(*c.rating), cx - 70, y - 121, 30, white, "rating", Align::centre);
  if (c.position) d.text(*c.position, cx - 68, y - 95, 16, white, "position", Align::centre);
  if (c.mark) d.triangle(cx - 72, y - 50, cx - 58, y - 37, grid_mark);
  Op& name = d.text(c.name, cx, y + 7, 14, grid_name, "name", Align::centre);
  name.frame = c.frame;
  name.word_gap = c.name_gap;
  d.text("PAC SHO PAS DRI DEF PHY", cx, y + 22, 11.5f, label_grey, "label", Align::centre).word_gap = 5;
  const auto stats = card_stats(c);
  for (int i = 0; i < 6; ++i)
    d.text(std::to_string(stats[i]), cx - 70 + 28 * static_cast<f32>(i), y + 37, 13, white, "stat", Align::centre);
  // The flag's cells meet where a reader's samples meet: 6 units across, 5 down, from 15 units
  // under the stat line's centre (its cap middle at y + 37, its read line's centre 0.15 of a cap
  // height lower). The outer cells reach a unit further, so that a sample off by a pixel from the
  // line's rounding stays within the flag.
  d.rect(cx - 35, y + 51.4f, cx - 13, y + 65.4f, Rgb{20, 20, 20});
  for (int row = 0; row < 2; ++row)
    for (int col = 0; col < 3; ++col) {
      // Column spans are cx − 34 to − 27, − 27 to − 21 and − 21 to − 14. Rows span y + 52.4 to
      // 58.4 and 58.4 to 64.4.
      const f32 x0 = col == 0 ? cx - 34 : cx - 33 + 6.0f * static_cast<f32>(col);
      const f32 x1 = col == 2 ? cx - 14 : cx - 27 + 6.0f * static_cast<f32>(col);
      const f32 y0 = row == 0 ? y + 52.4f : y + 58.4f;
      const f32 y1 = row == 0 ? y + 58.4f : y + 64.4f;
      d.rect(x0, y0, x1, y1, c.flag[static_cast<std::size_t>(row * 3 + col)]);
    }
}

kv::scan::GridCard expected_card(const CardScene& c) {
  kv::scan::GridCard g;
  g.name = c.name;
  // Ratings outside 40 to 99 and non-code positions are dropped. Points are kept as drawn, with no
  // range check, unlike slot points.
  g.position = c.position && is_position_code(*c.position) ? c.position : std::nullopt;
  const auto bytes = flag_bytes(c.flag);
  g.flag_pixels = std::vector<u8>(bytes.begin(), bytes.end());
  g.rating = c.rating && *c.rating >= 40 && *c.rating <= 99 ? c.rating : std::nullopt;
  g.points = c.points;
  g.first_owner_mark = c.mark;
  return g;
}

struct Grid {
  // Centre x of each column.
  std::vector<f32> columns;
  std::vector<f32> rows;  // the names' top y
};

// Cards in the order a reader finds them: those whose names a frame read sees, row by row,
// then the ones it must rescue, row by row.
void draw_grid(Draw& d, Expect& e, const std::vector<CardScene>& cards, const Grid& grid, u64 seed,
               std::vector<kv::scan::GridCard>& out) {
  // A scene with more cards than cells fails rather than drawing off the grid.
  const std::size_t per_row = grid.columns.size();
  if (cards.size() > per_row * grid.rows.size()) kv::json::fail("too many cards for the grid");
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < cards.size(); ++i)
    if (cards[i].frame) order.push_back(i);
  for (std::size_t i = 0; i < cards.size(); ++i)
    if (!cards[i].frame) order.push_back(i);
  // Cards fill the grid in scene order, row by row. The expected list follows order instead. With
  // six per row and only card 1 unframed, the cards are expected as 0, 2, 3, …, 1.
  for (std::size_t i = 0; i < cards.size(); ++i)
    draw_grid_card(d, cards[i], grid.columns[i % per_row], grid.rows[i / per_row], seed * 977 + i);
  for (const std::size_t i : order) {
    out.push_back(expected_card(cards[i]));
    // Unchecked cards get nullopt entries that keep their place, so the cards after them still
    // line up with their checks.
    e.marks.push_back(cards[i].check ? std::optional<bool>(cards[i].mark) : std::nullopt);
    e.flags.push_back(cards[i].check ? std::optional(flag_bytes(cards[i].flag)) : std::nullopt);
  }
}

// ---------------------------------------------------------------------------------------------
// Pages

struct Result {
  Draw draw;
  Expect expect;
};

void set_like(Result& r, const ObjectIn& in, const std::string& page, u64 seed) {
  const SetScene s = read_set_scene(in, page);
  draw_set_page(r.draw, s, seed);
  // Pushes one check per drawn slot in sorted order, matching the slots expected_set keeps.
  const auto add_slot_checks = [&] {
    for (const auto& slot : s.slots) {
      if (slot.slot >= s.tiles) continue;
      r.expect.marks.push_back(slot.mark);
      r.expect.flags.push_back(flag_bytes(slot.flag));
    }
  };
  if (page == "pending") {
    reads::Pending p{lettered_words(s.title), std::nullopt};
    const bool has_complete = s.complete;
    // A base drawn under any other label counts as no base.
    const bool has_base = (s.base || s.base_text) && s.base_label == "Base";
    const reads::Set full = expected_set(s, true);
    // With complete set, the selection is read when neither total nor base is drawn, or when the
    // total reads and a drawn base has not failed to read. Otherwise both total and base must
    // read. For example, base text "abc" parses to nothing, so the selection stays empty.
    const bool read = has_complete ? ((!full.total && !has_base) || (full.total && !(!full.base && has_base)))
                                   : (full.total && full.base);
    // The selection also needs at least one drawn slot. Without one, no slot checks are pushed,
    // because the reader reports no slots.
    if (read && !full.slots.empty()) {
      p.selection = full;
      add_slot_checks();
    }
    r.expect.read = p;
    return;
  }
  // Completed pages expect no total, base or bonus; only "set" expects them.
  r.expect.read = expected_set(s, page == "set");
  add_slot_checks();
}

struct SwapCard {
  std::optional<u32> rating;
  std::optional<std::string> position;
  std::optional<u32> points;
};

void get(const Value& v, SwapCard& c) {
  ObjectIn in(v);
  in.optional("rating", c.rating);
  in.optional("position", c.position);
  in.optional("points", c.points);
}

void swap_page(Result& r, const ObjectIn& in, u64 seed) {
  std::string title;
  u32 total = 0;
  std::optional<kv::i64> total_delta;
  std::optional<u32> base, bonus;
  kv::i64 base_delta = 0, bonus_delta = 0;
  SwapCard left, right;
  std::vector<CardScene> cards;
  in.required("title", title);
  in.required("total", total);
  in.optional("total_delta", total_delta);
  in.optional("base", base);
  in.optional("base_delta", base_delta);
  in.optional("bonus", bonus);
  in.optional("bonus_delta", bonus_delta);
  in.optional("left", left);
  in.optional("right", right);
  in.optional("cards", cards);
  Draw& d = r.draw;
  d.text("Gallery", 120, 105, 30, white, "keyword");
  d.text("Swap Player", 120, 160, 26, label_grey, "keyword");
  d.text(title, 130, 240, 34, white, "title").max_width = 500;
  const auto swap_card = [&](const SwapCard& c, f32 tag_x, f32 points_x) {
    if (c.points) d.text(thousands(*c.points), points_x, 353, 20, white, "points", Align::centre);
    d.gradient(tag_x - 30, 372, tag_x + 100, 560, gold_top, gold_bottom);
    // The tag's x feeds the seed, so the two swap cards get different textures.
    d.noise(tag_x + 25, 400, tag_x + 95, 540, Rgb{150, 110, 80}, 100, seed * 7 + static_cast<u64>(tag_x));
    if (c.rating) d.text(std::to_string(*c.rating), tag_x, 400, 24, card_ink, "rating", Align::centre);
    if (c.position) d.text(*c.position, tag_x, 428, 16, card_ink, "position", Align::centre);
  };
  swap_card(left, 205, 250);
  swap_card(right, 444, 489);
  d.text("Total", 120, 622, 26, label_grey, "keyword");
  d.text(thousands(total), 120, 668, 34, white, "total");
  if (total_delta) d.text(delta_text(*total_delta), 236, 668, 22, Rgb{120, 230, 140}, "delta");
  // Lines without a value draw nothing, and a zero delta draws no delta text.
  const auto line = [&](const char* label, f32 y, std::optional<u32> value, kv::i64 delta, const char* field) {
    if (!value) return;
    d.text(label, 120, y, 22, label_grey, "keyword");
    d.text(thousands(*value), 215, y, 22, white, field);
    if (delta != 0) d.text(delta_text(delta), 300, y, 20, Rgb{120, 230, 140}, "delta");
  };
  line("Base", 742, base, base_delta, "base");
  line("Bonus", 782, bonus, bonus_delta, "bonus");
  reads::Swap s;
  s.name = lettered_words(title);
  draw_grid(d, r.expect, cards, Grid{{760, 960, 1160, 1360, 1560, 1760}, {470, 850}}, seed, s.cards);
  // Details are expected only when a total delta is drawn and at least one grid card is expected.
  if (total_delta && !s.cards.empty()) {
    kv::scan::SwapDetails det;
    det.total = total;
    det.total_delta = *total_delta;
    det.base = base;
    // A delta is zeroed when its value is absent, since nothing is drawn for it.
    det.base_delta = base ? base_delta : 0;
    det.bonus = bonus;
    det.bonus_delta = bonus ? bonus_delta : 0;
    const auto rating = [](const SwapCard& c) {
      return c.rating && *c.rating >= 40 && *c.rating <= 99 ? c.rating : std::nullopt;
    };
    det.left_rating = rating(left);
    det.right_rating = rating(right);
    // A position is expected only beside a rating that reads.
    det.left_position = det.left_rating ? left.position : std::nullopt;
    det.right_position = det.right_rating ? right.position : std::nullopt;
    det.left_points = left.points;
    det.right_points = right.points;
    s.details = det;
  }
  r.expect.read = s;
}

void cards_page(Result& r, const ObjectIn& in, u64 seed) {
  std::string source = "pack";
  std::vector<CardScene> cards;
  in.optional("source", source);
  in.required("cards", cards);
  Draw& d = r.draw;
  if (source == "pack" || source == "bought") {
    d.text("New Items", 120, 105, 34, white, "keyword");
    d.rect(1500, 970, 1640, 1030, Rgb{60, 70, 100});
    d.text("Keep", 1570, 1000, 26, white, "keyword", Align::centre);
    d.rect(1660, 970, 1880, 1030, Rgb{60, 70, 100});
    d.text("Quick Sell", 1770, 1000, 26, white, "keyword", Align::centre);
    if (source == "bought") d.text("TRANSFER LIST", 1500, 105, 26, label_grey, "keyword");
  } else if (source == "other") {
    d.text("Club Players", 120, 105, 34, white, "keyword");
  } else {
    // Any source other than pack, bought or other fails the scene.
    kv::json::within("source", [] { kv::json::fail("expected \"pack\", \"bought\" or \"other\""); });
  }
  reads::Cards c;
  c.source = source;
  // Eight columns and two rows hold at most 16 cards.
  draw_grid(d, r.expect, cards, Grid{{240, 460, 680, 900, 1120, 1340, 1560, 1780}, {450, 830}}, seed, c.cards);
  r.expect.read = c;
}

// The bidding panel's card: rating and position above the name, attribute labels below it.
void bidding_page(Result& r, const ObjectIn& in) {
  CardScene card;
  std::optional<u32> price;
  // Form 1 draws the "Bidding Options" heading; any other value draws the start price and coins
  // lines instead.
  int form = 1;
  in.required("card", card);
  in.optional("price", price);
  in.optional("form", form);
  Draw& d = r.draw;
  d.gradient(250, 240, 620, 650, grid_top, grid_bottom);
  d.noise(420, 260, 600, 470, Rgb{70, 90, 150}, 60, 11);
  if (card.rating) d.text(std::to_string(*card.rating), 330, 300, 50, white, "rating", Align::centre);
  if (card.position) d.text(*card.position, 330, 352, 24, white, "position", Align::centre);
  d.text(card.name, 300, 520, 30, grid_name, "name");
  d.text("PAC SHO PAS DRI DEF PHY", 300, 565, 16, label_grey, "label").word_gap = 8;
  if (form == 1) {
    d.text("Bidding Options", 1150, 200, 34, white, "keyword");
  } else {
    d.text("Start Price", 1150, 420, 24, label_grey, "keyword");
    d.text("150", 1500, 420, 24, white, "count");
    d.text("My Coins", 1150, 200, 26, label_grey, "keyword");
    d.text("25,000", 1350, 200, 26, white, "count");
  }
  d.text("Bid Price", 1150, 560, 24, label_grey, "text");
  if (price) {
    d.text("Buy Now", 1150, 700, 28, white, "keyword");
    d.text(thousands(*price), 1600, 700, 28, white, "price");
  }
  reads::Bidding b;
  b.card.name = card.name;
  b.card.rating = card.rating && *card.rating >= 40 && *card.rating <= 99 ? card.rating : std::nullopt;
  // As on swap pages, the position is expected only when the rating reads and is a code.
  b.card.position = b.card.rating && card.position && is_position_code(*card.position) ? card.position : std::nullopt;
  b.price = price;
  r.expect.read = b;
}

void owned_page(Result& r, const ObjectIn& in) {
  std::string name;
  std::optional<u32> points;
  in.required("name", name);
  in.optional("points", points);
  Draw& d = r.draw;
  d.text(name, 120, 150, 40, white, "name");
  // Points here are drawn without thousands separators, and the name is expected as given rather
  // than reduced to its lettered words.
  if (points) d.text(std::to_string(*points), 120, 262, 30, white, "points");
  d.rect(1300, 300, 1800, 700, panel);
  d.text("Quick Sell", 1340, 360, 28, white, "keyword");
  d.text("Send to My Club", 1340, 440, 28, white, "keyword");
  d.text("Compare Price", 1340, 520, 28, white, "text");
  r.expect.read = reads::OwnedActions{name, points};
}

void summary_page(Result& r, const ObjectIn& in) {
  kv::scan::GallerySummary s;
  in.optional("level", s.level);
  in.optional("score", s.score);
  std::optional<std::vector<u32>> categories, sets, s_ranks;
  in.optional("categories", categories);
  in.optional("sets", sets);
  in.optional("s_ranks", s_ranks);
  in.optional("items", s.items);
  in.optional("holographic", s.holographic);
  in.optional("first_owner", s.first_owner);
  const auto pair = [](const std::optional<std::vector<u32>>& v) -> std::optional<kv::scan::U32Pair> {
    if (!v) return std::nullopt;
    // A present fraction must have exactly two numbers.
    if (v->size() != 2) kv::json::fail("expected [done, total]");
    return kv::scan::U32Pair{(*v)[0], (*v)[1]};
  };
  s.categories = pair(categories);
  s.sets = pair(sets);
  s.s_ranks = pair(s_ranks);
  Draw& d = r.draw;
  d.text("Gallery", 120, 105, 34, white, "keyword");
  d.rect(150, 220, 1100, 900, panel, 0.9f);
  if (s.level) {
    d.text("Level", 200, 300, 30, label_grey, "keyword");
    d.text(std::to_string(*s.level), 300, 300, 30, white, "count");
  }
  if (s.score) d.text(thousands(*s.score), 200, 355, 40, white, "count");
  const auto row = [&](const char* label, f32 y, std::optional<std::string> value) {
    d.text(label, 200, y, 26, label_grey, "keyword");
    if (value) d.text(*value, 1000, y, 26, white, "count", Align::right);
  };
  const auto frac = [](const std::optional<kv::scan::U32Pair>& p) -> std::optional<std::string> {
    if (!p) return std::nullopt;
    return std::to_string(p->first) + "/" + std::to_string(p->second);
  };
  const auto num = [](const std::optional<u32>& v) -> std::optional<std::string> {
    if (!v) return std::nullopt;
    return thousands(*v);
  };
  row("Categories", 470, frac(s.categories));
  row("Sets", 525, frac(s.sets));
  row("S Ranks", 580, frac(s.s_ranks));
  row("Items", 680, num(s.items));
  row("Holographic", 735, num(s.holographic));
  row("First Owner", 790, num(s.first_owner));
  // Fractions whose total is below their count are no fraction to a reader.
  for (auto* p : {&s.categories, &s.sets, &s.s_ranks})
    if (*p && ((*p)->second < (*p)->first || (*p)->second == 0)) p->reset();
  r.expect.read = reads::Summary{s};
}

void list_page(Result& r, const ObjectIn& in) {
  std::vector<kv::scan::ListEntry> entries;
  std::string control = "View";
  in.required("entries", entries);
  in.optional("control", control);
  Draw& d = r.draw;
  d.text("Gallery", 120, 105, 34, white, "keyword");
  if (control == "View") {
    d.text("View", 1700, 1040, 26, white, "keyword");
  } else {
    d.text("Sort", 1450, 150, 24, label_grey, "keyword");
    d.text("Score", 1520, 150, 24, white, "keyword");
  }
  reads::List l;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Entries before the thirteenth are already drawn when this fails, but the whole scene is
    // rejected.
    if (i >= 12) kv::json::fail("at most 12 entries");
    const auto& e = entries[i];
    // Four tiles per row: entry 5 sits at x = 470, y = 520.
    const f32 x = 120 + 350 * static_cast<f32>(i % 4);
    const f32 y = 260 + 260 * static_cast<f32>(i / 4);
    d.rect(x - 20, y - 20, x + 300, y + 200, panel, 0.9f);
    d.noise(x + 160, y + 80, x + 290, y + 190, Rgb{60, 80, 120}, 60, i + 5);
    d.text(e.name, x, y + 30, 24, white, "name");
    if (e.progress)
      d.text(std::to_string(e.progress->first) + "/" + std::to_string(e.progress->second), x, y + 82, 30, white,
             "count");
    else if (e.score)
      d.text(thousands(*e.score), x, y + 82, 30, white, "count");
    kv::scan::ListEntry want{lettered_words(e.name), std::nullopt, std::nullopt};
    // When a progress is given but invalid, no score is expected even if one exists.
    if (e.progress && e.progress->second >= e.progress->first && e.progress->second > 0) want.progress = e.progress;
    else if (!e.progress && e.score && *e.score >= 10) want.score = e.score;
    // An entry is expected only with a lettered name and a usable number.
    if (!want.name.empty() && (want.score || want.progress)) l.entries.push_back(want);
  }
  // Fewer than two readable entries make the page read as Other.
  if (l.entries.size() >= 2) r.expect.read = l;
  else r.expect.read = reads::Other{};
}

void simple_page(Result& r, const std::string& page, const ObjectIn& in) {
  Draw& d = r.draw;
  if (page == "auto_complete") {
    // The question opens over a Gallery page, whose heading stays in view.
    d.text("Gallery", 120, 105, 34, white, "keyword");
    d.rect(400, 380, 1600, 760, panel);
    d.text("Auto-Complete", 440, 440, 36, white, "text");
    d.text("Some players in this set will be automatically replaced", 440, 540, 26, white, "keyword");
    d.text("with players from your Gallery.", 440, 590, 26, white, "keyword");
    r.expect.read = reads::AutoCompleteQuestion{};
  } else if (page == "buy_success") {
    d.rect(400, 420, 1600, 700, panel);
    d.text("Your acquisition was successful!", 1000, 520, 34, white, "keyword", Align::centre);
    d.text("OK", 1000, 620, 28, white, "text", Align::centre);
    r.expect.read = reads::BuySuccess{};
  } else if (page == "buy_confirm") {
    std::optional<u32> price;
    in.optional("price", price);
    d.rect(400, 380, 1600, 760, panel);
    d.text("Buy Now", 440, 430, 32, white, "text");
    d.text("Are you sure you want to buy this item for", 440, 520, 26, white, "keyword");
    // Without a price, the line reads just "FUT Coins?".
    d.text((price ? thousands(*price) + " " : std::string()) + "FUT Coins?", 440, 570, 26, white, "keyword");
    d.text("You will get it in your Transfer List.", 440, 620, 26, white, "keyword");
    r.expect.read = reads::BuyConfirm{price};
  } else {
    // Covers "other": nothing is drawn apart from extra texts.
    r.expect.read = reads::Other{};
  }
}

}  // namespace

bool is_position_code(std::string_view s) {
  static constexpr std::string_view codes[] = {"GK", "CB", "LB", "RB", "LWB", "RWB", "CDM", "CM",
                                               "CAM", "LM", "RM", "LW", "RW", "ST", "CF"};
  // The match is exact and case-sensitive, so "st" and "ST " are not codes.
  return std::ranges::find(codes, s) != std::end(codes);
}

// The seed defaults to 1. A ReadError raised anywhere below is returned as its text.
std::expected<Layout, std::string> layout_scene(const Value& scene) {
  try {
    ObjectIn in(scene);
    std::string page;
    u64 seed = 1;
    in.required("page", page);
    in.optional("seed", seed);
    Result r;
    if (page == "set" || page == "pending" || page == "completed") {
      set_like(r, in, page, seed);
    } else if (page == "swap") {
      swap_page(r, in, seed);
    } else if (page == "cards") {
      cards_page(r, in, seed);
    } else if (page == "bidding") {
      bidding_page(r, in);
    } else if (page == "owned") {
      owned_page(r, in);
    } else if (page == "summary") {
      summary_page(r, in);
    } else if (page == "list") {
      list_page(r, in);
    } else if (page == "auto_complete" || page == "buy_success" || page == "buy_confirm" || page == "other") {
      simple_page(r, page, in);
    } else {
      kv::json::within("page", [&] { kv::json::fail("unknown page \"" + page + "\""); });
    }
    // Extra texts are appended after the page's own ops.
    extra_texts(r.draw, in);
    // A scene that draws a near miss says itself what a reader must make of it.
    if (const Value* expect = in.find("expect")) {
      kv::json::within("expect", [&] {
        kv::scan::get(*expect, r.expect.read);
        // Marks and flags are cleared with the read replaced, so checks built for the drawn page
        // do not apply to the new read. Marks may be given again; flags may not, so no flag is
        // checked.
        r.expect.marks.clear();
        r.expect.flags.clear();
        ObjectIn e(*expect);
        if (const Value* marks = e.find("marks")) kv::json::get(*marks, r.expect.marks);
      });
    }
    // The ops are moved out, leaving r empty.
    return Layout{std::move(r.draw.ops), std::move(r.expect)};
  } catch (const kv::json::ReadError& e) {
    return std::unexpected(e.text());
  }
}

}  // namespace kvpages

/*
 * Reads the cards of a Gallery set page's 3 x 10 slot grid from one captured page, then fits the
 * points read to what the set allows. Each slot is located in reference units and scaled to the
 * page through the ReferenceFrame. Its points come from several OCR passes that vote, and its
 * rating and position come from region OCR. Occupancy, the first-owner mark and the flag colours
 * come from plain pixel statistics. read_slots_parallel splits the 30 places among worker threads,
 * each with its own borrowed engine, and merges their results in slot order. reconcile_slot_points
 * runs later on those slots, with the set's points histogram and the page's base.
 */
#include "scan/slots.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <thread>

#include "base/fatal.hpp"
#include "base/thread.hpp"
#include "scan/ocr_number.hpp"
#include "scan/page_words.hpp"

namespace kv::scan {

namespace {

constexpr u32 slot_rows = 3;
constexpr u32 slot_columns = 10;

// Column 0 is centred at x 165 and each later column sits 125 units further right. Row 0's top is
// at y 396 and each later row is 200 units lower.
f32 slot_cx(u32 column) { return 165.0f + 125.0f * static_cast<f32>(column); }
f32 slot_top(u32 row) { return 396.0f + 200.0f * static_cast<f32>(row); }

// A half-open pixel range from reference coordinates: truncated, the start at least 0 and, when
// a limit is given, the end at most the limit. Signed, so a range left of the frame is empty.
struct Range {
  i64 from = 0;
  i64 to = 0;
  bool empty() const { return to <= from; }
};

Range x_range(const ReferenceFrame& ref, f32 a, f32 b, std::optional<i64> limit) {
  Range r{std::max<i64>(trunc_coord(ref.x(a)), 0), trunc_coord(ref.x(b))};
  if (limit) r.to = std::min(r.to, *limit);
  return r;
}

Range y_range(const ReferenceFrame& ref, f32 a, f32 b, std::optional<i64> limit) {
  Range r{std::max<i64>(trunc_coord(ref.y(a)), 0), trunc_coord(ref.y(b))};
  if (limit) r.to = std::min(r.to, *limit);
  return r;
}

u8 page_luma(const OcrPage& page, i64 x, i64 y) {
  const auto clamp = [](i64 v) { return static_cast<u32>(std::clamp<i64>(v, 0, 0xFFFF'FFFFLL)); };
  return luma(page.width, page.height, page.pixels, clamp(x), clamp(y));
}

// The pixel's blue, green and red; inside the frame only (the caller limits the ranges).
const u8* pixel_at(const OcrPage& page, i64 x, i64 y) {
  // Pixels are 4 bytes each, row after row, with the row length equal to the page width. An index
  // past the buffer yields null, and callers skip or zero such pixels.
  const u64 at = (static_cast<u64>(y) * page.width + static_cast<u64>(x)) * 4;
  if (at + 3 > page.pixels.size()) return nullptr;
  return page.pixels.data() + at;
}

// The colour of one flag cell from the pixels of its interior: per channel, the mean of their
// middle half. A captured or streamed screen smears each colour a pixel or two into its
// neighbours and compresses the colours of small areas, so a cell's edge pixels and a few stray
// ones say little of the colour drawn there.
void cell_colour(const OcrPage& page, Range xs, Range ys, u8* out) {
  // These are per-channel histograms, so the trimmed mean needs no sort. Index 0 is red from byte
  // 2, and index 2 is blue from byte 0.
  std::array<std::array<u32, 256>, 3> histogram{};
  u64 count = 0;
  for (i64 y = ys.from; y < ys.to; ++y) {
    for (i64 x = xs.from; x < xs.to; ++x) {
      const u8* p = pixel_at(page, x, y);
      if (!p) continue;
      ++histogram[0][p[2]];
      ++histogram[1][p[1]];
      ++histogram[2][p[0]];
      ++count;
    }
  }
  // This keeps the ranks from skip up to skip + keep. For example, 10 pixels give skip 2 and keep
  // 6, so the 3rd to 8th smallest values are averaged. With no pixels, keep is 1 and the sum is 0,
  // so the cell reads as black.
  const u64 skip = count / 4, keep = std::max<u64>(count - 2 * skip, 1);
  for (int i = 0; i < 3; ++i) {
    u64 seen = 0, sum = 0;
    for (u32 v = 0; v < 256; ++v) {
      // The part of this histogram bucket whose ranks fall inside the kept window adds value times
      // that overlap.
      const u64 from = std::max(seen, skip), to = std::min(seen + histogram[i][v], skip + keep);
      if (to > from) sum += (to - from) * v;
      seen += histogram[i][v];
    }
    out[i] = static_cast<u8>(sum / keep);
  }
}

std::string trimmed_upper(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::optional<u32> read_slot_rating(const OcrPage& page, platform::OcrEngine& engine, const ReferenceFrame& ref,
                                    f32 cx, f32 top) {
  // A 3x read is tried first and a 4x read second. Only a two-character token that parses to 40
  // through 99 counts, so a stray longer number or a single digit in the box is ignored.
  for (const u32 scale : {3U, 4U}) {
    const auto text = ocr_region(page, engine, ref_region(ref, {cx - 62, top + 34, cx - 32, top + 74}, scale));
    if (!text) continue;
    for (const auto token : text_tokens(*text)) {
      const auto n = parse_ocr_number(token);
      if (n && token.size() == 2 && *n >= 40 && *n <= 99) return n;
    }
  }
  return std::nullopt;
}

std::optional<std::string> read_slot_position(const OcrPage& page, platform::OcrEngine& engine,
                                              const ReferenceFrame& ref, f32 cx, f32 top) {
  struct Variant {
    u32 scale;
    std::optional<u8> threshold;
  };
  // The variants are tried in this order. The first text that, trimmed and upper-cased, is a known
  // position code wins, so later variants cost OCR time only when earlier ones fail.
  static constexpr Variant variants[] = {{4, std::nullopt}, {4, 110}, {5, 90}, {3, std::nullopt}};
  for (const auto& v : variants) {
    const auto text =
        ocr_region(page, engine, ref_region(ref, {cx - 60, top + 53, cx - 30, top + 66}, v.scale, v.threshold, true));
    if (!text) continue;
    std::string code = trimmed_upper(*text);
    if (is_position_code(code)) return code;
  }
  return std::nullopt;
}

}  // namespace

u32 slot_worker_count(u32 processors) {
  // A processor count of 0 is what std::thread::hardware_concurrency returns when it cannot tell.
  if (processors == 0) return 2;
  return std::min<u32>(processors, 6);
}

std::expected<std::vector<u32>, std::string> read_region_number_votes(const OcrPage& page,
                                                                      platform::OcrEngine& engine,
                                                                      const RegionRead& rect) {
  struct Pass {
    u32 scale;
    std::optional<u8> threshold;
    std::optional<u32> value;  // once read
  };
  // These are five passes of scale and threshold, where a threshold of nullopt means the region is
  // read without one. The order sets the tie-break in the final ranking.
  std::array<Pass, 5> passes{{{3, 150}, {4, 120}, {2, 150}, {3, std::nullopt}, {4, std::nullopt}}};
  // The enlargements suit digits as large as a 1920-pixel-wide screen draws them. The engine
  // misreads digits far larger than those it learnt from ("520" as "920"), so larger screens
  // get them reduced in proportion, to at least 1; a pass that then repeats an earlier one
  // counts that one's value again.
  constexpr f32 full_hd_unit = 1920.0f / 2000.0f;
  const f32 fit = full_hd_unit / reference_frame(page.width, page.height).unit;
  // For example, with fit 0.5 the scales 3, 4, 2, 3, 4 round to 2, 2, 1, 2, 2. The last pass then
  // matches the fourth (2, no threshold), so it reuses that read's value and votes a second time.
  if (fit < 1)
    for (auto& pass : passes)
      pass.scale = std::max<u32>(1, static_cast<u32>(std::lround(static_cast<f32>(pass.scale) * fit)));
  std::vector<std::pair<u32, u32>> votes;  // value, votes; in order first seen
  for (auto pass = passes.begin(); pass != passes.end(); ++pass) {
    // This looks for the earliest earlier pass with the same settings. Passes before the current
    // one already hold their value, or nullopt if they read nothing usable.
    const auto same = std::find_if(passes.begin(), pass, [&](const Pass& p) {
      return p.scale == pass->scale && p.threshold == pass->threshold;
    });
    if (same != pass) {
      pass->value = same->value;
    } else {
      RegionRead r = rect;
      r.scale = pass->scale;
      r.threshold = pass->threshold;
      r.invert = false;
      auto text = ocr_region(page, engine, r);
      // An engine failure ends the whole vote. A read that merely fails to parse only forgoes its
      // vote.
      if (!text) return std::unexpected(text.error());
      // Whitespace is dropped so that a number split by the OCR, such as "1 234", still parses as
      // one value.
      std::erase_if(*text, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; });
      const auto n = parse_ocr_number(*text);
      if (n && *n >= 20 && *n <= 500'000) pass->value = n;
    }
    if (!pass->value) continue;
    const auto seen = std::ranges::find(votes, *pass->value, &std::pair<u32, u32>::first);
    if (seen == votes.end()) votes.emplace_back(*pass->value, 1);
    else ++seen->second;
  }
  // The stable sort keeps first-seen order among equal counts, which gives the documented
  // tie-break.
  std::ranges::stable_sort(votes, [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<u32> out;
  for (const auto& [value, count] : votes) out.push_back(value);
  return out;
}

bool slot_occupied(const OcrPage& page, const ReferenceFrame& ref, f32 cx, f32 top) {
  // The card area is 100 units wide and 110 high below the slot's top. Ranges start at 0 but have
  // no upper limit here, and page_luma clamps coordinates before sampling.
  const Range xs = x_range(ref, cx - 50, cx + 50, std::nullopt);
  const Range ys = y_range(ref, top + 30, top + 140, std::nullopt);
  std::vector<u8> values;
  if (!xs.empty() && !ys.empty()) {
    values.reserve(static_cast<std::size_t>((xs.to - xs.from) * (ys.to - ys.from)));
    for (i64 y = ys.from; y < ys.to; ++y)
      for (i64 x = xs.from; x < xs.to; ++x) values.push_back(page_luma(page, x, y));
  }
  if (!values.empty()) {
    std::vector<u8> sorted = values;
    std::ranges::nth_element(sorted, sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2));
    const int median = sorted[sorted.size() / 2];
    const u64 outliers = static_cast<u64>(std::ranges::count_if(values, [&](u8 v) { return std::abs(v - median) > 70; }));
    // This is integer percent, so 15% or more of the pixels lying over 70 luma from the median
    // means a card. A plain background keeps nearly every pixel near its median.
    if (outliers * 100 / values.size() > 14) return true;
  }
  std::vector<u8> samples;
  samples.reserve(700);
  // This fallback runs when the area is empty or too uniform for the first test. It samples 25
  // columns by 28 rows, which is exactly 700 samples, so the percentile indices below are always
  // valid.
  for (int dx = -50; dx <= 46; dx += 4)
    for (int dy = 30; dy <= 138; dy += 4)
      samples.push_back(page_luma(page, trunc_coord(ref.x(cx + static_cast<f32>(dx))),
                                  trunc_coord(ref.y(top + static_cast<f32>(dy)))));
  std::ranges::sort(samples);
  const int p95 = samples[samples.size() * 95 / 100];
  const int p5 = samples[samples.size() * 5 / 100];
  // The spread between the 95th and the 5th percentile luma must reach 91.
  return std::max(p95 - p5, 0) >= 91;
}

u32 slot_mark_score(const OcrPage& page, const ReferenceFrame& ref, f32 cx, f32 top) {
  const i64 width = page.width, height = page.height;
  // Here the ranges are limited to the frame, and an empty box scores 0 before any buffer is
  // sized.
  const Range xs = x_range(ref, cx - 54, cx - 28, width);
  const Range ys = y_range(ref, top + 68, top + 93, height);
  if (xs.empty() || ys.empty()) return 0;
  const i64 x0 = xs.from, x1 = xs.to, y0 = ys.from, y1 = ys.to;
  const i64 bw = x1 - x0, bh = y1 - y0;

  // The box's colours and its median colour, channel by channel.
  std::vector<std::array<u8, 3>> colours(static_cast<std::size_t>(bw * bh));
  std::array<std::vector<u8>, 3> channels;
  for (auto& c : channels) c.reserve(colours.size());
  for (i64 y = y0; y < y1; ++y) {
    for (i64 x = x0; x < x1; ++x) {
      const u8* p = pixel_at(page, x, y);
      const std::array<u8, 3> rgb = p ? std::array<u8, 3>{p[2], p[1], p[0]} : std::array<u8, 3>{0, 0, 0};
      colours[static_cast<std::size_t>((y - y0) * bw + (x - x0))] = rgb;
      for (int i = 0; i < 3; ++i) channels[i].push_back(rgb[i]);
    }
  }
  std::array<int, 3> median{};
  for (int i = 0; i < 3; ++i) {
    auto& c = channels[i];
    std::ranges::nth_element(c, c.begin() + static_cast<std::ptrdiff_t>(c.size() / 2));
    median[i] = c[c.size() / 2];
  }
  // Each pixel's Euclidean RGB distance from the box's median colour, truncated. The mark stands
  // out as pixels far from the box's dominant colour.
  std::vector<i64> distance(colours.size());
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const int dr = colours[i][0] - median[0], dg = colours[i][1] - median[1], db = colours[i][2] - median[2];
    distance[i] = static_cast<i64>(std::sqrt(static_cast<double>(dr * dr + dg * dg + db * db)));
  }
  // A position outside the box counts as distance 0. The border ring near the box edge therefore
  // pulls the outside mean down rather than failing.
  const auto dist = [&](i64 x, i64 y) -> i64 {
    if (x < x0 || x >= x1 || y < y0 || y >= y1) return 0;
    return distance[static_cast<std::size_t>((y - y0) * bw + (x - x0))];
  };

  const f64 g = ref.unit;
  const i64 a = std::llround(9 * g), b = std::llround(8 * g), c = std::llround(2 * g);
  // The triangle spans r1 units across and r2 down, and the search and ring width is d. Each has a
  // floor (5, 4 and 1 pixels), so a small frame still gets a usable template.
  const i64 r1 = std::max<i64>(a, 5), r2 = std::max<i64>(b, 4), d = std::max<i64>(c, 1);
  // The row dy keeps half-width (1 - dy/r2) * r1/2 about the centre, so rows narrow to a point at
  // the bottom. For example, with r1 9 and r2 8, row 0 covers dx 0 to 8 and row 4 covers dx 2 to
  // 6.
  const auto inside = [&](i64 dx, i64 dy) {
    if (dy < 0 || dy >= r2) return false;
    const f64 half = static_cast<f64>(r1) / 2;
    return std::fabs(static_cast<f64>(dx) + 0.5 - half) <= (1.0 - static_cast<f64>(dy) / static_cast<f64>(r2)) * half;
  };
  // Template origins are searched within d of (x0 + b, y0 + a), clipped so the r1 x r2 rectangle
  // stays in the box. If the clip leaves no origin, best stays empty and the score is 0.
  const i64 x_from = std::max(x0 + b - d, x0), x_to = std::min(x1 - r1, x0 + b + d);
  const i64 y_from = std::max(y0 + a - d, y0), y_to = std::min(y1 - r2, y0 + a + d);
  std::optional<i64> best;
  for (i64 ty = y_from; ty <= y_to; ++ty) {
    for (i64 tx = x_from; tx <= x_to; ++tx) {
      i64 in_sum = 0, in_n = 0, out_sum = 0, out_n = 0;
      for (i64 dy = -d; dy < r2 + d; ++dy) {
        for (i64 dx = -d; dx < r1 + d; ++dx) {
          const bool in_rect = dx >= 0 && dx < r1 && dy >= 0 && dy < r2;
          if (in_rect) {
            if (inside(dx, dy)) {
              in_sum += dist(tx + dx, ty + dy);
              ++in_n;
            }
          } else {
            out_sum += dist(tx + dx, ty + dy);
            ++out_n;
          }
        }
      }
      // The score is the mean distance inside the triangle minus the mean over the d-wide ring
      // around its rectangle. The rectangle's corners outside the triangle count in neither mean.
      const i64 score = in_sum / std::max<i64>(in_n, 1) - out_sum / std::max<i64>(out_n, 1);
      if (!best || score > *best) best = score;
    }
  }
  // A best score below 0 means nothing in the box outshone its surroundings, and it scores 0.
  if (!best || *best < 0) return 0;
  return static_cast<u32>(std::min<i64>(*best, 0xFFFF'FFFFLL));
}

std::array<u8, 18> slot_flag_pixels(const OcrPage& page, const ReferenceFrame& ref, f32 cx, f32 top) {
  std::array<u8, 18> out{};
  const i64 width = page.width, height = page.height;
  // Cells are 8 units wide and 7 high. Trimming 1.5 units from each side leaves a 5 x 4 interior,
  // which keeps the neighbouring cells' colours out.
  constexpr f32 inset = 1.5f;  // units left out along each side of a cell
  for (int row = 0; row < 2; ++row) {
    const f32 y = top + 114 + 7.0f * static_cast<f32>(row);
    const Range ys = y_range(ref, y + inset, y + 7 - inset, height);
    for (int c = 0; c < 3; ++c) {
      const f32 x = cx - 44 + 8.0f * static_cast<f32>(c);
      // Cell (row, c) writes its red, green and blue at offset (row * 3 + c) * 3, which gives the
      // row-by-row layout of SlotRead::flag_pixels.
      cell_colour(page, x_range(ref, x + inset, x + 8 - inset, width), ys, out.data() + (row * 3 + c) * 3);
    }
  }
  return out;
}

std::expected<std::optional<SlotRead>, std::string> read_slot(const OcrPage& page, platform::OcrEngine& engine,
                                                              u32 item) {
  const ReferenceFrame ref = reference_frame(page.width, page.height);
  const u32 row = item / slot_columns, column = item % slot_columns;
  const f32 cx = slot_cx(column), top = slot_top(row);
  auto votes = read_region_number_votes(page, engine, ref_region(ref, {cx - 42, top - 12, cx + 50, top + 12}, 3));
  if (!votes) return std::unexpected(votes.error());
  // Only a place with no points vote and no card-like pixels counts as empty. An occupied place
  // whose points could not be read still yields a SlotRead, with points and candidates empty.
  if (votes->empty() && !slot_occupied(page, ref, cx, top)) return std::nullopt;
  SlotRead slot;
  slot.points = votes->empty() ? std::nullopt : std::optional<u32>(votes->front());
  slot.point_candidates = std::move(*votes);
  slot.rating = read_slot_rating(page, engine, ref, cx, top);
  slot.position = read_slot_position(page, engine, ref, cx, top);
  slot.mark_score = slot_mark_score(page, ref, cx, top);
  // The threshold is applied here, while the raw score stays in the read for logging and tuning.
  slot.first_owner_mark = slot.mark_score >= slot_mark_threshold;
  slot.flag_pixels = slot_flag_pixels(page, ref, cx, top);
  slot.slot = item;
  return slot;
}

std::expected<std::vector<SlotRead>, std::string> read_slot_worker(const OcrPage& page, u32 j, u32 n) {
  auto engine = borrow_ocr_engine();
  if (!engine) return std::unexpected(engine.error());
  std::vector<SlotRead> out;
  // Worker j takes items j, j + n, j + 2n and so on. Its first error abandons the rest of its
  // share.
  for (u32 item = j; item < slot_rows * slot_columns; item += std::max<u32>(n, 1)) {
    auto slot = read_slot(page, **engine, item);
    if (!slot) return std::unexpected(slot.error());
    if (*slot) out.push_back(std::move(**slot));
  }
  return out;
}

std::expected<std::vector<SlotRead>, std::string> read_slots_parallel(const OcrPage& page) {
  return read_slots_parallel(page, slot_worker_count(std::thread::hardware_concurrency()));
}

std::expected<std::vector<SlotRead>, std::string> read_slots_parallel(const OcrPage& page, u32 workers) {
  const u32 n = std::max<u32>(workers, 1);
  // Each worker writes only its own element, so the vector needs no lock. The element is pre-sized
  // before any thread starts, so it never reallocates while threads run.
  std::vector<std::expected<std::vector<SlotRead>, std::string>> results(n, std::vector<SlotRead>{});
  std::vector<Thread> threads;
  threads.reserve(n);
  for (u32 j = 0; j < n; ++j) {
    // The lambda holds page and results by reference, which is valid only because every thread is
    // joined below before either goes out of scope.
    auto t = spawn_thread("", [&page, &results, j, n] { results[j] = read_slot_worker(page, j, n); });
    if (!t) fatal("cannot start a slot reader: " + t.error());
    threads.push_back(std::move(*t));
  }
  for (auto& t : threads) t.join();
  std::vector<SlotRead> out;
  for (auto& r : results) {
    // The first failed worker, by worker index, supplies the error, and reads from the other
    // workers are dropped.
    if (!r) return std::unexpected(r.error());
    for (auto& s : *r) out.push_back(std::move(s));
  }
  // The shares interleave, so sorting by slot restores ascending row-major order.
  std::ranges::sort(out, {}, &SlotRead::slot);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Fitting points to the set

std::vector<u32> point_corrections(const std::vector<u32>& candidates, const PointsHistogram& histogram) {
  // A candidate already in the histogram gets no correction.
  std::vector<u32> out;
  for (const u32 v : candidates) {
    if (histogram.contains(v)) continue;
    const std::string t = std::to_string(v);
    std::vector<std::size_t> places;
    // Every 1 or 7 among the first digits is recorded, but at most four of them, so at most 15
    // variants are made.
    for (std::size_t i = 0; i < t.size() && places.size() < 4; ++i)
      if (t[i] == '1' || t[i] == '7') places.push_back(i);
    std::vector<u32> swapped;
    // Each non-empty subset of the recorded digits is swapped. For example, 171 gives 771, 111,
    // 711, 177, 777, 117 and 717.
    for (u32 mask = 1; mask < (1U << places.size()); ++mask) {
      std::string s = t;
      for (std::size_t k = 0; k < places.size(); ++k)
        if (mask & (1U << k)) s[places[k]] = s[places[k]] == '1' ? '7' : '1';
      u64 value = 0;
      const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
      if (ec == std::errc() && ptr == s.data() + s.size() && value <= 0xFFFF'FFFFULL)
        swapped.push_back(static_cast<u32>(value));
    }
    std::vector<u32> found;
    for (const u32 w : swapped)
      if (histogram.contains(w)) found.push_back(w);
    // A three-digit read may have lost a leading digit. Any histogram key of 1000 or more whose
    // last three digits equal the read or one of its swaps is offered; for example, 234 offers
    // 1234.
    if (t.size() == 3) {
      for (const auto& [key, count] : histogram) {
        if (key < 1000) continue;
        const u32 rest = key % 1000;
        if (rest == v || std::ranges::find(swapped, rest) != swapped.end()) found.push_back(key);
      }
    }
    // Duplicates within one candidate's corrections are removed, but corrections from different
    // candidates may still repeat in the output.
    std::ranges::sort(found);
    found.erase(std::unique(found.begin(), found.end()), found.end());
    out.insert(out.end(), found.begin(), found.end());
  }
  return out;
}

bool slots_fit_histogram(const PointsHistogram& histogram, const std::vector<SlotRead>& slots) {
  if (histogram.empty()) return true;
  std::map<u32, u64> counts;
  for (const auto& s : slots)
    if (s.points) ++counts[*s.points];
  for (const auto& [value, count] : counts) {
    const auto it = histogram.find(value);
    // A value absent from the histogram, or used by more slots than the histogram counts, fails
    // the fit.
    if (it == histogram.end() || it->second < count) return false;
  }
  return true;
}

bool reconcile_slot_points(std::vector<SlotRead>& slots, const PointsHistogram& histogram, std::optional<u32> base) {
  if (!histogram.empty()) {
    for (auto& s : slots) {
      // Corrections are appended after the read candidates, so they take part in choices below
      // without displacing a read value.
      for (const u32 v : point_corrections(s.point_candidates, histogram))
        if (std::ranges::find(s.point_candidates, v) == s.point_candidates.end()) s.point_candidates.push_back(v);
    }
  }
  for (auto& s : slots) {
    // A slot takes its first candidate known to the histogram, else its first candidate, else no
    // points.
    const auto known = std::ranges::find_if(s.point_candidates, [&](u32 v) { return histogram.contains(v); });
    if (known != s.point_candidates.end()) s.points = *known;
    else if (!s.point_candidates.empty()) s.points = s.point_candidates.front();
    else s.points.reset();
  }
  const auto sum = [&] {
    u32 total = 0;
    for (const auto& s : slots)
      if (s.points) total += *s.points;
    return total;
  };
  if (base) {
    const auto missing = std::ranges::count_if(slots, [](const SlotRead& s) { return !s.points; });
    // When every slot has points, the sum equals the base and the histogram allows the values, the
    // first choice already agrees.
    if (missing == 0 && sum() == *base && slots_fit_histogram(histogram, slots)) return true;
    if (missing == 1) {
      const u32 others = sum();
      if (others >= *base) return false;
      // The one empty slot gets whatever the base leaves. For example, with base 30 and others 22,
      // it is 8, which the histogram must still allow, or the slot is emptied again.
      auto& empty = *std::ranges::find_if(slots, [](const SlotRead& s) { return !s.points; });
      empty.points = *base - others;
      if (slots_fit_histogram(histogram, slots)) return true;
      empty.points.reset();
      return false;
    }
    if (missing >= 2) return false;
    // With no slot missing but a wrong sum or fit, each slot's other candidates are tried one slot
    // at a time while the rest keep their choice. For example, with base 30 and slots 12, 8 and 11
    // where the last also has candidate 10, picking 10 agrees.
    for (auto& s : slots) {
      const auto previous = s.points;
      for (const u32 v : s.point_candidates) {
        if (v == previous) continue;
        s.points = v;
        if (sum() == *base && slots_fit_histogram(histogram, slots)) return true;
      }
      s.points = previous;
    }
    return false;
  }
  // Without a base, the histogram alone must settle the points. Every slot needs exactly one
  // histogram-known candidate, and together they must fit the histogram.
  if (histogram.empty()) return false;
  for (const auto& s : slots) {
    if (s.point_candidates.empty()) return false;
    const auto known = std::ranges::count_if(s.point_candidates, [&](u32 v) { return histogram.contains(v); });
    if (known != 1) return false;
  }
  return slots_fit_histogram(histogram, slots);
}

}  // namespace kv::scan

/*
 * Tests the slot reader for set pages. It fits each slot's points candidates to the set's points
 * histogram and an optional base total, and it corrects misread 1s and 7s. It also picks a worker
 * count, reads slots in parallel through fake OCR engines, and chooses the scale and threshold
 * passes a points region gets at each screen size. Last come the pixel checks for a slot's
 * occupancy, its mark and its flag colours. The helpers draw words or pixels at places computed
 * from a slot index, so each reader is checked against places the test drew itself.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "scan/reference.hpp"
#include "scan/slots.hpp"
#include "unit/scan/reader_pages.hpp"

namespace kv::scan {
namespace {

using namespace kvtest;

// Starts the slot's points on its first candidate, so reconcile_slot_points sees the same starting
// pick in every case. With no candidates, points stays unset, which the cases use for a slot whose
// points were not read.
SlotRead with_candidates(std::vector<u32> candidates) {
  SlotRead s;
  s.point_candidates = std::move(candidates);
  if (!s.point_candidates.empty()) s.points = s.point_candidates.front();
  return s;
}

// Gathers every slot's points in slot order, unset entries included, so a whole case compares in
// one EXPECT_EQ.
std::vector<std::optional<u32>> points_of(const std::vector<SlotRead>& slots) {
  std::vector<std::optional<u32>> out;
  for (const auto& s : slots) out.push_back(s.points);
  return out;
}

// Each case gives the candidates per slot, a histogram of the set's points values (value to count)
// and an optional base. fit is the returned flag and points is what each slot holds afterwards.
// For the first case, 40 + 35 leaves 100 - 75 = 25, the histogram holds one 25, so the empty slot
// gets it and the call returns true.
TEST(ReconcileSlotPoints, FitsPointsToTheSetAndTheBase) {
  struct Case {
    std::string what;
    std::vector<std::vector<u32>> candidates;
    PointsHistogram histogram;
    std::optional<u32> base;
    bool fit;
    std::vector<std::optional<u32>> points;
  };
  // One card each worth 40, 35 and 25.
  const PointsHistogram h40_35_25{{40, 1}, {35, 1}, {25, 1}};
  // The 1/7 case turns 31 into 37, and 40 + 37 + 29 = 106 meets the base. Two 50s reach 100, but
  // the histogram holds a single 50, so that fit fails. Leaving 0 for the third slot fails too.
  // Without a base, 12 is no histogram value and 40 is chosen. When 40 and 35 are both known
  // values, the call returns false and the slot stays on its first candidate.
  const Case cases[] = {
      {"the missing slot gets the rest", {{40}, {35}, {}}, h40_35_25, 100, true, {40, 35, 25}},
      {"a rest the set has no card for", {{40}, {35}, {}}, {{40, 1}, {35, 1}, {30, 1}}, 100, false, {40, 35, std::nullopt}},
      {"the others already reach the base", {{60}, {40}, {}}, {}, 100, false, {60, 40, std::nullopt}},
      {"two slots without points", {{40}, {}, {}}, h40_35_25, 100, false, {40, std::nullopt, std::nullopt}},
      {"another candidate makes the sum",
       {{40}, {35}, {30, 25}},
       {{40, 1}, {35, 1}, {30, 1}, {25, 1}},
       100,
       true,
       {40, 35, 25}},
      {"the sum and the set agree at once", {{40}, {35}, {25}}, h40_35_25, 100, true, {40, 35, 25}},
      {"more of one value than the set has", {{50}, {50}}, {{50, 1}}, 100, false, {50, 50}},
      {"a misread 1 for 7 is corrected", {{40}, {31}, {29}}, {{40, 1}, {37, 1}, {23, 1}, {29, 1}}, 106, true, {40, 37, 29}},
      {"no base: one known candidate each", {{40, 12}, {35}}, h40_35_25, std::nullopt, true, {40, 35}},
      {"no base: two known candidates", {{40, 35}, {25}}, h40_35_25, std::nullopt, false, {40, 25}},
      {"no base: a slot without candidates", {{40}, {}}, h40_35_25, std::nullopt, false, {40, std::nullopt}},
      {"no base and no histogram", {{40}}, {}, std::nullopt, false, {40}},
      {"no base and no slots", {}, h40_35_25, std::nullopt, true, {}},
  };
  // Slots are rebuilt for every case because reconcile_slot_points rewrites their points in place.
  for (const auto& c : cases) {
    std::vector<SlotRead> slots;
    for (const auto& cand : c.candidates) slots.push_back(with_candidates(cand));
    EXPECT_EQ(reconcile_slot_points(slots, c.histogram, c.base), c.fit) << c.what;
    EXPECT_EQ(points_of(slots), c.points) << c.what;
  }
}

TEST(PointCorrections, SwapsOnesAndSevensAndMatchesLastThreeDigits) {
  // Swapping 1s and 7s in 171 yields 111 and 177, which the histogram holds. 1171 ends in the same
  // three digits, and 500 matches in neither way, so it is left out.
  EXPECT_EQ(point_corrections({171}, {{111, 1}, {177, 1}, {1171, 1}, {500, 1}}), (std::vector<u32>{111, 177, 1171}));
  EXPECT_EQ(point_corrections({17}, {{11, 1}, {77, 1}}), (std::vector<u32>{11, 77}));
  EXPECT_EQ(point_corrections({17}, {{1017, 1}}), std::vector<u32>{}) << "two digits never look at thousands";
  // A read the histogram already holds gets no corrections, even though longer values end in its
  // digits.
  EXPECT_EQ(point_corrections({250}, {{1250, 2}, {2250, 1}, {250, 1}}), std::vector<u32>{}) << "a known value stays";
  // Nothing in 350 swaps, yet 1350 and 2350 both end in 350 and both come back; a count of 2
  // against 1 does not drop either.
  EXPECT_EQ(point_corrections({350}, {{1350, 2}, {2350, 1}}), (std::vector<u32>{1350, 2350}));
  // Only the first four 1s and 7s are swapped.
  EXPECT_EQ(point_corrections({11111}, {{77771, 1}, {77777, 1}}), (std::vector<u32>{77771}));
}

// The result is the argument capped at six (8 gives 6, 1 gives 1), except that zero gives two.
TEST(SlotWorkers, AtMostSixAndTwoWhenUnknown) {
  EXPECT_EQ(slot_worker_count(8), 6U);
  EXPECT_EQ(slot_worker_count(6), 6U);
  EXPECT_EQ(slot_worker_count(1), 1U);
  EXPECT_EQ(slot_worker_count(0), 2U);
}

// Points in some slots of a set page (by region reads) and nothing else.
std::vector<OcrWord> points_in(const std::vector<std::pair<u32, std::string>>& slots) {
  std::vector<OcrWord> out;
  for (const auto& [slot, text] : slots) {
    // Slots stand ten to a row: column slot % 10 steps 125 units from 165, and row slot / 10 steps
    // 200 units from 396. Slot 13 thus has centre 540 and top 596. The word goes 4 units right of
    // the centre and one unit below the top.
    const f32 cx = 165.0f + 125.0f * static_cast<f32>(slot % 10);
    const f32 top = 396.0f + 200.0f * static_cast<f32>(slot / 10) + 1;
    out.push_back(centred(text, cx + 4, top, 14));
  }
  return out;
}

// Five words are drawn, but "9" is no points value, so only slots 0, 7, 13 and 29 come back, in
// slot order. Slot 7 is second in that list, and its "1,171" reads as 1171 without the comma, as
// its only candidate.
TEST(ReadSlotsParallel, AnyWorkerCountGivesOneListInSlotOrder) {
  FakeEngines engines(points_in({{29, "300"}, {0, "120"}, {7, "1,171"}, {13, "95"}, {14, "9"}}));
  const auto page = page_of({});
  std::vector<std::vector<u64>> seen;
  // Worker counts 6, 1, 2 and 4 must all produce the same list.
  for (const u32 workers : {slot_worker_count(8), slot_worker_count(1), slot_worker_count(0), 4U}) {
    const auto slots = read_slots_parallel(page, workers);
    ASSERT_TRUE(slots) << slots.error();
    std::vector<u64> indices;
    for (const auto& s : *slots) indices.push_back(s.slot);
    seen.push_back(indices);
    ASSERT_EQ(slots->size(), 4U);
    EXPECT_EQ((*slots)[1].points, 1171U);
    EXPECT_EQ((*slots)[1].point_candidates, std::vector<u32>{1171});
  }
  for (const auto& s : seen) EXPECT_EQ(s, (std::vector<u64>{0, 7, 13, 29})) << "a 9 is no points value";
}

// The whole frame is read as one region, and the fake engine records each request's scale and
// threshold in order. Up to 1080 rows the passes use scales 3, 4, 2, 3, 4. At 1440 rows there are
// four passes at scales 2 and 3, and at 2160 rows four passes at scales 2, 2, 1, 2. Passes without
// a threshold come last.
TEST(PointsVotes, LargerScreensEnlargeLessAndReadEachPassOnce) {
  struct Case {
    u32 width, height;
    std::vector<std::pair<u32, std::optional<u8>>> reads;  // scale, threshold
  };
  const Case cases[] = {
      {1280, 720, {{3, 150}, {4, 120}, {2, 150}, {3, std::nullopt}, {4, std::nullopt}}},
      {1920, 1080, {{3, 150}, {4, 120}, {2, 150}, {3, std::nullopt}, {4, std::nullopt}}},
      {2560, 1440, {{2, 150}, {3, 120}, {2, std::nullopt}, {3, std::nullopt}}},
      {3840, 2160, {{2, 150}, {2, 120}, {1, 150}, {2, std::nullopt}}},
  };
  for (const auto& c : cases) {
    // One word "520" at the frame's centre, so every pass should vote for the same number.
    FakeEngines engines({centred("520", static_cast<f32>(c.width) / 2, static_cast<f32>(c.height) / 2, 20)});
    auto engine = engines.fake().create_engine();
    ASSERT_TRUE(engine);
    const RegionRead rect{0, 0, static_cast<f32>(c.width), static_cast<f32>(c.height)};
    const auto votes = read_region_number_votes(page_of({}, 0, c.width, c.height), **engine, rect);
    ASSERT_TRUE(votes);
    EXPECT_EQ(*votes, std::vector<u32>{520}) << c.width;
    std::vector<std::pair<u32, std::optional<u8>>> reads;
    // Requests come back in the order the engine received them, so the expected list also fixes
    // the pass order.
    for (const auto& r : engines.fake().requests()) reads.emplace_back(r.region->scale, r.region->threshold);
    EXPECT_EQ(reads, c.reads) << c.width << "x" << c.height;
  }
}

// A failing engine start ends the read with an error, and no partial list comes back. The message
// carries the "scan_failed:" prefix ahead of the engine's own text.
TEST(ReadSlotsParallel, AnEngineThatCannotStartFailsTheWholeRead) {
  FakeEngines engines(points_in({{0, "120"}}));
  engines.fake().fail_create("cannot load the OCR model eng from /nowhere");
  const auto slots = read_slots_parallel(page_of({}), 3);
  ASSERT_FALSE(slots);
  EXPECT_EQ(slots.error(), "scan_failed:cannot load the OCR model eng from /nowhere");
}

// The rating sits 47 units left of the slot centre and 40 below the top, the position 45 left and
// 60 below, and the points 4 right at the top. The position "cdm" comes back upper-cased as "CDM".
TEST(ReadSlotsParallel, RatingAndPositionFromTheirRegions) {
  // Slot 12: cx 415, top 597 in frame pixels.
  FakeEngines engines({centred("88", 415 - 47, 597 + 40, 20), centred("cdm", 415 - 45, 597 + 60, 10),
                       centred("77", 415 + 4, 597, 14)});
  const auto slots = read_slots_parallel(page_of({}), 2);
  ASSERT_TRUE(slots);
  ASSERT_EQ(slots->size(), 1U);
  EXPECT_EQ((*slots)[0].slot, 12U);
  EXPECT_EQ((*slots)[0].rating, 88U);
  EXPECT_EQ((*slots)[0].position, "CDM");
}

// A grey page whose slot-0 card box has `columns` bright columns of 110 pixels, none of them on
// the grid of samples: 15 columns are 15 % of the box.
OcrPage occupancy_page(int columns) {
  // Columns start at x 115 and skip every x where (x - 115) % 4 == 0, which is the sampling grid.
  // Fifteen drawn columns therefore end at x 134, three in every four columns. Rows run from 30 to
  // 140 reference units below the top 396.
  OcrPage page = page_of({}, 0);
  const ReferenceFrame ref = reference_frame(page.width, page.height);
  const u32 y0 = static_cast<u32>(ref.y(396 + 30)), y1 = static_cast<u32>(ref.y(396 + 140));
  int drawn = 0;
  // Only drawn columns count towards `columns`, so skipped grid columns make the loop run past 115
  // + columns.
  for (u32 x = 115; drawn < columns; ++x) {
    if ((x - 115) % 4 == 0) continue;
    for (u32 y = y0; y < y1; ++y) set_pixel(page, x, y, 255, 255, 255);
    ++drawn;
  }
  return page;
}

// 15 bright columns call the slot occupied on their own. 14 do not, and since the sampled pixels
// never see the columns, the page reads as empty. A uniform grey of 200 is empty as well.
TEST(SlotOccupancy, OutlierShareAboveFourteenPercentOrASpreadOfNinetyOne) {
  const ReferenceFrame ref = reference_frame(page_width, page_height);
  EXPECT_TRUE(slot_occupied(occupancy_page(15), ref, 165, 396));
  EXPECT_FALSE(slot_occupied(occupancy_page(14), ref, 165, 396)) << "14 % falls through to the samples";
  EXPECT_FALSE(slot_occupied(page_of({}, 200), ref, 165, 396)) << "uniform";
  // A gradient without outliers whose samples spread from 4 to 4 + 91 (or 90).
  for (const auto& [spread, occupied] : {std::pair(91, true), std::pair(90, false)}) {
    OcrPage page = page_of({}, 0);
    for (u32 x = 115; x < 215; ++x) {
      // (x - 115) / 4 is integer division, so each four columns share one grey step, and each step
      // rises by spread / 22 before rounding.
      const auto v = static_cast<u8>(std::lround(static_cast<double>((x - 115) / 4) * spread / 22.0));
      for (u32 y = 400; y < 560; ++y) set_pixel(page, x, y, v, v, v);
    }
    EXPECT_EQ(slot_occupied(page, ref, 165, 396), occupied) << spread;
  }
  // A slot place beyond a small frame reads clamped pixels, never outside them.
  EXPECT_FALSE(slot_occupied(page_of({}, 0, 64, 36), reference_frame(64, 36), 165 + 125 * 9, 396 + 400));
}

// A grey slot-0 mark box with the template's triangle of another grey drawn at (X, Y).
OcrPage mark_page(int step, i64 dx, i64 dy) {
  // The mark box's corner is 54 units left of the centre and 68 below the top. The triangle starts
  // 8 right and 9 below that corner, shifted by dx and dy. Each row narrows from all 9 columns at
  // ty 0 towards the middle, and the triangle is 100 + step grey on a 100 grey page.
  OcrPage page = page_of({}, 100);
  const ReferenceFrame ref = reference_frame(page.width, page.height);
  const i64 x0 = static_cast<i64>(ref.x(165 - 54)), y0 = static_cast<i64>(ref.y(396 + 68));
  const i64 r1 = 9, r2 = 8;  // 9 and 8 reference units at one pixel a unit
  for (i64 ty = 0; ty < r2; ++ty)
    for (i64 tx = 0; tx < r1; ++tx)
      if (std::fabs(static_cast<double>(tx) + 0.5 - 4.5) <= (1.0 - static_cast<double>(ty) / 8.0) * 4.5) {
        const u8 v = static_cast<u8>(100 + step);
        set_pixel(page, static_cast<u32>(x0 + 8 + dx + tx), static_cast<u32>(y0 + 9 + dy + ty), v, v, v);
      }
  return page;
}

// The scores fit a Euclidean RGB distance rounded down: sqrt(3 × 21²) ≈ 36.4 gives 36, and sqrt(3
// × 20²) ≈ 34.6 gives 34. A one-step difference per channel thus falls on either side of 35.
TEST(SlotMark, TriangleDistanceAgainstThirtyFive) {
  const ReferenceFrame ref = reference_frame(page_width, page_height);
  // Each channel 21 apart: distance 36; 20 apart: 34.
  EXPECT_EQ(slot_mark_score(mark_page(21, 0, 0), ref, 165, 396), 36U);
  EXPECT_EQ(slot_mark_score(mark_page(20, 0, 0), ref, 165, 396), 34U);
  // Found anywhere within the margin of its expected place, and not beyond it.
  for (const i64 d : {-2, -1, 1, 2}) {
    EXPECT_EQ(slot_mark_score(mark_page(21, d, 0), ref, 165, 396), 36U) << "dx " << d;
    EXPECT_EQ(slot_mark_score(mark_page(21, 0, d), ref, 165, 396), 36U) << "dy " << d;
  }
  // Six units to the right lies beyond the search margin, so the best match there stays under 35.
  // A page without a triangle scores 0.
  EXPECT_LT(slot_mark_score(mark_page(21, 6, 0), ref, 165, 396), 35U);
  EXPECT_EQ(slot_mark_score(page_of({}, 100), ref, 165, 396), 0U);
}

// Frames of 64 x 36 and smaller, down to 0 x 0, are tested over all 30 slot places. Every flag
// byte must be the page fill 250 or 0, never a value from outside the pixel data.
TEST(SlotMark, BoxesAtTheFrameEdgeOrOutsideItScoreZero) {
  // On a 64 x 36 frame the template is larger than the box and the search ranges go negative.
  for (const auto& [w, h] : {std::pair(64U, 36U), std::pair(16U, 9U), std::pair(1U, 1U), std::pair(0U, 0U)}) {
    const OcrPage page = page_of({}, 250, w, h);
    const ReferenceFrame ref = reference_frame(w, h);
    for (u32 slot = 0; slot < 30; ++slot) {
      const f32 cx = 165.0f + 125.0f * static_cast<f32>(slot % 10), top = 396.0f + 200.0f * static_cast<f32>(slot / 10);
      EXPECT_EQ(slot_mark_score(page, ref, cx, top), 0U) << w << "x" << h << " slot " << slot;
      const auto flag = slot_flag_pixels(page, ref, cx, top);
      for (const u8 v : flag) EXPECT_TRUE(v == 250 || v == 0);
    }
  }
}

// The flag is two rows of three 8 x 7 cells, from x 121 and y 511. The result holds 18 bytes: cell
// i (row-major) has its red, green and blue at i * 3, i * 3 + 1 and i * 3 + 2.
TEST(SlotFlag, MeanColoursOfSixCells) {
  OcrPage page = page_of({}, 0);
  const ReferenceFrame ref = reference_frame(page.width, page.height);
  // Slot 0's flag: x 121..145, y 511..525 in frame pixels; cells 8 x 7.
  const u8 colours[6][3] = {{0, 35, 149}, {250, 250, 250}, {237, 41, 57}, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  for (int row = 0; row < 2; ++row)
    for (int c = 0; c < 3; ++c)
      for (u32 y = 0; y < 7; ++y)
        for (u32 x = 0; x < 8; ++x)
          set_pixel(page, static_cast<u32>(121 + 8 * c) + x, static_cast<u32>(511 + 7 * row) + y, colours[row * 3 + c][0],
                    colours[row * 3 + c][1], colours[row * 3 + c][2]);
  const auto flag = slot_flag_pixels(page, ref, 165, 396);
  for (int i = 0; i < 6; ++i)
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(flag[static_cast<std::size_t>(i * 3 + ch)], colours[i][ch]) << i;
}

// Exact colours are expected. The edge pixels carry cell 5 - i's colour, two pixels are white and
// one is black, so none of them may enter a cell's result; a plain mean over the cell, or over its
// inside, would miss.
TEST(SlotFlag, SmearedEdgesAndStrayPixelsDoNotColourACell) {
  // As a streamed or compressed screen shows a flag: each cell's outer pixels carry its
  // neighbours' colours, and a few pixels inside it are off in either direction.
  OcrPage page = page_of({}, 0);
  const ReferenceFrame ref = reference_frame(page.width, page.height);
  const u8 colours[6][3] = {{0, 102, 0}, {255, 223, 0}, {206, 17, 36}, {24, 24, 24}, {250, 250, 250}, {33, 70, 139}};
  for (int row = 0; row < 2; ++row)
    for (int c = 0; c < 3; ++c) {
      const u8* own = colours[row * 3 + c];
      const u8* other = colours[5 - (row * 3 + c)];
      for (u32 y = 0; y < 7; ++y)
        for (u32 x = 0; x < 8; ++x) {
          // The edge is both outer columns, the top row and the two bottom rows, leaving x 1..6
          // and y 1..4 as the cell's inside.
          const bool edge = x == 0 || x == 7 || y == 0 || y >= 5;
          const bool stray = (x == 2 && y == 2) || (x == 4 && y == 3);
          const bool dark = x == 3 && y == 2;
          const u8* colour = edge ? other : own;
          const u8 r = stray ? 255 : dark ? 0 : colour[0], g = stray ? 255 : dark ? 0 : colour[1],
                   b = stray ? 255 : dark ? 0 : colour[2];
          set_pixel(page, static_cast<u32>(121 + 8 * c) + x, static_cast<u32>(511 + 7 * row) + y, r, g, b);
        }
    }
  const auto flag = slot_flag_pixels(page, ref, 165, 396);
  for (int i = 0; i < 6; ++i)
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(flag[static_cast<std::size_t>(i * 3 + ch)], colours[i][ch]) << i;
}

}  // namespace
}  // namespace kv::scan

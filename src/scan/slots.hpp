// The slots of a Gallery set page: which of the 3 x 10 slot places hold a card, and for each card
// its points, rating, position, first-owner mark and flag colours. Region OCR is slow (up to
// eleven passes a slot), so slots are shared out over a few short-lived worker threads, each with
// an engine borrowed from the process's pool; the call returns only when every worker has ended.
//
// Also here: fitting read points to the values a set's cards can have and to the base the page
// shows (`reconcile_slot_points`), which the applying of a set read calls.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "scan/ocr.hpp"
#include "scan/reference.hpp"
#include "scan/screen_read.hpp"

namespace kv::scan {

// The worker count for a machine reporting this many processors: at most 6, and 2 when it
// reports none.
u32 slot_worker_count(u32 processors);

// The occupied slots in ascending slot index, read with slot_worker_count(hardware) workers, or
// the error of an engine that cannot start or of a failing points read.
std::expected<std::vector<SlotRead>, std::string> read_slots_parallel(const OcrPage& page);
std::expected<std::vector<SlotRead>, std::string> read_slots_parallel(const OcrPage& page, u32 workers);

// One of the 30 places (row-major) read with this engine: none when it shows neither points nor
// a card; the error of a failing points read.
std::expected<std::optional<SlotRead>, std::string> read_slot(const OcrPage& page, platform::OcrEngine& engine,
                                                              u32 item);

// One worker's share: items j, j + n, j + 2n, ... of the 30 places in row-major order.
std::expected<std::vector<SlotRead>, std::string> read_slot_worker(const OcrPage& page, u32 j, u32 n);

// Five votes from region reads of one rectangle at different enlargements (smaller on screens
// larger than 1920 pixels wide, where two passes may become one read) and thresholds; the values
// from 20 to 500,000 by votes, most first (ties: first seen). The first failing read ends it.
std::expected<std::vector<u32>, std::string> read_region_number_votes(const OcrPage& page,
                                                                      platform::OcrEngine& engine,
                                                                      const RegionRead& rect);

// Pixel tests of one slot place, (cx, top) in reference units.
// Whether the slot's card area shows a card (the outlier share, then the spread of samples).
bool slot_occupied(const OcrPage& page, const ReferenceFrame& ref, f32 cx, f32 top);
// The first-owner mark's score: how much a small down-pointing triangle stands out of its
// surroundings in the mark box (0 when the box is outside the frame).
u32 slot_mark_score(const OcrPage& page, const ReferenceFrame& ref, f32 cx, f32 top);
inline constexpr u32 slot_mark_threshold = 35;
// The colours of the flag's 2 x 3 cells, row by row: red, green, blue of each.
std::array<u8, 18> slot_flag_pixels(const OcrPage& page, const ReferenceFrame& ref, f32 cx, f32 top);

// How many of a set's cards are worth each points value.
using PointsHistogram = std::map<u32, u32>;

// Corrects and completes the slots' points so that they are values the set's cards have and, with
// a base, add up to it; true when such an agreement was found. Changes the slots' candidates and
// points also when it answers false.
bool reconcile_slot_points(std::vector<SlotRead>& slots, const PointsHistogram& histogram, std::optional<u32> base);
// Whether the slots' points (those present) are all values of the histogram, none used more
// often than it allows; true for an empty histogram.
bool slots_fit_histogram(const PointsHistogram& histogram, const std::vector<SlotRead>& slots);
// The histogram values a slot's candidates may stand for: 1 and 7 swapped, and the last three
// digits of four-digit values.
std::vector<u32> point_corrections(const std::vector<u32>& candidates, const PointsHistogram& histogram);

}  // namespace kv::scan

// Which in-game page a frame shows, and what it shows: a fixed order of tests on the frame's OCR
// words (exact keywords the game prints, neighbouring words, places in the reference layout),
// the first page recognised and read winning. Numbers come from the words where the frame read
// has them and from region OCR of the pixels where it does not.
//
// Runs on the calling thread (the tracking loop); a set page's slots are read by short-lived
// workers (scan/slots.hpp). Writes, logs and keeps nothing.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "scan/ocr.hpp"
#include "scan/screen_read.hpp"

namespace kv::scan {

// The read of the page; the only errors are those of the slot reading of a set page (an engine
// that cannot start, a failing region read), which callers treat as Other.
std::expected<ScreenRead, std::string> classify_screen(const OcrPage& page);
// The same with the slot readers' worker count given.
std::expected<ScreenRead, std::string> classify_screen(const OcrPage& page, u32 slot_workers);

// The parts of the classification, each on the page's words (and pixels where it says so).
// The numbers of a swap page's panel and its two cards; none without "Total" and its band.
std::optional<SwapDetails> read_swap_details(const OcrPage& page);
// The card of the bidding panel, anchored on its "PAC" or "DIV" attribute.
std::optional<GridCard> read_bidding_card(const OcrPage& page);
std::optional<u32> read_buy_now_price(const OcrPage& page);
// The Gallery summary's numbers.
GallerySummary read_gallery_summary(const OcrPage& page);
// The rows of a Gallery list page (a name above a score or a progress).
std::vector<ListEntry> read_list_rows(const OcrPage& page);

}  // namespace kv::scan

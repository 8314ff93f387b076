// The test-page generator: draws a JSON scene of one of the game's pages, in the 2000-unit
// reference frame at the places the page readers look, at any size, with the flaws of a real
// screen, and says what a reader must make of it. Everything it says comes from the scene,
// never from a reader.
//
// Scene: {"page": KIND, ...}; KIND is set, pending, completed, swap, cards, bidding,
// buy_success, buy_confirm, owned, auto_complete, summary, list or other (tests/pages/README.md
// lists each kind's members).
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "platform/ocr_engine.hpp"
#include "scan/frame.hpp"
#include "scan/screen_read.hpp"

namespace kvpages {

using kv::u32;
using kv::u64;
using kv::u8;
using kv::f32;

struct Options {
  u32 width = 1920;
  u32 height = 1080;
  std::string font = "dejavu";  // dejavu, roboto or liberation
  bool screen = false;  // drawn at 80 %, scaled up, then a JPEG at quality 75
  u64 seed = 0;         // 0: no variation; else jitter, shadow, busy background, brightness, hinting
};

// The position codes the readers know (GK, CB, ... CF).
bool is_position_code(std::string_view s);

// The three faces, by name, and where they live.
const std::vector<std::string>& font_names();
std::string font_path(const std::string& name);

// A word as the frame's OCR should find it (the line's top and height, the word's own ink
// across), with what it stands for: "keyword", "title", "total", "base", "bonus", "delta",
// "count", "price", "name", "rating", "position", "points", "stat", "label" or "text".
struct TruthWord {
  kv::platform::OcrWord word;
  std::string field;
};
// As in words.json: the word's members and its "field".
void put(kv::json::Writer& w, const TruthWord& t);

// What a reader must give: the read, and what was drawn for each slot (Set reads, a Pending
// selection) or card (Swap, Cards), in the read's order: the first-owner mark and the flag's six
// colours; none where the scene leaves them open. The read's mark_score members are 0 and its
// flag_pixels the drawn colours; a reader's are measured, so compare with `compare_read`.
struct Expect {
  kv::scan::ScreenRead read;
  std::vector<std::optional<bool>> marks;
  std::vector<std::optional<std::array<u8, 18>>> flags;
};

struct GeneratedPage {
  kv::scan::CapturedFrame frame;
  std::vector<TruthWord> words;                 // words.json: what a frame read finds, in reading order
  std::vector<kv::platform::OcrWord> regions;  // regions.json: every word drawn, by its ink
  Expect expect;
};

std::expected<GeneratedPage, std::string> generate_page(const kv::json::Value& scene, const Options& options);
std::expected<GeneratedPage, std::string> generate_page_file(const std::filesystem::path& scene, const Options& options);

// Writes page.png, words.json, regions.json and expect.json into the folder.
std::expected<void, std::string> write_page(const GeneratedPage& page, const std::filesystem::path& dir);

// expect.json: {"read": READ, "text": ONE LINE, "marks": [...], "flags": [[18 bytes] | null, ...]}.
std::string expect_to_json(const Expect& expect);
std::expected<Expect, std::string> parse_expect(std::string_view text);

// The differences between a reader's read and the expected one, empty when they agree: every
// member exactly, except mark_score (not compared), first_owner_mark (against the drawn mark)
// and flag_pixels (each byte within flag_tolerance of the drawn colour).
std::vector<std::string> compare_read(const Expect& expect, const kv::scan::ScreenRead& actual, int flag_tolerance);

}  // namespace kvpages

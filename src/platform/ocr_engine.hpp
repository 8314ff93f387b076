// Reading text in pictures: an OCR engine finds the words of an 8-bit grey picture with their
// boxes. One engine serves one thread at a time; starting one is slow (the model is loaded), so
// engines are kept and reused (src/scan/ocr.hpp keeps them).
//
// Backends: Tesseract (src/platform/tesseract/) and a fake answering from a test page's files
// (src/platform/fake/fake_ocr.hpp).
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/types.hpp"
#include "json/json.hpp"

namespace kv::platform {

// One word: its text (UTF-8) and its box in pixels of the picture read, (x, y) its top-left
// corner. x and width are the word's own ink; y and height are its text line's, so the words of
// one line share their top and height.
struct OcrWord {
  std::string text;
  f32 x = 0;
  f32 y = 0;
  f32 width = 0;
  f32 height = 0;

  bool operator==(const OcrWord&) const = default;
};

// Words as JSON: {"text","x","y","width","height"}.
void put(json::Writer& w, const OcrWord& word);
void get(const json::Value& v, OcrWord& word);

enum class OcrLayout {
  sparse_text,   // a whole frame: words anywhere, in no particular order
  single_block,  // an enlarged region: one uniform block of text
};

// Where a region picture was cut from a page, for engines that answer from what they know of
// the page (the fake); a real engine reads the picture alone.
struct OcrRegionOrigin {
  u32 x = 0;  // the region in page pixels
  u32 y = 0;
  u32 width = 0;
  u32 height = 0;
  u32 scale = 1;
  std::optional<u8> threshold;
  bool invert = false;
};

struct OcrRequest {
  std::span<const u8> grey;  // width x height bytes, rows top-down
  u32 width = 0;
  u32 height = 0;
  OcrLayout layout = OcrLayout::sparse_text;
  std::optional<OcrRegionOrigin> region;
  // The recognition gives up after this long ("recognition timed out after N ms").
  std::chrono::milliseconds time_limit{10'000};
};

class OcrEngine {
 public:
  virtual ~OcrEngine() = default;
  // The words in the engine's order (lines, then words within a line), or the failing
  // component's error text. A failed or timed-out recognition leaves the engine usable.
  virtual std::expected<std::vector<OcrWord>, std::string> recognize(const OcrRequest& request) = 0;
};

class OcrBackend {
 public:
  virtual ~OcrBackend() = default;
  // A new engine, ready to read; or why none can be made ("cannot load the OCR model ...").
  virtual std::expected<std::unique_ptr<OcrEngine>, std::string> create_engine() = 0;
};

}  // namespace kv::platform

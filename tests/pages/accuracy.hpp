// How well an OCR engine reads the generated pages: per field, the share of drawn words it reads
// exactly and the share of those whose box lies within 2 pixels of the truth; on set pages also
// the slots' points, ratings and positions read from regions as the slot reader reads them.
#pragma once

#include <map>
#include <string>

#include "pages/page.hpp"
#include "scan/ocr.hpp"

namespace kvpages {

struct FieldScore {
  u64 words = 0;        // drawn
  u64 exact = 0;        // read exactly
  u64 boxes_close = 0;  // of those, box edges within 2 px of the truth
  void add(const FieldScore& o) {
    words += o.words;
    exact += o.exact;
    boxes_close += o.boxes_close;
  }
};

using Scores = std::map<std::string, FieldScore>;

// Scores a page's frame read; with an engine, a set page's slots are also read by regions
// ("slot points", "slot rating", "slot position").
// `misses`, when given, gets one line per drawn word not read exactly.
Scores score_page(const GeneratedPage& page, const kv::scan::OcrPage& read, kv::platform::OcrEngine* engine,
                  std::vector<std::string>* misses = nullptr);

// The fields the floors hold: page keywords and the panel numbers.
bool is_panel_field(const std::string& field);

}  // namespace kvpages

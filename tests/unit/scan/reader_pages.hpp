// Hand-made pages for the page readers' tests: a 2000 x 1127 frame, where a reference unit is one
// pixel (the 16:9 picture starts one pixel down) and word sizes are in pixels too.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/fake/fake_ocr.hpp"
#include "scan/ocr.hpp"

namespace kvtest {

using kv::f32;
using kv::u32;
using kv::u8;
using kv::platform::OcrWord;

inline constexpr u32 page_width = 2000;
inline constexpr u32 page_height = 1127;

// A word whose box starts at (x, y): 10 pixels a character, h high.
inline OcrWord word(std::string text, f32 x, f32 y, f32 h = 20) {
  const f32 w = 10.0f * static_cast<f32>(text.size());
  return OcrWord{std::move(text), x, y, w, h};
}
// Words from blank-separated texts, one after the other on a line (each 10 px a character, 10 apart).
inline std::vector<OcrWord> line(const std::string& texts, f32 x, f32 y, f32 h = 20) {
  std::vector<OcrWord> out;
  std::size_t start = 0;
  while (start <= texts.size()) {
    std::size_t end = texts.find(' ', start);
    if (end == std::string::npos) end = texts.size();
    if (end > start) {
      out.push_back(word(texts.substr(start, end - start), x, y, h));
      x += out.back().width + 10;
    }
    start = end + 1;
  }
  return out;
}
inline void add(std::vector<OcrWord>& to, const std::vector<OcrWord>& more) { to.insert(to.end(), more.begin(), more.end()); }

// Words centred on a point.
inline OcrWord centred(std::string text, f32 cx, f32 cy, f32 h) {
  OcrWord w = word(std::move(text), 0, 0, h);
  w.x = cx - w.width / 2;
  w.y = cy - h / 2;
  return w;
}

// The words of one card of a card grid whose name's line starts at y, centred on cx: rating and
// position above, the attribute labels and six numbers below. Parts can be left out.
struct CardWords {
  std::string name = "Salah";
  std::string rating = "89";
  std::string position = "RW";
  std::string points;  // shown above the card when not empty
  bool stats = true;
  f32 name_height = 14;
};
inline std::vector<OcrWord> card_words(const CardWords& c, f32 cx, f32 y) {
  std::vector<OcrWord> out;
  if (!c.points.empty()) out.push_back(centred(c.points, cx + 5, y - 200, 20));
  if (!c.rating.empty()) out.push_back(centred(c.rating, cx - 70, y - 121, 30));
  if (!c.position.empty()) out.push_back(centred(c.position, cx - 68, y - 95, 16));
  if (!c.name.empty()) {
    auto name = line(c.name, 0, y, c.name_height);
    const f32 width = name.back().x + name.back().width;
    for (auto& w : name) w.x += cx - width / 2;
    add(out, name);
  }
  if (c.stats) {
    add(out, line("PAC SHO PAS DRI DEF PHY", cx - 90, y + 18, 11));
    for (int i = 0; i < 6; ++i) out.push_back(centred(std::to_string(60 + i), cx - 70 + 28.0f * static_cast<f32>(i), y + 37, 13));
  }
  return out;
}

// A page with the words and uniform grey pixels (none: no pixels at all, which read as black).
inline kv::scan::OcrPage page_of(std::vector<OcrWord> words, std::optional<u8> grey = std::nullopt,
                                 u32 width = page_width, u32 height = page_height) {
  kv::scan::OcrPage page{{}, std::move(words), width, height};
  if (grey) page.pixels.assign(static_cast<std::size_t>(width) * height * 4, *grey);
  return page;
}

inline void set_pixel(kv::scan::OcrPage& page, u32 x, u32 y, u8 r, u8 g, u8 b) {
  u8* p = &page.pixels[(static_cast<std::size_t>(y) * page.width + x) * 4];
  p[0] = b;
  p[1] = g;
  p[2] = r;
  p[3] = 255;
}

// Installs a fake engine answering region reads with these texts (by their centre) for as long
// as it lives; the process's pool before it comes back afterwards.
class FakeEngines {
 public:
  explicit FakeEngines(std::vector<OcrWord> region_texts = {}, std::vector<OcrWord> frame_words = {})
      : fake_(std::make_shared<kv::fake::FakeOcr>(std::move(frame_words), std::move(region_texts))),
        before_(kv::scan::installed_ocr_engines()) {
    kv::scan::install_ocr_engines(kv::scan::OcrEngines::make(fake_));
  }
  ~FakeEngines() { kv::scan::install_ocr_engines(before_); }
  FakeEngines(const FakeEngines&) = delete;
  FakeEngines& operator=(const FakeEngines&) = delete;

  kv::fake::FakeOcr& fake() { return *fake_; }

 private:
  std::shared_ptr<kv::fake::FakeOcr> fake_;
  std::shared_ptr<kv::scan::OcrEngines> before_;
};

}  // namespace kvtest

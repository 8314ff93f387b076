#include <algorithm>
#include <cstdio>
#include <cmath>

#include "pages/accuracy.hpp"
#include "scan/ocr_number.hpp"
#include "scan/reference.hpp"

namespace kvpages {

namespace {

using kv::platform::OcrWord;
using kv::f32;

f32 overlap(f32 a0, f32 a1, f32 b0, f32 b1) { return std::max(0.0f, std::min(a1, b1) - std::max(a0, b0)); }

bool numeric_field(const std::string& f) {
  return f == "total" || f == "base" || f == "bonus" || f == "count" || f == "price" || f == "points" ||
         f == "rating" || f == "stat";
}

// The read words that cover a drawn word: on its line, overlapping it across.
std::vector<const OcrWord*> covering(const TruthWord& t, const std::vector<OcrWord>& words) {
  std::vector<const OcrWord*> out;
  const f32 cy = t.word.y + t.word.height / 2;
  for (const auto& w : words) {
    const f32 wy = w.y + w.height / 2;
    if (std::fabs(wy - cy) > t.word.height / 2) continue;
    if (overlap(w.x, w.x + w.width, t.word.x, t.word.x + t.word.width) > 0.3f * std::min(w.width, t.word.width))
      out.push_back(&w);
  }
  std::ranges::sort(out, {}, &OcrWord::x);
  return out;
}

bool close(const OcrWord& a, const OcrWord& b) {
  return std::fabs(a.x - b.x) <= 2 && std::fabs(a.y - b.y) <= 2 && std::fabs(a.x + a.width - b.x - b.width) <= 2 &&
         std::fabs(a.y + a.height - b.y - b.height) <= 2;
}

// The slot reader's region passes, as the page readers make them.
struct SlotRegions {
  const kv::scan::OcrPage& page;
  kv::platform::OcrEngine& engine;
  kv::scan::ReferenceFrame ref;

  kv::scan::RegionRead rect(f32 x0, f32 y0, f32 x1, f32 y1) const {
    const f32 fx0 = std::trunc(ref.x(x0)), fy0 = std::trunc(ref.y(y0));
    return {.x = fx0, .y = fy0, .width = std::trunc(ref.x(x1)) - fx0, .height = std::trunc(ref.y(y1)) - fy0};
  }

  std::optional<u32> points(f32 cx, f32 top) const {
    std::vector<std::pair<u32, int>> votes;
    const std::pair<u32, std::optional<kv::u8>> passes[] = {{3, 150}, {4, 120}, {2, 150}, {3, {}}, {4, {}}};
    for (const auto& [scale, threshold] : passes) {
      auto r = rect(cx - 42, top - 12, cx + 50, top + 12);
      r.scale = scale;
      r.threshold = threshold;
      auto text = kv::scan::ocr_region(page, engine, r);
      if (!text) return std::nullopt;
      std::erase_if(*text, [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
      const auto n = kv::scan::parse_ocr_number(*text);
      if (!n || *n < 20 || *n > 500'000) continue;
      auto it = std::ranges::find(votes, *n, &std::pair<u32, int>::first);
      if (it == votes.end()) votes.emplace_back(*n, 1);
      else ++it->second;
    }
    if (votes.empty()) return std::nullopt;
    std::ranges::stable_sort(votes, std::greater<>(), &std::pair<u32, int>::second);
    return votes.front().first;
  }

  std::optional<u32> rating(f32 cx, f32 top) const {
    for (const u32 scale : {3U, 4U}) {
      auto r = rect(cx - 62, top + 34, cx - 32, top + 74);
      r.scale = scale;
      const auto text = kv::scan::ocr_region(page, engine, r);
      if (!text) continue;
      std::string token;
      for (std::size_t i = 0; i <= text->size(); ++i) {
        if (i < text->size() && !std::isspace(static_cast<unsigned char>((*text)[i]))) {
          token += (*text)[i];
          continue;
        }
        const auto n = kv::scan::parse_ocr_number(token);
        if (token.size() == 2 && n && *n >= 40 && *n <= 99) return n;
        token.clear();
      }
    }
    return std::nullopt;
  }

  std::optional<std::string> position(f32 cx, f32 top) const {
    const std::pair<u32, std::optional<kv::u8>> passes[] = {{4, {}}, {4, 110}, {5, 90}, {3, {}}};
    for (const auto& [scale, threshold] : passes) {
      auto r = rect(cx - 60, top + 53, cx - 30, top + 66);
      r.scale = scale;
      r.threshold = threshold;
      r.invert = true;
      auto text = kv::scan::ocr_region(page, engine, r);
      if (!text) continue;
      std::string t;
      for (const char c : *text)
        if (!std::isspace(static_cast<unsigned char>(c))) t += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (is_position_code(t)) return t;
    }
    return std::nullopt;
  }
};

void score_slots(Scores& scores, const kv::scan::reads::Set& set, const kv::scan::OcrPage& read,
                 kv::platform::OcrEngine& engine) {
  const SlotRegions regions{read, engine, kv::scan::reference_frame(read.width, read.height)};
  for (const auto& slot : set.slots) {
    const f32 cx = 165.0f + 125.0f * static_cast<f32>(slot.slot % 10);
    const f32 top = 396.0f + 200.0f * static_cast<f32>(slot.slot / 10);
    if (slot.points) {
      auto& s = scores["slot points"];
      ++s.words;
      s.exact += regions.points(cx, top) == slot.points;
    }
    if (slot.rating) {
      auto& s = scores["slot rating"];
      ++s.words;
      s.exact += regions.rating(cx, top) == slot.rating;
    }
    if (slot.position) {
      auto& s = scores["slot position"];
      ++s.words;
      s.exact += regions.position(cx, top) == slot.position;
    }
  }
}

}  // namespace

bool is_panel_field(const std::string& field) {
  return field == "keyword" || field == "total" || field == "base" || field == "bonus" || field == "count";
}

Scores score_page(const GeneratedPage& page, const kv::scan::OcrPage& read, kv::platform::OcrEngine* engine,
                  std::vector<std::string>* misses) {
  Scores scores;
  for (const auto& t : page.words) {
    auto& s = scores[t.field];
    ++s.words;
    const auto cover = covering(t, read.words);
    const auto miss = [&] {
      if (!misses) return;
      std::string got;
      for (const auto* w : cover) got += (got.empty() ? "" : " ") + w->text;
      misses->push_back(t.field + " \"" + t.word.text + "\" read as \"" + got + "\"");
    };
    if (cover.empty()) {
      miss();
      continue;
    }
    bool exact = false;
    if (numeric_field(t.field) && kv::scan::parse_ocr_number(t.word.text)) {
      std::string joined;
      for (const auto* w : cover) joined += w->text;
      exact = kv::scan::parse_ocr_number(joined) == kv::scan::parse_ocr_number(t.word.text);
    } else {
      exact = cover.size() == 1 && cover[0]->text == t.word.text;
    }
    if (!exact) {
      miss();
      continue;
    }
    ++s.exact;
    if (cover.size() == 1 && close(*cover[0], t.word)) {
      ++s.boxes_close;
    } else if (cover.size() == 1 && misses) {
      const auto& w = *cover[0];
      char buf[200];
      std::snprintf(buf, sizeof buf, "box of \"%s\": x %+.0f y %+.0f right %+.0f bottom %+.0f (h %.0f)", w.text.c_str(),
                    w.x - t.word.x, w.y - t.word.y, w.x + w.width - t.word.x - t.word.width,
                    w.y + w.height - t.word.y - t.word.height, t.word.height);
      misses->push_back(t.field + " " + buf);
    }
  }
  if (engine) {
    if (const auto* set = std::get_if<kv::scan::reads::Set>(&page.expect.read)) score_slots(scores, *set, read, *engine);
    if (const auto* p = std::get_if<kv::scan::reads::Pending>(&page.expect.read); p && p->selection)
      score_slots(scores, *p->selection, read, *engine);
  }
  return scores;
}

}  // namespace kvpages

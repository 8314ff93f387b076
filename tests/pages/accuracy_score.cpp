/*
 * Scores an OCR read of a generated page against the words the generator drew. For each drawn
 * word, `covering` collects the read words on its line that overlap it across, sorted left to
 * right. Numeric fields compare the parsed value of the joined cover; other fields need a single
 * read word with the same text. Exact reads are also checked for box edges within 2 px. Given an
 * engine, the slots of a set page, or of a pending page's selection, are read again through
 * read_slot and tallied as three more fields.
 */
#include <algorithm>
#include <cstdio>
#include <cmath>

#include "pages/accuracy.hpp"
#include "scan/ocr_number.hpp"
#include "scan/slots.hpp"

namespace kvpages {

namespace {

using kv::platform::OcrWord;
using kv::f32;

// Length of the overlap of [a0, a1) and [b0, b1), or zero when they are apart; e.g. [0, 10) and
// [7, 20) overlap by 3.
f32 overlap(f32 a0, f32 a1, f32 b0, f32 b1) { return std::max(0.0f, std::min(a1, b1) - std::max(a0, b0)); }

// Fields compared by parsed value, so a number read in pieces can still match once the pieces are
// joined.
bool numeric_field(const std::string& f) {
  return f == "total" || f == "base" || f == "bonus" || f == "count" || f == "price" || f == "points" ||
         f == "rating" || f == "stat";
}

// The read words that cover a drawn word: on its line, overlapping it across.
std::vector<const OcrWord*> covering(const TruthWord& t, const std::vector<OcrWord>& words) {
  // A read word covers the drawn word when its vertical centre is within half the drawn height of
  // the drawn centre and the overlap across is more than 30% of the narrower width; e.g. widths 40
  // and 10 need more than 3 px.
  std::vector<const OcrWord*> out;
  const f32 cy = t.word.y + t.word.height / 2;
  for (const auto& w : words) {
    const f32 wy = w.y + w.height / 2;
    if (std::fabs(wy - cy) > t.word.height / 2) continue;
    if (overlap(w.x, w.x + w.width, t.word.x, t.word.x + t.word.width) > 0.3f * std::min(w.width, t.word.width))
      out.push_back(&w);
  }
  // Sorting by x lets the joined texts follow reading order.
  std::ranges::sort(out, {}, &OcrWord::x);
  return out;
}

// Each of the four edges must be within 2 px.
bool close(const OcrWord& a, const OcrWord& b) {
  return std::fabs(a.x - b.x) <= 2 && std::fabs(a.y - b.y) <= 2 && std::fabs(a.x + a.width - b.x - b.width) <= 2 &&
         std::fabs(a.y + a.height - b.y - b.height) <= 2;
}

// The slot reader itself, one place at a time with the caller's engine.
void score_slots(Scores& scores, const kv::scan::reads::Set& set, const kv::scan::OcrPage& read,
                 kv::platform::OcrEngine& engine) {
  for (const auto& slot : set.slots) {
    const auto got = kv::scan::read_slot(read, engine, slot.slot);
    // `g` is null when the read fails or finds nothing, so every value the slot expects then
    // counts as a miss.
    const kv::scan::SlotRead* g = got && *got ? &**got : nullptr;
    const auto tally = [&](const char* field, bool right) {
      auto& s = scores[field];
      ++s.words;
      s.exact += right;
    };
    // Only values the set expects are tallied. boxes_close stays zero for slot fields.
    if (slot.points) tally("slot points", g && g->points == slot.points);
    if (slot.rating) tally("slot rating", g && g->rating == slot.rating);
    if (slot.position) tally("slot position", g && g->position == slot.position);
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
    // The drawn count rises before any check, so an uncovered word still lowers the share.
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
    // Numeric drawn text that does not parse falls back to comparing text.
    if (numeric_field(t.field) && kv::scan::parse_ocr_number(t.word.text)) {
      std::string joined;
      for (const auto* w : cover) joined += w->text;
      exact = kv::scan::parse_ocr_number(joined) == kv::scan::parse_ocr_number(t.word.text);
    } else {
      // A non-numeric word read as two pieces is a miss, even if the pieces join to the right
      // text.
      exact = cover.size() == 1 && cover[0]->text == t.word.text;
    }
    if (!exact) {
      miss();
      continue;
    }
    ++s.exact;
    // Boxes are checked only when one word covers, so an exact number read in several pieces never
    // counts as close and is not logged.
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
    // Only set pages, and pending pages that have a selection, get slot scores.
    if (const auto* set = std::get_if<kv::scan::reads::Set>(&page.expect.read)) score_slots(scores, *set, read, *engine);
    if (const auto* p = std::get_if<kv::scan::reads::Pending>(&page.expect.read); p && p->selection)
      score_slots(scores, *p->selection, read, *engine);
  }
  return scores;
}

}  // namespace kvpages

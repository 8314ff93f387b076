/*
 * Reads the set title off one captured frame and makes that set the followed one. read_focus_set
 * runs frame, whole-frame OCR, page-word tests that choose the title rectangle, region text,
 * match_set_title, then set_missing_set and the events, and any empty step ends it.
 * match_set_title tries a substring pass, a prefix pass and a whole-word pass in that order,
 * returning from the first that finds a set. spawn_focus_reader runs one read on a detached
 * thread, and the file-wide atomic flag lets only one run at a time.
 */
#include "scan/focus.hpp"

#include <atomic>

#include "base/fatal.hpp"
#include "base/thread.hpp"
#include "gallery/names.hpp"
#include "json/json.hpp"
#include "scan/card_grid.hpp"
#include "scan/ocr.hpp"
#include "scan/page_words.hpp"

namespace kv::scan {

namespace {

// Splits on blank, tab, line break, '-' and '/', folds each piece with fold_name and keeps only
// the pieces whose folded form is not empty.
std::vector<std::string> title_words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  const auto split = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '-' || c == '/'; };
  // Runs one step past the end so the piece after the last separator is flushed; the i < size test
  // keeps that step from indexing the text.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !split(text[i])) continue;
    std::string folded = gallery::fold_name(text.substr(start, i - start));
    if (!folded.empty()) out.push_back(std::move(folded));
    start = i + 1;
  }
  return out;
}

std::atomic<bool> reader_running{false};

}  // namespace

std::optional<gallery_sets::SetDef> match_set_title(std::string_view title) {
  return match_set_title(title, gallery_sets::set_database());
}

std::optional<gallery_sets::SetDef> match_set_title(std::string_view title, const gallery_sets::SetsFile& db) {
  const std::string t = gallery::fold_name(title);
  // A folded title under three characters matches nothing.
  if (t.size() < 3) return std::nullopt;
  std::vector<std::string> folded;
  folded.reserve(db.sets.size());
  for (const auto& set : db.sets) folded.push_back(gallery::fold_name(set.name));

  const gallery_sets::SetDef* best = nullptr;
  std::size_t best_length = 0;
  for (std::size_t i = 0; i < db.sets.size(); ++i) {
    const auto& f = folded[i];
    // Names under three folded characters never count; the longest contained name wins, and a
    // later set wins a tie, so a title holding both "finale" and "grand finale" picks the latter.
    if (f.size() >= 3 && t.find(f) != std::string::npos && (!best || f.size() >= best_length)) {
      best = &db.sets[i];
      best_length = f.size();
    }
  }
  if (best) return *best;

  // Prefix pass, for titles cut short: the shortest name that starts with the title wins, and the
  // first one wins a tie.
  if (t.size() >= 6) {
    for (std::size_t i = 0; i < db.sets.size(); ++i) {
      const auto& f = folded[i];
      if (f.starts_with(t) && (!best || f.size() < best_length)) {
        best = &db.sets[i];
        best_length = f.size();
      }
    }
    if (best) return *best;
  }

  // Word pass on the unfolded title: every word of a set's name must be among the title's words,
  // the score is their total length, and later sets win ties; "Harvest Autumn" scores 13 against
  // "Autumn Harvest Pack".
  const auto words = title_words(title);
  std::size_t best_score = 0;
  for (const auto& set : db.sets) {
    const auto set_words = title_words(set.name);
    if (set_words.empty()) continue;
    std::size_t score = 0;
    bool all = true;
    for (const auto& w : set_words) {
      if (std::ranges::find(words, w) == words.end()) {
        all = false;
        break;
      }
      score += w.size();
    }
    if (all && (!best || score >= best_score)) {
      best = &set;
      best_score = score;
    }
  }
  if (best) return *best;
  return std::nullopt;
}

void set_missing_set(const FocusDeps& deps, const std::string& key) {
  // The club record is written even when the key was already followed; only the event depends on a
  // change.
  const bool changed = deps.followed.replace(key);
  if (deps.store) {
    auto store = deps.store->lock();
    store->followed_set = key;
  }
  if (changed) deps.app.emit("missing-set", json::to_string(key));
}

void read_focus_set(const FocusDeps& deps, const FrameSource& frames) {
  auto frame = frames();
  if (!frame) return;
  const auto page = ocr_frame(std::move(*frame));
  if (!page) return;
  const auto& words = page->words;
  if (!words_contain(words, "Gallery")) return;
  std::optional<RefRect> place;
  // A swap page counts only when a card grid is read on it; otherwise the grade, complete or
  // confirm words choose the set title rectangle.
  if (words_contain(words, "Swap") && !read_card_grid(*page).empty()) place = swap_title_rect;
  else if ((words_contain(words, "Base") && words_contain(words, "Grade")) || words_contain(words, "Complete") ||
           words_contain(words, "Confirm"))
    place = set_title_rect;
  if (!place) return;
  const std::string title = words_in_region(*page, *place);
  if (title.empty()) return;
  const auto set = match_set_title(title);
  if (!set) return;
  // Skips set_missing_set for the set already followed, while focus-set below still goes out.
  if (deps.followed.get() != set->key) set_missing_set(deps, set->key);
  if (deps.desktop.window_visible("overlay")) deps.app.emit("focus-set", json::to_string(set->key));
}

bool spawn_focus_reader(FocusDeps deps, FrameSource frames) {
  // exchange returns the earlier value, so a second start while a reader runs sees true and
  // returns.
  if (reader_running.exchange(true)) return false;
  // deps is copied but holds references, so the app, followed set and desktop must outlive the
  // thread.
  auto thread = spawn_thread("", [deps, frames = std::move(frames)] {
    read_focus_set(deps, frames);
    // Cleared only after the read ends, which lets the next start through.
    reader_running.store(false);
  });
  if (!thread) fatal("cannot start the focus-set reader: " + thread.error());
  thread->detach();
  return true;
}

}  // namespace kv::scan

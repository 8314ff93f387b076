/*
 * Scores a reader's read against a generated page's Expect, recording one pass or fail per
 * compared value under a field name in Fields. score_read first records whether the read has the
 * expected kind, then dispatches on the expected variant to the comparisons for that page. A
 * failed read or a wrong kind yields a null read, so most comparisons are still recorded, as
 * failures, lowering each field's rate instead of being skipped; Set's totals are the exception,
 * recorded only when there is a read. reader_fields lists every field name used.
 */
#include "pages/reader_score.hpp"

#include <algorithm>

#include "gallery/names.hpp"

namespace kvpages {

namespace {

namespace reads = kv::scan::reads;

// Eighteen bytes are six colours of three channels; a read of any other length fails outright.
bool flags_close(const std::array<u8, 18>& want, std::span<const u8> got, int tolerance) {
  if (got.size() != 18) return false;
  for (std::size_t i = 0; i < 18; ++i)
    if (std::abs(int{want[i]} - int{got[i]}) > tolerance) return false;
  return true;
}

// Read slots are matched by slot id, not by index; if several share an id the last wins. Marks and
// flags are indexed by the expected slot's position and scored only where the scene sets them.
void score_set(const Expect& e, const reads::Set& want, const reads::Set* got, int tolerance, Fields& f) {
  for (std::size_t i = 0; i < want.slots.size(); ++i) {
    const auto& w = want.slots[i];
    const kv::scan::SlotRead* g = nullptr;
    if (got)
      for (const auto& s : got->slots)
        if (s.slot == w.slot) g = &s;
    f["occupancy"].add(g != nullptr);
    f["points"].add(g && g->points == w.points);
    f["rating"].add(g && g->rating == w.rating);
    f["position"].add(g && g->position == w.position);
    if (i < e.marks.size() && e.marks[i]) f["mark"].add(g && g->first_owner_mark == *e.marks[i]);
    if (i < e.flags.size() && e.flags[i]) f["flag"].add(g && flags_close(*e.flags[i], g->flag_pixels, tolerance));
  }
  // Totals are compared only when there is a read, so a missing read does not count against them.
  if (got) {
    f["numbers"].add(got->total == want.total);
    f["numbers"].add(got->base == want.base);
    f["numbers"].add(got->bonus == want.bonus);
  }
}

// Matching is greedy in expected order and each read card is used at most once, so an early close
// match can take a card a later expected card would have matched exactly.
void score_cards(const std::vector<kv::scan::GridCard>& want, const std::vector<kv::scan::GridCard>* got, Fields& f) {
  std::vector<bool> used(got ? got->size() : 0, false);
  for (const auto& w : want) {
    // The read card of this name, else the nearest unused name within two letters.
    const kv::scan::GridCard* match = nullptr;
    if (got) {
      std::size_t best = got->size();
      // Starting at 3 with a strict less-than accepts only distances up to 2, and the first index
      // with the smallest distance wins: distances 2, 0, 1 pick index 1.
      kv::u64 best_distance = 3;
      const std::string folded = kv::gallery::fold_name(w.name);
      for (std::size_t i = 0; i < got->size(); ++i) {
        if (used[i]) continue;
        const kv::u64 d = kv::gallery::edit_distance(folded, kv::gallery::fold_name((*got)[i].name));
        if (d < best_distance) {
          best = i;
          best_distance = d;
        }
      }
      if (best < got->size()) {
        used[best] = true;
        match = &(*got)[best];
      }
    }
    f["found"].add(match != nullptr);
    // The card can be found through a folded, fuzzy match while the name itself still fails this
    // exact comparison.
    f["name"].add(match && match->name == w.name);
    f["rating"].add(match && match->rating == w.rating);
    f["position"].add(match && match->position == w.position);
    // Points are scored only where the expected card has them.
    if (w.points) f["points"].add(match && match->points == w.points);
  }
}

}  // namespace

// The field names score_read and its helpers record under.
const std::vector<std::string>& reader_fields() {
  static const std::vector<std::string> fields = {"kind",     "occupancy", "points", "rating", "position",
                                                  "mark",     "flag",      "found",  "name",   "numbers"};
  return fields;
}

Fields score_read(const Expect& e, const std::expected<kv::scan::ScreenRead, std::string>& read, int flag_tolerance) {
  Fields f;
  // A failed read counts as the wrong kind, and every comparison below then sees a null read.
  const bool same_kind = read && read->index() == e.read.index();
  f["kind"].add(same_kind);
  std::visit(
      [&](const auto& want) {
        using T = std::decay_t<decltype(want)>;
        // same_kind guarantees the read holds T, so std::get cannot throw here.
        const T* got = same_kind ? &std::get<T>(*read) : nullptr;
        if constexpr (std::is_same_v<T, reads::Set>) {
          score_set(e, want, got, flag_tolerance, f);
        } else if constexpr (std::is_same_v<T, reads::Pending>) {
          // A Pending page with no expected selection scores only its kind.
          if (want.selection) score_set(e, *want.selection, got && got->selection ? &*got->selection : nullptr, flag_tolerance, f);
        } else if constexpr (std::is_same_v<T, reads::Cards>) {
          score_cards(want.cards, got ? &got->cards : nullptr, f);
        } else if constexpr (std::is_same_v<T, reads::Swap>) {
          score_cards(want.cards, got ? &got->cards : nullptr, f);
          if (want.details) {
            const auto* g = got && got->details ? &*got->details : nullptr;
            const auto& w = *want.details;
            for (const bool ok : {g && g->total == w.total, g && g->total_delta == w.total_delta, g && g->base == w.base,
                                  g && g->base_delta == w.base_delta, g && g->bonus == w.bonus,
                                  g && g->bonus_delta == w.bonus_delta, g && g->left_points == w.left_points,
                                  g && g->right_points == w.right_points})
              f["numbers"].add(ok);
            for (const bool ok : {g && g->left_rating == w.left_rating, g && g->right_rating == w.right_rating})
              f["rating"].add(ok);
            for (const bool ok : {g && g->left_position == w.left_position, g && g->right_position == w.right_position})
              f["position"].add(ok);
          }
        } else if constexpr (std::is_same_v<T, reads::Summary>) {
          const auto& w = want.summary;
          const auto* g = got ? &got->summary : nullptr;
          for (const bool ok : {g && g->level == w.level, g && g->score == w.score, g && g->categories == w.categories,
                                g && g->sets == w.sets, g && g->s_ranks == w.s_ranks, g && g->items == w.items,
                                g && g->holographic == w.holographic, g && g->first_owner == w.first_owner})
            f["numbers"].add(ok);
        } else if constexpr (std::is_same_v<T, reads::List>) {
          // Entries are compared by position; score and progress pass or fail together as one
          // numbers result.
          for (std::size_t i = 0; i < want.entries.size(); ++i) {
            const auto* g = got && i < got->entries.size() ? &got->entries[i] : nullptr;
            f["numbers"].add(g && g->score == want.entries[i].score && g->progress == want.entries[i].progress);
            f["name"].add(g && g->name == want.entries[i].name);
          }
        } else if constexpr (std::is_same_v<T, reads::Bidding>) {
          f["name"].add(got && got->card.name == want.card.name);
          f["rating"].add(got && got->card.rating == want.card.rating);
          f["position"].add(got && got->card.position == want.card.position);
          f["numbers"].add(got && got->price == want.price);
        } else if constexpr (std::is_same_v<T, reads::BuyConfirm>) {
          f["numbers"].add(got && got->price == want.price);
        } else if constexpr (std::is_same_v<T, reads::OwnedActions>) {
          f["name"].add(got && got->name == want.name);
          f["numbers"].add(got && got->points == want.points);
        }
      },
      static_cast<const kv::scan::ReadVariant&>(e.read));
  return f;
}


}  // namespace kvpages

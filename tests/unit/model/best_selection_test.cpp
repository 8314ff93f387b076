/*
 * Checks search_best_model, which picks up to a given number of card indices for the highest
 * score_model total, against reference_search, a plain local search that rescores the whole
 * selection on every try. Hand-made cases cover too few cards, zero scores, first owners outside
 * the best 150, ties and pinned lineups, and a nation bonus. Sixty random clubs, compared index
 * for index, cover the rest.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "model/best_selection.hpp"
#include "model/score_model.hpp"
#include "support/club_gen.hpp"
#include "unit/model/builders.hpp"

namespace {

using namespace kv;
using namespace kv::model;
using modeltest::mc;

// The search exactly as written down, one full score model evaluation per try. The optimised
// search must return what this returns, index for index.
std::vector<std::size_t> reference_search(const std::vector<ModelCard>& cards, u64 slots,
                                          const std::vector<std::size_t>& pinned) {
  const std::size_t n = cards.size();
  std::vector<std::size_t> all(n);
  std::iota(all.begin(), all.end(), std::size_t{0});
  // With no more cards than slots every index comes back in input order, and nothing is scored.
  if (slots >= n) return all;
  auto total = [&](const std::vector<std::size_t>& sel) {
    std::vector<const ModelCard*> refs;
    for (const auto i : sel) refs.push_back(&cards[i]);
    return score_model(refs).total;
  };
  auto by_score = all;
  // Stable sort: cards with equal scores keep their input order, and the later tie-breaking relies
  // on this.
  std::ranges::stable_sort(by_score, [&](auto a, auto b) { return cards[a].score > cards[b].score; });
  std::vector<std::size_t> pool(by_score.begin(), by_score.begin() + std::min<std::size_t>(150, n));
  // Cards ranked below the best 150 join the pool only as first owners, so in the 150-plus-card
  // test the six first owners at indices 150 to 155 are all candidates.
  for (std::size_t i = 150; i < n; ++i) {
    if (cards[by_score[i]].first_owner) pool.push_back(by_score[i]);
  }
  // Pinned indices are added to the pool so that swaps can keep them or bring them back.
  for (const auto p : pinned) {
    if (std::ranges::find(pool, p) == pool.end()) pool.push_back(p);
  }
  // Up to three starting selections, tried in this order: best by score, first owners first and
  // then by score, and the pinned lineup as given.
  std::vector<std::vector<std::size_t>> starts;
  starts.emplace_back(pool.begin(), pool.begin() + std::min<std::size_t>(slots, pool.size()));
  auto owners = pool;
  std::ranges::stable_sort(owners, [&](auto a, auto b) {
    if (cards[a].first_owner != cards[b].first_owner) return cards[a].first_owner;
    return cards[a].score > cards[b].score;
  });
  starts.emplace_back(owners.begin(), owners.begin() + std::min<std::size_t>(slots, owners.size()));
  if (!pinned.empty()) starts.push_back(pinned);

  std::vector<std::size_t> best;
  u64 best_total = 0;
  // The start is copied into sel, so swaps never change the entries in starts.
  for (auto sel : starts) {
    u64 best_here = total(sel);
    // First-improvement hill climbing: each position tries every pool card not already selected
    // and keeps a swap only if it strictly raises the total. Up to 40 passes run, stopping after a
    // pass in which no swap is kept.
    for (int pass = 0; pass < 40; ++pass) {
      bool kept = false;
      for (std::size_t pos = 0; pos < sel.size(); ++pos) {
        for (const auto candidate : pool) {
          if (std::ranges::find(sel, candidate) != sel.end()) continue;
          const auto former = sel[pos];
          sel[pos] = candidate;
          const u64 t = total(sel);
          if (t > best_here) {
            best_here = t;
            kept = true;
          } else {
            sel[pos] = former;
          }
        }
      }
      if (!kept) break;
    }
    // Strictly greater, so an earlier start wins a tie, and if no start scores above 0 the result
    // stays empty, as the zero-score test expects.
    if (best_here > best_total) {
      best = sel;
      best_total = best_here;
    }
  }
  // The final order is by score, highest first; the stable sort keeps the selection's order for
  // equal scores, which gives {3, 2} in the pinned case.
  std::ranges::stable_sort(best, [&](auto a, auto b) { return cards[a].score > cards[b].score; });
  return best;
}

TEST(BestSelection, NoMoreCardsThanSlotsGivesAllInInputOrder) {
  const std::vector<ModelCard> cards = {mc(1), mc(3), mc(2)};
  EXPECT_EQ(search_best_model(cards, 3), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(search_best_model(cards, 5), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_TRUE(search_best_model({}, 0).empty());
}

TEST(BestSelection, NothingScoresGivesNothing) {
  const std::vector<ModelCard> cards(4, mc(0));
  EXPECT_TRUE(search_best_model(cards, 2).empty());
  EXPECT_TRUE(search_best_model(std::vector<ModelCard>{mc(5), mc(6)}, 0).empty());
}

TEST(BestSelection, AFirstOwnerBeyondTheBest150StillCounts) {
  std::vector<ModelCard> cards;
  for (int i = 0; i < 150; ++i) cards.push_back(mc(500 + i));
  for (int i = 0; i < 5; ++i) cards.push_back(mc(400, true));
  cards.push_back(mc(399, true));
  // Five first owners: 2,000 + 150 % = 5,000, above the best five by score (3,235).
  const auto best = search_best_model(cards, 5);
  // The five 400-point first owners are chosen, and the 399-point one at index 155 is not.
  EXPECT_EQ(best, (std::vector<std::size_t>{150, 151, 152, 153, 154}));
  EXPECT_EQ(best, reference_search(cards, 5, {}));
}

TEST(BestSelection, TiesKeepTheEarlierStartAndTheInputOrder) {
  // Both starts total 200; the by-score start comes first. No swap keeps a total unchanged.
  const std::vector<ModelCard> cards = {mc(100), mc(100), mc(100, true), mc(100, true)};
  EXPECT_EQ(search_best_model(cards, 2), (std::vector<std::size_t>{0, 1}));
  // The pinned lineup wins only when strictly better.
  const std::vector<std::size_t> pinned = {3, 2};
  EXPECT_EQ(search_best_model(cards, 2, pinned), (std::vector<std::size_t>{0, 1}));
  // Two versions of one player (Multiples!: 200 + 10 %) that single swaps from the other starts
  // never reach: only the pinned lineup finds them; equal scores keep the selection's order.
  std::vector<ModelCard> linked = {mc(100), mc(100), mc(100), mc(100)};
  // A shared base_id makes cards 2 and 3 two versions of one player.
  linked[2].base_id = linked[3].base_id = 77;
  EXPECT_EQ(search_best_model(linked, 2), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(search_best_model(linked, 2, pinned), (std::vector<std::size_t>{3, 2}));
  EXPECT_EQ(search_best_model(linked, 2, pinned), reference_search(linked, 2, pinned));
}

TEST(BestSelection, SwapsTowardCombinations) {
  // Five cards of one nation beat the five highest scores once their bonus counts.
  std::vector<ModelCard> cards;
  for (int i = 0; i < 5; ++i) cards.push_back(mc(1000 - i));
  for (int i = 0; i < 5; ++i) {
    cards.push_back(mc(990, true));
    cards.back().nation = 9;
  }
  const auto best = search_best_model(cards, 5);
  EXPECT_EQ(best, (std::vector<std::size_t>{5, 6, 7, 8, 9}));
  EXPECT_EQ(best, reference_search(cards, 5, {}));
}

TEST(BestSelection, SameAsTheReferenceOnRandomClubs) {
  const auto db = gallery_sets::load_set_database();
  kvtest::Rng rng(2024);
  const std::vector<u64> slot_counts = {1, 4, 5, 7, 10, 15, 20, 30};
  for (int round = 0; round < 60; ++round) {
    // Rounds 0, 10, 20 and so on use more than 150 cards, which exercises the pool cut-off.
    const std::size_t n = round % 10 == 0 ? 150 + rng.below(60) : 5 + rng.below(80);
    std::vector<ModelCard> cards;
    for (std::size_t i = 0; i < n; ++i) cards.push_back(modeltest::random_model_card(rng, db));
    const u64 slots = rng.pick(slot_counts);
    std::vector<std::size_t> pinned;
    if (rng.percent(40)) {
      // Indices are drawn with repeats and then deduplicated, so a pinned lineup may hold fewer
      // cards than there are slots.
      for (std::size_t i = 0; i < std::min<std::size_t>(slots, n) && i < n; ++i) pinned.push_back(rng.below(n));
      std::ranges::sort(pinned);
      pinned.erase(std::unique(pinned.begin(), pinned.end()), pinned.end());
    }
    ASSERT_EQ(search_best_model(cards, slots, pinned), reference_search(cards, slots, pinned))
        << "round " << round << ", " << n << " cards, " << slots << " slots";
  }
}

}  // namespace

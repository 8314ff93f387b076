#include "model/best_selection.hpp"

#include <algorithm>
#include <numeric>

#include "model/selection_scorer.hpp"

namespace kv::model {

namespace {

struct Improved {
  std::vector<u32> selection;  // members of the scorer
  u64 total = 0;
};

// Single-card swaps, position by position, over the whole pool, until a pass keeps none. A swap
// stays only when it raises the total strictly.
Improved improve(SelectionScorer& scorer, std::vector<u32> sel) {
  std::vector<u32> in_sel(scorer.size(), 0);  // counts: a pinned lineup may repeat an index
  for (const u32 m : sel) ++in_sel[m];
  u64 best_here = scorer.total(sel);
  const auto members = static_cast<u32>(scorer.size());
  for (std::size_t pass = 0; pass < search_max_passes; ++pass) {
    bool kept = false;
    for (std::size_t pos = 0; pos < sel.size(); ++pos) {
      // Only this position changes while the pool is scanned, so the rest is set aside once.
      scorer.exclude(sel, pos);
      for (u32 m = 0; m < members; ++m) {
        if (in_sel[m] != 0) continue;
        const u64 total = scorer.total_with(m);
        if (total > best_here) {
          --in_sel[sel[pos]];
          sel[pos] = m;
          ++in_sel[m];
          best_here = total;
          kept = true;
        }
      }
    }
    if (!kept) break;
  }
  return {std::move(sel), best_here};
}

}  // namespace

std::vector<std::size_t> search_best_model(std::span<const ModelCard> cards, u64 slots,
                                           std::span<const std::size_t> pinned) {
  const std::size_t n = cards.size();
  if (slots >= n) {
    std::vector<std::size_t> all(n);
    std::iota(all.begin(), all.end(), std::size_t{0});
    return all;
  }

  std::vector<std::size_t> by_score(n);
  std::iota(by_score.begin(), by_score.end(), std::size_t{0});
  std::ranges::stable_sort(by_score, [&](std::size_t a, std::size_t b) { return cards[a].score > cards[b].score; });

  // The pool: the best cards by score, every first owner beyond them, and the pinned lineup.
  std::vector<std::size_t> pool;
  std::vector<u32> member_of(n, ~u32{0});
  auto join = [&](std::size_t index) {
    if (member_of[index] != ~u32{0}) return;
    member_of[index] = static_cast<u32>(pool.size());
    pool.push_back(index);
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (i < search_pool_size || cards[by_score[i]].first_owner) join(by_score[i]);
  }
  std::vector<u32> pinned_members;
  for (const std::size_t index : pinned) {
    if (index >= n) continue;  // never from the callers; an index without a card cannot be scored
    join(index);
    pinned_members.push_back(member_of[index]);
  }

  SelectionScorer scorer(cards, pool);
  const std::size_t take = std::min<std::size_t>(slots, pool.size());
  std::vector<std::vector<u32>> starts;
  {
    std::vector<u32> first(take);
    std::iota(first.begin(), first.end(), u32{0});
    starts.push_back(std::move(first));

    std::vector<u32> owners_first(pool.size());
    std::iota(owners_first.begin(), owners_first.end(), u32{0});
    std::ranges::stable_sort(owners_first, [&](u32 a, u32 b) {
      const ModelCard& x = cards[pool[a]];
      const ModelCard& y = cards[pool[b]];
      if (x.first_owner != y.first_owner) return x.first_owner;
      return x.score > y.score;
    });
    owners_first.resize(take);
    starts.push_back(std::move(owners_first));

    if (!pinned.empty()) starts.push_back(std::move(pinned_members));
  }

  std::vector<u32> best;
  u64 best_total = 0;
  for (auto& start : starts) {
    auto improved = improve(scorer, std::move(start));
    if (improved.total > best_total) {
      best = std::move(improved.selection);
      best_total = improved.total;
    }
  }

  std::vector<std::size_t> result;
  result.reserve(best.size());
  for (const u32 m : best) result.push_back(pool[m]);
  std::ranges::stable_sort(result, [&](std::size_t a, std::size_t b) { return cards[a].score > cards[b].score; });
  return result;
}

}  // namespace kv::model

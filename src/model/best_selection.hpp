// The best-selection search: which `slots` cards of a set give the highest score model total.
// The bonus tags reward combinations, so the best selection is not simply the highest-scoring
// cards: a deterministic local search starts from a few plausible selections and improves each by
// single-card swaps until no swap helps. The same cards in the same order always give the same
// selection.
#pragma once

#include <span>
#include <vector>

#include "model/set_cards.hpp"

namespace kv::model {

inline constexpr std::size_t search_pool_size = 150;   // best cards by score in the pool
inline constexpr std::size_t search_max_passes = 40;   // improvement passes per start

// cards: the candidates, addressed by index. pinned: indices that must be tried as a selection of
// their own (the observed in-game lineup); empty for none. Answers the selected indices, highest
// score first; every index in input order when there are no more cards than slots; empty when no
// start totals above 0.
std::vector<std::size_t> search_best_model(std::span<const ModelCard> cards, u64 slots,
                                           std::span<const std::size_t> pinned = {});

}  // namespace kv::model

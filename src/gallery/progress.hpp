// Set progress from what the game shows besides set pages: a pack opening, a purchase, the card
// grid of a swap page. Facts become changes of the club record (how and when a card was
// acquired, collected, first-owner facts from the source: a packed card is a first-owner card, a
// bought one is not) and what the interface tells the user about them: how much each card lifts
// the best score of the sets it belongs to. Also keeps a set's box of unselected cards consistent
// with the points seen on its page, and previews a swap page's swap against the score model.
//
// All of it runs under the club-record lock held by the caller.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/types.hpp"
#include "gallery/names.hpp"
#include "gallery/page_report.hpp"
#include "gallery/read_cards.hpp"
#include "store/store.hpp"

namespace kv::gallery {

// An acquisition is kept this long, so "got" rows and the first source stay for recent cards.
inline constexpr u64 acquisition_keep_ms = 30ull * 24 * 60 * 60 * 1000;

// Applies a fact about the cards (source "pack", "bought", or any other text that only records
// the acquisition) and saves the record. The impacts: upgraded first, then by gain.
std::vector<Impact> apply_set_facts(store::Store& store, std::string_view source, std::span<const DefId> def_ids);

// A purchase confirmed in game, as the report the tracking loop sends.
PageChanged apply_bought_fact(store::Store& store, DefId def_id);

// Drops from the set's box of unselected cards those whose points the page cannot account for.
// histogram: points value -> number of the set's collected cards with that score.
void reconcile_set_selection(store::Store& store, std::string_view set_key, const std::map<u64, u64>& histogram);

// What the model makes of the swap a swap page shows; none when the page or the stored reading
// does not allow it. Logs one line when it gives advice.
std::optional<SwapAdvice> swap_preview(const std::optional<SwapDetails>& details, const store::Store& store,
                                       std::string_view set_key, std::span<const GridCard> page_cards,
                                       std::span<const NameCandidate> candidates);

}  // namespace kv::gallery

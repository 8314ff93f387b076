// The "Buy next" list of one set: which cards the user should get next, and how the set's best
// selection compares with the lineup the game shows. Two kinds of rows: cards got recently that
// belong in the best selection but are not in the game's lineup yet ("got" rows), and cards the
// user does not have, each with the points it would add to the set's best score.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gallery_sets/gallery_sets.hpp"
#include "model/gallery_inputs.hpp"
#include "model/set_summary.hpp"

namespace kv::model {

inline constexpr std::size_t shopping_candidate_limit = 60;  // uncollected cards scored
inline constexpr std::size_t shopping_row_limit = 30;
inline constexpr std::size_t shopping_swap_limit = 3;  // best cards outside the lineup for swaps
inline constexpr u64 excluded_candidate_rareflag = 43;  // never offered as a row

struct ShoppingEntry {
  SetCard card;
  u64 gain = 0;
  bool got = false;  // a card already collected
  std::optional<std::string> got_source;

  bool operator==(const ShoppingEntry&) const = default;
};

struct SelectionCard {
  SetCard card;
  std::optional<bool> in_selection;  // in the game's lineup; null when that lineup is not established

  bool operator==(const SelectionCard&) const = default;
};

// One step from the game's lineup toward the best selection; no out card: added to a free slot.
struct BestSwap {
  std::optional<SetCard> out;
  SetCard into;
  i64 gain = 0;

  bool operator==(const BestSwap&) const = default;
};

struct BestSelection {
  u64 total = 0;
  u64 base = 0;
  u64 bonus = 0;
  std::optional<u64> ingame;  // the total read on the set page
  std::optional<u64> gain;    // over ingame, when the model reproduces the game's lineup exactly
  std::vector<SelectionCard> cards;
  std::vector<TagRow> tags;  // the counted tags
  std::vector<BestSwap> swaps;

  bool operator==(const BestSelection&) const = default;
};

struct ShoppingList {
  std::string key;
  std::string name;
  u64 slots = 0;
  u64 collected = 0;
  u64 missing = 0;
  u64 score = 0;
  std::vector<ShoppingEntry> entries;
  std::optional<BestSelection> best;  // none without a collected card

  bool operator==(const ShoppingList&) const = default;
};

// None when the key names no set of the database or the set's category is not there.
std::optional<ShoppingList> compute_shopping_list(const gallery_sets::SetsFile& db, const GalleryInputs& inputs,
                                                  std::string_view key);
// The same with the embedded database.
std::optional<ShoppingList> compute_shopping_list(const GalleryInputs& inputs, std::string_view key);

// The points an uncollected card would add to the best selection (added to a free slot, or in
// place of whichever card it replaces best); 0 when it adds nothing.
u64 candidate_gain(const ModelCard& candidate, std::span<const ModelCard* const> best, u64 slots, u64 best_total);

void put(json::Writer& w, const ShoppingEntry& x);
void put(json::Writer& w, const SelectionCard& x);
void put(json::Writer& w, const BestSwap& x);
void put(json::Writer& w, const BestSelection& x);
void put(json::Writer& w, const ShoppingList& x);

}  // namespace kv::model

// A set's summary: everything the interface shows about one set. It joins three sources that
// can disagree, the model (the best selection of the collected cards), the set's in-game page as
// read on screen (`SetObs`) and the set's row on the game's set list (`ListObs`), and settles
// which one wins for each number.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gallery_sets/gallery_sets.hpp"
#include "gallery_sets/set_filter.hpp"
#include "model/score_model.hpp"
#include "model/set_cards.hpp"
#include "model/slot_match.hpp"

namespace kv::model {

using Prices = std::map<u64, store::Price>;
using SetObsMap = std::map<std::string, store::SetObs>;

// A card as the interface shows it.
struct SetCard {
  u64 def_id = 0;  // for an unidentified lineup slot: the bitwise NOT of the slot index
  std::optional<std::string> name;
  std::optional<u64> rating;
  std::optional<std::string> position;
  u64 score = 0;
  std::optional<u64> rareflag;
  bool holo = false;
  FirstOwnerState first_owner = FirstOwnerState::none;
  std::optional<u64> slot;  // only for an unidentified lineup slot
  std::optional<u64> price;
  std::optional<u64> price_at;  // ms

  bool operator==(const SetCard&) const = default;
};

struct SetSwap {
  SetCard out;
  SetCard into;

  bool operator==(const SetSwap&) const = default;
};

struct GradeInfo {
  std::optional<std::string> grade;  // the reached grade
  std::optional<gallery_sets::GradeStep> next;
  u64 points_to_next = 0;

  bool operator==(const GradeInfo&) const = default;
};

// What the set's page showed in game.
struct IngameResult {
  std::optional<u32> total;
  std::optional<u32> base;
  std::optional<u32> bonus;
  bool verified = false;
  u64 slots = 0;
  u64 identified = 0;
  u64 ambiguous = 0;
  u64 in_box = 0;  // collected cards the game lists as left out of the lineup
  bool user_swapped = false;
  std::optional<u64> seen_at;  // ms
  bool exact = false;          // the model reproduces the read total

  bool operator==(const IngameResult&) const = default;
};

struct SetSummary {
  u64 best_model = 0;
  std::string key;
  std::string name;
  std::string kind;
  u64 slots = 0;
  bool tracked = false;
  u64 total = 0;
  u64 collected = 0;
  u64 missing = 0;
  bool complete = false;
  u64 base = 0;
  u64 bonus = 0;
  u64 score = 0;
  bool from_ingame = false;
  std::vector<TagRow> tags;
  std::optional<GradeInfo> grade;
  std::vector<gallery_sets::GradeStep> ladder;
  u64 tokens = 0;
  u64 max_tokens = 0;
  bool verified = false;
  std::vector<SetCard> lineup;
  std::vector<SetCard> top_missing;
  std::optional<IngameResult> ingame;
  std::optional<store::ListObs> listed;
  std::vector<SetSwap> swaps;

  bool operator==(const SetSummary&) const = default;
};

inline constexpr std::size_t top_missing_limit = 12;

SetCard set_card_from_gallery_card(const store::GalleryCard& card, const FirstOwnerFacts& facts, const Prices& prices);
// set_obs gives an unidentified slot's read rating and position.
SetCard set_card_from_slot(const ModelSlot& slot, const FirstOwnerFacts& facts, const Prices& prices,
                           const store::SetObs* set_obs);
// The card shown for unidentified lineup slot i.
SetCard observed_slot_card(u64 index, const store::SetObs& set_obs);

// The set observation with its unidentified slots filled by lineup matching.
struct MatchedObs {
  store::SetObs obs;
  SlotMatchStatus status = SlotMatchStatus::no_total_match;
};
std::optional<MatchedObs> matched_set_obs(std::span<const store::GalleryCard* const> collected,
                                          const store::SetObs* set_obs, const FirstOwnerFacts& facts);

// A set's cards, highest score first (stable), split into collected and missing.
struct CardsByScore {
  std::vector<const store::GalleryCard*> collected;
  std::vector<const store::GalleryCard*> missing;
};
CardsByScore order_by_score(std::span<const store::GalleryCard* const> cards);

// A set's best selection as every view computes it: lineup matching, the model slots with the
// observed lineup first and pinned, the search and the score of the result.
struct SetSelection {
  std::optional<MatchedObs> matched;
  ModelSlots slots;
  std::vector<ModelCard> cards;   // one per model slot
  std::vector<std::size_t> best;  // indices into slots and cards, highest score first
  ModelScore score;               // of the best cards

  std::vector<const ModelCard*> best_cards() const;
  // Lineup slots the best selection leaves out, ascending.
  std::vector<std::size_t> lineup_outs() const;
  // Best slots outside the lineup, in result order.
  std::vector<std::size_t> best_intos() const;
};
SetSelection select_best(std::span<const store::GalleryCard* const> collected, u64 set_slots,
                         const store::SetObs* set_obs, const FirstOwnerFacts& facts);

// cards: the Gallery cards that match the set, in any order.
SetSummary summarize_set(const gallery_sets::SetDef& set, std::span<const store::GalleryCard* const> cards,
                         const FirstOwnerFacts& facts, const Prices& prices, const store::SetObs* set_obs,
                         const store::ListObs* listed);

// The set's summary from a club record, exactly as the overview computes it; none when the key or
// its category is not in the database.
std::optional<SetSummary> summarize_set_by_key(const gallery_sets::SetsFile& db, const store::Snapshot& snapshot,
                                               std::string_view key);

// The score model total of the lineup read on the set's page, when every slot can be named.
std::optional<u64> ingame_set_score(const gallery_sets::SetsFile& db, std::string_view key,
                                    const gallery_sets::Gallery& gallery, const FirstOwnerFacts& facts,
                                    const gallery_sets::TeamLinks& team_links, const SetObsMap& set_obs);

void put(json::Writer& w, const SetCard& x);
void put(json::Writer& w, const SetSwap& x);
void put(json::Writer& w, const GradeInfo& x);
void put(json::Writer& w, const IngameResult& x);
void put(json::Writer& w, const SetSummary& x);

}  // namespace kv::model

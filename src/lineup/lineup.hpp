// Naming the slots of a set page by elimination. A set page shows, for each slot, the card's
// points and what the screen reader could make out of its rating, position, first-owner mark and
// nation flag; player names are not read there. Slots with identical read attributes form a
// group; a group is named when exactly as many cards fit it as it has slots, and cards inside a
// group are told apart by the colours of their nation flags. The matcher also yields first-owner
// facts (a card sitting in a marked slot is a first-owner card) and stores nothing itself.
//
// The search that fills the slots left unnamed against the game's total (match_observed_slots)
// lives with the set model, which scores its assignments.
//
// Pure functions of their arguments; callers hold whatever lock guards the record they came from.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "base/types.hpp"
#include "store/records.hpp"

namespace kv::lineup {

using store::DefId;

// The largest flag distance at which a card's flag is taken to be the one read, and the factor by
// which every other card must lie farther away.
inline constexpr f32 flag_match_limit = 60.0f;
inline constexpr f32 flag_margin_factor = 2.0f;

// Nation id -> the signature (mean flag pixels) of that nation's flag as read on set pages.
using FlagMap = std::map<u64, std::vector<f32>>;

// One card offered to the matcher, from a Gallery card of the set.
struct LineupCard {
  std::optional<u64> nation;
  std::optional<std::string> position;
  std::optional<u32> rating;
  DefId def_id = 0;
  u32 points = 0;  // the card's Gallery score: its points on a set page

  bool operator==(const LineupCard&) const = default;
};

// The matcher's card for a Gallery card (numbers cut to 32 bits where the field is 32-bit).
LineupCard lineup_card(const store::GalleryCard& card);

struct LineupResult {
  std::map<u64, DefId> identified;        // slot index -> def id
  std::map<DefId, bool> first_owner;      // def id -> the mark of the slot(s) it sits in
  u64 ambiguous = 0;                      // slots left unnamed
  std::set<u64> singles;                  // slots named because their group had one slot and one card

  bool operator==(const LineupResult&) const = default;
};

// The Euclidean distance between read flag pixels and a signature over their common length,
// summed in index order in 32-bit floating point; 0 when they share no length.
f32 flag_distance(std::span<const u8> pixels, std::span<const f32> sig);

// slots: the set page's observed slots (a slot is known by its index in this list). excluded:
// cards the game shows outside the selection. partial: the candidates are not all of the set's
// cards, so a group may use fewer cards than it has slots.
LineupResult read_set_lineup(std::span<const store::SlotObs> slots, std::span<const LineupCard> candidates,
                             const std::set<DefId>& excluded, bool partial, const FlagMap& flags);

// Groups of slot indices, most-read first (stable): a group's weight is the number of attributes
// (rating, position) read on its first slot.
void order_slot_groups(std::span<const store::SlotObs> slots, std::vector<std::vector<u64>>& groups);

// Whether a card can sit in a slot: same points, the rating and position where they were read,
// and not used by another slot yet.
bool lineup_candidate_fits(const store::SlotObs& slot, const std::set<DefId>& used, const LineupCard& card);

// Whether the card's nation has a signature within the limit of the slot's pixels.
bool flag_within_limit(const FlagMap& flags, std::span<const u8> pixels, const LineupCard& card);

}  // namespace kv::lineup

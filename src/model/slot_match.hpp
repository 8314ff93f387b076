// Naming the unidentified slots of a set page with the user's collected cards. Player names are
// not read there, only each slot's points, rating, position and first-owner mark; so the slots are
// filled by a bounded search for an assignment whose score model total equals the total the game
// shows, and slots whose card is the only one consistent with that total are reported as certain.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "model/set_cards.hpp"

namespace kv::model {

// Bounds of the search; whichever comes first ends it.
inline constexpr u64 slot_search_max_steps = 20'000;
inline constexpr u64 slot_search_max_complete = 1'500;
inline constexpr auto slot_search_deadline = std::chrono::milliseconds(30);  // monotonic clock

enum class SlotMatchStatus : u8 {
  already_identified = 0,  // every slot was identified before; nothing done
  reproduces_total = 1,    // an assignment reproduces the game's total
  no_total_match = 2,      // a complete assignment, but none reproduces the total (or none is known)
};

struct SlotMatch {
  std::map<u64, DefId> identified;  // slot index -> def id: those identified before plus the new ones
  SlotMatchStatus status = SlotMatchStatus::no_total_match;
  std::set<u64> certain;  // slots whose card is the only one consistent with the total

  bool operator==(const SlotMatch&) const = default;
};

// cards: the set's collected Gallery cards. No answer when the page has no slots, a slot has no
// fitting card, or the slots cannot all get distinct cards.
std::optional<SlotMatch> match_observed_slots(std::span<const store::GalleryCard* const> cards,
                                              const store::SetObs& obs, const FirstOwnerFacts& facts);

// The cards, in list order, that can sit in observed slot `slot`.
std::vector<const store::GalleryCard*> slot_candidates(std::span<const store::GalleryCard* const> cards,
                                                       const store::SetObs& obs, const FirstOwnerFacts& facts,
                                                       u64 slot);

}  // namespace kv::model

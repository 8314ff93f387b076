// The cards of the set model: what the club record's first-owner facts say of a card, the
// compact card the score model works on (`ModelCard`), and a set's model slots, which put the
// lineup read on the set's in-game page in front of the other cards so that the model can score
// what the game shows, including slots whose card was not identified.
//
// Everything here is a pure function of its arguments; callers hold whatever lock guards them.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/types.hpp"
#include "json/json.hpp"
#include "store/records.hpp"

namespace kv::model {

using store::DefId;

// A card's first-owner state as the interface shows it. Declared in the interface's order.
enum class FirstOwnerState : u8 { known, manual, manual_no, scanned, scanned_no, club_no, unknown, none };

std::string_view first_owner_state_name(FirstOwnerState state);
void put(json::Writer& w, FirstOwnerState state);

// A read-only view of the club record's four first-owner collections (of a `Snapshot` or of its
// copies in `GalleryInputs`). The collections must outlive the view.
struct FirstOwnerFacts {
  const std::set<DefId>& first_owner;                  // known first-owner cards
  const std::map<DefId, bool>& first_owner_manual;     // the user's own setting
  const std::map<DefId, bool>& first_owner_scanned;    // what a set page showed
  const std::set<DefId>& first_owner_club_no;          // the club data says "not first owner"

  static FirstOwnerFacts of(const store::Snapshot& snapshot) {
    return {snapshot.first_owner, snapshot.first_owner_manual, snapshot.first_owner_scanned,
            snapshot.first_owner_club_no};
  }
};

bool is_first_owner(const FirstOwnerFacts& facts, DefId def_id);
// The set observation stored under exactly this key, open for change; null when there is none.
inline store::SetObs* set_obs_for_key(std::map<std::string, store::SetObs>& set_obs, std::string_view key) {
  const auto it = set_obs.find(std::string(key));
  return it == set_obs.end() ? nullptr : &it->second;
}
FirstOwnerState first_owner_state(const FirstOwnerFacts& facts, DefId def_id, bool collected);

// Whether every observed slot of a set page has its card named.
inline bool every_slot_identified(const store::SetObs& obs) {
  for (std::size_t i = 0; i < obs.slots.size(); ++i) {
    if (!obs.identified.contains(i)) return false;
  }
  return true;
}

// One card as the score model sees it; never serialised.
struct ModelCard {
  std::optional<u64> nation;
  std::optional<u64> team;
  std::optional<u64> league;
  std::optional<u64> base_id;  // the player behind all his card versions: def_id & 0xFFFFFF
  std::optional<u64> rareflag;
  std::optional<u64> rating;
  std::optional<u64> weak_foot;
  std::optional<u64> skill_moves;
  std::vector<std::string> positions;
  u64 score = 0;
  bool holo = false;
  bool first_owner = false;

  bool operator==(const ModelCard&) const = default;
};

inline constexpr u64 base_id_mask = 0xFFFFFF;

ModelCard to_model_card(const store::GalleryCard& card, const FirstOwnerFacts& facts);
// The same, except that a card whose state is "club_no" or "unknown" (and that is not holo)
// takes the first-owner mark read for its slot.
ModelCard to_model_card_assuming(const store::GalleryCard& card, bool assumption, const FirstOwnerFacts& facts);

// A set's model input entry: a Gallery card (with the first-owner mark of the slot it was read
// in, if any), or a lineup slot read in game whose card was not identified.
struct CardSlot {
  const store::GalleryCard* card = nullptr;
  std::optional<bool> assumption;
};
struct ObservedSlot {
  u64 index = 0;  // in the observed lineup
  u32 points = 0;
  bool first_owner = false;
};
using ModelSlot = std::variant<CardSlot, ObservedSlot>;

struct ModelSlots {
  std::vector<ModelSlot> slots;
  std::size_t lineup_len = 0;  // slots at the front that come from the observed lineup
};

// cards: the set's Gallery cards as the caller chose them; set_obs: the set's observation or null.
ModelSlots build_model_slots(std::span<const store::GalleryCard* const> cards, const store::SetObs* set_obs);

ModelCard slot_to_model_card(const ModelSlot& slot, const FirstOwnerFacts& facts);
std::vector<ModelCard> slots_to_model_cards(const ModelSlots& slots, const FirstOwnerFacts& facts);

// The score a slot stands for: its card's score or an observed slot's points.
u64 slot_score(const ModelSlot& slot);

}  // namespace kv::model

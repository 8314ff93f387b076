/*
 * Turns a club record's first-owner facts and a set's Gallery cards into the score model's input.
 * The first-owner checks weigh a page scan first, then the known-first-owner set, then the user's
 * manual setting; the club's "not first owner" list only names a state. build_model_slots puts the
 * read lineup in front, as identified cards or bare observed slots, and appends the leftover
 * cards; slot_to_model_card turns each slot into a ModelCard.
 */
#include "model/set_cards.hpp"

#include <array>
#include <unordered_map>

namespace kv::model {

std::string_view first_owner_state_name(FirstOwnerState state) {
  // The names are indexed by the enum's numeric value, so their order must follow its declaration:
  // scanned_no, value 4, gives "scanned_no".
  static constexpr std::array<std::string_view, 8> names = {"known",      "manual",  "manual_no", "scanned",
                                                            "scanned_no", "club_no", "unknown",   "none"};
  return names[static_cast<std::size_t>(state)];
}

void put(json::Writer& w, FirstOwnerState state) { w.string(first_owner_state_name(state)); }

bool is_first_owner(const FirstOwnerFacts& facts, DefId d) {
  // A scan that saw no mark is overruled only by the club data proving first ownership.
  if (const auto scanned = facts.first_owner_scanned.find(d); scanned != facts.first_owner_scanned.end())
    return scanned->second || facts.first_owner.contains(d);
  // Without a scan, the known set wins over any manual setting; the club's "not first owner" list
  // is never read here, as it could only lead to false.
  if (facts.first_owner.contains(d)) return true;
  if (const auto manual = facts.first_owner_manual.find(d); manual != facts.first_owner_manual.end())
    return manual->second;
  return false;
}

FirstOwnerState first_owner_state(const FirstOwnerFacts& facts, DefId d, bool collected) {
  if (const auto scanned = facts.first_owner_scanned.find(d); scanned != facts.first_owner_scanned.end()) {
    if (scanned->second) return FirstOwnerState::scanned;
    return facts.first_owner.contains(d) ? FirstOwnerState::known : FirstOwnerState::scanned_no;
  }
  if (facts.first_owner.contains(d)) return FirstOwnerState::known;
  if (const auto manual = facts.first_owner_manual.find(d); manual != facts.first_owner_manual.end())
    return manual->second ? FirstOwnerState::manual : FirstOwnerState::manual_no;
  // Reached only with no scan, no known entry and no manual setting; a collected card found
  // nowhere is unknown, an uncollected one none.
  if (facts.first_owner_club_no.contains(d)) return FirstOwnerState::club_no;
  return collected ? FirstOwnerState::unknown : FirstOwnerState::none;
}

ModelCard to_model_card(const store::GalleryCard& card, const FirstOwnerFacts& facts) {
  ModelCard m;
  m.nation = card.nation;
  m.team = card.team;
  m.league = card.league;
  // Keeps the low 24 bits: a def id of 0x2A000123 gives 0x000123.
  m.base_id = card.def_id & base_id_mask;
  m.rareflag = card.rareflag;
  m.rating = card.rating;
  m.weak_foot = card.weak_foot;
  m.skill_moves = card.skill_moves;
  // The position list is preferred, then the single position; with neither, positions stay empty.
  if (!card.positions.empty()) m.positions = card.positions;
  else if (card.position) m.positions = {*card.position};
  m.score = card.score;
  m.holo = card.holo;
  m.first_owner = is_first_owner(facts, card.def_id);
  return m;
}

ModelCard to_model_card_assuming(const store::GalleryCard& card, bool assumption, const FirstOwnerFacts& facts) {
  ModelCard m = to_model_card(card, facts);
  // A holo card keeps what to_model_card found; an uncollected card (none) keeps false, and
  // scanned, known and manual states keep their own answer.
  if (!card.holo) {
    // Only a card the record knows nothing definite about takes what its slot showed.
    const auto state = first_owner_state(facts, card.def_id, card.collected);
    if (state == FirstOwnerState::club_no || state == FirstOwnerState::unknown) m.first_owner = assumption;
  }
  return m;
}

ModelSlots build_model_slots(std::span<const store::GalleryCard* const> cards, const store::SetObs* set_obs) {
  ModelSlots out;
  // Without a verified observation that has slots, each card becomes a plain slot in the given
  // order and lineup_len stays 0, so nothing is pinned.
  if (!set_obs || !set_obs->verified || set_obs->slots.empty()) {
    out.slots.reserve(cards.size());
    for (const auto* card : cards) out.slots.emplace_back(CardSlot{card, std::nullopt});
    return out;
  }

  std::unordered_map<DefId, std::size_t> by_def;  // def id -> position in cards
  by_def.reserve(cards.size());
  // try_emplace keeps the first index when a def id repeats.
  for (std::size_t i = 0; i < cards.size(); ++i) by_def.try_emplace(cards[i]->def_id, i);

  std::vector<bool> used(cards.size(), false);
  std::vector<u32> unidentified_points;
  out.slots.reserve(cards.size() + set_obs->slots.size());
  for (std::size_t i = 0; i < set_obs->slots.size(); ++i) {
    const auto& slot = set_obs->slots[i];
    const auto identified = set_obs->identified.find(i);
    // A slot counts as identified only if its named card is among the given cards; otherwise it
    // becomes an observed slot with its read points.
    const auto card = identified == set_obs->identified.end() ? by_def.end() : by_def.find(identified->second);
    if (card != by_def.end()) {
      out.slots.emplace_back(CardSlot{cards[card->second], slot.first_owner});
      used[card->second] = true;
    } else {
      out.slots.emplace_back(ObservedSlot{i, slot.points, slot.first_owner});
      unidentified_points.push_back(slot.points);
    }
  }

  // Each unidentified slot is taken to hold one of the remaining cards with exactly its points,
  // preferably one the game did not list among the cards left out of the lineup.
  for (const u32 points : unidentified_points) {
    std::optional<std::size_t> pick;
    std::optional<std::size_t> first_with_points;
    for (std::size_t i = 0; i < cards.size(); ++i) {
      if (used[i] || cards[i]->score != points) continue;
      if (!first_with_points) first_with_points = i;
      if (!set_obs->unselected.contains(cards[i]->def_id)) {
        pick = i;
        break;
      }
    }
    if (!pick) pick = first_with_points;
    // The pick is only marked used: its observed slot already stands for it, so it must not be
    // appended again. Example: points 30 with remaining B(30, left out) and C(30) picks C, and B
    // goes to the tail; with no card of those points nothing is consumed.
    if (pick) used[*pick] = true;
  }

  out.lineup_len = set_obs->slots.size();
  for (std::size_t i = 0; i < cards.size(); ++i) {
    if (!used[i]) out.slots.emplace_back(CardSlot{cards[i], std::nullopt});
  }
  return out;
}

ModelCard slot_to_model_card(const ModelSlot& slot, const FirstOwnerFacts& facts) {
  if (const auto* card_slot = std::get_if<CardSlot>(&slot)) {
    if (card_slot->assumption) return to_model_card_assuming(*card_slot->card, *card_slot->assumption, facts);
    return to_model_card(*card_slot->card, facts);
  }
  // An observed slot gives a card with only its points and read mark; every other attribute stays
  // empty.
  const auto& observed = std::get<ObservedSlot>(slot);
  ModelCard m;
  m.score = observed.points;
  m.first_owner = observed.first_owner;
  return m;
}

std::vector<ModelCard> slots_to_model_cards(const ModelSlots& slots, const FirstOwnerFacts& facts) {
  std::vector<ModelCard> out;
  out.reserve(slots.slots.size());
  for (const auto& slot : slots.slots) out.push_back(slot_to_model_card(slot, facts));
  return out;
}

u64 slot_score(const ModelSlot& slot) {
  if (const auto* card_slot = std::get_if<CardSlot>(&slot)) return card_slot->card->score;
  return std::get<ObservedSlot>(slot).points;
}

}  // namespace kv::model

/*
 * Fills the unidentified slots of an observed set page with collected cards. Each slot gets its
 * fitting cards from slot_candidates. A bipartite matching first checks that every slot can have a
 * distinct card and gives a fallback assignment. A bounded depth-first search then looks for an
 * assignment whose score model total, together with the already identified cards, equals the
 * verified total on the page. When it finds one, each slot is tested for another card, placed
 * alone or swapped with another slot's card, that keeps the same total; slots with no such card
 * are certain.
 */
#include "model/slot_match.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "base/clock.hpp"
#include "model/score_model.hpp"

namespace kv::model {

namespace {

// One unidentified slot with the cards that can fill it, as model cards with the slot's mark.
struct Entry {
  u64 slot = 0;
  std::vector<const store::GalleryCard*> candidates;
  std::vector<ModelCard> models;  // parallel to candidates
};

// Augmenting-path step of the feasibility matching: finds entry e a card, moving others if need be.
bool try_augment(std::size_t e, const std::vector<Entry>& entries, std::unordered_set<DefId>& visited,
                 std::unordered_map<DefId, std::size_t>& owner, std::vector<std::size_t>& chosen) {
  // Augmenting path: a card not yet visited is taken if it is free, or if the entry holding it can
  // move to another card. visited keeps the recursion from reusing a card, so each call ends.
  for (std::size_t c = 0; c < entries[e].candidates.size(); ++c) {
    const DefId d = entries[e].candidates[c]->def_id;
    if (!visited.insert(d).second) continue;
    const auto held = owner.find(d);
    if (held == owner.end() || try_augment(held->second, entries, visited, owner, chosen)) {
      // owner maps a def id to the entry that holds it; chosen[e] stores the candidate's index,
      // not its def id.
      owner[d] = e;
      chosen[e] = c;
      return true;
    }
  }
  return false;
}

// The depth-first search for an assignment that reproduces the target total.
class AssignmentSearch {
 public:
  // selection_ starts with the identified slots' cards, and the search pushes and pops one model
  // per entry on top of them. The pointers refer into fixed and entries, which must outlive the
  // search.
  AssignmentSearch(const std::vector<Entry>& entries, const std::vector<ModelCard>& fixed, std::optional<u64> target)
      : entries_(entries), target_(target), chosen_(entries.size()), started_(mono_now()) {
    selection_.reserve(fixed.size() + entries.size());
    for (const auto& m : fixed) selection_.push_back(&m);
  }

  // The candidate chosen per entry when an assignment reproduced the target.
  std::optional<std::vector<std::size_t>> run() {
    assign_observed_slots(0);
    if (found_) return chosen_;
    return std::nullopt;
  }

 private:
  // The search ends at a found assignment, at a halt, or at the first bound reached:
  // slot_search_max_steps candidate tries, slot_search_max_complete full assignments, or
  // slot_search_deadline on the monotonic clock.
  bool stop() const {
    return found_ || halted_ || steps_ >= slot_search_max_steps || complete_ >= slot_search_max_complete ||
           mono_now() - started_ >= slot_search_deadline;
  }

  void assign_observed_slots(std::size_t depth) {
    if (depth == entries_.size()) {
      ++complete_;
      // Without a target no assignment can be checked, so the first complete one halts the search
      // and run answers none.
      if (!target_) {
        halted_ = true;
        return;
      }
      if (score_model(selection_).total == *target_) found_ = true;
      return;
    }
    const Entry& entry = entries_[depth];
    for (std::size_t c = 0; c < entry.candidates.size(); ++c) {
      const DefId d = entry.candidates[c]->def_id;
      // A card used by a shallower entry is skipped, which keeps the assignment's cards distinct.
      if (used_.contains(d)) continue;
      if (stop()) return;
      ++steps_;
      used_.insert(d);
      chosen_[depth] = c;
      selection_.push_back(&entry.models[c]);
      assign_observed_slots(depth + 1);
      // After a success, selection_ and chosen_ are left in place, so chosen_ holds the answer.
      if (found_) return;
      selection_.pop_back();
      used_.erase(d);
      if (halted_) return;
    }
  }

  const std::vector<Entry>& entries_;
  std::optional<u64> target_;
  std::vector<std::size_t> chosen_;
  std::vector<const ModelCard*> selection_;
  std::unordered_set<DefId> used_;
  MonoTime started_;
  u64 steps_ = 0;
  u64 complete_ = 0;
  bool found_ = false;
  bool halted_ = false;
};

}  // namespace

std::vector<const store::GalleryCard*> slot_candidates(std::span<const store::GalleryCard* const> cards,
                                                       const store::SetObs& obs, const FirstOwnerFacts& facts,
                                                       u64 slot) {
  std::vector<const store::GalleryCard*> out;
  // A slot index past the page's slots has no candidates.
  if (slot >= obs.slots.size()) return out;
  const store::SlotObs& s = obs.slots[slot];
  // Cards identified in other slots are excluded; the slot's own identified card stays a
  // candidate.
  std::unordered_set<DefId> placed;
  for (const auto& [index, d] : obs.identified) {
    if (index != slot) placed.insert(d);
  }
  for (const auto* card : cards) {
    if (card->score != s.points) continue;
    if (s.rating && card->rating != u64{*s.rating}) continue;
    // Rating and position filter only when they were read, and a position is compared only when
    // both sides have one.
    if (s.position && card->position && *card->position != *s.position) continue;
    if (!card->holo) {
      // A card the record knows nothing definite about may sit under either mark.
      const auto state = first_owner_state(facts, card->def_id, card->collected);
      // Holo cards skip this check. The states club_no and unknown pass under either mark; any
      // other state must match the slot's first_owner.
      if (state != FirstOwnerState::club_no && state != FirstOwnerState::unknown &&
          is_first_owner(facts, card->def_id) != s.first_owner)
        continue;
    }
    if (placed.contains(card->def_id) || obs.unselected.contains(card->def_id)) continue;
    out.push_back(card);
  }
  return out;
}

std::optional<SlotMatch> match_observed_slots(std::span<const store::GalleryCard* const> cards,
                                              const store::SetObs& obs, const FirstOwnerFacts& facts) {
  if (obs.slots.empty()) return std::nullopt;
  // A fully identified page is returned as it stands, with no certain slots.
  if (every_slot_identified(obs)) return SlotMatch{obs.identified, SlotMatchStatus::already_identified, {}};

  std::vector<Entry> entries;
  for (u64 i = 0; i < obs.slots.size(); ++i) {
    if (obs.identified.contains(i)) continue;
    Entry entry{i, slot_candidates(cards, obs, facts, i), {}};
    // One slot with no fitting card makes the whole match fail.
    if (entry.candidates.empty()) return std::nullopt;
    for (const auto* card : entry.candidates)
      entry.models.push_back(to_model_card_assuming(*card, obs.slots[i].first_owner, facts));
    entries.push_back(std::move(entry));
  }
  // Fewest candidates first narrows the search near its root, and stable sorting keeps slot order
  // among equals. From here on, entry positions no longer equal slot indices, so entries[e].slot
  // is used.
  std::ranges::stable_sort(entries, [](const Entry& a, const Entry& b) {
    return a.candidates.size() < b.candidates.size();
  });

  std::vector<ModelCard> fixed;
  for (const auto& [index, d] : obs.identified) {
    // Identified cards that are out of range, or not among cards, are left out of fixed, so the
    // total is scored without them.
    if (index >= obs.slots.size()) continue;
    const auto card = std::ranges::find_if(cards, [&](const auto* c) { return c->def_id == d; });
    if (card != cards.end()) fixed.push_back(to_model_card_assuming(**card, obs.slots[index].first_owner, facts));
  }

  // Without distinct cards for every slot there is nothing to search.
  std::vector<std::size_t> seed(entries.size());
  {
    std::unordered_map<DefId, std::size_t> owner;
    for (std::size_t e = 0; e < entries.size(); ++e) {
      // visited starts fresh for each entry, because each root begins a new augmenting path.
      std::unordered_set<DefId> visited;
      if (!try_augment(e, entries, visited, owner, seed)) return std::nullopt;
    }
  }

  // Only a verified page's total serves as the target.
  const std::optional<u64> target = obs.verified && obs.total ? std::optional<u64>(*obs.total) : std::nullopt;
  const auto found = AssignmentSearch(entries, fixed, target).run();

  SlotMatch out;
  out.identified = obs.identified;
  out.status = found ? SlotMatchStatus::reproduces_total : SlotMatchStatus::no_total_match;
  // Without a reproduced total, the matching's seed assignment is used.
  const auto& chosen = found ? *found : seed;
  for (std::size_t e = 0; e < entries.size(); ++e) out.identified[entries[e].slot] = entries[e].candidates[chosen[e]]->def_id;

  if (found && target) {
    // A slot is certain when no other fitting card keeps the total, alone or by swapping places
    // with the card of another slot.
    for (std::size_t e = 0; e < entries.size(); ++e) {
      bool alternative = false;
      for (std::size_t c = 0; c < entries[e].candidates.size() && !alternative; ++c) {
        if (c == chosen[e]) continue;
        const DefId d = entries[e].candidates[c]->def_id;
        // Since the chosen cards are distinct, at most one other entry holds d. That entry takes
        // this slot's chosen card, scored with its own slot's mark, so moved is set at most once
        // per c and its address stays valid.
        std::optional<ModelCard> moved;  // this slot's card, in the other one's place
        std::vector<const ModelCard*> selection;
        for (const auto& m : fixed) selection.push_back(&m);
        for (std::size_t f = 0; f < entries.size(); ++f) {
          if (f == e) {
            selection.push_back(&entries[e].models[c]);
          } else if (entries[f].candidates[chosen[f]]->def_id == d) {
            moved = to_model_card_assuming(*entries[e].candidates[chosen[e]], obs.slots[entries[f].slot].first_owner,
                                           facts);
            selection.push_back(&*moved);
          } else {
            selection.push_back(&entries[f].models[chosen[f]]);
          }
        }
        // Any alternative that reaches the target makes the slot uncertain and ends the candidate
        // loop.
        alternative = score_model(selection).total == *target;
      }
      if (!alternative) out.certain.insert(entries[e].slot);
    }
  }
  return out;
}

}  // namespace kv::model

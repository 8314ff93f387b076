/*
 * Turns a set's stored observation into named slots, flag samples and first-owner facts.
 * apply_set_observation reads the lineup from a copy of the stored SetObs with the known flag
 * samples. It may learn flags from one-card slots and read again, then completes verified
 * observations against the game's total. It finally writes the facts and the lineup back, calling
 * save_snapshot at most once. reprove_first_owner_facts repeats this, with learning on, for every
 * verified observation that still has unnamed slots; add_first_owner_hook installs it as a load
 * hook.
 */
#include "gallery/observations.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "base/tracking_log.hpp"
#include "gallery_sets/gallery_sets.hpp"
#include "gallery_sets/set_filter.hpp"
#include "model/set_cards.hpp"
#include "model/slot_match.hpp"

namespace kv::gallery {

namespace {

using store::SetObs;

// Only the signatures are copied, keyed by nation; the sample counts stay behind.
lineup::FlagMap flag_map(const std::map<u64, store::FlagSample>& samples) {
  lineup::FlagMap out;
  for (const auto& [nation, sample] : samples) out.emplace(nation, sample.sig);
  return out;
}

// Example: 11 slots and 3 unselected cards with 14 candidates gives true.
bool unselected_partial(const SetObs& obs, std::size_t candidates) {
  return candidates == obs.slots.size() + obs.unselected.size();
}

lineup::LineupResult read_lineup(const SetObs& obs, std::span<const lineup::LineupCard> candidates,
                                 const lineup::FlagMap& flags) {
  return lineup::read_set_lineup(obs.slots, candidates, obs.unselected, unselected_partial(obs, candidates.size()),
                                 flags);
}

// Slots named as the only one-card groups teach their nation's flag colours; true when a nation
// got its first sample (so naming by flags may now go further).
bool learn_flags(store::Store& store, const SetObs& obs, const lineup::LineupResult& lineup,
                 const lineup::FlagMap& known) {
  // known is the map from before learning, so any nation absent from it counts as a first sample.
  bool first_sample = false;
  for (const u64 slot : lineup.singles) {
    const auto& pixels = obs.slots[slot].flag;
    if (!pixels) continue;
    // at() throws if a single slot is missing from identified.
    const auto card = store.snapshot.gallery.find(lineup.identified.at(slot));
    if (card == store.snapshot.gallery.end() || !card->second.nation) continue;
    const u64 nation = *card->second.nation;
    update_flag_sample(store.snapshot.flags, nation, *pixels);
    // Marks the store as unsaved so that apply_set_observation's save condition picks up the
    // learnt flags.
    store.unsaved_changes = true;
    if (!known.contains(nation)) first_sample = true;
  }
  return first_sample;
}

// Fills the slots the elimination left open with the set's collected cards when an assignment
// reproduces the game's total; keeps only what is proven (slots named before and certain ones).
void complete_with_total(store::Store& store, std::string_view key, const SetObs& obs, lineup::LineupResult& lineup) {
  // Does nothing for an unknown set or category. The match sees the lineup's current names through
  // the named copy.
  const auto& db = gallery_sets::set_database();
  const gallery_sets::SetDef* set = gallery_sets::find_set(db, key);
  const gallery_sets::CategoryDef* category = set ? gallery_sets::find_category(db, set->category) : nullptr;
  if (!category) return;
  const store::Snapshot& s = store.snapshot;
  const auto collected = gallery_sets::collected_set_cards(s.gallery, *set, category->club_leagues, s.team_links);
  SetObs named = obs;
  named.identified = lineup.identified;
  const auto match = model::match_observed_slots(collected, named, model::FirstOwnerFacts::of(s));
  if (!match || match->status != model::SlotMatchStatus::reproduces_total) return;

  std::map<u64, DefId> proven;
  u64 newly_named = 0;
  for (const auto& [slot, def_id] : match->identified) {
    const bool had = lineup.identified.contains(slot);
    // A slot that was not named before is kept only if the match is certain of it. Because
    // identified becomes exactly proven, a previously named slot absent from the match loses its
    // name.
    if (!had && !match->certain.contains(slot)) continue;
    proven.emplace(slot, def_id);
    if (had) continue;
    ++newly_named;
    // First-owner marks are taken only for the newly named slots, from the observation's own slot.
    lineup.first_owner[def_id] = obs.slots[slot].first_owner;
  }
  if (newly_named > 0) {
    // Dereferencing obs.total relies on the caller having checked that it is set.
    append_tracking_log(store.data_dir, "set " + std::string(key) + ": " + std::to_string(newly_named) +
                                            " slot(s) named from the club \u2013 the selection scores the game's total " +
                                            std::to_string(*obs.total));
  }
  lineup.identified = std::move(proven);
  // A match that reproduces the total leaves no ambiguous slots.
  lineup.ambiguous = 0;
}

// The facts into the record, without saving; the number that changed (the version rises once
// when any did).
u64 store_scanned_first_owner(store::Snapshot& s, std::span<const std::pair<DefId, bool>> facts) {
  // Holographic cards are skipped, while cards missing from the gallery are still stored. Both new
  // entries and flipped marks count as changes, and the version rises once by a saturating step.
  u64 changed = 0;
  for (const auto& [def_id, mark] : facts) {
    const auto card = s.gallery.find(def_id);
    if (card != s.gallery.end() && card->second.holo) continue;
    const auto [it, inserted] = s.first_owner_scanned.try_emplace(def_id, mark);
    if (inserted || it->second != mark) ++changed;
    it->second = mark;
  }
  if (changed > 0) saturating_increment(s.first_owner_version);
  return changed;
}

}  // namespace

ObservationResult apply_set_observation(store::Store& store, std::string_view set_key,
                                        std::span<const lineup::LineupCard> candidates, bool learn) {
  const std::string key(set_key);
  const auto stored = store.snapshot.set_obs.find(key);
  // With no observation or no slots, the result is all zeros and nothing is saved.
  if (stored == store.snapshot.set_obs.end() || stored->second.slots.empty()) return {};
  // A copy, so the later writes into set_obs do not alter the observation used here.
  const SetObs obs = stored->second;

  lineup::FlagMap flags = flag_map(store.snapshot.flags);
  lineup::LineupResult lineup = read_lineup(obs, candidates, flags);

  // Observations marked unnamed teach no flags. Reading again with new samples can name more
  // slots.
  if (learn && !obs.unnamed && learn_flags(store, obs, lineup, flags)) {
    flags = flag_map(store.snapshot.flags);
    lineup = read_lineup(obs, candidates, flags);
  }

  if (obs.verified && obs.total && lineup.identified.size() < obs.slots.size()) {
    complete_with_total(store, key, obs, lineup);
  }

  // Only a verified observation counts as fully named.
  const bool all_named = obs.verified && lineup.identified.size() == obs.slots.size();
  bool unnamed_cleared = false;
  if (all_named && obs.unnamed) {
    store.snapshot.set_obs.at(key).unnamed = false;
    unnamed_cleared = true;
  }

  u64 changes = 0;
  if (all_named || learn) {
    // A missing mark is no proof when the mark's contrast came near the threshold.
    std::set<DefId> uncertain;
    for (const auto& [slot, def_id] : lineup.identified) {
      if (obs.slots[slot].uncertain) uncertain.insert(def_id);
    }
    std::vector<std::pair<DefId, bool>> facts;
    for (const auto& [def_id, mark] : lineup.first_owner) {
      // A missing mark on an uncertain slot is left out, while a present mark is always kept.
      if (mark || !uncertain.contains(def_id)) facts.emplace_back(def_id, mark);
    }
    // Saved below with the lineup, in one write.
    changes = store_scanned_first_owner(store.snapshot, facts);
  }

  const auto now_stored = store.snapshot.set_obs.find(key);
  if (now_stored != store.snapshot.set_obs.end()) {
    SetObs& target = now_stored->second;
    const bool identified_differs = target.identified != lineup.identified;
    const bool ambiguous_differs = target.ambiguous != lineup.ambiguous;
    target.identified = lineup.identified;
    target.ambiguous = lineup.ambiguous;
    // One save covers learnt flags, first-owner facts, the cleared unnamed flag and the lineup.
    if (identified_differs || changes > 0 || ambiguous_differs || unnamed_cleared || store.unsaved_changes) {
      (void)store::save_snapshot(store);
    }
  } else if (changes > 0 || store.unsaved_changes) {
    (void)store::save_snapshot(store);
  }
  return {lineup.identified.size(), lineup.ambiguous, changes};
}

// Saves only when at least one fact changed.
u64 record_scanned_first_owner(store::Store& store, std::span<const std::pair<DefId, bool>> facts) {
  const u64 changed = store_scanned_first_owner(store.snapshot, facts);
  if (changed > 0) (void)store::save_snapshot(store);
  return changed;
}

// A new nation or a different pixel count replaces the sample outright. Otherwise each value moves
// 1/w of the way toward the reading, with w = min(n + 1, 20). Example: n = 1, value 100, reading
// 120 gives w = 2 and a new value of 110. From n = 19 onward each reading moves the value 1/20 of
// the gap.
void update_flag_sample(std::map<u64, store::FlagSample>& samples, u64 nation, std::span<const u8> pixels) {
  const auto it = samples.find(nation);
  if (it == samples.end() || it->second.sig.size() != pixels.size()) {
    store::FlagSample fresh;
    fresh.sig.assign(pixels.begin(), pixels.end());
    fresh.n = 1;
    samples[nation] = std::move(fresh);
    return;
  }
  store::FlagSample& sample = it->second;
  // Without the UINT32_MAX guard, n + 1 would wrap to 0, w would become 0 and inv would divide by
  // zero.
  const u32 w = std::min(sample.n == UINT32_MAX ? sample.n : sample.n + 1, flag_sample_window);
  const f32 inv = 1.0f / static_cast<f32>(w);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    sample.sig[i] = inv * (static_cast<f32>(pixels[i]) - sample.sig[i]) + sample.sig[i];
  }
  if (sample.n != UINT32_MAX) ++sample.n;  // keeps counting, but never wraps to a fresh sample
}

u64 reprove_first_owner_facts(store::Store& store) {
  // Keys are gathered before any apply_set_observation call, since that call writes into set_obs.
  std::vector<std::string> keys;
  for (const auto& [key, obs] : store.snapshot.set_obs) {
    if (obs.verified && !obs.slots.empty() && obs.identified.size() < obs.slots.size()) keys.push_back(key);
  }
  if (keys.empty()) return 0;

  const auto& db = gallery_sets::set_database();
  u64 changes = 0;
  for (const std::string& key : keys) {
    const gallery_sets::SetDef* set = gallery_sets::find_set(db, key);
    if (!set) continue;
    const gallery_sets::CategoryDef* category = gallery_sets::find_category(db, set->category);
    std::vector<lineup::LineupCard> cards;
    // Without a category, cards stays empty and the observation is still applied with no
    // candidates.
    if (category) {
      const store::Snapshot& s = store.snapshot;
      for (const auto* card : gallery_sets::set_candidates(*set, *category, s.gallery, s.team_links)) {
        if (card->collected) cards.push_back(lineup::lineup_card(*card));
      }
    }
    // Learning is on, so flags are learnt and facts recorded even when the lineup stays partly
    // unnamed.
    changes += apply_set_observation(store, key, cards, true).first_owner_changes;
  }
  return changes;
}

void add_first_owner_hook(store::LoadHooks& hooks) { hooks.reprove_first_owner_facts = reprove_first_owner_facts; }

}  // namespace kv::gallery

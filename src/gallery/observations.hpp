// Set-page observations: what a set's in-game page showed (its `SetObs`, stored by the applying of
// reads) turned into facts. Which Gallery card sits in which slot, how many slots stay ambiguous,
// which cards are first-owner cards (kept as scanned first-owner facts) and how nation flags look
// on set pages (flag samples). The same rules run again over every stored observation when the
// club changes: after a Web App sync and at start-up.
//
// Everything here runs on the caller's thread with the club-record lock held by the caller;
// apply_set_observation and record_scanned_first_owner save snapshot.json themselves.
#pragma once

#include <map>
#include <span>
#include <string_view>
#include <utility>

#include "base/types.hpp"
#include "lineup/lineup.hpp"
#include "store/load.hpp"
#include "store/store.hpp"

namespace kv::gallery {

using store::DefId;

// A flag sample weighs the newest reading at least this much: 1 / samples.
inline constexpr u32 flag_sample_window = 20;

struct ObservationResult {
  u64 identified = 0;           // slots named
  u64 ambiguous = 0;            // slots whose card could not be told apart
  u64 first_owner_changes = 0;  // scanned first-owner facts that changed

  bool operator==(const ObservationResult&) const = default;
};

// Names the slots of the set's stored observation with the given cards of the set, completes
// them against the game's total where that proves them, records first-owner facts (when the
// whole verified lineup is named, or learn is set) and learns flag colours (learn). Saves when
// anything stored changed.
ObservationResult apply_set_observation(store::Store& store, std::string_view set_key,
                                        std::span<const lineup::LineupCard> candidates, bool learn);

// Stores what a set page or a pack showed of each card's first-owner mark (holographic cards
// never take one); saves when a fact changed. The number of facts changed.
u64 record_scanned_first_owner(store::Store& store, std::span<const std::pair<DefId, bool>> facts);

// Folds one reading of a nation's flag into its running sample (flags or card_flags).
void update_flag_sample(std::map<u64, store::FlagSample>& samples, u64 nation, std::span<const u8> pixels);

// Applies every verified observation with unnamed slots again to the set's collected cards. The
// number of first-owner facts that changed.
u64 reprove_first_owner_facts(store::Store& store);

// The start-up load's hook that re-proves first-owner facts after loading.
void add_first_owner_hook(store::LoadHooks& hooks);

}  // namespace kv::gallery

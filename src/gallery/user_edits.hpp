// What the user tells the program by hand about the club: a card's first-owner fact, and a swap
// made on a set's page in game that the overlay suggested. Both change the club record and save
// it at once, so the change reaches snapshot.json and, through the raised change counter, the
// gallery views.
//
// The caller holds the club-record lock for the whole call.
#pragma once

#include <optional>
#include <string_view>

#include "store/store.hpp"

namespace kv::gallery {

// Sets (true, false) or removes (none) the user's own first-owner fact of a card, forgets what
// a set page showed of it, raises the first-owner version and saves. Any id is recorded.
void set_first_owner(store::Store& store, store::DefId def_id, std::optional<bool> value);

// Records in the set's page reading that into_def_id now stands in a slot: out_slot when given
// (out_def_id then plays no part), else the first slot whose identified card is out_def_id. The
// slot takes the card's points, rating, position and first-owner fact; the reading's totals are
// dropped and it is marked as swapped by the user; then the record is saved. False, with nothing
// changed, when into_def_id is no Gallery card, the set has no reading, or there is no such slot.
bool apply_swap_done(store::Store& store, std::string_view set_key, store::DefId out_def_id,
                     std::optional<u64> out_slot, store::DefId into_def_id);

}  // namespace kv::gallery

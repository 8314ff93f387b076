#include "gallery/user_edits.hpp"

#include "model/set_cards.hpp"

namespace kv::gallery {

void set_first_owner(store::Store& store, store::DefId def_id, std::optional<bool> value) {
  store::Snapshot& s = store.snapshot;
  if (value) s.first_owner_manual[def_id] = *value;
  else store::id_bool_map_remove(s.first_owner_manual, def_id);
  // The user's word outranks what a set page showed of the card.
  store::id_bool_map_remove(s.first_owner_scanned, def_id);
  ++s.first_owner_version;
  (void)store::save_snapshot(store);
}

bool apply_swap_done(store::Store& store, std::string_view set_key, store::DefId out_def_id,
                     std::optional<u64> out_slot, store::DefId into_def_id) {
  store::Snapshot& s = store.snapshot;
  const auto into = s.gallery.find(into_def_id);
  if (into == s.gallery.end()) return false;
  const store::GalleryCard& card = into->second;
  const bool first_owner = model::is_first_owner(model::FirstOwnerFacts::of(s), into_def_id);

  store::SetObs* obs = model::set_obs_for_key(s.set_obs, set_key);
  if (!obs) return false;
  std::optional<u64> slot = out_slot;
  if (!slot) {
    for (const auto& [index, def_id] : obs->identified) {
      if (def_id == out_def_id) {
        slot = index;
        break;
      }
    }
    if (!slot) return false;
  }
  if (*slot >= obs->slots.size()) return false;

  obs->identified[*slot] = into_def_id;
  store::SlotObs& entry = obs->slots[*slot];
  entry = store::SlotObs{};
  // Slot readings are 32-bit, as the game shows them; a larger score keeps its low bits.
  entry.points = static_cast<u32>(card.score);
  if (card.rating) entry.rating = static_cast<u32>(*card.rating);
  entry.position = card.position;
  entry.first_owner = first_owner;
  obs->unselected.erase(into_def_id);
  if (!out_slot) obs->unselected.insert(out_def_id);
  // The game's own totals no longer describe the lineup.
  obs->total.reset();
  obs->base.reset();
  obs->bonus.reset();
  obs->user_swapped = true;

  ++s.first_owner_version;
  (void)store::save_snapshot(store);
  return true;
}

}  // namespace kv::gallery

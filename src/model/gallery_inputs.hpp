// The copies of the club record that the gallery views (the overview and the "Buy next" list)
// work on outside the club-record lock, taken together in one hold of it.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "model/set_cards.hpp"
#include "store/records.hpp"

namespace kv::model {

struct GalleryInputs {
  u64 counter = 0;  // the record's change counter when the copies were taken
  std::map<DefId, store::GalleryCard> gallery;
  std::set<DefId> first_owner;
  std::map<DefId, bool> first_owner_manual;
  std::map<DefId, bool> first_owner_scanned;
  std::set<DefId> first_owner_club_no;
  std::map<u64, std::vector<u64>> team_links;
  std::map<std::string, store::SetObs> set_obs;
  std::map<u64, store::Price> prices;
  std::map<std::string, store::ListObs> set_list;
  std::map<DefId, store::Acquired> acquired;

  FirstOwnerFacts facts() const { return {first_owner, first_owner_manual, first_owner_scanned, first_owner_club_no}; }
};

// Copies what the gallery views read; the caller holds the club-record lock.
inline GalleryInputs gallery_inputs_from(const store::Snapshot& s, u64 counter) {
  return {counter,      s.gallery,    s.first_owner, s.first_owner_manual, s.first_owner_scanned,
          s.first_owner_club_no, s.team_links, s.set_obs, s.prices, s.set_list, s.acquired};
}

}  // namespace kv::model

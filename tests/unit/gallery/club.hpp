// A small club record in a temporary data folder for the in-game rules: cards of the Heroes set
// (rarity 72, five slots) unless a test says otherwise, with the counter and the log at hand.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/store.hpp"
#include "support/temp_dir.hpp"

namespace gallerytest {

using kv::u32;
using kv::u64;
using kv::u8;
using kv::store::DefId;

inline constexpr const char* heroes = "set-102";
inline constexpr u64 heroic = 72;

struct Club {
  kvtest::TempDir dir;
  kv::store::Store store;

  Club() { store.data_dir = dir.path(); }

  kv::store::Snapshot& s() { return store.snapshot; }

  kv::store::GalleryCard& card(DefId id, u64 score, bool collected = true, std::optional<u64> rareflag = heroic) {
    kv::store::GalleryCard c;
    c.def_id = id;
    c.score = score;
    c.collected = collected;
    c.rareflag = rareflag;
    c.name = "Card " + std::to_string(id);
    return store.snapshot.gallery[id] = c;
  }

  kv::store::SetObs& obs(const std::string& key = heroes) { return store.snapshot.set_obs[key]; }

  u64 counter() const { return store.change_counter.load(); }
  std::string log() const { return kvtest::slurp(dir / "tracking.log"); }
  bool saved() const { return std::filesystem::exists(dir / "snapshot.json"); }
};

inline kv::store::SlotObs slot(u32 points, std::optional<u32> rating = {}, bool mark = false,
                               const std::vector<u8>& flag = {}, bool uncertain = false) {
  kv::store::SlotObs s;
  s.points = points;
  s.rating = rating;
  s.first_owner = mark;
  if (!flag.empty()) s.flag = flag;  // empty: no flag read
  s.uncertain = uncertain;
  return s;
}

}  // namespace gallerytest

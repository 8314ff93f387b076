// Small builders for hand-made cards and observations in the set-model tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/set_cards.hpp"
#include "store/records.hpp"

namespace modeltest {

using kv::u32;
using kv::u64;

// A model card with nothing but a score (and whatever the test sets after).
inline kv::model::ModelCard mc(u64 score, bool first_owner = false) {
  kv::model::ModelCard c;
  c.score = score;
  c.first_owner = first_owner;
  return c;
}

inline kv::store::GalleryCard gc(u64 def_id, u64 score, bool collected = true) {
  kv::store::GalleryCard c;
  c.def_id = def_id;
  c.score = score;
  c.collected = collected;
  c.name = "Card " + std::to_string(def_id);
  return c;
}

inline kv::store::SlotObs slot(u32 points, bool first_owner = false, std::optional<u32> rating = std::nullopt) {
  kv::store::SlotObs s;
  s.points = points;
  s.first_owner = first_owner;
  s.rating = rating;
  return s;
}

inline std::vector<const kv::store::GalleryCard*> refs(const std::vector<kv::store::GalleryCard>& cards) {
  std::vector<const kv::store::GalleryCard*> out;
  for (const auto& c : cards) out.push_back(&c);
  return out;
}

}  // namespace modeltest

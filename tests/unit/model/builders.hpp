// Small builders for hand-made cards and observations in the set-model tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gallery_sets/gallery_sets.hpp"
#include "model/set_cards.hpp"
#include "store/records.hpp"
#include "support/club_gen.hpp"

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

// A random model card with few values per attribute, so that groups, ladder steps and ties are
// common.
inline kv::model::ModelCard random_model_card(kvtest::Rng& rng, const kv::gallery_sets::SetsFile& db) {
  static const std::set<kv::model::DefId> none;
  static const std::map<kv::model::DefId, bool> no_map;
  auto card = kv::model::to_model_card(kvtest::random_card(rng, (rng.below(3) << 24) | (1 + rng.below(50)), db),
                                       {none, no_map, no_map, none});
  card.first_owner = rng.percent(40);
  if (rng.percent(40)) card.team = 1 + rng.below(4);
  if (rng.percent(40)) card.league = 1 + rng.below(2);
  if (rng.percent(10)) card.score = 0;
  return card;
}

}  // namespace modeltest

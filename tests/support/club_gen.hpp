// Generated clubs for the set-model tests and benchmarks: deterministic for a seed, with what
// makes the bonus tags and the searches work hard (clubs and leagues of the set database, shared
// nations, several versions of one player, first owners, tied scores, side variants of
// positions, a few observations read in game).
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "gallery_sets/gallery_sets.hpp"
#include "gallery_sets/set_filter.hpp"
#include "model/score_model.hpp"
#include "model/set_cards.hpp"
#include "store/records.hpp"

namespace kvtest {

// splitmix64: small, fast and the same everywhere.
class Rng {
 public:
  explicit Rng(kv::u64 seed) : state_(seed) {}
  kv::u64 next() {
    kv::u64 z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  kv::u64 below(kv::u64 n) { return n == 0 ? 0 : next() % n; }
  bool percent(unsigned p) { return below(100) < p; }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    return v[below(v.size())];
  }

 private:
  kv::u64 state_;
};

struct ClubOptions {
  kv::u64 seed = 1;
  std::size_t cards = 5000;
  unsigned first_owner_percent = 40;
  unsigned collected_percent = 85;
  bool observations = true;  // set pages read in game, set-list rows, acquisitions
};

// A Gallery card with random attributes; leagues and teams from the set database.
inline kv::store::GalleryCard random_card(Rng& rng, kv::u64 def_id, const kv::gallery_sets::SetsFile& db) {
  static const std::vector<std::string> positions = {"GK", "CB", "RCB", "LCB", "LB", "RB", "LWB", "RWB", "CDM", "LDM",
                                                     "CM", "RCM", "CAM", "LAM", "LM", "RM", "LW", "RW", "ST", "RS",
                                                     "LS", "CF", "RF", "LF"};
  static const std::vector<kv::u64> rareflags = {0, 1, 1, 1, 1, 3, 3, 12, 72, 22, 71, 150, 43, 87, 87};
  kv::store::GalleryCard c;
  c.def_id = def_id;
  const auto& leagues = db.sync_leagues;
  c.league = rng.percent(6) ? 5000 + rng.below(20) : leagues[rng.below(leagues.size())];
  // The clubs of the category that lists the league, plus teams that belong to no set.
  std::vector<kv::u64> teams = {900'000 + rng.below(40)};
  for (const auto& cat : db.categories) {
    if (std::ranges::find(cat.club_leagues, *c.league) == cat.club_leagues.end()) continue;
    for (const auto& set : db.sets) {
      if (set.category == cat.key && set.filter.club) teams.push_back(*set.filter.club);
    }
  }
  if (!rng.percent(2)) c.team = rng.pick(teams);
  if (!rng.percent(2)) c.nation = 1 + rng.below(6) * rng.below(9);  // a few nations are common
  c.rating = 50 + rng.below(46);
  c.score = 10 * (1 + rng.below(8 + *c.rating * *c.rating / 200));  // tied scores are common
  if (!rng.percent(3)) c.rareflag = rng.pick(rareflags);
  c.holo = rng.percent(6);
  c.weak_foot = 1 + rng.below(5);
  c.skill_moves = 1 + rng.below(5);
  const auto n = rng.below(4);
  for (kv::u64 i = 0; i < n; ++i) c.positions.push_back(rng.pick(positions));
  if (c.positions.empty() || rng.percent(50)) c.position = rng.pick(positions);
  c.name = "Player " + std::to_string(def_id & kv::model::base_id_mask);
  return c;
}

inline kv::store::Snapshot generate_club(const ClubOptions& opt) {
  const auto db = kv::gallery_sets::load_set_database();
  Rng rng(opt.seed);
  kv::store::Snapshot s;
  std::vector<kv::u64> players;
  while (s.gallery.size() < opt.cards) {
    // Some players come in several versions (same lowest 24 bits).
    kv::u64 base = 1 + rng.below(0xFFFFFE);
    if (!players.empty() && rng.percent(15)) base = rng.pick(players);
    players.push_back(base);
    const kv::u64 def_id = (rng.below(200) << 24) | base;
    if (s.gallery.contains(def_id)) continue;
    auto card = random_card(rng, def_id, db);
    card.collected = rng.percent(opt.collected_percent);
    if (rng.percent(opt.first_owner_percent)) {
      switch (rng.below(10)) {
        case 0: s.first_owner_manual[def_id] = true; break;
        case 1: s.first_owner_scanned[def_id] = true; break;
        default: s.first_owner.insert(def_id); break;
      }
    } else if (rng.percent(10)) {
      if (rng.percent(50)) s.first_owner_club_no.insert(def_id);
      else s.first_owner_scanned[def_id] = false;
    }
    if (rng.percent(30)) s.prices[def_id] = {rng.below(3) == 0 ? 0 : 200 + rng.below(50'000), 3, 1'700'000'000'000ULL,
                                             rng.percent(50) ? std::optional<kv::u64>(150 + rng.below(40'000)) : std::nullopt};
    s.gallery.emplace(def_id, std::move(card));
  }
  s.team_links[1] = {900'001, 900'002};
  if (!opt.observations) return s;

  // Acquisitions, and set pages read in game for a few sets: their lineups are the best-scored
  // collected cards, some of them left unidentified.
  for (const auto& [id, card] : s.gallery) {
    if (card.collected && rng.percent(10))
      s.acquired[id] = {rng.percent(50) ? "pack" : "bought", 1'700'000'000'000ULL + rng.below(2'000'000)};
  }
  for (const auto& set : db.sets) {
    if (!rng.percent(20)) continue;
    const auto* cat = kv::gallery_sets::find_category(db, set.category);
    std::vector<const kv::store::GalleryCard*> mine;
    for (const auto& [id, card] : s.gallery) {
      if (card.collected && kv::gallery_sets::set_filter_matches(card, set.filter, cat->club_leagues, s.team_links))
        mine.push_back(&card);
    }
    std::ranges::stable_sort(mine, [](auto* a, auto* b) { return a->score > b->score; });
    if (mine.size() > set.slots) mine.resize(set.slots);
    if (mine.empty()) continue;
    kv::store::SetObs obs;
    obs.verified = true;
    obs.lineup_at = 1'700'001'000'000ULL;
    for (std::size_t i = 0; i < mine.size(); ++i) {
      kv::store::SlotObs slot;
      slot.points = static_cast<kv::u32>(mine[i]->score);
      if (rng.percent(70) && mine[i]->rating) slot.rating = static_cast<kv::u32>(*mine[i]->rating);
      slot.first_owner = s.first_owner.contains(mine[i]->def_id);
      obs.slots.push_back(slot);
      if (!rng.percent(15)) obs.identified[i] = mine[i]->def_id;
    }
    // The game shows the lineup's true total most of the time.
    std::vector<kv::model::ModelCard> lineup;
    const auto facts = kv::model::FirstOwnerFacts::of(s);
    for (std::size_t i = 0; i < mine.size(); ++i)
      lineup.push_back(kv::model::to_model_card_assuming(*mine[i], obs.slots[i].first_owner, facts));
    const auto total = static_cast<kv::u32>(kv::model::score_cards(lineup).total);
    if (rng.percent(70)) obs.total = total;
    s.set_obs[set.key] = std::move(obs);
    if (rng.percent(50))
      s.set_list[set.key] = {total, kv::store::U32Pair(static_cast<kv::u32>(mine.size()), static_cast<kv::u32>(set.slots)), 1};
  }
  return s;
}

}  // namespace kvtest

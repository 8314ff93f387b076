// The records of the club record: the persisted `Snapshot` (snapshot.json) and what it holds.
// Members are declared in file order; every map and set is ordered (ids numerically, texts by
// byte), which is also the order they are written in.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/types.hpp"

namespace kv::store {

using DefId = u64;
using U32Pair = std::pair<u32, u32>;

// A club item, as the Web App lists it.
struct Item {
  u64 id = 0;
  std::optional<u64> asset_id;
  std::optional<u64> rating;
  std::optional<std::string> position;
  std::optional<std::string> item_type;  // "player" for players
  std::optional<bool> untradeable;
  std::optional<std::string> name;
  std::optional<u64> grading_score;
  std::optional<u64> league_id;
  std::optional<u64> team_id;
  std::optional<u64> nation_id;
  std::optional<u64> rareflag;
  u64 last_seen = 0;  // ms

  bool operator==(const Item&) const = default;
};

// A card of the user's Gallery.
struct GalleryCard {
  DefId def_id = 0;
  u64 score = 0;  // the card's set points
  bool collected = false;
  std::optional<u64> rating;
  std::optional<u64> rareflag;
  std::optional<u64> league;
  std::optional<u64> team;
  std::optional<u64> nation;
  std::optional<std::string> name;
  std::optional<std::string> position;
  std::optional<u64> weak_foot;
  std::optional<u64> skill_moves;
  std::vector<std::string> positions;  // left out of the file when empty
  std::optional<std::string> team_name;
  bool holo = false;

  bool operator==(const GalleryCard&) const = default;
};

// One slot as read on a set's page in game.
struct SlotObs {
  u32 points = 0;
  std::optional<u32> rating;
  std::optional<std::string> position;
  bool first_owner = false;
  // The slot's nation-flag pixels as read: bytes, written as an array of integers 0..255.
  std::optional<std::vector<u8>> flag;
  bool uncertain = false;

  bool operator==(const SlotObs&) const = default;
};

// What was read on one set's page in game.
struct SetObs {
  std::vector<SlotObs> slots;
  bool verified = false;
  std::optional<u32> total;
  std::optional<u32> base;
  std::optional<u32> bonus;
  std::optional<u64> lineup_at;  // ms
  std::set<DefId> unselected;
  std::map<u64, DefId> identified;  // slot index -> def id
  u64 ambiguous = 0;
  bool unnamed = false;
  bool user_swapped = false;

  bool operator==(const SetObs&) const = default;
};

// A market price of one card.
struct Price {
  u64 bin = 0;  // 0 when unknown
  u32 listings = 0;
  u64 at = 0;  // ms
  std::optional<u64> avg;

  bool operator==(const Price&) const = default;
};

// A set's row on the game's set list.
struct ListObs {
  std::optional<u32> score;
  std::optional<U32Pair> filled;  // [filled, total]
  u64 at = 0;                     // ms

  bool operator==(const ListObs&) const = default;
};

// The Gallery summary page's numbers, as the page reader reads them.
struct GallerySummary {
  std::optional<u32> level;
  std::optional<u64> score;
  std::optional<U32Pair> categories;
  std::optional<U32Pair> sets;
  std::optional<U32Pair> s_ranks;
  std::optional<u32> items;
  std::optional<u32> holographic;
  std::optional<u32> first_owner;

  bool operator==(const GallerySummary&) const = default;
};

// The Gallery summary page as read in game, with the time it was read.
struct SummaryObs : GallerySummary {
  u64 at = 0;  // ms

  bool operator==(const SummaryObs&) const = default;
};

// A running sample of one nation's flag pixels: per-pixel means of byte values.
struct FlagSample {
  std::vector<f32> sig;
  u32 n = 0;

  bool operator==(const FlagSample&) const = default;
};

// How and when a card was acquired: "pack", "bought" or "sync".
struct Acquired {
  std::string source;
  u64 at = 0;  // ms

  bool operator==(const Acquired&) const = default;
};

// The persisted club record, snapshot.json. 21 members in file order.
struct Snapshot {
  u32 schema = 0;
  std::optional<u64> synced_at;
  std::map<u64, Item> items;
  std::map<std::string, u64> endpoints;
  std::set<DefId> first_owner;
  std::map<DefId, bool> first_owner_manual;
  std::set<DefId> first_owner_club_no;
  bool owners_replayed = false;
  std::map<DefId, bool> first_owner_scanned;
  u64 first_owner_version = 0;
  std::map<std::string, SetObs> set_obs;
  std::map<DefId, GalleryCard> gallery;
  std::optional<u64> gallery_synced_at;
  std::map<u64, std::vector<u64>> team_links;
  std::map<u64, Price> prices;
  std::map<std::string, ListObs> set_list;
  std::optional<SummaryObs> summary;
  std::map<u64, FlagSample> flags;       // nation id -> flag sample read on set pages
  std::map<u64, FlagSample> card_flags;  // nation id -> flag sample read on card grids
  std::map<DefId, Acquired> acquired;
  u32 fo_detector = 0;

  bool operator==(const Snapshot&) const = default;
};

}  // namespace kv::store

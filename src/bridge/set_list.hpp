// The set list the bridge hands the extension (GET /gallery-sets): one Gallery page per league
// the extension syncs and per rarity any set asks for. The same keys come back in the addresses
// "kvx://gallery/<key>" of the pages the extension read, and name a set in the progress notice.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gallery_sets/gallery_sets.hpp"
#include "json/json.hpp"

namespace kv::bridge {

// (key, filter) pairs: "league-<id>" with {"league": id} for each sync league in the database's
// order, then "rarity-<id>" with {"rarity": id} for each distinct rarity of any set's filter,
// ascending.
std::vector<std::pair<std::string, json::Value>> gallery_set_filters(const gallery_sets::SetsFile& db);
// The reply body {"sets": [{"filter", "key"}, ...]}.
json::Value gallery_set_entries(const std::vector<std::pair<std::string, json::Value>>& filters);

// The name of the set a Gallery page key covers: for "league-<n>" the first set whose filter's
// league is n, for "rarity-<n>" the first whose filter's rarities hold n. None when the key has
// neither form, n is not a plain unsigned 64-bit decimal (a leading "+" allowed), or no set matches.
std::optional<std::string> gallery_key_set_name(const gallery_sets::SetsFile& db, std::string_view key);

}  // namespace kv::bridge

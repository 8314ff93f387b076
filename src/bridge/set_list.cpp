/*
 * Builds the Gallery set list from the set database and turns a page key back into a set name. The
 * list side and the lookup side share only the key forms "league-<n>" and "rarity-<n>", so
 * changing a prefix on one side means changing it on the other.
 */
#include "bridge/set_list.hpp"

#include <algorithm>
#include <charconv>
#include <set>

namespace kv::bridge {

namespace {

// Only decimal digits after one optional '+' pass, so "-1", " 7", "++1" and "" fail before
// from_chars runs. from_chars still rejects values beyond u64, such as "18446744073709551616".
std::optional<u64> parse_key_number(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  u64 n = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

json::Value one_member(const char* name, u64 id) {
  json::Value v = json::Value::object();
  v[name] = id;
  return v;
}

}  // namespace

std::vector<std::pair<std::string, json::Value>> gallery_set_filters(const gallery_sets::SetsFile& db) {
  std::vector<std::pair<std::string, json::Value>> out;
  // League entries keep the order of sync_leagues, with no sorting or deduplication.
  for (const u64 league : db.sync_leagues) out.emplace_back("league-" + std::to_string(league), one_member("league", league));
  // The std::set removes duplicates and sorts. Two sets asking for rarity 3 give one "rarity-3",
  // and rarities come out ascending after all league keys.
  std::set<u64> rarities;
  for (const auto& set : db.sets) rarities.insert(set.filter.rarities.begin(), set.filter.rarities.end());
  for (const u64 rarity : rarities) out.emplace_back("rarity-" + std::to_string(rarity), one_member("rarity", rarity));
  return out;
}

json::Value gallery_set_entries(const std::vector<std::pair<std::string, json::Value>>& filters) {
  json::Value sets = json::Value::array();
  for (const auto& [key, filter] : filters) {
    json::Value entry = json::Value::object();
    entry["key"] = key;
    entry["filter"] = filter;
    sets.push_back(std::move(entry));
  }
  json::Value body = json::Value::object();
  body["sets"] = std::move(sets);
  return body;
}

std::optional<std::string> gallery_key_set_name(const gallery_sets::SetsFile& db, std::string_view key) {
  const auto find = [&](auto&& matches) -> std::optional<std::string> {
    for (const auto& set : db.sets) {
      if (matches(set.filter)) return set.name;
    }
    return std::nullopt;
  };
  // Both prefixes are seven characters long, hence substr(7). For example, "league-13" parses 13
  // and answers the first set whose filter league is 13.
  if (key.starts_with("league-")) {
    const auto id = parse_key_number(key.substr(7));
    if (!id) return std::nullopt;
    return find([&](const gallery_sets::SetFilter& f) { return f.league == *id; });
  }
  if (key.starts_with("rarity-")) {
    const auto id = parse_key_number(key.substr(7));
    if (!id) return std::nullopt;
    return find([&](const gallery_sets::SetFilter& f) {
      return std::find(f.rarities.begin(), f.rarities.end(), *id) != f.rarities.end();
    });
  }
  return std::nullopt;
}

}  // namespace kv::bridge

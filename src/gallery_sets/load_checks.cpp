/*
 * Builds the store's start-up load hooks from the embedded set database: for a set key, the scores
 * of all the set's candidate cards and the highest base points its slots can hold.
 */
#include "gallery_sets/load_checks.hpp"

#include "gallery_sets/set_filter.hpp"

namespace kv::gallery_sets {

store::LoadHooks load_check_hooks() {
  const SetsFile& db = set_database();
  store::LoadHooks hooks;
  // db is captured by reference; set_database returns a static that lives until the program ends.
  hooks.candidate_scores = [&db](const store::Snapshot& s, const std::string& key) -> std::optional<std::vector<u64>> {
    const SetDef* set = find_set(db, key);
    // An unknown key gives none; a known set whose category is missing gives an empty list.
    if (!set) return std::nullopt;
    std::vector<u64> scores;
    if (const CategoryDef* category = find_category(db, set->category)) {
      for (const auto* card : set_candidates(*set, *category, s.gallery, s.team_links)) scores.push_back(card->score);
    }
    return scores;
  };
  hooks.max_base_points = [&db](const store::Snapshot& s, const std::string& key) -> std::optional<u64> {
    const SetDef* set = find_set(db, key);
    if (!set) return std::nullopt;
    return max_base_points(*set, s.gallery, s.team_links);
  };
  return hooks;
}

}  // namespace kv::gallery_sets

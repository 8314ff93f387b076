/*
 * Tests Gallery cards against a set's filter and gathers a set's cards from the gallery map.
 * set_filter_matches decides for one card; set_candidates and collected_set_cards run it over the
 * map in key order and return pointers into the gallery, valid only while those entries stay in
 * the map. max_base_points ranks candidate scores to bound a set score.
 */
#include "gallery_sets/set_filter.hpp"

#include <algorithm>
#include <functional>

namespace kv::gallery_sets {

namespace {

bool contains(std::span<const u64> list, u64 value) { return std::ranges::find(list, value) != list.end(); }

template <class Keep>
std::vector<const store::GalleryCard*> cards_where(const Gallery& gallery, Keep keep) {
  std::vector<const store::GalleryCard*> out;
  for (const auto& [def_id, card] : gallery) {
    if (keep(card)) out.push_back(&card);
  }
  return out;
}

}  // namespace

bool set_filter_matches(const store::GalleryCard& card, const SetFilter& filter, std::span<const u64> club_leagues,
                        const TeamLinks& team_links) {
  // Exactly one criterion decides, tried in the order league, club, any, holo, rarities, and the
  // rest are ignored. A card without a league never matches a league filter, because an empty
  // optional compares unequal to a value.
  if (filter.league) return card.league == filter.league;
  if (filter.club) {
    // A club card must have a team and a league listed in the category's clubLeagues, so a
    // category without clubLeagues makes every club filter fail.
    if (!card.league || !contains(club_leagues, *card.league) || !card.team) return false;
    if (*card.team == *filter.club) return true;
    // Links are looked up only from the filter's club: with links {5: [9]}, club filter 5 matches
    // team 9, but club filter 9 matches team 5 only if 9 lists 5 itself.
    const auto links = team_links.find(*filter.club);
    return links != team_links.end() && contains(links->second, *card.team);
  }
  if (filter.any) return true;
  if (filter.holo) return card.holo;
  // The last fallback is rarity: an empty rarities list or a card without rareflag never matches.
  return card.rareflag && contains(filter.rarities, *card.rareflag);
}

std::vector<const store::GalleryCard*> set_candidates(const SetDef& set, const CategoryDef& category,
                                                      const Gallery& gallery, const TeamLinks& team_links) {
  return cards_where(gallery, [&](const store::GalleryCard& card) {
    return set_filter_matches(card, set.filter, category.club_leagues, team_links);
  });
}

std::vector<const store::GalleryCard*> set_candidates(const SetDef& set, const Gallery& gallery,
                                                      const TeamLinks& team_links) {
  // The category comes from set_database(), the shared parsed database.
  const CategoryDef* category = find_category(set_database(), set.category);
  if (!category) return {};
  return set_candidates(set, *category, gallery, team_links);
}

std::vector<const store::GalleryCard*> collected_set_cards(const Gallery& gallery, const SetDef& set,
                                                           std::span<const u64> club_leagues,
                                                           const TeamLinks& team_links) {
  return cards_where(gallery, [&](const store::GalleryCard& card) {
    return card.collected && set_filter_matches(card, set.filter, club_leagues, team_links);
  });
}

u64 max_base_points(const SetDef& set, const Gallery& gallery, const TeamLinks& team_links) {
  std::vector<u64> scores;
  for (const auto* card : set_candidates(set, gallery, team_links)) scores.push_back(card->score);
  // n is the smaller of the slot count and the number of candidates: with scores 30, 80, 50, 70
  // and 3 slots, the top three are 80, 70 and 50, summing to 200; with 0 slots the sum is 0.
  const auto n = static_cast<std::ptrdiff_t>(std::min<u64>(scores.size(), set.slots));
  std::ranges::partial_sort(scores, scores.begin() + n, std::greater<>());
  u64 sum = 0;
  for (std::ptrdiff_t i = 0; i < n; ++i) sum += scores[static_cast<std::size_t>(i)];
  return sum;
}

}  // namespace kv::gallery_sets

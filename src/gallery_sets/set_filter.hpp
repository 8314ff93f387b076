// Which of the user's Gallery cards belong to a set: the filter test and the set's cards.
// Kept beside the database (not with the model) because the club record's start-up check uses
// it too.
#pragma once

#include <map>
#include <span>
#include <vector>

#include "gallery_sets/gallery_sets.hpp"
#include "store/records.hpp"

namespace kv::gallery_sets {

using Gallery = std::map<store::DefId, store::GalleryCard>;
using TeamLinks = std::map<u64, std::vector<u64>>;  // team id -> team ids linked with it

// Whether a Gallery card belongs to a set with this filter. club_leagues is the clubLeagues list
// of the set's category; a club filter matches only cards of those leagues, of the club itself
// or of a team linked with it.
bool set_filter_matches(const store::GalleryCard& card, const SetFilter& filter, std::span<const u64> club_leagues,
                        const TeamLinks& team_links);

// The set's cards, collected or not, in ascending def id. Pointers into the gallery.
std::vector<const store::GalleryCard*> set_candidates(const SetDef& set, const CategoryDef& category,
                                                      const Gallery& gallery, const TeamLinks& team_links);
// The same, looking the set's category up in the embedded database (parsed on this call); empty
// when the category is not there.
std::vector<const store::GalleryCard*> set_candidates(const SetDef& set, const Gallery& gallery,
                                                      const TeamLinks& team_links);

// The set's collected cards, in ascending def id.
std::vector<const store::GalleryCard*> collected_set_cards(const Gallery& gallery, const SetDef& set,
                                                           std::span<const u64> club_leagues,
                                                           const TeamLinks& team_links);

// The sum of the highest candidate scores over at most the set's slots (all candidates when there
// are fewer); 0 without candidates. Bounds what a read set score can plausibly be.
u64 max_base_points(const SetDef& set, const Gallery& gallery, const TeamLinks& team_links);

}  // namespace kv::gallery_sets

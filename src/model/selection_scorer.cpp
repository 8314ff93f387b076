/*
 * Builds each member's traits once, interning each attribute value as a dense group id. `load`
 * aggregates a selection minus one position into row counts, sums, per-attribute groups, summaries
 * of those groups and a bonus per row. `total_with` then copies those bonuses, recomputes only the
 * rows the added member touches, and applies `counted_bonus`. `total_with` is valid only after
 * `exclude` or `total` has loaded state, and each call to either replaces what was loaded before.
 */
#include "model/selection_scorer.hpp"

#include <bit>
#include <unordered_map>

namespace kv::model {

using namespace kernel;

namespace {

// The rows each attribute feeds: one "same" row, ruled by the best group (nation, player) or by
// the groups that reach the largest group's step (club, league), and a "different" row for all
// but the player.
constexpr std::array<Row, attr_count> same_row = {same_nation_row, same_club_row, same_league_row, multiples_row};
// The fourth entry is never read, because `has_distinct` is false for the base attribute.
constexpr std::array<Row, attr_count> distinct_row = {different_nation_row, different_club_row,
                                                      different_league_row, different_nation_row /* unused */};
constexpr bool has_distinct(Attr a) { return a != base_attr; }
constexpr bool ruled_by_best(Attr a) { return a == nation_attr || a == base_attr; }

}  // namespace

SelectionScorer::SelectionScorer(std::span<const ModelCard> cards, std::span<const std::size_t> members) {
  traits_.reserve(members.size());
  std::array<std::unordered_map<u64, u32>, attr_count> ids;
  for (const std::size_t index : members) {
    const ModelCard& card = cards[index];
    Traits t;
    t.score = card.score;
    t.rows = card_rows(card);
    for (std::size_t a = 0; a < attr_count; ++a) {
      const auto value = attr_value(card, static_cast<Attr>(a));
      if (!value) {
        t.group[a] = no_group;
        continue;
      }
      // The id is taken as the map's size before insertion, so ids number values by first
      // appearance among members: nations 40, 7, 40 get ids 0, 1, 0.
      const auto [it, added] = ids[a].try_emplace(*value, static_cast<u32>(ids[a].size()));
      t.group[a] = it->second;
    }
    traits_.push_back(t);
  }
  for (std::size_t a = 0; a < attr_count; ++a) {
    // `active_` can hold at most one entry per id, so the reserve keeps `load` from allocating.
    groups_[a].assign(ids[a].size(), Group{});
    active_[a].reserve(ids[a].size());
  }
}

// Only groups listed as active are reset, so clearing costs as much as the previous selection, not
// the whole member list.
void SelectionScorer::load(std::span<const u32> selection, std::size_t skip) {
  for (std::size_t a = 0; a < attr_count; ++a) {
    for (const u32 g : active_[a]) groups_[a][g] = {};
    active_[a].clear();
  }
  base_ = 0;
  count_.fill(0);
  sum_.fill(0);
  for (std::size_t pos = 0; pos < selection.size(); ++pos) {
    // When `skip` equals the selection size, no position is skipped.
    if (pos == skip) continue;
    const Traits& t = traits_[selection[pos]];
    base_ += t.score;
    for (u32 rows = t.rows; rows != 0; rows &= rows - 1) {
      const int r = std::countr_zero(rows);
      ++count_[r];
      sum_[r] += t.score;
    }
    for (std::size_t a = 0; a < attr_count; ++a) {
      if (t.group[a] == no_group) continue;
      Group& g = groups_[a][t.group[a]];
      if (g.count == 0) active_[a].push_back(t.group[a]);
      ++g.count;
      g.sum += t.score;
      g.max = std::max(g.max, t.score);
    }
  }

  for (std::size_t r = 0; r < tag_count; ++r) {
    bonus_[r] = (per_card_rows & (1u << r)) ? step_row(count_[r], sum_[r], tag(static_cast<Row>(r)).ladder).points : 0;
  }
  for (std::size_t i = 0; i < attr_count; ++i) {
    const auto a = static_cast<Attr>(i);
    Distinct d;
    BestTwo best;
    Reach reach;
    const auto& ladder = tag(same_row[a]).ladder;
    for (const u32 id : active_[a]) {
      const Group& g = groups_[a][id];
      ++d.groups;
      d.sum_of_max += g.max;
      // Two best groups are kept so that `best_bonus` can tell what the other groups earn when the
      // added card joins the current best group.
      if (ruled_by_best(a)) {
        const u64 points = percent_of(g.sum, percent_for(g.count, ladder));
        // On a tie, the earlier group stays first, and the tied points fall through to `points2`.
        if (best.group1 == no_group || points > best.points1) {
          best.points2 = best.group1 == no_group ? 0 : best.points1;
          best.points1 = points;
          best.group1 = id;
        } else if (points > best.points2) {
          best.points2 = points;
        }
      } else {
        reach.largest = std::max(reach.largest, g.count);
        // Each step's sum includes the groups that reach that step's threshold, so `reach_bonus`
        // can read any step directly.
        for (std::size_t s = 0; s < ladder.size(); ++s) {
          if (g.count >= ladder[s].threshold) reach.sums[s] += g.sum;
        }
      }
    }
    distinct_[a] = d;
    best_[a] = best;
    reach_[a] = reach;
    if (has_distinct(a)) bonus_[distinct_row[a]] = step_row(d.groups, d.sum_of_max, tag(distinct_row[a]).ladder).points;
    // With `joins` false, `reach_bonus` gives the bonus of the loaded groups alone.
    bonus_[same_row[a]] = ruled_by_best(a) ? best.points1 : reach_bonus(a, Group{}, 0, false);
  }
}

u64 SelectionScorer::distinct_bonus(Attr a, const Group& g, u64 score) const {
  const Distinct& d = distinct_[a];
  // A card joining an empty group adds a group; its score replaces the group's highest only if
  // higher. If the max is 80 and the score 90, the sum grows by 10.
  const u64 groups = d.groups + (g.count == 0 ? 1 : 0);
  const u64 sum_of_max = d.sum_of_max - g.max + std::max(g.max, score);
  return step_row(groups, sum_of_max, tag(distinct_row[a]).ladder).points;
}

u64 SelectionScorer::best_bonus(Attr a, u32 gid, const Group& g, u64 score) const {
  const BestTwo& best = best_[a];
  // The joined group's points can only grow, so taking the maximum with the best other group gives
  // the best group overall.
  const u64 joined = percent_of(g.sum + score, percent_for(g.count + 1, tag(same_row[a]).ladder));
  const u64 others = best.group1 == gid ? best.points2 : best.points1;
  return std::max(joined, others);
}

// The bonus with a card of this score joining group g, or of the loaded selection alone.
u64 SelectionScorer::reach_bonus(Attr a, const Group& g, u64 score, bool joins) const {
  const Reach& reach = reach_[a];
  const auto& ladder = tag(same_row[a]).ladder;
  // A card not joining leaves the largest group as loaded.
  const u64 grown = joins ? g.count + 1 : 0;
  const u64 largest = std::max(reach.largest, grown);
  if (largest < ladder[0].threshold) return 0;
  std::size_t step = 0;
  for (std::size_t s = 0; s < ladder.size(); ++s) {
    if (ladder[s].threshold <= largest) step = s;
  }
  const u64 threshold = ladder[step].threshold;
  u64 sum = reach.sums[step];
  // A group already at the threshold adds just the new score. A group that first reaches it adds
  // its whole sum plus the score. For example, on Same Club a group of 4 summing 300, joined by an
  // 80, becomes a 5-card group and adds 380 at the 1% step.
  if (joins) {
    if (g.count >= threshold) sum += score;
    else if (grown >= threshold) sum += g.sum + score;
  }
  return ladder[step].percent * sum / 100;
}

u64 SelectionScorer::total(std::span<const u32> selection) {
  // Loads the whole selection, replacing any state set aside by `exclude`.
  load(selection, selection.size());
  return base_ + counted_bonus(bonus_);
}

void SelectionScorer::exclude(std::span<const u32> selection, std::size_t pos) { load(selection, pos); }

u64 SelectionScorer::total_with(u32 member) const {
  const Traits& t = traits_[member];
  // Copied, so the loaded state stays unchanged across the scan. Rows the member does not touch
  // keep their loaded bonus.
  std::array<u64, tag_count> bonus = bonus_;
  for (u32 rows = t.rows; rows != 0; rows &= rows - 1) {
    const int r = std::countr_zero(rows);
    bonus[r] = step_row(count_[r] + 1, sum_[r] + t.score, tag(static_cast<Row>(r)).ladder).points;
  }
  for (std::size_t i = 0; i < attr_count; ++i) {
    const auto a = static_cast<Attr>(i);
    const u32 gid = t.group[a];
    if (gid == no_group) continue;
    const Group& g = groups_[a][gid];
    if (has_distinct(a)) bonus[distinct_row[a]] = distinct_bonus(a, g, t.score);
    bonus[same_row[a]] = ruled_by_best(a) ? best_bonus(a, gid, g, t.score) : reach_bonus(a, g, t.score, true);
  }
  return base_ + t.score + counted_bonus(bonus);
}

}  // namespace kv::model

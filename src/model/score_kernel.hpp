// The score model's insides, shared by `score_model` and the incremental scorer of the
// best-selection search so that both compute every row with the same formulas.
//
// A card reduces to its traits: its score, one bit per per-card tag it qualifies for, and its
// values of the four grouping attributes. A selection reduces to aggregates over those traits,
// and every tag row follows from the aggregates alone, never from the order of the cards.
#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "model/score_model.hpp"

namespace kv::model::kernel {

// Rows of the tag table, in table order.
enum Row : u8 {
  first_owner_row,
  same_nation_row,
  different_nation_row,
  same_club_row,
  different_club_row,
  same_league_row,
  different_league_row,
  bronze_row,
  silver_row,
  golden_row,
  holo_row,
  iconic_row,
  heroic_row,
  totw_row,
  hands_only_row,
  multiples_row,
  ambidextrous_row,
  skilled_row,
  defensive_wall_row,
  midfield_row,
  attack_row,
};

// The rows a single card qualifies for on its own, as bits (bit r for row r).
inline constexpr u32 per_card_rows = (1u << first_owner_row) | (1u << bronze_row) | (1u << silver_row) |
                                     (1u << golden_row) | (1u << holo_row) | (1u << iconic_row) |
                                     (1u << heroic_row) | (1u << totw_row) | (1u << hands_only_row) |
                                     (1u << ambidextrous_row) | (1u << skilled_row) |
                                     (1u << defensive_wall_row) | (1u << midfield_row) | (1u << attack_row);

// Grouping attributes.
enum Attr : u8 { nation_attr, team_attr, league_attr, base_attr };
inline constexpr std::size_t attr_count = 4;

inline constexpr std::array<LadderStep, 3> nations_ladder = {{{5, 1}, {10, 2}, {20, 4}}};
inline constexpr std::array<LadderStep, 3> positions_ladder = {{{5, 3}, {10, 6}, {15, 10}}};
inline constexpr std::array<LadderStep, 3> foot_ladder = {{{3, 3}, {5, 6}, {10, 12}}};

// The tag table, in table order (ids 9 and 13 do not exist).
inline constexpr std::array<TagInfo, tag_count> table = {{
    {1, "First Owner", {{{5, 150}, {10, 300}, {20, 500}}}},
    {3, "Same Nation", nations_ladder},
    {17, "Different Nation", nations_ladder},
    {8, "Same Club", nations_ladder},
    {14, "Different Club", nations_ladder},
    {16, "Same League", {{{5, 1}, {10, 2}, {20, 8}}}},
    {6, "Different League", nations_ladder},
    {4, "Bronze", {{{5, 20}, {10, 40}, {20, 80}}}},
    {11, "Silver", {{{5, 15}, {10, 30}, {20, 60}}}},
    {7, "Golden", nations_ladder},
    {12, "Holographic", {{{2, 8}, {4, 12}, {6, 20}}}},
    {19, "Iconic", {{{2, 10}, {4, 15}, {6, 25}}}},
    {2, "Heroic", {{{2, 8}, {4, 12}, {6, 20}}}},
    {18, "TOTW", {{{3, 4}, {6, 8}, {10, 15}}}},
    {10, "Hands Only", {{{3, 3}, {6, 6}, {10, 15}}}},
    {15, "Multiples!", {{{2, 10}, {3, 15}, {4, 20}}}},
    {20, "Ambidextrous", foot_ladder},
    {5, "Skilled", foot_ladder},
    {21, "Defensive Wall", positions_ladder},
    {22, "Midfield Control", positions_ladder},
    {23, "All out Attack", positions_ladder},
}};

inline const TagInfo& tag(Row row) { return table[row]; }

// The per-card rows a card qualifies for.
u32 card_rows(const ModelCard& card);
std::optional<u64> attr_value(const ModelCard& card, Attr attr);

// Percent of the last step whose threshold is at most count; 0 below the first.
inline u64 percent_for(u64 count, const std::array<LadderStep, 3>& ladder) {
  u64 pct = 0;
  for (const auto& step : ladder) {
    if (step.threshold <= count) pct = step.percent;
  }
  return pct;
}

inline u64 percent_of(u64 total, u64 pct) { return total * pct / 100; }

inline StepResult step_row(u64 count, u64 total, const std::array<LadderStep, 3>& ladder) {
  const u64 pct = percent_for(count, ladder);
  if (count == 0 && total * pct < 100) return {};
  return {count, pct, percent_of(total, pct)};
}

// One group of cards sharing an attribute value.
struct Group {
  u64 count = 0;
  u64 sum = 0;  // of the cards' scores
  u64 max = 0;  // highest card score
};

// Same Nation and Multiples!: the group with the most points, then the most cards.
inline StepResult best_group_row(std::span<const Group> groups, const std::array<LadderStep, 3>& ladder) {
  StepResult best;
  bool any = false;
  for (const auto& g : groups) {
    const u64 pct = percent_for(g.count, ladder);
    const StepResult row{g.count, pct, percent_of(g.sum, pct)};
    if (!any || row.points > best.points || (row.points == best.points && row.count > best.count)) best = row;
    any = true;
  }
  return best;
}

// Same Club and Same League: every group at the step the largest group reaches takes part.
inline StepResult threshold_row(std::span<const Group> groups, const std::array<LadderStep, 3>& ladder) {
  u64 largest = 0;
  for (const auto& g : groups) largest = std::max(largest, g.count);
  if (largest < ladder[0].threshold) return {largest, 0, 0};
  std::size_t step = 0;
  for (std::size_t i = 0; i < ladder.size(); ++i) {
    if (ladder[i].threshold <= largest) step = i;
  }
  const u64 threshold = ladder[step].threshold;
  u64 count = 0;
  u64 sum = 0;
  for (const auto& g : groups) {
    if (g.count >= threshold) {
      count += g.count;
      sum += g.sum;
    }
  }
  return {count, ladder[step].percent, ladder[step].percent * sum / 100};
}

// The "different" tags: the number of groups over the sum of each group's highest score.
inline StepResult distinct_groups_row(std::span<const Group> groups, const std::array<LadderStep, 3>& ladder) {
  u64 sum_of_max = 0;
  for (const auto& g : groups) sum_of_max += g.max;
  return step_row(groups.size(), sum_of_max, ladder);
}

// The bonus of the counted tags: the ten highest bonuses above 0. Ties between rows of equal
// bonus decide only which row is marked, never the sum.
inline u64 counted_bonus(const std::array<u64, tag_count>& bonuses) {
  std::array<u64, tag_count> positive;
  std::size_t n = 0;
  u64 all = 0;
  for (const u64 b : bonuses) {
    if (b > 0) {
      positive[n++] = b;
      all += b;
    }
  }
  if (n <= counted_tag_limit) return all;
  std::nth_element(positive.begin(), positive.begin() + counted_tag_limit, positive.begin() + n, std::greater<>());
  u64 sum = 0;
  for (std::size_t i = 0; i < counted_tag_limit; ++i) sum += positive[i];
  return sum;
}

}  // namespace kv::model::kernel

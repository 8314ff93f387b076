// The score model: the points a selection of cards earns in a set. The base is the sum of the
// cards' own scores; on top come the bonus tags of a fixed table of 21 (first owners, nations,
// clubs, leagues, rating tiers, holographic and special cards, positions, several versions of one
// player, weak foot, skill moves), each granting a percentage of the qualifying cards' scores
// from a three-step ladder. At most ten tags with points count. Every set score of the program
// comes from here. All arithmetic is unsigned 64-bit integer arithmetic; a percentage of a total
// is total x percent / 100 with the remainder dropped.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "base/types.hpp"
#include "json/json.hpp"
#include "model/set_cards.hpp"

namespace kv::model {

inline constexpr std::size_t tag_count = 21;
inline constexpr std::size_t counted_tag_limit = 10;

// One evaluated bonus tag. The name points into the program's static tag table.
struct TagRow {
  u32 id = 0;
  std::string_view name;
  u64 count = 0;  // qualifying cards, or groups for the "different" tags
  u64 pct = 0;    // percent reached on the ladder; 0 below the first step
  u64 bonus = 0;  // points granted
  bool counts = false;

  bool operator==(const TagRow&) const = default;
};

struct ModelScore {
  std::array<TagRow, tag_count> tags;  // highest bonus first, then highest count, then table order
  u64 base = 0;
  u64 bonus = 0;
  u64 total = 0;

  bool operator==(const ModelScore&) const = default;
};

struct LadderStep {
  u64 threshold = 0;
  u64 percent = 0;
};
struct StepResult {
  u64 count = 0;
  u64 pct = 0;
  u64 points = 0;

  bool operator==(const StepResult&) const = default;
};

StepResult ladder_step(u64 count, u64 total, std::span<const LadderStep> ladder);

// cards in selection order; the order never changes the result.
ModelScore score_model(std::span<const ModelCard* const> cards);
ModelScore score_cards(std::span<const ModelCard> cards);

// Id, name and ladder of each row of the tag table, in table order.
struct TagInfo {
  u32 id;
  std::string_view name;
  std::array<LadderStep, 3> ladder;
};
std::span<const TagInfo, tag_count> tag_table();

// "id", "name", "count", "pct", "bonus", "counts".
void put(json::Writer& w, const TagRow& row);

}  // namespace kv::model

// Scores selections drawn from a fixed list of member cards, fast enough for the best-selection
// search: each member's traits (tag bits, dense group ids) are worked out once, and after
// `exclude` has set aside one position of a selection, the total of the selection with any member
// in that position costs a few dozen operations and no allocation. Gives exactly the totals of
// `score_model`.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "model/score_kernel.hpp"

namespace kv::model {

class SelectionScorer {
 public:
  // members: indices into cards; a selection names members by their position in this list.
  SelectionScorer(std::span<const ModelCard> cards, std::span<const std::size_t> members);

  std::size_t size() const { return traits_.size(); }

  // The score model total of a selection.
  u64 total(std::span<const u32> selection);
  // Sets the selection aside without its entry at position pos, for total_with.
  void exclude(std::span<const u32> selection, std::size_t pos);
  // The total of the set-aside selection with this member added (in the excluded position).
  u64 total_with(u32 member) const;

 private:
  static constexpr u32 no_group = ~u32{0};
  struct Traits {
    u64 score = 0;
    u32 rows = 0;  // per-card tag rows, one bit each
    std::array<u32, kernel::attr_count> group{};
  };
  // Of the "different" rows: groups present and the sum of their highest scores.
  struct Distinct {
    u64 groups = 0;
    u64 sum_of_max = 0;
  };
  // Of Same Nation and Multiples!: the two groups with the most points.
  struct BestTwo {
    u64 points1 = 0;
    u32 group1 = no_group;
    u64 points2 = 0;
  };
  // Of Same Club and Same League: the largest group and, per ladder step, the score sums of the
  // groups that reach it.
  struct Reach {
    u64 largest = 0;
    std::array<u64, 3> sums{};
  };

  void load(std::span<const u32> selection, std::size_t skip);
  u64 distinct_bonus(kernel::Attr a, const kernel::Group& g, u64 score) const;
  u64 best_bonus(kernel::Attr a, u32 gid, const kernel::Group& g, u64 score) const;
  u64 reach_bonus(kernel::Attr a, const kernel::Group& g, u64 score, bool joins) const;

  std::vector<Traits> traits_;
  std::array<std::vector<kernel::Group>, kernel::attr_count> groups_;  // by dense group id
  std::array<std::vector<u32>, kernel::attr_count> active_;            // ids with cards

  // The loaded (set-aside) selection.
  u64 base_ = 0;
  std::array<u64, tag_count> count_{};
  std::array<u64, tag_count> sum_{};
  std::array<u64, tag_count> bonus_{};
  std::array<Distinct, kernel::attr_count> distinct_{};
  std::array<BestTwo, kernel::attr_count> best_{};
  std::array<Reach, kernel::attr_count> reach_{};
};

}  // namespace kv::model

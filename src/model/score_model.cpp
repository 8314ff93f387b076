/*
 * Scores a selection of cards and defines the per-card helpers that the kernel header declares.
 * `score_model` makes one pass over the cards, adding up the base, the count and score sum of each
 * per-card row, and four `Grouper` tables for nation, club, league and base id. It then turns
 * these aggregates into rows with the shared kernel formulas. Next it sorts the rows by bonus and
 * count, and marks the first ten with points as counted. `card_rows` and `attr_value` are also
 * used by the incremental selection scorer, so both paths classify a card identically.
 */
#include "model/score_model.hpp"

#include <algorithm>
#include <bit>
#include <vector>

#include "model/score_kernel.hpp"

namespace kv::model {

namespace {

using kernel::Row;
using kernel::table;

// Rareflags are matched exactly, so a card gets at most one of the Iconic, Heroic and TOTW rows.
constexpr u64 iconic_rareflag = 12;
constexpr u64 heroic_rareflag = 72;
constexpr u64 totw_rareflag = 3;
// Inclusive: a rating of exactly 5 qualifies.
constexpr u64 top_foot_rating = 5;  // weak foot and skill moves "at least 5"

// A code of two or three letters as one number; the length keeps "\0GK" apart from "GK".
constexpr u32 code(std::string_view p) {
  // The length goes into the lowest byte and is then shifted up, so a three-letter code fills all
  // four bytes of the u32 and nothing is lost.
  u32 c = static_cast<u32>(p.size());
  for (const char ch : p) c = c << 8 | static_cast<unsigned char>(ch);
  return c;
}

// The position tag of a position code, after folding the side variants (RCB -> CB, LDM -> CDM,
// RS -> ST, ...). Codes are compared exactly; anything else (RF, LF, CF, LWB, ...) counts for none.
u32 position_rows(std::string_view p) {
  // Only codes of two or three letters reach `code`; longer ones would shift letters out of the
  // u32 and could collide.
  if (p.size() < 2 || p.size() > 3) return 0;
  // `code` is constexpr, so each case label is a compile-time constant, and a code listed twice
  // would fail to compile.
  switch (code(p)) {
    case code("GK"): return 1u << kernel::hands_only_row;
    case code("RB"): case code("CB"): case code("LB"): case code("RCB"): case code("LCB"):
      return 1u << kernel::defensive_wall_row;
    case code("CDM"): case code("CM"): case code("CAM"): case code("LM"): case code("RM"): case code("RDM"):
    case code("LDM"): case code("RCM"): case code("LCM"): case code("RAM"): case code("LAM"):
      return 1u << kernel::midfield_row;
    case code("ST"): case code("LW"): case code("RW"): case code("RS"): case code("LS"):
      return 1u << kernel::attack_row;
    default: return 0;
  }
}

// Groups cards by an attribute value with a small open-addressing table. Selections of up to 64
// cards (every set's size) group without touching the heap.
class Grouper {
 public:
  // Takes the smallest power of two, at least 16, that is at least twice the card count, keeping
  // the table at most half full so probing always finds a free slot. For example, 64 cards give
  // 128 slots (the inline array), while 65 cards give 256 slots on the heap.
  explicit Grouper(std::size_t cards) {
    std::size_t capacity = 16;
    while (capacity < 2 * cards) capacity *= 2;
    mask_ = capacity - 1;
    // Past 64 cards the inline arrays are too small, so the heap vectors are used.
    if (cards > inline_cards) {
      heap_slots_.assign(capacity, 0);
      heap_keys_.resize(cards);
      heap_groups_.resize(cards);
      slots_ = heap_slots_.data();
      keys_ = heap_keys_.data();
      groups_ = heap_groups_.data();
    } else {
      // Only the first `capacity` slots are cleared, because `mask_` never reaches beyond them.
      std::fill_n(inline_slots_.begin(), capacity, 0u);
      slots_ = inline_slots_.data();
      keys_ = inline_keys_.data();
      groups_ = inline_groups_.data();
    }
  }
  // A copy would keep pointers into the source's inline arrays.
  Grouper(const Grouper&) = delete;
  Grouper& operator=(const Grouper&) = delete;

  void add(u64 value, u64 score) {
    // The multiply scatters nearby values, and the mask keeps the slot inside the table.
    std::size_t i = ((value * 0x9E3779B97F4A7C15ULL) >> 32) & mask_;
    while (slots_[i] != 0 && keys_[slots_[i] - 1] != value) i = (i + 1) & mask_;
    // A free slot means the value is new, so it is appended as the next group. `add` may be called
    // at most `cards` times, so `size_` stays within `keys_` and `groups_`.
    if (slots_[i] == 0) {
      keys_[size_] = value;
      groups_[size_] = {};
      slots_[i] = static_cast<u32>(++size_);
    }
    auto& g = groups_[slots_[i] - 1];
    ++g.count;
    g.sum += score;
    g.max = std::max(g.max, score);
  }

  // In order of first appearance, which no row depends on.
  std::span<const kernel::Group> groups() const { return {groups_, size_}; }

 private:
  static constexpr std::size_t inline_cards = 64;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
  u32* slots_ = nullptr;  // position in keys_/groups_ plus one; 0 for a free slot
  u64* keys_ = nullptr;
  kernel::Group* groups_ = nullptr;
  std::array<u32, 2 * inline_cards> inline_slots_;
  std::array<u64, inline_cards> inline_keys_;
  std::array<kernel::Group, inline_cards> inline_groups_;
  std::vector<u32> heap_slots_;
  std::vector<u64> heap_keys_;
  std::vector<kernel::Group> heap_groups_;
};

}  // namespace

namespace kernel {

// Rating tiers: below 65 is Bronze, 65 to 74 is Silver, 75 and up is Golden, and a card without a
// rating has no tier.
u32 card_rows(const ModelCard& card) {
  u32 rows = 0;
  if (card.first_owner) rows |= 1u << first_owner_row;
  if (card.rating) {
    if (*card.rating < 65) rows |= 1u << bronze_row;
    else if (*card.rating < 75) rows |= 1u << silver_row;
    else rows |= 1u << golden_row;
  }
  if (card.holo) rows |= 1u << holo_row;
  if (card.rareflag == iconic_rareflag) rows |= 1u << iconic_row;
  if (card.rareflag == heroic_rareflag) rows |= 1u << heroic_row;
  if (card.rareflag == totw_rareflag) rows |= 1u << totw_row;
  // Positions are OR-ed, so a card listing two midfield codes still counts once for Midfield
  // Control.
  for (const auto& p : card.positions) rows |= position_rows(p);
  if (card.weak_foot && *card.weak_foot >= top_foot_rating) rows |= 1u << ambidextrous_row;
  if (card.skill_moves && *card.skill_moves >= top_foot_rating) rows |= 1u << skilled_row;
  return rows;
}

// An absent value puts the card in no group for that attribute, so it adds nothing to the same or
// different rows.
std::optional<u64> attr_value(const ModelCard& card, Attr attr) {
  switch (attr) {
    case nation_attr: return card.nation;
    case team_attr: return card.team;
    case league_attr: return card.league;
    case base_attr: return card.base_id;
  }
  // Reached only for a value outside the enum.
  return std::nullopt;
}

}  // namespace kernel

std::span<const TagInfo, tag_count> tag_table() { return kernel::table; }

// Same rule as the kernel's `step_row`, but over a ladder span of any length. Nation ladder: count
// 4 with total 500 gives {4, 0, 0}, and count 10 gives {10, 2, 10}.
StepResult ladder_step(u64 count, u64 total, std::span<const LadderStep> ladder) {
  u64 pct = 0;
  for (const auto& step : ladder) {
    if (step.threshold <= count) pct = step.percent;
  }
  // The row stays all zero only for a count of 0 that earns less than one point.
  if (count == 0 && total * pct < 100) return {};
  return {count, pct, total * pct / 100};
}

ModelScore score_model(std::span<const ModelCard* const> cards) {
  using namespace kernel;
  ModelScore out;
  std::array<u64, tag_count> count{};
  std::array<u64, tag_count> sum{};
  Grouper nations(cards.size()), teams(cards.size()), leagues(cards.size()), bases(cards.size());
  const std::array<Grouper*, attr_count> by = {&nations, &teams, &leagues, &bases};

  for (const ModelCard* card : cards) {
    out.base += card->score;
    // Clearing the lowest set bit each time visits every row bit exactly once, and `countr_zero`
    // names the row.
    for (u32 rows = card_rows(*card); rows != 0; rows &= rows - 1) {
      const int r = std::countr_zero(rows);
      ++count[r];
      sum[r] += card->score;
    }
    for (std::size_t a = 0; a < attr_count; ++a) {
      if (const auto v = attr_value(*card, static_cast<Attr>(a))) by[a]->add(*v, card->score);
    }
  }

  std::array<StepResult, tag_count> rows{};
  for (std::size_t r = 0; r < tag_count; ++r) {
    // Per-card rows come straight from their counts; the grouping rows are filled in next.
    if (per_card_rows & (1u << r)) rows[r] = step_row(count[r], sum[r], table[r].ladder);
  }
  const auto nation_groups = nations.groups();
  // Nation groups feed both Same Nation (best single group) and Different Nation (number of
  // groups).
  rows[same_nation_row] = best_group_row(nation_groups, table[same_nation_row].ladder);
  rows[different_nation_row] = distinct_groups_row(nation_groups, table[different_nation_row].ladder);
  const auto team_groups = teams.groups();
  rows[same_club_row] = threshold_row(team_groups, table[same_club_row].ladder);
  rows[different_club_row] = distinct_groups_row(team_groups, table[different_club_row].ladder);
  const auto league_groups = leagues.groups();
  rows[same_league_row] = threshold_row(league_groups, table[same_league_row].ladder);
  rows[different_league_row] = distinct_groups_row(league_groups, table[different_league_row].ladder);
  // Multiples! groups by base id and has no "different" row.
  rows[multiples_row] = best_group_row(bases.groups(), table[multiples_row].ladder);

  // Highest bonus first, then highest count, equal rows in table order: a stable insertion sort
  // of row numbers (21 of them; std::stable_sort would take a temporary buffer).
  std::array<u8, tag_count> order;
  // Insertion sort: each earlier row that the new row strictly beats shifts right. A tie stops the
  // shift, so equal rows keep table order.
  for (std::size_t i = 0; i < tag_count; ++i) {
    const StepResult& row = rows[i];
    std::size_t j = i;
    for (; j > 0; --j) {
      const StepResult& prev = rows[order[j - 1]];
      if (!(row.points > prev.points || (row.points == prev.points && row.count > prev.count))) break;
      order[j] = order[j - 1];
    }
    order[j] = static_cast<u8>(i);
  }
  std::size_t counted = 0;
  for (std::size_t k = 0; k < tag_count; ++k) {
    const std::size_t r = order[k];
    // Field by field: building a temporary row here costs more than the rest of the function.
    TagRow& tag = out.tags[k];
    tag.id = table[r].id;
    tag.name = table[r].name;
    tag.count = rows[r].count;
    tag.pct = rows[r].pct;
    tag.bonus = rows[r].points;
    // Rows are sorted by points descending and zero-point rows come last, so the first ten rows
    // with points are the ten highest, the same sum as `counted_bonus`.
    tag.counts = rows[r].points > 0 && counted < counted_tag_limit;
    if (tag.counts) {
      out.bonus += rows[r].points;
      ++counted;
    }
  }
  out.total = out.base + out.bonus;
  return out;
}

// Adapts a contiguous array to the pointer span that `score_model` takes; the pointers stay valid
// only while `cards` does.
ModelScore score_cards(std::span<const ModelCard> cards) {
  std::vector<const ModelCard*> refs;
  refs.reserve(cards.size());
  for (const auto& card : cards) refs.push_back(&card);
  return score_model(refs);
}

// Writes one object with the row's fields in declaration order.
void put(json::Writer& w, const TagRow& row) {
  w.begin_object();
  w.member("id", row.id);
  w.member("name", row.name);
  w.member("count", row.count);
  w.member("pct", row.pct);
  w.member("bonus", row.bonus);
  w.member("counts", row.counts);
  w.end_object();
}

}  // namespace kv::model

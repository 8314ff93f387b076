#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "model/score_model.hpp"
#include "model/selection_scorer.hpp"
#include "support/club_gen.hpp"
#include "unit/model/builders.hpp"

namespace {

using namespace kv;
using namespace kv::model;
using modeltest::mc;

const TagRow& row(const ModelScore& s, u32 id) {
  return *std::ranges::find(s.tags, id, &TagRow::id);
}

StepResult as_step(const TagRow& r) { return {r.count, r.pct, r.bonus}; }

std::vector<u32> ids(const ModelScore& s) {
  std::vector<u32> out;
  for (const auto& r : s.tags) out.push_back(r.id);
  return out;
}

// Tag ids by name, for readable cases.
enum : u32 {
  first_owner = 1, heroic = 2, same_nation = 3, bronze = 4, skilled = 5, different_league = 6, golden = 7,
  same_club = 8, hands_only = 10, silver = 11, holographic = 12, different_club = 14, multiples = 15,
  same_league = 16, different_nation = 17, totw = 18, iconic = 19, ambidextrous = 20, defensive_wall = 21,
  midfield = 22, attack = 23,
};

TEST(ScoreModel, TheTagTable) {
  const std::vector<u32> table_order = {1, 3, 17, 8, 14, 16, 6, 4, 11, 7, 12, 19, 2, 18, 10, 15, 20, 5, 21, 22, 23};
  const auto empty = score_cards({});
  EXPECT_EQ(ids(empty), table_order);  // all zero: table order kept
  EXPECT_EQ(empty.base + empty.bonus + empty.total, 0u);
  for (const auto& r : empty.tags) EXPECT_EQ(as_step(r), StepResult{}) << r.name;
  EXPECT_EQ(tag_table()[2].name, "Different Nation");
  EXPECT_EQ(tag_table()[15].name, "Multiples!");
  EXPECT_EQ(tag_table()[20].name, "All out Attack");
}

TEST(ScoreModel, LadderStep) {
  const std::array<LadderStep, 3> fo = {{{5, 150}, {10, 300}, {20, 500}}};
  EXPECT_EQ(ladder_step(0, 1000, fo), (StepResult{0, 0, 0}));
  EXPECT_EQ(ladder_step(4, 400, fo), (StepResult{4, 0, 0}));
  EXPECT_EQ(ladder_step(5, 500, fo), (StepResult{5, 150, 750}));
  EXPECT_EQ(ladder_step(19, 1999, fo), (StepResult{19, 300, 5997}));
  EXPECT_EQ(ladder_step(25, 3, fo), (StepResult{25, 500, 15}));
  EXPECT_EQ(ladder_step(3, 33, std::span<const LadderStep>{}), (StepResult{3, 0, 0}));
}

TEST(ScoreModel, PerCardTags) {
  // First owners: nothing below five, then 150 percent.
  std::vector<ModelCard> four(4, mc(100, true));
  EXPECT_EQ(as_step(row(score_cards(four), first_owner)), (StepResult{4, 0, 0}));
  std::vector<ModelCard> five(5, mc(100, true));
  const auto s5 = score_cards(five);
  EXPECT_EQ(as_step(row(s5, first_owner)), (StepResult{5, 150, 750}));
  EXPECT_EQ(s5.total, 1250u);

  // Points cut to 0 by the division neither count nor take a place.
  std::vector<ModelCard> weekly = {mc(10), mc(5), mc(5)};
  for (auto& c : weekly) c.rareflag = 3;
  const auto st = score_cards(weekly);
  EXPECT_EQ(as_step(row(st, totw)), (StepResult{3, 4, 0}));
  EXPECT_FALSE(row(st, totw).counts);
  EXPECT_EQ(st.total, 20u);

  // Rating tiers at their edges; a card without rating has none.
  std::vector<ModelCard> tiers = {mc(1), mc(1), mc(1), mc(1), mc(1)};
  tiers[0].rating = 64;
  tiers[1].rating = 65;
  tiers[2].rating = 74;
  tiers[3].rating = 75;
  const auto sr = score_cards(tiers);
  EXPECT_EQ(row(sr, bronze).count, 1u);
  EXPECT_EQ(row(sr, silver).count, 2u);
  EXPECT_EQ(row(sr, golden).count, 1u);

  // Side variants fold to their position; RF, LF and CF count for none.
  std::vector<ModelCard> pos = {mc(1), mc(1), mc(1), mc(1), mc(1), mc(1), mc(1)};
  pos[0].positions = {"RS"};
  pos[1].positions = {"RF", "LF"};
  pos[2].positions = {"CF"};
  pos[3].positions = {"RCB", "LDM"};  // one card, two tags
  pos[4].positions = {"GK"};
  pos[5].positions = {"rs", std::string("\0GK", 3), "GKX"};  // exact, case-sensitive
  pos[6].positions = {"LWB", "ST"};
  const auto sp = score_cards(pos);
  EXPECT_EQ(row(sp, attack).count, 2u);
  EXPECT_EQ(row(sp, defensive_wall).count, 1u);
  EXPECT_EQ(row(sp, midfield).count, 1u);
  EXPECT_EQ(row(sp, hands_only).count, 1u);

  // Weak foot and skill moves from 5; holo and the rarities by flag.
  std::vector<ModelCard> feet = {mc(100), mc(100), mc(100), mc(100)};
  for (auto& c : feet) {
    c.weak_foot = 5;
    c.skill_moves = 4;
    c.holo = true;
    c.rareflag = 72;
  }
  const auto sf = score_cards(feet);
  EXPECT_EQ(as_step(row(sf, ambidextrous)), (StepResult{4, 3, 12}));
  EXPECT_EQ(row(sf, skilled).count, 0u);
  EXPECT_EQ(as_step(row(sf, holographic)), (StepResult{4, 12, 48}));
  EXPECT_EQ(as_step(row(sf, heroic)), (StepResult{4, 12, 48}));
}

TEST(ScoreModel, GroupTags) {
  auto club = [](u64 team, u64 score, std::size_t n) {
    std::vector<ModelCard> v(n, mc(score));
    for (auto& c : v) c.team = team;
    return v;
  };
  // Same Club at the step of the largest club: only clubs that reach it take part.
  auto cards = club(1, 100, 10);
  std::ranges::copy(club(2, 100, 5), std::back_inserter(cards));
  auto s = score_cards(cards);
  EXPECT_EQ(as_step(row(s, same_club)), (StepResult{10, 2, 20}));
  EXPECT_EQ(as_step(row(s, different_club)), (StepResult{2, 0, 0}));
  cards = club(1, 100, 10);
  std::ranges::copy(club(2, 100, 12), std::back_inserter(cards));
  EXPECT_EQ(as_step(row(score_cards(cards), same_club)), (StepResult{22, 2, 44}));
  EXPECT_EQ(as_step(row(score_cards(club(1, 100, 4)), same_club)), (StepResult{4, 0, 0}));

  // Same Nation takes the group with the most points, not the largest one.
  std::vector<ModelCard> nations;
  for (int i = 0; i < 5; ++i) nations.push_back(mc(300));
  for (int i = 0; i < 6; ++i) nations.push_back(mc(100));
  for (int i = 0; i < 11; ++i) nations[i].nation = i < 5 ? 7 : 8;
  s = score_cards(nations);
  EXPECT_EQ(as_step(row(s, same_nation)), (StepResult{5, 1, 15}));
  // Different Nation: groups over the sum of each group's best score.
  EXPECT_EQ(as_step(row(s, different_nation)), (StepResult{2, 0, 0}));
  std::vector<ModelCard> spread;
  for (u64 n = 1; n <= 5; ++n) {
    spread.push_back(mc(n * 100));
    spread.push_back(mc(n));
    spread[spread.size() - 2].nation = n;
    spread.back().nation = n;
  }
  EXPECT_EQ(as_step(row(score_cards(spread), different_nation)), (StepResult{5, 1, 15}));

  // Multiples!: versions of one player share the lowest 24 bits of their def id.
  std::vector<ModelCard> versions = {mc(100), mc(100), mc(50)};
  versions[0].base_id = versions[1].base_id = 0x123456;
  versions[2].base_id = 0x654321;
  EXPECT_EQ(as_step(row(score_cards(versions), multiples)), (StepResult{2, 10, 20}));
  // Same League's last step is 8 percent.
  std::vector<ModelCard> league(20, mc(100));
  for (auto& c : league) c.league = 13;
  EXPECT_EQ(as_step(row(score_cards(league), same_league)), (StepResult{20, 8, 160}));
}

TEST(ScoreModel, ObservedOnlySlotCountsForFirstOwnerButNoGroup) {
  std::vector<ModelCard> slots(5, mc(100, true));  // what slot_to_model_card gives an unidentified slot
  const auto s = score_cards(slots);
  EXPECT_EQ(s.base, 500u);
  EXPECT_EQ(as_step(row(s, first_owner)), (StepResult{5, 150, 750}));
  for (const u32 id : {3u, 17u, 8u, 14u, 16u, 6u, 15u, 4u, 11u, 7u}) EXPECT_EQ(row(s, id).count, 0u) << id;
}

// Thirteen tags with points; worked out by hand.
TEST(ScoreModel, TenTagsCountByBonusThenCountThenTable) {
  std::vector<ModelCard> c(10, mc(100));
  for (int i = 0; i < 10; ++i) {
    c[i].nation = i < 5 ? 1 : i - 3;  // one nation of five, five single ones
    c[i].team = i < 5 ? 1 : i - 3;
    c[i].league = 1;
    c[i].rating = 80;
    c[i].base_id = i < 8 ? 100 + i : 999;  // cards 8 and 9: one player
    c[i].first_owner = i < 5;
  }
  c[0].holo = c[1].holo = true;
  c[2].rareflag = c[3].rareflag = 12;
  c[5].positions = c[6].positions = c[7].positions = {"GK"};
  c[0].weak_foot = c[1].weak_foot = c[2].weak_foot = 5;
  c[3].skill_moves = c[4].skill_moves = c[5].skill_moves = 5;
  const auto s = score_cards(c);
  EXPECT_EQ(ids(s), (std::vector<u32>{1, 16, 7, 19, 15, 12, 10, 20, 5, 17, 14, 3, 8, 6, 4, 11, 2, 18, 21, 22, 23}));
  const std::vector<u64> bonus = {750, 20, 20, 20, 20, 16, 9, 9, 9, 6, 6, 5, 5, 0};
  for (std::size_t i = 0; i < bonus.size(); ++i) {
    EXPECT_EQ(s.tags[i].bonus, bonus[i]) << s.tags[i].name;
    EXPECT_EQ(s.tags[i].counts, i < 10) << s.tags[i].name;
  }
  EXPECT_EQ(s.base, 1000u);
  EXPECT_EQ(s.bonus, 879u);
  EXPECT_EQ(s.total, 1879u);
  // Selection order never changes a score.
  std::ranges::reverse(c);
  EXPECT_EQ(score_cards(c), s);
}

// The search's incremental scorer must give score_model's totals exactly.
TEST(ScoreModel, IncrementalScorerAgreesWithTheModel) {
  const auto db = gallery_sets::load_set_database();
  kvtest::Rng rng(7);
  for (int round = 0; round < 40; ++round) {
    std::vector<ModelCard> cards;
    const std::size_t n = 20 + rng.below(200);
    for (std::size_t i = 0; i < n; ++i) cards.push_back(modeltest::random_model_card(rng, db));
    std::vector<std::size_t> members(n);
    std::iota(members.begin(), members.end(), std::size_t{0});
    SelectionScorer scorer(cards, members);
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<u32> sel;
      const std::size_t k = 1 + rng.below(std::min<std::size_t>(n - 1, 30));
      while (sel.size() < k) {
        const auto m = static_cast<u32>(rng.below(n));
        if (std::ranges::find(sel, m) == sel.end()) sel.push_back(m);
      }
      auto score_of = [&](const std::vector<u32>& s) {
        std::vector<const ModelCard*> refs;
        for (const u32 m : s) refs.push_back(&cards[m]);
        return score_model(refs).total;
      };
      ASSERT_EQ(scorer.total(sel), score_of(sel));
      const std::size_t pos = rng.below(k);
      scorer.exclude(sel, pos);
      for (u32 m = 0; m < n; ++m) {
        auto swapped = sel;
        swapped[pos] = m;
        ASSERT_EQ(scorer.total_with(m), score_of(swapped)) << "round " << round << " trial " << trial << " member " << m;
      }
    }
  }
}

}  // namespace

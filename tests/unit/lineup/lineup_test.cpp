#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lineup/lineup.hpp"

namespace {

using namespace kv;
using namespace kv::lineup;
using store::SlotObs;

// Flags here are one byte long: the distance between a slot's byte and a signature is their
// difference.
SlotObs slot(u32 points, std::optional<u32> rating = {}, std::optional<std::string> position = {}, bool mark = false,
             std::optional<u8> flag = {}) {
  SlotObs s;
  s.points = points;
  s.rating = rating;
  s.position = std::move(position);
  s.first_owner = mark;
  if (flag) s.flag = std::vector<u8>{*flag};
  return s;
}

LineupCard card(DefId id, u32 points, std::optional<u64> nation = {}, std::optional<u32> rating = {},
                std::optional<std::string> position = {}) {
  return LineupCard{nation, std::move(position), rating, id, points};
}

LineupResult read(const std::vector<SlotObs>& slots, const std::vector<LineupCard>& cards, const FlagMap& flags = {},
                  bool partial = false, const std::set<DefId>& excluded = {}) {
  return read_set_lineup(slots, cards, excluded, partial, flags);
}

using Named = std::map<u64, DefId>;

TEST(FlagDistance, CommonLengthOnly) {
  const std::vector<u8> pixels = {10, 20, 30};
  EXPECT_FLOAT_EQ(flag_distance(pixels, std::vector<f32>{13.0f, 24.0f}), 5.0f);
  EXPECT_FLOAT_EQ(flag_distance(pixels, std::vector<f32>{}), 0.0f);
}

TEST(ReadSetLineup, OneSlotOneCardIsASingleAndAFact) {
  const auto r = read({slot(12, 80, "ST", true), slot(14)}, {card(1, 12, {}, 80, "ST"), card(2, 14), card(3, 99)});
  EXPECT_EQ(r.identified, (Named{{0, 1}, {1, 2}}));
  EXPECT_EQ(r.singles, (std::set<u64>{0, 1}));
  EXPECT_EQ(r.first_owner, (std::map<DefId, bool>{{1, true}, {2, false}}));
  EXPECT_EQ(r.ambiguous, 0u);
}

TEST(ReadSetLineup, ExcludedCardsNeverFit) {
  const auto r = read({slot(12)}, {card(1, 12), card(2, 12)}, {}, false, {2});
  EXPECT_EQ(r.identified, (Named{{0, 1}}));
}

TEST(ReadSetLineup, GroupsPairByFlags) {
  // Two slots read alike (bytes 100 and 195), two fitting cards of nations 1 and 2.
  struct Case {
    const char* what;
    std::optional<u8> flag0, flag1;
    bool mark0, mark1;
    f32 sig1, sig2;  // signatures of nations 1 and 2
    Named want;
    u64 ambiguous;
  };
  const std::vector<Case> cases = {
      // Card 1 lies 12 from slot 0 and 95 from slot 1: paired, card 2 takes the last slot.
      {"clear pair", 100, 207, false, true, 112.0f, 150.0f, {{0, 1}, {1, 2}}, 0},
      // The card's nearest slot must lie within 60 and the other beyond twice that.
      {"12 and 20: no pair, uniform marks name in candidate order", 100, 132, true, true, 112.0f, 250.0f,
       {{0, 1}, {1, 2}}, 0},
      {"12 and 20: no pair, mixed marks", 100, 132, true, false, 112.0f, 250.0f, {}, 2},
      {"a slot without pixels: no pair, mixed marks", 100, std::nullopt, false, true, 100.0f, 200.0f, {}, 2},
      {"a slot without pixels: no pair, uniform marks", 100, std::nullopt, false, false, 195.0f, 100.0f,
       {{0, 1}, {1, 2}}, 0},
      // The pair with the smaller distance is taken first: card 2 at 0 from slot 0.
      {"nearest pair first", 100, 195, false, false, 150.0f, 100.0f, {{0, 2}, {1, 1}}, 0},
  };
  for (const auto& c : cases) {
    const std::vector<SlotObs> slots = {slot(50, 80, {}, c.mark0, c.flag0), slot(50, 80, {}, c.mark1, c.flag1)};
    const std::vector<LineupCard> cards = {card(1, 50, 1, 80), card(2, 50, 2, 80)};
    const FlagMap flags = {{1, {c.sig1}}, {2, {c.sig2}}};
    const auto r = read(slots, cards, flags);
    EXPECT_EQ(r.identified, c.want) << c.what;
    EXPECT_EQ(r.ambiguous, c.ambiguous) << c.what;
    EXPECT_TRUE(r.singles.empty()) << c.what;
  }
}

TEST(ReadSetLineup, PairedCardsTakeTheirSlotsMarks) {
  // Three alike slots: card 1 pairs with slot 1 by its flag; slots 0 and 2 stay, both marked.
  const std::vector<SlotObs> slots = {slot(50, {}, {}, true, 10), slot(50, {}, {}, false, 100),
                                      slot(50, {}, {}, true, 190)};
  const std::vector<LineupCard> cards = {card(1, 50, 1), card(2, 50, 2), card(3, 50, 3)};
  const FlagMap flags = {{1, {100.0f}}};
  const auto r = read(slots, cards, flags);
  EXPECT_EQ(r.identified, (Named{{1, 1}}));
  EXPECT_EQ(r.ambiguous, 2u);
  EXPECT_EQ(r.first_owner, (std::map<DefId, bool>{{1, false}, {2, true}, {3, true}}));
}

TEST(ReadSetLineup, PartialCandidatesUseCardsWithoutNaming) {
  const std::vector<SlotObs> slots = {slot(30, {}, {}, true), slot(30, {}, {}, true), slot(30, {}, {}, true)};
  const auto r = read(slots, {card(1, 30), card(2, 30)}, {}, true);
  EXPECT_TRUE(r.identified.empty());
  EXPECT_EQ(r.ambiguous, 3u);
  EXPECT_EQ(r.first_owner, (std::map<DefId, bool>{{1, true}, {2, true}}));

  // Without the partial flag the group waits and ends ambiguous, using nothing.
  const auto whole = read(slots, {card(1, 30), card(2, 30)});
  EXPECT_TRUE(whole.first_owner.empty());
  EXPECT_EQ(whole.ambiguous, 3u);
}

TEST(ReadSetLineup, SingleSlotPicksItsFlagAmongSeveralCards) {
  // Slot byte 100; three cards of nations 1, 2, 3 whose signatures lie at the given distances.
  struct Case {
    const char* what;
    f32 d1, d2, d3;
    std::optional<u64> nation3;  // card 3's nation (default 3)
    bool sample3;
    std::optional<DefId> want;
  };
  const std::vector<Case> cases = {
      {"20, 70, 95", 20, 70, 95, 3, true, 1},
      {"20, 41, 95: two within 60", 20, 41, 95, 3, true, std::nullopt},
      {"35, 65, 95: 65 not above twice 35", 35, 65, 95, 3, true, std::nullopt},
      {"another card of the nearest nation", 20, 70, 95, 1, true, std::nullopt},
      {"another card's nation without a sample", 20, 70, 95, 3, false, std::nullopt},
      {"another card without a nation", 20, 70, 95, std::nullopt, false, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::vector<SlotObs> slots = {slot(40, {}, {}, true, 100)};
    const std::vector<LineupCard> cards = {card(1, 40, 1), card(2, 40, 2), card(3, 40, c.nation3)};
    FlagMap flags = {{1, {100.0f + c.d1}}, {2, {100.0f + c.d2}}};
    if (c.sample3) flags[3] = {100.0f + c.d3};
    const auto r = read(slots, cards, flags);
    if (c.want) {
      EXPECT_EQ(r.identified, (Named{{0, *c.want}})) << c.what;
      EXPECT_EQ(r.first_owner, (std::map<DefId, bool>{{*c.want, true}})) << c.what;
      EXPECT_TRUE(r.singles.empty()) << c.what;  // named by flag, not as a single
      EXPECT_EQ(r.ambiguous, 0u) << c.what;
    } else {
      EXPECT_TRUE(r.identified.empty()) << c.what;
      EXPECT_EQ(r.ambiguous, 1u) << c.what;
    }
  }
}

TEST(ReadSetLineup, CardsUsedByOneGroupFreeAnotherInTheNextPass) {
  // Slot 0 (position read) comes first by key order but fits cards 1 and 2; slot 1 (rating read)
  // fits only card 1. The second pass names slot 0 with card 2.
  const std::vector<SlotObs> slots = {slot(10, {}, "ST"), slot(10, 80)};
  const std::vector<LineupCard> cards = {card(1, 10, {}, 80, "ST"), card(2, 10, {}, 81, "ST")};
  const auto r = read(slots, cards);
  EXPECT_EQ(r.identified, (Named{{0, 2}, {1, 1}}));
  EXPECT_EQ(r.ambiguous, 0u);
}

TEST(ReadSetLineup, MostReadGroupsGoFirst) {
  // Slot 0 (nothing read) and slot 1 (rating and position read) both fit card 1; slot 1 is
  // tried first and takes it, leaving slot 0 without a card.
  const std::vector<SlotObs> slots = {slot(10), slot(10, 80, "ST")};
  const auto r = read(slots, {card(1, 10, {}, 80, "ST")});
  EXPECT_EQ(r.identified, (Named{{1, 1}}));
  EXPECT_EQ(r.ambiguous, 1u);

  std::vector<std::vector<u64>> groups = {{0}, {1}};
  order_slot_groups(slots, groups);
  EXPECT_EQ(groups, (std::vector<std::vector<u64>>{{1}, {0}}));
}

}  // namespace

#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "model/slot_match.hpp"
#include "unit/model/builders.hpp"

namespace {

using namespace kv;
using namespace kv::model;
using modeltest::gc;
using modeltest::refs;
using modeltest::slot;

class SlotMatchTest : public ::testing::Test {
 protected:
  std::optional<SlotMatch> match(const store::SetObs& obs) {
    return match_observed_slots(refs(cards), obs, FirstOwnerFacts::of(record));
  }
  static store::GalleryCard rated(DefId d, u64 score, u64 rating) {
    auto c = gc(d, score);
    c.rating = rating;
    return c;
  }

  TestClock clock;  // the search's deadline never passes on its own
  store::Snapshot record;
  std::vector<store::GalleryCard> cards;
};

TEST_F(SlotMatchTest, NothingToMatch) {
  cards = {gc(1, 100), gc(2, 200)};
  store::SetObs obs;
  obs.verified = true;
  EXPECT_FALSE(match(obs));  // no slots
  obs.slots = {slot(100), slot(77)};
  EXPECT_FALSE(match(obs));  // no card has 77 points
  obs.slots = {slot(100), slot(200)};
  obs.identified = {{0, 1}, {1, 2}};
  EXPECT_EQ(match(obs), (SlotMatch{obs.identified, SlotMatchStatus::already_identified, {}}));
}

TEST_F(SlotMatchTest, SlotsThatCannotAllGetDistinctCardsGiveNoAnswer) {
  cards = {gc(1, 100), gc(2, 100), gc(3, 100)};
  store::SetObs obs;
  obs.verified = true;
  obs.total = 500;
  obs.slots.assign(5, slot(100));
  EXPECT_FALSE(match(obs));
}

TEST_F(SlotMatchTest, CandidatesFollowPointsRatingPositionAndMarks) {
  cards = {rated(1, 100, 70), rated(2, 100, 71), rated(3, 100, 70), rated(4, 100, 70), rated(5, 100, 70), gc(6, 100)};
  cards[2].position = "GK";
  record.first_owner = {4};          // a known first owner: needs a marked slot
  record.first_owner_club_no = {5};  // club_no may sit anywhere
  store::SetObs obs;
  obs.slots = {slot(100, false, 70), slot(100)};
  obs.slots[0].position = "ST";
  obs.identified = {{1, 6}};
  obs.unselected = {};
  const auto facts = FirstOwnerFacts::of(record);
  std::vector<DefId> got;
  for (const auto* c : slot_candidates(refs(cards), obs, facts, 0)) got.push_back(c->def_id);
  // 2: wrong rating; 3: another position; 4: first owner under no mark; 6: identified elsewhere.
  EXPECT_EQ(got, (std::vector<DefId>{1, 5}));
  obs.unselected = {1};
  obs.slots[0].first_owner = true;
  got.clear();
  for (const auto* c : slot_candidates(refs(cards), obs, facts, 0)) got.push_back(c->def_id);
  EXPECT_EQ(got, (std::vector<DefId>{4, 5}));
}

TEST_F(SlotMatchTest, TheGamesTotalPicksTheCardAndMarksCertainSlots) {
  // Slot 1 fits only card 3; slot 0 fits cards 1 and 2, and only card 2 (another version of
  // card 3's player) makes the read total: 300 + 10 % Multiples!.
  cards = {rated(0x1000001, 100, 70), rated(0x1000002, 100, 70), rated(0x2000002, 200, 80)};
  store::SetObs obs;
  obs.verified = true;
  obs.slots = {slot(100, false, 70), slot(200, false, 80)};
  obs.total = 330;
  auto m = match(obs);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->status, SlotMatchStatus::reproduces_total);
  EXPECT_EQ(m->identified, (std::map<u64, DefId>{{0, 0x1000002}, {1, 0x2000002}}));
  EXPECT_EQ(m->certain, (std::set<u64>{0, 1}));

  // A third card as good as the first for the total 300: slot 0 is no longer certain.
  cards.push_back(rated(0x3000009, 100, 70));
  obs.total = 300;
  m = match(obs);
  EXPECT_EQ(m->identified.at(0), 0x1000001u);
  EXPECT_EQ(m->certain, (std::set<u64>{1}));

  // Two equal cards for two equal slots: each may swap places with the other, so neither is certain.
  {
    cards = {gc(7, 100), gc(8, 100)};
    store::SetObs two;
    two.verified = true;
    two.slots = {slot(100), slot(100)};
    two.total = 200;
    const auto pair = match(two);
    EXPECT_EQ(pair->status, SlotMatchStatus::reproduces_total);
    EXPECT_TRUE(pair->certain.empty());
    cards = {rated(0x1000001, 100, 70), rated(0x1000002, 100, 70), rated(0x2000002, 200, 80), rated(0x3000009, 100, 70)};
  }

  // A total nobody reaches: the first assignment of distinct cards, status 2.
  obs.total = 12345;
  m = match(obs);
  EXPECT_EQ(m->status, SlotMatchStatus::no_total_match);
  EXPECT_EQ(m->identified, (std::map<u64, DefId>{{0, 0x1000001}, {1, 0x2000002}}));
  EXPECT_TRUE(m->certain.empty());
}

TEST_F(SlotMatchTest, AnUnverifiedReadingTakesTheFirstAssignment) {
  cards = {gc(1, 100), gc(2, 100), gc(3, 100)};
  store::SetObs obs;
  obs.slots = {slot(100), slot(100)};
  obs.total = 200;  // not trusted without verification
  const auto m = match(obs);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->status, SlotMatchStatus::no_total_match);
  // The augmenting path moves card 1 on from slot 0 when slot 1 asks for it.
  EXPECT_EQ(m->identified, (std::map<u64, DefId>{{0, 2}, {1, 1}}));
}

}  // namespace

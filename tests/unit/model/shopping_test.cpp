#include <gtest/gtest.h>

#include "json/json.hpp"
#include "model/shopping.hpp"
#include "unit/model/builders.hpp"

namespace {

using namespace kv;
using namespace kv::model;
using modeltest::slot;

// Cards of set-76 (Birmingham City: club 88 of the premier-league category, 15 slots), or of a
// copy of it with fewer slots.
class ShoppingTest : public ::testing::Test {
 protected:
  ShoppingTest() : db(gallery_sets::load_set_database()) {}

  store::GalleryCard& add(DefId d, u64 score, bool collected = true) {
    auto c = modeltest::gc(d, score, collected);
    c.league = 13;
    c.team = 88;
    return in.gallery[d] = c;
  }
  void slots(u64 n) { const_cast<gallery_sets::SetDef*>(gallery_sets::find_set(db, "set-76"))->slots = n; }
  ShoppingList list() { return *compute_shopping_list(db, in, "set-76"); }
  static std::vector<DefId> ids(const std::vector<ShoppingEntry>& rows) {
    std::vector<DefId> out;
    for (const auto& r : rows) out.push_back(r.card.def_id);
    return out;
  }

  gallery_sets::SetsFile db;
  GalleryInputs in;
};

TEST_F(ShoppingTest, UnknownSetsGiveNoList) {
  EXPECT_FALSE(compute_shopping_list(db, in, "set-128"));
  EXPECT_FALSE(compute_shopping_list(db, in, ""));
  db.categories.erase(db.categories.begin() + 1);  // premier-league
  EXPECT_FALSE(compute_shopping_list(db, in, "set-76"));
}

TEST_F(ShoppingTest, WithoutCollectedCardsEveryCandidateIsAnAddition) {
  slots(3);
  add(1, 300, false);
  add(2, 200, false).rareflag = 43;  // never a row
  add(3, 100, false);
  const auto l = list();
  EXPECT_FALSE(l.best);
  EXPECT_EQ(l.collected, 0u);
  EXPECT_EQ(l.missing, 3u);
  EXPECT_EQ(l.score, 0u);
  ASSERT_EQ(ids(l.entries), (std::vector<DefId>{1, 3}));
  EXPECT_EQ(l.entries[0].gain, 300u);
  EXPECT_FALSE(l.entries[0].got);
  EXPECT_TRUE(json::to_string(l).starts_with(R"({"key":"set-76","name":"Birmingham City","slots":3,"collected":0,)"));
  EXPECT_TRUE(json::to_string(l).ends_with(R"(,"got":false,"got_source":null}],"best":null})"));
}

TEST_F(ShoppingTest, RowsAreTheThirtyBestGains) {
  slots(3);
  for (DefId d = 1; d <= 40; ++d) add(d, 10 * d, false);
  const auto l = list();
  ASSERT_EQ(l.entries.size(), 30u);
  EXPECT_EQ(l.entries.front().card.def_id, 40u);
  EXPECT_EQ(l.entries.back().card.def_id, 11u);
  EXPECT_EQ(l.missing, 40u);
}

TEST_F(ShoppingTest, CandidatesAreNeverFirstOwnersAndNeverNegative) {
  slots(5);
  for (DefId d = 1; d <= 4; ++d) {
    add(d, 100);
    in.first_owner.insert(d);
  }
  add(9, 100, false);
  in.first_owner.insert(9);  // as a first owner it would complete the first-owner tag
  add(10, 1, false);
  const auto l = list();
  EXPECT_EQ(l.score, 400u);
  ASSERT_EQ(l.entries.size(), 2u);
  EXPECT_EQ(l.entries[0].gain, 110u);  // 100 and five cards of one club and league; not +750
  EXPECT_EQ(l.entries[0].card.first_owner, FirstOwnerState::known);  // shown as the record says

  slots(4);  // full: a 1-point card can only replace, and lower the score
  const auto full = list();
  EXPECT_EQ(full.entries[1].card.def_id, 10u);
  EXPECT_EQ(full.entries[1].gain, 0u);
}

TEST_F(ShoppingTest, GotRowsLeadAndTheLineupSwapsTowardTheBest) {
  slots(2);
  add(1, 200);
  add(2, 150);
  add(3, 100);
  add(4, 50);
  add(5, 120, false);
  in.acquired[1] = {"pack", 2000};  // after the lineup was read
  in.acquired[2] = {"bought", 500}; // before: it would be in the lineup already
  store::SetObs obs;
  obs.verified = true;
  obs.slots = {slot(100), slot(50)};
  obs.identified = {{0, 3}, {1, 4}};
  obs.total = 150;
  obs.lineup_at = 1000;
  in.set_obs["set-76"] = obs;

  const auto l = list();
  EXPECT_EQ(l.score, 350u);
  EXPECT_EQ(l.collected, 4u);
  ASSERT_EQ(l.entries.size(), 2u);
  EXPECT_EQ(l.entries[0], (ShoppingEntry{l.entries[0].card, 100, true, "pack"}));  // 350 - (150 + 100)
  EXPECT_EQ(l.entries[0].card.def_id, 1u);
  EXPECT_EQ(l.entries[1].card.def_id, 5u);
  EXPECT_EQ(l.entries[1].gain, 0u);

  ASSERT_TRUE(l.best);
  const auto& b = *l.best;
  EXPECT_EQ(b.total, 350u);
  EXPECT_EQ(b.ingame, 150u);
  EXPECT_EQ(b.gain, 200u);  // the model reproduces the read lineup
  ASSERT_EQ(b.cards.size(), 2u);
  EXPECT_EQ(b.cards[0].card.def_id, 1u);
  EXPECT_EQ(b.cards[0].in_selection, false);
  // Best first step: card 1 in place of card 4 (+150), then card 2 in place of card 3 (+50).
  ASSERT_EQ(b.swaps.size(), 2u);
  EXPECT_EQ(b.swaps[0].out->def_id, 4u);
  EXPECT_EQ(b.swaps[0].into.def_id, 1u);
  EXPECT_EQ(b.swaps[0].gain, 150);
  EXPECT_EQ(b.swaps[1].out->def_id, 3u);
  EXPECT_EQ(b.swaps[1].into.def_id, 2u);
  EXPECT_EQ(b.swaps[1].gain, 50);

  // A read total the model does not reproduce: no gain over it.
  in.set_obs["set-76"].total = 151;
  EXPECT_EQ(list().best->gain, std::nullopt);
}

TEST_F(ShoppingTest, SwapStepsMayLoseWhileTheWholeGains) {
  slots(2);
  // The lineup is two versions of one player (Multiples!: 200 + 20); the best, two others of
  // another player (210 + 21). Either first step breaks a pair and loses 15.
  add(0x1000001, 100);
  add(0x2000001, 100);
  add(0x1000002, 105);
  add(0x2000002, 105);
  store::SetObs obs;
  obs.verified = true;
  obs.slots = {slot(100), slot(100)};
  obs.identified = {{0, 0x1000001}, {1, 0x2000001}};
  in.set_obs["set-76"] = obs;
  auto swaps = list().best->swaps;
  ASSERT_EQ(swaps.size(), 2u);
  EXPECT_EQ(swaps[0].gain, -15);
  EXPECT_EQ(swaps[1].gain, 26);

  // Equal totals (two unrelated cards of 110): the gains sum to 0 and no swap is suggested.
  in.gallery.erase(0x2000002);
  in.gallery[0x1000002].score = 110;
  add(0x2000003, 110);
  EXPECT_EQ(list().score, 220u);
  EXPECT_TRUE(list().best->swaps.empty());
}

TEST_F(ShoppingTest, FourCardsOutsideTheLineupGiveNoSwaps) {
  slots(4);
  store::SetObs obs;
  obs.verified = true;
  for (DefId d = 1; d <= 4; ++d) {
    add(d, d);
    obs.slots.push_back(slot(static_cast<u32>(d)));
    obs.identified[d - 1] = d;
    add(100 + d, 100 + d);
  }
  in.set_obs["set-76"] = obs;
  const auto l = list();
  EXPECT_EQ(l.best->cards.size(), 4u);
  EXPECT_TRUE(l.best->swaps.empty());
  EXPECT_EQ(l.best->cards[0].in_selection, false);
}

}  // namespace

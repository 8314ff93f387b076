#include <gtest/gtest.h>

#include "json/json.hpp"
#include "model/set_cards.hpp"
#include "unit/model/builders.hpp"

namespace {

using namespace kv;
using namespace kv::model;
using modeltest::gc;
using modeltest::refs;
using modeltest::slot;

struct Facts {
  std::set<DefId> first_owner;
  std::map<DefId, bool> manual;
  std::map<DefId, bool> scanned;
  std::set<DefId> club_no;
  FirstOwnerFacts view() const { return {first_owner, manual, scanned, club_no}; }
};

TEST(FirstOwner, StatesAndTheFirstOwnerRule) {
  Facts f;
  f.first_owner = {1, 2, 3};
  f.scanned = {{1, true}, {2, false}, {4, false}, {5, true}};
  f.manual = {{4, true}, {6, true}, {7, false}, {3, false}};
  f.club_no = {8, 6};
  struct Case {
    DefId d;
    bool collected;
    FirstOwnerState state;
    bool first_owner;
  };
  const std::vector<Case> cases = {
      {1, true, FirstOwnerState::scanned, true},
      {2, true, FirstOwnerState::known, true},       // scanned without mark, proven by the club data
      {4, true, FirstOwnerState::scanned_no, false}, // even though the user said yes
      {5, false, FirstOwnerState::scanned, true},
      {3, true, FirstOwnerState::known, true},       // known beats a manual no
      {6, true, FirstOwnerState::manual, true},      // manual beats club_no
      {7, true, FirstOwnerState::manual_no, false},
      {8, true, FirstOwnerState::club_no, false},
      {9, true, FirstOwnerState::unknown, false},
      {9, false, FirstOwnerState::none, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first_owner_state(f.view(), c.d, c.collected), c.state) << c.d;
    EXPECT_EQ(is_first_owner(f.view(), c.d), c.first_owner) << c.d;
  }
  EXPECT_EQ(json::to_string(FirstOwnerState::manual_no), "\"manual_no\"");
  EXPECT_EQ(json::to_string(std::vector{FirstOwnerState::known, FirstOwnerState::none}), R"(["known","none"])");
}

TEST(ModelCards, FromGalleryCards) {
  Facts f;
  f.first_owner = {0x3000005};
  f.club_no = {0x7000005};
  store::GalleryCard a = gc(0x3000005, 120);
  a.nation = 14;
  a.team = 1;
  a.league = 13;
  a.rating = 88;
  a.position = "ST";
  a.positions = {"ST", "LW"};
  const auto ma = to_model_card(a, f.view());
  EXPECT_EQ(ma.base_id, 5u);
  EXPECT_EQ(ma.positions, (std::vector<std::string>{"ST", "LW"}));
  EXPECT_TRUE(ma.first_owner);
  EXPECT_EQ(ma.nation, 14u);
  // Another version of the player: same base id; its only position comes from `position`.
  store::GalleryCard b = gc(0x7000005, 90);
  b.position = "CB";
  const auto mb = to_model_card(b, f.view());
  EXPECT_EQ(mb.base_id, ma.base_id);
  EXPECT_EQ(mb.positions, (std::vector<std::string>{"CB"}));
  EXPECT_TRUE(to_model_card(gc(3, 1), f.view()).positions.empty());

  // A slot's mark is taken only where the record knows nothing definite, and never for holo.
  EXPECT_TRUE(to_model_card_assuming(b, true, f.view()).first_owner);        // club_no
  EXPECT_TRUE(to_model_card_assuming(gc(9, 1), true, f.view()).first_owner); // unknown
  EXPECT_TRUE(to_model_card_assuming(a, false, f.view()).first_owner);       // known stays
  store::GalleryCard holo = gc(9, 1);
  holo.holo = true;
  EXPECT_FALSE(to_model_card_assuming(holo, true, f.view()).first_owner);
}

TEST(ModelSlots, TheObservedLineupLeads) {
  // Cards by score: 500 (id 1), 400 (2), 300 (3), 300 (4), 300 (5), 200 (6).
  const std::vector<store::GalleryCard> cards = {gc(1, 500), gc(2, 400), gc(3, 300), gc(4, 300), gc(5, 300), gc(6, 200)};
  store::SetObs obs;
  obs.verified = true;
  obs.slots = {slot(400, true), slot(300), slot(300, true), slot(999)};
  obs.identified = {{0, 2}, {3, 42}};  // slot 3 names a card that is not among the cards
  obs.unselected = {3};                 // the game lists card 3 as left out

  const auto built = build_model_slots(refs(cards), &obs);
  ASSERT_EQ(built.lineup_len, 4u);
  // 4 lineup slots, then the rest less one 300-point card per unidentified 300-point slot
  // (cards 4 and 5, not the left-out card 3) and nothing for the 999 slot.
  ASSERT_EQ(built.slots.size(), 7u);
  const auto& s0 = std::get<CardSlot>(built.slots[0]);
  EXPECT_EQ(s0.card->def_id, 2u);
  EXPECT_EQ(s0.assumption, true);
  EXPECT_EQ(std::get<ObservedSlot>(built.slots[1]).index, 1u);
  EXPECT_EQ(std::get<ObservedSlot>(built.slots[2]).first_owner, true);
  EXPECT_EQ(std::get<ObservedSlot>(built.slots[3]).points, 999u);
  std::vector<DefId> rest;
  for (std::size_t i = 4; i < built.slots.size(); ++i) {
    const auto& cs = std::get<CardSlot>(built.slots[i]);
    EXPECT_FALSE(cs.assumption);
    rest.push_back(cs.card->def_id);
  }
  EXPECT_EQ(rest, (std::vector<DefId>{1, 3, 6}));

  // When every card with the points is left out, the first of them is taken all the same.
  obs.unselected = {3, 4, 5};
  const auto all_out = build_model_slots(refs(cards), &obs);
  std::vector<DefId> rest2;
  for (std::size_t i = 4; i < all_out.slots.size(); ++i) rest2.push_back(std::get<CardSlot>(all_out.slots[i]).card->def_id);
  EXPECT_EQ(rest2, (std::vector<DefId>{1, 5, 6}));

  // An unverified or empty observation adds no lineup.
  obs.verified = false;
  EXPECT_EQ(build_model_slots(refs(cards), &obs).lineup_len, 0u);
  EXPECT_EQ(build_model_slots(refs(cards), nullptr).slots.size(), 6u);
}

TEST(ModelSlots, ThirteenOfFifteenIdentified) {
  std::vector<store::GalleryCard> cards;
  for (DefId d = 1; d <= 20; ++d) cards.push_back(gc(d, 100 + d));
  store::SetObs obs;
  obs.verified = true;
  for (DefId d = 1; d <= 15; ++d) {
    obs.slots.push_back(slot(static_cast<u32>(100 + d)));
    if (d <= 13) obs.identified[d - 1] = d;
  }
  const auto built = build_model_slots(refs(cards), &obs);
  EXPECT_EQ(built.lineup_len, 15u);
  // 13 card slots, 2 observed-only slots, then the 7 other cards less the two with slot points.
  EXPECT_EQ(built.slots.size(), 15u + 5u);

  Facts f;
  const auto observed = slot_to_model_card(built.slots[13], f.view());
  EXPECT_EQ(observed.score, 114u);
  EXPECT_FALSE(observed.base_id || observed.nation || observed.rating);
  EXPECT_TRUE(observed.positions.empty());
  EXPECT_EQ(slot_score(built.slots[14]), 115u);
}

}  // namespace

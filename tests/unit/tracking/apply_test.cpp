/*
 * Checks tracking::apply_screen_read, which takes one screen read and updates a Club's store. The
 * read can be a set page, set list, bid, purchase confirmation, swap, pending selection or
 * summary. The call returns a PageChanged report, or nothing when the read places nothing. Helpers
 * build slot and set reads, read snapshot.json back, and check that the file equals the snapshot
 * in memory. Each test sets up a TestClock and a Club whose cards are given by id and points, then
 * applies reads in order. Later reads act on state that earlier ones left, such as
 * pending_purchase and the set observation.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "base/clock.hpp"
#include "gallery_sets/gallery_sets.hpp"
#include "store/snapshot_json.hpp"
#include "tracking/apply.hpp"
#include "unit/gallery/club.hpp"

namespace {

using namespace kv;
using namespace gallerytest;
using namespace std::chrono_literals;
namespace r = scan::reads;
using gallery::GridCard;

// The given points become the slot's only point candidate. Flag bytes past the size of flag_pixels
// are dropped, and any bytes not given keep SlotRead's own values.
scan::SlotRead read_slot(u32 points, std::optional<u32> rating = {}, std::vector<u8> flag = {}) {
  scan::SlotRead s;
  s.points = points;
  s.point_candidates = {points};
  s.rating = rating;
  for (std::size_t i = 0; i < flag.size() && i < s.flag_pixels.size(); ++i) s.flag_pixels[i] = flag[i];
  return s;
}

// A read of the page named "Heroes", whose set key the tests know as heroes. A total and a base
// are optional.
r::Set set_read(std::vector<scan::SlotRead> slots, std::optional<u32> total = {}, std::optional<u32> base = {}) {
  return r::Set{"Heroes", std::move(slots), total, base, {}};
}

// Every call goes through the club's store, so it may change the snapshot and save it.
std::optional<tracking::PageChanged> apply(Club& club, scan::ScreenRead read) {
  return tracking::apply_screen_read(club.store, std::move(read));
}

// What snapshot.json holds, read back.
store::Snapshot on_disk(const Club& club) {
  // A text that fails to parse fails the test and yields an empty Snapshot, so the comparison
  // after it still runs.
  auto parsed = store::parse_snapshot_text(kvtest::slurp(club.dir / "snapshot.json"));
  EXPECT_TRUE(parsed.has_value());
  return parsed ? *parsed : store::Snapshot{};
}

// The read must leave nothing unsaved, and the file must hold the same snapshot as memory.
void expect_saved(const Club& club) {
  EXPECT_FALSE(club.store.unsaved_changes);
  EXPECT_EQ(on_disk(club), club.store.snapshot);
}

// The three fits of a set page: the points fit the collected cards; they fit only with a card
// not known as collected (which the lineup then proves collected when its rating agrees); or
// they fit nothing.
TEST(ApplySetRead, ThreeFits) {
  struct Case {
    const char* what;
    std::vector<scan::SlotRead> slots;
    bool verified;
    bool third_collected;
    bool unnamed;
  };
  // Collected cards 1 (100, rating 90) and 2 (80, 88) fit 100 + 80. 100 + 60 fits only with
  // uncollected card 3, which becomes collected when the slot's rating is 85, its own rating. With
  // rating 84 the page is still verified, but card 3 stays uncollected and the observation is
  // unnamed. 55 fits nothing.
  const std::vector<Case> cases = {
      {"collected cards", {read_slot(100), read_slot(80)}, true, false, false},
      {"uncollected card, rating agrees", {read_slot(100), read_slot(60, 85)}, true, true, false},
      {"uncollected card, rating differs", {read_slot(100), read_slot(60, 84)}, true, false, true},
      {"no fit", {read_slot(100), read_slot(55)}, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestClock clock;
    Club club;
    club.card(1, 100).rating = 90;
    club.card(2, 80).rating = 88;
    club.card(3, 60, false).rating = 85;
    const auto report = apply(club, set_read(c.slots));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->kind, "set");
    EXPECT_EQ(report->set_key, heroes);
    EXPECT_EQ(report->verified, c.verified);
    EXPECT_EQ(report->cards_read, 2u);
    EXPECT_EQ(club.s().gallery.at(3).collected, c.third_collected);
    // The lineup log line appears exactly when card 3 was turned collected.
    EXPECT_EQ(club.log().find("1 card(s) in the lineup were not known as collected") != std::string::npos,
              c.third_collected);
    const auto& obs = club.obs();
    EXPECT_EQ(obs.verified, c.verified);
    EXPECT_EQ(obs.unnamed, c.unnamed);
    EXPECT_EQ(obs.slots.size(), 2u);
    // Every case, fit or not, ends with the snapshot saved.
    expect_saved(club);
  }
}

TEST(ApplySetRead, ReadAgainUnchangedRenewsOnlyTheReadingTime) {
  TestClock clock;
  Club club;
  club.card(1, 100);
  club.card(2, 80);
  ASSERT_TRUE(apply(club, set_read({read_slot(100), read_slot(80)}, 180)));
  const store::Snapshot before = club.s();
  const u64 counter = club.counter();
  clock.advance(5s);
  const auto again = apply(club, set_read({read_slot(100), read_slot(80)}, 180));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->facts_changed, 0u);
  // Only lineup_at differs from the snapshot after the first read. The unchanged counter shows
  // that no save was made.
  store::Snapshot expected = before;
  expected.set_obs[heroes].lineup_at = clock.wall();
  EXPECT_EQ(club.s(), expected);
  EXPECT_EQ(club.counter(), counter);
  EXPECT_FALSE(club.store.unsaved_changes);
}

TEST(ApplySetRead, AnUnfitReadKeepsAVerifiedReading) {
  TestClock clock;
  Club club;
  club.card(1, 100);
  club.card(2, 80);
  ASSERT_TRUE(apply(club, set_read({read_slot(100), read_slot(80)})));
  const store::SetObs stored = club.obs();
  const auto report = apply(club, set_read({read_slot(100), read_slot(55)}));
  ASSERT_TRUE(report);
  EXPECT_FALSE(report->verified);
  // The unfit read reports unverified but keeps the earlier verified observation unchanged.
  EXPECT_EQ(club.obs(), stored);
}

// A card in the box stays there while the page's slot of its value shows the same flag (up to a
// distance of 70.0); a farther flag means the value's cards moved.
TEST(ApplySetRead, FlagDistanceDecidesWhetherAValueChanged) {
  // Second flag byte 0 keeps card 4 in the box, and 1 moves it out.
  for (const auto& [second_byte, kept] : {std::pair{u8{0}, true}, std::pair{u8{1}, false}}) {
    SCOPED_TRACE(second_byte);
    TestClock clock;
    Club club;
    club.card(1, 100);
    club.card(2, 80);
    club.card(4, 100);
    store::SetObs& obs = club.obs();
    // The stored 100-point slot holds a flag of 18 zero bytes, and card 4, also worth 100, sits in
    // unselected.
    obs.slots = {slot(100, {}, false, std::vector<u8>(18, 0)), slot(80)};
    obs.verified = true;
    obs.unselected = {4};
    std::vector<u8> flag(18, 0);
    flag[0] = 70;  // 70^2 = 4900: exactly 70.0; one more in the next byte is 70.007
    flag[1] = second_byte;
    ASSERT_TRUE(apply(club, set_read({read_slot(100, {}, flag), read_slot(80)})));
    EXPECT_EQ(club.obs().unselected.contains(4), kept);
  }
}

TEST(ApplySetRead, FillSuggestionForEmptySlots) {
  // An eleven-slot set with nine slots on the page and no total.
  gallery_sets::SetsFile db = gallery_sets::load_set_database();
  // Heroes gets 11 slots in this copy of the set database, which is passed to the three-argument
  // apply_screen_read.
  for (auto& set : db.sets)
    if (set.key == heroes) set.slots = 11;
  TestClock clock;
  Club club;
  std::vector<scan::SlotRead> slots;
  for (DefId id = 1; id <= 9; ++id) {
    club.card(id, 10 * id);
    slots.push_back(read_slot(static_cast<u32>(10 * id)));
  }
  // Nine slots show 10 to 90, leaving 2 slots empty. The suggestion takes the highest collected
  // cards not on the page: Best (500) and Second (300), 800 in total. Card 22 has no name, and
  // card 23 is not collected, so neither is picked.
  club.card(20, 500).name = "Best";
  club.card(21, 300).name = "Second";
  club.card(22, 200).name = std::nullopt;
  club.card(23, 600, false);
  const auto report = tracking::apply_screen_read(club.store, set_read(slots), db);
  ASSERT_TRUE(report && report->fill);
  EXPECT_EQ(*report->fill, (gallery::FillSuggestion{2, {"Best", "Second"}, 800}));

  // A value the page shows fewer times than the collected cards have it: a count, no names.
  club.card(30, 10);
  // Card 30 also has 10 points, and the page shows 10 only once. The suggestion keeps the count 2
  // but gives no names and no total.
  const auto unsure = tracking::apply_screen_read(club.store, set_read(slots), db);
  ASSERT_TRUE(unsure && unsure->fill);
  EXPECT_EQ(*unsure->fill, (gallery::FillSuggestion{2, {}, std::nullopt}));
}

// The box after the user changed a full lineup in game: a suggested swap moves its out card into
// the box (with a log line); a card that left the lineup otherwise joins it too.
TEST(ApplySetRead, BoxAfterLineupChangesInGame) {
  struct Case {
    const char* what;
    u64 newcomer_score;
    bool swap_line;
  };
  for (const auto& c : {Case{"suggested swap done", 95, true}, Case{"card left the lineup", 50, false}}) {
    SCOPED_TRACE(c.what);
    TestClock clock;
    Club club;
    // Five cards with nations 101 to 105 fill the lineup, and card 6 (nation 106) starts outside
    // it.
    const u64 scores[] = {100, 90, 80, 70, 60};
    std::vector<scan::SlotRead> before;
    for (DefId id = 1; id <= 5; ++id) {
      club.card(id, scores[id - 1]).nation = 100 + id;
      before.push_back(read_slot(static_cast<u32>(scores[id - 1])));
    }
    club.card(6, c.newcomer_score).nation = 106;
    ASSERT_TRUE(apply(club, set_read(before)));
    ASSERT_EQ(club.obs().identified.size(), 5u);
    ASSERT_FALSE(club.obs().unselected.contains(5));

    std::vector<scan::SlotRead> after = before;
    // The fifth slot now shows card 6's points. At 95 this is logged as a suggested swap, and at
    // 50 it is not. Either way card 5 goes to the box and card 6 does not.
    after[4] = read_slot(static_cast<u32>(c.newcomer_score));
    ASSERT_TRUE(apply(club, set_read(after)));
    EXPECT_TRUE(club.obs().unselected.contains(5));
    EXPECT_FALSE(club.obs().unselected.contains(6));
    EXPECT_EQ(club.log().find("suggested swap(s) done in-game") != std::string::npos, c.swap_line);
    expect_saved(club);
  }
}

TEST(ApplyListRead, RowsOutsideWhatTheSetCanReachAreNotStored) {
  TestClock clock;
  Club club;
  club.card(1, 100);
  club.card(2, 50);  // highest reachable base: 150
  struct Case {
    std::optional<u32> score;
    std::optional<std::pair<u32, u32>> progress;
    bool taken;
  };
  // A score up to 600 is stored and 601 is not. Progress 2 of 5 is stored, while 6 of 5 and 2 of
  // 11 are refused.
  const std::vector<Case> cases = {
      {600, {}, true},  {601, {}, false},         {{}, std::pair{2u, 5u}, true},
      {{}, std::pair{6u, 5u}, false}, {{}, std::pair{2u, 11u}, false},
  };
  for (const auto& c : cases) {
    club.s().set_list.clear();
    const auto report = apply(club, r::List{{{"Heroes", c.score, c.progress}, {"No such set at all", 1, {}}}});
    EXPECT_EQ(report.has_value(), c.taken);
    EXPECT_EQ(club.s().set_list.contains(heroes), c.taken);
    if (c.taken) {
      // The row for the unknown set is ignored, so one card counts as read.
      EXPECT_EQ(*report, (gallery::PageChanged{.kind = "list", .verified = true, .cards_read = 1}));
    }
    // Even when nothing is taken, the snapshot on disk matches memory.
    expect_saved(club);
  }
}

// A purchase counts for 180 whole seconds: a page 179,999 ms after the bid confirms it, one at
// 180,000 ms does not (and drops it all the same).
TEST(ApplyPurchase, BidThenSuccessWithinTheLifetime) {
  // The purchase is confirmed at 179,999 ms and not at 180,000 ms.
  for (const auto& [after, confirmed] : {std::pair{179'999ms, true}, std::pair{180'000ms, false}}) {
    TestClock clock;
    Club club;
    club.card(7, 40, false).name = "Kylian Test";
    // The bid copies last_coins (5000) into the pending purchase as coins_before.
    club.store.last_coins = 5000;
    const auto bid = apply(club, r::Bidding{GridCard{.name = "Kylian Test"}, 1000});
    ASSERT_TRUE(bid);
    EXPECT_EQ(*bid, (gallery::PageChanged{.kind = "bidding", .set_name = "Kylian Test", .cards_read = 1,
                                          .identified = 1}));
    ASSERT_TRUE(club.store.pending_purchase);
    EXPECT_EQ(club.store.pending_purchase->coins_before, 5000u);
    clock.advance(after);
    const auto done = apply(club, r::BuySuccess{});
    EXPECT_EQ(done.has_value(), confirmed);
    // The pending purchase is cleared both when it is confirmed and when it is late.
    EXPECT_FALSE(club.store.pending_purchase);
    EXPECT_EQ(club.s().gallery.at(7).collected, confirmed);
    if (confirmed) {
      EXPECT_EQ(done->kind, "bought");
    }
  }
}

TEST(ApplyPurchase, CoinBalanceConfirmsOnlyTheExactChange) {
  for (const auto& [balance, confirmed] : {std::pair{4000u, true}, std::pair{3999u, false}}) {
    TestClock clock;
    Club club;
    club.card(7, 40, false).name = "Kylian Test";
    club.store.last_coins = 5000;
    // The bid has no price. BuyConfirm supplies 1000 and returns no report of its own.
    ASSERT_TRUE(apply(club, r::Bidding{GridCard{.name = "Kylian Test"}, std::nullopt}));
    EXPECT_FALSE(apply(club, r::BuyConfirm{1000}));
    EXPECT_EQ(club.store.pending_purchase->price, 1000u);
    // 5000 - 1000 = 4000 confirms, while 3999 leaves the purchase pending. Either way, last_coins
    // takes the new balance.
    const auto report = tracking::confirm_purchase_by_coins(club.store, balance);
    EXPECT_EQ(report.has_value(), confirmed);
    EXPECT_EQ(club.store.pending_purchase.has_value(), !confirmed);
    EXPECT_EQ(club.store.last_coins, balance);
  }
}

TEST(ApplyPurchase, OwnedActionsNameRule) {
  struct Case {
    const char* read;
    std::optional<u32> points;
    bool confirmed;
  };
  // The name matches regardless of case and may carry a leading word such as "TOTW" when the
  // points agree (40). A trailing word, a glued prefix, or points of 41 do not confirm.
  const std::vector<Case> cases = {
      {"kylian test", {}, true},       {"TOTW Kylian Test", 40, true}, {"Kylian Test Hero", {}, false},
      {"XKylian Test", {}, false},     {"Kylian Test", 41, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.read);
    TestClock clock;
    Club club;
    club.card(7, 40, false).name = "Kylian Test";
    ASSERT_TRUE(apply(club, r::Bidding{GridCard{.name = "Kylian Test"}, 1000}));
    const auto report = apply(club, r::OwnedActions{c.read, c.points});
    EXPECT_EQ(report.has_value(), c.confirmed);
    EXPECT_EQ(club.store.pending_purchase.has_value(), !c.confirmed);
  }
}

// A bid for a card already collected starts nothing; grids from "other" sources and reads that
// name no set change nothing.
TEST(ApplyScreenRead, ReadsThatPlaceNothingChangeNothing) {
  TestClock clock;
  Club club;
  club.card(1, 100);
  club.card(2, 80);
  // A pending purchase for card 2 must survive every read below unchanged.
  club.store.pending_purchase = store::PendingPurchase{500, 1000, mono_now(), 2};
  const store::Snapshot before = club.s();
  // Card 1 is already collected, so its bid starts nothing. An "other" grid and reads of a set not
  // in the database return no report.
  const std::vector<scan::ScreenRead> reads = {
      r::Bidding{GridCard{.name = "Card 1"}, 100},
      r::Cards{{GridCard{.name = "Card 2"}}, "other"},
      r::Set{"Qwxyz Unknown", {read_slot(100)}, {}, {}, {}},
      r::Swap{"Qwxyz Unknown", {GridCard{.name = "Card 1"}}, {}},
      r::Pending{"Qwxyz Unknown", {}},
      r::Other{},
      r::AutoCompleteQuestion{},
  };
  for (const auto& read : reads) {
    SCOPED_TRACE(scan::screen_read_kind(read));
    EXPECT_FALSE(apply(club, read));
  }
  // Slots without points are not stored.
  const auto unread = apply(club, set_read({scan::SlotRead{}, scan::SlotRead{}}));
  ASSERT_TRUE(unread);
  // Two unread slots still give a report, but the stored observation has no slots. Erasing it
  // gives back the snapshot from before.
  EXPECT_TRUE(club.s().set_obs.at(heroes).slots.empty());
  club.s().set_obs.erase(heroes);
  EXPECT_EQ(club.s(), before);
  EXPECT_EQ(club.store.pending_purchase->def_id, 2u);
}

TEST(ApplyScreenRead, PendingSelectionIsMarkedUserSwappedAndSaved) {
  TestClock clock;
  Club club;
  club.card(1, 100);
  club.card(2, 80);
  // The pending read carries a set read that fits 100 + 80, so it reports verified.
  const auto report = apply(club, r::Pending{"Heroes", set_read({read_slot(100), read_slot(80)}, 180)});
  ASSERT_TRUE(report);
  EXPECT_EQ(report->kind, "pending");
  EXPECT_TRUE(report->verified);
  EXPECT_TRUE(club.obs().user_swapped);
  expect_saved(club);
  // The user_swapped mark is written to snapshot.json as well.
  EXPECT_TRUE(on_disk(club).set_obs.at(heroes).user_swapped);

  // Without a set read, the report still names the set by key and name.
  EXPECT_EQ(*apply(club, r::Pending{"Heroes", {}}),
            (gallery::PageChanged{.kind = "pending", .set_key = heroes, .set_name = "Heroes"}));
}

TEST(ApplyScreenRead, SwapPageBoxesItsCardsAndCountsAFact) {
  TestClock clock;
  Club club;
  club.card(1, 100).name = "Alpha Star";
  auto& beta = club.card(2, 80, false);
  beta.name = "Beta Star";
  beta.rating = 86;
  const u64 version = club.s().first_owner_version;
  // Alpha is collected and Beta is not, and Beta's grid entry gives its rating 86 and points 80.
  const auto report = apply(club, r::Swap{"Heroes", {GridCard{.name = "Alpha Star"}, GridCard{.name = "Beta Star", .rating = 86, .points = 80}}, {}});
  ASSERT_TRUE(report);
  EXPECT_EQ(report->kind, "swap");
  EXPECT_EQ(report->cards_read, 2u);
  EXPECT_FALSE(report->advice);
  // Both swap cards go to unselected. Card 2 becomes collected, which the log line records.
  EXPECT_EQ(club.obs().unselected, (std::set<DefId>{1, 2}));
  EXPECT_TRUE(club.s().gallery.at(2).collected);
  EXPECT_NE(club.log().find("swap page Heroes: 1 card(s) not known as collected"), std::string::npos);
  EXPECT_GT(club.s().first_owner_version, version);
  expect_saved(club);
  // Every swap read counts one fact version, even when nothing else changes.
  const u64 again = club.s().first_owner_version;
  ASSERT_TRUE(apply(club, r::Swap{"Heroes", {}, {}}));
  EXPECT_EQ(club.s().first_owner_version, again + 1);
}

TEST(ApplyScreenRead, SummaryAndSlotObservations) {
  TestClock clock;
  Club club;
  const auto report = apply(club, r::Summary{store::GallerySummary{.level = 4, .items = 12}});
  EXPECT_EQ(*report, (gallery::PageChanged{.kind = "summary", .verified = true}));
  // The summary observation stores the read values with the clock's wall time.
  EXPECT_EQ(club.s().summary, (store::SummaryObs{{.level = 4, .items = 12}, clock.wall()}));
  expect_saved(club);

  // A mark needs 35; from 20 on its absence is uncertain.
  scan::SlotRead s = read_slot(10, 80);
  // Score 19 means no mark and a certain reading, 20 means no mark but uncertain, and 40 means a
  // mark.
  for (const auto& [score, mark, uncertain] :
       {std::tuple{19u, false, false}, std::tuple{20u, false, true}, std::tuple{40u, true, false}}) {
    s.mark_score = score;
    s.first_owner_mark = mark;
    const auto obs = tracking::slot_obs_from_read(s);
    ASSERT_TRUE(obs);
    EXPECT_EQ(obs->uncertain, uncertain) << score;
    EXPECT_EQ(obs->first_owner, mark);
  }
  // A slot read with no points gives no observation.
  EXPECT_FALSE(tracking::slot_obs_from_read(scan::SlotRead{}));
}

}  // namespace

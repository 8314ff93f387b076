#include <gtest/gtest.h>

#include <vector>

#include "base/clock.hpp"
#include "club.hpp"
#include "gallery/progress.hpp"

namespace {

using namespace kv;
using namespace gallerytest;
using gallery::Impact;

constexpr const char* starter = "set-116";  // any card, five slots

std::vector<Impact> facts(Club& club, std::string_view source, std::vector<DefId> ids) {
  return gallery::apply_set_facts(club.store, source, ids);
}

TEST(ApplySetFacts, PackedCardRecordedAsNotFirstOwnerIsUpgraded) {
  TestClock clock(1'800'000'000'000ULL);
  Club club;
  club.card(1, 40, true, std::nullopt);  // in the Starter Set only
  club.s().first_owner_manual[1] = false;
  const auto impacts = facts(club, "pack", {1});
  ASSERT_EQ(impacts.size(), 1u);
  const Impact& i = impacts[0];
  EXPECT_TRUE(i.upgraded);
  EXPECT_TRUE(i.first_owner);
  EXPECT_TRUE(i.new_first_owner);
  EXPECT_FALSE(i.new_card);
  EXPECT_EQ(i.gain, 0u);  // already in the Starter Set's selection; first-owner tags start at five
  EXPECT_EQ(i.set, "Starter Set");  // a new first owner is shown with a set it belongs to
  EXPECT_EQ(club.s().first_owner_scanned.at(1), true);
  EXPECT_FALSE(club.s().first_owner_manual.contains(1));
  EXPECT_EQ(club.s().acquired.at(1), (store::Acquired{"pack", 1'800'000'000'000ULL}));
}

TEST(ApplySetFacts, BoughtCardKeepsAScannedFactAndItsFirstAcquisition) {
  TestClock clock(1'800'000'000'000ULL);
  Club club;
  club.card(1, 40, false);
  club.s().first_owner_scanned[1] = true;
  facts(club, "bought", {1});
  EXPECT_TRUE(club.s().gallery.at(1).collected);
  EXPECT_EQ(club.s().first_owner_scanned.at(1), true);
  EXPECT_EQ(club.s().first_owner_version, 1u);

  clock.advance(std::chrono::hours(24));
  facts(club, "bought", {1});
  EXPECT_EQ(club.s().acquired.at(1).at, 1'800'000'000'000ULL);
  EXPECT_EQ(club.s().first_owner_version, 1u);  // collected before: nothing more

  // After 30 days the entry goes at the next fact, and a later fact stores a new one.
  clock.set_wall(1'800'000'000'000ULL + gallery::acquisition_keep_ms);
  club.card(2, 10, false);
  facts(club, "bought", {2});
  EXPECT_FALSE(club.s().acquired.contains(1));
  EXPECT_EQ(club.s().first_owner_scanned.at(2), false);
  facts(club, "pack", {1});
  EXPECT_EQ(club.s().acquired.at(1), (store::Acquired{"pack", clock.wall()}));
}

TEST(ApplySetFacts, AFreeSlotWinsOverALargerGain) {
  TestClock clock;
  Club club;
  // The Starter Set is full: four first owners and one card of 10 points. A packed card there
  // completes five first owners (a large gain); in Heroes it fills a free slot (a small one).
  for (DefId id = 1; id <= 4; ++id) {
    club.card(id, 100, true, std::nullopt);
    club.s().first_owner.insert(id);
  }
  club.card(5, 10, true, std::nullopt);
  club.card(9, 100, false);  // rarity 72: Heroes and the Starter Set
  const auto impacts = facts(club, "pack", {9});
  ASSERT_EQ(impacts.size(), 1u);
  EXPECT_EQ(impacts[0].set, "Heroes");
  EXPECT_EQ(impacts[0].gain, 100u);
  EXPECT_EQ(impacts[0].fills, (store::U32Pair{1, 5}));
  EXPECT_TRUE(impacts[0].new_card);
  EXPECT_TRUE(impacts[0].first_owner);
}

TEST(ApplySetFacts, OrderAndCardsOutsideTheGallery) {
  TestClock clock;
  Club club;
  club.card(1, 30, false);
  club.card(2, 80, false);
  club.card(3, 20, true, std::nullopt);
  club.s().first_owner_scanned[3] = false;
  const auto impacts = facts(club, "pack", {1, 2, 77, 3});
  ASSERT_EQ(impacts.size(), 3u);
  EXPECT_EQ(impacts[0].def_id, 3u);  // upgraded first
  EXPECT_EQ(impacts[1].def_id, 2u);  // then by gain
  EXPECT_EQ(impacts[2].def_id, 1u);
  EXPECT_EQ(club.s().first_owner_scanned.at(77), true);  // a packed card the Gallery lacks
  EXPECT_TRUE(club.s().acquired.contains(77));

  const auto before = club.counter();
  EXPECT_TRUE(facts(club, "pack", {}).empty());
  EXPECT_EQ(club.counter(), before + 1);  // saved all the same
}

TEST(ApplyBoughtFact, ReportsThePurchase) {
  TestClock clock;
  Club club;
  club.card(4, 50, false).name = "Kane";
  const auto report = gallery::apply_bought_fact(club.store, 4);
  EXPECT_EQ(json::to_string(report),
            R"({"kind":"bought","set_key":"","set_name":"Kane","verified":false,"cards_read":1,"facts_changed":0,)"
            R"("identified":1,"ambiguous":0,"impacts":[{"def_id":4,"name":"Kane","rating":null,"new":true,)"
            R"("set":"Heroes","gain":50,"first_owner":false,"upgraded":false,"new_first_owner":false,"fills":[1,5]}]})");
  EXPECT_EQ(gallery::apply_bought_fact(club.store, 99).set_name, "");
}

TEST(ReconcileSetSelection, DropsBoxedCardsThePageCannotAccountFor) {
  Club club;
  club.card(1, 12);
  club.card(2, 12);
  club.card(3, 30);
  auto& obs = club.obs();
  obs.slots = {slot(12), slot(12)};
  obs.unselected = {1, 2, 3, 50};
  gallery::reconcile_set_selection(club.store, heroes, {{12, 3}, {30, 1}});
  // 3 - 2 = 1 < 2 boxed cards of 12; one card of 30 and none shown: consistent; 50 is unknown.
  EXPECT_EQ(club.obs().unselected, (std::set<DefId>{3, 50}));

  club.obs().unnamed = true;
  club.obs().unselected = {1, 2};
  gallery::reconcile_set_selection(club.store, heroes, {});
  EXPECT_EQ(club.obs().unselected.size(), 2u);
}

// Heroes with a full lineup of five 100-point cards and two cards on the bench. With no nations,
// clubs, leagues or ratings only the Heroic tag counts: 12 % from four cards on.
struct SwapPage {
  Club club;
  SwapPage(u64 bench_g_score) {
    const char* names[] = {"Alves", "Brandt", "Costa", "Dias", "Eto"};
    for (DefId id = 1; id <= 5; ++id) club.card(id, 100).name = names[id - 1];
    club.card(6, 150).name = "Fernandes";
    club.card(7, bench_g_score).name = "Gomes";
    auto& obs = club.obs();
    obs.verified = true;
    for (u64 i = 0; i < 5; ++i) {
      obs.slots.push_back(slot(100));
      obs.identified[i] = i + 1;
    }
  }
  gallery::SwapDetails details() const {
    gallery::SwapDetails d;
    d.total = 616;  // after the swap
    d.total_delta = 56;
    d.base_delta = 50;
    d.left_points = 100;
    d.right_points = 150;
    return d;
  }
  std::optional<gallery::SwapAdvice> preview(const gallery::SwapDetails& d, std::vector<gallery::GridCard> page = {}) {
    std::vector<const store::GalleryCard*> mine;
    for (const auto& [id, c] : club.s().gallery) mine.push_back(&c);
    const auto candidates = gallery::item_candidates(mine);
    return gallery::swap_preview(d, club.store, heroes, page, candidates);
  }
};

TEST(SwapPreview, ModelFollowsTheHighlightedCard) {
  SwapPage page(120);
  const auto advice = page.preview(page.details());
  ASSERT_TRUE(advice);
  EXPECT_EQ(advice->model_delta, 56);
  EXPECT_TRUE(advice->model_exact);
  ASSERT_TRUE(advice->best);
  EXPECT_EQ(advice->best->def_id, 6u);
  EXPECT_EQ(advice->best_gain, 56);
  EXPECT_TRUE(advice->highlighted_is_best);
  EXPECT_EQ(advice->identified, 5u);
  EXPECT_EQ(advice->slots, 5u);
  EXPECT_NE(page.club.log().find(
                "swap preview set-102: in-game +56 \u00b7 model Some(56) (exact true) \u00b7 best Some(\"Fernandes\") +56"),
            std::string::npos);
}

TEST(SwapPreview, TwoPossibleCardsLeaveTheModelDeltaOpen) {
  SwapPage page(150);
  const auto advice = page.preview(page.details());
  ASSERT_TRUE(advice);
  EXPECT_EQ(advice->model_delta, std::nullopt);
  EXPECT_FALSE(advice->highlighted_is_best);
  EXPECT_EQ(advice->best->def_id, 7u);  // equal totals: the later slot

  // The grid names the offered card: it is the only one highlighted again.
  gallery::GridCard offered;
  offered.name = "Fernandes";
  offered.points = 150;
  const auto named = page.preview(page.details(), {offered});
  ASSERT_TRUE(named);
  EXPECT_EQ(named->model_delta, 56);
  EXPECT_TRUE(named->highlighted_is_best);
}

TEST(SwapPreview, NoAdviceWithoutWhatItNeeds) {
  SwapPage page(120);
  auto d = page.details();
  d.base_delta = 49;  // the page's numbers disagree
  EXPECT_FALSE(page.preview(d));
  d = page.details();
  d.left_points = 99;  // no lineup card has these points
  d.base_delta = 51;
  EXPECT_FALSE(page.preview(d));
  page.club.obs().verified = false;
  EXPECT_FALSE(page.preview(page.details()));
  EXPECT_FALSE(gallery::swap_preview(std::nullopt, page.club.store, heroes, {}, {}));
  EXPECT_EQ(page.club.log().find("swap preview"), std::string::npos);
}

}  // namespace

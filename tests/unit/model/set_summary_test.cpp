/*
 * Unit tests for `summarize_set` and related helpers. A fixture holds six gallery cards (four
 * collected, two missing) and a snapshot that supplies prices and first-owner facts. Each test
 * passes a set definition, plus optional in-game readings (a read lineup or a set-list row),
 * through `summarize_set`, then checks the score, grade, tokens, lineup, swaps or JSON. The last
 * two tests use the loaded set database with `ingame_set_score` and `summarize_set_by_key`.
 */
#include <gtest/gtest.h>

#include "json/json.hpp"
#include "model/set_summary.hpp"
#include "store/snapshot_json.hpp"
#include "unit/model/builders.hpp"

namespace {

using namespace kv;
using namespace kv::model;
using modeltest::gc;
using modeltest::refs;
using modeltest::slot;

// Builds a club-88 set definition whose slot count defaults to 3, so the fixture's three best
// collected cards fill it.
gallery_sets::SetDef small_set(u64 slots = 3) {
  gallery_sets::SetDef set;
  set.key = "set-x";
  set.name = "X";
  set.category = "premier-league";
  set.kind = "club";
  set.filter.club = 88;
  set.slots = slots;
  // Each step is grade, score and tokens, as the ladder JSON shows. The token values add up to
  // 0+0+5+8+15 = 28, which every test expects as `max_tokens`.
  set.grades = {{"D", 10, 0}, {"C", 300, 0}, {"B", 500, 5}, {"A", 700, 8}, {"S", 1000, 15}};
  set.source = "initial-2026-10-13";
  return set;
}

class SetSummaryTest : public ::testing::Test {
 protected:
  // Reads `cards` and `record` at call time, so a test may change either before calling.
  SetSummary summarize(const gallery_sets::SetDef& set, const store::SetObs* obs = nullptr,
                       const store::ListObs* listed = nullptr) {
    return summarize_set(set, refs(cards), FirstOwnerFacts::of(record), record.prices, obs, listed);
  }
  // Keeps the order of the given cards, so lineups can be compared as plain id lists.
  std::vector<DefId> ids(const std::vector<SetCard>& v) {
    std::vector<DefId> out;
    for (const auto& c : v) out.push_back(c.def_id);
    return out;
  }

  store::Snapshot record;  // facts and prices
  // Collected 200 (1), 150 (2), 100 (3), 50 (4); missing 80 (5), 60 (6); in no particular order.
  std::vector<store::GalleryCard> cards = {gc(3, 100), gc(5, 80, false), gc(1, 200), gc(2, 150),
                                           gc(6, 60, false), gc(4, 50)};
};

// The three best collected cards give 200+150+100 = 450 for three slots, so `complete` is true.
// That lands on C (300), with B at 500 as the next step, 50 points away. The missing cards 5 and 6
// appear in `top_missing` with first owner "none" and null prices.
TEST_F(SetSummaryTest, ModelOnlyInFullAsJson) {
  // The expected JSON shows card 1 priced 1234 at 99, card 2 priced 500 at 7, and card 3 with a
  // null price at 5. A present fourth value takes precedence over the first, and with both absent
  // or zero the price is null.
  record.prices[1] = {0, 2, 99, 1234};  // average wins
  record.prices[2] = {500, 1, 7, std::nullopt};
  record.prices[3] = {0, 0, 5, std::nullopt};  // nothing known but the time
  const auto s = summarize(small_set());
  auto card = [](DefId d, u64 score, const char* fo, const char* price, const char* at) {
    return "{\"def_id\":" + std::to_string(d) + ",\"name\":\"Card " + std::to_string(d) +
           "\",\"rating\":null,\"position\":null,\"score\":" + std::to_string(score) +
           ",\"rareflag\":null,\"holo\":false,\"first_owner\":\"" + fo + "\",\"slot\":null,\"price\":" + price +
           ",\"price_at\":" + at + "}";
  };
  // The single tag has `counts` false and bonus 0, so `score` equals `base`.
  const std::string expected =
      R"({"best_model":450,"key":"set-x","name":"X","kind":"club","slots":3,"tracked":true,"total":6,)"
      R"("collected":4,"missing":2,"complete":true,"base":450,"bonus":0,"score":450,"from_ingame":false,)"
      R"("tags":[{"id":15,"name":"Multiples!","count":1,"pct":0,"bonus":0,"counts":false}],)"
      R"("grade":{"grade":"C","next":{"grade":"B","score":500,"tokens":5},"points_to_next":50},)"
      R"("ladder":[{"grade":"D","score":10,"tokens":0},{"grade":"C","score":300,"tokens":0},)"
      R"({"grade":"B","score":500,"tokens":5},{"grade":"A","score":700,"tokens":8},)"
      R"({"grade":"S","score":1000,"tokens":15}],"tokens":0,"max_tokens":28,"verified":false,"lineup":[)" +
      card(1, 200, "unknown", "1234", "99") + "," + card(2, 150, "unknown", "500", "7") + "," +
      card(3, 100, "unknown", "null", "5") + R"(],"top_missing":[)" + card(5, 80, "none", "null", "null") + "," +
      card(6, 60, "none", "null", "null") + R"(],"ingame":null,"listed":null,"swaps":[]})";
  EXPECT_EQ(json::to_string(s), expected);
}

// Case traces: two cards for three slots give no grade and no tokens. A score of 5 is below D's
// 10, so there is no grade and D is the next step, 5 away. Exactly 10 reaches D (the best three of
// four cards). A score of 500 reaches B, earning the 0+0+5 tokens up to it. A score of 1200 passes
// S, giving all 28 tokens and no next step.
TEST_F(SetSummaryTest, GradesAndTokensAtTheLadderEdges) {
  struct Case {
    std::vector<u64> scores;  // collected cards
    u64 score;
    std::optional<GradeInfo> grade;
    u64 tokens;
  };
  using gallery_sets::GradeStep;
  const std::vector<Case> cases = {
      {{600, 500}, 1100, std::nullopt, 0},  // fewer cards than slots: no grade, no tokens
      {{1, 2, 2}, 5, GradeInfo{std::nullopt, GradeStep{"D", 10, 0}, 5}, 0},
      {{10, 0, 0, 0}, 10, GradeInfo{"D", GradeStep{"C", 300, 0}, 290}, 0},
      {{200, 200, 100}, 500, GradeInfo{"B", GradeStep{"A", 700, 8}, 200}, 5},
      {{400, 400, 400}, 1200, GradeInfo{"S", std::nullopt, 0}, 28},
  };
  for (const auto& c : cases) {
    cards.clear();
    // Ids start at 10, so they are distinct within each case.
    for (std::size_t i = 0; i < c.scores.size(); ++i) cards.push_back(gc(10 + i, c.scores[i]));
    const auto s = summarize(small_set());
    EXPECT_EQ(s.score, c.score);
    EXPECT_EQ(s.grade, c.grade) << c.score;
    EXPECT_EQ(s.tokens, c.tokens) << c.score;
    EXPECT_EQ(s.max_tokens, 28u);
  }
}

// The row's 2000 is above the model's 200+150 = 350, so it becomes the shown score. Its presence
// also counts the set as filled, although only two cards are collected.
TEST_F(SetSummaryTest, ASetListRowRaisesCollectedAndScore) {
  cards = {gc(1, 200), gc(2, 150)};
  const store::ListObs listed{2000, store::U32Pair{2, 3}, 1};
  const auto s = summarize(small_set(), nullptr, &listed);
  EXPECT_EQ(s.collected, 3u);  // a row with a score means a filled set
  EXPECT_TRUE(s.complete);
  EXPECT_EQ(s.score, 2000u);
  EXPECT_TRUE(s.from_ingame);
  EXPECT_EQ(s.base, 350u);  // base and bonus stay the shown score's source
  EXPECT_EQ(s.grade, (GradeInfo{"S", std::nullopt, 0}));
  EXPECT_EQ(s.tokens, 28u);
  EXPECT_EQ(json::to_string(*s.listed), R"({"score":2000,"filled":[2,3],"at":1})");

  // A row below the model keeps the model's 350 and `from_ingame` false, yet `collected` is still
  // raised to the slot count.
  const store::ListObs lower{100, std::nullopt, 1};
  const auto t = summarize(small_set(), nullptr, &lower);
  EXPECT_EQ(t.score, 350u);
  EXPECT_FALSE(t.from_ingame);
  EXPECT_EQ(t.collected, 3u);
}

// The read lineup of cards 4, 3 and 2 adds up to 300, below the model's 450. So the shown lineup
// is the model's 1, 2 and 3, and the only swap replaces card 4, the one card not shared, with card
// 1.
TEST_F(SetSummaryTest, AReadLineupBelowTheModelGivesSwaps) {
  store::SetObs obs;
  obs.verified = true;
  obs.slots = {slot(50), slot(100), slot(150)};
  obs.identified = {{0, 4}, {1, 3}, {2, 2}};
  obs.total = 300;
  obs.base = 300;
  obs.bonus = 0;
  obs.lineup_at = 1000;
  const auto s = summarize(small_set(), &obs);
  EXPECT_EQ(s.score, 450u);
  EXPECT_FALSE(s.from_ingame);
  EXPECT_EQ(ids(s.lineup), (std::vector<DefId>{1, 2, 3}));
  ASSERT_EQ(s.swaps.size(), 1u);
  EXPECT_EQ(s.swaps[0].out.def_id, 4u);
  EXPECT_EQ(s.swaps[0].into.def_id, 1u);
  ASSERT_TRUE(s.ingame);
  EXPECT_EQ(*s.ingame, (IngameResult{300, 300, 0, true, 3, 3, 0, 0, false, 1000, true}));

  // Read above the model: the game's numbers and lineup, no swaps.
  obs.total = 999;
  obs.base = 900;
  obs.bonus = 99;
  // With the read total above the model, the game's score, base, bonus and read cards are shown,
  // while `best_model` stays 450. `exact` is false here: the read total 999 differs from the
  // 50+100+150 = 300 the read cards add up to.
  const auto g = summarize(small_set(), &obs);
  EXPECT_EQ(g.score, 999u);
  EXPECT_EQ(g.base, 900u);
  EXPECT_EQ(g.bonus, 99u);
  EXPECT_EQ(g.best_model, 450u);
  EXPECT_TRUE(g.from_ingame);
  EXPECT_EQ(ids(g.lineup), (std::vector<DefId>{2, 3, 4}));
  EXPECT_TRUE(g.swaps.empty());
  EXPECT_FALSE(g.ingame->exact);
}

// No card has 77 points, so slot 0 stays unidentified. It is listed after the identified slots, as
// a placeholder carrying the slot index and the read score, rating and position, with a scanned
// first-owner state and no name.
TEST_F(SetSummaryTest, AnUnidentifiedSlotIsShownAsRead) {
  store::SetObs obs;
  obs.verified = true;
  obs.slots = {slot(77, true, 81), slot(150), slot(100)};  // no card has 77 points
  obs.slots[0].position = "CB";
  obs.identified = {{1, 2}, {2, 3}};
  obs.total = 999;
  obs.unselected = {1, 4};
  const auto s = summarize(small_set(), &obs);
  ASSERT_EQ(s.lineup.size(), 3u);
  const SetCard& unread = s.lineup[2];
  // This is `~u64{0}`, the placeholder id for a slot with no card.
  EXPECT_EQ(unread.def_id, 18446744073709551615u);
  EXPECT_EQ(unread.slot, 0u);
  EXPECT_EQ(unread.score, 77u);
  EXPECT_EQ(unread.first_owner, FirstOwnerState::scanned);
  EXPECT_EQ(unread.rating, 81u);
  EXPECT_EQ(unread.position, "CB");
  EXPECT_FALSE(unread.name);
  EXPECT_EQ(s.ingame->identified, 2u);
  EXPECT_EQ(s.ingame->in_box, 2u);
}

// With two slots the model's best is cards 1 and 2 (200+150). The card leaving is shown as the
// game showed slot 0: a placeholder with its 100 points and state `scanned_no`, not card 3.
TEST_F(SetSummaryTest, ACardOnlyMatchingPlacedLeavesAsTheSlotTheGameShowed) {
  // Slot 0 is unread; lineup matching puts card 3 (the only 100-point card) there.
  store::SetObs obs;
  obs.verified = true;
  obs.slots = {slot(100), slot(150)};
  obs.identified = {{1, 2}};
  const auto s = summarize(small_set(2), &obs);
  EXPECT_EQ(ids(s.lineup), (std::vector<DefId>{1, 2}));
  ASSERT_EQ(s.swaps.size(), 1u);
  EXPECT_EQ(s.swaps[0].out.def_id, ~u64{0});
  EXPECT_EQ(s.swaps[0].out.slot, 0u);
  EXPECT_EQ(s.swaps[0].out.score, 100u);
  EXPECT_EQ(s.swaps[0].out.first_owner, FirstOwnerState::scanned_no);
  EXPECT_EQ(s.swaps[0].into.def_id, 1u);
  EXPECT_FALSE(s.ingame->exact);
}

TEST_F(SetSummaryTest, TopMissingHoldsTwelveAtMost) {
  // Twenty missing cards scored 100 to 119 join the fixture's two missing ones, for 22 in all.
  for (DefId d = 100; d < 120; ++d) cards.push_back(gc(d, d, false));
  const auto s = summarize(small_set());
  EXPECT_EQ(s.missing, 22u);
  ASSERT_EQ(s.top_missing.size(), 12u);
  // The list is cut to 12, highest score first, so card 119 leads.
  EXPECT_EQ(s.top_missing.front().def_id, 119u);
}

// Uses the real set database. Cards of league 13 and team 88 are taken as cards of set-76, and the
// two identified slots hold cards 1 and 2.
TEST(IngameSetScore, ScoresTheReadLineup) {
  const auto db = gallery_sets::load_set_database();
  store::Snapshot r;
  for (DefId d = 1; d <= 4; ++d) {
    auto c = gc(d, d * 100);
    c.league = 13;
    c.team = 88;
    r.gallery[d] = c;
  }
  store::SetObs obs;
  obs.verified = true;
  obs.slots = {slot(100, true), slot(200)};
  obs.identified = {{0, 1}, {1, 2}};
  r.set_obs["set-76"] = obs;
  const auto facts = FirstOwnerFacts::of(r);
  auto score = [&] { return ingame_set_score(db, "set-76", r.gallery, facts, r.team_links, r.set_obs); };
  // Two cards of one club in one league: no step reached, 300 points.
  EXPECT_EQ(score(), 300u);
  // Slot 1 must now be found by matching, and without a read total the result is refused.
  r.set_obs["set-76"].identified = {{0, 1}};  // slot 1 is found by matching: card 2
  EXPECT_EQ(score(), std::nullopt);          // no total read: the match cannot be trusted
  r.set_obs["set-76"].total = 300;
  EXPECT_EQ(score(), 300u);
  // An identified card missing from the gallery makes the score unknown.
  r.set_obs["set-76"].identified = {{0, 1}, {1, 9}};  // a card that is not in the Gallery
  EXPECT_EQ(score(), std::nullopt);
  r.set_obs["set-76"].verified = false;
  EXPECT_EQ(score(), std::nullopt);
  // set-1 has no entry in `set_obs`, so there is nothing to score.
  EXPECT_EQ(ingame_set_score(db, "set-1", r.gallery, facts, r.team_links, r.set_obs), std::nullopt);
}

TEST(SummarizeSetByKey, FromAClubRecord) {
  const auto db = gallery_sets::load_set_database();
  store::Snapshot r;
  auto c = gc(1, 100);
  c.league = 13;
  c.team = 88;
  r.gallery[1] = c;
  // Card 2 lacks the league and team, so the set's total counts only card 1.
  r.gallery[2] = gc(2, 100);  // no club: not a card of the set
  const auto s = summarize_set_by_key(db, r, "set-76");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->name, "Birmingham City");
  EXPECT_EQ(s->total, 1u);
  EXPECT_TRUE(s->verified);
  // An unknown key gives no summary.
  EXPECT_FALSE(summarize_set_by_key(db, r, "set-128"));
}

}  // namespace

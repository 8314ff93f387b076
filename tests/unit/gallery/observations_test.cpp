/*
 * Tests how a set page's reading, stored per set key in the club record, is applied back to the
 * record. apply_set_observation takes the stored slots for a key together with the offered Heroes
 * cards, names slots by points, rating, the game's total or learned flag pixels, and may record
 * first-owner facts, save and log. Judged by these expectations, the three ObservationResult
 * counts are named slots, ambiguous slots and changed facts. update_flag_sample keeps the
 * per-nation pixel means that naming uses, and record_scanned_first_owner writes facts directly.
 * reprove_first_owner_facts repeats the proof for stored verified readings, both when called and
 * from a load hook at start-up.
 */
#include <gtest/gtest.h>

#include <vector>

#include "club.hpp"
#include "gallery/observations.hpp"
#include "model/score_model.hpp"
#include "model/set_cards.hpp"
#include "store/load.hpp"
#include "store/snapshot_json.hpp"

namespace {

using namespace kv;
using namespace gallerytest;
using gallery::ObservationResult;

// The set's cards as the applying of reads offers them (Heroes: rarity 72).
std::vector<lineup::LineupCard> heroes_cards(const store::Snapshot& s, bool collected_only = false) {
  std::vector<lineup::LineupCard> out;
  for (const auto& [id, card] : s.gallery) {
    // With collected_only left at its default of false, uncollected Heroic cards are offered too,
    // so only the rarity filters them out.
    if (card.rareflag == heroic && (card.collected || !collected_only)) out.push_back(lineup::lineup_card(card));
  }
  return out;
}

// Every call rebuilds the offered cards from the current snapshot, so changes a test makes to the
// gallery between calls are seen. The key defaults to Heroes.
ObservationResult apply(Club& club, bool learn, const std::string& key = heroes) {
  const auto cards = heroes_cards(club.s());
  return gallery::apply_set_observation(club.store, key, cards, learn);
}

TEST(ApplySetObservation, NoSlotsChangesNothing) {
  Club club;
  club.card(1, 100);
  club.obs().verified = true;
  // An empty slot list yields the all-zero result both for the Heroes key and for a key with no
  // stored reading, with no save and no log line.
  EXPECT_EQ(apply(club, true), ObservationResult{});
  EXPECT_EQ(apply(club, true, "set-none"), ObservationResult{});
  EXPECT_EQ(club.counter(), 0u);
  EXPECT_FALSE(club.saved());
  EXPECT_EQ(club.log(), "");
}

TEST(ApplySetObservation, UnverifiedWithoutLearningStoresNamesOnly) {
  Club club;
  club.card(1, 100).rating = 80;
  club.card(2, 120).rating = 81;
  auto& obs = club.obs();
  obs.slots = {slot(100, 80, true), slot(120, 81)};
  obs.unnamed = true;
  // Points and rating tell the two cards apart, so both slots are named. An unverified page
  // applied without learning still records no first-owner fact and keeps its unnamed mark.
  EXPECT_EQ(apply(club, false), (ObservationResult{2, 0, 0}));
  EXPECT_EQ(club.obs().identified, (std::map<u64, DefId>{{0, 1}, {1, 2}}));
  EXPECT_TRUE(club.obs().unnamed);
  EXPECT_TRUE(club.s().first_owner_scanned.empty());
  EXPECT_EQ(club.counter(), 1u);  // the new names are saved

  // The same page again: nothing new, nothing unsaved, so no save.
  EXPECT_EQ(apply(club, false), (ObservationResult{2, 0, 0}));
  EXPECT_EQ(club.counter(), 1u);
  // Raising unsaved_changes by hand makes the otherwise empty apply save, so the save follows the
  // store's flag and not only new names.
  club.store.unsaved_changes = true;
  apply(club, false);
  EXPECT_EQ(club.counter(), 2u);
}

TEST(ApplySetObservation, VerifiedLineupRecordsFactsAndClearsTheUnnamedMark) {
  Club club;
  club.card(1, 100).rating = 80;
  club.card(2, 120).rating = 81;
  club.card(3, 130).rating = 82;
  club.card(4, 140).rating = 83;
  club.card(5, 150).holo = true;
  auto& obs = club.obs();
  obs.verified = true;
  obs.unnamed = true;
  // Slot 1 shows no mark but came near the threshold: no proof of "not a first owner".
  obs.slots = {slot(100, 80, true, {}, true), slot(120, 81, false, {}, true), slot(130, 82), slot(140, 83, true),
               slot(150, {}, true)};
  const auto before = club.s().first_owner_version;
  // All five slots are named but only three facts change: the uncertain unmarked slot and the
  // holographic card record nothing.
  EXPECT_EQ(apply(club, false), (ObservationResult{5, 0, 3}));
  EXPECT_FALSE(club.obs().unnamed);
  // Card 1 (uncertain, marked): true; card 2 (uncertain, unmarked): nothing; card 5: holographic.
  EXPECT_EQ(club.s().first_owner_scanned, (std::map<DefId, bool>{{1, true}, {3, false}, {4, true}}));
  // Three facts in one apply raise the version by one, not by three.
  EXPECT_EQ(club.s().first_owner_version, before + 1);
}

TEST(ApplySetObservation, NamesTheLastSlotFromTheGamesTotal) {
  Club club;
  // Four cards read with their ratings, and two candidates for the fifth slot: only the card of
  // the others' nation gives the total the game shows.
  for (DefId id = 1; id <= 4; ++id) {
    auto& c = club.card(id, 100);
    c.rating = 79 + id;
    c.nation = 1;
  }
  club.card(5, 100).nation = 1;
  club.card(6, 100).nation = 2;
  club.s().gallery[5].rating = 90;
  club.s().gallery[6].rating = 91;
  // The facts are taken once from the snapshot and used for both candidate totals, so only the
  // fifth card differs between them.
  const auto facts = model::FirstOwnerFacts::of(club.s());
  const auto total_with = [&](DefId fifth) {
    std::vector<model::ModelCard> cards;
    for (DefId id : {DefId{1}, DefId{2}, DefId{3}, DefId{4}, fifth})
      cards.push_back(model::to_model_card_assuming(club.s().gallery[id], false, facts));
    return model::score_cards(cards).total;
  };
  // The test rests on the two candidates giving different totals, otherwise the game's total could
  // not tell them apart.
  ASSERT_NE(total_with(5), total_with(6));

  auto& obs = club.obs();
  obs.verified = true;
  // The fifth slot has 100 points and no rating, so cards 5 and 6 both fit it until the total
  // decides.
  obs.slots = {slot(100, 80), slot(100, 81), slot(100, 82), slot(100, 83), slot(100)};
  obs.total = static_cast<u32>(total_with(5));
  EXPECT_EQ(apply(club, false), (ObservationResult{5, 0, 5}));
  EXPECT_EQ(club.obs().identified.at(4), 5u);
  EXPECT_EQ(club.obs().ambiguous, 0u);
  EXPECT_NE(club.log().find("set set-102: 1 slot(s) named from the club \u2013 the selection scores the game's total " +
                            std::to_string(*obs.total)),
            std::string::npos);

  // A total that no assignment reproduces names nothing more.
  Club other;
  // Copying the snapshot carries the stored reading, total included. Clearing names and facts
  // makes the apply start afresh, with a total of 1 that neither candidate reaches.
  other.s() = club.s();
  other.s().first_owner_scanned.clear();
  other.obs().identified.clear();
  other.obs().total = 1;
  // The four rated slots are still named and the fifth stays ambiguous; no fact is recorded and
  // nothing is logged.
  EXPECT_EQ(apply(other, false), (ObservationResult{4, 1, 0}));
  EXPECT_EQ(other.log(), "");
}

TEST(ApplySetObservation, LearnsFlagsFromSinglesAndNamesAgain) {
  Club club;
  club.card(1, 50).nation = 5;
  club.card(2, 60).nation = 5;
  club.card(3, 60).nation = 7;
  club.s().gallery[1].rating = 80;
  auto& obs = club.obs();
  // Slot 0 is a single: it teaches nation 5's flag, which then tells slots 1 and 2 apart.
  obs.slots = {slot(50, 80, false, std::vector<u8>{10}), slot(60, {}, true, std::vector<u8>{12}),
               slot(60, {}, false, std::vector<u8>{200})};
  // Without learning, slot 0 is named as the only 50-point card, while slots 1 and 2 both fit
  // cards 2 and 3 and stay ambiguous. No flag is stored.
  EXPECT_EQ(apply(club, false), (ObservationResult{1, 2, 0}));
  EXPECT_TRUE(club.s().flags.empty());

  // With learning, slot 0's pixels {10} become nation 5's sample. Slot 1's {12} lies near that
  // sample and slot 2's {200} far from it, so card 2 goes to slot 1 and card 3 to slot 2.
  EXPECT_EQ(apply(club, true), (ObservationResult{3, 0, 3}));
  EXPECT_EQ(club.obs().identified, (std::map<u64, DefId>{{0, 1}, {1, 2}, {2, 3}}));
  // The sample holds the mean pixels and the number of samples taken, here one.
  EXPECT_EQ(club.s().flags.at(5), (store::FlagSample{{10.0f}, 1}));
  EXPECT_EQ(club.s().first_owner_scanned, (std::map<DefId, bool>{{1, false}, {2, true}, {3, false}}));

  // A page marked unnamed teaches no flags.
  Club unnamed;
  unnamed.s() = club.s();
  unnamed.s().flags.clear();
  // Only the unnamed mark differs from the page that taught the flag above.
  unnamed.obs().unnamed = true;
  apply(unnamed, true);
  EXPECT_TRUE(unnamed.s().flags.empty());
}

TEST(UpdateFlagSample, RunningMeanOverAWindow) {
  std::map<u64, store::FlagSample> samples;
  const std::vector<u8> px = {100, 0};
  gallery::update_flag_sample(samples, 1, px);
  // The first sample for a key is stored as given, with a count of 1.
  EXPECT_EQ(samples.at(1), (store::FlagSample{{100.0f, 0.0f}, 1}));

  samples[1] = {{0.0f, 0.0f}, 3};  // weight 1/4
  // With three earlier samples the new one weighs 1/4: 0 + (100 − 0) / 4 = 25.
  gallery::update_flag_sample(samples, 1, px);
  EXPECT_EQ(samples.at(1), (store::FlagSample{{25.0f, 0.0f}, 4}));

  samples[1] = {{0.0f, 0.0f}, 25};  // weight 1/20, and n keeps counting
  // Past 20 samples the weight stays at 1/20: 0 + 100 / 20 = 5, while the count still rises to 26.
  gallery::update_flag_sample(samples, 1, px);
  EXPECT_EQ(samples.at(1), (store::FlagSample{{5.0f, 0.0f}, 26}));

  const std::vector<u8> longer = {1, 2, 3};
  // A sample of another length replaces the mean outright and restarts the count at 1.
  gallery::update_flag_sample(samples, 1, longer);
  EXPECT_EQ(samples.at(1), (store::FlagSample{{1.0f, 2.0f, 3.0f}, 1}));
}

TEST(RecordScannedFirstOwner, CountsChangesAndSkipsHolo) {
  Club club;
  club.card(1, 10);
  club.card(2, 10).holo = true;
  club.s().first_owner_scanned[3] = true;
  const std::vector<std::pair<DefId, bool>> facts = {{1, true}, {2, true}, {3, true}, {4, false}};
  // Card 2 is holographic and skipped, and card 3 already holds true. Cards 1 and 4 change, and
  // card 4 is recorded although the gallery lacks it.
  EXPECT_EQ(gallery::record_scanned_first_owner(club.store, facts), 2u);
  EXPECT_EQ(club.s().first_owner_scanned, (std::map<DefId, bool>{{1, true}, {3, true}, {4, false}}));
  // One call gives one version step and one save. The repeat changes nothing and does not save.
  EXPECT_EQ(club.s().first_owner_version, 1u);
  EXPECT_EQ(club.counter(), 1u);
  EXPECT_EQ(gallery::record_scanned_first_owner(club.store, facts), 0u);
  EXPECT_EQ(club.counter(), 1u);
}

// A record whose verified Heroes reading lacks its names; the start-up proves its facts again.
store::Snapshot unproven_record() {
  Club club;
  club.card(1, 100).rating = 80;
  club.card(2, 120).rating = 81;
  club.card(3, 130, false).rating = 82;  // not collected: not offered
  auto& obs = club.obs();
  obs.verified = true;
  obs.slots = {slot(100, 80, true), slot(120, 81), slot(130, 82)};
  club.obs("set-none") = obs;        // a key the database does not know
  club.obs("set-114").slots = obs.slots;  // not verified: left alone
  // Only the snapshot leaves the function; each test loads it into its own Club or file.
  return club.s();
}

TEST(ReproveFirstOwnerFacts, AppliesVerifiedReadingsWithUnnamedSlots) {
  Club club;
  club.s() = unproven_record();
  // The Heroes reading yields two facts; the unknown key and the unverified set-114 reading add
  // none.
  EXPECT_EQ(gallery::reprove_first_owner_facts(club.store), 2u);
  EXPECT_EQ(club.s().first_owner_scanned, (std::map<DefId, bool>{{1, true}, {2, false}}));
  EXPECT_EQ(club.obs().identified, (std::map<u64, DefId>{{0, 1}, {1, 2}}));
  // Slot 2 has 130 points, and with card 3 uncollected and not offered no card fits it, so it
  // counts as ambiguous.
  EXPECT_EQ(club.obs().ambiguous, 1u);
  EXPECT_TRUE(club.obs("set-114").identified.empty());
  // The facts are already stored, so a second run changes none.
  EXPECT_EQ(gallery::reprove_first_owner_facts(club.store), 0u);
}

TEST(ReproveFirstOwnerFacts, RunsAtStartUpThroughTheLoadHook) {
  kvtest::TempDir dir;
  store::Snapshot s = unproven_record();
  s.schema = 2;
  s.fo_detector = 4;
  s.owners_replayed = true;
  kvtest::spit(dir / "snapshot.json", store::snapshot_to_json(s));
  store::LoadOptions options;
  // Only the first-owner hook is added to the load options, so the proof below comes from it.
  gallery::add_first_owner_hook(options.hooks);
  const auto handle = store::load_club_record(dir.path(), options);
  EXPECT_EQ(handle->lock()->snapshot.first_owner_scanned, (std::map<DefId, bool>{{1, true}, {2, false}}));
  // The hook's result is logged to tracking.log and written back to snapshot.json, which parses
  // again with both facts.
  EXPECT_NE(kvtest::slurp(dir / "tracking.log").find("startup: 2 first-owner fact(s) from selections proven again"),
            std::string::npos);
  const auto saved = store::parse_snapshot_text(kvtest::slurp(dir / "snapshot.json"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->first_owner_scanned.size(), 2u);
}

}  // namespace

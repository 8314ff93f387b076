/*
 * Checks finish_sync, the step that closes a sync on a Store. It drops items not seen since the
 * club sync began and sets synced_at. It clears the per-sync fields and takes back acquisitions
 * the club does not confirm. It logs new Gallery cards and gives them "sync" acquisitions. Each
 * call saves the snapshot once and writes any report line to tracking.log. A fixture gives each
 * test a temporary data directory, a TestClock and a fresh Store. The last test builds a
 * SyncSummary from a Store and checks both of its JSON forms.
 */
#include "store/sync.hpp"

#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "store/capture.hpp"
#include "store/snapshot_json.hpp"
#include "store/sync_summary.hpp"
#include "support/temp_dir.hpp"

namespace kv::store {
namespace {

class FinishSyncTest : public ::testing::Test {
 protected:
  FinishSyncTest() { store.data_dir = dir.path(); }
  std::string log() const { return kvtest::slurp(dir / "tracking.log"); }
  kvtest::TempDir dir;
  // Wall time 1,700,000,000,000 ms. Log lines start with it in whole seconds, as 1700000000.
  TestClock clock{1'700'000'000'000};
  Store store;
};

TEST_F(FinishSyncTest, FullClubSyncDropsUnseenItemsAndSetsSyncTime) {
  const u64 t = clock.wall();
  // Item 2 has last_seen exactly equal to club_sync_start and is kept. Only item 1, seen before
  // the start, is dropped.
  store.snapshot.items[1] = Item{.id = 1, .last_seen = t - 1};  // not seen in this sync
  store.snapshot.items[2] = Item{.id = 2, .last_seen = t};      // seen exactly at the start
  store.snapshot.items[3] = Item{.id = 3, .last_seen = t + 5};
  store.club_sync_start = t;
  store.sync_active = true;
  store.block_reason = "not_signed_in";
  store.sync_gallery_keys = {"league-13"};
  store.sync_uncollected = {{9, t}};
  finish_sync(store, t + 60'000);  // reported in the future: the current time counts
  EXPECT_EQ(store.snapshot.items.size(), 2u);
  EXPECT_FALSE(store.snapshot.items.contains(1));
  // synced_at takes the clock's time t, not the later reported t + 60,000.
  EXPECT_EQ(store.snapshot.synced_at, t);
  EXPECT_FALSE(store.sync_active);
  // block_reason and club_sync_start are both reset to empty.
  EXPECT_FALSE(store.block_reason || store.club_sync_start);
  EXPECT_TRUE(store.sync_gallery_keys.empty() && store.sync_uncollected.empty());
  EXPECT_EQ(kvtest::slurp(dir / "snapshot.json"), snapshot_to_json(store.snapshot));
  EXPECT_EQ(store.change_counter.load(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir / "tracking.log"));  // nothing to report

  // Without a club-page capture nothing is dropped; an earlier time keeps synced_at.
  store.snapshot.items[4] = Item{.id = 4, .last_seen = 0};
  finish_sync(store, t - 10);
  EXPECT_TRUE(store.snapshot.items.contains(4));
  EXPECT_EQ(store.snapshot.synced_at, t);
  // Every finish_sync call saves once, so this second call brings the counter to 2.
  EXPECT_EQ(store.change_counter.load(), 2u);
}

TEST_F(FinishSyncTest, MisreadAcquisitionsAreTakenBack) {
  const u64 t = clock.wall() - 1000;
  auto& s = store.snapshot;
  s.gallery[30] = GalleryCard{.def_id = 30, .collected = true, .name = "Cara"};
  s.gallery[10] = GalleryCard{.def_id = 10, .collected = true, .name = "Abe"};
  s.first_owner_scanned = {{10, true}, {20, false}, {40, true}};
  s.acquired = {{10, {"pack", t}},  {20, {"bought", t}}, {30, {"pack", t}},
                {40, {"pack", t}},  {50, {"sync", t}}};
  // An acquisition is taken back when its card was seen uncollected at or after the acquisition
  // time. 10 (t), 20 (t + 1) and 30 (t + 5) go. 40 was seen at t - 1 and stays. 50 has source
  // "sync" and stays.
  store.sync_uncollected = {{10, t}, {20, t + 1}, {30, t + 5}, {40, t - 1}, {50, t + 9}};
  finish_sync(store, clock.wall());
  // 40 was seen uncollected before it was acquired; 50 came from a sync.
  EXPECT_EQ(s.acquired.size(), 2u);
  // Only 40 and 50 keep their acquisitions. Cards 10 and 30 lose collected in the gallery.
  EXPECT_TRUE(s.acquired.contains(40) && s.acquired.contains(50));
  EXPECT_FALSE(s.gallery.at(10).collected);
  EXPECT_FALSE(s.gallery.at(30).collected);
  // Of the scanned entries, only 10's is removed. 20, scanned as false, and 40 remain.
  EXPECT_EQ(s.first_owner_scanned, (std::map<DefId, bool>{{20, false}, {40, true}}));
  EXPECT_EQ(s.first_owner_version, 1u);
  // Cards are named by their gallery name where one exists and by id otherwise, in id order: Abe
  // (10), 20, Cara (30).
  EXPECT_EQ(log(), "1700000000 sync: 3 card(s) read in-game are not in the club (misread) \u2013 corrected: Abe, 20, Cara\n");
}

TEST_F(FinishSyncTest, NewCardsAreLoggedAndGetASyncAcquisition) {
  struct Case {
    std::size_t n;
    bool ellipsis;
    bool acquisitions;
  };
  // Each case is {count, ellipsis expected, acquisitions expected}. The log names at most 12 cards
  // and adds an ellipsis from 13 on. "sync" acquisitions are added for 20 new cards but none for
  // 21.
  for (const Case c : {Case{12, false, true}, Case{13, true, true}, Case{20, true, true}, Case{21, true, false}}) {
    Store st;
    st.data_dir = dir.path();
    std::filesystem::remove(dir / "tracking.log");
    for (DefId id = 1; id <= c.n; ++id) st.sync_new_cards.push_back(id);
    // Only card 1 has a gallery name, so it appears as One and the rest appear as their ids.
    st.snapshot.gallery[1] = GalleryCard{.def_id = 1, .name = "One"};
    // Card 2 already has a "pack" acquisition. It is kept, so with acquisitions the map holds n
    // entries: n - 1 new ones plus this one.
    st.snapshot.acquired[2] = Acquired{.source = "pack", .at = 5};
    finish_sync(st, clock.wall());
    std::string names = "One";
    for (DefId id = 2; id <= std::min<std::size_t>(c.n, 12); ++id) names += ", " + std::to_string(id);
    EXPECT_EQ(log(), "1700000000 sync: " + std::to_string(c.n) +
                         " Gallery card(s) came in without being caught in-game: " + names +
                         (c.ellipsis ? " \u2026" : "") + "\n")
        << c.n;
    EXPECT_TRUE(st.sync_new_cards.empty());
    EXPECT_EQ(st.snapshot.acquired.at(2), (Acquired{"pack", 5}));  // kept as it was
    EXPECT_EQ(st.snapshot.acquired.size(), c.acquisitions ? c.n : 1u) << c.n;
    if (c.acquisitions) {
      // A new acquisition records source "sync" and the clock's wall time.
      EXPECT_EQ(st.snapshot.acquired.at(1), (Acquired{"sync", clock.wall()}));
    }
  }
}

TEST(SyncSummary, BuiltFromTheRecordInBothForms) {
  Store store;
  // "Player" with a capital letter is not counted, and neither is the item with no type, so
  // player_count is 1.
  store.snapshot.items[1] = Item{.id = 1, .item_type = "player"};
  store.snapshot.items[2] = Item{.id = 2, .item_type = "Player"};
  store.snapshot.items[3] = Item{.id = 3};
  store.snapshot.endpoints = {{"/a", 4}, {"kvx://club/1", 1}};
  store.sync_active = true;
  const SyncSummary s = build_sync_summary(store);
  EXPECT_EQ(s, (SyncSummary{std::nullopt, 3, 1, 2, true}));
  std::string text;
  // sync_summary_json writes the fields in declaration order, with null for a missing synced_at.
  // json::dump of sync_summary_value lists the keys alphabetically.
  sync_summary_json(s, text);
  EXPECT_EQ(text, R"({"synced_at":null,"item_count":3,"player_count":1,"endpoint_count":2,"sync_active":true})");
  EXPECT_EQ(json::dump(sync_summary_value(SyncSummary{7, 3, 1, 2, false})),
            R"({"endpoint_count":2,"item_count":3,"player_count":1,"sync_active":false,"synced_at":7})");
}

}  // namespace
}  // namespace kv::store

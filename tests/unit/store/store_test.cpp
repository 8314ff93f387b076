/*
 * Checks that save_snapshot writes snapshot.json as the exact text of snapshot_to_json, and that
 * it leaves no snapshot.json.tmp behind. Each test points a fresh Store at a temporary directory,
 * so the file, change_counter and unsaved_changes can be checked after each call. Every save
 * attempt raises change_counter by one and clears unsaved_changes, whether it succeeds, fails to
 * write or is blocked. A failed or blocked save leaves the earlier file text as it was. The last
 * test checks that a change made under one lock of a store handle is seen by the next lock.
 */
#include "store/store.hpp"

#include <gtest/gtest.h>

#include "store/snapshot_json.hpp"
#include "support/temp_dir.hpp"

namespace kv::store {
namespace {

TEST(SaveSnapshot, WritesTheFileAndRaisesTheCounter) {
  kvtest::TempDir dir;
  Store store;
  store.data_dir = dir.path();
  store.snapshot.schema = 2;
  store.snapshot.fo_detector = 4;
  store.snapshot.items[3] = Item{.id = 3, .name = "x", .last_seen = 5};
  store.unsaved_changes = true;
  ASSERT_TRUE(save_snapshot(store));
  // A fresh Store's counter reads 1 after the first save and 2 after the second.
  EXPECT_EQ(store.change_counter.load(), 1u);
  EXPECT_FALSE(store.unsaved_changes);
  const std::string first = kvtest::slurp(dir / "snapshot.json");
  EXPECT_EQ(first, snapshot_to_json(store.snapshot));
  EXPECT_FALSE(std::filesystem::exists(dir / "snapshot.json.tmp"));
  // Two saves with no change between them write identical files.
  ASSERT_TRUE(save_snapshot(store));
  EXPECT_EQ(kvtest::slurp(dir / "snapshot.json"), first);
  EXPECT_EQ(store.change_counter.load(), 2u);
}

TEST(SaveSnapshot, StreamedTextEqualsTheWholeText) {
  kvtest::TempDir dir;
  Store store;
  store.data_dir = dir.path();
  // Well over one piece of the streamed write, with texts that need escaping on the way.
  for (u64 id = 1; id <= 4000; ++id) {
    // Each name carries a non-ASCII letter, a quote and a newline. Across 4000 items the text
    // grows past 600,000 bytes.
    store.snapshot.items[id] = Item{.id = id, .name = "N\u00e9\"" + std::to_string(id) + "\n", .last_seen = id};
  }
  ASSERT_TRUE(save_snapshot(store));
  const std::string text = snapshot_to_json(store.snapshot);
  ASSERT_GT(text.size(), 600'000u);
  // The streamed file must match, byte for byte, the string that snapshot_to_json builds in one
  // go.
  EXPECT_EQ(kvtest::slurp(dir / "snapshot.json"), text);
  EXPECT_FALSE(write_snapshot_json(-1, store.snapshot));  // a write error is reported
}

TEST(SaveSnapshot, FailedWriteKeepsTheOldFileButCountsAsASave) {
  kvtest::TempDir dir;
  Store store;
  // The helper gives a folder where snapshot.json can exist but temporaries beside it cannot, so
  // the save is expected to fail while "old" stays on disk.
  store.data_dir = kvtest::folder_without_room_for_temporaries(dir.path(), "snapshot.json");
  kvtest::spit(store.data_dir / "snapshot.json", "old");
  store.unsaved_changes = true;
  EXPECT_FALSE(save_snapshot(store));
  EXPECT_EQ(kvtest::slurp(store.data_dir / "snapshot.json"), "old");
  // The failed attempt still counts as a save: counter 1, unsaved flag cleared.
  EXPECT_EQ(store.change_counter.load(), 1u);
  EXPECT_FALSE(store.unsaved_changes);
}

TEST(SaveSnapshot, BlockedSavingNeverTouchesTheFile) {
  kvtest::TempDir dir;
  Store store;
  store.data_dir = dir.path();
  // With save_blocked set, save_if_unsaved leaves the existing file untouched. It still counts the
  // save and clears the unsaved flag.
  store.save_blocked = "unreadable";
  kvtest::spit(dir / "snapshot.json", "\xFF user's file");
  store.unsaved_changes = true;
  save_if_unsaved(store);
  EXPECT_EQ(kvtest::slurp(dir / "snapshot.json"), "\xFF user's file");
  EXPECT_EQ(store.change_counter.load(), 1u);
  EXPECT_FALSE(store.unsaved_changes);
  save_if_unsaved(store);  // nothing unsaved: no save at all
  EXPECT_EQ(store.change_counter.load(), 1u);
}

TEST(SharedStore, LockGivesTheRecord) {
  Store s;
  s.snapshot.first_owner_version = 5;
  // The Store is moved into the handle, and from here on it is reached only through lock().
  auto handle = make_store_handle(std::move(s));
  {
    // The lock is held for this block, and begin_sync runs under it. The second lock below must
    // see both the raised version and sync_active.
    auto lock = handle->lock();
    lock->snapshot.first_owner_version += 1;
    begin_sync(*lock);
  }
  auto lock = handle->lock();
  EXPECT_EQ(lock->snapshot.first_owner_version, 6u);
  EXPECT_TRUE(lock->sync_active);
}

}  // namespace
}  // namespace kv::store

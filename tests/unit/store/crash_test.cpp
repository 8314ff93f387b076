// A save interrupted at any moment leaves snapshot.json whole: either the state before the save
// or the state it wrote. A child process saves in a loop and is killed with SIGKILL at random
// points, over and over; after each kill the file must read back as one of the saved states.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>

#include "store/snapshot_json.hpp"
#include "store/store.hpp"
#include "support/temp_dir.hpp"

namespace kv::store {
namespace {

// A club large enough that a save takes a while, so kills land inside writes and renames.
Snapshot base_club() {
  Snapshot s;
  s.schema = 2;
  s.fo_detector = 4;
  for (u64 id = 1; id <= 1000; ++id) {
    s.items[id] = Item{.id = id, .asset_id = id * 7, .rating = 60 + id % 40, .position = "CM",
                       .item_type = "player", .name = "Player " + std::to_string(id), .last_seen = id};
  }
  return s;
}

// Saved state number i: a pure function of i, so any file can be checked against its number.
void make_state(Snapshot& s, u64 i) {
  s.first_owner_version = i;
  s.synced_at = i;
  s.endpoints = {{"/counter", i}};
  s.items.at(1).name = "Renamed " + std::to_string(i);
}

TEST(SnapshotCrashSafety, KilledSavesNeverLeaveAHalfWrittenFile) {
  kvtest::TempDir dir;
  const Snapshot base = base_club();
  {
    Store store;
    store.data_dir = dir.path();
    store.snapshot = base;
    make_state(store.snapshot, 0);
    ASSERT_TRUE(save_snapshot(store));
  }
  std::mt19937 rng(20240601);
  u64 next_state = 1;
  int mid_save_kills = 0;   // the last save started had not replaced the file
  int after_save_kills = 0;  // it had
  constexpr int kills = 220;
  for (int round = 0; round < kills; ++round) {
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    const u64 first = next_state;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(pipefd[0]);
      Store store;
      store.data_dir = dir.path();
      store.snapshot = base;
      for (u64 i = first;; ++i) {
        make_state(store.snapshot, i);
        const char tick = 1;
        if (write(pipefd[1], &tick, 1) != 1) _exit(1);
        (void)save_snapshot(store);
      }
    }
    close(pipefd[1]);
    // Let the child start a random number of saves, then kill it at a random point of the next.
    const int saves = 1 + static_cast<int>(rng() % 2);
    char tick;
    int started = 0;
    while (started < saves && read(pipefd[0], &tick, 1) == 1) ++started;
    volatile u64 spin = 0;
    for (u64 n = rng() % 4'000'000; n > 0; --n) spin = spin + 1;
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;
    while (read(pipefd[0], &tick, 1) == 1) ++started;
    close(pipefd[0]);
    next_state = first + static_cast<u64>(started);

    const std::string text = kvtest::slurp(dir / "snapshot.json");
    const auto read_back = parse_snapshot_text(text);
    ASSERT_TRUE(read_back) << "round " << round << ": " << read_back.error();
    const u64 v = read_back->first_owner_version;
    ASSERT_LT(v, next_state) << "round " << round;
    Snapshot expected = base;
    make_state(expected, v);
    ASSERT_EQ(*read_back, expected) << "round " << round;
    ++(v + 1 < next_state ? mid_save_kills : after_save_kills);
  }
  // The test is only meaningful when kills land inside saves. (Kills after a rename are rarer:
  // that window is short.)
  EXPECT_GT(mid_save_kills, 0);
  RecordProperty("kills_before_the_rename", mid_save_kills);
  RecordProperty("kills_after_the_rename", after_save_kills);
}

}  // namespace
}  // namespace kv::store

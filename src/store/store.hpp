// The club record in memory: the persisted `Snapshot` with the runtime state of the running sync,
// behind one lock for the whole run.
//
// Threads: the record is built on the main thread at start-up and then shared by handle
// (`StoreHandle`) with the bridge thread, the tracking thread, the gallery model thread and the
// command workers. Every member is read and written with the lock held; long computations copy
// what they need under the lock and work outside it. `save_snapshot` runs under the caller's
// lock, so saves never overlap and nothing changes during one.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/types.hpp"
#include "json/json.hpp"
#include "store/records.hpp"

namespace kv::store {

// A purchase seen in game that waits for the coin balance to confirm it (within 180 s).
struct PendingPurchase {
  std::optional<u32> price;         // coins
  std::optional<u32> coins_before;  // the balance when the bid was seen
  MonoTime since{};                 // when it was seen (monotonic; never leaves memory)
  DefId def_id = 0;                 // the Gallery card being bought
};

// A counter raised with atomic increments. Copying takes the current value, so a `Store` can be
// built and moved before it is shared.
class AtomicCounter {
 public:
  AtomicCounter() = default;
  AtomicCounter(const AtomicCounter& o) : v_(o.load()) {}
  AtomicCounter& operator=(const AtomicCounter& o) {
    v_.store(o.load());
    return *this;
  }
  u64 load() const { return v_.load(std::memory_order_acquire); }
  void raise() { v_.fetch_add(1, std::memory_order_acq_rel); }

 private:
  std::atomic<u64> v_{0};
};

// The club record. Only `snapshot` is persisted; every other member starts at its initial value.
// (Some callers know the per-sync members as club_sync_started_at, gallery_keys_this_sync,
// gallery_cards_this_sync, collected_this_sync and `unsaved`.)
struct Store {
  Snapshot snapshot;
  std::filesystem::path data_dir;  // folder of snapshot.json and the capture archive
  // Raised by every merged capture and every save; tells the gallery views the record changed.
  AtomicCounter change_counter;
  bool unsaved_changes = false;  // an applied in-game read changed the record without saving
  bool sync_active = false;
  bool sync_abort = false;                  // given up because the game entered Ultimate Team
  u64 sync_generation = 0;  // raised by every start of a sync; a sync's watchdog checks only its own
  std::optional<std::string> block_reason;  // why the running sync is blocked
  std::optional<u64> club_sync_start;       // capture time of the first club-page capture: a full club sync
  std::set<std::string> sync_gallery_keys;  // kvx://gallery/ keys captured since the last close
  std::map<DefId, u64> sync_uncollected;    // def id -> time a capture showed it not collected
  std::vector<DefId> sync_new_cards;        // turned collected during the sync without an acquisition
  std::optional<std::string> followed_set;  // copy of the followed set key, readable under this lock
  std::optional<u32> last_coins;            // coin balance last read in game
  std::optional<PendingPurchase> pending_purchase;
  // Set at start-up when a snapshot.json that could not be read could not be kept aside either:
  // nothing is written over it for the rest of the run. Holds the reason.
  std::optional<std::string> save_blocked;
};

// The record behind its lock; handed around as `StoreHandle`.
class SharedStore {
 public:
  explicit SharedStore(Store store) : store_(std::move(store)) {}
  SharedStore(const SharedStore&) = delete;
  SharedStore& operator=(const SharedStore&) = delete;

  // Holds the lock while it lives; reach the record through * and ->.
  class Lock {
   public:
    Store& operator*() const { return *store_; }
    Store* operator->() const { return store_; }
    void unlock() { lock_.unlock(); }

   private:
    friend class SharedStore;
    Lock(std::mutex& m, Store& s) : lock_(m), store_(&s) {}
    std::unique_lock<std::mutex> lock_;
    Store* store_;
  };

  Lock lock() { return Lock(mutex_, store_); }

 private:
  std::mutex mutex_;
  Store store_;
};

using StoreHandle = std::shared_ptr<SharedStore>;

inline StoreHandle make_store_handle(Store store) { return std::make_shared<SharedStore>(std::move(store)); }

// Writes snapshot.json from the record (the caller holds the lock). First clears
// `unsaved_changes` and raises `change_counter`, whatever the write then does; then replaces the
// file atomically (snapshot.json.tmp, fsync, rename, folder fsync). A failed write leaves the old
// file as it was. The error is for callers that want it; the save points ignore it.
std::expected<void, std::string> save_snapshot(Store& store);

// Saves when the record has changes that no save has written yet (orderly exit).
void save_if_unsaved(Store& store);

// The club record's side of starting a sync: a new sync generation, sync on, no abort, no block
// reason, and no cards remembered as uncollected from an earlier sync.
void begin_sync(Store& store);

// Removes the entry of id from a first-owner map when it is there.
void id_bool_map_remove(std::map<DefId, bool>& map, DefId id);

// An optional text as a JSON value: the text, or null.
json::Value opt_string_value(const std::optional<std::string>& s);

// Creates or truncates path and writes all of bytes; the file-system error on failure.
std::expected<void, std::string> write_file_bytes(const std::filesystem::path& path, std::string bytes);

}  // namespace kv::store

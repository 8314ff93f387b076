/*
 * Closes a sync on the club record: `finish_sync` clears the per-sync state, prunes club items a
 * full club sync did not see, stamps the close time, takes back in-game acquisitions the sync's
 * captures contradicted, records Gallery cards that came in unseen, and saves. The anonymous
 * helpers build the card labels its log lines name; `misread_candidate` is the test applied to
 * each acquisition.
 */
#include "store/sync.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/tracking_log.hpp"

namespace kv::store {

namespace {

// How many new cards a log line names, and up to how many get an acquisition: a larger batch is
// more likely a first sync of an existing club than cards that slipped past the tracking.
constexpr std::size_t named_new_cards = 12;
// A batch of up to 20 new cards gets "sync" acquisitions; a batch of 21 or more gets none, though
// it is still logged.
constexpr std::size_t max_new_acquisitions = 20;

// The card's Gallery name, else its def id.
std::string card_label(const Snapshot& s, DefId id) {
  const auto it = s.gallery.find(id);
  if (it != s.gallery.end() && it->second.name) return *it->second.name;
  return std::to_string(id);
}

std::string joined_labels(const Snapshot& s, const std::vector<DefId>& ids, std::size_t limit) {
  std::string out;
  for (std::size_t i = 0; i < ids.size() && i < limit; ++i) {
    if (i != 0) out += ", ";
    out += card_label(s, ids[i]);
  }
  return out;
}

}  // namespace

bool misread_candidate(const std::map<DefId, u64>& sync_uncollected, DefId def_id, const Acquired& acquired) {
  if (acquired.source == "sync") return false;
  const auto it = sync_uncollected.find(def_id);
  // A capture at the very millisecond of the acquisition counts too: acquired at 5000 and seen
  // uncollected at 5000 is a misread, seen at 4999 is kept.
  return it != sync_uncollected.end() && it->second >= acquired.at;
}

void finish_sync(Store& store, u64 at) {
  Snapshot& s = store.snapshot;
  store.block_reason.reset();
  store.sync_gallery_keys.clear();

  // std::exchange reads and clears the start together, so pruning happens once per full club sync;
  // items last seen before the first club-page capture were not seen by this sync.
  if (const auto start = std::exchange(store.club_sync_start, std::nullopt)) {
    std::erase_if(s.items, [&](const auto& entry) { return entry.second.last_seen < *start; });
  }

  // Capping at now keeps a future time from the extension out of synced_at, and the max keeps
  // synced_at from moving backwards.
  const u64 t = std::min(at, now_ms());
  s.synced_at = s.synced_at ? std::max(*s.synced_at, t) : t;
  store.sync_active = false;

  const std::map<DefId, u64> uncollected = std::exchange(store.sync_uncollected, {});
  std::vector<DefId> misreads;
  for (const auto& [id, acquired] : s.acquired) {
    if (misread_candidate(uncollected, id, acquired)) misreads.push_back(id);
  }
  if (!misreads.empty()) {
    const std::string labels = joined_labels(s, misreads, misreads.size());
    for (const DefId id : misreads) {
      s.acquired.erase(id);
      if (auto it = s.gallery.find(id); it != s.gallery.end()) it->second.collected = false;
      // Only a first-owner entry holding true is dropped; false entries stay.
      if (auto it = s.first_owner_scanned.find(id); it != s.first_owner_scanned.end() && it->second)
        s.first_owner_scanned.erase(it);
    }
    saturating_increment(s.first_owner_version);
    append_tracking_log(store.data_dir, "sync: " + std::to_string(misreads.size()) +
                                            " card(s) read in-game are not in the club (misread) \u2013 corrected: " +
                                            labels);
  }

  if (!store.sync_new_cards.empty()) {
    const std::vector<DefId> fresh = std::exchange(store.sync_new_cards, {});
    append_tracking_log(store.data_dir, "sync: " + std::to_string(fresh.size()) +
                                            " Gallery card(s) came in without being caught in-game: " +
                                            joined_labels(s, fresh, named_new_cards) +
                                            (fresh.size() > named_new_cards ? " \u2026" : ""));
    if (fresh.size() <= max_new_acquisitions) {
      const u64 now = now_ms();
      for (const DefId id : fresh) s.acquired.try_emplace(id, Acquired{.source = "sync", .at = now});
    }
  }

  (void)save_snapshot(store);
}

}  // namespace kv::store

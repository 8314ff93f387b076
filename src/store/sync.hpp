// Closing a Web App sync on the club record: the save point for everything its captures merged.
// Runs on the bridge thread with the club-record lock held for the whole close, save included.
#pragma once

#include <map>

#include "store/store.hpp"

namespace kv::store {

// Closes the sync at time at (ms; the current time when the extension reported none): ends any
// block, drops the club items a full club sync did not see, sets synced_at, switches the sync
// off, takes back in-game acquisitions that the Web App proved to be misreads, records how
// uncaught Gallery cards came in, logs both, and always saves snapshot.json.
void finish_sync(Store& store, u64 at);

// An acquisition is a misread when it did not come from a sync and a card-definition capture of
// this sync showed the card not collected at or after the time it was acquired.
bool misread_candidate(const std::map<DefId, u64>& sync_uncollected, DefId def_id, const Acquired& acquired);

}  // namespace kv::store

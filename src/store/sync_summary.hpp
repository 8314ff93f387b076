// The sync summary: what the interface shows of the club record while a sync runs and after it.
#pragma once

#include <optional>
#include <string>

#include "base/types.hpp"
#include "json/json.hpp"
#include "store/store.hpp"

namespace kv::store {

// Members in declared order, which is also their order as an event payload or command reply.
struct SyncSummary {
  std::optional<u64> synced_at;  // ms; null when no sync was ever closed
  u64 item_count = 0;            // club items
  u64 player_count = 0;          // items whose item_type is exactly "player"
  u64 endpoint_count = 0;        // distinct endpoints counted
  bool sync_active = false;

  bool operator==(const SyncSummary&) const = default;
};

// The summary of the record (the caller holds its lock).
SyncSummary build_sync_summary(const Store& store);

// Appends the compact JSON text, members in declared order (events and command replies).
void sync_summary_json(const SyncSummary& s, std::string& out);
// The summary as a JSON object value (the reply body of POST /sync-done): written out, its
// members come in name order.
json::Value sync_summary_value(const SyncSummary& s);

void put(json::Writer& w, const SyncSummary& s);

}  // namespace kv::store

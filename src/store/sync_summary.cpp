/*
 * Builds the sync summary from the record and writes it two ways: `put` streams the members in
 * declared order through a JSON writer, while `sync_summary_value` builds an object value whose
 * members, by the header, come out in name order.
 */
#include "store/sync_summary.hpp"

#include <algorithm>

namespace kv::store {

SyncSummary build_sync_summary(const Store& store) {
  const Snapshot& s = store.snapshot;
  SyncSummary out;
  out.synced_at = s.synced_at;
  out.item_count = s.items.size();
  // Counts items whose item_type equals "player" exactly; any other spelling or case is not
  // counted.
  out.player_count = static_cast<u64>(std::count_if(s.items.begin(), s.items.end(), [](const auto& entry) {
    return entry.second.item_type == "player";
  }));
  out.endpoint_count = s.endpoints.size();
  out.sync_active = store.sync_active;
  return out;
}

void put(json::Writer& w, const SyncSummary& s) {
  w.begin_object();
  w.member("synced_at", s.synced_at);
  w.member("item_count", s.item_count);
  w.member("player_count", s.player_count);
  w.member("endpoint_count", s.endpoint_count);
  w.member("sync_active", s.sync_active);
  w.end_object();
}

void sync_summary_json(const SyncSummary& s, std::string& out) {
  json::Writer w(out);
  put(w, s);
}

json::Value sync_summary_value(const SyncSummary& s) {
  json::Value v = json::Value::object();
  v["synced_at"] = s.synced_at ? json::Value(*s.synced_at) : json::Value(nullptr);
  v["item_count"] = s.item_count;
  v["player_count"] = s.player_count;
  v["endpoint_count"] = s.endpoint_count;
  v["sync_active"] = s.sync_active;
  return v;
}

}  // namespace kv::store

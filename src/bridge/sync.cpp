/*
 * Turns bridge events into web-view events, sync notices and tracking-log lines, and works out the
 * capture progress notice and the extension watchdog's verdict. Every notice has the shape
 * {"kind": "sync", "state": ...} plus fields for its state, and each is shown for a fixed number
 * of seconds. The store is locked only inside single expressions, for short reads or the re-proof,
 * and released before logging, showing or emitting. The watchdog thread sleeps and then acts only
 * if the record's generation still equals the one it was started with.
 */
#include "bridge/sync.hpp"

#include "base/clock.hpp"
#include "base/fatal.hpp"
#include "base/tracking_log.hpp"
#include "bridge/set_list.hpp"

namespace kv::bridge {

namespace {

// How long each notice stays shown: running and resumed notices 600 s, the done notice 10 s, login
// notices 900 s.
constexpr u64 running_seconds = 600;
constexpr u64 done_seconds = 10;
constexpr u64 login_seconds = 900;

constexpr std::string_view gallery_prefix = "kvx://gallery/";

json::Value sync_notice(std::string_view state) {
  json::Value n = json::Value::object();
  n["kind"] = "sync";
  n["state"] = state;
  return n;
}

// Payloads given to emit are JSON text (compare "null" and json::to_string below), so the summary
// is written out as JSON into a fresh string.
std::string summary_json(const store::SyncSummary& s) {
  std::string out;
  store::sync_summary_json(s, out);
  return out;
}

// The guard returned by lock() ends with the expression, so the flag is read under the lock and
// the lock is already released when the caller acts on it.
bool sync_active(store::SharedStore& store) { return store.lock()->sync_active; }

}  // namespace

json::Value sync_done_notice(u64 player_count) {
  json::Value n = sync_notice("done");
  n["count"] = player_count;
  return n;
}

json::Value sync_login_notice(std::string_view reason) {
  json::Value n = sync_notice("login");
  n["reason"] = reason;
  return n;
}

json::Value sync_resumed_notice() { return sync_notice("running"); }

void dispatch_bridge_event(AppHandle& app, store::SharedStore& store, const BridgeEvent& event,
                           const ReproveFirstOwnerFacts& reprove) {
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, event::Paired>) {
          app.emit("bridge-paired", "null");
        } else if constexpr (std::is_same_v<E, event::Update>) {
          app.emit("sync-update", summary_json(e.summary));
        } else if constexpr (std::is_same_v<E, event::Done>) {
          // The re-proof runs with the store locked for the whole call. With no reprove supplied,
          // or a count of zero, no log line is written.
          u64 proven = 0;
          if (reprove) proven = reprove(*store.lock());
          if (proven > 0) {
            append_tracking_log(app.data_dir(),
                                "sync: " + std::to_string(proven) + " first-owner fact(s) from selections proven again");
          }
          app.show_notice(sync_done_notice(e.summary.player_count), done_seconds);
          emit_sync_suggested(app);
          app.emit("sync-done", summary_json(e.summary));
        } else if constexpr (std::is_same_v<E, event::Blocked>) {
          // A Blocked event that arrives after the sync ended is dropped whole: no log line, no
          // notice, no web-view event.
          if (!sync_active(store)) return;
          append_tracking_log(app.data_dir(),
                              "sync blocked: " + e.reason + " \u2013 the user has to sign in to the Web App");
          // The sync may have ended while the line was written; the event goes out regardless.
          if (sync_active(store)) app.show_notice(sync_login_notice(e.reason), login_seconds);
          app.emit("sync-blocked", json::to_string(e.reason));
        } else if constexpr (std::is_same_v<E, event::Resumed>) {
          append_tracking_log(app.data_dir(), "sync resumed: signed in to the Web App");
          // Resumed always logs and emits, but shows the running notice only while a sync is
          // active.
          if (sync_active(store)) app.show_notice(sync_resumed_notice(), running_seconds);
          app.emit("sync-resumed", "null");
        } else if constexpr (std::is_same_v<E, event::Progress>) {
          app.show_notice(e.notice, running_seconds);
        }
      },
      event);
}

bool capture_counts_for_progress(const store::Store& store, std::string_view url) {
  return url.starts_with("kvx://") && (store.sync_active || store.club_sync_start.has_value());
}

std::optional<json::Value> capture_progress_notice(bool counts, const store::Store& store, std::string_view url) {
  if (!counts) return std::nullopt;
  json::Value n = sync_notice("running");
  // The count comes from a summary rebuilt from the whole store on every counting capture.
  n["count"] = store::build_sync_summary(store).player_count;
  if (!url.starts_with(gallery_prefix)) {
    n["phase"] = "club";
    return n;
  }
  const auto& db = gallery_sets::set_database();
  // The total is the full set list's length (leagues plus distinct rarities), recomputed from the
  // database each time. The done count is clamped to it, so 5 keys seen against a total of 4 reads
  // 4 of 4.
  const u64 total = gallery_set_filters(db).size();
  n["phase"] = "gallery";
  n["total"] = total;
  n["done"] = std::min<u64>(store.sync_gallery_keys.size(), total);
  // The key is everything after the prefix. An unknown or malformed key gives "set": null rather
  // than dropping the notice.
  const auto name = gallery_key_set_name(db, url.substr(gallery_prefix.size()));
  n["set"] = name ? json::Value(*name) : json::Value(nullptr);
  return n;
}

// sync_generation is left as it is, so a watchdog of this sync still matches its generation but
// finds sync_active false and does nothing.
void reset_sync_session(store::Store& store) {
  store.sync_gallery_keys.clear();
  store.sync_active = false;
  store.block_reason.reset();
  store.sync_uncollected.clear();
  store.sync_new_cards.clear();
  store.club_sync_start.reset();
}

void emit_sync_suggested(AppHandle& app) {
  // "sync-suggested" goes out only when exchange_sync_suggested reports a pending suggestion while
  // setting it to false.
  if (app.exchange_sync_suggested(false)) app.emit("sync-suggested", "false");
}

bool watchdog_blocks(store::Store& store, u64 generation) {
  // A newer generation, an existing block, a started club sync or any Gallery key leaves the
  // record untouched. The block is set under the same lock as the test, so no other thread sees an
  // unanswered sync that is still unblocked in between.
  const bool unanswered = store.sync_generation == generation && store.sync_active && !store.block_reason &&
                          !store.club_sync_start && store.sync_gallery_keys.empty();
  if (unanswered) store.block_reason = "no_extension";
  return unanswered;
}

void extension_watchdog(AppHandle& app, store::SharedStore& store, u64 generation) {
  mono_sleep(extension_watchdog_delay);
  // The guard lives only for this check; the log line, notice and emit happen unlocked.
  if (!watchdog_blocks(*store.lock(), generation)) return;
  append_tracking_log(app.data_dir(), "sync: no answer from the extension within 90 s \u2013 the user is told");
  app.show_notice(sync_login_notice("no_extension"), login_seconds);
  app.emit("sync-blocked", R"("no_extension")");
}

Thread start_extension_watchdog(AppHandle& app, store::StoreHandle store, u64 generation) {
  // app is captured by reference, so the AppHandle must outlive the thread. The StoreHandle is
  // moved into the lambda and dereferenced there.
  auto thread = spawn_thread("", [&app, store = std::move(store), generation] {
    extension_watchdog(app, *store, generation);
  });
  if (!thread) fatal("failed to start the extension watchdog: " + thread.error());
  return std::move(*thread);
}

}  // namespace kv::bridge

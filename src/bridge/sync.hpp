// Sync signalling: what the interface learns of a running Web App sync. The bridge turns each
// request into a `BridgeEvent` and dispatches it after releasing its locks; this module sends
// the events to the web views, shows the sync notices and writes the tracking-log lines. It also
// owns the 90-second extension watchdog, the reset of a sync session and the withdrawal of a
// sync suggestion.
//
// Threads: dispatch runs on the thread "bridge"; the watchdog on a short-lived thread of its own
// per started sync; the rest on whichever thread calls it. The club-record lock is taken only
// for short reads (and for the re-proof on Done), never while logging, showing or sending.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/app_handle.hpp"
#include "base/thread.hpp"
#include "json/json.hpp"
#include "store/store.hpp"
#include "store/sync_summary.hpp"

namespace kv::bridge {

inline constexpr auto extension_watchdog_delay = std::chrono::seconds(90);

// The EA FC Web App, opened in the browser to start a sync.
inline constexpr std::string_view web_app_url = "https://www.ea.com/ea-sports-fc/ultimate-team/web-app/";

namespace event {
struct Paired {};
struct Update {
  store::SyncSummary summary;
};
struct Done {
  store::SyncSummary summary;
};
struct Blocked {
  std::string reason;
};
struct Resumed {};
struct Progress {
  json::Value notice;
};
}  // namespace event

using BridgeEvent =
    std::variant<event::Paired, event::Update, event::Done, event::Blocked, event::Resumed, event::Progress>;

// Re-proves first-owner facts from the set selections at the end of a sync (lock held); answers
// how many facts it found (the gallery's, unless a test supplies its own; none: nothing to do).
using ReproveFirstOwnerFacts = std::function<u64(store::Store&)>;

// Acts on one event: sends its web-view event, shows its notice, writes its log line.
void dispatch_bridge_event(AppHandle& app, store::SharedStore& store, const BridgeEvent& event,
                           const ReproveFirstOwnerFacts& reprove = {});

// Whether a capture counts for sync progress: a kvx:// address while a sync runs or a club page
// of the current sync has come in (lock held).
bool capture_counts_for_progress(const store::Store& store, std::string_view url);

// The progress notice of a capture that counts (lock held): the club notice, or for a
// kvx://gallery/ address the Gallery notice with how many of the set list's pages came in and
// the set the page covers. Nothing when the capture does not count.
std::optional<json::Value> capture_progress_notice(bool counts, const store::Store& store, std::string_view url);

// The sync notices.
json::Value sync_done_notice(u64 player_count);
json::Value sync_login_notice(std::string_view reason);
json::Value sync_resumed_notice();

// Ends the running sync without closing it (lock held): the sync off, no block, the per-sync
// records emptied. The abort flag and everything persisted stay; nothing is saved or sent.
void reset_sync_session(store::Store& store);

// Withdraws a pending sync suggestion: "sync-suggested" with false when one was pending.
void emit_sync_suggested(AppHandle& app);

// The watchdog's look at the record, 90 s after the sync of that generation started (lock
// held): when that sync still runs unblocked and neither a club page nor a Gallery page came in,
// it is blocked with "no_extension" and the answer is true.
bool watchdog_blocks(store::Store& store, u64 generation);

// The watchdog thread's body: waits 90 s on the monotonic clock, then looks (above) and, when it
// blocked the sync, logs, shows the login notice and sends "sync-blocked".
void extension_watchdog(AppHandle& app, store::SharedStore& store, u64 generation);

// Starts the watchdog for the sync of that generation (read from the record when it started).
// The thread runs detached; the returned handle lets tests wait for it. A failure to start it
// is a broken invariant.
Thread start_extension_watchdog(AppHandle& app, store::StoreHandle store, u64 generation);

}  // namespace kv::bridge

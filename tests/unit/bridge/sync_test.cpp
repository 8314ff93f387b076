// The events, notices and log lines of a sync, and the extension watchdog on the test clock.
#include "bridge/sync.hpp"

#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "bridge/routes.hpp"
#include "platform/fake/fake_app.hpp"
#include "store/sync_summary.hpp"
#include "support/temp_dir.hpp"

namespace kv::bridge {
namespace {

using kvtest::slurp;
using kvtest::TempDir;

// Members are built in declaration order, so `dir` exists before `app` is built from its path, and
// `token` is set before the constructor body puts it into the bridge state. The routes are called
// directly, with no server involved.
class SyncTest : public ::testing::Test {
 protected:
  SyncTest() : app(dir.path()) {
    std::filesystem::create_directory(dir / "captures");
    store::Store s;
    s.data_dir = dir.path();
    store = store::make_store_handle(std::move(s));
    BridgeState b = load_bridge_state(dir.path());
    b.token = token;
    bridge = make_bridge_handle(std::move(b));
    routes = std::make_unique<BridgeRoutes>(BridgeContext{app, store, bridge, bridge_port, reprove});
  }

  // The token header carries the same token stored in the bridge state. `Host` and `X-KVX-Token`
  // are both sent on every call.
  HttpResponse post(std::string target, std::string body) {
    return routes->handle({"POST", std::move(target), {{"Host", "127.0.0.1:47827"}, {"X-KVX-Token", token}}},
                          std::move(body));
  }
  // `body` is spliced into the JSON as it stands, so it must itself be valid JSON. `url` is placed
  // between quotes without escaping.
  HttpResponse capture(std::string_view url, std::string_view body = "{}") {
    return post("/capture", R"({"url":")" + std::string(url) + R"(","body":)" + std::string(body) + "}");
  }
  // Returns the generation of the sync just begun, which the watchdog tests pass on so a watchdog
  // can tell its own sync from a later one.
  u64 start_sync() {
    auto record = store->lock();
    store::begin_sync(*record);
    return record->sync_generation;
  }
  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (const auto& e : app.events()) names.push_back(e.name);
    return names;
  }
  // Each notice becomes its JSON text plus its display seconds, with 0 when none are given. This
  // keeps comparisons to one readable string per notice.
  std::vector<std::string> notices() const {
    std::vector<std::string> out;
    for (const auto& n : app.notices()) out.push_back(json::dump(n.notice) + " " + std::to_string(n.seconds.value_or(0)));
    return out;
  }
  std::string log() const { return slurp(dir / "tracking.log"); }

  TempDir dir;
  // The clock starts at 1'700'000'000'000 ms, which the log shows as 1700000000 s. After the 90 s
  // watchdog wait it shows 1700000090.
  TestClock clock{1'700'000'000'000};
  fake::FakeApp app;
  store::StoreHandle store;
  BridgeHandle bridge;
  const std::string token = std::string(64, 'c');
  u64 reproved = 0;
  // Returns whatever `reproved` holds when "/sync-done" is handled, so a test sets the count it
  // wants before posting.
  ReproveFirstOwnerFacts reprove = [this](store::Store&) { return reproved; };
  std::unique_ptr<BridgeRoutes> routes;
};

// Three items, two of them with itemType "player", which is why sync-update reports item_count 3
// and player_count 2.
const std::string players = R"({"itemData":[{"id":1,"itemType":"player"},{"id":2,"itemType":"player"},{"id":3}]})";

// Six captures give six sync-update events and endpoint_count 6, but only five notices, since the
// https capture shows none. Each Gallery page raises `done` by one toward a total of 17.
// "league-abc" still counts, but with set null. Twenty more pages would reach 24, yet `done` stays
// at 17.
TEST_F(SyncTest, ProgressNoticesOfCaptures) {
  start_sync();
  capture("kvx://club/1", players);
  capture("kvx://gallery/league-13");
  capture("kvx://gallery/rarity-3");
  capture("kvx://gallery/league-abc");
  capture("kvx://gallery/league-+2216");
  capture("https://utas.example/ut/game/fc27/club");
  EXPECT_EQ(notices(), (std::vector<std::string>{
                           R"({"count":2,"kind":"sync","phase":"club","state":"running"} 600)",
                           R"({"count":2,"done":1,"kind":"sync","phase":"gallery","set":"Premier League","state":"running","total":17} 600)",
                           R"({"count":2,"done":2,"kind":"sync","phase":"gallery","set":"TOTW","state":"running","total":17} 600)",
                           R"({"count":2,"done":3,"kind":"sync","phase":"gallery","set":null,"state":"running","total":17} 600)",
                           R"({"count":2,"done":4,"kind":"sync","phase":"gallery","set":"Barclays WSL","state":"running","total":17} 600)",
                       }))
      << "a Web App address never shows a notice";
  EXPECT_EQ(app.events_named("sync-update").size(), 6u) << "but every capture sends sync-update";
  EXPECT_EQ(app.events_named("sync-update").back().payload,
            R"({"synced_at":null,"item_count":3,"player_count":2,"endpoint_count":6,"sync_active":true})");

  for (int i = 0; i < 20; ++i) capture("kvx://gallery/extra-" + std::to_string(i));
  EXPECT_TRUE(notices().back().starts_with(R"({"count":2,"done":17,)")) << "done never passes total";
}

// Before any sync, a Gallery page only updates. The club page then starts a club sync, which gives
// the first notice.
TEST_F(SyncTest, NoProgressOutsideASync) {
  capture("kvx://gallery/league-13");
  EXPECT_TRUE(notices().empty());
  EXPECT_EQ(event_names(), std::vector<std::string>{"sync-update"});
  // A club page outside a sync starts a club sync of its own: from then on captures count.
  capture("kvx://club/1", players);
  EXPECT_EQ(notices().size(), 1u);
}

// The block sends sync-blocked, a 900 s login notice and one log line. A Gallery page does not
// lift the block, because only a club page resumes. The resume then sends sync-resumed before
// sync-update, with a running notice before the club progress notice.
TEST_F(SyncTest, BlockAndResume) {
  start_sync();
  post("/sync-blocked", R"({"reason":"webapp_not_ready"})");
  EXPECT_EQ(event_names(), std::vector<std::string>{"sync-blocked"});
  EXPECT_EQ(app.events()[0].payload, R"("webapp_not_ready")");
  EXPECT_EQ(notices(), std::vector<std::string>{R"({"kind":"sync","reason":"webapp_not_ready","state":"login"} 900)"});
  EXPECT_EQ(log(), "1700000000 sync blocked: webapp_not_ready \u2013 the user has to sign in to the Web App\n");

  app.clear();
  capture("kvx://gallery/league-13");  // not a club page: still blocked
  EXPECT_EQ(event_names(), (std::vector<std::string>{"sync-update"}));
  EXPECT_TRUE(store->lock()->block_reason);

  app.clear();
  capture("kvx://club/1", players);
  EXPECT_EQ(event_names(), (std::vector<std::string>{"sync-resumed", "sync-update"}));
  EXPECT_EQ(app.events()[0].payload, "null");
  EXPECT_EQ(notices(), (std::vector<std::string>{R"({"kind":"sync","state":"running"} 600)",
                                                 R"({"count":2,"kind":"sync","phase":"club","state":"running"} 600)"}));
  EXPECT_TRUE(log().ends_with("1700000000 sync resumed: signed in to the Web App\n"));
}

// With no sync running, a block leaves no event, no log file and no stored reason. A stale reason
// is still cleared by a club page with a sync-resumed event and a log line, but without the
// resumed notice.
TEST_F(SyncTest, OutsideASyncABlockIsDroppedButAResumeStillSpeaks) {
  post("/sync-blocked", R"({"reason":"not_signed_in"})");
  EXPECT_TRUE(app.events().empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "tracking.log"));
  EXPECT_FALSE(store->lock()->block_reason);

  store->lock()->block_reason = "no_extension";  // left from a sync that has ended
  capture("kvx://club/1", players);
  EXPECT_EQ(event_names(), (std::vector<std::string>{"sync-resumed", "sync-update"}));
  EXPECT_EQ(notices(), std::vector<std::string>{R"({"count":2,"kind":"sync","phase":"club","state":"running"} 600)"})
      << "no resumed notice without a sync";
  EXPECT_TRUE(log().ends_with("sync resumed: signed in to the Web App\n"));
}

// The done notice keeps the club's player count of 2 and shows for 10 s. A second close with a
// count of 0 adds no log line.
TEST_F(SyncTest, DoneShowsThePlayerCountAndLogsReprovenFacts) {
  start_sync();
  capture("kvx://club/1", players);
  app.clear();
  reproved = 3;
  post("/sync-done", "");
  EXPECT_EQ(notices(), std::vector<std::string>{R"({"count":2,"kind":"sync","state":"done"} 10)"});
  EXPECT_EQ(event_names(), std::vector<std::string>{"sync-done"});
  EXPECT_EQ(log(), "1700000000 sync: 3 first-owner fact(s) from selections proven again\n");

  reproved = 0;
  post("/sync-done", "");
  EXPECT_EQ(log(), "1700000000 sync: 3 first-owner fact(s) from selections proven again\n") << "no line for 0";
}

// Nothing is sent while `sync_suggested` is false. The single event, carrying false, shows the
// call after "/sync-done" sent nothing more.
TEST_F(SyncTest, SuggestionIsWithdrawnOncePerSuggestion) {
  emit_sync_suggested(app);
  EXPECT_TRUE(app.events().empty());
  app.sync_suggested = true;
  emit_sync_suggested(app);
  post("/sync-done", "");
  emit_sync_suggested(app);
  EXPECT_EQ(app.events_named("sync-suggested").size(), 1u);
  EXPECT_EQ(app.events_named("sync-suggested")[0].payload, "false");
}

// The reset clears block, club start, gallery keys, uncollected and new cards. It keeps
// `sync_abort` and the three captured items, and writes no snapshot.json.
TEST_F(SyncTest, ResetEndsTheSessionButKeepsAbortAndTheRecord) {
  start_sync();
  capture("kvx://club/1", players);
  capture("kvx://gallery/league-13");
  {
    auto record = store->lock();
    record->block_reason = "not_signed_in";
    record->sync_abort = true;
    record->sync_uncollected[5] = 1;
    record->sync_new_cards.push_back(6);
    reset_sync_session(*record);
    EXPECT_FALSE(record->sync_active);
    EXPECT_FALSE(record->block_reason);
    EXPECT_FALSE(record->club_sync_start);
    EXPECT_TRUE(record->sync_gallery_keys.empty());
    EXPECT_TRUE(record->sync_uncollected.empty());
    EXPECT_TRUE(record->sync_new_cards.empty());
    EXPECT_TRUE(record->sync_abort);
    EXPECT_EQ(record->snapshot.items.size(), 3u);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "snapshot.json"));
}

// The watchdog runs on the test thread, and the test clock advances its full 90 s wait, as the
// elapsed time and the log stamp 1700000090 show.
TEST_F(SyncTest, WatchdogBlocksASyncThatHearsNothing) {
  const u64 generation = start_sync();
  const MonoTime started = clock.mono();
  extension_watchdog(app, *store, generation);
  EXPECT_EQ(clock.mono() - started, std::chrono::seconds(90));
  EXPECT_EQ(store->lock()->block_reason, "no_extension");
  EXPECT_EQ(event_names(), std::vector<std::string>{"sync-blocked"});
  EXPECT_EQ(app.events()[0].payload, R"("no_extension")");
  EXPECT_EQ(notices(), std::vector<std::string>{R"({"kind":"sync","reason":"no_extension","state":"login"} 900)"});
  EXPECT_EQ(log(), "1700000090 sync: no answer from the extension within 90 s \u2013 the user is told\n");
}

// Each case clears the previous session, begins a fresh sync, lets the extension answer, then
// empties the event list so only the watchdog's own events would show.
TEST_F(SyncTest, WatchdogStaysSilentWhenTheExtensionAnswered) {
  struct Case {
    const char* what;
    std::function<void()> meanwhile;
  };
  const Case cases[] = {
      {"a club page came in", [&] { capture("kvx://club/1", players); }},
      {"a Gallery page came in", [&] { capture("kvx://gallery/league-13"); }},
      {"the extension reported a block", [&] { post("/sync-blocked", "{}"); }},
      {"the sync was closed", [&] { post("/sync-done", ""); }},
      {"the sync was cancelled", [&] { reset_sync_session(*store->lock()); }},
  };
  for (const Case& c : cases) {
    {
      auto record = store->lock();
      reset_sync_session(*record);
    }
    const u64 generation = start_sync();
    c.meanwhile();
    app.clear();
    extension_watchdog(app, *store, generation);
    EXPECT_TRUE(app.events().empty()) << c.what;
    EXPECT_NE(store->lock()->block_reason, "no_extension") << c.what;
  }
}

// The first watchdog carries a stale generation, so it returns with no event and no reason. Only
// the second, current one blocks.
TEST_F(SyncTest, EachWatchdogWatchesOnlyItsOwnSync) {
  // Started, cancelled and started again within 90 s: the first watchdog wakes 90 s after the
  // first start and must not judge the second sync, which is only a few seconds old.
  const u64 first = start_sync();
  reset_sync_session(*store->lock());
  const u64 second = start_sync();
  extension_watchdog(app, *store, first);
  EXPECT_TRUE(app.events().empty());
  EXPECT_FALSE(store->lock()->block_reason);
  extension_watchdog(app, *store, second);
  EXPECT_EQ(event_names(), std::vector<std::string>{"sync-blocked"});
}

// `join` returns after the thread's 90 s wait on the test clock. The results match the synchronous
// `extension_watchdog` run.
TEST_F(SyncTest, WatchdogRunsOnAThreadOfItsOwn) {
  const u64 generation = start_sync();
  Thread watchdog = start_extension_watchdog(app, store, generation);
  watchdog.join();
  EXPECT_EQ(store->lock()->block_reason, "no_extension");
  EXPECT_EQ(event_names(), std::vector<std::string>{"sync-blocked"});
}

}  // namespace
}  // namespace kv::bridge

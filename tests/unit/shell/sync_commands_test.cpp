// The sync and bridge commands: starting, following and stopping a sync, the bridge's status,
// unpairing and the extension's language.
#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "bridge/pairing.hpp"
#include "bridge/sync.hpp"
#include "lib/app_config.hpp"
#include "lib/app_state.hpp"
#include "lib/commands/command.hpp"
#include "lib/notices.hpp"
#include "platform/fake/fake_desktop.hpp"
#include "support/env_var.hpp"
#include "support/temp_dir.hpp"
#include "unit/shell/call.hpp"
#include "unit/shell/shell_rig.hpp"

namespace kv::lib {
namespace {

using kvtest::TempDir;
using platform::CommandReply;

// Fixture that runs the shell on ShellRig's app and fake desktop. Watchdog starts are recorded
// rather than run, so tests can count them and compare their generations with the store's
// sync_generation.
class SyncCommands : public ::testing::Test, public ShellRig {
 protected:
  SyncCommands() {
    start();  // again, now that the test clock runs: the pairing code's age is read from it
    // Each watchdog start only appends its generation to watchdogs. A test can then run the real
    // watchdog by hand with a recorded generation.
    app->start_extension_watchdog = [this](u64 generation) { watchdogs.push_back(generation); };
  }

  // No game runs (processes.hpp) and none is installed.
  kvtest::EnvVar home{"HOME", dir.path().c_str()};
  // Members are built before the constructor body runs, so the second start() already sees HOME
  // pointed at the temp dir and this fixed wall time in milliseconds.
  TestClock clock{1'700'000'000'000};
  std::vector<u64> watchdogs;
};

// These are the sync_summary replies for an empty snapshot, and they differ only in sync_active.
// start_sync answers with the active one and cancel_sync with the inactive one.
constexpr const char* inactive = R"({"synced_at":null,"item_count":0,"player_count":0,"endpoint_count":0,"sync_active":false})";
constexpr const char* active = R"({"synced_at":null,"item_count":0,"player_count":0,"endpoint_count":0,"sync_active":true})";

TEST_F(SyncCommands, StartSyncOpensTheWebAppAndStartsAWatchdog) {
  // The store is seeded with a pending suggestion and with leftovers of an earlier blocked sync,
  // to see which of them start_sync clears.
  app->sync_suggested = true;
  {
    auto record = app->store()->lock();
    record->sync_abort = true;
    record->block_reason = "not_signed_in";  // a blocked sync starts afresh
    record->sync_uncollected[4] = 1;
    record->sync_gallery_keys.insert("league-13");
  }
  // start_sync answers with the summary, opens the web app address once and sends sync-suggested
  // false because a suggestion was pending.
  EXPECT_EQ(call("start_sync"), active);
  EXPECT_EQ(desktop.opened(), std::vector<std::string>{std::string(bridge::web_app_url)});
  EXPECT_EQ(events_named("sync-suggested"), std::vector<std::string>{"false"});
  {
    auto record = app->store()->lock();
    EXPECT_TRUE(record->sync_active);
    EXPECT_FALSE(record->sync_abort);
    EXPECT_FALSE(record->block_reason);
    EXPECT_TRUE(record->sync_uncollected.empty());
    EXPECT_EQ(record->sync_gallery_keys.size(), 1u) << "the other per-sync records stay";
    // Exactly one watchdog is started, with the generation the store holds after the start.
    EXPECT_EQ(watchdogs, std::vector<u64>{record->sync_generation});
  }
  // Starting again starts a second watchdog for the new sync.
  EXPECT_EQ(call("sync_and_launch").error(), "game_not_found") << "no game is installed here";
  EXPECT_EQ(watchdogs.size(), 2u);
  // Each start gets its own generation.
  EXPECT_NE(watchdogs[0], watchdogs[1]);
  EXPECT_TRUE(app->store()->lock()->sync_active) << "a failed launch leaves the sync running";
}

TEST_F(SyncCommands, AWebAppThatCannotBeOpenedLeavesTheSyncActiveWithoutWatchdog) {
  // Opening fails with this text. start_sync reports it after the browser_failed: prefix, yet the
  // sync is already marked active.
  desktop.fail_open("No such file or directory (os error 2)");
  EXPECT_EQ(call("start_sync").error(), "browser_failed:No such file or directory (os error 2)");
  EXPECT_TRUE(app->store()->lock()->sync_active);
  // No watchdog is started when the web app cannot be opened, and cancel_sync still ends the sync.
  EXPECT_TRUE(watchdogs.empty());
  EXPECT_EQ(call("cancel_sync"), inactive);
}

TEST_F(SyncCommands, CancelEndsTheSyncHidesTheToastAndSilencesTheWatchdog) {
  ASSERT_TRUE(call("start_sync"));
  // show_notice puts up the toast. The desktop must be pumped before the window reports visible.
  show_notice(*app, bridge::sync_login_notice("no_extension"), 900);
  desktop.pump();
  ASSERT_TRUE(desktop.window("toast")->visible);
  app->store()->lock()->sync_abort = true;

  EXPECT_EQ(call("cancel_sync"), inactive);
  desktop.pump();
  EXPECT_FALSE(desktop.window("toast")->visible);
  // Cancelling clears the notice deadline as well as hiding the toast.
  EXPECT_FALSE(app->notice_deadline.get());
  EXPECT_TRUE(app->store()->lock()->sync_abort) << "the abort flag is not touched";

  desktop.events();  // whatever was sent so far
  const auto before = desktop.events().size();
  // The first sync's watchdog is run directly with its recorded generation. With the sync
  // cancelled, it must send nothing.
  bridge::extension_watchdog(*app, *app->store(), watchdogs.at(0));
  EXPECT_EQ(desktop.events().size(), before) << "the watchdog finds the sync inactive and does nothing";
}

TEST_F(SyncCommands, SummaryAndSuggestion) {
  {
    auto record = app->store()->lock();
    record->snapshot.items[1].item_type = "player";
    // Indexing alone default-constructs item 2, so it counts as an item with no type. The counts
    // become item_count 2 and player_count 1.
    record->snapshot.items[2];
    record->snapshot.endpoints["kvx://club/1"] = 3;
    record->snapshot.synced_at = 1'600'000'000'000;
  }
  EXPECT_EQ(call("sync_summary"),
            R"({"synced_at":1600000000000,"item_count":2,"player_count":1,"endpoint_count":1,"sync_active":false})");
  EXPECT_EQ(call("sync_suggested"), "false");
  // Dismissing with no suggestion pending replies null and sends no event.
  EXPECT_EQ(call("dismiss_sync_suggestion"), "null");
  EXPECT_TRUE(events_named("sync-suggested").empty()) << "no suggestion pending: no event";
  app->sync_suggested = true;
  EXPECT_EQ(call("sync_suggested"), "true");
  // Two dismissals send a single sync-suggested false event, because the second call finds nothing
  // pending.
  EXPECT_EQ(call("dismiss_sync_suggestion"), "null");
  EXPECT_EQ(call("dismiss_sync_suggestion"), "null");
  EXPECT_EQ(events_named("sync-suggested"), std::vector<std::string>{"false"});
}

TEST_F(SyncCommands, BridgeInfoUnpairAndLocale) {
  // The current pairing code is read through with(), to compare it with the reply and with the
  // codes handed out after unpairing.
  const std::string code = app->bridge()->with([](bridge::BridgeState& s) { return s.pairing_code; });
  const CommandReply info = call("bridge_info");
  ASSERT_TRUE(info);
  // The reply is matched only up to browser_running, whose value is not checked here.
  EXPECT_TRUE(info->starts_with(R"({"port":47827,"paired":false,"pairing_code":")" + code +
                                R"(","extension_version":null,"extension_latest":"0.10.5","needs_pairing":true,"extension_live":false,"browser_running":)"))
      << *info;

  // try_pair's result is ignored. The presence of pairing.json in the data dir shows that pairing
  // took place.
  app->bridge()->with([](bridge::BridgeState& s) { (void)bridge::try_pair(s, s.pairing_code); });
  EXPECT_TRUE(std::filesystem::exists(dir / "pairing.json"));
  // Unpairing twice: each call removes the file, reports unpaired and hands out a code other than
  // the first, so unpairing while already unpaired also answers normally.
  for (int i = 0; i < 2; ++i) {
    const CommandReply unpaired = call("unpair");
    ASSERT_TRUE(unpaired);
    const auto v = *json::parse(*unpaired);
    EXPECT_FALSE(v.at("paired").get<bool>());
    EXPECT_TRUE(v.at("needs_pairing").get<bool>());
    EXPECT_FALSE(v.at("browser_running").get<bool>());
    EXPECT_NE(v.at("pairing_code").get<std::string>(), code);
    EXPECT_FALSE(std::filesystem::exists(dir / "pairing.json"));
  }

  // "EN" (wrong case) and "pt" are refused with false. "da" is taken and ends up as the bridge
  // state's locale.
  const std::pair<const char*, const char*> locales[] = {
      {R"({"locale":"EN"})", "false"}, {R"({"locale":"pt"})", "false"}, {R"({"locale":"da"})", "true"}};
  for (const auto& [args, accepted] : locales) EXPECT_EQ(call("set_locale", args), accepted) << args;
  EXPECT_EQ(app->bridge()->with([](bridge::BridgeState& s) { return s.locale; }), "da");
}

// The bridge could not bind its port, yet AppState is built with a loaded bridge state and the
// start error text. bridge_info answers with that error, while set_locale still works on the
// state.
TEST(SyncCommandsWithoutBridge, BridgeInfoAnswersTheStartError) {
  TempDir dir;
  fake::FakeDesktop desktop;
  AppState::Init init;
  init.data_dir = dir.path();
  init.bridge = bridge::make_bridge_handle(bridge::load_bridge_state(dir.path()));
  init.bridge_error = "bridge_port_in_use:47827 (Address already in use (os error 98))";
  AppState app(desktop, std::move(init));
  std::optional<CommandReply> out;
  // The reply is read straight after dispatch, so these commands answer before dispatch returns.
  dispatch(app, "main", "bridge_info", "{}", [&](CommandReply r) { out = std::move(r); });
  EXPECT_EQ(out->error(), "bridge_port_in_use:47827 (Address already in use (os error 98))");
  dispatch(app, "main", "set_locale", R"({"locale":"fr"})", [&](CommandReply r) { out = std::move(r); });
  EXPECT_EQ(*out, "true") << "the bridge state works all the same";
}

}  // namespace
}  // namespace kv::lib

// The commands over the club record, the windows and the game, against the real program on a
// virtual display with a window manager: each test starts Kestavo in a folder of its own (HOME,
// XDG_*, LOCALAPPDATA, a process list holding only the test's own processes), with a stand-in
// xdg-open on PATH that records what it is asked to open, and drives it through `kvx call` while
// `kvx events` records what the windows are told.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "json/json.hpp"
#include "model/set_cards.hpp"
#include "store/snapshot_json.hpp"
#include "support/club_gen.hpp"
#include "support/desktop_session.hpp"
#include "support/event_log.hpp"
#include "support/own_home.hpp"
#include "support/process.hpp"
#include "support/run.hpp"
#include "support/standin.hpp"
#include "support/temp_dir.hpp"

namespace {

using kv::json::Value;
using kvtest::slurp;
using kvtest::wait_for;

Value js(const std::string& text) {
  auto v = kv::json::parse(text);
  return v ? *v : Value();
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

class Commands : public kvtest::DesktopSession {
 protected:
  Commands() {
    kvtest::use_recording_opener(dir.path());
    std::filesystem::create_directories(data());
    ::setenv("LOCALAPPDATA", (dir / "local").c_str(), 1);
    ::setenv("KVX_TEST_BRIDGE_PORT", "0", 1);  // the extension's port stays free for its own tests
    ::setenv("KVX_TEST_PROC_ROOT", processes.path().c_str(), 1);
  }

  // Starts the program and waits until its hooks answer, with the events recorded from then on.
  void launch(std::vector<std::string> args = {}) {
    start(std::move(args));
    ASSERT_TRUE(wait_for([&] { return kvtest::kvx_call("sync_summary").has_value(); })) << slurp(log());
    ASSERT_TRUE(events.start());
  }

  // The reply of a call that must succeed.
  Value answer(const std::string& name, const std::string& args = "{}") {
    const auto reply = kvtest::kvx_call(name, args);
    EXPECT_TRUE(reply.has_value()) << name << ": " << reply.error();
    return reply ? js(*reply) : Value();
  }
  // `kvx call --raw`: the reply's own text.
  kvtest::RunResult raw(const std::string& name, const std::string& args = "{}") {
    return kvtest::run_kvx({"call", "--raw", name, args});
  }

  kv::store::Snapshot saved() {
    auto s = kv::store::parse_snapshot_text(slurp(data() / "snapshot.json"));
    EXPECT_TRUE(s.has_value()) << s.error();
    return s.value_or(kv::store::Snapshot{});
  }

  kvtest::ProcView processes;  // what the program sees of the running processes
  kvtest::EventLog events{dir / "events.log"};
};

TEST_F(Commands, OverviewFirstOwnerSwapAndHelpOnAFixtureClub) {
  kvtest::ClubOptions club;
  club.cards = 300;
  kvtest::spit(data() / "snapshot.json", kv::store::snapshot_to_json(kvtest::generate_club(club)));
  launch({"--autostart"});

  // The overview as the command wrote it is the overview kvx computes from the same folder.
  const kvtest::RunResult overview = raw("gallery_overview");
  ASSERT_EQ(overview.status, 0);
  EXPECT_EQ(overview.out, kvtest::run_kvx({"overview", data().string()}).out);
  const auto ordered = nlohmann::ordered_json::parse(overview.out);
  const std::vector<std::string> members = {
      "best_model", "key",      "name",       "kind",        "slots",  "tracked",  "total",    "collected",   "missing",
      "complete",   "base",     "bonus",      "score",       "from_ingame", "tags", "grade",   "ladder",   "tokens",
      "max_tokens", "verified", "lineup",     "top_missing", "ingame", "listed",   "swaps"};
  ASSERT_EQ(ordered.size(), 7u);
  std::size_t sets = 0;
  for (const auto& category : ordered) {
    for (const auto& set : category["sets"]) {
      std::vector<std::string> names;
      for (const auto& [name, value] : set.items()) names.push_back(name);
      EXPECT_EQ(names, members) << set["key"];
      ++sets;
    }
  }
  EXPECT_EQ(sets, 128u);

  // A first-owner setting is saved, announced through the gallery views and counted.
  const kv::store::Snapshot before = saved();
  const auto facts = kv::model::FirstOwnerFacts::of(before);
  std::optional<kv::u64> card;
  for (const auto& [id, c] : before.gallery)
    if (c.collected && !kv::model::is_first_owner(facts, id)) card = id;
  ASSERT_TRUE(card);
  const Value status = answer("gallery_status");
  const std::size_t updates = events.payloads("gallery-updated", 0).size();
  EXPECT_EQ(answer("set_first_owner", R"({"defId":)" + std::to_string(*card) + R"(,"value":true})"), Value());
  EXPECT_EQ(saved().first_owner_manual.at(*card), true);
  EXPECT_EQ(events.payloads("gallery-updated", updates + 1).size(), updates + 1);
  const Value after = answer("gallery_status");
  EXPECT_EQ(after["collected"], status["collected"]);
  EXPECT_EQ(after["first_owner_known"].get<kv::u64>(), status["first_owner_known"].get<kv::u64>() + 1);

  // A swap done in game lands in the set's reading in snapshot.json; bad arguments change nothing.
  const kv::store::Snapshot record = saved();
  std::string key;
  kv::u64 slot = 0, into = 0;
  for (const auto& [k, obs] : record.set_obs) {
    if (obs.identified.empty()) continue;
    key = k;
    slot = obs.identified.begin()->first;
    for (const auto& [id, c] : record.gallery)
      if (id != obs.identified.begin()->second) into = id;
  }
  ASSERT_FALSE(key.empty()) << "the fixture club has set pages read in game";
  const std::string file = slurp(data() / "snapshot.json");
  const std::string swap = R"({"setKey":")" + key + R"(","outDefId":"18446744073709551615","outSlot":)" +
                           std::to_string(slot) + R"(,"intoDefId":)" + std::to_string(into) + "}";
  for (const char* bad : {R"({"setKey":"x","outDefId":5.0,"outSlot":0,"intoDefId":1})", R"({"outDefId":1,"intoDefId":1})"}) {
    const kvtest::RunResult r = raw("mark_swap_done", bad);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.starts_with("error: invalid args `")) << r.out;
  }
  EXPECT_EQ(slurp(data() / "snapshot.json"), file);
  EXPECT_EQ(trimmed(raw("mark_swap_done", swap).out), "true");
  const kv::store::Snapshot swapped = saved();
  const kv::store::SetObs& obs = swapped.set_obs.at(key);
  EXPECT_EQ(obs.identified.at(slot), into);
  EXPECT_EQ(obs.slots.at(slot).points, static_cast<kv::u32>(record.gallery.at(into).score));
  EXPECT_TRUE(obs.user_swapped);
  EXPECT_FALSE(obs.total);
  EXPECT_EQ(swapped.first_owner_version, record.first_owner_version + 1);

  // Help brings the hidden main window forward.
  const auto main = xid("main");
  ASSERT_TRUE(kvtest::geometry(main));
  EXPECT_FALSE(kvtest::geometry(main)->mapped);
  EXPECT_EQ(answer("open_help", R"({"topic":null})"), Value());
  EXPECT_TRUE(wait_for([&] { return kvtest::geometry(main) && kvtest::geometry(main)->mapped; }));
  EXPECT_EQ(events.payloads("open-help"), std::vector<std::string>{R"("controls")"});
}

TEST_F(Commands, QueriesSwitchesAndAddressesOnAnEmptyRecord) {
  launch();
  // The raw reply keeps the command's member order; kvx's own form orders them.
  EXPECT_EQ(raw("gallery_status").out, "{\"summary\":null,\"collected\":0,\"first_owner_known\":0}\n");
  EXPECT_EQ(kvtest::run_kvx({"call", "gallery_status"}).out, "{\"collected\":0,\"first_owner_known\":0,\"summary\":null}\n");
  EXPECT_EQ(raw("game_session").out, "\"closed\"\n");
  EXPECT_EQ(raw("current_page").out, "null\n");
  EXPECT_EQ(raw("missing_list_visible").out, "false\n");
  const kvtest::RunResult refused = raw("set_first_owner");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out,
            "error: invalid args `defId` for command `set_first_owner`: command set_first_owner missing required key defId\n");

  EXPECT_EQ(answer("follow_set", R"({"key":"set-102"})"), Value());
  EXPECT_EQ(answer("follow_set", R"({"key":"set-102"})"), Value());
  EXPECT_EQ(answer("shopping_list", R"({"key":null})")["key"], "set-102");
  EXPECT_EQ(events.payloads("missing-set"), std::vector<std::string>{R"("set-102")"});

  EXPECT_EQ(answer("set_auto_scan", R"({"enabled":false})"), Value());
  EXPECT_EQ(answer("set_auto_scan", R"({"enabled":false})"), Value());
  EXPECT_EQ(answer("auto_scan"), false);
  const std::string log = slurp(data() / "tracking.log");
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = log.find(" tracking: switched OFF in the overlay\n", at)) != std::string::npos; ++at)
    ++lines;
  EXPECT_EQ(lines, 2u);

  EXPECT_EQ(answer("open_data_dir"), Value());
  EXPECT_EQ(answer("open_site", R"({"path":"/support"})"), Value());
  EXPECT_EQ(answer("open_site", R"({"path":"/../x"})"), Value());
  const std::string expected = data().string() + "\nhttps://kestavo.app/support\nhttps://kestavo.app/\n";
  EXPECT_TRUE(wait_for([&] { return slurp(dir / "opened.txt") == expected; })) << slurp(dir / "opened.txt");
}

TEST_F(Commands, GameDisplayModeAndLaunch) {
  const std::filesystem::path settings = dir / "local" / "EA SPORTS FC 27" / "fcsetup.ini";
  std::filesystem::create_directories(settings.parent_path());
  const std::string windowed = "[SETTINGS]\r\nFULLSCREEN = 0\r\nWINDOWED_BORDERLESS=0\r\n";
  kvtest::spit(settings, windowed);
  const std::filesystem::path steam = dir / ".local" / "share" / "Steam" / "steamapps";
  std::filesystem::create_directories(steam / "common" / "FC 27");
  kvtest::spit(steam / "appmanifest_2669320.acf", "\"AppState\"\n{\n\t\"appid\"\t\"2669320\"\n\t\"installdir\"\t\"FC 27\"\n}\n");
  kvtest::spit(steam / "common" / "FC 27" / "FC27.exe", "MZ");
  launch();
  const std::string status = R"({"path":")" + settings.string() + R"(","exists":true,"mode":)";
  EXPECT_EQ(raw("setup_status").out, status + "\"windowed\"}\n");

  {
    std::filesystem::create_directories(dir / "game");
    kvtest::Standin game(dir / "game", "FC27.exe", {});
    ASSERT_NE(game.window(), 0u) << "the stand-in game did not come up";
    processes.add(game.pid());
    EXPECT_EQ(answer("game_running"), true);
    const kvtest::RunResult refused = raw("set_borderless");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "error: game_running_setup\n");
    EXPECT_EQ(trimmed(raw("launch_game").out), "error: game_already_running");
  }
  EXPECT_TRUE(wait_for([&] { return answer("game_running") == false; }));
  EXPECT_EQ(slurp(settings), windowed);
  EXPECT_FALSE(std::filesystem::exists(settings.string() + ".kestavo.bak"));

  EXPECT_EQ(raw("set_borderless").out, status + "\"borderless\"}\n");
  EXPECT_EQ(slurp(settings), "[SETTINGS]\r\nFULLSCREEN = 0\r\nWINDOWED_BORDERLESS = 1\r\n");
  EXPECT_EQ(slurp(settings.string() + ".kestavo.bak"), windowed);

  // While the stand-in ran, the game-executable learner may have remembered its copy, which a
  // launch would then start directly; without the file the launch goes through Steam.
  std::filesystem::remove(dir / "game" / "FC27.exe");
  EXPECT_EQ(answer("launch_game"), Value());
  EXPECT_TRUE(wait_for([&] { return slurp(dir / "opened.txt") == "steam://rungameid/2669320\n"; }))
      << slurp(dir / "opened.txt");
}

}  // namespace

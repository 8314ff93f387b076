// Club, set and window commands: first-owner settings and swaps done in game with their saves,
// the Gallery status, the tracking switch, the followed set, help, the data folder, the product
// site, and argument errors that must leave snapshot.json alone.
#include <gtest/gtest.h>

#include <functional>

#include "base/clock.hpp"
#include "shell_rig.hpp"
#include "store/snapshot_json.hpp"

namespace kv::lib {
namespace {

using platform::CommandReply;
using store::DefId;
using store::SetObs;
using store::SlotObs;

// The fixture joins gtest to ShellRig, whose app, dir, desktop, call, start and events_named the
// tests use. Each helper below takes the store's lock for its own call only.
class ClubCommands : public ::testing::Test, public ShellRig {
 protected:
  // Runs f while the store's lock is held and returns whatever f returns. decltype(auto) keeps a
  // reference result as a reference.
  template <class F>
  decltype(auto) record(F&& f) {
    auto lock = app->store()->lock();
    return f(*lock);
  }
  store::Snapshot& snapshot() { return app->store()->lock()->snapshot; }  // only while no other thread runs
  // Commands raise change_counter when they announce a change. Tests compare it before and after a
  // call to see whether the gallery views would update.
  u64 counter() { return app->store()->lock()->change_counter.load(); }
  std::string saved() { return kvtest::slurp(dir / "snapshot.json"); }
  // snapshot.json holds exactly the record in memory.
  void expect_saved_as_in_memory() {
    // Parses the saved text back into a snapshot and compares it to the whole in-memory snapshot,
    // so any field that was changed but not saved shows up.
    const auto read = store::parse_snapshot_text(saved());
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, snapshot());
  }

  // The clock holds at 1'700'000'000'000 milliseconds, which is why tracking.log lines carry
  // 1700000000 seconds.
  TestClock clock{1'700'000'000'000};
};

// set_first_owner replaces or removes the manual fact for one id. It always drops that id's
// scanned fact and raises first_owner_version by exactly one. It then saves, replying "null". A
// JSON null value and a missing value both remove the manual fact.
TEST_F(ClubCommands, SetFirstOwnerReplacesTheManualFactDropsTheScannedOneAndSaves) {
  struct Case {
    const char* name;
    std::optional<bool> manual_before, scanned_before;
    const char* value;  // the argument as sent; null: absent
    std::optional<bool> manual_after;
  };
  const Case cases[] = {
      {"true over a scanned false", std::nullopt, false, "true", true},
      {"false over a manual true", true, true, "false", false},
      {"null without a manual fact", std::nullopt, true, "null", std::nullopt},
      {"absent removes the manual fact", false, std::nullopt, nullptr, std::nullopt},
  };
  const DefId id = 9'000'000'123;  // no card of the record: any id is recorded
  // Both fact maps are cleared each round, so a case sees only its own facts before the call.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    record([&](store::Store& r) {
      auto& s = r.snapshot;
      s.first_owner_manual.clear();
      s.first_owner_scanned.clear();
      if (c.manual_before) s.first_owner_manual[id] = *c.manual_before;
      if (c.scanned_before) s.first_owner_scanned[id] = *c.scanned_before;
      s.first_owner_scanned[id + 1] = true;  // another card's fact stays
    });
    const u64 version = snapshot().first_owner_version;
    const u64 before = counter();
    // The id is sent as a JSON number; the value goes in verbatim, so "null" arrives as a JSON
    // null.
    std::string args = R"({"defId":)" + std::to_string(id);
    if (c.value) args += std::string(R"(,"value":)") + c.value;
    EXPECT_EQ(call("set_first_owner", args + "}"), "null");

    const auto& s = snapshot();
    EXPECT_EQ(s.first_owner_manual.contains(id), c.manual_after.has_value());
    if (c.manual_after) {
      EXPECT_EQ(s.first_owner_manual.at(id), *c.manual_after);
    }
    // The scanned fact goes in every case, including the one where none was recorded.
    EXPECT_FALSE(s.first_owner_scanned.contains(id));
    EXPECT_TRUE(s.first_owner_scanned.at(id + 1));
    EXPECT_EQ(s.first_owner_version, version + 1);
    EXPECT_GT(counter(), before) << "the gallery views see the change";
    expect_saved_as_in_memory();
  }
}

// A reading of "set-102" with three slots: slot 0 holds card 11, slots 1 and 2 both card 22.
class SwapDone : public ClubCommands {
 protected:
  // Card 33 carries score and rating above 32 bits, and card 34 has a scanned false but an entry
  // in first_owner. In the swaps, slot 0 gets true in its fourth field when card 34 goes in. Slots
  // gets false when card 33 goes in.
  SwapDone() {
    record([&](store::Store& r) {
      auto& s = r.snapshot;
      store::GalleryCard into;
      into.def_id = 33;
      into.score = (u64{1} << 32) + 70;  // points and rating keep their low 32 bits
      into.rating = (u64{1} << 32) + 91;
      into.position = "ST";
      s.gallery[33] = into;
      store::GalleryCard plain;
      plain.def_id = 34;
      plain.score = 40;
      s.gallery[34] = plain;
      s.first_owner_scanned[34] = false;
      s.first_owner.insert(34);  // proven by the club data over the scan
      s.set_obs["set-102"] = reading();
    });
  }

  // Three slots worth 10, 20 and 30 with totals 99 = 60 + 39; cards 33 and 44 stand unselected.
  static SetObs reading() {
    SetObs o;
    for (u32 p : {10u, 20u, 30u}) o.slots.push_back(SlotObs{p, 80, "CB", false, std::vector<u8>{1, 2, 3}, true});
    o.verified = true;
    o.total = 99;
    o.base = 60;
    o.bonus = 39;
    o.lineup_at = 1'690'000'000'000;
    o.unselected = {33, 44};
    o.identified = {{0, 11}, {1, 22}, {2, 22}};
    o.ambiguous = 2;
    o.unnamed = true;
    return o;
  }

  SetObs obs() { return snapshot().set_obs.at("set-102"); }
};

TEST_F(SwapDone, EdgeCasesWithTheWholeReadingAfterEach) {
  // What a slot holds after card 33 goes in: 70 and 91, the low 32 bits of its score and rating,
  // its position, and no flag bytes.
  const SlotObs into_slot{70, 91, "ST", false, std::nullopt, false};
  // The reading after a recorded swap: totals dropped, marked as the user's.
  const auto swapped = [](SetObs o) {
    o.total.reset();
    o.base.reset();
    o.bonus.reset();
    o.user_swapped = true;
    return o;
  };
  struct Case {
    const char* name;
    std::string args;
    bool recorded;
    std::function<SetObs()> expected;  // the whole reading afterwards
  };
  // Each unrecorded case returns false and leaves the reading as it was. Keys match
  // case-sensitively, and outSlot 3 is past three slots. In the recorded cases, the into card
  // leaves unselected. The out card joins unselected in the first case, where card 22 is the one
  // identified in the chosen slot. It does not join when 999 or the synthetic id is sent, even
  // though slot 2 held 22 and slot 0 held 11.
  const Case cases[] = {
      {"into card not in the Gallery", R"({"setKey":"set-102","outDefId":11,"intoDefId":35})", false, reading},
      {"no reading of the set", R"({"setKey":"set-101","outDefId":11,"intoDefId":33})", false, reading},
      {"keys differ in case", R"({"setKey":"SET-102","outDefId":11,"intoDefId":33})", false, reading},
      {"out card not identified", R"({"setKey":"set-102","outDefId":12,"intoDefId":33})", false, reading},
      {"out slot past the slots", R"({"setKey":"set-102","outDefId":11,"outSlot":3,"intoDefId":33})", false, reading},
      {"out card in two slots: the lower one", R"({"setKey":"set-102","outDefId":22,"outSlot":null,"intoDefId":33})",
       true,
       [&] {
         SetObs o = swapped(reading());
         o.identified[1] = 33;
         o.slots[1] = into_slot;
         o.unselected = {22, 44};
         return o;
       }},
      {"out slot given: the out card plays no part",
       R"({"setKey":"set-102","outDefId":999,"outSlot":2,"intoDefId":33})", true,
       [&] {
         SetObs o = swapped(reading());
         o.identified[2] = 33;
         o.slots[2] = into_slot;
         o.unselected = {44};
         return o;
       }},
      // A lineup card that was not identified carries the complement of its slot index, beyond
      // what a JavaScript number holds: the interface sends it as decimal text.
      {"synthetic out id as text", R"({"setKey":"set-102","outDefId":"18446744073709551615","outSlot":0,"intoDefId":"34"})",
       true,
       [&] {
         SetObs o = swapped(reading());
         o.identified[0] = 34;
         o.slots[0] = SlotObs{40, std::nullopt, std::nullopt, true, std::nullopt, false};
         o.unselected = {33, 44};
         return o;
       }},
  };
  // snapshot.json is removed first, so an unrecorded case can show that nothing was written. The
  // reading and the version are reset for every case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir / "snapshot.json");
    record([](store::Store& r) {
      r.snapshot.set_obs["set-102"] = reading();
      r.snapshot.first_owner_version = 5;
    });
    const u64 before = counter();
    EXPECT_EQ(call("mark_swap_done", c.args), c.recorded ? "true" : "false");
    EXPECT_EQ(obs(), c.expected());
    // Only a recorded swap raises first_owner_version, from 5 to 6.
    EXPECT_EQ(snapshot().first_owner_version, c.recorded ? 6u : 5u);
    EXPECT_EQ(counter() > before, c.recorded);
    if (c.recorded) expect_saved_as_in_memory();
    else EXPECT_FALSE(std::filesystem::exists(dir / "snapshot.json")) << "nothing is saved";
  }
}

// With outSlot 0 the swap repeats and still returns true, even though slot 0 already holds 33; two
// calls raise the version from 0 to 2. Without a slot, each call takes the lowest slot still
// holding card 22: first slot 1, then slot 2. A third call finds none and leaves the version at 4.
TEST_F(SwapDone, RepeatingASwapWorksOnlyWithItsSlot) {
  EXPECT_EQ(call("mark_swap_done", R"({"setKey":"set-102","outDefId":11,"outSlot":0,"intoDefId":33})"), "true");
  EXPECT_EQ(call("mark_swap_done", R"({"setKey":"set-102","outDefId":11,"outSlot":0,"intoDefId":33})"), "true");
  EXPECT_EQ(snapshot().first_owner_version, 2u);
  // Without the slot the out card is looked for, and it no longer stands in the lineup.
  EXPECT_EQ(call("mark_swap_done", R"({"setKey":"set-102","outDefId":22,"intoDefId":34})"), "true");
  EXPECT_EQ(call("mark_swap_done", R"({"setKey":"set-102","outDefId":22,"intoDefId":34})"), "true")
      << "card 22 still stands in slot 2";
  EXPECT_EQ(call("mark_swap_done", R"({"setKey":"set-102","outDefId":22,"intoDefId":34})"), "false");
  EXPECT_EQ(snapshot().first_owner_version, 4u);
  EXPECT_EQ(obs().identified, (std::map<u64, DefId>{{0, 33}, {1, 34}, {2, 34}}));
}

// The bad arguments are a missing id, a negative id, a non-boolean value and decimal text with a
// leading zero. For swaps they are a missing setKey, a fraction, a negative id, 2^64, which
// overflows u64, a word as the slot and a missing intoDefId. The list ends with follow_set's null
// key and set_auto_scan's string flag. Each call must fail before touching the file, the counter,
// auto_scan, the followed set or the desktop's events.
TEST_F(ClubCommands, ArgumentErrorsLeaveSnapshotJsonAsItWas) {
  // The snapshot is saved once here, so saved() has text to compare after the failing calls.
  record([](store::Store& r) {
    r.snapshot.gallery[7].collected = true;
    r.snapshot.set_obs["set-102"].slots.resize(2);
    r.snapshot.set_obs["set-102"].identified[0] = 5;
    (void)store::save_snapshot(r);
  });
  const std::string before = saved();
  const u64 counter_before = counter();
  const char* bad[][2] = {
      {"set_first_owner", R"({"value":true})"},
      {"set_first_owner", R"({"defId":-7,"value":true})"},
      {"set_first_owner", R"({"defId":7,"value":1})"},
      {"set_first_owner", R"({"defId":"07","value":true})"},
      {"mark_swap_done", R"({"outDefId":5,"outSlot":0,"intoDefId":7})"},
      {"mark_swap_done", R"({"setKey":"set-102","outDefId":5.0,"outSlot":0,"intoDefId":7})"},
      {"mark_swap_done", R"({"setKey":"set-102","outDefId":-1,"outSlot":0,"intoDefId":7})"},
      {"mark_swap_done", R"({"setKey":"set-102","outDefId":18446744073709551616,"outSlot":0,"intoDefId":7})"},
      {"mark_swap_done", R"({"setKey":"set-102","outDefId":5,"outSlot":"first","intoDefId":7})"},
      {"mark_swap_done", R"({"setKey":"set-102","outDefId":5,"outSlot":0})"},
      {"follow_set", R"({"key":null})"},
      {"set_auto_scan", R"({"enabled":"false"})"},
  };
  for (const auto& [name, args] : bad) {
    SCOPED_TRACE(std::string(name) + " " + args);
    const CommandReply r = call(name, args);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().starts_with("invalid args `")) << r.error();
  }
  EXPECT_EQ(saved(), before);
  EXPECT_EQ(counter(), counter_before);
  EXPECT_TRUE(app->auto_scan.load());
  EXPECT_FALSE(app->followed_set.get());
  EXPECT_TRUE(desktop.events().empty());
}

// collected counts cards 1 to 4; card 5 is not collected. first_owner_known counts card 1, from
// first_owner, and card 2, from its manual true. Card 3 is not counted because its scanned false
// wins, and card 4 has no fact. That gives 2. An empty summary is sent as null.
TEST_F(ClubCommands, GalleryStatusCountsCollectedCardsAndTheirFirstOwners) {
  EXPECT_EQ(call("gallery_status"), R"({"summary":null,"collected":0,"first_owner_known":0})");
  record([](store::Store& r) {
    auto& s = r.snapshot;
    for (DefId id : {1u, 2u, 3u, 4u, 5u}) s.gallery[id].collected = id != 5;
    s.first_owner.insert(1);
    s.first_owner_manual[2] = true;
    s.first_owner_scanned[3] = false;
    s.first_owner_manual[3] = true;  // the scan that saw no mark wins over the manual fact
    s.first_owner.insert(5);         // not collected: not counted
    s.summary = store::SummaryObs{12, 3400, store::U32Pair{2, 7}, std::nullopt, std::nullopt, 150, 4, 30, 1'700};
  });
  EXPECT_EQ(call("gallery_status"),
            R"({"summary":{"level":12,"score":3400,"categories":[2,7],"sets":null,"s_ranks":null,"items":150,)"
            R"("holographic":4,"first_owner":30,"at":1700},"collected":4,"first_owner_known":2})");
}

// Every set_auto_scan call writes a line, including one that leaves the switch as it was, so two
// OFF lines appear.
TEST_F(ClubCommands, AutoScanLogsEverySwitch) {
  EXPECT_EQ(call("auto_scan"), "true");
  EXPECT_EQ(call("set_auto_scan", R"({"enabled":false})"), "null");
  EXPECT_EQ(call("set_auto_scan", R"({"enabled":false})"), "null");
  EXPECT_EQ(call("auto_scan"), "false");
  EXPECT_EQ(call("set_auto_scan", R"({"enabled":true})"), "null");
  EXPECT_EQ(call("auto_scan"), "true");
  EXPECT_EQ(kvtest::slurp(dir / "tracking.log"),
            "1700000000 tracking: switched OFF in the overlay\n"
            "1700000000 tracking: switched OFF in the overlay\n"
            "1700000000 tracking: switched ON in the overlay\n");
}

// missing-set goes out only when the key differs from app->followed_set. Clearing the record's
// copy sends no new event for "set-102". Keys compare case-sensitively, and "" counts as a change
// too, so three events follow and the app's key ends empty.
TEST_F(ClubCommands, FollowSetAnnouncesOnlyAChange) {
  EXPECT_EQ(call("follow_set", R"({"key":"set-102"})"), "null");
  EXPECT_EQ(call("follow_set", R"({"key":"set-102"})"), "null");
  record([](store::Store& r) { r.followed_set.reset(); });
  EXPECT_EQ(call("follow_set", R"({"key":"set-102"})"), "null");
  EXPECT_EQ(record([](store::Store& r) { return r.followed_set; }), "set-102") << "the record's copy is written always";
  EXPECT_EQ(call("follow_set", R"({"key":"Set-102"})"), "null");
  EXPECT_EQ(call("follow_set", R"({"key":""})"), "null");
  EXPECT_EQ(events_named("missing-set"), (std::vector<std::string>{R"("set-102")", R"("Set-102")", R"("")"}));
  EXPECT_EQ(app->followed_set.get(), "");
}

// A null or absent topic opens "controls". The main window is shown and focused even though it was
// hidden.
TEST_F(ClubCommands, OpenHelpBringsTheMainWindowForwardWithItsTopic) {
  desktop.hide_window("main");
  EXPECT_EQ(call("open_help", R"({"topic":null})"), "null");
  const auto main = desktop.window("main");
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(main->focused);
  EXPECT_EQ(call("open_help", R"({"topic":"overlay"})"), "null");
  EXPECT_EQ(call("open_help"), "null");
  EXPECT_EQ(events_named("open-help"), (std::vector<std::string>{R"("controls")", R"("overlay")", R"("controls")"}));
}

// An AppState over a bare desktop with no windows: open_help still replies "null" and sends no
// event. The missing list reads as hidden until the rig shows the "missing" window, even without
// focus.
TEST_F(ClubCommands, WithoutWindowsHelpSendsNothingAndThePanelIsNotVisible) {
  fake::FakeDesktop bare;
  AppState without{bare, {}};
  std::optional<CommandReply> out;
  dispatch(without, "main", "open_help", "{}", [&](CommandReply r) { out = std::move(r); });
  EXPECT_EQ(out, "null");
  dispatch(without, "main", "missing_list_visible", "{}", [&](CommandReply r) { out = std::move(r); });
  EXPECT_EQ(out, "false");
  EXPECT_TRUE(bare.events().empty());

  EXPECT_EQ(call("missing_list_visible"), "false");
  desktop.show_window_inactive("missing");
  EXPECT_EQ(call("missing_list_visible"), "true");
}

// current_page is null until a report is set. It then replies with the report's JSON, fields in
// the order set_key and set_name follow kind. game_session ignores its arguments.
TEST_F(ClubCommands, PageReportAndGameSession) {
  EXPECT_EQ(call("current_page"), "null");
  gallery::PageChanged report;
  report.kind = "set";
  report.set_key = "set-102";
  report.set_name = "Heroes";
  report.cards_read = 3;
  app->page_report.set(report);
  EXPECT_EQ(call("current_page"), json::to_string(report));
  EXPECT_TRUE(call("current_page")->starts_with(R"({"kind":"set","set_key":"set-102","set_name":"Heroes",)"));

  EXPECT_EQ(call("game_session"), R"("closed")");
  app->session.set(GameSession::in_ultimate_team);
  EXPECT_EQ(call("game_session", R"({"ignored":1})"), R"("in_ultimate_team")");
}

// The folder name holds the single byte \xe9. desktop.opened must receive the path's native bytes,
// and an opener failure comes back prefixed "open_folder_failed:".
TEST_F(ClubCommands, DataFolderOpensByItsBytes) {
  // A folder name that is not UTF-8 reaches the opener unchanged.
  const auto odd = dir / "caf\xe9";
  std::filesystem::create_directories(odd);
  store::Store record;
  record.data_dir = odd;
  start(std::move(record));
  EXPECT_EQ(call("open_data_dir"), "null");
  EXPECT_EQ(desktop.opened(), std::vector<std::string>{odd.native()});

  desktop.fail_open("No such file or directory (os error 2)");
  EXPECT_EQ(call("open_data_dir").error(), "open_folder_failed:No such file or directory (os error 2)");
}

// A path starting with "/" and containing no ".." anywhere is appended to the site, query and
// fragment included. Every other path opens the front page. An opener failure comes back prefixed
// "browser_failed:".
TEST_F(ClubCommands, SitePathsOutsideTheSiteOpenItsFrontPage) {
  const std::pair<const char*, const char*> cases[] = {
      {"/support", "https://kestavo.app/support"},
      {"/download", "https://kestavo.app/download"},
      {"/source?x=1#y", "https://kestavo.app/source?x=1#y"},
      {"", "https://kestavo.app/"},
      {"support", "https://kestavo.app/"},
      {"https://elsewhere.example/", "https://kestavo.app/"},
      {"/../etc", "https://kestavo.app/"},
      {"/a..b", "https://kestavo.app/"},
      {"..", "https://kestavo.app/"},
  };
  std::vector<std::string> expected;
  for (const auto& [path, address] : cases) {
    EXPECT_EQ(call("open_site", json::dump(json::Value{{"path", path}})), "null") << path;
    expected.push_back(address);
  }
  EXPECT_EQ(desktop.opened(), expected);
  desktop.fail_open("Permission denied (os error 13)");
  EXPECT_EQ(call("open_site", R"({"path":"/support"})").error(), "browser_failed:Permission denied (os error 13)");
}

}  // namespace
}  // namespace kv::lib

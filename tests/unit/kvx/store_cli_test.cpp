/*
 * Drives kvx store, which loads a data folder and runs scripts of operations on it, and checks
 * both what it prints and what it leaves on disk. load prints a one-line summary, creates the
 * folder and its captures subfolder, and writes snapshot.json; an unreadable snapshot is moved
 * aside under a name carrying the --now time and noted in tracking.log. run prints the load
 * summary, then one line per non-blank script line: the change counter, op and result, or an error
 * with its line number. The loaded snapshot is checked strictly against the set database, and club
 * commands rewrite saved readings.
 */
#include <stdlib.h>

#include <gtest/gtest.h>

#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace {

TEST(KvxStore, LoadPrintsTheSummaryAndKeepsAnUnreadableFileAside) {
  kvtest::TempDir dir;
  // setenv with overwrite 1 changes LOCALAPPDATA for the rest of the test process; it names a
  // folder that is never created.
  setenv("LOCALAPPDATA", (dir / "no-local").c_str(), 1);
  const std::string data = (dir / "data").string();
  // The data folder does not exist yet; load creates it and reports an empty club: every count 0,
  // synced_at null, no sync running.
  auto r = kvtest::run_kvx({"store", "load", data, "--now", "1700000000000"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "{\"synced_at\":null,\"item_count\":0,\"player_count\":0,\"endpoint_count\":0,\"sync_active\":false}\n");
  EXPECT_TRUE(std::filesystem::exists(dir / "data" / "captures"));
  EXPECT_NE(kvtest::slurp(dir / "data" / "snapshot.json").find("\"owners_replayed\":true"), std::string::npos);

  // The extra closing brace makes this snapshot unreadable JSON.
  kvtest::spit(dir / "data" / "snapshot.json", "{\"items\":{},\"endpoints\":{}}}");
  r = kvtest::run_kvx({"store", "load", data, "--now", "1700000001000"});
  EXPECT_EQ(r.status, 0);
  // The unreadable file is kept byte for byte under snapshot.unreadable-<now in ms>.json, and the
  // load still succeeds with status 0.
  EXPECT_EQ(kvtest::slurp(dir / "data" / "snapshot.unreadable-1700000001000.json"), "{\"items\":{},\"endpoints\":{}}}");
  // The log line starts with the time in seconds: 1700000001000 ms / 1000 = 1700000001.
  EXPECT_NE(kvtest::slurp(dir / "data" / "tracking.log")
                .find("1700000001 startup: snapshot.json could not be read, kept as " +
                      (dir / "data" / "snapshot.unreadable-1700000001000.json").string() + "\n"),
            std::string::npos);
}

TEST(KvxStore, RunsAScriptOfOperations) {
  kvtest::TempDir dir;
  setenv("LOCALAPPDATA", "", 1);
  kvtest::spit(dir / "script.jsonl",
               R"({"op":"sync_start"})"
               "\n"
               R"({"op":"capture","url":"kvx://club/1","body":{"itemData":[{"id":1,"itemType":"player"},{"id":2}]}})"
               "\n\n"
               R"({"op":"capture","url":"https://h.example/ut/game/fc27/club?a=1","body":{"itemData":[{"id":3}]}})"
               "\n"
               R"({"op":"clock","now":1700000009000})"
               "\n"
               R"({"op":"sync_done"})"
               "\n"
               R"({"op":"teleport"})"
               "\n"
               "not json\n"
               R"({"op":"save"})"
               "\n");
  const auto r = kvtest::run_kvx(
      {"store", "run", (dir / "data").string(), (dir / "script.jsonl").string(), "--now", "1700000000000"});
  // Status 1 reports the failed lines, yet every later line still runs: the save after them
  // appears in the output.
  EXPECT_EQ(r.status, 1);
  // The counter rises only for operations that change the club: the clock op leaves it at 3. After
  // sync_done the summary counts 3 items from the two captures, 1 player (only item 1 has itemType
  // player), 2 endpoints (the two URLs) and takes synced_at from the clock op.
  const std::string expected =
      R"({"synced_at":null,"item_count":0,"player_count":0,"endpoint_count":0,"sync_active":false})"
      "\n"
      R"({"change_counter":1,"op":"sync_start","result":{"synced_at":null,"item_count":0,"player_count":0,"endpoint_count":0,"sync_active":true}})"
      "\n"
      R"({"change_counter":2,"op":"capture","result":2})"
      "\n"
      R"({"change_counter":3,"op":"capture","result":1})"
      "\n"
      R"({"change_counter":3,"op":"clock","result":1700000009000})"
      "\n"
      R"({"change_counter":4,"op":"sync_done","result":{"synced_at":1700000009000,"item_count":3,"player_count":1,"endpoint_count":2,"sync_active":false}})"
      "\n"
      R"({"error":"invalid_op:unknown op \"teleport\"","line":7})"
      "\n";
  EXPECT_EQ(r.out.substr(0, expected.size()), expected);
  EXPECT_NE(r.out.find(R"({"change_counter":5,"op":"save","result":null})"), std::string::npos);
  EXPECT_NE(r.out.find(R"("line":8})"), std::string::npos);
  // The capture came before the clock op, so its file name carries the --now time; the URL's path
  // becomes _ut_game_fc27_club, with slashes turned into underscores and the query dropped.
  EXPECT_TRUE(std::filesystem::exists(dir / "data" / "captures" / "1700000000000__ut_game_fc27_club.json"));
}

TEST(KvxStore, LoadRunsTheStrictCheckAgainstTheSetDatabase) {
  kvtest::TempDir dir;
  setenv("LOCALAPPDATA", "", 1);
  std::filesystem::create_directories(dir / "data");
  // Premier League (set-108, league 13): one card of 120 and one of 80 points.
  kvtest::spit(dir / "data" / "snapshot.json",
               R"({"schema":2,"fo_detector":4,"owners_replayed":true,"items":{},"endpoints":{},)"
               R"("gallery":{"1":{"def_id":1,"score":120,"collected":true,"league":13},)"
               R"("2":{"def_id":2,"score":80,"collected":false,"league":13}},)"
               R"("set_obs":{"set-108":{"slots":[{"points":120,"first_owner":false},{"points":120,"first_owner":false}],)"
               R"("verified":true,"unselected":[],"identified":{"0":1},"ambiguous":0},)"
               R"("no-such-set":{"slots":[{"points":5,"first_owner":false}],"verified":true,"unselected":[],)"
               R"("identified":{"0":1},"ambiguous":0}},)"
               R"("set_list":{"set-108":{"score":801,"at":1},"no-such-set":{"score":900000,"at":1}}})");
  const auto r = kvtest::run_kvx({"store", "load", (dir / "data").string(), "--now", "1700000000000"});
  EXPECT_EQ(r.status, 0);
  const std::string saved = kvtest::slurp(dir / "data" / "snapshot.json");
  // The set-108 slots are kept, but the reading loses its verification: total, base, bonus and
  // lineup_at become null and identified is emptied.
  EXPECT_NE(saved.find(R"("set-108":{"slots":[{"points":120)"), std::string::npos);
  EXPECT_NE(saved.find(R"("verified":false,"total":null,"base":null,"bonus":null,"lineup_at":null,"unselected":[],"identified":{})"),
            std::string::npos);
  // set_list now holds only no-such-set: set-108's stored score is dropped, while the entry for a
  // key the database lacks is kept and gains filled null.
  EXPECT_NE(saved.find(R"("set_list":{"no-such-set":{"score":900000,"filled":null,"at":1}})"), std::string::npos);
  EXPECT_NE(kvtest::slurp(dir / "data" / "tracking.log")
                .find("1700000000 startup: 2 stored reading(s) failed the strict check (lineups are read again, "
                      "impossible category scores dropped)\n"),
            std::string::npos);
}

TEST(KvxStore, RunsTheClubCommandsWithTheirSaves) {
  kvtest::TempDir dir;
  setenv("LOCALAPPDATA", "", 1);
  std::filesystem::create_directories(dir / "data");
  // Heroes (set-102, rarity 72): a reading of two slots, card 1 identified in slot 0.
  kvtest::spit(dir / "data" / "snapshot.json",
               R"({"schema":2,"fo_detector":4,"owners_replayed":true,"items":{},"endpoints":{},)"
               R"("gallery":{"1":{"def_id":1,"score":50,"collected":true,"rareflag":72},)"
               R"("2":{"def_id":2,"score":60,"collected":true,"rareflag":72,"rating":91,"position":"ST"}},)"
               R"("set_obs":{"set-102":{"slots":[{"points":50,"first_owner":false},{"points":40,"first_owner":false}],)"
               R"("verified":false,"total":90,"unselected":[2],"identified":{"0":1},"ambiguous":0}}})");
  kvtest::spit(dir / "script.jsonl",
               R"({"op":"set_first_owner","defId":2,"value":true})"
               "\n"
               R"({"op":"mark_swap_done","setKey":"set-102","outDefId":"1","outSlot":null,"intoDefId":2})"
               "\n"
               R"({"op":"mark_swap_done","setKey":"set-102","outDefId":1,"intoDefId":2})"
               "\n"
               R"({"op":"set_first_owner","defId":2.5})"
               "\n"
               R"({"op":"set_first_owner","defId":2})"
               "\n");
  const auto r = kvtest::run_kvx({"store", "run", (dir / "data").string(), (dir / "script.jsonl").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            R"({"synced_at":null,"item_count":0,"player_count":0,"endpoint_count":0,"sync_active":false})"
            "\n"
            R"({"change_counter":1,"op":"set_first_owner","result":null})"
            "\n"
            R"({"change_counter":2,"op":"mark_swap_done","result":true})"
            "\n"
            R"({"change_counter":2,"op":"mark_swap_done","result":false})"
            "\n"
            R"({"error":"invalid args `defId` for command `set_first_owner`: expected an id (an integer from 0 to )"
            R"(18446744073709551615), found the number 2.5","line":4})"
            "\n"
            R"({"change_counter":3,"op":"set_first_owner","result":null})"
            "\n");
  const std::string saved = kvtest::slurp(dir / "data" / "snapshot.json");
  EXPECT_NE(saved.find(R"("first_owner_manual":{},)"), std::string::npos) << saved;
  EXPECT_NE(saved.find(R"("first_owner_version":3,)"), std::string::npos) << saved;
  // Slot 0 now holds card 2's score 60, rating 91 and position ST, marked first owner, while slot
  // 1 keeps its 40 points.
  EXPECT_NE(saved.find(R"("set_obs":{"set-102":{"slots":[{"points":60,"rating":91,"position":"ST","first_owner":true,)"
                       R"("flag":null,"uncertain":false},{"points":40,)"),
            std::string::npos)
      << saved;
  // After the swap the reading is no longer verified: total drops to null, card 1 moves to
  // unselected, slot 0 is identified as card 2, and user_swapped is set.
  EXPECT_NE(saved.find(R"("total":null,"base":null,"bonus":null,"lineup_at":null,"unselected":[1],"identified":{"0":2},)"
                       R"("ambiguous":0,"unnamed":false,"user_swapped":true})"),
            std::string::npos)
      << saved;
}

TEST(KvxStore, RefusesBadArguments) {
  // Each argument list lacks a required argument, gives --now no value or a value that is not a
  // number, or names an unknown subcommand; all must be usage errors with status 2.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"store"}, {"store", "load"}, {"store", "run", "d"}, {"store", "load", "d", "--now"},
        {"store", "load", "d", "--now", "x"}, {"store", "wipe", "d"}}) {
    EXPECT_EQ(kvtest::run_kvx(args).status, 2);
  }
}

}  // namespace

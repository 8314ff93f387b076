/*
 * Tests the JSON form of a Snapshot. snapshot_to_json writes one line, with every member in a
 * fixed order, and the tests expect parse_snapshot_text to read that line back to an equal record.
 * The reader is strict about structure, numbers, ids and UTF-8, and every refusal names the path
 * to the faulty value. It still normalises duplicates, set order and number forms, and drops
 * members it does not know. The writer replaces values the reader would refuse, so anything
 * written can always be read back.
 */
#include "store/snapshot_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kv::store {
namespace {

// Every member is written even when empty, in a fixed order; absent optional values appear as
// null.
constexpr const char* empty_written =
    R"({"schema":2,"synced_at":null,"items":{},"endpoints":{},"first_owner":[],"first_owner_manual":{},)"
    R"("first_owner_club_no":[],"owners_replayed":false,"first_owner_scanned":{},"first_owner_version":0,)"
    R"("set_obs":{},"gallery":{},"gallery_synced_at":null,"team_links":{},"prices":{},"set_list":{},)"
    R"("summary":null,"flags":{},"card_flags":{},"acquired":{},"fo_detector":4})";

// A record with something in every member, texts that need escaping included.
Snapshot full_snapshot() {
  Snapshot s;
  s.schema = 2;
  s.fo_detector = 4;
  s.synced_at = 1'700'000'000'123;
  // The largest u64 id checks that 64-bit ids survive as both keys and values, with no rounding
  // through floating point.
  s.items[18446744073709551615ULL] = Item{.id = 18446744073709551615ULL, .asset_id = 5, .rating = 88,
                                          .position = "ST", .item_type = "player", .untradeable = true,
                                          .name = "Quote \" back \\ line\n Müller 🙂", .grading_score = 40,
                                          .league_id = 13, .team_id = 1, .nation_id = 14, .rareflag = 3,
                                          .last_seen = 42};
  s.items[7] = Item{.id = 7, .last_seen = 1};
  s.endpoints["/ut/game/fc27/club"] = 3;
  s.endpoints["kvx://gallery/league-13"] = 1;
  s.first_owner = {1, 2, 3};
  s.first_owner_manual = {{4, true}, {5, false}};
  s.first_owner_club_no = {9};
  s.owners_replayed = true;
  s.first_owner_scanned = {{6, true}};
  s.first_owner_version = 17;
  SetObs obs;
  obs.slots.push_back(SlotObs{.points = 120, .rating = 90, .position = "CB", .first_owner = true,
                              .flag = std::vector<u8>{0, 255, 17}, .uncertain = true});
  obs.slots.push_back(SlotObs{.points = 80});
  obs.verified = true;
  obs.total = 400;
  obs.lineup_at = 99;
  obs.unselected = {11, 12};
  obs.identified = {{0, 100}, {1, 101}};
  obs.ambiguous = 1;
  obs.unnamed = true;
  obs.user_swapped = true;
  s.set_obs["league-13"] = obs;
  s.gallery[100] = GalleryCard{.def_id = 100, .score = 120, .collected = true, .name = "A",
                               .positions = {"CB", "LB"}, .holo = true};
  s.gallery[101] = GalleryCard{.def_id = 101, .score = 0, .collected = false};
  s.gallery_synced_at = 5;
  // team_links is a list, so repeats and order must survive.
  s.team_links[1] = {3, 2, 3};
  s.prices[100] = Price{.bin = 4000, .listings = 2, .at = 10, .avg = 4100};
  s.set_list["icons"] = ListObs{.score = 250, .filled = U32Pair{3, 11}, .at = 12};
  s.summary = SummaryObs{{.level = 4, .score = 1000, .categories = U32Pair{1, 2}, .sets = U32Pair{3, 4},
                          .s_ranks = U32Pair{0, 5}, .items = 6, .holographic = 7, .first_owner = 8},
                         9};
  s.flags[14] = FlagSample{.sig = {127.5f, 12.0f, 0.1f}, .n = 3};
  // An empty signature with n 0 must also round-trip.
  s.card_flags[15] = FlagSample{.sig = {}, .n = 0};
  s.acquired[100] = Acquired{.source = "pack", .at = 77};
  return s;
}

TEST(SnapshotJson, EmptyRecordIsWrittenExactly) {
  Snapshot s;
  s.schema = 2;
  s.fo_detector = 4;
  EXPECT_EQ(snapshot_to_json(s), empty_written);
}

TEST(SnapshotJson, FullRecordRoundTripsAndWritesStably) {
  const Snapshot s = full_snapshot();
  const std::string text = snapshot_to_json(s);
  const auto back = parse_snapshot_text(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, s);
  // Writing the read-back record gives the same bytes, so repeated saves of an unchanged record
  // write an identical file.
  EXPECT_EQ(snapshot_to_json(*back), text);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_NE(text.find(R"("18446744073709551615":{"id":18446744073709551615,)"), std::string::npos);
  // Floats are written with at least one decimal digit, so 12 appears as 12.0.
  EXPECT_NE(text.find(R"("sig":[127.5,12.0,0.1])"), std::string::npos);
  EXPECT_NE(text.find(R"("flag":[0,255,17])"), std::string::npos);
  EXPECT_NE(text.find(R"("positions":["CB","LB"],"team_name":null)"), std::string::npos);
  // An empty positions list is left out.
  EXPECT_NE(text.find(R"("skill_moves":null,"team_name":null,"holo":false})"), std::string::npos);
  EXPECT_NE(text.find(R"("team_links":{"1":[3,2,3]})"), std::string::npos);
  EXPECT_NE(text.find(R"("Quote \" back \\ line\n Müller 🙂")"), std::string::npos);
}

TEST(SnapshotJson, SmallestFileReadsWithDefaults) {
  // Whitespace around the object is accepted, and every member not present takes its default.
  const auto s = parse_snapshot_text(" \r\n\t{\"items\":{},\"endpoints\":{}} \n");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(*s, Snapshot{});
}

TEST(SnapshotJson, ReaderNormalisesWhatItMay) {
  const auto s = parse_snapshot_text(
      R"({"items":{"5":{"id":5,"last_seen":1,"extra":{"x":[1,2]}},"5":{"id":5,"last_seen":2}},"endpoints":{},)"
      R"("first_owner":[3,1,2,1],"unknown":[{"a":null}],"unknown":1,"summary":null,)"
      R"("flags":{"1":{"sig":[12,1e1,-0.5,2.5E-1,1e-50],"n":1}},"set_obs":{"k":{"slots":[],"verified":false,)"
      R"("unselected":[],"identified":{},"ambiguous":0,"flag":"x"}},)"
      R"("gallery":{"1":{"def_id":1,"score":2,"collected":true,"positions":[]}},"set_list":{"k":{"at":1,"bogus":2}}})");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->items.size(), 1u);
  EXPECT_EQ(s->items.at(5).last_seen, 2u);  // the later entry replaces the earlier one
  // Duplicate ids in a set collapse and are kept sorted.
  EXPECT_EQ(s->first_owner, (std::set<DefId>{1, 2, 3}));
  // Integer and exponent forms are read as floats; 1e-50 is below float range and reads as 0.0.
  EXPECT_EQ(s->flags.at(1).sig, (std::vector<f32>{12.0f, 10.0f, -0.5f, 0.25f, 0.0f}));
  // An explicit null summary reads as no summary.
  EXPECT_FALSE(s->summary);
  const std::string text = snapshot_to_json(*s);
  // Unknown members are read over and then dropped when the record is written.
  EXPECT_EQ(text.find("unknown"), std::string::npos);
  EXPECT_EQ(text.find("extra"), std::string::npos);
  EXPECT_EQ(text.find("bogus"), std::string::npos);
  EXPECT_NE(text.find(R"("first_owner":[1,2,3])"), std::string::npos);
  EXPECT_NE(text.find(R"("sig":[12.0,10.0,-0.5,0.25,0.0])"), std::string::npos);
}

// Wraps extra members in an object that already has both required members, so each case fails only
// on what it adds.
std::string with(std::string_view members) {
  return "{\"items\":{},\"endpoints\":{}," + std::string(members) + "}";
}

TEST(SnapshotJson, StrictReaderRefuses) {
  struct Case {
    const char* name;
    std::string text;
    const char* error_part;
  };
  const std::string item = R"({"id":1,"last_seen":1})";
  const std::vector<Case> cases = {
      {"no endpoints", R"({"items":{}})", "missing member \"endpoints\""},
      {"neither", R"({})", "missing member \"items\""},
      {"items twice", R"({"items":{},"items":{},"endpoints":{}})", "duplicate member \"items\""},
      {"trailing garbage", with("\"schema\":2") + "x", "after the value"},
      {"second value", with("\"schema\":2") + "{}", "after the value"},
      {"array at the top", "[1]", "expected an object"},
      {"empty", "", "end of input"},
      {"byte-order mark", "\xEF\xBB\xBF" + with("\"schema\":2"), "malformed JSON"},
      {"truncated", R"({"items":{},"endpoints":{)", "malformed JSON"},
      {"null first_owner", with(R"("first_owner":null)"), "first_owner: expected an array"},
      {"null inside sig", with(R"("flags":{"1":{"sig":[null],"n":1}})"), "flags.1.sig.0: expected a number"},
      {"sig out of float range", with(R"("flags":{"1":{"sig":[1e39],"n":1}})"), "out of range"},
      {"letters as id key", R"({"items":{"abc":)" + item + R"(},"endpoints":{}})", "key \"abc\" is not an id"},
      {"sign in id key", with(R"("gallery":{"-1":{}})"), "is not an id"},
      {"blank in id key", with(R"("prices":{" 1":{}})"), "is not an id"},
      {"id key above u64", with(R"("acquired":{"18446744073709551616":{}})"), "is not an id"},
      {"u32 overflow", with(R"("schema":4294967296)"), "schema: expected an unsigned 32-bit integer"},
      {"u64 overflow", with(R"("first_owner_version":18446744073709551616)"), "expected an unsigned 64-bit"},
      {"fraction", with(R"("schema":1.0)"), "schema: expected an unsigned 32-bit"},
      {"exponent", with(R"("first_owner_version":1e3)"), "first_owner_version: expected an unsigned 64-bit"},
      {"negative", with(R"("synced_at":-1)"), "synced_at: expected an unsigned 64-bit"},
      {"leading zero", with(R"("schema":01)"), "malformed JSON"},
      {"string for number", with(R"("schema":"2")"), "schema: expected an unsigned 32-bit"},
      {"item without last_seen", R"({"items":{"1":{"id":1}},"endpoints":{}})", "items.1: missing member \"last_seen\""},
      {"card without collected", with(R"("gallery":{"1":{"def_id":1,"score":1}})"), "gallery.1: missing member \"collected\""},
      {"set_obs without identified",
       with(R"("set_obs":{"k":{"slots":[],"verified":true,"unselected":[],"ambiguous":0}})"),
       "set_obs.k: missing member \"identified\""},
      {"slot without first_owner",
       with(R"("set_obs":{"k":{"slots":[{"points":1}],"verified":true,"unselected":[],"identified":{},"ambiguous":0}})"),
       "set_obs.k.slots.0: missing member \"first_owner\""},
      {"slot flag byte too large",
       with(R"("set_obs":{"k":{"slots":[{"points":1,"first_owner":false,"flag":[256]}],"verified":true,"unselected":[],"identified":{},"ambiguous":0}})"),
       "flag.0: expected an integer from 0 to 255"},
      {"price without listings", with(R"("prices":{"1":{"bin":1,"at":1}})"), "prices.1: missing member \"listings\""},
      {"flag sample without n", with(R"("flags":{"1":{"sig":[]}})"), "missing member \"n\""},
      {"summary without at", with(R"("summary":{"level":1})"), "summary: missing member \"at\""},
      {"repeated field", R"({"items":{"1":{"id":1,"id":1,"last_seen":1}},"endpoints":{}})", "items.1: duplicate member \"id\""},
      {"pair of three", with(R"("set_list":{"k":{"filled":[1,2,3],"at":1}})"), "exactly two"},
      {"pair of one", with(R"("set_list":{"k":{"filled":[1],"at":1}})"), "exactly two"},
      {"null bool", with(R"("owners_replayed":null)"), "owners_replayed: expected true or false"},
      {"invalid UTF-8 in a string", with("\"set_list\":{\"k\xC3\x28\":{\"at\":1}}"), "invalid UTF-8"},
      {"invalid UTF-8 in an unknown member", with("\"zz\":\"\xFF\""), "invalid UTF-8"},
      {"lone surrogate", with(R"("zz":"\ud800")"), "lone surrogate"},
      {"raw control character", with("\"zz\":\"a\tb\""), "control character"},
      {"deep unknown member", with("\"zz\":" + std::string(128, '[') + std::string(128, ']')), "nesting deeper"},
  };
  // Each refusal must mention its expected fragment; the path prefix (for example flags.1.sig.0)
  // locates the faulty value.
  for (const auto& c : cases) {
    const auto r = parse_snapshot_bytes(c.text);
    ASSERT_FALSE(r) << c.name;
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.name << ": " << r.error();
  }
  // Nesting just inside the limit is read over.
  EXPECT_TRUE(parse_snapshot_text(with("\"zz\":" + std::string(127, '[') + std::string(127, ']'))));
}

TEST(SnapshotJson, EscapedNamesAndStringsDecode) {
  // An escaped member name still matches: the escaped name decodes to "items", so the required
  // member is found. The surrogate pair decodes to one four-byte character.
  const auto s = parse_snapshot_text(
      R"({"\u0069tems":{},"endpoints":{"a\/b\u00e9\ud83d\ude42\n":1}})");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->endpoints.begin()->first, "a/bé🙂\n");
}

TEST(SnapshotJson, WriterNeverWritesWhatTheReaderRefuses) {
  Snapshot s;
  // A byte that is not valid UTF-8 is written as the replacement character U+FFFD, bytes EF BF BD,
  // so the file still parses.
  s.endpoints["bad \xFF byte"] = 1;
  // Infinity is written as the largest float and NaN as 0, since JSON has no form for either.
  s.flags[1] = FlagSample{.sig = {std::numeric_limits<f32>::infinity(), std::nanf(""), -0.0f}, .n = 1};
  const auto back = parse_snapshot_text(snapshot_to_json(s));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->endpoints.begin()->first, "bad \xEF\xBF\xBD byte");
  EXPECT_EQ(back->flags.at(1).sig[0], std::numeric_limits<f32>::max());
  EXPECT_EQ(back->flags.at(1).sig[1], 0.0f);
}

}  // namespace
}  // namespace kv::store

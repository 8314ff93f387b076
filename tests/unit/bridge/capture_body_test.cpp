// POST /capture bodies read in one pass against the way they were read before: the whole body
// parsed into a value tree, then merged from it. Every body must be taken or refused alike and
// leave the same club record, the same sync state and the same archive files.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "base/clock.hpp"
#include "bridge/routes.hpp"
#include "support/capture_gen.hpp"
#include "support/temp_dir.hpp"

namespace kv::bridge {
namespace {

// Everything one reading leaves behind, compared with the defaulted operator==, so every member
// type must itself be comparable. archive holds each file of the captures folder as a (file name,
// contents) pair, and content is what the reading extracted whether or not the record changed. A
// refused body still fills the snapshot and sync members from the untouched record, so a refusal
// that changed the record would show up as a difference.
struct Outcome {
  bool taken = false;
  u64 items = 0;
  store::CaptureContent content;
  store::Snapshot snapshot;
  std::optional<u64> club_sync_start;
  std::set<std::string> sync_gallery_keys;
  std::map<store::DefId, u64> sync_uncollected;
  std::vector<store::DefId> sync_new_cards;
  std::vector<std::pair<std::string, std::string>> archive;  // name, bytes

  bool operator==(const Outcome&) const = default;
};

// A record in the middle of a sync that already knows a few cards, so that merges have
// something to change.
store::Store started_record(const std::filesystem::path& dir) {
  // The captures folder must exist before outcome_of lists it: std::filesystem::directory_iterator
  // throws on a missing folder, which would turn every refused body into an exception instead of
  // an outcome.
  std::filesystem::create_directories(dir / "captures");
  store::Store s;
  s.data_dir = dir;
  s.sync_active = true;
  // Card 7 uncollected, card 8 collected, item 1 and a price for 70. The fixed cases reuse
  // definitionId 7 and resourceId 70, so merges meet existing entries instead of only adding new
  // ones.
  s.snapshot.gallery[7] = store::GalleryCard{.def_id = 7, .score = 10};
  s.snapshot.gallery[8] = store::GalleryCard{.def_id = 8, .score = 10, .collected = true};
  s.snapshot.items[1] = store::Item{.id = 1, .name = "kept", .last_seen = 5};
  s.snapshot.prices[70] = store::Price{.bin = 900, .listings = 1, .at = 1'699'999'000'000};
  return s;
}

// The aggregate initialiser follows Outcome's member order, leaving archive empty until the folder
// is read below. Only the folder's top level is listed, one pair per file.
Outcome outcome_of(bool taken, u64 items, store::CaptureContent content, const store::Store& s) {
  Outcome o{taken, items, std::move(content), s.snapshot, s.club_sync_start, s.sync_gallery_keys,
            s.sync_uncollected, s.sync_new_cards, {}};
  for (const auto& e : std::filesystem::directory_iterator(s.data_dir / "captures"))
    o.archive.emplace_back(e.path().filename(), kvtest::slurp(e.path()));
  // Pairs compare by name first, so the archive comes out in name order whatever order the
  // directory yields. Without this, two equal runs could compare unequal.
  std::sort(o.archive.begin(), o.archive.end());
  return o;
}

// The earlier way: a value tree of the whole request, its members taken from the tree.
Outcome through_the_tree(std::string_view text, const std::filesystem::path& dir) {
  // Each reading starts from its own fresh record in its own folder, so neither can see the
  // other's merges or archive files.
  store::Store s = started_record(dir);
  auto value = json::parse(text);
  // A text json::parse refuses becomes taken=false with 0 items and empty content, over the record
  // exactly as started_record left it.
  if (!value) return outcome_of(false, 0, {}, s);
  std::string url;
  json::Value payload;
  // A top level that parses but is no object, such as "[1,2]", leaves url empty and payload
  // default-constructed and still goes on to merge. The one-pass reading must therefore also take
  // it, not refuse it.
  if (value->is_object()) {
    // Only a string url is taken: "url":5 leaves url empty rather than refusing the body.
    if (const auto it = value->find("url"); it != value->end() && it->is_string()) url = it->get<std::string>();
    if (const auto it = value->find("body"); it != value->end()) payload = *it;
  }
  // body_at reads the whole tree. When it yields nothing, as in the cases with "at" missing or -1,
  // the current time is used, and the outcomes only match if the two now_ms() calls agree.
  const u64 at = body_at(*value).value_or(now_ms());
  const u64 n = store::merge_capture(s, url, payload, at, json::compact_member_text(text, "body"));
  return outcome_of(true, n, store::capture_content(payload, url), s);
}

// The reading under test: read_capture_body yields url, content, optional at and archive text in
// one pass. A refusal is reported in the same shape as the tree's refusal, so the two compare
// directly.
Outcome in_one_pass(std::string_view text, const std::filesystem::path& dir) {
  store::Store s = started_record(dir);
  auto b = read_capture_body(text);
  if (!b) return outcome_of(false, 0, {}, s);
  // Merges the content already extracted instead of a payload tree; the time fallback is the same
  // as the tree path's.
  const u64 n = store::merge_capture_content(s, b->url, b->content, b->at.value_or(now_ms()), b->archive_body());
  // The content is moved into the outcome only after the merge has used it.
  return outcome_of(true, n, std::move(b->content), s);
}

// Two temporary folders keep each reading's archive apart. The single-member checks come first so
// a failure names which part differed. The final whole-struct check also covers items and the sync
// members, which have no check of their own.
void expect_same(std::string_view text, const char* what) {
  kvtest::TempDir a;
  kvtest::TempDir b;
  const Outcome tree = through_the_tree(text, a.path());
  const Outcome pass = in_one_pass(text, b.path());
  EXPECT_EQ(pass.taken, tree.taken) << what;
  EXPECT_EQ(pass.content, tree.content) << what;
  EXPECT_EQ(pass.snapshot, tree.snapshot) << what;
  EXPECT_EQ(pass.archive, tree.archive) << what;
  EXPECT_EQ(pass, tree) << what;
}

class CaptureBodyTest : public ::testing::Test {
 protected:
  // A TestClock started at a fixed instant, alive for each whole test, so both readings' now_ms()
  // fallbacks can be compared.
  TestClock clock{1'700'000'000'000};
};

// Used by several cases and, next to a kvx club url, by the large-page test, so both url forms are
// read.
const char* const web_club = "https://utas.example/ut/game/fc27/club?start=0";

// The url and body are pasted in verbatim with no escaping. body can therefore be any bytes, even
// invalid JSON, and still reach both readers unchanged. A url holding a quote or backslash would
// break the request text.
std::string capture(std::string_view url, std::string_view body) {
  return R"({"url":")" + std::string(url) + R"(","body":)" + std::string(body) + "}";
}

TEST_F(CaptureBodyTest, EveryKindOfCaptureMergesAsFromTheTree) {
  // An object keyed by ids, its members listed from first to last.
  const auto keyed = [](int from, int to, std::string_view last) {
    std::string out = "{";
    for (int i = from; i <= to; ++i) out += "\"" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    return out + std::string(last) + "}";
  };
  // The labels under "Refused by both" describe the input; expect_same only asserts that the
  // readings agree. In the nesting cases, the outer request object adds one level: 127 brackets
  // make 128 levels and 128 brackets make 129.
  const std::pair<const char*, std::string> cases[] = {
      {"club items found under several members: merged in name order",
       capture("kvx://club/1", R"({"z":{"itemData":[{"id":1,"name":"z","resourceId":9,"owners":2}]},)"
                               R"("a":{"itemData":{"id":1,"name":"a","resourceId":9,"owners":1}},)"
                               R"("m":[{"itemData":[{"id":2,"concept":true},{"id":0},5,[{"id":3}],{"id":4,"teamId":"x","teamid":6,"nation":3}]}]})")},
      {"items are not searched for inside items",
       capture("kvx://club/1", R"({"itemData":[{"id":5,"itemData":{"id":6},"x":{"itemData":[{"id":7}]}}]})")},
      {"market averages at any depth, the object's own pair first",
       capture(web_club, R"({"resourceId":5,"marketAverage":10,"b":[{"resourceId":5,"marketAverage":20}],)"
                         R"("a":{"resourceId":5,"marketAverage":30,"itemData":[{"id":9,"resourceId":5,"marketAverage":40}]},)"
                         R"("c":{"resourceId":0,"marketAverage":1},"d":{"resourceId":6,"marketAverage":-1}})")},
      {"transfer-market listings",
       capture("https://utas.example/ut/game/fc27/transfermarket?num=21",
               R"({"auctionInfo":[{"buyNowPrice":5000,"itemData":{"resourceId":70}},{"buyNowPrice":4000,"itemData":{"resourceId":70,"marketAverage":4100}},)"
               R"({"buyNowPrice":0,"itemData":{"resourceId":70}},{"buyNowPrice":300,"itemData":{"resourceId":"70","assetId":71}},)"
               R"({"buyNowPrice":300,"itemData":{"assetId":72}},{"buyNowPrice":300,"itemData":[{"resourceId":73}]},)"
               R"({"buyNowPrice":1.5,"itemData":{"resourceId":74}},7,{"itemData":{"resourceId":75}}]})")},
      {"watch list", capture("https://utas.example/ut/game/fc27/watchlist",
                             R"({"auctionInfo":[{"buyNowPrice":9,"itemData":{"id":4,"resourceId":70,"marketAverage":650}}]})")},
      {"Gallery page", capture("kvx://gallery/league-13",
                               R"({"cards":[{"definitionId":7,"isCollected":true,"gradingScore":12,"name":"N\u00e9","holo":true,)"
                               R"("teamId":1,"nationId":2,"weakFoot":3,"skillMoves":4,"teamName":"T","preferredPosition":"ST"},)"
                               R"({"definitionId":0},{"definitionId":"9"},[],{"definitionId":10,"isCollected":1}]})")},
      {"card definitions", capture("https://utas.example/ut/game/fc27/defid?ids=1",
                                   R"({"itemData":[{"resourceId":7,"isCollected":false,"possiblePositions":["ST",1,{"resourceId":3,"marketAverage":4},"CF"],)"
                                   R"("hyperCosmetics":{"a":null},"skillmoves":18446744073709551615,"teamid":4,"nation":5},)"
                                   R"({"resourceId":0,"id":9},{"resourceId":"x","id":8,"isCollected":true,"hyperCosmetics":{}},)"
                                   R"({"id":11,"possiblePositions":{"0":"ST"},"hyperCosmetics":[1]},"z"]})")},
      {"team links", capture("https://utas.example/ut/game/fc27/chemistry/teamlinks",
                             R"({"teamChemLinks":[{"teamId":1,"linkedTeams":[2,"3",4,[5]]},{"teamId":1,"linkedTeams":[6]},)"
                             R"({"teamId":2,"linkedTeams":null},{"teamId":3,"linkedTeams":{"a":1}},{"teamId":4},{"linkedTeams":[1]},8]})")},
      {"the url after the body", R"({"body":{"itemData":[{"id":11}]},"at":1690000000000,"url":"kvx://club/2"})"},
      {"a body with blanks is archived written out again",
       capture(web_club, "{ \"itemData\" : [ {\"id\":12, \"name\":\"a b\"} ] ,\n\"\\u0061\":1}")},
      {"escaped member names", capture("kvx://club/1", R"({"\u0069temData":[{"\u0069d":13}]})")},
      {"a url that is no text", R"({"url":5,"body":{"itemData":[{"id":14}]}})"},
      {"at that is no unsigned integer", R"({"url":"kvx://club/1","at":-1,"body":{"itemData":[{"id":15}]}})"},
      {"no body", R"({"url":"https://utas.example/ut/x"})"},
      {"not an object", "[1,2]"},
      {"numbers at the edges", capture(web_club, R"({"itemData":[{"id":18446744073709551615,"rating":-0,"owners":18446744073709551616,)"
                                                 R"("resourceId":1e2,"gradingScore":1e-400,"leagueId":0}]})")},
      {"an object of many members", capture(web_club, R"({"itemData":[{"id":16,"x":)" + keyed(1, 300, R"("\u0031000":0)") + "}]}")},
      // Refused by both.
      {"a member given twice deep inside", capture("kvx://club/1", R"({"itemData":[{"id":1,"a":{"x":1,"x":2}}]})")},
      {"a member given twice, once escaped", capture("kvx://club/1", R"({"a":1,"\u0061":2})")},
      {"an object of many members, one given twice", capture(web_club, R"({"x":)" + keyed(1, 300, R"("250":0)") + "}")},
      {"an object of many members, one given twice escaped", capture(web_club, R"({"x":)" + keyed(1, 300, R"("\u0037":0)") + "}")},
      {"a number beyond a double", capture(web_club, R"({"x":[1e400]})")},
      {"a huge integer", capture(web_club, "[" + std::string(400, '9') + "]")},
      {"a second value", capture(web_club, "{}") + " {}"},
      {"a byte-order mark", "\xEF\xBB\xBF" + capture(web_club, "{}")},
      {"not UTF-8", capture(web_club, "\"\xC3(\"")},
      {"cut short", capture("kvx://club/1", R"({"itemData":[{"id":1})")},
      {"empty", ""},
      {"nesting of 128 levels", capture(web_club, std::string(127, '[') + std::string(127, ']'))},
      {"nesting of 129 levels", capture(web_club, std::string(128, '[') + std::string(128, ']'))},
  };
  // Each case gets its own pair of temporary folders; its label rides on every failure message.
  for (const auto& [what, text] : cases) expect_same(text, what);
}

TEST_F(CaptureBodyTest, TwoMebibyteClubPages) {
  // kvtest::club_page_capture builds the same large page for each url form, so the one-pass reader
  // is checked on a big body under both.
  for (const char* url : {web_club, "kvx://club/1"}) expect_same(kvtest::club_page_capture(url), url);
}

// Random bodies built from the members the merge looks for, at random depths and with
// repeats: the two readings must never part.
TEST_F(CaptureBodyTest, RandomBodiesMergeAlike) {
  // A fixed seed makes a failing body repeat; the body text itself is the failure message.
  std::mt19937 rng(20260501);
  // Uniform in [0, n-1]. n must be at least 1, since n - 1 would wrap for 0.
  const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  // The members that yield something come up often, so that objects often hold several.
  static const char* const names[] = {
      "itemData", "itemData", "itemData", "id", "id", "resourceId", "resourceId", "marketAverage", "marketAverage",
      "assetId", "owners", "name", "teamId", "teamid", "nationId", "nation", "concept", "cards", "definitionId",
      "isCollected", "holo", "auctionInfo", "buyNowPrice", "teamChemLinks", "linkedTeams", "possiblePositions",
      "hyperCosmetics", "gradingScore", "\\u0069d", "a", "b", "z"};
  static const char* const atoms[] = {"1", "2", "3", "7", "0", "-3", "1.5", "18446744073709551615", "18446744073709551616",
                                      "true", "false", "null", "\"x\"", "\"ST\"", "1e999"};
  // One url for each kind of capture the fixed cases exercise, in both kvx and https forms.
  static const char* const urls[] = {"kvx://club/1", "kvx://gallery/rarity-3", web_club,
                                     "https://u.example/ut/game/fc27/defid", "https://u.example/ut/game/fc27/transfermarket",
                                     "https://u.example/ut/game/fc27/chemistry/teamlinks", "https://u.example/ut/game/fc27/watchlist"};
  // Yields "1", "2" or "3", so items and prices keep landing on the same few ids and the order of
  // merges matters.
  const auto small = [&] { return std::to_string(1 + below(3)); };
  // A std::function so the lambda can call itself. Draws 0 and 1 (2 of 8) return a whole item or
  // price object at any depth, even depth 0. Otherwise depth 0, or 1 draw in 3, gives an atom, 1
  // in 3 of the rest an array, else an object. Containers hold 0 to 4 members, and object names
  // are drawn with repeats, so duplicate names occur and both readings must refuse them alike.
  std::function<std::string(int)> value = [&](int depth) -> std::string {
    // Items and prices of a few ids, so that the order of their merge shows.
    switch (below(8)) {
      case 0: return R"({"id":)" + small() + R"(,"name":"n)" + small() + R"(","resourceId":)" + small() +
                     R"(,"owners":)" + small() + "}";
      case 1: return R"({"resourceId":)" + small() + R"(,"marketAverage":)" + small() + "}";
      default: break;
    }
    if (depth == 0 || below(3) == 0) return atoms[below(std::size(atoms))];
    std::string out;
    const std::size_t n = below(5);
    if (below(3) == 0) {
      out = "[";
      for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + value(depth - 1);
      return out + "]";
    }
    out = "{";
    for (std::size_t i = 0; i < n; ++i) out += std::string(i ? "," : "") + "\"" + names[below(std::size(names))] + "\":" + value(depth - 1);
    return out + "}";
  };
  for (int i = 0; i < 400; ++i) {
    const std::string text = capture(urls[below(std::size(urls))], value(6));
    expect_same(text, text.c_str());
    // Stops at the first differing body so the log holds one failing text rather than hundreds.
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace kv::bridge

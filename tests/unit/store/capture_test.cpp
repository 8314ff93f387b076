/*
 * Tests merge_capture, which keys a captured address with endpoint_key, counts that key in the
 * snapshot's endpoints and archives web responses under captures. By the kind of address, it then
 * merges items, gallery cards, prices, team links or market averages into the Store. The fixture
 * gives each test a Store whose data_dir is a temp dir with a captures folder, plus a test clock
 * at a fixed wall time. merge() stamps captures with that time unless it is given one. Rules that
 * depend on time (price refresh, clamping of future capture times, club sync start) are driven by
 * advancing the clock between merges.
 */
#include "store/capture.hpp"

#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "support/temp_dir.hpp"

namespace kv::store {
namespace {

using json::Value;

// The test texts are well-formed, so the parse result is dereferenced directly.
Value js(std::string_view text) { return *json::parse(text); }

// Returns the sorted names of every entry in captures, files and folders alike, so archive naming
// and pruning can be checked.
std::vector<std::string> archive_names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir / "captures")) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class CaptureTest : public ::testing::Test {
 protected:
  // merge_capture archives into data_dir/captures, so the folder is made first.
  CaptureTest() {
    std::filesystem::create_directory(dir.path() / "captures");
    store.data_dir = dir.path();
  }
  // A time of zero means "now": the clock's wall time is used instead.
  u64 merge(std::string_view url, std::string_view body, u64 at = 0) {
    return merge_capture(store, url, js(body), at ? at : clock.wall());
  }
  kvtest::TempDir dir;
  TestClock clock{1'700'000'000'000};
  Store store;
};

TEST(EndpointKey, NormalisesAddresses) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://utas.example.com/a/b/c?x=1", "/a/b/c"},
      {"https://utas.example.com/a/b/123", "/a/b/{id}"},
      {"https://utas.example.com/a/b/123#frag", "/a/b/{id}"},
      {"https://utas.example.com/a//07/x1/", "/a//{id}/x1/"},
      {"https://utas.example.com", ""},
      {"https://utas.example.com/", "/"},
      {"kvx://gallery/league-13", "kvx://gallery/league-13"},
      {"kvx://club/1?page=2", "kvx://club/1"},
      {"", ""},
  };
  for (const auto& [address, key] : cases) EXPECT_EQ(endpoint_key(address), key) << address;
  // The time and the key are joined by "_". Each character that is not a letter or a digit becomes
  // "_", so "/é{id}" gives "____id_".
  EXPECT_EQ(capture_archive_name(5, ""), "5_.json");
  EXPECT_EQ(capture_archive_name(5, "/ut/game/fc27/club"), "5__ut_game_fc27_club.json");
  EXPECT_EQ(capture_archive_name(5, "/é{id}"), "5____id_.json");  // one "_" per character, not per byte
  // The key part is cut to 80 characters.
  EXPECT_EQ(capture_archive_name(5, std::string(100, 'a')), "5_" + std::string(80, 'a') + ".json");
}

TEST_F(CaptureTest, CountsEndpointsArchivesWebAppResponsesAndClampsTime) {
  // Web item captures return 0. Both addresses share the key /ut/item/{id}, which is counted 2,
  // and change_counter reaches 2.
  EXPECT_EQ(merge("https://h.example/ut/item/123", R"({"x":1})"), 0u);
  EXPECT_EQ(merge("https://h.example/ut/item/456?q=1", R"({"x":1})"), 0u);
  EXPECT_EQ(store.snapshot.endpoints.at("/ut/item/{id}"), 2u);
  EXPECT_EQ(store.change_counter.load(), 2u);
  // Same millisecond: the second file takes the next free time.
  EXPECT_EQ(archive_names(dir.path()),
            (std::vector<std::string>{"1700000000000__ut_item__id_.json", "1700000000001__ut_item__id_.json"}));
  // The archive holds the body and the url without its query.
  EXPECT_EQ(kvtest::slurp(dir.path() / "captures" / "1700000000001__ut_item__id_.json"),
            R"({"body":{"x":1},"url":"https://h.example/ut/item/456"})");

  // The body's own text, when the caller has it, is archived as it stands.
  store::merge_capture(store, "https://h.example/ut/item/7", *json::parse(R"({"z":1,"a":[2]})"), clock.wall(),
                       R"({"z":1,"a":[2]})");
  EXPECT_EQ(kvtest::slurp(dir.path() / "captures" / "1700000000002__ut_item__id_.json"),
            R"({"body":{"z":1,"a":[2]},"url":"https://h.example/ut/item/7"})");
  // Removed so the later count sees only the first two archives.
  std::filesystem::remove(dir.path() / "captures" / "1700000000002__ut_item__id_.json");

  // kvx:// captures: no archive file, no market averages.
  merge("kvx://club/1", R"({"itemData":[{"id":9,"resourceId":70,"marketAverage":500}]})");
  // kvx captures leave the archive at two files and ignore marketAverage, but are still counted
  // under their key.
  EXPECT_EQ(archive_names(dir.path()).size(), 2u);
  EXPECT_FALSE(store.snapshot.prices.contains(70));
  EXPECT_EQ(store.snapshot.endpoints.at("kvx://club/1"), 1u);

  // A capture time in the future is merged at the current time.
  merge("kvx://club/1", R"({"itemData":[{"id":9}]})", clock.wall() + 50'000);
  EXPECT_EQ(store.snapshot.items.at(9).last_seen, clock.wall());
}

TEST_F(CaptureTest, ArchiveIsPrunedToTheGreatestNamesRemovingFilesOnly) {
  std::filesystem::create_directory(dir.path() / "captures" / "0000_folder");
  for (int i = 0; i < 199; ++i) kvtest::spit(dir.path() / "captures" / ("1600000000" + std::to_string(100 + i) + "_x.json"), "{}");
  merge("https://h.example/ut/watchlist", R"({"auctionInfo":[]})");
  // 201 entries: the first by name is a folder, which stays; nothing else goes in its place.
  auto names = archive_names(dir.path());
  EXPECT_EQ(names.size(), 201u);
  EXPECT_EQ(names.front(), "0000_folder");
  // Once the folder is gone, 201 files are pruned back to 200 by dropping the smallest name.
  std::filesystem::remove(dir.path() / "captures" / "0000_folder");
  merge("https://h.example/ut/watchlist", R"({})");
  names = archive_names(dir.path());
  EXPECT_EQ(names.size(), 200u);
  EXPECT_EQ(names.front(), "1600000000101_x.json");  // the smallest name went
}

TEST_F(CaptureTest, WatchlistMergesOnlyMarketAverages) {
  // Watchlist captures return 0 and add no item. Only card 70's marketAverage lands, as avg with
  // no bin or listings.
  const u64 n = merge("https://h.example/ut/game/fc27/watchlist",
                      R"({"auctionInfo":[{"buyNowPrice":900,"itemData":{"id":4,"resourceId":70,"marketAverage":650}}]})");
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(store.snapshot.items.empty());
  EXPECT_EQ(store.snapshot.prices.at(70), (Price{.bin = 0, .listings = 0, .at = clock.wall(), .avg = 650}));
}

TEST_F(CaptureTest, TransferMarketPricesFollowTheFifteenMinuteRule) {
  const std::string url = "https://h.example/ut/game/fc27/transfermarket?num=21";
  const auto listing = [](u64 price, std::string_view item) {
    return R"({"buyNowPrice":)" + std::to_string(price) + R"(,"itemData":)" + std::string(item) + "}";
  };
  const std::string card = R"({"resourceId":70})";
  // For card 70, prices 5000 and 4000 are listings, while the zero price and the entry without
  // buyNowPrice are not. So bin is the lowest, 4000, over 2 listings.
  merge(url, R"({"auctionInfo":[)" + listing(5000, card) + "," + listing(4000, card) + "," + listing(0, card) + "," +
                 listing(300, R"({"resourceId":"70","assetId":71})") + R"(,{"itemData":{"resourceId":70}}]})");
  EXPECT_EQ(store.snapshot.prices.at(70), (Price{.bin = 4000, .listings = 2, .at = clock.wall()}));
  EXPECT_FALSE(store.snapshot.prices.contains(71));  // a text resourceId does not fall back to assetId
  // Ten minutes on, a dearer listing (4500) does not replace bin 4000 or the listing count. Twenty
  // minutes further on it does, with 1 listing.
  clock.advance(std::chrono::minutes(10));
  merge(url, R"({"auctionInfo":[)" + listing(4500, card) + "]}");
  EXPECT_EQ(store.snapshot.prices.at(70), (Price{.bin = 4000, .listings = 2, .at = clock.wall()}));
  clock.advance(std::chrono::minutes(20));
  merge(url, R"({"auctionInfo":[)" + listing(4500, card) + "]}");
  EXPECT_EQ(store.snapshot.prices.at(70), (Price{.bin = 4500, .listings = 1, .at = clock.wall()}));
  // A price made by a market average alone (bin 0) is replaced by the first search.
  store.snapshot.prices[80] = Price{.bin = 0, .listings = 0, .at = clock.wall(), .avg = 10};
  // This card is known by assetId only. Its average of 10 is kept beside the new bin.
  merge(url, R"({"auctionInfo":[)" + listing(700, R"({"assetId":80})") + "]}");
  EXPECT_EQ(store.snapshot.prices.at(80), (Price{.bin = 700, .listings = 1, .at = clock.wall(), .avg = 10}));
}

TEST_F(CaptureTest, ClubItemsAndOwnerFacts) {
  store.snapshot.first_owner_club_no = {500};
  // Items are taken from a page's itemData array and from a top-level itemData object. Entries
  // with id 0, concept items and non-objects are skipped.
  const u64 n = merge("kvx://club/1", R"({"page":{"itemData":[
      {"id":1,"resourceId":500,"assetId":50,"owners":1,"name":"Ann","itemType":"player","teamid":7,"nation":3,
       "preferredPosition":"","untradeable":true,"rating":1.0},
      {"id":2,"assetId":600,"owners":2,"teamId":"x","teamid":8},
      {"id":0,"name":"zero"}, {"id":3,"concept":true}, "junk",
      {"id":4,"itemData":{"id":99}}]},
      "itemData":{"id":5,"resourceId":500,"owners":2}})");
  EXPECT_EQ(n, 4u);  // items 1, 2, 4 and 5; item 99 sits inside an item and is not searched
  const Item& ann = store.snapshot.items.at(1);
  EXPECT_EQ(ann.name, "Ann");
  EXPECT_EQ(ann.team_id, 7u);
  EXPECT_EQ(ann.nation_id, 3u);
  EXPECT_EQ(ann.position, "");
  EXPECT_EQ(ann.rating, std::nullopt);  // 1.0 is not an unsigned number
  EXPECT_EQ(store.snapshot.items.at(2).team_id, std::nullopt);  // "teamId" present, so no fallback
  EXPECT_FALSE(store.snapshot.items.contains(99));
  // 500 ends in first_owner because item 1 has one owner, although item 5 of the same def has two.
  // first_owner_club_no ends as 600 alone.
  EXPECT_EQ(store.snapshot.first_owner, (std::set<DefId>{500}));
  EXPECT_EQ(store.snapshot.first_owner_club_no, (std::set<DefId>{600}));
  // The first club capture sets club_sync_start, and a later one leaves it unchanged.
  EXPECT_EQ(store.club_sync_start, clock.wall());
  EXPECT_EQ(store.snapshot.first_owner_version, 0u);  // club captures never raise it

  const u64 first_start = *store.club_sync_start;
  clock.advance(std::chrono::seconds(5));
  merge("kvx://club/2", R"({"itemData":[{"id":1,"rating":88}]})");
  EXPECT_EQ(store.club_sync_start, first_start);
  EXPECT_EQ(store.snapshot.items.at(1).name, "Ann");  // kept when the later read lacks it
  EXPECT_EQ(store.snapshot.items.at(1).rating, 88u);
  EXPECT_EQ(store.snapshot.items.at(1).last_seen, clock.wall());
}

TEST_F(CaptureTest, GalleryPagesAndCardDefinitions) {
  store.snapshot.gallery[1] = GalleryCard{.def_id = 1, .score = 30, .collected = true, .name = "Old", .holo = true};
  store.snapshot.gallery[2] = GalleryCard{.def_id = 2, .score = 10, .collected = false};
  store.snapshot.gallery[3] = GalleryCard{.def_id = 3, .score = 10, .collected = false};
  store.snapshot.acquired[3] = Acquired{.source = "pack", .at = 1};

  // Outside a sync nothing is appended to the new cards.
  EXPECT_EQ(merge("kvx://gallery/", R"({"cards":[{"definitionId":3,"isCollected":true}]})"), 1u);
  EXPECT_TRUE(store.sync_new_cards.empty());
  // Reset so that card 3 turns collected again during the sync.
  store.snapshot.gallery[3].collected = false;

  store.sync_active = true;
  // The entries are cards 1, 2, 2, 3 and 4 plus three invalid ones, so n is 5 and a duplicate
  // counts each time.
  const u64 n = merge("kvx://gallery/league-13?x", R"({"cards":[
      {"definitionId":1,"isCollected":false,"gradingScore":0,"holo":false,"name":"New","weakFoot":4},
      {"definitionId":2,"isCollected":true,"gradingScore":20,"teamName":"FC"},
      {"definitionId":2,"isCollected":true},
      {"definitionId":3,"isCollected":true},
      {"definitionId":4,"isCollected":true},
      {"definitionId":0}, {"gradingScore":5}, 7]})");
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(store.sync_gallery_keys, (std::set<std::string>{"", "league-13?x"}));
  const GalleryCard& one = store.snapshot.gallery.at(1);
  // Card 1 stays collected and holo and keeps score 30 although the capture says otherwise. Its
  // name and weak foot are taken from the capture.
  EXPECT_TRUE(one.collected);
  EXPECT_TRUE(one.holo);
  EXPECT_EQ(one.score, 30u);
  EXPECT_EQ(one.name, "New");
  EXPECT_EQ(one.weak_foot, 4u);
  EXPECT_EQ(store.snapshot.gallery.at(2).team_name, "FC");
  // 2 turned collected once; 3 has an acquisition; 4 arrived new.
  EXPECT_EQ(store.sync_new_cards, (std::vector<DefId>{2}));
  EXPECT_EQ(store.snapshot.gallery_synced_at, clock.wall());

  clock.advance(std::chrono::seconds(1));
  // A body without cards merges nothing but still moves gallery_synced_at.
  EXPECT_EQ(merge("kvx://gallery/rarity-3", R"({"nocards":1})"), 0u);
  EXPECT_EQ(store.snapshot.gallery_synced_at, clock.wall());

  // Web definition captures return 0. Card 10 is keyed by its resourceId, card 12 by its id
  // because its resourceId is text, and resourceId 0 adds nothing.
  EXPECT_EQ(merge("https://h.example/ut/game/fc27/defid?x", R"({"itemData":[
      {"resourceId":10,"id":11,"teamid":5,"nation":6,"weakfootabilitytypecode":3,"skillmoves":2,
       "possiblePositions":["ST",1,"CF"],"hyperCosmetics":{"a":1},"isCollected":false,"name":"ignored"},
      {"resourceId":"x","id":12,"hyperCosmetics":{},"isCollected":true},
      {"resourceId":0,"id":13}, {"id":0}]})"),
            0u);
  const GalleryCard& ten = store.snapshot.gallery.at(10);
  EXPECT_EQ(ten.team, 5u);
  EXPECT_EQ(ten.nation, 6u);
  EXPECT_EQ(ten.weak_foot, 3u);
  // skillmoves is stored one higher: 2 becomes 3.
  EXPECT_EQ(ten.skill_moves, 3u);
  // Positions that are not text are dropped. A non-empty hyperCosmetics object makes the card
  // holo, an empty one does not, and name is not taken.
  EXPECT_EQ(ten.positions, (std::vector<std::string>{"ST", "CF"}));
  EXPECT_TRUE(ten.holo);
  EXPECT_EQ(ten.name, std::nullopt);
  EXPECT_FALSE(store.snapshot.gallery.at(12).holo);
  EXPECT_FALSE(store.snapshot.gallery.contains(13));
  // Only card 10, reported uncollected, is recorded with the capture time; card 12 was collected.
  EXPECT_EQ(store.sync_uncollected, (std::map<DefId, u64>{{10, clock.wall()}}));
}

TEST_F(CaptureTest, TeamLinksReplaceTheirEntry) {
  store.snapshot.team_links[1] = {9};
  // Each teamId's linkedTeams replaces its entry: non-numbers are dropped, duplicates kept and
  // null gives an empty list. Entries lacking a teamId or linkedTeams are skipped.
  merge("https://h.example/ut/game/fc27/chemistry/teamlinks",
        R"({"teamChemLinks":[{"teamId":1,"linkedTeams":[3,"x",2,3]},{"teamId":2,"linkedTeams":null},
            {"teamId":3},{"linkedTeams":[1]}]})");
  EXPECT_EQ(store.snapshot.team_links, (std::map<u64, std::vector<u64>>{{1, {3, 2, 3}}, {2, {}}}));
}

TEST_F(CaptureTest, MarketAveragesAreFoundAtAnyDepth) {
  const Value body = js(R"([{"resourceId":1,"marketAverage":10,"inner":{"resourceId":2,"marketAverage":20}},
                           {"resourceId":1,"marketAverage":15},{"resourceId":3,"marketAverage":0}])");
  // The search goes into nested objects in document order and skips a zero average. Merging keeps
  // the last average per card, so card 1 ends at 15.
  EXPECT_EQ(collect_market_averages(body), (std::vector<std::pair<u64, u64>>{{1, 10}, {2, 20}, {1, 15}}));
  merge_market_averages(store, body, 77);
  EXPECT_EQ(store.snapshot.prices.at(1).avg, 15u);
}

}  // namespace
}  // namespace kv::store

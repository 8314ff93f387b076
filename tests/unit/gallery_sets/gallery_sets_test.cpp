/*
 * Tests the embedded gallery-set database and the code that reads and applies it: the document's
 * bytes and line endings, its categories, and the key, order, filter, slot count and grade ladder
 * of all 128 sets. It also checks the JSON reader's defaults and error messages, and the fatal
 * exit with a crash log on an invalid document. Further tests cover how set_filter_matches picks a
 * card by a set's single criterion and how candidates and the maximum base points are gathered.
 * Last come the start-up hooks that drop stored set data the database shows to be impossible.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <tuple>

#include "base/fatal.hpp"
#include "gallery_sets/gallery_sets.hpp"
#include "gallery_sets/set_filter.hpp"
#include "gallery_sets/load_checks.hpp"
#include "store/snapshot_json.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace kv;
using namespace kv::gallery_sets;

using Ladder = std::vector<std::pair<u64, u64>>;  // (score, tokens) from D to S

Ladder ladder_of(const SetDef& set) {
  Ladder out;
  // Each grade becomes one (score, tokens) pair in stored order, so a whole ladder compares in one
  // assertion.
  for (const auto& g : set.grades) out.emplace_back(g.score, g.tokens);
  return out;
}

std::vector<u64> tokens_of(const SetDef& set) {
  std::vector<u64> out;
  // Only the token column is kept, so club sets can be grouped by it.
  for (const auto& g : set.grades) out.push_back(g.tokens);
  return out;
}

TEST(SetDatabase, EmbeddedDocumentIsTheFileByteForByte) {
  const auto text = set_database_text();
  // The embedded text must equal the data file under the source tree, byte for byte.
  EXPECT_EQ(text, kvtest::slurp(std::string(KVX_SOURCE_DIR) + "/data/gallery-sets.json"));
  // Pinning the size also catches a change made to both the file and the embedded copy together.
  EXPECT_EQ(text.size(), 65'879u);
  std::size_t lines = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    ++lines;
    // Every LF must follow a CR, so the document keeps CRLF line endings throughout. The i > 0
    // check keeps the look-back inside the text.
    ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at byte " << i;
  }
  EXPECT_GT(lines, 2000u);
}

TEST(SetDatabase, CategoriesAndSyncLeagues) {
  const auto db = load_set_database();
  // The sync leagues are the club leagues of the five league categories, concatenated in category
  // order.
  EXPECT_EQ(db.sync_leagues, (std::vector<u64>{13, 2216, 53, 2222, 19, 2215, 31, 2236, 16, 2218}));
  const std::vector<CategoryDef> categories = {
      {"rarities", "Rarities", {}},
      {"premier-league", "Premier League / Barclays WSL", {13, 2216}},
      {"laliga", "LALIGA EA SPORTS / Liga F Moeve", {53, 2222}},
      {"bundesliga", "Bundesliga / Frauen-Bundesliga", {19, 2215}},
      {"serie-a", "Serie A Enilive", {31, 2236}},
      {"ligue-1", "Ligue 1 McDonald's / Arkema PL", {16, 2218}},
      {"leagues", "Leagues", {}},
  };
  // Rarities and Leagues have no club leagues.
  EXPECT_EQ(db.categories, categories);
}

TEST(SetDatabase, SetsKeysCountsAndOrder) {
  const auto db = load_set_database();
  ASSERT_EQ(db.sets.size(), 128u);
  std::set<std::string> keys;
  for (const auto& s : db.sets) keys.insert(s.key);
  std::set<std::string> expected;
  // Keys run from set-1 to set-129 with set-128 absent, 128 keys in all.
  for (int n = 1; n <= 129; ++n) {
    if (n != 128) expected.insert("set-" + std::to_string(n));
  }
  EXPECT_EQ(keys, expected);
  // Both lookups give nothing for set-128 and for the empty key.
  EXPECT_EQ(find_set(db, "set-128"), nullptr);
  EXPECT_FALSE(find_set_by_key("set-128"));
  EXPECT_FALSE(find_set_by_key(""));
  EXPECT_EQ(find_set_by_key("set-30")->name, "Arsenal");

  // Grouped by category in the category order, with these counts and kinds.
  const std::vector<std::tuple<std::string, std::size_t, std::string>> runs = {
      {"rarities", 7, "rarity"},   {"premier-league", 24, "club"}, {"laliga", 26, "club"}, {"bundesliga", 20, "club"},
      {"serie-a", 20, "club"},     {"ligue-1", 22, "club"},        {"leagues", 9, "league"}};
  // The run counts sum to 128: 7 rarity sets, 112 club sets over five categories and 9 league
  // sets.
  std::size_t at = 0;
  for (const auto& [category, count, kind] : runs) {
    for (std::size_t i = 0; i < count; ++i, ++at) {
      EXPECT_EQ(db.sets[at].category, category) << db.sets[at].key;
      EXPECT_EQ(db.sets[at].kind, kind) << db.sets[at].key;
    }
  }

  for (const auto& s : db.sets) {
    EXPECT_EQ(s.source, "initial-2026-10-13") << s.key;
    // Only set-116 and set-76 are verified.
    EXPECT_EQ(s.verified, s.key == "set-116" || s.key == "set-76") << s.key;
    ASSERT_EQ(s.grades.size(), 5u) << s.key;
    for (std::size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(s.grades[i].grade, std::string(1, "DCBAS"[i])) << s.key;
      if (i > 0) {
        // Scores rise strictly from D to S.
        EXPECT_GT(s.grades[i].score, s.grades[i - 1].score) << s.key;
      }
    }
    // Exactly one criterion per set, of the kind's sort.
    const int criteria = s.filter.league.has_value() + s.filter.club.has_value() + !s.filter.rarities.empty() +
                         s.filter.holo + s.filter.any;
    EXPECT_EQ(criteria, 1) << s.key;
    if (s.kind == "club") {
      EXPECT_TRUE(s.filter.club) << s.key;
    }
    if (s.kind == "league") {
      EXPECT_TRUE(s.filter.league) << s.key;
      EXPECT_EQ(s.slots, 30u) << s.key;
    }
  }
  // Of the 128 sets, 126 start at a D score of 10. The other two are set-127 at 1000 and set-129
  // at 10000, both listed below.
  EXPECT_EQ(std::ranges::count_if(db.sets, [](const SetDef& s) { return s.grades[0].score == 10; }), 126);
}

TEST(SetDatabase, RarityAndLeagueSetsInFull) {
  const auto db = load_set_database();
  struct Row {
    std::string key, name;
    SetFilter filter;
    u64 slots;
    Ladder ladder;
  };
  // SetFilter's members go in the order league, club, rarities, holo, any, as the rows below use
  // them.
  auto rarities = [](std::vector<u64> r) { return SetFilter{{}, {}, std::move(r), false, false}; };
  auto league = [](u64 id) { return SetFilter{id, {}, {}, false, false}; };
  // All league sets share these token columns; only their scores are filled in per league.
  const Ladder league_ladder_tokens = {{0, 10}, {0, 35}, {0, 50}, {0, 70}, {0, 100}};
  auto league_ladder = [&](std::vector<u64> scores) {
    Ladder l = league_ladder_tokens;
    for (std::size_t i = 0; i < 5; ++i) l[i].first = scores[i];
    return l;
  };
  const std::vector<Row> rows = {
      {"set-127", "Season 1", rarities({150, 22, 71}), 10, {{1000, 0}, {25000, 5}, {60000, 10}, {100000, 20}, {150000, 50}}},
      {"set-99", "TOTW", rarities({3}), 20, {{10, 5}, {125000, 15}, {175000, 30}, {300000, 50}, {550000, 75}}},
      {"set-102", "Heroes", rarities({72}), 5, {{10, 5}, {50000, 15}, {75000, 30}, {100000, 50}, {200000, 75}}},
      {"set-113", "Holographics", {{}, {}, {}, true, false}, 5, {{10, 5}, {75000, 15}, {150000, 30}, {200000, 50}, {250000, 75}}},
      {"set-114", "Squad Foundations", rarities({87}), 4, {{10, 0}, {500, 0}, {750, 0}, {1000, 0}, {1250, 10}}},
      {"set-116", "Starter Set", {{}, {}, {}, false, true}, 5, {{10, 0}, {250, 0}, {500, 0}, {1000, 0}, {2000, 5}}},
      {"set-129", "POTM", rarities({43}), 7, {{10000, 0}, {100000, 10}, {150000, 15}, {200000, 30}, {250000, 50}}},
      {"set-108", "Premier League", league(13), 30, league_ladder({10, 400000, 800000, 1900000, 4000000})},
      {"set-100", "Barclays WSL", league(2216), 30, league_ladder({10, 200000, 725000, 1900000, 4000000})},
      {"set-111", "Ligue 1 McDonald's", league(16), 30, league_ladder({10, 75000, 275000, 1600000, 4000000})},
      {"set-115", "Arkema PL", league(2218), 30, league_ladder({10, 75000, 575000, 1800000, 4000000})},
      {"set-109", "LALIGA EA SPORTS", league(53), 30, league_ladder({10, 275000, 725000, 1900000, 4000000})},
      {"set-121", "Liga F Moeve", league(2222), 30, league_ladder({10, 125000, 625000, 1800000, 4000000})},
      {"set-103", "Serie A Enilive", league(31), 30, league_ladder({10, 100000, 425000, 1500000, 3500000})},
      {"set-122", "Bundesliga", league(19), 30, league_ladder({10, 100000, 400000, 1500000, 3500000})},
      {"set-120", "Frauen-Bundesliga", league(2215), 30, league_ladder({10, 50000, 200000, 1400000, 3500000})},
  };
  // The rarity sets lead the document and the league sets end it, in the order above.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The seven rarity rows match the front of the document, and the nine league rows match its
    // last nine sets. Row 7 maps to 128 − 16 + 7 = 119, and row 15 to 127.
    const auto& s = db.sets[i < 7 ? i : db.sets.size() - rows.size() + i];
    EXPECT_EQ(s.key, rows[i].key);
    EXPECT_EQ(s.name, rows[i].name);
    EXPECT_EQ(s.filter, rows[i].filter) << s.key;
    EXPECT_EQ(s.slots, rows[i].slots) << s.key;
    EXPECT_EQ(ladder_of(s), rows[i].ladder) << s.key;
  }

  const auto* birmingham = find_set(db, "set-76");
  ASSERT_TRUE(birmingham);
  EXPECT_EQ(birmingham->name, "Birmingham City");
  EXPECT_EQ(birmingham->category, "premier-league");
  EXPECT_EQ(birmingham->filter.club, 88u);
  EXPECT_EQ(birmingham->slots, 15u);
  // Birmingham City is one of the two verified sets and has a 15-slot ladder of its own.
  EXPECT_EQ(ladder_of(*birmingham), (Ladder{{10, 0}, {300, 0}, {500, 5}, {700, 8}, {1000, 15}}));
  EXPECT_TRUE(birmingham->verified);
  const auto* arsenal = find_set(db, "set-30");
  // Arsenal is a 20-slot club set and is not verified.
  EXPECT_EQ(arsenal->filter.club, 1u);
  EXPECT_EQ(arsenal->slots, 20u);
  EXPECT_FALSE(arsenal->verified);
}

TEST(SetDatabase, ClubSetsNamesTeamsSlotsAndTokenColumns) {
  const auto db = load_set_database();
  // key, name, team id, in document order.
  const std::vector<std::tuple<std::string, std::string, u64>> clubs = {
      {"set-30", "Arsenal", 1}, {"set-61", "Aston Villa", 2}, {"set-76", "Birmingham City", 88},
      {"set-22", "Bournemouth", 1943}, {"set-17", "Brentford", 1925}, {"set-26", "Brighton & Hove Albion", 1808},
      {"set-14", "Charlton", 89}, {"set-94", "Chelsea", 5}, {"set-71", "Coventry City", 1800},
      {"set-85", "Crystal Palace", 1799}, {"set-56", "Everton", 7}, {"set-54", "Fulham", 144},
      {"set-45", "Hull City", 1952}, {"set-6", "Ipswich Town", 94}, {"set-20", "Leeds United", 8},
      {"set-46", "Liverpool", 9}, {"set-25", "London City Lionesses", 132176}, {"set-49", "Manchester City", 10},
      {"set-44", "Manchester United", 11}, {"set-92", "Newcastle United", 13}, {"set-48", "Nottingham Forest", 14},
      {"set-86", "Sunderland", 106}, {"set-8", "Tottenham Hotspur", 18}, {"set-9", "West Ham", 116014},
      {"set-16", "Athletic Club", 448}, {"set-53", "Atlético de Madrid", 240}, {"set-12", "CA Osasuna", 479},
      {"set-81", "Celta de Vigo", 450}, {"set-89", "Costa Adeje Tenerife", 116332}, {"set-62", "Deportivo Alavés", 463},
      {"set-80", "Elche CF", 468}, {"set-40", "FC Badalona Women", 131125}, {"set-68", "FC Barcelona", 241},
      {"set-13", "Getafe CF", 1860}, {"set-11", "Granada CF", 110832}, {"set-24", "Levante UD", 1853},
      {"set-97", "Logroño United", 132629}, {"set-35", "Madrid CFF", 116334}, {"set-90", "Malaga CF", 573},
      {"set-91", "Rayo Vallecano", 480}, {"set-41", "RC Deportivo", 242}, {"set-2", "RCD Espanyol", 452},
      {"set-96", "Real Betis Balompié", 449}, {"set-74", "Real Madrid", 243}, {"set-79", "Real Racing Club", 456},
      {"set-42", "Real Sociedad", 457}, {"set-84", "SD Eibar", 116331}, {"set-32", "Sevilla FC", 481},
      {"set-69", "Valencia CF", 461}, {"set-5", "Villarreal CF", 483}, {"set-73", "1. FC Nürnberg", 171},
      {"set-65", "Bayer 04 Leverkusen", 32}, {"set-4", "Borussia Dortmund", 22},
      {"set-31", "Borussia Mönchengladbach", 23}, {"set-59", "Eintracht Frankfurt", 1824},
      {"set-10", "FC Augsburg", 100409}, {"set-52", "FC Bayern München", 115995}, {"set-15", "FC Köln", 31},
      {"set-64", "FC Union Berlin", 1831}, {"set-33", "FSV Mainz 05", 169}, {"set-67", "Hamburger SV", 28},
      {"set-28", "RB Leipzig", 112172}, {"set-21", "SC Freiburg", 25}, {"set-47", "SC Paderborn 07", 10030},
      {"set-57", "Schalke 04", 34}, {"set-38", "SV Elversberg", 580}, {"set-19", "TSG Hoffenheim", 10029},
      {"set-37", "VfB Stuttgart", 36}, {"set-88", "VfL Wolfsburg", 115998}, {"set-34", "Werder Bremen", 38},
      {"set-83", "Bergamo Calcio", 115845}, {"set-93", "Bologna", 189}, {"set-39", "Cagliari", 1842},
      {"set-63", "Como", 1745}, {"set-70", "Fiorentina", 110374}, {"set-123", "Frosinone", 111657},
      {"set-126", "Genoa", 110556}, {"set-119", "Juventus", 45}, {"set-124", "Lecce", 347},
      {"set-107", "Lombardia FC", 131682}, {"set-29", "Milano FC", 131681}, {"set-105", "Monza", 111811},
      {"set-112", "Napoli", 48}, {"set-125", "Parma", 50}, {"set-104", "Roma", 52}, {"set-118", "Sassuolo", 111974},
      {"set-110", "SS Lazio", 115841}, {"set-117", "Torino", 54}, {"set-106", "Udinese", 55},
      {"set-101", "Venezia", 205}, {"set-75", "AJ Auxerre", 57}, {"set-87", "Angers SCO", 1530},
      {"set-98", "AS Monaco", 69}, {"set-78", "ESTAC Troyes", 294}, {"set-77", "FC Fleury 91", 116036},
      {"set-60", "FC Lorient", 217}, {"set-23", "FC Nantes", 116417}, {"set-7", "Le Havre AC", 1738},
      {"set-82", "Le Mans FC", 1739}, {"set-43", "LOSC Lille", 65}, {"set-55", "Montpellier Hérault SC", 116037},
      {"set-1", "OGC Nice", 72}, {"set-18", "Olympique de Marseille", 219}, {"set-36", "Olympique Lyonnais", 66},
      {"set-3", "Paris FC", 111817}, {"set-95", "Paris Saint-Germain", 73}, {"set-66", "RC Lens", 64},
      {"set-51", "RC Strasbourg", 131724}, {"set-58", "Stade Brestois 29", 378}, {"set-27", "Stade Rennais FC", 74},
      {"set-72", "Toulouse FC", 1809}, {"set-50", "US Saint-Malo", 132861},
  };
  // These ten club sets have 20 slots; every other club set has 15.
  const std::set<std::string> twenty = {"set-30", "set-94", "set-46", "set-49", "set-44",
                                        "set-53", "set-68", "set-74", "set-52", "set-95"};
  // There are 24 + 26 + 20 + 20 + 22 = 112 club sets.
  ASSERT_EQ(clubs.size(), 112u);
  std::map<std::vector<u64>, int> columns;
  for (std::size_t i = 0; i < clubs.size(); ++i) {
    // Club sets follow the seven rarity sets, at indices 7 to 118.
    const auto& s = db.sets[7 + i];
    const auto& [key, name, team] = clubs[i];
    EXPECT_EQ(s.key, key);
    EXPECT_EQ(s.name, name);
    EXPECT_EQ(s.filter.club, team) << key;
    EXPECT_EQ(s.slots, twenty.contains(key) ? 20u : 15u) << key;
    if (s.slots == 20) {
      // All 20-slot sets share one token column.
      EXPECT_EQ(tokens_of(s), (std::vector<u64>{0, 0, 50, 70, 100})) << key;
    } else {
      ++columns[tokens_of(s)];
    }
  }
  // These counts add to 40 + 32 + 15 + 15 = 102, one for each 15-slot club set.
  const std::map<std::vector<u64>, int> expected = {{{0, 0, 5, 8, 15}, 40},
                                                    {{0, 0, 8, 10, 20}, 32},
                                                    {{0, 0, 15, 25, 40}, 15},
                                                    {{0, 0, 30, 50, 75}, 15}};
  EXPECT_EQ(columns, expected);
}

TEST(SetDatabase, ReaderDefaultsAndErrors) {
  // Unknown members are ignored at any level, and a null league reads as absent. A set without
  // grades, source or verified gets an empty list, "" and false.
  const auto ok = parse_set_database(R"({"syncLeagues":[1],"categories":[{"key":"c","name":"C","extra":1}],
    "sets":[{"key":"set-1","name":"A","category":"c","kind":"club","filter":{"league":null,"club":5},"slots":15,
             "unknown":{"x":[1,2]}},
            {"key":"set-2","name":"B","category":"c","kind":"league","filter":{},"slots":30,
             "grades":[{"grade":"D","score":10}]}],"$comment":"ignored","tagCap":10})");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_TRUE(ok->categories[0].club_leagues.empty());
  EXPECT_FALSE(ok->sets[0].filter.league);
  EXPECT_EQ(ok->sets[0].filter.club, 5u);
  EXPECT_TRUE(ok->sets[0].grades.empty());
  EXPECT_EQ(ok->sets[0].source, "");
  EXPECT_FALSE(ok->sets[0].verified);
  // A grade given without tokens gets 0.
  EXPECT_EQ(ok->sets[1].grades, (std::vector<GradeStep>{{"D", 10, 0}}));
  // An empty filter object has no criterion.
  EXPECT_FALSE(has_criterion(ok->sets[1].filter));
  EXPECT_TRUE(has_criterion(ok->sets[0].filter));

  // Each error message holds the dotted path of the bad member, such as "sets.0", followed by the
  // fault.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {R"({"categories":[],"sets":[]})", "missing member \"syncLeagues\""},
      {R"({"syncLeagues":[],"categories":[],"sets":[{"key":"k","name":"n","category":"c","kind":"club","slots":1}]})",
       "sets.0: missing member \"filter\""},
      {R"({"syncLeagues":[],"categories":[],"sets":[],"sets":[]})", "duplicate member \"sets\""},
      {R"({"syncLeagues":[-1],"categories":[],"sets":[]})", "syncLeagues.0: expected an unsigned 64-bit integer"},
      {R"({"syncLeagues":[],"categories":[{"key":"c","name":"C","clubLeagues":"13"}],"sets":[]})",
       "categories.0.clubLeagues: expected an array"},
      {R"({"syncLeagues":[],"categories":[],"sets":[]} x)", "parse error"},
  };
  for (const auto& [text, error] : bad) {
    const auto r = parse_set_database(text);
    // Every document here must be rejected, with a message holding the expected fragment.
    ASSERT_FALSE(r) << text;
    EXPECT_NE(r.error().find(error), std::string::npos) << r.error();
  }
}

TEST(SetDatabase, AnInvalidDocumentIsFatal) {
  // Forked, not re-executed: the child must write into this test's folder.
  GTEST_FLAG_SET(death_test_style, "fast");
  kvtest::TempDir dir;
  // XDG_DATA_HOME is set before the fork so the child writes its crash log into the temporary
  // folder.
  ASSERT_EQ(setenv("XDG_DATA_HOME", dir.path().c_str(), 1), 0);
  // The document has no "sets" member, so loading must end the process with fatal_exit_code.
  EXPECT_EXIT(load_set_database(R"({"syncLeagues":[],"categories":[]})"), ::testing::ExitedWithCode(fatal_exit_code),
              "");
  unsetenv("XDG_DATA_HOME");
  // The crash log sits under app.kestavo in the data folder and names the file and the missing
  // member.
  const auto log = kvtest::slurp(dir / "app.kestavo" / "crash.log");
  EXPECT_NE(log.find(":\ngallery-sets.json is invalid: missing member \"sets\"\n"), std::string::npos) << log;
}

TEST(SetFilter, MatchesByTheFirstCriterionGiven) {
  store::GalleryCard card;
  card.def_id = 1;
  card.league = 13;
  card.team = 7;
  card.rareflag = 3;
  card.holo = true;
  // Team 5 is linked to teams 7 and 9, and team 9 has no entry of its own.
  const TeamLinks links = {{5, {7, 9}}};
  const std::vector<u64> pl = {13, 2216};
  struct Case {
    SetFilter filter;
    std::vector<u64> club_leagues;
    bool matches;
  };
  // The card has league 13, team 7, rarity 3 and holo. Each case gives a filter, the category's
  // club leagues and the expected outcome.
  const std::vector<Case> cases = {
      {{13, {}, {}, false, false}, {}, true},
      {{53, {}, {}, false, false}, {}, false},
      {{53, 7, {}, false, false}, pl, false},   // league decides alone
      {{13, 99, {}, false, false}, {}, true},   // league decides alone
      {{{}, 7, {}, false, false}, pl, true},    // the club itself
      {{{}, 5, {}, false, false}, pl, true},    // a team linked with the club
      {{{}, 9, {}, false, false}, pl, false},   // links are looked up from the filter's club
      {{{}, 7, {}, false, false}, {53}, false}, // a league outside the category
      {{{}, 7, {}, false, false}, {}, false},   // no club leagues match nothing
      {{{}, {}, {}, false, true}, {}, true},
      {{{}, {}, {1}, true, false}, {}, true},   // holo before rarities
      {{{}, {}, {3, 12}, false, false}, {}, true},
      {{{}, {}, {12}, false, false}, {}, false},
      {{{}, {}, {}, false, false}, {}, false},  // no criterion matches nothing
  };
  // The case index is printed so that a failure points to its row.
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(set_filter_matches(card, cases[i].filter, cases[i].club_leagues, links), cases[i].matches) << i;

  store::GalleryCard no_team = card;
  no_team.team.reset();
  // A club filter does not match a card without a team.
  EXPECT_FALSE(set_filter_matches(no_team, {{}, 7, {}, false, false}, pl, links));
  store::GalleryCard plain = card;
  plain.holo = false;
  plain.rareflag.reset();
  // A card with neither holo nor a rarity matches neither a holo filter nor a rarity filter.
  EXPECT_FALSE(set_filter_matches(plain, {{}, {}, {3}, true, false}, {}, links));
  EXPECT_FALSE(set_filter_matches(plain, {{}, {}, {3}, false, false}, {}, links));
}

TEST(SetFilter, CandidatesCollectedCardsAndMaxBasePoints) {
  const auto birmingham = *find_set_by_key("set-76");  // club 88, 15 slots, premier-league
  Gallery gallery;
  // There are twenty cards: ids 99 down to 80 and scores 10 to 200. Even i are collected, and the
  // 200-point card is in league 53, outside the category's leagues.
  for (u64 i = 1; i <= 20; ++i) {
    store::GalleryCard c;
    c.def_id = 100 - i;  // descending ids: candidates come back ascending
    c.score = i * 10;
    c.collected = i % 2 == 0;
    c.league = i == 20 ? 53 : 13;  // one card outside the category's leagues
    c.team = 88;
    gallery[c.def_id] = c;
  }
  // set_candidates takes the club leagues from the set's category and keeps uncollected cards, so
  // only the league-53 card drops out, leaving 19.
  const auto candidates = set_candidates(birmingham, gallery, {});
  ASSERT_EQ(candidates.size(), 19u);
  EXPECT_TRUE(std::ranges::is_sorted(candidates, {}, &store::GalleryCard::def_id));
  const auto db = load_set_database();
  const auto collected = collected_set_cards(gallery, birmingham, find_category(db, "premier-league")->club_leagues, {});
  // Only the collected cards count, i = 2, 4, …, 18, nine in all; i = 20 is collected but in
  // league 53.
  EXPECT_EQ(collected.size(), 9u);  // 2, 4, ..., 18
  // The 15 best of scores 10..190.
  u64 expected = 0;
  for (u64 i = 5; i <= 19; ++i) expected += i * 10;
  // The 15 best of the 19 candidates count, uncollected ones too: scores 50 to 190, or 10 × 180 =
  // 1800.
  EXPECT_EQ(max_base_points(birmingham, gallery, {}), expected);

  auto potm = *find_set_by_key("set-129");  // rarity 43, 7 slots
  // No card has rarity 43, so nothing can be placed.
  EXPECT_EQ(max_base_points(potm, gallery, {}), 0u);
  gallery[5] = {.def_id = 5, .score = 40, .rareflag = 43};
  gallery[6] = {.def_id = 6, .score = 30, .rareflag = 43};
  // Two cards fill two of the seven slots: 40 + 30 = 70.
  EXPECT_EQ(max_base_points(potm, gallery, {}), 70u);

  SetDef orphan = birmingham;
  orphan.category = "no-such-category";
  // An unknown category supplies no club leagues, so no card matches.
  EXPECT_TRUE(set_candidates(orphan, gallery, {}).empty());
}

TEST(StoreHooks, TheStartUpCheckUsesTheDatabase) {
  kvtest::TempDir dir;
  store::Snapshot s;
  store::GalleryCard card{.def_id = 1, .score = 10, .collected = true, .league = 13, .team = 88};
  s.gallery[1] = card;
  s.set_list["set-76"] = {100, std::nullopt, 1};  // above four times the 10 points possible: dropped
  s.set_list["set-99"] = {100, std::nullopt, 1};  // no candidates at all: kept
  s.set_list["set-128"] = {100, std::nullopt, 1}; // not a set: kept
  store::SetObs obs;
  obs.verified = true;
  obs.slots = {{.points = 10}, {.points = 10}};  // two slots of 10, one card of 10: read again
  obs.identified = {{0, 1}};
  s.set_obs["set-76"] = obs;
  kvtest::spit(dir / "snapshot.json", store::snapshot_to_json(s));

  store::LoadOptions options;
  // load_check_hooks supplies the checks that use the set database.
  options.hooks = load_check_hooks();
  const auto handle = store::load_club_record(dir.path(), options);
  const auto lock = handle->lock();
  // set-99 and set-128 remain, and the set-76 entry is dropped.
  EXPECT_EQ(lock->snapshot.set_list.size(), 2u);
  EXPECT_FALSE(lock->snapshot.set_list.contains("set-76"));
  // The reading with two 10-point slots and only one 10-point card loses its verified mark and its
  // names.
  EXPECT_FALSE(lock->snapshot.set_obs.at("set-76").verified);
  EXPECT_TRUE(lock->snapshot.set_obs.at("set-76").identified.empty());
}

}  // namespace

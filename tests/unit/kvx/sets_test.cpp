/*
 * Checks kvx's set commands against the library functions they share with the program. sets lists
 * the built-in set database. summary and shopping on a data folder must print exactly the JSON
 * that summarize_set_by_key and compute_shopping_list give for the same club after
 * upgrade_snapshot, while the stored file stays byte for byte as it was.
 */
#include <gtest/gtest.h>

#include "gallery_sets/gallery_sets.hpp"
#include "json/json.hpp"
#include "model/gallery_inputs.hpp"
#include "model/set_summary.hpp"
#include "model/shopping.hpp"
#include "store/load.hpp"
#include "store/snapshot_json.hpp"
#include "support/club_gen.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace kv;

TEST(KvxSets, ListsTheDatabaseInDocumentOrder) {
  const auto r = kvtest::run_kvx({"sets"});
  EXPECT_EQ(r.status, 0);
  // One line per set, 128 in all, in the database's document order rather than sorted by key, as
  // the first two lines, set-127 then set-99, show.
  EXPECT_EQ(std::ranges::count(r.out, '\n'), 128);
  EXPECT_TRUE(r.out.starts_with("set-127 rarities rarity 10 false\nset-99 rarities rarity 20 false\n"));
  EXPECT_NE(r.out.find("\nset-76 premier-league club 15 true\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nset-116 rarities rarity 5 true\n"), std::string::npos);
  EXPECT_TRUE(r.out.ends_with("\nset-120 leagues league 30 false\n"));
}

TEST(KvxSets, SummaryAndShoppingOfADataFolder) {
  kvtest::TempDir dir;
  // A record of the oldest layout: the start-up upgrade clears its items and first-owner facts,
  // and kvx judges it as the program does after that, without writing anything.
  const auto stored = kvtest::generate_club({.seed = 5, .cards = 600});
  // The generated club has schema 0, so upgrade_snapshot has work to do on it.
  ASSERT_EQ(stored.schema, 0u);
  const std::string text = store::snapshot_to_json(stored);
  kvtest::spit(dir / "snapshot.json", text);
  store::Snapshot club = stored;
  // The expected values come from an upgraded copy; the stored file is compared with the original
  // text after the loop, which shows that kvx upgrades only in memory.
  store::upgrade_snapshot(club);
  const auto db = gallery_sets::load_set_database();
  bool upgrade_shows = false;
  for (const std::string key : {"set-76", "set-108", "set-116", "set-99"}) {
    const auto summary = kvtest::run_kvx({"summary", dir.path().string(), key});
    EXPECT_EQ(summary.status, 0);
    EXPECT_EQ(summary.out, json::to_string(*model::summarize_set_by_key(db, club, key)) + "\n") << key;
    // Records whether any of the four sets reads differently before and after the upgrade; without
    // such a set the test could not tell an upgrading kvx from one that skips the upgrade.
    upgrade_shows |= summary.out != json::to_string(*model::summarize_set_by_key(db, stored, key)) + "\n";
    const auto shopping = kvtest::run_kvx({"shopping", dir.path().string(), key});
    EXPECT_EQ(shopping.status, 0);
    EXPECT_EQ(shopping.out,
              json::to_string(model::compute_shopping_list(db, model::gallery_inputs_from(club, 0), key)) + "\n")
        << key;
  }
  EXPECT_TRUE(upgrade_shows) << "the upgrade changes none of these sets: pick others";
  EXPECT_EQ(kvtest::slurp(dir / "snapshot.json"), text);
  // For a key the database lacks, shopping prints null, while summary fails with status 1 and
  // names the key.
  EXPECT_EQ(kvtest::run_kvx({"shopping", dir.path().string(), "set-128"}).out, "null\n");
  const auto unknown = kvtest::run_kvx({"summary", dir.path().string(), "set-128"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, "error: no set \"set-128\" in the set database\n");
  const auto missing = kvtest::run_kvx({"summary", (dir / "nowhere").string(), "set-76"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(missing.out.starts_with("error: ")) << missing.out;
  // summary without a set key is a usage error, status 2.
  EXPECT_EQ(kvtest::run_kvx({"summary", dir.path().string()}).status, 2);
}

}  // namespace

#include <gtest/gtest.h>

#include <filesystem>

#include "json/json.hpp"
#include "store/snapshot_json.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace {

using kv::store::GalleryCard;

GalleryCard card(kv::u64 id, const char* name, kv::u64 rating, kv::u64 score) {
  GalleryCard c;
  c.def_id = id;
  c.name = name;
  c.rating = rating;
  c.score = score;
  c.collected = true;
  c.rareflag = 72;
  return c;
}

TEST(KvxGallery, FoldsNames) {
  const auto r = kvtest::run_kvx({"fold", "Øbergsen", "Großmann", "Ñandú Júnior 2", "12"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "obergsen\ngrossmann\nnandujunior\n\n");
  EXPECT_EQ(kvtest::run_kvx({"fold"}).status, 2);
}

TEST(KvxGallery, MatchesNamesAndPrintsTheOverview) {
  kvtest::TempDir dir;
  kv::store::Snapshot s;
  s.gallery[7] = card(7, "Müller", 85, 120);
  s.gallery[8] = card(8, "Varnholt", 80, 90);
  s.gallery[9] = card(9, "Duran", 70, 40);
  s.gallery[10] = card(10, "Dúran", 71, 41);
  kvtest::spit(dir / "snapshot.json", kv::store::snapshot_to_json(s));

  const auto r = kvtest::run_kvx({"match", dir.path().string(), "Muller", "J. Varnholt", "Duran", "Nobody"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "{\"read\":\"Muller\",\"card\":{\"def_id\":7,\"name\":\"Müller\",\"rating\":85,\"score\":120}}\n"
            "{\"read\":\"J. Varnholt\",\"card\":{\"def_id\":8,\"name\":\"Varnholt\",\"rating\":80,\"score\":90}}\n"
            "{\"read\":\"Duran\",\"card\":null}\n"
            "{\"read\":\"Nobody\",\"card\":null}\n");

  const auto overview = kvtest::run_kvx({"overview", dir.path().string()});
  EXPECT_EQ(overview.status, 0);
  ASSERT_TRUE(overview.out.ends_with("\n"));
  EXPECT_EQ(overview.out.find('\n'), overview.out.size() - 1);  // one line
  const auto v = kv::json::parse(overview.out);
  ASSERT_TRUE(v);
  ASSERT_EQ(v->size(), 7u);
  const auto& heroes = (*v)[0]["sets"][2];
  EXPECT_EQ(heroes["key"], "set-102");
  EXPECT_EQ(heroes["collected"], 4);
  EXPECT_EQ(heroes["base"], 291);  // the best five: all four cards (scores 120, 90, 41, 40)

  const auto missing = kvtest::run_kvx({"overview", (dir / "none").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(missing.out.starts_with("error: ")) << missing.out;
}

// The overlay's browser tests draw the fixture club's overview as checked in; it must stay what
// the core computes from that club, or the view would be tested against shapes the core no
// longer writes (after a change: python3 web/tests/fixtures/make_club.py, then kvx overview).
TEST(KvxGallery, TheOverlaysFixtureOverviewIsWhatTheCoreComputes) {
  const std::filesystem::path fixtures = KVX_SOURCE_DIR "/web/tests/fixtures";
  const auto r = kvtest::run_kvx({"overview", (fixtures / "club").string()});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.out == kvtest::slurp(fixtures / "overview.json"))
      << "web/tests/fixtures/overview.json differs from `kvx overview web/tests/fixtures/club`";
  // The swap that takes out a card known only by its slot carries that slot's id above 2^53.
  EXPECT_NE(r.out.find("\"out\":{\"def_id\":18446744073709551614,"), std::string::npos);
}

// The side panel's browser tests draw the fixture club's "Buy next" lists: of its followed set,
// and of its 30-slot set (after a change of the club: kvx shopping web/tests/fixtures/club KEY).
TEST(KvxGallery, ThePanelsFixtureListsAreWhatTheCoreComputes) {
  const std::filesystem::path fixtures = KVX_SOURCE_DIR "/web/tests/fixtures";
  for (const auto& [key, file] : {std::pair{"set-102", "shopping.json"}, std::pair{"set-108", "shopping-set-108.json"}}) {
    SCOPED_TRACE(key);
    const auto r = kvtest::run_kvx({"shopping", (fixtures / "club").string(), key});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(r.out == kvtest::slurp(fixtures / file))
        << "web/tests/fixtures/" << file << " differs from `kvx shopping web/tests/fixtures/club " << key << "`";
  }
  // The lists hold what the panel's cases need: entries, swaps, one out by its slot alone, and a
  // best selection of 30 cards.
  const auto followed = kvtest::slurp(fixtures / "shopping.json");
  EXPECT_NE(followed.find("\"swaps\":[{"), std::string::npos);
  EXPECT_NE(followed.find("\"slot\":1,"), std::string::npos);
  EXPECT_NE(kvtest::slurp(fixtures / "shopping-set-108.json").find("\"slots\":30,"), std::string::npos);
}

}  // namespace

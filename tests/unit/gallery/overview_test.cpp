/*
 * Tests the gallery overview, which has one entry per set category, each listing its sets'
 * summaries in database order. OverviewRefresher rebuilds only the summaries whose inputs changed,
 * and after random record changes its result must match a full build. OverviewCache and
 * ShoppingCache refuse results older than the one they hold. GalleryModel's pass reads the shared
 * store, fills both caches and sends a "gallery-updated" event carrying the counter. The pass runs
 * against a fake application and must leave the store's lock free while it computes.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "gallery/overview.hpp"
#include "platform/fake/fake_app.hpp"
#include "support/club_gen.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace kv;
using gallery::GalleryOverview;
using model::GalleryInputs;

kvtest::ClubOptions small_club(u64 seed) {
  kvtest::ClubOptions o;
  o.seed = seed;
  o.cards = 300;
  return o;
}

// The counter stamps the inputs and reappears as the counter of cached results, marking which
// record state they came from.
std::shared_ptr<const GalleryInputs> inputs_of(const store::Snapshot& s, u64 counter) {
  return std::make_shared<const GalleryInputs>(model::gallery_inputs_from(s, counter));
}

TEST(BuildGalleryOverview, EveryCategoryWithItsSetsInDatabaseOrder) {
  const auto db = gallery_sets::load_set_database();
  const store::Snapshot s = kvtest::generate_club(small_club(1));
  const GalleryOverview overview = gallery::build_gallery_overview(*inputs_of(s, 0));
  // There is one overview entry per database category, in the same order.
  ASSERT_EQ(overview.size(), db.categories.size());
  std::size_t sets = 0;
  std::size_t next = 0;
  for (std::size_t c = 0; c < overview.size(); ++c) {
    EXPECT_EQ(overview[c].key, db.categories[c].key);
    EXPECT_EQ(overview[c].name, db.categories[c].name);
    for (const auto& summary : overview[c].sets) {
      // Sets come category by category in the document, so database order is kept throughout.
      EXPECT_EQ(summary.key, db.sets[next++].key);
      ++sets;
    }
  }
  // All 128 database sets appear across the categories, each once and in order.
  EXPECT_EQ(sets, 128u);
  const std::string text = json::to_string(overview);
  // The JSON form begins with the rarities category and its first set's best_model member.
  EXPECT_TRUE(text.starts_with(R"([{"key":"rarities","name":"Rarities","sets":[{"best_model":)")) << text.substr(0, 80);
}

// One random change of the kind a sync or an in-game read makes.
void mutate(store::Snapshot& s, kvtest::Rng& rng, const gallery_sets::SetsFile& db) {
  std::vector<store::DefId> ids;
  for (const auto& [id, card] : s.gallery) ids.push_back(id);
  const store::DefId id = rng.pick(ids);
  auto& card = s.gallery.at(id);
  // There are twelve outcomes: cases 0 to 10 each make one kind of change, and 11 falls to the
  // default.
  switch (rng.below(12)) {
    case 0: card.score += 10 * (1 + rng.below(5)); break;
    case 1: card.collected = !card.collected; break;
    case 2: card.team = rng.percent(50) ? std::optional<u64>(10) : std::nullopt; break;
    case 3: s.gallery.erase(id); break;
    case 4: {
      auto fresh = kvtest::random_card(rng, 0xABC0000 + rng.below(1000), db);
      fresh.collected = true;
      s.gallery[fresh.def_id] = fresh;
      break;
    }
    case 5:
      // erase returns 0 when the id is absent, and then the id is inserted instead, so this case
      // toggles membership.
      if (!s.first_owner.erase(id)) s.first_owner.insert(id);
      break;
    case 6: s.first_owner_scanned[id] = rng.percent(50); break;
    case 7: s.prices[id] = {100 + rng.below(900), 1, 2, std::nullopt}; break;
    case 8: {
      const auto& set = rng.pick(db.sets);
      auto& obs = s.set_obs[set.key];
      obs.verified = true;
      // The new slot takes the chosen card's score as its points, so the reading can match a real
      // card.
      obs.slots.push_back(store::SlotObs{static_cast<u32>(card.score), {}, {}, rng.percent(50), {}, false});
      obs.total = static_cast<u32>(rng.below(5000));
      break;
    }
    case 9: s.set_list[rng.pick(db.sets).key] = {static_cast<u32>(rng.below(100'000)), std::nullopt, 5}; break;
    case 10: s.team_links[1].push_back(rng.pick(std::vector<u64>{2, 5, 9, 10, 11})); break;
    default: s.first_owner_club_no.insert(id); break;
  }
}

TEST(OverviewRefresher, ReusingSummariesGivesTheFullResult) {
  const auto db = gallery_sets::load_set_database();
  for (const u64 seed : {2, 3}) {
    store::Snapshot s = kvtest::generate_club(small_club(seed));
    kvtest::Rng rng(seed * 7919);
    gallery::OverviewRefresher refresher;
    refresher.refresh(inputs_of(s, 0));
    // The first refresh has no earlier summaries, so all 128 sets are computed.
    EXPECT_EQ(refresher.last_recomputed(), 128u);
    for (u64 step = 1; step <= 12; ++step) {
      // Every fourth step applies three changes at once; the other steps apply one.
      const std::size_t changes = step % 4 == 0 ? 3 : 1;
      for (std::size_t i = 0; i < changes; ++i) mutate(s, rng, db);
      const auto inputs = inputs_of(s, step);
      const auto refreshed = refresher.refresh(inputs);
      // At every step the reused result must equal a full build from the same inputs.
      ASSERT_EQ(*refreshed, gallery::build_gallery_overview(db, *inputs)) << "seed " << seed << " step " << step;
      // Even after three changes, some summaries must be reused.
      EXPECT_LT(refresher.last_recomputed(), 128u) << "seed " << seed << " step " << step;
    }
    // Nothing changed: nothing recomputed.
    refresher.refresh(inputs_of(s, 99));
    // The same record under a new counter reuses every summary.
    EXPECT_EQ(refresher.last_recomputed(), 0u);
  }
}

TEST(Caches, NeverGoBackToOlderData) {
  gallery::OverviewCache overview;
  EXPECT_FALSE(overview.get());
  const auto a = std::make_shared<const GalleryOverview>();
  // An offer with the held counter is accepted again, while an older one is refused.
  EXPECT_TRUE(overview.offer(5, a));
  EXPECT_FALSE(overview.offer(4, a));
  EXPECT_TRUE(overview.offer(5, a));
  // replace takes a lower counter, and get then shows it.
  overview.replace(1, a);  // the model thread replaces without comparing
  EXPECT_EQ(overview.get()->counter, 1u);

  gallery::ShoppingCache shopping;
  const auto list = std::make_shared<const model::ShoppingList>();
  EXPECT_TRUE(shopping.offer("set-1", 7, list));
  EXPECT_FALSE(shopping.offer("set-1", 6, list));
  EXPECT_FALSE(shopping.get("set-2"));
  // The shopping cache holds one set. An offer for another key is taken whatever its counter, and
  // get answers only for the held key.
  EXPECT_TRUE(shopping.offer("set-2", 1, list));  // another set replaces it
  EXPECT_EQ(shopping.get("set-2")->counter, 1u);
}

// The model thread's pass over a record shared as the application shares it.
struct ModelRig {
  kvtest::TempDir dir;
  fake::FakeApp app{dir.path()};
  store::StoreHandle store;
  gallery::FollowedSet followed;
  gallery::OverviewCache overview;
  gallery::ShoppingCache shopping;
  gallery::GalleryModel model;

  // Members are initialized in declaration order, so dir exists before app and store use its path,
  // and model is built last from references to the others.
  explicit ModelRig(u64 seed = 4)
      : store(make_store(seed, dir.path())), model(gallery::GalleryModelDeps{app, store, followed, overview, shopping}) {}

  static store::StoreHandle make_store(u64 seed, const std::filesystem::path& data_dir) {
    store::Store s;
    s.snapshot = kvtest::generate_club(small_club(seed));
    s.data_dir = data_dir;
    return store::make_store_handle(std::move(s));
  }
  std::vector<std::string> updates() const {
    std::vector<std::string> out;
    // Each payload is the counter the pass published.
    for (const auto& e : app.events_named("gallery-updated")) out.push_back(e.payload);
    return out;
  }
  void change_record() {
    // The score change and the counter raise happen under one lock.
    auto lock = store->lock();
    auto& card = lock->snapshot.gallery.begin()->second;
    card.score += 10;
    lock->change_counter.raise();
  }
};

TEST(GalleryModel, FirstPassComputesThenOnlyChangesDo) {
  ModelRig rig;
  EXPECT_TRUE(rig.model.pass());
  // The first pass always computes and publishes counter 0.
  EXPECT_EQ(rig.updates(), (std::vector<std::string>{"0"}));
  const auto first = rig.overview.get();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->counter, 0u);
  EXPECT_FALSE(rig.shopping.get());  // no followed set: the shopping cache is never touched

  EXPECT_FALSE(rig.model.pass());  // nothing changed: nothing sent
  EXPECT_EQ(rig.updates().size(), 1u);

  rig.change_record();
  EXPECT_TRUE(rig.model.pass());
  EXPECT_EQ(rig.updates(), (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(rig.overview.get()->counter, 1u);
  // After one change the cached overview equals a fresh build from the store's current inputs.
  EXPECT_EQ(*rig.overview.get()->overview, gallery::build_gallery_overview(gallery::snapshot_gallery_inputs(*rig.store)));
}

TEST(GalleryModel, AChangedFollowedSetRecomputesOnlyItsList) {
  ModelRig rig;
  rig.model.pass();
  const auto overview = rig.overview.get()->overview;

  rig.followed.set("set-30");
  EXPECT_TRUE(rig.model.pass());
  EXPECT_EQ(rig.overview.get()->overview, overview);  // the same overview, not recomputed
  const auto list = rig.shopping.get("set-30");
  ASSERT_TRUE(list);
  // The list carries the counter of the record state it was computed from.
  EXPECT_EQ(list->counter, 0u);
  EXPECT_EQ(list->list->key, "set-30");
  EXPECT_EQ(rig.updates().size(), 2u);

  // A key that names no set leaves the cache as it was; the event is still sent.
  rig.followed.set("set-128");
  EXPECT_TRUE(rig.model.pass());
  EXPECT_TRUE(rig.shopping.get("set-30"));
  EXPECT_EQ(rig.updates().size(), 3u);
  // Neither the followed key nor the record changed since the last pass, so it reports nothing.
  EXPECT_FALSE(rig.model.pass());

  // Back to no followed set: a change of key, so one more pass.
  rig.followed.set(std::nullopt);
  EXPECT_TRUE(rig.model.pass());
  EXPECT_EQ(rig.updates().size(), 4u);
}

TEST(GalleryModel, TheRecordStaysFreeWhileItComputes) {
  ModelRig rig;
  // While the pass computes, another thread takes the record's lock and changes it.
  bool locked_meanwhile = false;
  std::thread other;
  // The hook runs inside the pass, after the inputs are copied and before computing.
  rig.model.before_compute = [&] {
    std::promise<void> done;
    auto finished = done.get_future();
    other = std::thread([&] {
      rig.change_record();
      done.set_value();
    });
    // Only a failure waits out the limit: a held lock would keep the other thread blocked.
    locked_meanwhile = finished.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  };
  EXPECT_TRUE(rig.model.pass());
  // The thread is started inside the hook, so it is joined only after the pass returns.
  other.join();
  EXPECT_TRUE(locked_meanwhile);
  EXPECT_EQ(rig.overview.get()->counter, 0u);  // computed on the copies taken before the change

  rig.model.before_compute = nullptr;
  // With the hook cleared, the next pass sees the other thread's change and publishes counter 1.
  EXPECT_TRUE(rig.model.pass());
  EXPECT_EQ(rig.overview.get()->counter, 1u);
  EXPECT_EQ(rig.updates(), (std::vector<std::string>{"0", "1"}));
}

}  // namespace

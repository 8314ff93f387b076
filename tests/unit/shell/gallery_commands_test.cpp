// gallery_overview and shopping_list: when the caches answer, when a computation runs, and what
// it leaves in the cache, with the change counters set by hand.
#include <gtest/gtest.h>

#include <future>

#include "lib/commands/gallery.hpp"
#include "lib/commands/handlers.hpp"
#include "shell_rig.hpp"

namespace kv::lib {
namespace {

using gallery::GalleryOverview;
using store::DefId;
using model::ShoppingList;
using platform::CommandReply;

constexpr const char* heroes = "set-102";  // five slots of rarity 72
constexpr const char* icons = "set-101";

class GalleryCommands : public ::testing::Test, public ShellRig {
 protected:
  GalleryCommands() { fresh(); }

  // A new application state over a small record of Heroes cards, with empty caches.
  void fresh() {
    store::Store s;
    for (DefId id = 1; id <= 8; ++id) {
      auto& c = s.snapshot.gallery[id];
      c.def_id = id;
      c.score = 10 * id;
      c.collected = id % 3 != 0;
      c.rareflag = 72;
      c.name = "Card " + std::to_string(id);
    }
    start(std::move(s), false);
  }

  // Raises the record's change counter to n.
  void record_at(u64 n) {
    auto lock = app->store()->lock();
    while (lock->change_counter.load() < n) lock->change_counter.raise();
  }
  Ctx ctx() { return Ctx{*app, "overlay"}; }

  // What a computation from the current record gives.
  std::string computed_overview() {
    return json::to_string(gallery::build_gallery_overview(gallery::snapshot_gallery_inputs(*app->store())));
  }
  std::string computed_list(std::string_view key) {
    return json::to_string(model::compute_shopping_list(gallery::snapshot_gallery_inputs(*app->store()), key));
  }

  // Entries that no computation gives, to tell a cached answer from a computed one.
  static std::shared_ptr<const GalleryOverview> marked_overview() {
    return std::make_shared<const GalleryOverview>(GalleryOverview{{"marked", "Marked", {}}});
  }
  static std::shared_ptr<const ShoppingList> marked_list(std::string_view key) {
    ShoppingList l;
    l.key = key;
    l.name = "marked";
    return std::make_shared<const ShoppingList>(l);
  }

};

TEST_F(GalleryCommands, OverviewCacheRules) {
  const std::string marked = json::to_string(*marked_overview());
  struct Case {
    const char* name;
    bool task;                       // the worker's computation itself rather than the command
    std::optional<u64> cache;        // counter of a marked entry; none: empty cache
    u64 record;                      // the record's change counter
    bool answers_marked;             // the answer is the cached entry
    u64 cache_after;                 // the counter stored afterwards
    bool cache_marked_after;         // the marked entry is still there
  };
  const Case cases[] = {
      {"an older cache answers unchanged", false, 5, 7, true, 5, true},
      {"a newer cache answers too", false, 9, 7, true, 9, true},
      {"an empty cache computes and stores", false, std::nullopt, 7, false, 7, false},
      {"computation over an equal counter replaces", true, 7, 7, false, 7, false},
      {"computation over an older counter replaces", true, 6, 7, false, 7, false},
      {"computation over a newer counter leaves it", true, 8, 7, false, 8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    record_at(c.record);
    if (c.cache) app->overview_cache.replace(*c.cache, marked_overview());
    const std::string expected = c.answers_marked ? marked : computed_overview();
    if (c.task) {
      EXPECT_EQ(*gallery_overview_task(*app).json, expected);
    } else {
      auto context = ctx();
      EXPECT_EQ(cmd_gallery_overview(context), expected);
    }
    const auto entry = app->overview_cache.get();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->counter, c.cache_after);
    EXPECT_EQ(*entry->json == marked, c.cache_marked_after);
    EXPECT_EQ(*entry->json, json::to_string(*entry->overview));
  }
  // A computed overview answers from the cache next time, even after the record moved on.
  fresh();
  auto context = ctx();
  const Reply first = cmd_gallery_overview(context);
  const auto stored = app->overview_cache.get()->overview;
  record_at(12);
  EXPECT_EQ(cmd_gallery_overview(context), first);
  EXPECT_EQ(app->overview_cache.get()->overview, stored) << "nothing was computed";
}

TEST_F(GalleryCommands, ShoppingListCacheRules) {
  const auto call = [&](std::optional<std::string> key) {
    auto context = ctx();
    return cmd_shopping_list(context, std::move(key));
  };
  const auto cached = [&] { return app->shopping_cache.get(); };

  // No key and no followed set: null, and nothing is computed or stored.
  EXPECT_EQ(call(std::nullopt), "null");
  EXPECT_FALSE(cached());
  // No key: the followed set's list.
  app->followed_set.set(heroes);
  record_at(3);
  EXPECT_EQ(call(std::nullopt), computed_list(heroes));
  EXPECT_EQ(cached()->key, heroes);
  EXPECT_EQ(cached()->counter, 3u);

  // A cached set answers whatever the record's counter says since.
  app->shopping_cache.replace(heroes, 1, marked_list(heroes));
  record_at(7);
  EXPECT_EQ(call(heroes), json::to_string(*marked_list(heroes)));
  EXPECT_EQ(call(std::nullopt), json::to_string(*marked_list(heroes)));

  // Keys that name no set (letter case counts, the empty key too): null, the entry stays.
  for (const char* key : {"SET-102", "", "set-9999"}) {
    EXPECT_EQ(call(std::string(key)), "null") << key;
    EXPECT_EQ(cached()->counter, 1u) << key;
  }

  // Another set computes and takes the one entry; the first set then computes again.
  EXPECT_EQ(call(icons), computed_list(icons));
  EXPECT_EQ(cached()->key, icons);
  EXPECT_EQ(cached()->counter, 7u);
  EXPECT_EQ(call(heroes), computed_list(heroes));
  EXPECT_EQ(cached()->key, heroes);
}

TEST_F(GalleryCommands, ShoppingListComputationKeepsTheNewerListOfItsSet) {
  struct Case {
    const char* name;
    const char* cache_key;
    u64 cache;
    bool marked_after;  // the marked entry is still there afterwards
  };
  const Case cases[] = {
      {"same set, newer counter: left", heroes, 8, true},
      {"same set, equal counter: replaced", heroes, 7, false},
      {"same set, older counter: replaced", heroes, 6, false},
      {"another set, newer counter: replaced", icons, 9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    record_at(7);
    app->shopping_cache.replace(c.cache_key, c.cache, marked_list(c.cache_key));
    const auto list = shopping_list_task(*app, heroes);
    ASSERT_TRUE(list);
    EXPECT_EQ(json::to_string(*list), computed_list(heroes)) << "the computed list is answered in every case";
    const auto entry = app->shopping_cache.get();
    EXPECT_EQ(entry->list->name == "marked", c.marked_after);
    if (!c.marked_after) {
      EXPECT_EQ(entry->key, heroes);
      EXPECT_EQ(entry->counter, 7u);
    }
  }
  // A key of no set leaves the cache alone.
  EXPECT_EQ(shopping_list_task(*app, "set-9999"), nullptr);
  EXPECT_EQ(app->shopping_cache.get()->key, heroes);
}

// Both run as tasks on the two workers of the runtime and compute on the worker that runs the
// call: calls that fill every worker still answer.
TEST_F(GalleryCommands, CallsThatFillEveryWorkerAnswer) {
  std::vector<std::future<CommandReply>> answers;
  for (int i = 0; i < 4; ++i) {
    auto promise = std::make_shared<std::promise<CommandReply>>();
    answers.push_back(promise->get_future());
    const char* name = i % 2 ? "shopping_list" : "gallery_overview";
    dispatch(*app, "overlay", name, R"({"key":"set-102"})", [promise](CommandReply r) { promise->set_value(std::move(r)); });
  }
  for (std::size_t i = 0; i < answers.size(); ++i) {
    ASSERT_EQ(answers[i].wait_for(std::chrono::seconds(60)), std::future_status::ready) << "call " << i;
    EXPECT_EQ(answers[i].get(), i % 2 ? computed_list(heroes) : computed_overview());
  }
}

}  // namespace
}  // namespace kv::lib

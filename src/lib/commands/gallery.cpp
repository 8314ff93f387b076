// Gallery overview and "Buy next" list. Both run as tasks: from the cache when it holds an
// answer (whatever the record's counter says since; the gallery model thread keeps the caches
// current), else computed on this task's own thread. Replies are written outside every lock: an
// overview's text once, when its cache entry is made.
#include "lib/commands/gallery.hpp"

#include "lib/app_state.hpp"
#include "lib/commands/handlers.hpp"

namespace kv::lib {

gallery::OverviewCache::Entry gallery_overview_task(AppState& app) {
  const model::GalleryInputs inputs = gallery::snapshot_gallery_inputs(*app.store());
  auto entry = gallery::OverviewCache::make(
      inputs.counter, std::make_shared<const gallery::GalleryOverview>(gallery::build_gallery_overview(inputs)));
  (void)app.overview_cache.offer(entry);
  return entry;
}

std::shared_ptr<const model::ShoppingList> shopping_list_task(AppState& app, std::string_view key) {
  const model::GalleryInputs inputs = gallery::snapshot_gallery_inputs(*app.store());
  auto list = model::compute_shopping_list(inputs, key);
  if (!list) return nullptr;
  auto shared = std::make_shared<const model::ShoppingList>(std::move(*list));
  (void)app.shopping_cache.offer(std::string(key), inputs.counter, shared);
  return shared;
}

Reply cmd_gallery_overview(Ctx& ctx) {
  auto entry = ctx.app.overview_cache.get();
  if (!entry) entry = gallery_overview_task(ctx.app);
  return *entry->json;
}

Reply cmd_shopping_list(Ctx& ctx, std::optional<std::string> key) {
  if (!key) key = ctx.app.followed_set.get();
  if (!key) return reply_null();
  std::shared_ptr<const model::ShoppingList> list;
  if (auto cached = ctx.app.shopping_cache.get(*key)) list = std::move(cached->list);
  else list = shopping_list_task(ctx.app, *key);
  if (!list) return reply_null();
  return reply_record(*list);
}

}  // namespace kv::lib

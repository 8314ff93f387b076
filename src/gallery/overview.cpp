/*
 * Builds the gallery overview, a summary of each set grouped by the set database's categories, and
 * keeps it current from a polling thread. `build` walks the categories in database order and
 * either summarizes each set from the inputs or copies the summary at the same category and
 * position from an earlier overview. `OverviewRefresher` supplies that earlier overview and a keep
 * rule taken from `touched_sets`, which compares the previous inputs with the new ones.
 * `GalleryModel::pass` reads the change counter and the followed set, copies the inputs, refreshes
 * the overview and shopping caches and then emits the update event. Each cache guards one optional
 * entry with its own mutex.
 */
#include "gallery/overview.hpp"

#include <algorithm>
#include <set>

#include "gallery_sets/set_filter.hpp"

namespace kv::gallery {

namespace {

using gallery_sets::CategoryDef;
using gallery_sets::SetDef;
using model::GalleryInputs;

// Gives a pointer to the mapped value, or nullptr when the key is absent, so callers can test
// presence and compare values in one step; the pointer is valid only while the map is unchanged.
template <class Map>
const typename Map::mapped_type* find_in(const Map& map, const typename Map::key_type& key) {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

// The cards come from the set's filter applied to the gallery with the team links; the observation
// and the set-list row are passed as null when the set has none.
model::SetSummary summarize(const SetDef& set, const CategoryDef& category, const GalleryInputs& in) {
  const auto cards = gallery_sets::set_candidates(set, category, in.gallery, in.team_links);
  return model::summarize_set(set, cards, in.facts(), in.prices, find_in(in.set_obs, set.key),
                              find_in(in.set_list, set.key));
}

// Calls changed(key) for every key whose entry is in only one of two ordered maps or differs.
template <class K, class V, class F>
void diff_maps(const std::map<K, V>& a, const std::map<K, V>& b, F changed) {
  auto i = a.begin();
  auto j = b.begin();
  // Merge walk over both key-ordered maps, reporting each differing key once. For example,
  // a={1:x,3:y} and b={3:z,4:w} report 1, then 3 only if y differs from z, then 4.
  while (i != a.end() || j != b.end()) {
    if (j == b.end() || (i != a.end() && i->first < j->first)) {
      changed(i->first);
      ++i;
    } else if (i == a.end() || j->first < i->first) {
      changed(j->first);
      ++j;
    } else {
      if (!(i->second == j->second)) changed(i->first);
      ++i;
      ++j;
    }
  }
}

// Every key in exactly one of the two sets is reported in ascending order; a key in both is never
// reported, since a set holds no value to compare.
template <class K, class F>
void diff_sets(const std::set<K>& a, const std::set<K>& b, F changed) {
  std::vector<K> out;
  std::ranges::set_symmetric_difference(a, b, std::back_inserter(out));
  for (const K& k : out) changed(k);
}

// Which sets' summaries can differ between two inputs. A summary reads only the set's own cards
// (with their facts and prices), the set's observation and set-list row, and, for a club set,
// the team links of its club.
std::vector<bool> touched_sets(const gallery_sets::SetsFile& db, const GalleryInputs& old_in,
                               const GalleryInputs& new_in) {
  // categories caches each set's category for the card loop below; a set whose category is not
  // found can still be touched by its observation, row or links, but never by a card change.
  std::vector<bool> touched(db.sets.size(), false);
  std::vector<const CategoryDef*> categories(db.sets.size(), nullptr);
  for (std::size_t i = 0; i < db.sets.size(); ++i) {
    const SetDef& set = db.sets[i];
    categories[i] = gallery_sets::find_category(db, set.category);
    const auto* old_obs = find_in(old_in.set_obs, set.key);
    const auto* new_obs = find_in(new_in.set_obs, set.key);
    const auto* old_row = find_in(old_in.set_list, set.key);
    const auto* new_row = find_in(new_in.set_list, set.key);
    // Touched when the observation appears, disappears or changes value; the next line applies the
    // same test to the set-list row.
    if ((old_obs == nullptr) != (new_obs == nullptr) || (old_obs && !(*old_obs == *new_obs))) touched[i] = true;
    if ((old_row == nullptr) != (new_row == nullptr) || (old_row && !(*old_row == *new_row))) touched[i] = true;
    if (set.filter.club && !set.filter.league) {  // a league filter decides before a club filter
      const auto* old_links = find_in(old_in.team_links, *set.filter.club);
      const auto* new_links = find_in(new_in.team_links, *set.filter.club);
      if ((old_links == nullptr) != (new_links == nullptr) || (old_links && *old_links != *new_links)) {
        touched[i] = true;
      }
    }
  }

  // Ordered set, so a card changed in several sources (card, the three first-owner maps, the two
  // first-owner sets, prices) is checked only once.
  std::set<store::DefId> changed;
  const auto note = [&](store::DefId id) { changed.insert(id); };
  diff_maps(old_in.gallery, new_in.gallery, note);
  diff_sets(old_in.first_owner, new_in.first_owner, note);
  diff_maps(old_in.first_owner_manual, new_in.first_owner_manual, note);
  diff_maps(old_in.first_owner_scanned, new_in.first_owner_scanned, note);
  diff_sets(old_in.first_owner_club_no, new_in.first_owner_club_no, note);
  diff_maps(old_in.prices, new_in.prices, note);

  // A set is touched when the card matches its filter in either the old or the new inputs, which
  // covers a card entering, leaving or changing inside the set; a card absent on one side is
  // tested only on the other.
  for (const store::DefId id : changed) {
    const auto* old_card = find_in(old_in.gallery, id);
    const auto* new_card = find_in(new_in.gallery, id);
    for (std::size_t i = 0; i < db.sets.size(); ++i) {
      // Sets already touched skip the costly filter test.
      if (touched[i] || !categories[i]) continue;
      const SetDef& set = db.sets[i];
      const auto& leagues = categories[i]->club_leagues;
      if ((old_card && gallery_sets::set_filter_matches(*old_card, set.filter, leagues, old_in.team_links)) ||
          (new_card && gallery_sets::set_filter_matches(*new_card, set.filter, leagues, new_in.team_links))) {
        touched[i] = true;
      }
    }
  }
  return touched;
}

// The overview of inputs; a summary of `reuse` is taken over where keep(set index) allows.
template <class Keep>
GalleryOverview build(const gallery_sets::SetsFile& db, const GalleryInputs& inputs, const GalleryOverview* reuse,
                      Keep keep, std::size_t& computed) {
  GalleryOverview out;
  out.reserve(db.categories.size());
  // Reset so that computed counts only the summaries built fresh in this call.
  computed = 0;
  std::size_t category_index = 0;
  for (const CategoryDef& category : db.categories) {
    GalleryCategory entry{category.key, category.name, {}};
    std::size_t in_category = 0;
    // in_category is the set's position among its category's sets; together with category_index it
    // addresses the same summary in reuse, provided reuse was built from the same database, as the
    // refresher's always is.
    for (std::size_t i = 0; i < db.sets.size(); ++i) {
      const SetDef& set = db.sets[i];
      if (set.category != category.key) continue;
      if (reuse && keep(i)) {
        entry.sets.push_back((*reuse)[category_index].sets[in_category]);
      } else {
        entry.sets.push_back(summarize(set, category, inputs));
        ++computed;
      }
      ++in_category;
    }
    out.push_back(std::move(entry));
    ++category_index;
  }
  return out;
}

}  // namespace

// Written as an object with the members key, name and sets, in that order.
void put(json::Writer& w, const GalleryCategory& x) {
  w.begin_object();
  w.member("key", x.key);
  w.member("name", x.name);
  w.member("sets", x.sets);
  w.end_object();
}

model::GalleryInputs snapshot_gallery_inputs(store::SharedStore& store) {
  // The counter is read under the same lock as the copy, so the inputs and their counter always
  // match.
  const auto lock = store.lock();
  return model::gallery_inputs_from(lock->snapshot, lock->change_counter.load());
}

GalleryOverview build_gallery_overview(const model::GalleryInputs& inputs) {
  // Uses the process-wide set database.
  return build_gallery_overview(gallery_sets::set_database(), inputs);
}

GalleryOverview build_gallery_overview(const gallery_sets::SetsFile& db, const model::GalleryInputs& inputs) {
  std::size_t computed = 0;
  // keep is always false, so every set is summarized; the count is discarded.
  return build(db, inputs, nullptr, [](std::size_t) { return false; }, computed);
}

OverviewRefresher::OverviewRefresher() : db_(gallery_sets::set_database()) {}

std::shared_ptr<const GalleryOverview> OverviewRefresher::refresh(std::shared_ptr<const model::GalleryInputs> inputs) {
  std::shared_ptr<const GalleryOverview> next;
  // The first refresh builds everything. Later ones compare against the stored inputs and reuse
  // every untouched summary, and last_recomputed_ receives the number built fresh.
  if (inputs_ && overview_) {
    const std::vector<bool> touched = touched_sets(db_, *inputs_, *inputs);
    next = std::make_shared<const GalleryOverview>(
        build(db_, *inputs, overview_.get(), [&](std::size_t i) { return !touched[i]; }, last_recomputed_));
  } else {
    next = std::make_shared<const GalleryOverview>(
        build(db_, *inputs, nullptr, [](std::size_t) { return false; }, last_recomputed_));
  }
  // The touched sets are worked out before these are overwritten; they become the baseline of the
  // next refresh.
  inputs_ = std::move(inputs);
  overview_ = next;
  return next;
}

// The copy shares the overview and its text through the shared pointers.
std::optional<OverviewCache::Entry> OverviewCache::get() const {
  std::lock_guard lock(mutex_);
  return entry_;
}

OverviewCache::Entry OverviewCache::make(u64 counter, std::shared_ptr<const GalleryOverview> overview) {
  // A full club's overview takes some 7 KiB a set. Reserving more than that up front spares the
  // text its growing copies, each into memory the system has yet to hand over page by page,
  // which cost several times the writing itself; room that is never written is never touched.
  std::size_t sets = 0;
  for (const auto& category : *overview) sets += category.sets.size();
  std::string text;
  text.reserve(sets * 8192);
  // Writes the whole overview as one JSON array of categories into the reserved text.
  json::Writer w(text);
  put(w, *overview);
  return Entry{counter, std::move(overview), std::make_shared<const std::string>(std::move(text))};
}

// Stores unconditionally, even over a newer counter.
void OverviewCache::replace(Entry entry) {
  std::lock_guard lock(mutex_);
  entry_ = std::move(entry);
}

bool OverviewCache::offer(Entry entry) {
  std::lock_guard lock(mutex_);
  // Only a strictly greater stored counter refuses. With 7 in the cache, an offer of 7 is stored
  // and an offer of 6 returns false.
  if (entry_ && entry_->counter > entry.counter) return false;
  entry_ = std::move(entry);
  return true;
}

std::optional<ShoppingCache::Entry> ShoppingCache::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  // Empty when nothing is cached or another set is cached.
  if (!entry_ || entry_->key != key) return std::nullopt;
  return entry_;
}

std::optional<ShoppingCache::Entry> ShoppingCache::get() const {
  std::lock_guard lock(mutex_);
  return entry_;
}

void ShoppingCache::replace(std::string key, u64 counter, std::shared_ptr<const model::ShoppingList> list) {
  std::lock_guard lock(mutex_);
  entry_ = Entry{std::move(key), counter, std::move(list)};
}

bool ShoppingCache::offer(std::string key, u64 counter, std::shared_ptr<const model::ShoppingList> list) {
  std::lock_guard lock(mutex_);
  // A different key always replaces, whatever the counters; the same key is refused only when the
  // stored counter is strictly greater.
  if (entry_ && entry_->key == key && entry_->counter > counter) return false;
  entry_ = Entry{std::move(key), counter, std::move(list)};
  return true;
}

std::optional<std::string> FollowedSet::get() const {
  std::lock_guard lock(mutex_);
  return key_;
}

void FollowedSet::set(std::optional<std::string> key) {
  std::lock_guard lock(mutex_);
  key_ = std::move(key);
}

bool FollowedSet::replace(std::string key) {
  std::lock_guard lock(mutex_);
  // True when nothing was followed or another key was; following the same key again gives false.
  const bool changed = key_ != key;
  key_ = std::move(key);
  return changed;
}

bool GalleryModel::pass() {
  u64 counter = 0;
  {
    // A short hold only to read the counter, so that an unchanged state costs no copy.
    const auto lock = deps_.store->lock();
    counter = lock->change_counter.load();
  }
  std::optional<std::string> key = deps_.followed.get();
  // Nothing to do once computed, when neither the counter nor the followed key moved.
  if (computed_ && counter == counter_ && key == key_) return false;

  auto inputs = std::make_shared<const model::GalleryInputs>(snapshot_gallery_inputs(*deps_.store));
  // The copy is taken in a second hold, so its counter can be newer than the one just read; the
  // copy's counter is the one used and remembered.
  const u64 used = inputs->counter;
  if (before_compute) before_compute();

  // The overview is skipped when only the followed key changed.
  if (!computed_ || used != counter_) deps_.overview.replace(used, refresher_.refresh(inputs));
  if (key) {
    // When no list can be computed, the shopping cache keeps its earlier entry.
    if (auto list = model::compute_shopping_list(refresher_.database(), *inputs, *key)) {
      deps_.shopping.replace(*key, used, std::make_shared<const model::ShoppingList>(std::move(*list)));
    }
  }
  // The event payload is the counter of the copies used, as decimal text.
  deps_.app.emit(gallery_updated_event, std::to_string(used));

  // Recorded only after the caches and the event, so the comparison on the next pass uses what was
  // actually published.
  computed_ = true;
  counter_ = used;
  key_ = std::move(key);
  return true;
}

void run_gallery_model(GalleryModelDeps deps, const std::atomic<bool>& stop) {
  GalleryModel model(std::move(deps));
  // Stop is checked both before and after the sleep, so a stop set during the sleep skips the
  // pass; a pass already running always finishes.
  while (!stop.load(std::memory_order_acquire)) {
    mono_sleep(gallery_model_interval);
    if (!stop.load(std::memory_order_acquire)) model.pass();
  }
}

std::expected<std::unique_ptr<GalleryModelThread>, std::string> GalleryModelThread::start(GalleryModelDeps deps) {
  // Heap-allocated through the private constructor so that stop_ keeps a fixed address for the
  // thread, which holds only a pointer to it.
  std::unique_ptr<GalleryModelThread> handle(new GalleryModelThread());
  // The thread reads stop through this pointer, so the handle must outlive the thread; the
  // destructor ensures this by joining.
  auto thread = spawn_thread("gallery-model", [deps = std::move(deps), stop = &handle->stop_] {
    run_gallery_model(deps, *stop);
  });
  if (!thread) return std::unexpected(thread.error());
  handle->thread_ = std::move(*thread);
  return handle;
}

GalleryModelThread::~GalleryModelThread() {
  // The release store pairs with the acquire loads in the loop.
  stop_.store(true, std::memory_order_release);
  if (thread_.joinable()) thread_.join();
}

}  // namespace kv::gallery

// The gallery overview (every category with the summary of each of its sets: what the overlay and
// the launcher show) and the thread "gallery-model" that keeps it and the followed set's "Buy
// next" list current.
//
// A full overview takes a best-selection search per set, so it is computed on copies of the club
// record taken in one short hold of its lock, never under it. The thread polls the record's
// change counter and the followed set every 150 ms; after each recomputation it replaces the
// caches and sends "gallery-updated", and the interface reloads from the caches. A refresh reuses
// the summaries of the sets that the change since the last computation cannot touch.
//
// Locks: the club record (only while copying), the followed set, the overview cache and the
// shopping cache each have their own, and none is held while another is taken.
#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_handle.hpp"
#include "base/clock.hpp"
#include "base/thread.hpp"
#include "gallery_sets/gallery_sets.hpp"
#include "json/json.hpp"
#include "model/gallery_inputs.hpp"
#include "model/set_summary.hpp"
#include "model/shopping.hpp"
#include "store/store.hpp"

namespace kv::gallery {

struct GalleryCategory {
  std::string key;
  std::string name;
  std::vector<model::SetSummary> sets;

  bool operator==(const GalleryCategory&) const = default;
};

// The categories in the set database's order; written as a JSON array.
using GalleryOverview = std::vector<GalleryCategory>;

void put(json::Writer& w, const GalleryCategory& x);

inline constexpr auto gallery_model_interval = std::chrono::milliseconds(150);
inline constexpr std::string_view gallery_updated_event = "gallery-updated";

// Copies what the gallery views read, with the change counter, in one hold of the record's lock.
model::GalleryInputs snapshot_gallery_inputs(store::SharedStore& store);

GalleryOverview build_gallery_overview(const model::GalleryInputs& inputs);
GalleryOverview build_gallery_overview(const gallery_sets::SetsFile& db, const model::GalleryInputs& inputs);

// Keeps the last overview with the inputs it came from, and builds the next one by recomputing
// only the sets whose cards, first-owner facts, prices, team links, set-page reading or set-list
// row differ between the two inputs. Gives exactly build_gallery_overview's result.
class OverviewRefresher {
 public:
  OverviewRefresher();
  std::shared_ptr<const GalleryOverview> refresh(std::shared_ptr<const model::GalleryInputs> inputs);
  const gallery_sets::SetsFile& database() const { return db_; }
  // How many summaries the last refresh computed (the rest were reused).
  std::size_t last_recomputed() const { return last_recomputed_; }

 private:
  const gallery_sets::SetsFile& db_;
  std::shared_ptr<const model::GalleryInputs> inputs_;
  std::shared_ptr<const GalleryOverview> overview_;
  std::size_t last_recomputed_ = 0;
};

// The overview cache of the application state: empty at start, else a counter and an overview
// with its JSON text. Entries are shared, never copied or written under the lock.
class OverviewCache {
 public:
  struct Entry {
    u64 counter = 0;
    std::shared_ptr<const GalleryOverview> overview;
    // The overview as the gallery_overview command answers it, written once when the entry is
    // made, so that an answer from the cache costs a copy of bytes.
    std::shared_ptr<const std::string> json;
  };
  // The entry of an overview computed from the copy with this counter (writes its JSON text).
  static Entry make(u64 counter, std::shared_ptr<const GalleryOverview> overview);

  std::optional<Entry> get() const;
  // The model thread's store: replaces whatever is there.
  void replace(Entry entry);
  void replace(u64 counter, std::shared_ptr<const GalleryOverview> overview) { replace(make(counter, std::move(overview))); }
  // A command's store: only into an empty cache or over an entry whose counter is not greater,
  // so the cache never goes back to older data. True when stored.
  bool offer(Entry entry);
  bool offer(u64 counter, std::shared_ptr<const GalleryOverview> overview) { return offer(make(counter, std::move(overview))); }

 private:
  mutable std::mutex mutex_;
  std::optional<Entry> entry_;
};

// The shopping cache: empty at start, else one set's "Buy next" list with its counter.
class ShoppingCache {
 public:
  struct Entry {
    std::string key;
    u64 counter = 0;
    std::shared_ptr<const model::ShoppingList> list;
  };
  // The entry when it holds this set.
  std::optional<Entry> get(std::string_view key) const;
  std::optional<Entry> get() const;
  void replace(std::string key, u64 counter, std::shared_ptr<const model::ShoppingList> list);
  // A command's store: refused when the cache holds the same set with a greater counter.
  bool offer(std::string key, u64 counter, std::shared_ptr<const model::ShoppingList> list);

 private:
  mutable std::mutex mutex_;
  std::optional<Entry> entry_;
};

// The followed set's key behind its own lock.
class FollowedSet {
 public:
  std::optional<std::string> get() const;
  void set(std::optional<std::string> key);
  // Follows the key; whether that changed the followed set (none was followed, or another).
  bool replace(std::string key);

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> key_;
};

// What the model thread works with; all of it lives as long as the application.
struct GalleryModelDeps {
  AppHandle& app;
  store::StoreHandle store;
  FollowedSet& followed;
  OverviewCache& overview;
  ShoppingCache& shopping;
};

// One pass of the model thread at a time; remembers what it computed last.
class GalleryModel {
 public:
  explicit GalleryModel(GalleryModelDeps deps) : deps_(std::move(deps)) {}

  // Recomputes when this is the first pass, the change counter moved or the followed set
  // changed: the overview (not for a change of the followed set alone), the followed set's
  // list, then "gallery-updated" with the counter of the copies used. True when it recomputed.
  bool pass();

  // Runs after the copies are taken and before the computation, with no lock held; for tests
  // that need a long computation.
  std::function<void()> before_compute;

 private:
  GalleryModelDeps deps_;
  OverviewRefresher refresher_;
  bool computed_ = false;
  u64 counter_ = 0;
  std::optional<std::string> key_;
};

// The body of the thread "gallery-model": a pass every 150 ms until stop is set (which the
// program never does: the thread runs for the whole run).
void run_gallery_model(GalleryModelDeps deps, const std::atomic<bool>& stop);

// The running thread "gallery-model". Dropping the handle (only tests drop an application state)
// stops the loop after its current pass and joins the thread.
class GalleryModelThread {
 public:
  static std::expected<std::unique_ptr<GalleryModelThread>, std::string> start(GalleryModelDeps deps);
  ~GalleryModelThread();
  GalleryModelThread(const GalleryModelThread&) = delete;
  GalleryModelThread& operator=(const GalleryModelThread&) = delete;

 private:
  GalleryModelThread() = default;
  std::atomic<bool> stop_{false};
  Thread thread_;
};

}  // namespace kv::gallery

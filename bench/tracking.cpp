// The tracking core on the generated heavy club (5,000 Gallery cards, 40 % first owners):
// applying a 20-slot set page with its total (club-record lock held, save included) against a
// bare save of the same record; one pass of the page-change detector; the screen thumbnail's
// reduction of a 1920 x 1080 picture; and, on a virtual display of its own (started here), the
// screen thumbnail against a bare shared-memory copy of the screen.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "gallery_sets/set_filter.hpp"
#include "model/score_model.hpp"
#include "platform/linux/x11/window_capture.hpp"
#include "platform/linux/x11/window_list.hpp"
#include "store/store.hpp"
#include "support/club_gen.hpp"
#include "support/own_display.hpp"
#include "support/temp_dir.hpp"
#include "tracking/apply.hpp"
#include "tracking/change.hpp"
#include "tracking/screen_copy.hpp"

namespace {

using namespace kv;

constexpr const char* arsenal = "set-30";  // a 20-slot club set

struct HeavyRecord {
  kvtest::TempDir dir;
  store::SharedStore shared{[this] {
    store::Store s;
    s.snapshot = kvtest::generate_club({});
    s.data_dir = dir.path();
    return s;
  }()};
};

HeavyRecord& heavy() {
  static HeavyRecord record;
  return record;
}

// The set page of the set's best-scored collected cards, every slot's points read, with the
// model's total; `marked` puts a first-owner mark on the first slot (so two pages alternate and
// every apply changes and saves the record).
scan::reads::Set set_page(bool marked) {
  static const std::pair<std::vector<scan::SlotRead>, u32> page = [] {
    auto s = heavy().shared.lock();
    const auto db = gallery_sets::load_set_database();
    const auto* set = gallery_sets::find_set(db, arsenal);
    const auto* category = gallery_sets::find_category(db, set->category);
    std::vector<const store::GalleryCard*> best;
    for (const auto* card : gallery_sets::set_candidates(*set, *category, s->snapshot.gallery, s->snapshot.team_links))
      if (card->collected) best.push_back(card);
    std::ranges::stable_sort(best, std::greater<>(), &store::GalleryCard::score);
    best.resize(std::min<std::size_t>(best.size(), set->slots));
    std::vector<scan::SlotRead> slots;
    u32 total = 0;
    for (const auto* card : best) {
      scan::SlotRead slot;
      slot.points = static_cast<u32>(card->score);
      slot.point_candidates = {*slot.points};
      if (card->rating) slot.rating = static_cast<u32>(*card->rating);
      slots.push_back(slot);
      total += *slot.points;
    }
    return std::pair{slots, total};
  }();
  scan::reads::Set read{"Arsenal", page.first, page.second, {}, {}};
  read.slots.front().first_owner_mark = marked;
  return read;
}

void BM_ApplySetPage20(benchmark::State& state) {
  bool marked = false;
  for (auto _ : state) {
    auto read = set_page(marked = !marked);
    auto s = heavy().shared.lock();
    benchmark::DoNotOptimize(tracking::apply_screen_read(*s, std::move(read)));
  }
}
BENCHMARK(BM_ApplySetPage20)->Unit(benchmark::kMillisecond);

void BM_SaveSnapshotHeavy(benchmark::State& state) {
  for (auto _ : state) {
    auto s = heavy().shared.lock();
    benchmark::DoNotOptimize(store::save_snapshot(*s));
  }
}
BENCHMARK(BM_SaveSnapshotHeavy)->Unit(benchmark::kMillisecond);

// One pass: measure and decide on a picture that alternates between two pages.
void BM_MeasureAndDecide(benchmark::State& state) {
  tracking::ChangeState change(mono_now());
  const tracking::PassSpeed speed;
  std::vector<tracking::Thumbnail> pages(2, tracking::Thumbnail(tracking::thumb_size, 40));
  std::fill_n(pages[1].begin(), 900, u8{200});
  MonoTime now = mono_now();
  std::size_t i = 0;
  for (auto _ : state) {
    now += std::chrono::milliseconds(100);
    const auto m = change.measure_change(pages[(i++ / 7) % 2], now);
    benchmark::DoNotOptimize(change.decide_read(m, speed));
  }
}
BENCHMARK(BM_MeasureAndDecide)->Unit(benchmark::kMicrosecond);

void BM_ScreenThumbnail1080p(benchmark::State& state) {
  std::vector<u8> pixels(std::size_t{1920} * 1080 * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<u8>(i * 31 / 7);
  const tracking::ScreenRect own[] = {{100, 100, 500, 400}};
  for (auto _ : state) benchmark::DoNotOptimize(tracking::screen_thumbnail(1920, 1080, pixels, own));
}
BENCHMARK(BM_ScreenThumbnail1080p)->Unit(benchmark::kMillisecond);

void BM_ScreenCopyBare(benchmark::State& state) {
  if (!kvbench::own_display()) return state.SkipWithError("Xvfb could not start");
  auto& capture = x11::x11_window_capture();
  if (auto copy = capture.copy_screen(); !copy) return state.SkipWithError(copy.error().c_str());
  for (auto _ : state) benchmark::DoNotOptimize(capture.copy_screen());
}
BENCHMARK(BM_ScreenCopyBare)->Unit(benchmark::kMillisecond);

void BM_ScreenCopyThumbnail(benchmark::State& state) {
  if (!kvbench::own_display()) return state.SkipWithError("Xvfb could not start");
  auto& capture = x11::x11_window_capture();
  if (auto copy = capture.copy_screen(); !copy) return state.SkipWithError(copy.error().c_str());
  for (auto _ : state) benchmark::DoNotOptimize(tracking::screen_copy_thumbnail(capture, x11::x11_window_list()));
}
BENCHMARK(BM_ScreenCopyThumbnail)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

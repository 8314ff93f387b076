// Commands over the heavy club of bench_set_model (5,000 Gallery cards): the gallery overview
// answered from its cache beside a bare copy of the reply's bytes, the overview on a cache miss
// beside the computation alone, and set_first_owner beside a bare save of the same record (the
// main thread waits for both).
#include <benchmark/benchmark.h>

#include "bridge/pairing.hpp"
#include "gallery/overview.hpp"
#include "lib/app_state.hpp"
#include "lib/commands/handlers.hpp"
#include "platform/fake/fake_desktop.hpp"
#include "support/club_gen.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace kv;

const store::Snapshot& heavy_club() {
  static const store::Snapshot club = kvtest::generate_club({});
  return club;
}

// An application state over the heavy club in a data folder of its own.
struct Harness {
  kvtest::TempDir dir;
  fake::FakeDesktop desktop;
  store::StoreHandle store;
  std::unique_ptr<lib::AppState> app;

  Harness() {
    store::Store s;
    s.snapshot = heavy_club();
    s.data_dir = dir.path();
    store = store::make_store_handle(std::move(s));
    fresh_state();
  }
  // A new state over the same record: empty caches.
  void fresh_state() {
    lib::AppState::Init init;
    init.data_dir = dir.path();
    init.store = store;
    init.bridge = bridge::make_bridge_handle(bridge::BridgeState{});
    app = std::make_unique<lib::AppState>(desktop, std::move(init));
  }
  lib::Ctx ctx() { return lib::Ctx{*app, "overlay"}; }
};

void BM_GalleryOverviewFromCache(benchmark::State& state) {
  Harness h;
  auto ctx = h.ctx();
  const auto first = lib::cmd_gallery_overview(ctx);
  for (auto _ : state) benchmark::DoNotOptimize(lib::cmd_gallery_overview(ctx));
  state.SetLabel(std::to_string(first->size()) + " reply bytes");
}
BENCHMARK(BM_GalleryOverviewFromCache)->Unit(benchmark::kMillisecond);

void BM_CopyOverviewReplyBytes(benchmark::State& state) {
  Harness h;
  auto ctx = h.ctx();
  const std::string reply = *lib::cmd_gallery_overview(ctx);
  for (auto _ : state) {
    std::string copy = reply;
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_CopyOverviewReplyBytes)->Unit(benchmark::kMillisecond);

void BM_GalleryOverviewMiss(benchmark::State& state) {
  Harness h;
  for (auto _ : state) {
    state.PauseTiming();
    h.fresh_state();
    auto ctx = h.ctx();
    state.ResumeTiming();
    benchmark::DoNotOptimize(lib::cmd_gallery_overview(ctx));
  }
}
BENCHMARK(BM_GalleryOverviewMiss)->Unit(benchmark::kMillisecond);

void BM_BuildGalleryOverviewAlone(benchmark::State& state) {
  const auto inputs = model::gallery_inputs_from(heavy_club(), 0);
  for (auto _ : state) benchmark::DoNotOptimize(gallery::build_gallery_overview(inputs));
}
BENCHMARK(BM_BuildGalleryOverviewAlone)->Unit(benchmark::kMillisecond);

void BM_SetFirstOwner(benchmark::State& state) {
  Harness h;
  auto ctx = h.ctx();
  bool value = false;
  for (auto _ : state) {
    value = !value;
    benchmark::DoNotOptimize(lib::cmd_set_first_owner(ctx, 424242, value));
  }
}
BENCHMARK(BM_SetFirstOwner)->Unit(benchmark::kMillisecond);

void BM_SaveSnapshotAlone(benchmark::State& state) {
  Harness h;
  for (auto _ : state) benchmark::DoNotOptimize(store::save_snapshot(*h.store->lock()));
}
BENCHMARK(BM_SaveSnapshotAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

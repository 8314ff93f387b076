// OCR on one core: a generated set page read whole by the tuned engine and by the engine as it
// comes (sparse text, every other setting the library's default), at the sizes players use, and
// one pass over a slot's points region as the slot reader makes it.
#include <benchmark/benchmark.h>

#include <map>

#include "pages/page.hpp"
#include "platform/tesseract/tesseract_ocr.hpp"
#include "scan/ocr.hpp"
#include "scan/reference.hpp"

namespace {

using namespace kv;

const scan::CapturedFrame& set_page(u32 width, u32 height) {
  static std::map<std::pair<u32, u32>, scan::CapturedFrame> pages;
  auto& frame = pages[{width, height}];
  if (frame.pixels.empty()) {
    auto page = kvpages::generate_page_file(std::filesystem::path(KVX_SOURCE_DIR) / "tests/pages/scenes/set.json",
                                            {.width = width, .height = height});
    if (!page) throw std::runtime_error(page.error());
    frame = std::move(page->frame);
  }
  return frame;
}

platform::OcrEngine& engine(bool tuned) {
  static std::map<bool, std::unique_ptr<platform::OcrEngine>> engines;
  auto& e = engines[tuned];
  if (!e) {
    auto made = platform::make_tesseract_backend({.tuned = tuned})->create_engine();
    if (!made) throw std::runtime_error(made.error());
    e = std::move(*made);
  }
  return *e;
}

void BM_OcrFrame(benchmark::State& state) {
  const bool tuned = state.range(0) != 0;
  const auto& frame = set_page(static_cast<u32>(state.range(1)), static_cast<u32>(state.range(2)));
  auto& e = engine(tuned);
  std::size_t words = 0;
  for (auto _ : state) {
    auto page = scan::ocr_frame(frame, e);
    if (!page) {
      state.SkipWithError(page.error().c_str());
      return;
    }
    words = page->words.size();
  }
  state.counters["words"] = static_cast<double>(words);
}
BENCHMARK(BM_OcrFrame)
    ->ArgNames({"tuned", "w", "h"})
    ->Args({1, 1920, 1080})
    ->Args({0, 1920, 1080})
    ->Args({1, 2560, 1440})
    ->Args({1, 3440, 1440})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

// Slot 2's points, at scale 3 with threshold 150: the slot reader's first pass.
void BM_PointsRegion(benchmark::State& state) {
  const auto& frame = set_page(1920, 1080);
  const scan::OcrPage page{frame.pixels, {}, frame.width, frame.height};
  const auto ref = scan::reference_frame(frame.width, frame.height);
  const f32 cx = 165 + 125 * 2, top = 396;
  const scan::RegionRead region{.x = ref.x(cx - 42), .y = ref.y(top - 12), .width = 92 * ref.unit,
                                .height = 24 * ref.unit, .scale = 3, .threshold = 150};
  auto& e = engine(true);
  for (auto _ : state) {
    auto text = scan::ocr_region(page, e, region);
    if (!text || *text != "1,171") {
      state.SkipWithError(text ? ("read \"" + *text + "\"").c_str() : text.error().c_str());
      return;
    }
  }
}
BENCHMARK(BM_PointsRegion)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

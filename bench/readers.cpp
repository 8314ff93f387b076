// The page readers with the real engine on generated pages at 1920x1080: a set page of 20 cards
// classified from its frame read with 1 and 2 slot workers, the frame read and classification
// together, and a pack grid whose one missed name is rescued by region reads. Run it on two
// cores (taskset -c 0,1) for the figures the readers are held to.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "base/fs.hpp"
#include "pages/page.hpp"
#include "platform/tesseract/tesseract_ocr.hpp"
#include "scan/card_grid.hpp"
#include "scan/classify.hpp"
#include "scan/ocr.hpp"

namespace {

using namespace kv;

const std::filesystem::path scenes = std::filesystem::path(KVX_SOURCE_DIR) / "tests/pages/scenes";

void install_engines() {
  static const bool installed = [] {
    scan::install_ocr_engines(scan::OcrEngines::make(platform::make_tesseract_backend()));
    return true;
  }();
  (void)installed;
}

const kvpages::GeneratedPage& generated(const std::string& name, const json::Value* scene = nullptr) {
  static std::map<std::string, kvpages::GeneratedPage> pages;
  auto& page = pages[name];
  if (page.frame.pixels.empty()) {
    auto made = scene ? kvpages::generate_page(*scene, {}) : kvpages::generate_page_file(scenes / (name + ".json"), {});
    if (!made) throw std::runtime_error(made.error());
    page = std::move(*made);
  }
  return page;
}

// The set scene with a card in each of its 20 tiles.
const json::Value& set_of_twenty() {
  static const json::Value scene = [] {
    static constexpr const char* positions[] = {"ST", "CAM", "CB", "LWB", "GK", "RW", "CM", "LB", "CDM", "RB"};
    static constexpr const char* flags[] = {"eng", "fra", "bra", "ger", "ned", "esp"};
    std::string slots = "[";
    for (int i = 0; i < 20; ++i) {
      char slot[160];
      std::snprintf(slot, sizeof slot, R"(%s{"slot":%d,"points":%d,"rating":%d,"position":"%s","flag":"%s","mark":%s})",
                    i ? "," : "", i, 40 + 13 * i, 70 + i, positions[i % 10], flags[i % 6], i % 4 == 0 ? "true" : "false");
      slots += slot;
    }
    slots += "]";
    auto text = read_file(scenes / "set.json");
    if (!text) throw std::runtime_error(text.error());
    auto parsed = json::parse(*text);
    auto made = json::parse(slots);
    if (!parsed || !made) throw std::runtime_error("the set scene does not parse");
    (*parsed)["slots"] = std::move(*made);
    return std::move(*parsed);
  }();
  return scene;
}

// The set page as the frame read gives it (read once).
const scan::OcrPage& set_page() {
  static const scan::OcrPage page = [] {
    install_engines();
    auto read = scan::ocr_frame(generated("set20", &set_of_twenty()).frame);
    if (!read) throw std::runtime_error(read.error());
    return std::move(*read);
  }();
  return page;
}

void BM_ClassifySetPage(benchmark::State& state) {
  const auto& page = set_page();
  const u32 workers = static_cast<u32>(state.range(0));
  std::size_t slots = 0;
  for (auto _ : state) {
    auto read = scan::classify_screen(page, workers);
    if (!read || !std::holds_alternative<scan::reads::Set>(*read)) {
      state.SkipWithError("not read as a set page");
      return;
    }
    slots = std::get<scan::reads::Set>(*read).slots.size();
  }
  state.counters["slots"] = static_cast<double>(slots);
}
BENCHMARK(BM_ClassifySetPage)->ArgName("workers")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OcrFrameAndClassify(benchmark::State& state) {
  install_engines();
  const auto& frame = generated("set20", &set_of_twenty()).frame;
  for (auto _ : state) {
    auto page = scan::ocr_frame(frame);
    if (!page) {
      state.SkipWithError(page.error().c_str());
      return;
    }
    auto read = scan::classify_screen(*page, 2);
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(BM_OcrFrameAndClassify)->Unit(benchmark::kMillisecond)->UseRealTime();

// A pack of ten cards in two rows whose last name the frame read misses; its column is known
// from the card above it.
const scan::OcrPage& pack_page() {
  static const scan::OcrPage page = [] {
    const auto& made = generated("near_rescue");
    scan::OcrPage out{made.frame.pixels, {}, made.frame.width, made.frame.height};
    for (const auto& t : made.words) out.words.push_back(t.word);
    return out;
  }();
  return page;
}

void BM_PackGridWithRescue(benchmark::State& state) {
  install_engines();
  const auto& page = pack_page();
  std::size_t cards = 0;
  for (auto _ : state) cards = scan::read_card_grid(page).size();
  state.counters["cards"] = static_cast<double>(cards);
}
BENCHMARK(BM_PackGridWithRescue)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

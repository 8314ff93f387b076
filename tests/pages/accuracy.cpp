// page_accuracy: real OCR over the generated pages, every size, face and variant; prints the
// tables of how exactly each field is read (`make accuracy`).
//
//   page_accuracy [--scenes DIR] [--sizes WxH,...] [--fonts NAME,...] [--variants clean,screen]
//                 [--seeds N,...] [--jobs N] [--untuned] [--verbose]
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <thread>
#include <time.h>

#include "base/fs.hpp"
#include "pages/accuracy.hpp"
#include "platform/tesseract/tesseract_ocr.hpp"

namespace {

using namespace kvpages;

// Splits at commas and drops empty parts, so "a,,b," gives {"a", "b"} and an empty string gives an
// empty list.
std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string part; std::getline(in, part, ',');)
    if (!part.empty()) out.push_back(part);
  return out;
}

// One page to generate and read: a scene file, a frame size, a face, the clean or screen variant
// and a seed.
struct Item {
  std::filesystem::path scene;
  u32 width = 0, height = 0;
  std::string font;
  bool screen = false;
  u64 seed = 0;
};

// Counts only CPU time spent by the calling thread, in milliseconds, so the other workers running
// at the same time do not inflate a page's timing.
double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Gives the share as a percentage with one decimal, e.g. 7 of 8 gives "87.5". A zero whole gives
// "-" instead of dividing by zero.
std::string percent(u64 part, u64 whole) {
  if (whole == 0) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return buf;
}

// Prints a Markdown table with one row per key. Its columns are a panel column pooling the panel
// fields, one column per requested field, and a last column for the boxes of exactly read words
// that lie within 2 px.
void print_table(const std::string& title, const std::map<std::string, Scores>& rows,
                 const std::vector<std::string>& fields) {
  std::printf("\n%s\n\n| | panel |", title.c_str());
  for (const auto& f : fields) std::printf(" %s |", f.c_str());
  std::printf(" boxes ≤ 2 px |\n|---|---|");
  for (std::size_t i = 0; i < fields.size(); ++i) std::printf("---|");
  std::printf("---|\n");
  for (const auto& [key, scores] : rows) {
    // `panel` pools the fields is_panel_field accepts; `all` pools every field not named "slot
    // ...", because slot tallies never count boxes.
    FieldScore panel, all;
    for (const auto& [f, s] : scores) {
      if (is_panel_field(f)) panel.add(s);
      if (!f.starts_with("slot ")) all.add(s);
    }
    // The panel cell also shows, in parentheses, how many panel words were drawn.
    std::printf("| %s | %s (%llu) |", key.c_str(), percent(panel.exact, panel.words).c_str(),
                static_cast<unsigned long long>(panel.words));
    for (const auto& f : fields) {
      const auto it = scores.find(f);
      // A field that the row never scored prints "-".
      std::printf(" %s |", it == scores.end() ? "-" : percent(it->second.exact, it->second.words).c_str());
    }
    // This share is taken over the exact reads, not over the drawn words.
    std::printf(" %s |\n", percent(all.boxes_close, all.exact).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  kv::platform::ensure_openmp_single_thread();
  std::filesystem::path scenes = std::filesystem::path(KVX_SOURCE_DIR) / "tests/pages/scenes";
  std::vector<std::string> sizes = {"1280x720", "1920x1080", "2560x1440", "3440x1440", "1920x1200"};
  std::vector<std::string> fonts = font_names();
  std::vector<std::string> variants = {"clean", "screen"};
  std::vector<u64> seeds = {0, 1};
  unsigned jobs = 2;
  bool untuned = false;
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const std::string v = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--scenes") scenes = argv[++i];
    else if (a == "--sizes") sizes = split(argv[++i]);
    else if (a == "--fonts") fonts = split(argv[++i]);
    else if (a == "--variants") variants = split(argv[++i]);
    else if (a == "--seeds") {
      seeds.clear();
      // --seeds replaces the default seeds instead of adding to them, and std::stoull throws on a
      // part that is not a number.
      for (const auto& s : split(argv[++i])) seeds.push_back(std::stoull(s));
    } else if (a == "--jobs") jobs = static_cast<unsigned>(std::stoul(argv[++i]));
    else if (a == "--untuned") untuned = true;

    else if (a == "--verbose") verbose = true;
    else {
      // Any unknown argument prints the usage line and exits with status 2.
      std::fprintf(stderr, "usage: page_accuracy [--scenes DIR] [--sizes WxH,...] [--fonts NAME,...] "
                           "[--variants clean,screen] [--seeds N,...] [--jobs N] [--untuned] [--verbose]\n");
      return 2;
    }
  }
  std::vector<Item> items;
  std::vector<std::filesystem::path> files;
  // The scenes are the .json files in the directory whose names do not start with "near_". They
  // are sorted so the items come in a fixed order.
  for (const auto& e : std::filesystem::directory_iterator(scenes))
    if (e.path().extension() == ".json" && !e.path().filename().string().starts_with("near_")) files.push_back(e.path());
  std::ranges::sort(files);
  // The items are the full cross product. For example, 3 scenes, 5 sizes, 4 faces, 2 variants and
  // 2 seeds give 240 items. Any variant other than "screen" counts as clean.
  for (const auto& f : files)
    for (const auto& size : sizes)
      for (const auto& font : fonts)
        for (const auto& variant : variants)
          for (const u64 seed : seeds) {
            Item it{f, 0, 0, font, variant == "screen", seed};
            // A size not written as WxH ends the program with status 2 before anything is read.
            if (std::sscanf(size.c_str(), "%ux%u", &it.width, &it.height) != 2) return 2;
            items.push_back(it);
          }

  // The pool is made with `jobs` engines, and each worker keeps the one it borrows for its whole
  // run.
  auto engines = kv::scan::OcrEngines::make(kv::platform::make_tesseract_backend({.tuned = !untuned}), jobs);
  std::mutex mutex;
  std::map<std::string, Scores> by_run, by_size;
  std::map<std::string, std::vector<double>> cpu_ms;
  // Each worker claims items through the atomic `next++`, so every item is handled by exactly one
  // thread without a lock.
  std::atomic<std::size_t> next{0};
  std::atomic<int> failures{0};
  // A failed borrow, page generation or read adds to `failures`; only a failed borrow ends the
  // worker, the others skip to the next item.
  const auto worker = [&] {
    auto engine = engines->borrow();
    if (!engine) {
      std::fprintf(stderr, "%s\n", engine.error().c_str());
      ++failures;
      return;
    }
    for (std::size_t i; (i = next++) < items.size();) {
      const Item& it = items[i];
      Options options{it.width, it.height, it.font, it.screen, it.seed};
      auto page = generate_page_file(it.scene, options);
      if (!page) {
        std::fprintf(stderr, "%s\n", page.error().c_str());
        ++failures;
        continue;
      }
      // Only the OCR call is timed; page generation and scoring are left out.
      const double started = thread_cpu_ms();
      auto read = kv::scan::ocr_frame(page->frame, **engine);
      const double cpu = thread_cpu_ms() - started;
      if (!read) {
        std::fprintf(stderr, "%s: %s\n", it.scene.c_str(), read.error().c_str());
        ++failures;
        continue;
      }
      std::vector<std::string> misses;
      // The engine is passed so that set pages also get slot scores. Misses are collected only
      // with --verbose.
      const Scores scores = score_page(*page, *read, &**engine, verbose ? &misses : nullptr);
      const std::string size = std::to_string(it.width) + "x" + std::to_string(it.height);
      const std::string run = size + " " + it.font + " " + (it.screen ? "screen" : "clean");
      // The lock guards the three shared maps and keeps each page's miss lines together on stderr.
      std::lock_guard lock(mutex);
      for (const auto& m : misses)
        std::fprintf(stderr, "%s %s: %s\n", it.scene.filename().c_str(), run.c_str(), m.c_str());
      cpu_ms[size].push_back(cpu);
      for (const auto& [field, s] : scores) {
        // Each page is added twice, under its size, face and variant and under its size alone, so
        // scenes and seeds are pooled in both tables.
        by_run[run][field].add(s);
        by_size[size][field].add(s);
      }
    }
  };
  std::vector<std::thread> threads;
  // At least one worker starts, even with --jobs 0.
  for (unsigned j = 0; j < std::max(jobs, 1U); ++j) threads.emplace_back(worker);
  for (auto& t : threads) t.join();

  // These are the table's columns in order. A field not listed here gets no column but still
  // counts in the box column.
  const std::vector<std::string> fields = {"keyword", "title", "total", "base", "bonus", "delta", "count", "price",
                                           "name", "rating", "position", "points", "stat", "label",
                                           "slot points", "slot rating", "slot position"};
  std::printf("%zu pages (%zu scenes x %zu sizes x %zu faces x %zu variants x %zu seeds), %s engine\n", items.size(),
              files.size(), sizes.size(), fonts.size(), variants.size(), seeds.size(), untuned ? "untuned" : "tuned");
  print_table("Per size, face and variant: % of drawn words read exactly (panel = keywords, total, base, bonus, "
              "counts)",
              by_run, fields);
  print_table("Per size", by_size, fields);
  std::printf("\nFrame read, CPU time of one thread (ms): median (max)\n\n");
  // Each list holds at least one time, because a size appears only once a time is pushed. With an
  // even count the median is the upper middle, e.g. index 2 of 4.
  for (auto& [size, times] : cpu_ms) {
    std::ranges::sort(times);
    std::printf("- %s: %.0f (%.0f)\n", size.c_str(), times[times.size() / 2], times.back());
  }
  // Exits with 1 if any page failed to borrow an engine, generate or be read.
  return failures == 0 ? 0 : 1;
}

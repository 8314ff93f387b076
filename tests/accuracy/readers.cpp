// reader_accuracy: the page readers with the real engine over the generated pages, every size,
// face and variant; prints per page kind how often each field of the read is right (`make
// accuracy`).
//
//   reader_accuracy [--scenes DIR] [--sizes WxH,...] [--fonts NAME,...] [--variants clean,screen]
//                   [--jobs N] [--verbose]
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <thread>

#include "pages/page.hpp"
#include "pages/reader_score.hpp"
#include "platform/tesseract/tesseract_ocr.hpp"
#include "scan/classify.hpp"
#include "scan/ocr.hpp"

namespace {

using namespace kvpages;
namespace reads = kv::scan::reads;

// Splits a comma-separated argument and drops empty parts, so "1280x720,,1920x1080," gives two
// sizes and an empty string gives none.
std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string part; std::getline(in, part, ',');)
    if (!part.empty()) out.push_back(part);
  return out;
}

// Gives the share of right reads as a percentage with one decimal; 17 right of 20 gives "85.0". A
// tally with no reads prints "-" rather than dividing by zero.
std::string percent(const Tally& t) {
  if (t.total == 0) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", 100.0 * static_cast<double>(t.right) / static_cast<double>(t.total));
  return buf;
}

// Prints a Markdown table with one row per key, in the map's sorted order, and one column per
// reader field. A field that the row never scored leaves its cell empty.
void print_table(const std::string& title, const std::map<std::string, Fields>& rows) {
  std::printf("\n%s\n\n| page |", title.c_str());
  for (const auto& f : reader_fields()) std::printf(" %s |", f.c_str());
  std::printf("\n|---|");
  for (std::size_t i = 0; i < reader_fields().size(); ++i) std::printf("---|");
  std::printf("\n");
  for (const auto& [key, fields] : rows) {
    std::printf("| %s |", key.c_str());
    for (const auto& name : reader_fields()) {
      const auto it = fields.find(name);
      std::printf(" %s |", it == fields.end() ? "" : percent(it->second).c_str());
    }
    std::printf("\n");
  }
}

// One page to generate and read: a scene file at one size and one face, where screen marks the
// "screen" variant.
struct Item {
  std::filesystem::path scene;
  u32 width = 0, height = 0;
  std::string font;
  bool screen = false;
};

}  // namespace

int main(int argc, char** argv) {
  kv::platform::ensure_openmp_single_thread();
  std::filesystem::path scenes = std::filesystem::path(KVX_SOURCE_DIR) / "tests/pages/scenes";
  std::vector<std::string> sizes = {"1280x720", "1920x1080", "2560x1440", "3440x1440", "1920x1200"};
  std::vector<std::string> fonts = font_names();
  std::vector<std::string> variants = {"clean", "screen"};
  // Each job is one worker thread; because of the max taken below, --jobs 0 still runs one thread.
  unsigned jobs = 2;
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option that needs a value is treated as unknown when it is the last argument, so it falls
    // through to the usage text and exit code 2.
    const bool value = i + 1 < argc;
    if (a == "--scenes" && value) scenes = argv[++i];
    else if (a == "--sizes" && value) sizes = split(argv[++i]);
    else if (a == "--fonts" && value) fonts = split(argv[++i]);
    else if (a == "--variants" && value) variants = split(argv[++i]);
    else if (a == "--jobs" && value) jobs = static_cast<unsigned>(std::stoul(argv[++i]));
    else if (a == "--verbose") verbose = true;
    else {
      std::fprintf(stderr, "usage: reader_accuracy [--scenes DIR] [--sizes WxH,...] [--fonts NAME,...] "
                           "[--variants clean,screen] [--jobs N] [--verbose]\n");
      return 2;
    }
  }
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(scenes))
    if (e.path().extension() == ".json") files.push_back(e.path());
  // The sort makes the page list the same on every run, whatever order the directory yields its
  // entries in.
  std::ranges::sort(files);
  // Every scene is crossed with every size, face and variant. A size not of the form WxH ends the
  // run with code 2 before any page is read.
  std::vector<Item> items;
  for (const auto& file : files)
    for (const auto& size : sizes)
      for (const auto& font : fonts)
        for (const auto& variant : variants) {
          Item it{file, 0, 0, font, variant == "screen"};
          if (std::sscanf(size.c_str(), "%ux%u", &it.width, &it.height) != 2) return 2;
          items.push_back(it);
        }

  kv::scan::install_ocr_engines(kv::scan::OcrEngines::make(kv::platform::make_tesseract_backend(), 2 * jobs));
  std::mutex mutex;
  std::map<std::string, Fields> by_run, by_kind_size, by_kind;
  std::atomic<std::size_t> next{0};
  std::atomic<int> failures{0};
  const auto worker = [&] {
    // Each worker takes the next item by incrementing the shared atomic counter, so each item is
    // read by exactly one thread. A worker stops once the counter passes the last index.
    for (std::size_t i; (i = next++) < items.size();) {
      const Item& it = items[i];
      auto page = generate_page_file(it.scene, Options{it.width, it.height, it.font, it.screen, 0});
      // A page that fails to generate or to be read counts as a failure and adds no tally. The run
      // then exits 1 but still prints its tables.
      if (!page) {
        std::fprintf(stderr, "%s: %s\n", it.scene.c_str(), page.error().c_str());
        ++failures;
        continue;
      }
      auto ocr = kv::scan::ocr_frame(page->frame);
      if (!ocr) {
        std::fprintf(stderr, "%s: %s\n", it.scene.c_str(), ocr.error().c_str());
        ++failures;
        continue;
      }
      const auto read = kv::scan::classify_screen(*ocr, 1);
      // The screen variant is scored with 12 and the clean one with 3; the verbose listing passes
      // the same value to compare_read.
      const Fields fields = score_read(page->expect, read, it.screen ? 12 : 3);
      const std::string size = std::to_string(it.width) + "x" + std::to_string(it.height);
      // The kind is taken from the expected read, not from the read made, so a misclassified page
      // still counts in its true kind's rows.
      const std::string kind(kv::scan::screen_read_kind(page->expect.read));
      const std::string run = kind + " " + size + " " + it.font + " " + (it.screen ? "screen" : "clean");
      // The lock guards the three maps and keeps one page's verbose lines together.
      std::lock_guard lock(mutex);
      if (verbose) {
        // A failed classification is compared as an Other read.
        for (const auto& d : compare_read(page->expect, read ? *read : kv::scan::ScreenRead{reads::Other{}},
                                          it.screen ? 12 : 3))
          std::fprintf(stderr, "%s %s: %s\n", it.scene.filename().c_str(), run.c_str(), d.c_str());
      }
      // Each field's tally is added to three tables at once: the exact run, the kind with its
      // size, and the kind alone.
      for (const auto& [name, t] : fields) {
        by_run[run][name].add(t);
        by_kind_size[kind + " " + size][name].add(t);
        by_kind[kind][name].add(t);
      }
    }
  };
  std::vector<std::thread> threads;
  for (unsigned j = 0; j < std::max(jobs, 1U); ++j) threads.emplace_back(worker);
  for (auto& t : threads) t.join();

  std::printf("%zu pages (%zu scenes x %zu sizes x %zu faces x %zu variants): %% of fields read right\n", items.size(),
              files.size(), sizes.size(), fonts.size(), variants.size());
  print_table("Per kind", by_kind);
  print_table("Per kind and size", by_kind_size);
  print_table("Per kind, size, face and variant", by_run);
  // Exits 0 only when every page was generated and read.
  return failures == 0 ? 0 : 1;
}

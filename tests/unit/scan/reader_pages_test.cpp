// The page readers over the generated test pages: with the page's own truth words (the fake
// engine) every page kind reads as drawn at every size; with the real engine a few pages at
// 1920x1080 read their kind and fields (the whole matrix is `make accuracy`).
#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "pages/page.hpp"
#include "pages/reader_score.hpp"
#include "platform/tesseract/tesseract_ocr.hpp"
#include "scan/classify.hpp"
#include "scan/ocr.hpp"
#include "unit/scan/reader_pages.hpp"

namespace kv::scan {
namespace {

const std::filesystem::path scenes = std::filesystem::path(KVX_SOURCE_DIR) / "tests/pages/scenes";

std::vector<std::filesystem::path> scene_files() {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(scenes))
    if (e.path().extension() == ".json") out.push_back(e.path());
  std::ranges::sort(out);
  return out;
}

bool has_card_grid(const ScreenRead& read) {
  return std::holds_alternative<reads::Cards>(read) || std::holds_alternative<reads::Swap>(read);
}

class GeneratedPages : public ::testing::TestWithParam<std::pair<u32, u32>> {};

TEST_P(GeneratedPages, EveryKindReadsAsDrawn) {
  const auto [width, height] = GetParam();
  for (const auto& scene : scene_files()) {
    auto page = kvpages::generate_page_file(scene, {.width = width, .height = height});
    ASSERT_TRUE(page) << scene << ": " << page.error();
    std::vector<OcrWord> words;
    for (const auto& t : page->words) words.push_back(t.word);
    kvtest::FakeEngines engines(page->regions);
    const OcrPage ocr{std::move(page->frame.pixels), std::move(words), width, height};
    const auto read = classify_screen(ocr, 3);
    ASSERT_TRUE(read) << scene << ": " << read.error();
    // A card's flag cells are sampled from the name's ink centre and the stat line's read centre,
    // which lie up to a pixel from where the card was drawn; the cells (6 by 5 units) meet, so a
    // sample mixes up to a fifth of its neighbour's colour in. Set slots sample at fixed places.
    const int tolerance = has_card_grid(page->expect.read) ? 64 : 3;
    const auto differences = kvpages::compare_read(page->expect, *read, tolerance);
    EXPECT_TRUE(differences.empty()) << scene.filename() << " at " << width << "x" << height << ":\n  "
                                     << [&] {
                                          std::string all;
                                          for (const auto& d : differences) all += d + "\n  ";
                                          return all;
                                        }();
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, GeneratedPages,
                         ::testing::Values(std::pair(1280U, 720U), std::pair(1920U, 1080U), std::pair(2560U, 1440U),
                                           std::pair(3440U, 1440U), std::pair(1920U, 1200U)),
                         [](const auto& info) {
                           return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

// The real engine over one clean page of each kind at 1920x1080: the lowest share of each field
// the readers are held to (`make accuracy` runs every size, face and variant, screens included).
TEST(GeneratedPagesRealEngine, ReadAtTheirFloors) {
  struct Floor {
    const char* kind;
    const char* field;
    double percent;
  };
  static constexpr Floor floors[] = {
      {"Set", "occupancy", 100}, {"Set", "points", 98},      {"Set", "rating", 95},     {"Set", "position", 90},
      {"Set", "mark", 99},       {"Set", "flag", 100},       {"Pending", "points", 98}, {"Swap", "found", 95},
      {"Swap", "name", 90},      {"Swap", "rating", 95},     {"Swap", "position", 85},  {"Swap", "numbers", 98},
      {"Summary", "numbers", 98}, {"List", "numbers", 98},   {"Bidding", "numbers", 98},
  };
  struct Run {
    const char* scene;
    const char* font;
    bool screen;
  };
  static constexpr Run runs[] = {
      {"set", "dejavu", false},  {"pending", "dejavu", false},       {"swap", "dejavu", false},
      {"summary", "dejavu", false}, {"list", "dejavu", false},       {"auto_complete", "dejavu", false},
      {"bidding", "liberation", false}, {"pack", "roboto", false},  {"other", "dejavu", false},
  };
  // The deadlines stand still: a loaded machine may take longer than they allow.
  TestClock clock;
  const auto before = installed_ocr_engines();
  install_ocr_engines(OcrEngines::make(platform::make_tesseract_backend()));
  std::map<std::string, kvpages::Fields> by_kind;
  std::string wrong;
  for (const auto& run : runs) {
    const auto page = kvpages::generate_page_file(scenes / (std::string(run.scene) + ".json"),
                                                  {.width = 1920, .height = 1080, .font = run.font, .screen = run.screen});
    ASSERT_TRUE(page) << run.scene << ": " << page.error();
    const auto ocr = ocr_frame(page->frame);
    ASSERT_TRUE(ocr) << ocr.error();
    const auto read = classify_screen(*ocr, 2);
    const int tolerance = run.screen ? 12 : 3;
    for (const auto& [field, tally] : kvpages::score_read(page->expect, read, tolerance))
      by_kind[std::string(screen_read_kind(page->expect.read))][field].add(tally);
    for (const auto& d : kvpages::compare_read(page->expect, read ? *read : ScreenRead{reads::Other{}}, tolerance))
      wrong += std::string("\n  ") + run.scene + " " + run.font + (run.screen ? " screen: " : " clean: ") + d;
  }
  install_ocr_engines(before);
  for (const auto& [kind, fields] : by_kind) EXPECT_EQ(fields.at("kind").right, fields.at("kind").total) << kind << wrong;
  for (const auto& floor : floors) {
    const auto& tally = by_kind[floor.kind][floor.field];
    ASSERT_GT(tally.total, 0u) << floor.kind << " " << floor.field;
    EXPECT_GE(static_cast<double>(tally.right) * 100, floor.percent * static_cast<double>(tally.total))
        << floor.kind << " " << floor.field << ": " << tally.right << " of " << tally.total << wrong;
  }
}

// Pages the real engine once read wrong: a button's text on a small frame, whose neighbourhoods
// reach past the button's border ("Confirm Changes" unread, a Pending page taken for a Set page),
// and a list of two columns, whose words the engine gives column by column.
TEST(GeneratedPagesRealEngine, ReadSmallFramesButtonsAndListsInPageOrder) {
  struct Case {
    const char* scene;
    u32 width, height;
    const char* font;
    bool whole;  // the whole read as drawn, else its kind
  };
  static constexpr Case cases[] = {
      {"pending", 1280, 720, "dejavu", false},
      {"pending", 1280, 720, "liberation", false},
      {"list", 1920, 1200, "liberation", true},
  };
  TestClock clock;
  const auto before = installed_ocr_engines();
  install_ocr_engines(OcrEngines::make(platform::make_tesseract_backend()));
  for (const auto& c : cases) {
    const std::string at = std::string(c.scene) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.font;
    const auto page = kvpages::generate_page_file(scenes / (std::string(c.scene) + ".json"),
                                                  {.width = c.width, .height = c.height, .font = c.font});
    ASSERT_TRUE(page) << at << ": " << page.error();
    const auto ocr = ocr_frame(page->frame);
    ASSERT_TRUE(ocr) << ocr.error();
    const auto read = classify_screen(*ocr, 2);
    ASSERT_TRUE(read) << at << ": " << read.error();
    EXPECT_EQ(screen_read_kind(*read), screen_read_kind(page->expect.read)) << at;
    if (!c.whole) continue;
    std::string wrong;
    for (const auto& d : kvpages::compare_read(page->expect, *read, 3)) wrong += "\n  " + d;
    EXPECT_TRUE(wrong.empty()) << at << wrong;
  }
  install_ocr_engines(before);
}

}  // namespace
}  // namespace kv::scan

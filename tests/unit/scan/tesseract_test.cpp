#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "pages/accuracy.hpp"
#include "platform/tesseract/tesseract_ocr.hpp"
#include "scan/ocr.hpp"
#include "scan/slots.hpp"

namespace kv::scan {
namespace {

TEST(Tesseract, AMissingModelIsAnErrorNotACrash) {
  auto engines = OcrEngines::make(platform::make_tesseract_backend({.model_dir = "/nonexistent/tessdata"}));
  const auto lease = engines->borrow();
  ASSERT_FALSE(lease);
  EXPECT_EQ(lease.error(), "scan_failed:cannot load the OCR model eng from /nonexistent/tessdata");
}

TEST(Tesseract, BlankAndTinyPicturesHaveNoWords) {
  auto engines = OcrEngines::make(platform::make_tesseract_backend());
  auto lease = engines->borrow();
  ASSERT_TRUE(lease) << lease.error();
  for (const auto& [w, h] : {std::pair<u32, u32>{0, 0}, {2, 2}, {1, 500}, {200, 100}}) {
    const auto page = ocr_frame(CapturedFrame{w, h, std::vector<u8>(u64{w} * h * 4, 40)}, **lease);
    ASSERT_TRUE(page) << page.error();
    EXPECT_TRUE(page->words.empty()) << w << "x" << h;
  }
  // A short pixel list reads as black where it ends.
  const auto short_page = ocr_frame(CapturedFrame{300, 200, std::vector<u8>(100, 255)}, **lease);
  ASSERT_TRUE(short_page);
  EXPECT_TRUE(short_page->words.empty());
}

// A few generated pages, one per size and a blurred card grid, read by the real engine: the page
// keywords and the panel numbers exactly, the boxes where the text was drawn; on set pages the
// slots' points by region reads. (`make accuracy` runs every page, size, face and variant.)
TEST(Tesseract, ReadsGeneratedPages) {
  struct Case {
    const char* scene;
    u32 width, height;
    const char* font;
    bool screen;
    u64 seed;
  };
  const Case cases[] = {
      {"set", 1920, 1080, "dejavu", false, 0},      {"pending", 1280, 720, "roboto", true, 1},
      {"swap", 2560, 1440, "liberation", false, 2}, {"summary", 3440, 1440, "dejavu", false, 3},
      {"list", 1920, 1200, "roboto", false, 4},
      // Card stats under their labels, blurred: the engine guesses letter boxes the whole
      // picture high there, which must not reach the words' boxes.
      {"pack", 1920, 1080, "dejavu", true, 5},
  };
  // The deadline stands still: a loaded machine may take longer than it allows.
  TestClock clock;
  auto engines = OcrEngines::make(platform::make_tesseract_backend());
  auto lease = engines->borrow();
  ASSERT_TRUE(lease) << lease.error();
  kvpages::FieldScore all;
  std::string missed;
  for (const auto& c : cases) {
    const std::string at = std::string(c.scene) + " " + std::to_string(c.width) + "x" + std::to_string(c.height);
    const auto page = kvpages::generate_page_file(std::filesystem::path(KVX_SOURCE_DIR) / "tests/pages/scenes" /
                                                      (std::string(c.scene) + ".json"),
                                                  {c.width, c.height, c.font, c.screen, c.seed});
    ASSERT_TRUE(page) << page.error();
    const auto read = ocr_frame(page->frame, **lease);
    ASSERT_TRUE(read) << read.error();
    std::vector<std::string> misses;
    const auto scores = kvpages::score_page(*page, *read, &**lease, &misses);
    std::string page_missed;
    for (const auto& m : misses) page_missed += "\n  " + at + ": " + m;
    missed += page_missed;
    for (const auto& [field, score] : scores) {
      if (kvpages::is_panel_field(field) || field == "slot points") {
        EXPECT_EQ(score.exact, score.words) << at << " " << field << page_missed;
      }
      if (!field.starts_with("slot ")) all.add(score);
    }
  }
  EXPECT_GE(all.boxes_close * 100, all.exact * 95) << missed;
}

// The slots of set pages, read from their grey regions:
// - blurred at 1920x1080, one threshold for the whole region took the card's dark edge beside the
//   rating for the ground, and the rating was lost;
// - at 1280x720, regions enlarged by repeated pixels had the pixels' steps along the strokes read
//   as corners: points 77 unread and 48 read as 43, a rating 88 read as 85 and 91 unread, until the
//   regions were smoothed.
TEST(Tesseract, ReadsSetSlotsFromTheirRegions) {
  struct Case {
    kvpages::Options options;
    bool points;
  };
  const std::vector<Case> cases = {{{1920, 1080, "dejavu", true, 0}, false}, {{1280, 720, "roboto", false, 0}, true}};
  TestClock clock;
  auto engines = OcrEngines::make(platform::make_tesseract_backend());
  auto lease = engines->borrow();
  ASSERT_TRUE(lease) << lease.error();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.width);
    const auto page = kvpages::generate_page_file(std::filesystem::path(KVX_SOURCE_DIR) / "tests/pages/scenes/set.json", c.options);
    ASSERT_TRUE(page) << page.error();
    const auto* set = std::get_if<reads::Set>(&page->expect.read);
    ASSERT_TRUE(set);
    ASSERT_FALSE(set->slots.empty());
    const OcrPage read{page->frame.pixels, {}, page->frame.width, page->frame.height};
    for (const auto& slot : set->slots) {
      const auto got = read_slot(read, **lease, slot.slot);
      ASSERT_TRUE(got) << got.error();
      ASSERT_TRUE(*got) << "slot " << slot.slot;
      if (c.points) {
        EXPECT_EQ((*got)->points, slot.points) << "slot " << slot.slot;
      }
      EXPECT_EQ((*got)->rating, slot.rating) << "slot " << slot.slot;
    }
  }
}

}  // namespace
}  // namespace kv::scan

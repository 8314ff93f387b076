#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "pages/accuracy.hpp"
#include "platform/tesseract/tesseract_ocr.hpp"
#include "scan/ocr.hpp"
#include "scan/page_words.hpp"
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

// A tuned engine hands a region the reader thresholded to the library as one bit a pixel (no
// thresholding of its own), its lines to the recogniser uncompressed, and takes every row as
// proportional; none of it may change a read. The thresholded passes over every slot's points
// and position on set pages give the same words, at the same places, as the engine as it comes,
// the two reading in turn (the row setting is the library's, shared by both).
TEST(Tesseract, TunedEnginesReadThresholdedRegionsAsTheLibraryDoes) {
  struct Pass {
    RefRect (*place)(f32 cx, f32 top);
    u32 scale;
    u8 threshold;
    bool invert;
  };
  const auto points = [](f32 cx, f32 top) { return RefRect{cx - 42, top - 12, cx + 50, top + 12}; };
  const auto position = [](f32 cx, f32 top) { return RefRect{cx - 60, top + 53, cx - 30, top + 66}; };
  const Pass passes[] = {{points, 3, 150, false}, {points, 4, 120, false}, {points, 2, 150, false},
                         {position, 4, 110, true}, {position, 5, 90, true}};
  TestClock clock;
  auto tuned = platform::make_tesseract_backend()->create_engine();
  auto plain = platform::make_tesseract_backend({.tuned = false})->create_engine();
  ASSERT_TRUE(tuned) << tuned.error();
  ASSERT_TRUE(plain) << plain.error();
  u32 read = 0;
  const kvpages::Options pages[] = {{1920, 1080, "dejavu", false, 0}, {1280, 720, "liberation", true, 1}};
  for (const auto& options : pages) {
    const auto page =
        kvpages::generate_page_file(std::filesystem::path(KVX_SOURCE_DIR) / "tests/pages/scenes/set.json", options);
    ASSERT_TRUE(page) << page.error();
    const OcrPage frame{page->frame.pixels, {}, page->frame.width, page->frame.height};
    const ReferenceFrame ref = reference_frame(frame.width, frame.height);
    for (u32 slot = 0; slot < 30; ++slot) {
      const f32 cx = 165.0f + 125.0f * static_cast<f32>(slot % 10), top = 396.0f + 200.0f * static_cast<f32>(slot / 10);
      for (const Pass& pass : passes) {
        platform::OcrRegionOrigin origin;
        const RegionRead region = ref_region(ref, pass.place(cx, top), pass.scale, pass.threshold, pass.invert);
        const auto picture = region_picture(frame, region, &origin);
        ASSERT_TRUE(picture);
        const platform::OcrRequest request{picture->pixels, picture->width, picture->height,
                                           platform::OcrLayout::single_block, origin, region_time_limit};
        const auto by_tuned = (*tuned)->recognize(request);
        const auto by_plain = (*plain)->recognize(request);
        ASSERT_TRUE(by_tuned && by_plain);
        EXPECT_EQ(*by_tuned, *by_plain) << options.width << "x" << options.height << " slot " << slot << " scale "
                                        << pass.scale << " threshold " << int{pass.threshold};
        read += !by_plain->empty();
      }
    }
  }
  // The comparison is not one of empty reads: the passes over drawn slots read something.
  EXPECT_GT(read, 60U);
}

}  // namespace
}  // namespace kv::scan

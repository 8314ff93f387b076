/*
 * Checks the OCR layer. region_picture truncates a rectangle of a BGRA page to whole pixels and
 * cuts it at the page edge. It turns the rectangle grey, enlarges each pixel by an integer scale
 * and adds a 16-pixel margin repeating the edge pixels, with an optional threshold. ocr_region
 * sends that picture to an engine as one block with region_time_limit; ocr_frame sends a whole
 * grey frame as sparse text with frame_time_limit and keeps the original pixels. OcrEngines lends
 * engines and keeps idle ones, and thread_ocr_engine gives each thread its own.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/fake/fake_ocr.hpp"
#include "scan/ocr.hpp"

namespace kv::scan {
namespace {

using fake::FakeOcr;
using platform::OcrWord;

// A page whose pixel (x, y) has the grey value shade(x, y).
OcrPage shaded_page(u32 w, u32 h, u8 (*shade)(u32, u32)) {
  // Pixels, words, width and height in that order; alpha stays 255.
  OcrPage page{std::vector<u8>(u64{w} * h * 4, 255), {}, w, h};
  for (u32 y = 0; y < h; ++y)
    for (u32 x = 0; x < w; ++x) {
      u8* p = &page.pixels[(u64{y} * w + x) * 4];
      p[0] = p[1] = p[2] = shade(x, y);
    }
  return page;
}

// A grey picture holds one byte per pixel, row by row.
u8 at(const GreyPicture& p, u32 x, u32 y) { return p.pixels[u64{y} * p.width + x]; }

TEST(RegionPicture, EnlargesInsideAMarginOfEdgePixels) {
  const auto page = shaded_page(400, 300, [](u32 x, u32 y) { return static_cast<u8>((x + 2 * y) % 251); });
  // The origin truncates to (10, 20) and the width to 100, so the picture is 3 * 100 + 32 = 332
  // wide and 3 * 20 + 32 = 92 high, covering page columns 10 to 109 and rows 20 to 39.
  const auto pic = region_picture(page, {.x = 10.7f, .y = 20.2f, .width = 100.9f, .height = 20, .scale = 3});
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->width, 332U);
  EXPECT_EQ(pic->height, 92U);
  const auto page_grey = [&](u32 x, u32 y) { return luma(page.width, page.height, page.pixels, x, y); };
  for (u32 j = 0; j < 16; ++j) {
    EXPECT_EQ(at(*pic, 0, j), page_grey(10, 20)) << "top margin, left corner";
    // Picture column 37 is region column 7 after the 16-column margin, so it shows page column 17.
    EXPECT_EQ(at(*pic, 16 + 3 * 7, j), page_grey(17, 20)) << "top margin repeats the top row";
  }
  EXPECT_EQ(at(*pic, 16, 16), page_grey(10, 20));
  EXPECT_EQ(at(*pic, 18, 18), page_grey(10, 20)) << "each page pixel becomes 3x3";
  EXPECT_EQ(at(*pic, 19, 16), page_grey(11, 20));
  // The 16-pixel margin plus 300 scaled columns puts the last region pixel at column 315 and row
  // 16 + 59.
  EXPECT_EQ(at(*pic, 16 + 299, 16 + 59), page_grey(109, 39)) << "last region pixel";
  EXPECT_EQ(at(*pic, 331, 91), page_grey(109, 39)) << "bottom-right margin";

  // Past the right edge the region is cut at the page's edge: W - x0 columns.
  const auto cut = region_picture(page, {.x = 390, .y = 0, .width = 50, .height = 10, .scale = 2});
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->width, 2 * 10 + 32U);
  EXPECT_EQ(cut->height, 2 * 10 + 32U);
}

TEST(RegionPicture, ThresholdTurnsLightTextBlackOrDarkTextWithInvert) {
  // Columns of grey 127, 128, 129.
  const auto page = shaded_page(3, 1, [](u32 x, u32) { return static_cast<u8>(127 + x); });
  const auto plain = region_picture(page, {.width = 3, .height = 1, .scale = 1, .threshold = 128});
  const auto inverted = region_picture(page, {.width = 3, .height = 1, .scale = 1, .threshold = 128, .invert = true});
  ASSERT_TRUE(plain && inverted);
  EXPECT_EQ(std::vector<u8>({at(*plain, 16, 16), at(*plain, 17, 16), at(*plain, 18, 16)}),
            (std::vector<u8>{255, 255, 0}))
      << "128 stays white, 129 turns black";
  EXPECT_EQ(std::vector<u8>({at(*inverted, 16, 16), at(*inverted, 17, 16), at(*inverted, 18, 16)}),
            (std::vector<u8>{0, 255, 255}))
      << "with invert 127 turns black, 128 stays white";
}

TEST(RegionRead, EmptyRectanglesReadNothingWithoutRecognition) {
  // The fake returns no words for whole frames and "42" for regions.
  auto backend = std::make_shared<FakeOcr>(std::vector<OcrWord>{}, std::vector<OcrWord>{{"42", 5, 5, 10, 10}});
  auto engine = backend->create_engine();
  ASSERT_TRUE(engine);
  const auto page = shaded_page(100, 50, [](u32, u32) { return u8{0}; });
  // Each rectangle ends with no columns or rows, a NaN or negative size, or a zero scale.
  const RegionRead empty[] = {
      {.x = 10, .y = 10, .width = 0.9f, .height = 10, .scale = 3},  // truncates to 0 columns
      {.x = 10, .y = 10, .width = 10, .height = 0, .scale = 3},
      {.x = 100, .y = 0, .width = 10, .height = 10, .scale = 3},  // origin at the right edge
      {.x = 0, .y = 50, .width = 10, .height = 10, .scale = 3},
      {.x = 1e12f, .y = 0, .width = 10, .height = 10, .scale = 3},
      {.x = 0, .y = 0, .width = std::numeric_limits<f32>::quiet_NaN(), .height = 10, .scale = 3},
      {.x = 0, .y = 0, .width = -5, .height = 10, .scale = 3},
      {.x = 0, .y = 0, .width = 10, .height = 10, .scale = 0},
  };
  for (const auto& r : empty) {
    EXPECT_FALSE(region_picture(page, r));
    // For these, ocr_region returns an empty string, not an error.
    EXPECT_EQ(ocr_region(page, **engine, r), std::string());
  }
  // No recognition was requested for any empty rectangle.
  EXPECT_TRUE(backend->requests().empty());
  // Negative and NaN origins count as 0.
  EXPECT_EQ(ocr_region(page, **engine, {.x = -3, .y = std::numeric_limits<f32>::quiet_NaN(), .width = 20,
                                        .height = 20, .scale = 2}),
            std::string("42"));
  const auto seen = backend->requests();
  ASSERT_EQ(seen.size(), 1U);
  EXPECT_EQ(seen[0].layout, platform::OcrLayout::single_block);
  // Origin (0, 0) with 20x20 at scale 2 gives a 2 * 20 + 32 = 72-pixel-wide picture.
  EXPECT_EQ(seen[0].width, 72U);
  EXPECT_EQ(seen[0].time_limit, region_time_limit);
  ASSERT_TRUE(seen[0].region);
  EXPECT_EQ(seen[0].region->x, 0U);
  EXPECT_EQ(seen[0].region->y, 0U);
  // A whole large frame enlarged beyond reason is refused, not allocated.
  const auto huge = ocr_region(page, **engine, {.width = 100, .height = 50, .scale = 100'000});
  ASSERT_FALSE(huge);
  EXPECT_TRUE(huge.error().starts_with("scan_failed:region picture too large")) << huge.error();
}

TEST(OcrFrame, HandsTheEngineGreyAndKeepsThePixels) {
  // The second word holds an en dash.
  auto backend = std::make_shared<FakeOcr>(
      std::vector<OcrWord>{{"Base", 10, 20, 40, 18}, {"1\xE2\x80\x93" "2", 60, 20, 30, 18}}, std::vector<OcrWord>{});
  auto engines = OcrEngines::make(backend);
  auto lease = engines->borrow();
  ASSERT_TRUE(lease);
  CapturedFrame frame{2, 1, {10, 20, 30, 255, 0, 0, 255, 255}};
  const auto pixels = frame.pixels;
  // The page keeps the frame's BGRA pixels while the engine gets one grey byte per pixel.
  const auto page = ocr_frame(std::move(frame), **lease);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->pixels, pixels);
  EXPECT_EQ(page->width, 2U);
  EXPECT_EQ(page->height, 1U);
  // The words come back normalized: the en dash is now a hyphen.
  EXPECT_EQ(page->words, (std::vector<OcrWord>{{"Base", 10, 20, 40, 18}, {"1-2", 60, 20, 30, 18}}));
  const auto seen = backend->requests();
  ASSERT_EQ(seen.size(), 1U);
  EXPECT_EQ(seen[0].grey, (std::vector<u8>{grey_value(10, 20, 30), grey_value(0, 0, 255)}));
  EXPECT_EQ(seen[0].layout, platform::OcrLayout::sparse_text);
  EXPECT_EQ(seen[0].time_limit, frame_time_limit);
  EXPECT_FALSE(seen[0].region);

  // From here every recognition fails; both calls pass the engine's text on behind the scan_failed
  // prefix.
  backend->fail_recognize("recognition timed out after 10000 ms");
  const auto failed = ocr_frame(CapturedFrame{2, 1, pixels}, **lease);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "scan_failed:recognition timed out after 10000 ms");
  const auto region = ocr_region(*page, **lease, {.width = 2, .height = 1, .scale = 2});
  ASSERT_FALSE(region);
  EXPECT_EQ(region.error(), "scan_failed:recognition timed out after 10000 ms");
}

TEST(Engines, PoolLendsKeptEnginesAndThreadsKeepTheirOwn) {
  auto backend = std::make_shared<FakeOcr>(std::vector<OcrWord>{{"x1", 0, 0, 1, 1}}, std::vector<OcrWord>{});
  // The second argument caps the idle engines kept; started counts engines created.
  auto engines = OcrEngines::make(backend, 1);
  {
    auto a = engines->borrow();
    auto b = engines->borrow();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(engines->started(), 2U);
  }
  // Both borrows ended, but only one engine went back to the pool.
  EXPECT_EQ(engines->idle(), 1U) << "only one idle engine is kept";
  { auto c = engines->borrow(); }
  EXPECT_EQ(engines->started(), 2U) << "the idle engine was lent again";

  // Without an installed pool, the one-argument ocr_frame fails at once.
  install_ocr_engines(nullptr);
  EXPECT_EQ(ocr_frame(CapturedFrame{}).error(), "scan_failed:no OCR engine installed");
  install_ocr_engines(engines);
  // The first call on a thread takes the idle engine from the pool, leaving none idle.
  const auto first = thread_ocr_engine();
  ASSERT_TRUE(first);
  EXPECT_EQ(engines->idle(), 0U);
  EXPECT_EQ(*thread_ocr_engine(), *first) << "a thread keeps its engine";
  ASSERT_TRUE(ocr_frame(CapturedFrame{}));
  // The new thread finds the pool empty and gets a different engine.
  std::thread([&] {
    ASSERT_TRUE(thread_ocr_engine());
    EXPECT_NE(*thread_ocr_engine(), *first);
  }).join();
  EXPECT_EQ(engines->idle(), 1U) << "an ended thread's engine went back to the pool";

  // A backend that cannot create engines makes borrow fail with its text behind the scan_failed
  // prefix.
  backend->fail_create("cannot load the OCR model eng from /nowhere");
  auto none = OcrEngines::make(backend)->borrow();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "scan_failed:cannot load the OCR model eng from /nowhere");
  install_ocr_engines(nullptr);
}

TEST(Words, TextRulesEveryEngineFollows) {
  const std::vector<OcrWord> in = {
      {"(\xE2\x88\x92" "5)", 0, 0, 10, 10},      // U+2212 minus stays for the readers to see
      {"(\xE2\x80\x94" "5)", 0, 0, 10, 10},      // em dash
      {"\xEF\xAC\x81" "ne", 0, 0, 10, 10},       // fi ligature
      {"a\x01" "b\x7F", 0, 0, 10, 10},           // control characters go
      {"\x02", 0, 0, 10, 10},                    // nothing left: dropped
      {"van Dijk", 100, 5, 80, 20},              // white space splits, the box shared by characters
      {" \xC2\xA0", 0, 0, 10, 10},               // only white space
      {"\xFF" "1", 0, 0, 10, 10},                // invalid UTF-8
  };
  // "van Dijk" is 8 characters in an 80-wide box, 10 per character: "van" spans x 100 to 130, the
  // space 130 to 140, and "Dijk" starts at 140 with width 40; invalid bytes become the replacement
  // character.
  EXPECT_EQ(normalized_words(in), (std::vector<OcrWord>{{"(\xE2\x88\x92" "5)", 0, 0, 10, 10},
                                                        {"(-5)", 0, 0, 10, 10},
                                                        {"fine", 0, 0, 10, 10},
                                                        {"ab", 0, 0, 10, 10},
                                                        {"van", 100, 5, 30, 20},
                                                        {"Dijk", 140, 5, 40, 20},
                                                        {"\xEF\xBF\xBD" "1", 0, 0, 10, 10}}));
}

}  // namespace
}  // namespace kv::scan

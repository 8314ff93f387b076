#include <gtest/gtest.h>

#include "platform/tesseract/tesseract_ocr.hpp"
#include "scan/ocr.hpp"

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

}  // namespace
}  // namespace kv::scan

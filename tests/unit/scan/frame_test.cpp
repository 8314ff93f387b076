/*
 * Checks the frame helpers the scanners build on: the centred 16:9 crop and its 64x36 fingerprint
 * cells sampled every fourth pixel, the black-frame test, clamped luma lookups and grey weights,
 * and halving frames. It also covers OCR number parsing, the mapping from a 2000x1125 reference
 * layout to the screen, and PNG files read and written as BGRA. Several tests feed short or empty
 * pixel lists to show they yield zeros rather than failures.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <functional>

#include "scan/frame.hpp"
#include "scan/ocr_number.hpp"
#include "scan/png.hpp"
#include "scan/reference.hpp"
#include "support/temp_dir.hpp"

namespace kv::scan {
namespace {

// A frame whose pixel (x, y) is the grey value shade(x, y) in all three channels.
CapturedFrame grey_frame(u32 w, u32 h, const std::function<u8(u32, u32)>& shade) {
  // Filled with 255 first, so alpha is opaque and only the colour bytes are shaded.
  CapturedFrame f{w, h, std::vector<u8>(u64{w} * h * 4, 255)};
  for (u32 y = 0; y < h; ++y)
    for (u32 x = 0; x < w; ++x) {
      u8* p = &f.pixels[(u64{y} * w + x) * 4];
      p[0] = p[1] = p[2] = shade(x, y);
    }
  return f;
}

TEST(Fingerprint, CropsAndSamplesEveryFourthPixelFromEachCellsCorner) {
  struct Case {
    u32 w, h;
    FingerprintCrop crop;
  };
  // Each crop is the widest centred 16:9 area: 2560x1080 keeps 1920 columns from 320, 1920x1200
  // keeps 1080 rows from 60, 3440x1440 keeps 2560 columns from 440.
  for (const Case c : {Case{1920, 1080, {0, 0, 1920, 1080}}, Case{2560, 1080, {320, 0, 1920, 1080}},
                       Case{1920, 1200, {0, 60, 1920, 1080}}, Case{3440, 1440, {440, 0, 2560, 1440}}}) {
    EXPECT_EQ(fingerprint_crop(c.w, c.h), c.crop) << c.w << "x" << c.h;
    // Inside the crop, only the pixels on the sampling grid of their cell are 200; a sampler
    // off that grid, or outside the crop (255), moves some cell away from 200.
    const FingerprintCrop crop = c.crop;
    const auto frame = grey_frame(c.w, c.h, [&](u32 x, u32 y) -> u8 {
      if (x < crop.x0 || x >= crop.x0 + crop.width || y < crop.y0 || y >= crop.y0 + crop.height) return 255;
      const u32 cx = x - crop.x0;
      const u32 cy = y - crop.y0;
      // Band starts use the same integer cuts: at crop width 1920 a band is 30 columns, so cx 95
      // lies in band 3 starting at 90 and, 5 columns in, is shaded 7.
      const u32 xs = (cx * 64 / crop.width) * crop.width / 64;  // this pixel's column band start
      const u32 ys = (cy * 36 / crop.height) * crop.height / 36;
      return (cx - xs) % 4 == 0 && (cy - ys) % 4 == 0 ? 200 : 7;
    });
    const auto cells = frame_fingerprint(c.w, c.h, frame.pixels);
    // Every cell averaging exactly 200 means only on-grid pixels inside the crop were sampled.
    for (std::size_t i = 0; i < cells.size(); ++i) ASSERT_EQ(cells[i], 200) << c.w << "x" << c.h << " cell " << i;
  }
}

TEST(Fingerprint, SmallestWatchCopyAndShortPixelLists) {
  // 120x67: a 119x67 crop from column 0; bands of 1 or 2 pixels still sample their first pixel.
  EXPECT_EQ(fingerprint_crop(120, 67), (FingerprintCrop{0, 0, 119, 67}));
  const auto ramp = grey_frame(120, 67, [](u32 x, u32 y) { return static_cast<u8>(2 * x + (y % 2)); });
  const auto cells = frame_fingerprint(120, 67, ramp.pixels);
  for (u32 r = 0; r < 36; ++r)
    for (u32 c = 0; c < 64; ++c) {
      const u32 ys = r * 67 / 36;
      // Each cell equals the first pixel of its bands: r = 1, c = 1 gives band starts at row 1 and
      // column 1, so 2 * 1 + 1 = 3.
      ASSERT_EQ(cells[r * 64 + c], 2 * (c * 119 / 64) + ys % 2) << r << "," << c;
    }

  // Only the first 540 rows are there: the lower half of the cells is 0.
  auto flat = grey_frame(1920, 1080, [](u32, u32) { return u8{90}; });
  // Half the bytes is exactly rows 0 to 539; at 30 rows per cell row, cell row 17 is the last
  // covered and row 18 starts at 540.
  flat.pixels.resize(flat.pixels.size() / 2);
  const auto half = frame_fingerprint(1920, 1080, flat.pixels);
  EXPECT_EQ(half[17 * 64 + 63], 90);
  EXPECT_EQ(half[18 * 64], 0);
  // Empty pixel lists still give cells, read as 0.
  EXPECT_EQ(frame_fingerprint(0, 0, {})[0], 0);
  EXPECT_EQ(frame_fingerprint(1920, 1080, {})[100], 0);
}

TEST(Frames, BlackTestLumaAndHalving) {
  auto black = grey_frame(100, 100, [](u32, u32) { return u8{0}; });
  // The sampler skips pixel 1, so a white pixel there leaves the frame black.
  black.pixels[4] = black.pixels[5] = black.pixels[6] = 255;  // pixel 1 is never sampled
  EXPECT_TRUE(is_black_frame(black.pixels));
  // Pixel 997 is sampled: a channel of 3 still counts as black, 4 does not.
  black.pixels[997 * 4 + 2] = 3;
  EXPECT_TRUE(is_black_frame(black.pixels));
  black.pixels[997 * 4 + 2] = 4;
  EXPECT_FALSE(is_black_frame(black.pixels));
  // Three bytes make no whole pixel, so nothing is sampled and the frame counts as black.
  EXPECT_TRUE(is_black_frame(std::vector<u8>{255, 255, 255}));  // shorter than one pixel
  EXPECT_FALSE(is_black_frame(std::vector<u8>{0, 9, 0, 0}));

  const auto ramp = grey_frame(10, 4, [](u32 x, u32 y) { return static_cast<u8>(10 * y + x); });
  // x 20 clamps to column 9, giving 10 * 1 + 9 = 19; next, y 99 clamps to row 3, giving 30 + 3.
  EXPECT_EQ(luma(10, 4, ramp.pixels, 20, 1), 19) << "a column past the edge reads the last one";
  EXPECT_EQ(luma(10, 4, ramp.pixels, 3, 99), 33);
  EXPECT_EQ(luma(0, 4, ramp.pixels, 0, 0), 0);
  EXPECT_EQ(luma(10, 4, std::span(ramp.pixels).first(8), 5, 0), 0) << "past a short pixel list";
  EXPECT_EQ(grey_value(255, 255, 255), 255);
  // Weights 114, 587 and 299 per thousand on the first, second and third byte, truncated: 10, 20,
  // 30 gives 21850 / 1000 = 21.
  EXPECT_EQ(grey_value(10, 20, 30), (114 * 10 + 587 * 20 + 299 * 30) / 1000);

  CapturedFrame three{3, 3, {}};
  for (u8 i = 0; i < 36; ++i) three.pixels.push_back(i);
  // Halving floors each side and averages each 2x2 block per channel.
  const auto one = halve_frame(three);
  ASSERT_EQ(one.width, 1U);
  ASSERT_EQ(one.height, 1U);
  // Pixels 0, 1, 3 and 4 of the 3x3 picture, channel by channel, alpha included.
  EXPECT_EQ(one.pixels, (std::vector<u8>{(0 + 4 + 12 + 16) / 4, (1 + 5 + 13 + 17) / 4, (2 + 6 + 14 + 18) / 4,
                                         (3 + 7 + 15 + 19) / 4}));
  // Width 1 halves to 0 and height 5 to 2, so no pixels remain.
  const auto thin = halve_frame(CapturedFrame{1, 5, std::vector<u8>(20, 9)});
  EXPECT_EQ(thin.width, 0U);
  EXPECT_EQ(thin.height, 2U);
  EXPECT_TRUE(thin.pixels.empty());
  const auto short_list = halve_frame(CapturedFrame{4, 4, std::vector<u8>(8, 200)});
  EXPECT_EQ(short_list.pixels.size(), 16U);
  // 4x4 needs 64 bytes but has 8, so the first output pixel averages two present pixels of 200
  // with two missing ones: (200 + 200 + 0 + 0) / 4 = 100.
  EXPECT_EQ(short_list.pixels[0], 100) << "missing pixels count as 0";
}

TEST(OcrNumber, Tokens) {
  // Commas and dots are both dropped as separators, so "12.5" is 125; anything but digits, or a
  // value over 4294967295, gives nothing.
  const std::pair<const char*, std::optional<u32>> cases[] = {
      {"1,234", 1234}, {"1.234", 1234}, {"12.5", 125},      {"007", 7},        {"", std::nullopt},
      {",", std::nullopt}, {"12a", std::nullopt}, {"-5", std::nullopt}, {"4294967295", 4294967295U},
      {"4294967296", std::nullopt}, {"99999999999999999999", std::nullopt}, {"1 2", std::nullopt}};
  for (const auto& [token, want] : cases) EXPECT_EQ(parse_ocr_number(token), want) << '"' << token << '"';
}

TEST(Reference, MapsTheCentred16By9Content) {
  struct Case {
    u32 w, h;
    f32 left, top, unit, size_scale;
  };
  // Content is 16:9 and centred; unit is its width over 2000, so 1920 gives 0.96 and 3440x1440
  // (2560 wide) gives 1.28. In these cases size_scale is the smaller of unit and height / 1127, so
  // 1920x1200 gives 0.96.
  for (const Case c : {Case{1920, 1080, 0, 0, 0.96f, 1080.0f / 1127}, Case{1280, 720, 0, 0, 0.64f, 720.0f / 1127},
                       Case{3440, 1440, 440, 0, 1.28f, 1440.0f / 1127}, Case{1920, 1200, 0, 60, 0.96f, 0.96f}}) {
    const auto ref = reference_frame(c.w, c.h);
    EXPECT_FLOAT_EQ(ref.left, c.left) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(ref.top, c.top) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(ref.unit, c.unit) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(ref.size_scale, c.size_scale) << c.w << "x" << c.h;
  }
  const auto wide = reference_frame(3440, 1440);
  // x maps 2000 reference units to 440 + 2000 * 1.28 = 3000, the content's right edge; y maps 1125
  // to 1125 * 1.28 = 1440, its bottom.
  EXPECT_FLOAT_EQ(wide.x(2000), 3000);
  EXPECT_FLOAT_EQ(wide.y(1125), 1440);
  const auto none = reference_frame(0, 0);
  EXPECT_EQ(none.unit, 0);
}

TEST(Png, ReadsAnyLayoutAsOpaqueBgra) {
  kvtest::TempDir dir;
  // Bytes are in BGRA order with opaque alpha, and a round trip returns the same frame.
  CapturedFrame frame{3, 2, {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255, 13, 14, 15, 255, 16, 17, 18, 255}};
  ASSERT_TRUE(write_png_frame(dir / "f.png", frame));
  EXPECT_EQ(read_png_frame(dir / "f.png"), frame);

  // Grey and translucent files come out as opaque BGRA.
  const auto write_raw = [&](const char* name, png_uint_32 format, std::vector<u8> bytes) {
    // libpng's simplified write API makes grey and RGBA files directly.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 2;
    image.height = 1;
    image.format = format;
    ASSERT_TRUE(png_image_write_to_file(&image, (dir / name).c_str(), 0, bytes.data(), 0, nullptr));
  };
  write_raw("grey.png", PNG_FORMAT_GRAY, {40, 200});
  EXPECT_EQ(read_png_frame(dir / "grey.png")->pixels, (std::vector<u8>{40, 40, 40, 255, 200, 200, 200, 255}));
  write_raw("rgba.png", PNG_FORMAT_RGBA, {10, 20, 30, 255, 50, 60, 70, 128});
  // Alpha 128 is read back as 255, and the red 10 lands in byte 2 of the first pixel, its BGRA
  // place.
  EXPECT_EQ(read_png_frame(dir / "rgba.png")->pixels[3 + 4], 255);
  EXPECT_EQ(read_png_frame(dir / "rgba.png")->pixels[2], 10);

  // An empty frame or a pixel list shorter than width * height * 4 is refused.
  EXPECT_FALSE(write_png_frame(dir / "empty.png", CapturedFrame{}));
  EXPECT_FALSE(write_png_frame(dir / "short.png", CapturedFrame{3, 2, std::vector<u8>(8)}));
  kvtest::spit(dir / "bad.png", "not a png");
  const auto bad = read_png_frame(dir / "bad.png");
  ASSERT_FALSE(bad);
  // Read errors start with "cannot read", the path and ": ".
  EXPECT_TRUE(bad.error().starts_with("cannot read " + (dir / "bad.png").string() + ": ")) << bad.error();
  EXPECT_FALSE(read_png_frame(dir / "missing.png"));
}

}  // namespace
}  // namespace kv::scan

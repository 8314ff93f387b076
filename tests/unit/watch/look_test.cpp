/*
 * Tests the watch look helpers against the scan module's own halving and fingerprinting.
 * look_reductions picks how many halvings a window size gets. look_fingerprint must equal
 * scan::frame_fingerprint of the picture after that many scan::halve_frame passes, including for a
 * picture shorter than its stated size. opaque_frame copies the pixels into a frame with every
 * alpha set to 255, whatever memory it is offered.
 */
#include <gtest/gtest.h>

#include "watch/look.hpp"

namespace kv::watch {
namespace {

// A picture whose channels vary from pixel to pixel, so that every halving's rounding down shows.
scan::CapturedFrame noise(u32 width, u32 height, u32 seed) {
  scan::CapturedFrame f{width, height, std::vector<u8>(u64{width} * height * 4)};
  u32 x = seed;
  for (auto& byte : f.pixels) {
    // A linear congruential step. Only the top byte is kept, because the low bits of such a
    // generator repeat with short periods.
    x = x * 1664525u + 1013904223u;
    byte = static_cast<u8>(x >> 24);
  }
  return f;
}

platform::PictureView view(const scan::CapturedFrame& f) { return {{f.width, f.height}, f.pixels}; }

TEST(WatchLook, HalvingsPerWindowSize) {
  struct Row {
    u32 width, height, k, small_width, small_height;
  };
  // For example, 1920x1080 with k = 4 gives 1920 >> 4 = 120 and 1080 >> 4 = 67. Sizes of 127 wide
  // or 71 high, and an empty window, get no halving.
  for (const Row& r : {Row{1920, 1080, 4, 120, 67}, Row{2560, 1440, 5, 80, 45}, Row{3840, 2160, 5, 120, 67},
                       Row{1280, 720, 4, 80, 45}, Row{128, 72, 1, 64, 36}, Row{127, 1000, 0, 127, 1000},
                       Row{1000, 71, 0, 1000, 71}, Row{0, 0, 0, 0, 0}}) {
    SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.height));
    const u32 k = look_reductions(r.width, r.height);
    EXPECT_EQ(k, r.k);
    EXPECT_EQ(r.width >> k, r.small_width);
    EXPECT_EQ(r.height >> k, r.small_height);
  }
}

TEST(WatchLook, IsTheFingerprintOfThePictureHalvedKTimes) {
  for (const auto& [width, height] : {std::pair{1920u, 1080u}, {2560u, 1440u}, {301u, 173u}, {129u, 73u},
                                     {100u, 60u}, {700u, 2000u}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const auto picture = noise(width, height, width * 7 + height);
    const u32 k = look_reductions(width, height);
    scan::CapturedFrame halved = picture;
    for (u32 i = 0; i < k; ++i) halved = scan::halve_frame(halved);
    EXPECT_EQ(look_fingerprint(view(picture), k), scan::frame_fingerprint(halved.width, halved.height, halved.pixels));
  }
}

TEST(WatchLook, AShortPictureReadsLikeHalvingDoes) {
  const auto picture = noise(256, 144, 3);
  // Only the first 100 of the 144 rows are handed over. The reference is halved from the same
  // short bytes under the same 256x144 size, so both must treat the missing rows alike.
  const platform::PictureView cut{{256, 144}, std::span<const u8>(picture.pixels).first(256 * 100 * 4)};
  scan::CapturedFrame halved{256, 144, std::vector<u8>(cut.pixels.begin(), cut.pixels.end())};
  halved = scan::halve_frame(scan::halve_frame(halved));
  EXPECT_EQ(look_fingerprint(cut, 2), scan::frame_fingerprint(halved.width, halved.height, halved.pixels));
}

TEST(WatchLook, AFrameOfItsOwnIsOpaque) {
  // Three RGBA pixels whose alphas are 0, 77 and 11. Every expected result sets them to 255. A
  // picture cut after 6 bytes fills the missing channels with 0. The result is the same whether
  // the buffer is empty, exact, larger, too small or filled with 99.
  const std::vector<u8> bytes{1, 2, 3, 0, 4, 5, 6, 77, 8, 9, 10, 11};
  struct Case {
    const char* name;
    u64 given;           // bytes of the picture handed over
    std::vector<u8> buffer;  // the memory offered for the frame
    std::vector<u8> want;
  };
  const std::vector<Case> cases = {
      {"new memory", 12, {}, {1, 2, 3, 255, 4, 5, 6, 255, 8, 9, 10, 255}},
      {"memory of the right size", 12, std::vector<u8>(12, 99), {1, 2, 3, 255, 4, 5, 6, 255, 8, 9, 10, 255}},
      {"larger memory", 12, std::vector<u8>(40, 99), {1, 2, 3, 255, 4, 5, 6, 255, 8, 9, 10, 255}},
      {"too little memory", 12, std::vector<u8>(4, 99), {1, 2, 3, 255, 4, 5, 6, 255, 8, 9, 10, 255}},
      {"short picture, cut inside a pixel", 6, {}, {1, 2, 3, 255, 4, 5, 0, 255, 0, 0, 0, 255}},
      {"short picture into reused memory", 6, std::vector<u8>(12, 99), {1, 2, 3, 255, 4, 5, 0, 255, 0, 0, 0, 255}},
      {"no pixels at all", 0, std::vector<u8>(12, 99), {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto frame = opaque_frame({{3, 1}, std::span<const u8>(bytes).first(c.given)}, c.buffer);
    EXPECT_EQ(frame, (scan::CapturedFrame{3, 1, c.want}));
  }
}

}  // namespace
}  // namespace kv::watch

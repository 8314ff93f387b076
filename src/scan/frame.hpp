// Pictures of the game and the small pixel routines that capture, OCR, tracking and diagnostics
// share: the grey value of a pixel, the 64x36 fingerprint that shows a picture changed or
// settled, the black-picture test and halving.
//
// Every routine here is pure and safe on any input: a pixel list shorter than width x height x 4
// reads as if the missing pixels were not there (skipped, or 0), never past its end.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "base/clock.hpp"
#include "base/types.hpp"

namespace kv::scan {

// One picture: BGRA bytes, rows top-down, stride width x 4; alpha is 255 in every frame a
// producer hands out. Owned by one holder at a time and moved, not shared.
struct CapturedFrame {
  u32 width = 0;
  u32 height = 0;
  std::vector<u8> pixels;

  bool operator==(const CapturedFrame&) const = default;
};

inline constexpr u32 fingerprint_columns = 64;
inline constexpr u32 fingerprint_rows = 36;
// Grey values, row by row from the top; cell (r, c) at r x 64 + c.
using Fingerprint = std::array<u8, fingerprint_columns * fingerprint_rows>;

// The continuous watch's view of the newest picture of the game window.
struct WatchLook {
  Fingerprint fingerprint{};
  // When the fingerprint was made; moved forward while the window sends no new frames.
  MonoTime at{};
};

// floor((114 x blue + 587 x green + 299 x red) / 1000).
constexpr u8 grey_value(u8 blue, u8 green, u8 red) {
  return static_cast<u8>((114U * blue + 587U * green + 299U * red) / 1000U);
}

// The centred 16:9 part of a picture that the fingerprint covers.
struct FingerprintCrop {
  u32 x0 = 0;
  u32 y0 = 0;
  u32 width = 0;
  u32 height = 0;
  bool operator==(const FingerprintCrop&) const = default;
};
FingerprintCrop fingerprint_crop(u32 width, u32 height);

// The 64x36 fingerprint of a picture laid out like a CapturedFrame: the mean grey of every
// fourth pixel in both directions of each cell of the centred 16:9 crop.
Fingerprint frame_fingerprint(u32 width, u32 height, std::span<const u8> pixels);

// Whether every 997th pixel has blue, green and red all at most 3. A list shorter than one pixel
// is black.
bool is_black_frame(std::span<const u8> pixels);

// The grey value at (x, y), the coordinates clamped into the picture; 0 for a picture without
// pixels (0 wide or high, or a pixel list that ends before that pixel).
u8 luma(u32 width, u32 height, std::span<const u8> pixels, u32 x, u32 y);

// The picture at half width and height, each channel the floor of the mean of a 2x2 block; an
// odd last column or row is dropped.
CapturedFrame halve_frame(const CapturedFrame& frame);

}  // namespace kv::scan

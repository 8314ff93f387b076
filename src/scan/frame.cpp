/*
 * Small pixel routines over BGRA byte lists: the 16:9 crop, the grey fingerprint, the black test,
 * single-pixel grey and halving. Offsets are computed in 64 bits and checked against the list's
 * real size rather than against width times height.
 */
#include "scan/frame.hpp"

#include <algorithm>
#include <cstring>

namespace kv::scan {

// Cross-multiplies to compare the aspect with 16:9 in 64 bits: 2560x1080 is wider, giving width
// 1920 and x0 320; 1920x1200 is taller, giving height 1080 and y0 60.
FingerprintCrop fingerprint_crop(u32 width, u32 height) {
  const u64 w = width;
  const u64 h = height;
  FingerprintCrop crop;
  if (9 * w > 16 * h) {
    crop.width = static_cast<u32>(16 * h / 9);
    crop.height = height;
  } else {
    crop.width = width;
    crop.height = static_cast<u32>(9 * w / 16);
  }
  crop.x0 = (width - crop.width) / 2;
  crop.y0 = (height - crop.height) / 2;
  return crop;
}

Fingerprint frame_fingerprint(u32 width, u32 height, std::span<const u8> pixels) {
  const FingerprintCrop crop = fingerprint_crop(width, height);
  const u64 stride = u64{width} * 4;
  const u64 size = pixels.size();
  Fingerprint out{};
  // Column bands are the same for every row band.
  std::array<u64, fingerprint_columns> xs{};
  std::array<u64, fingerprint_columns> xe{};
  for (u32 c = 0; c < fingerprint_columns; ++c) {
    xs[c] = crop.x0 + u64{c} * crop.width / fingerprint_columns;
    // Band edges are c/64 of the crop; the max keeps every band at least one pixel wide when the
    // crop is under 64 wide.
    xe[c] = std::max(u64{crop.x0} + u64{c + 1} * crop.width / fingerprint_columns, xs[c] + 1);
  }
  for (u32 r = 0; r < fingerprint_rows; ++r) {
    const u64 ys = crop.y0 + u64{r} * crop.height / fingerprint_rows;
    const u64 ye = std::max(u64{crop.y0} + u64{r + 1} * crop.height / fingerprint_rows, ys + 1);
    for (u32 c = 0; c < fingerprint_columns; ++c) {
      u64 sum = 0;
      u64 count = 0;
      // Samples every fourth pixel, counted from each band's start.
      for (u64 y = ys; y < ye; y += 4) {
        for (u64 x = xs[c]; x < xe[c]; x += 4) {
          const u64 at = y * stride + x * 4;
          // Pixels beyond the list are skipped, and a cell left with no samples gets 0.
          if (at + 2 >= size) continue;
          sum += grey_value(pixels[at], pixels[at + 1], pixels[at + 2]);
          ++count;
        }
      }
      out[r * fingerprint_columns + c] = count == 0 ? 0 : static_cast<u8>(sum / count);
    }
  }
  return out;
}

bool is_black_frame(std::span<const u8> pixels) {
  // Steps 997 pixels (3988 bytes) at a time; with under four bytes the loop never runs and the
  // result is true.
  for (u64 at = 0; at + 4 <= pixels.size(); at += u64{997} * 4) {
    if (pixels[at] > 3 || pixels[at + 1] > 3 || pixels[at + 2] > 3) return false;
  }
  return true;
}

u8 luma(u32 width, u32 height, std::span<const u8> pixels, u32 x, u32 y) {
  if (width == 0 || height == 0) return 0;
  // Clamping sends out-of-picture coordinates to the last column or row.
  const u64 at = (u64{std::min(y, height - 1)} * width + std::min(x, width - 1)) * 4;
  if (at + 2 >= pixels.size()) return 0;
  return grey_value(pixels[at], pixels[at + 1], pixels[at + 2]);
}

CapturedFrame halve_frame(const CapturedFrame& frame) {
  CapturedFrame out;
  out.width = frame.width / 2;
  out.height = frame.height / 2;
  if (out.width == 0 || out.height == 0) return out;
  const u64 stride = u64{frame.width} * 4;
  // A short pixel list reads as zeros past its end.
  std::span<const u8> src = frame.pixels;
  std::vector<u8> padded;
  // A short list is copied into a zero-filled buffer of full size, so the loop below never reads
  // past it.
  if (src.size() < stride * frame.height) {
    padded.assign(stride * frame.height, 0);
    std::memcpy(padded.data(), src.data(), src.size());
    src = padded;
  }
  out.pixels.resize(u64{out.width} * out.height * 4);
  u8* dst = out.pixels.data();
  for (u32 y = 0; y < out.height; ++y) {
    // Output row y averages source rows 2y and 2y+1; 2y+1 stays inside because out.height is half
    // the height rounded down.
    const u8* top = src.data() + u64{2 * y} * stride;
    const u8* bottom = top + stride;
    for (u32 x = 0; x < out.width; ++x) {
      // Each step covers eight bytes, two source pixels side by side; a channel block of 10, 11,
      // 12 and 13 gives 46 / 4 = 11.
      const u8* a = top + u64{8} * x;
      const u8* b = bottom + u64{8} * x;
      for (int ch = 0; ch < 4; ++ch) {
        *dst++ = static_cast<u8>((unsigned{a[ch]} + a[ch + 4] + b[ch] + b[ch + 4]) / 4);
      }
    }
  }
  return out;
}

}  // namespace kv::scan

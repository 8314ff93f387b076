#include "watch/look.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

namespace kv::watch {

namespace {

// The floor of the mean of four pixels, channel by channel: two channels at a time in the 16-bit
// halves of a word, where four bytes add up without overflow.
inline u32 mean4(u32 a, u32 b, u32 c, u32 d) {
  constexpr u32 m = 0x00ff00ff;
  const u32 low = (((a & m) + (b & m) + (c & m) + (d & m)) >> 2) & m;
  const u32 high = ((((a >> 8) & m) + ((b >> 8) & m) + ((c >> 8) & m) + ((d >> 8) & m)) >> 2) & m;
  return low | (high << 8);
}

inline u32 load(const u8* p) {
  u32 v;
  std::memcpy(&v, p, 4);
  return v;
}

// The pixel (x, y) of the picture halved k times: each halving takes the floor of the mean of a
// 2x2 block, channel by channel, so the 2^k x 2^k block under the pixel is halved level by level.
// `scratch` holds (2^(k-1))^2 pixels.
void halved_pixel(const u8* pixels, u64 stride, u64 x, u64 y, u32 k, u32* scratch, u8 out[4]) {
  u64 n = u64{1} << (k - 1);
  const u8* top = pixels + (y << k) * stride + (x << k) * 4;
  for (u64 i = 0; i < n; ++i, top += 2 * stride) {
    const u8* bottom = top + stride;
    u32* dst = scratch + i * n;
    for (u64 j = 0; j < n; ++j) {
      dst[j] = mean4(load(top + 8 * j), load(top + 8 * j + 4), load(bottom + 8 * j), load(bottom + 8 * j + 4));
    }
  }
  // The further levels in place: an output never lies after the inputs it is made of.
  for (; n > 1; n /= 2) {
    const u64 m = n / 2;
    for (u64 i = 0; i < m; ++i) {
      const u32* a = scratch + 2 * i * n;
      const u32* b = a + n;
      u32* dst = scratch + i * m;
      for (u64 j = 0; j < m; ++j) dst[j] = mean4(a[2 * j], a[2 * j + 1], b[2 * j], b[2 * j + 1]);
    }
  }
  std::memcpy(out, scratch, 4);
}

scan::Fingerprint halving_each_level(const platform::PictureView& picture, u32 k) {
  scan::CapturedFrame frame{picture.size.width, picture.size.height,
                            std::vector<u8>(picture.pixels.begin(), picture.pixels.end())};
  for (u32 i = 0; i < k; ++i) frame = scan::halve_frame(frame);
  return scan::frame_fingerprint(frame.width, frame.height, frame.pixels);
}

// Copies `bytes` (whole pixels) from `from` to `to`, which may be the same, with every pixel's
// fourth byte 255: four bytes at a time, which compilers turn into wide moves.
void set_alpha(const u8* from, u8* to, u64 bytes) {
  constexpr u32 alpha = std::endian::native == std::endian::little ? 0xff000000u : 0x000000ffu;
  for (u64 at = 0; at < bytes; at += 4) {
    u32 v;
    std::memcpy(&v, from + at, 4);
    v |= alpha;
    std::memcpy(to + at, &v, 4);
  }
}

}  // namespace

u32 look_reductions(u32 width, u32 height) {
  const u32 w = std::max(width, 1u);
  const u32 h = std::max(height, 1u);
  u32 k = 0;
  while (k + 1 < 32 && (w >> (k + 1)) >= 64 && (h >> (k + 1)) >= 36) ++k;
  return k;
}

scan::Fingerprint look_fingerprint(const platform::PictureView& picture, u32 k) {
  const u32 width = picture.size.width;
  const u32 height = picture.size.height;
  const u64 stride = u64{width} * 4;
  if (k == 0) return scan::frame_fingerprint(width, height, picture.pixels);
  // A picture shorter than its size says takes the plain road, which reads what is missing as 0.
  if (picture.pixels.size() < stride * height) return halving_each_level(picture, k);

  // The samples of frame_fingerprint over the halved picture: the mean grey of every fourth
  // pixel in both directions of each cell of its centred 16:9 crop.
  const u32 small_width = width >> k;
  const u32 small_height = height >> k;
  const auto crop = scan::fingerprint_crop(small_width, small_height);
  std::array<u64, scan::fingerprint_columns> xs{};
  std::array<u64, scan::fingerprint_columns> xe{};
  for (u32 c = 0; c < scan::fingerprint_columns; ++c) {
    xs[c] = crop.x0 + u64{c} * crop.width / scan::fingerprint_columns;
    xe[c] = std::max(u64{crop.x0} + u64{c + 1} * crop.width / scan::fingerprint_columns, xs[c] + 1);
  }
  std::vector<u32> scratch(u64{1} << (2 * (k - 1)));
  scan::Fingerprint out{};
  u8 pixel[4];
  for (u32 r = 0; r < scan::fingerprint_rows; ++r) {
    const u64 ys = crop.y0 + u64{r} * crop.height / scan::fingerprint_rows;
    const u64 ye = std::max(u64{crop.y0} + u64{r + 1} * crop.height / scan::fingerprint_rows, ys + 1);
    for (u32 c = 0; c < scan::fingerprint_columns; ++c) {
      u64 sum = 0;
      u64 count = 0;
      for (u64 y = ys; y < ye && y < small_height; y += 4) {
        for (u64 x = xs[c]; x < xe[c] && x < small_width; x += 4) {
          halved_pixel(picture.pixels.data(), stride, x, y, k, scratch.data(), pixel);
          sum += scan::grey_value(pixel[0], pixel[1], pixel[2]);
          ++count;
        }
      }
      out[r * scan::fingerprint_columns + c] = count == 0 ? 0 : static_cast<u8>(sum / count);
    }
  }
  return out;
}

scan::CapturedFrame opaque_frame(const platform::PictureView& picture, std::vector<u8> buffer) {
  scan::CapturedFrame frame;
  frame.width = picture.size.width;
  frame.height = picture.size.height;
  const u64 size = u64{frame.width} * frame.height * 4;
  const u64 have = std::min<u64>(size, picture.pixels.size());
  frame.pixels = std::move(buffer);
  const u8* const src = picture.pixels.data();
  const u64 whole = have / 4 * 4;
  if (frame.pixels.size() >= size) {
    // A buffer of the right size (the watch's last frame): copied and made opaque in one pass.
    frame.pixels.resize(size);
    set_alpha(src, frame.pixels.data(), whole);
    if (have > whole) std::memcpy(frame.pixels.data() + whole, src + whole, have - whole);
  } else {
    // A new one is filled by the copy itself (not zeroed first), then made opaque in place.
    frame.pixels.assign(src, src + have);
    frame.pixels.resize(size);  // what the picture lacks reads as black
    set_alpha(frame.pixels.data(), frame.pixels.data(), whole);
  }
  u8* const data = frame.pixels.data();
  if (size > have) std::memset(data + have, 0, size - have);
  for (u8* alpha = data + whole + 3; alpha < data + size; alpha += 4) *alpha = 255;
  return frame;
}

}  // namespace kv::watch

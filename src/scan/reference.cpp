/*
 * Fits the largest centred 16:9 rectangle into the frame and returns its offsets and its pixels
 * per unit. For example, 2560x1080 gives left 320, top 0 and unit 0.96.
 */
#include "scan/reference.hpp"

#include <algorithm>
#include <cmath>

namespace kv::scan {

ReferenceFrame reference_frame(u32 width, u32 height) {
  const f32 w = static_cast<f32>(width);
  const f32 h = static_cast<f32>(height);
  f32 content_w = w;
  f32 content_h = w * 9.0f / 16.0f;
  if (w / h > 1.7777778f) {
    content_w = h * 16.0f / 9.0f;
    content_h = h;
  }
  ReferenceFrame ref;
  ref.left = (w - content_w) / 2.0f;
  ref.top = (h - content_h) / 2.0f;
  ref.unit = content_w / 2000.0f;
  const f32 by_height = h / 1127.0f;
  ref.size_scale = std::isnan(by_height) ? w / 2000.0f : std::min(w / 2000.0f, by_height);
  return ref;
}

}  // namespace kv::scan

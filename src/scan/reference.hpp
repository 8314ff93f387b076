// The reference frame in which the page readers name places on the game's pages: 2000 units
// across the largest 16:9 rectangle centred in the frame (2000 x 1125 units).
#pragma once

#include "base/types.hpp"

namespace kv::scan {

struct ReferenceFrame {
  f32 left = 0;  // the content rectangle's left edge, frame pixels
  f32 top = 0;
  f32 unit = 0;        // s: frame pixels per reference unit
  f32 size_scale = 0;  // s': min(W / 2000, H / 1127), for the sizes of words and bands

  // The frame point of a reference point.
  f32 x(f32 ref_x) const { return left + ref_x * unit; }
  f32 y(f32 ref_y) const { return top + ref_y * unit; }
};

// Computed in 32-bit floats, as the readers map their places.
ReferenceFrame reference_frame(u32 width, u32 height);

}  // namespace kv::scan

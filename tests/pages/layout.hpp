// A scene laid out: what to draw, in reference units, and what a reader must make of it.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "pages/canvas.hpp"
#include "pages/page.hpp"

namespace kvpages {

enum class Align { left, centre, right };

struct Op {
  enum class Kind { rect, gradient, noise, triangle, cells, text };
  Kind kind = Kind::rect;
  // Shapes: the rectangle in reference units (mapped corner by corner, truncated to pixels).
  f32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  Rgb colour{};
  Rgb colour2{};  // gradient bottom
  float alpha = 1;
  u64 seed = 0;      // noise
  int contrast = 0;  // noise
  std::array<Rgb, 6> cells{};  // 2 rows x 3 columns filling the rectangle
  // Text: anchored at (x0, y0) = (left, centre or right by align; the middle of its cap height).
  std::string text;
  f32 size = 0;  // pixels per em, in reference units
  Align align = Align::left;
  std::string field = "text";
  bool frame = true;   // found by a frame read (else only by region reads)
  f32 word_gap = -1;   // when set: this many units between words instead of a blank
  f32 max_width = 0;   // when set: the size shrinks until the line is no wider (units)
};

struct Layout {
  std::vector<Op> ops;
  Expect expect;
};

std::expected<Layout, std::string> layout_scene(const kv::json::Value& scene);

}  // namespace kvpages

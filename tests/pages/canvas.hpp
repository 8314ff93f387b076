// The test-page generator's drawing surface: a BGRA picture with filled shapes, noise and text
// drawn with FreeType, which reports each word's ink as it draws it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.hpp"
#include "scan/frame.hpp"

namespace kvpages {

using kv::f32;
using kv::i32;
using kv::i64;
using kv::u32;
using kv::u64;
using kv::u8;

struct Rgb {
  u8 r = 0;
  u8 g = 0;
  u8 b = 0;
  bool operator==(const Rgb&) const = default;
};

// Pixel rectangle, half-open: [x0, x1) x [y0, y1).
struct PixelBox {
  i64 x0 = 0;
  i64 y0 = 0;
  i64 x1 = 0;
  i64 y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  void add(const PixelBox& o);
};

class Canvas {
 public:
  Canvas(u32 width, u32 height, Rgb fill);
  u32 width() const { return width_; }
  u32 height() const { return height_; }

  // Clipped to the picture; alpha 1 paints over, less blends.
  void fill(PixelBox box, Rgb colour, f32 alpha = 1);
  // Vertical gradient from top colour to bottom colour.
  void gradient(PixelBox box, Rgb top, Rgb bottom);
  // Blobs and speckles in a palette: a "photo" or a busy background, from a seed.
  void noise(PixelBox box, u64 seed, Rgb base, int contrast);
  // A triangle pointing down inside the box.
  void triangle_down(PixelBox box, Rgb colour);
  // Mixes a colour into one pixel with the given coverage (0-255).
  void blend(i64 x, i64 y, Rgb colour, u32 coverage);
  // Every channel times factor, clamped.
  void brighten(f32 factor);

  Rgb at(i64 x, i64 y) const;
  const std::vector<u8>& pixels() const { return pixels_; }
  kv::scan::CapturedFrame frame() const { return {width_, height_, pixels_}; }
  void set_pixels(std::vector<u8> pixels) { pixels_ = std::move(pixels); }

 private:
  u32 width_;
  u32 height_;
  std::vector<u8> pixels_;
};

// One face at a time, loaded from a font file.
class Font {
 public:
  static std::unique_ptr<Font> load(const std::string& path, std::string* error);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  struct Style {
    f32 size = 16;  // pixels per em
    Rgb colour{255, 255, 255};
    bool hinting = true;
    std::optional<Rgb> shadow;  // drawn one pixel right and down, under the text
  };

  // The line's advance width in pixels.
  f32 width(std::string_view text, const Style& style);
  // The face's cap height and descender depth in pixels at this size (from its glyphs "H" and "g").
  f32 cap_height(f32 size);
  f32 descender(f32 size);

  struct Word {
    std::string text;
    PixelBox ink;     // pixels covered at least half
    f32 left = 0;     // pen position where the word starts
    f32 advance = 0;  // pen advance across the word
  };
  // Draws one line with its baseline at y, its pen starting at x; words are split at blanks.
  std::vector<Word> draw(Canvas& canvas, std::string_view text, f32 x, f32 baseline, const Style& style);

 private:
  Font() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kvpages

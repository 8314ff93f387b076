/*
 * Implements the test pages' drawing surface and its FreeType text. The canvas stores four bytes
 * per pixel, row by row, in B, G, R, A order. All painting reaches the pixels through `blend`,
 * which clips to the picture. The font holds one FreeType library and face. Every call first sets
 * the face's size, and `draw` renders glyphs straight into the canvas while recording each word's
 * text, pen span and ink box.
 */
#include "pages/canvas.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <random>

#include "base/unicode.hpp"

namespace kvpages {

// Adding an empty box changes nothing. Adding to an empty box copies the other box, so the empty
// box's zero corners never widen the result.
void PixelBox::add(const PixelBox& o) {
  if (o.empty()) return;
  if (empty()) {
    *this = o;
    return;
  }
  x0 = std::min(x0, o.x0);
  y0 = std::min(y0, o.y0);
  x1 = std::max(x1, o.x1);
  y1 = std::max(y1, o.y1);
}

// Alpha is always 255. The byte count is computed in u64, e.g. 3440x1440x4 = 19,814,400.
Canvas::Canvas(u32 width, u32 height, Rgb fill) : width_(width), height_(height), pixels_(u64{width} * height * 4) {
  for (u64 i = 0; i < pixels_.size(); i += 4) {
    pixels_[i] = fill.b;
    pixels_[i + 1] = fill.g;
    pixels_[i + 2] = fill.r;
    pixels_[i + 3] = 255;
  }
}

void Canvas::blend(i64 x, i64 y, Rgb c, u32 coverage) {
  // Pixels outside the picture and zero coverage are ignored, so shapes may reach past the edges.
  if (x < 0 || y < 0 || x >= width_ || y >= height_ || coverage == 0) return;
  u8* p = &pixels_[(static_cast<u64>(y) * width_ + static_cast<u64>(x)) * 4];
  // Coverage above 255 is clamped, and the alpha byte is left alone.
  const u32 k = std::min<u32>(coverage, 255);
  // A rounded integer mix, e.g. old 0, new 255 and coverage 128 give (0*127 + 255*128 + 127)/255 =
  // 128.
  p[0] = static_cast<u8>((p[0] * (255 - k) + c.b * k + 127) / 255);
  p[1] = static_cast<u8>((p[1] * (255 - k) + c.g * k + 127) / 255);
  p[2] = static_cast<u8>((p[2] * (255 - k) + c.r * k + 127) / 255);
}

void Canvas::fill(PixelBox box, Rgb c, f32 alpha) {
  // Alpha becomes a coverage from 0 to 255, e.g. 0.5 gives lround(127.5) = 128.
  const u32 k = static_cast<u32>(std::lround(std::clamp(alpha, 0.0f, 1.0f) * 255));
  for (i64 y = std::max<i64>(box.y0, 0); y < std::min<i64>(box.y1, height_); ++y)
    for (i64 x = std::max<i64>(box.x0, 0); x < std::min<i64>(box.x1, width_); ++x) blend(x, y, c, k);
}

void Canvas::gradient(PixelBox box, Rgb top, Rgb bottom) {
  // `h` is at least 1 so an empty box never divides by zero. With h = 4 the rows get t = 0, .25,
  // .5, .75, so the last row stops short of the bottom colour.
  const i64 h = std::max<i64>(box.y1 - box.y0, 1);
  for (i64 y = std::max<i64>(box.y0, 0); y < std::min<i64>(box.y1, height_); ++y) {
    // `t` is measured from box.y0, so rows clipped off the top do not shift the colours of the
    // rows drawn.
    const f32 t = static_cast<f32>(y - box.y0) / static_cast<f32>(h);
    const auto mix = [&](u8 a, u8 b) { return static_cast<u8>(std::lround(a + (b - a) * t)); };
    fill({box.x0, y, box.x1, y + 1}, Rgb{mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b)});
  }
}

void Canvas::noise(PixelBox box, u64 seed, Rgb base, int contrast) {
  // The same seed and box always give the same pattern.
  std::mt19937_64 rng(seed);
  const auto shade = [&](Rgb c, int d) {
    const auto ch = [&](u8 v) { return static_cast<u8>(std::clamp(v + d, 0, 255)); };
    return Rgb{ch(c.r), ch(c.g), ch(c.b)};
  };
  fill(box, base);
  const i64 w = box.x1 - box.x0;
  const i64 h = box.y1 - box.y0;
  if (w <= 0 || h <= 0) return;
  // Soft blobs first, then speckles.
  for (int i = 0; i < 12; ++i) {
    // Makes 12 discs, each with a radius from 2 up to about a third of the box's shorter side.
    // Each is shaded base plus or minus up to `contrast`, blended at 200 and kept inside the box.
    const i64 cx = box.x0 + static_cast<i64>(rng() % static_cast<u64>(w));
    const i64 cy = box.y0 + static_cast<i64>(rng() % static_cast<u64>(h));
    const i64 r = 2 + static_cast<i64>(rng() % static_cast<u64>(std::max<i64>(std::min(w, h) / 3, 1)));
    const Rgb c = shade(base, static_cast<int>(rng() % static_cast<u64>(2 * contrast + 1)) - contrast);
    for (i64 y = std::max(cy - r, box.y0); y < std::min(cy + r, box.y1); ++y)
      for (i64 x = std::max(cx - r, box.x0); x < std::min(cx + r, box.x1); ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) blend(x, y, c, 200);
  }
  // About one speckle per six pixels, e.g. 300 in a 60x30 box. Each is shaded about plus or minus
  // contrast/2 and blended at 160.
  for (i64 n = w * h / 6; n > 0; --n) {
    const i64 x = box.x0 + static_cast<i64>(rng() % static_cast<u64>(w));
    const i64 y = box.y0 + static_cast<i64>(rng() % static_cast<u64>(h));
    blend(x, y, shade(base, static_cast<int>(rng() % static_cast<u64>(contrast + 1)) - contrast / 2), 160);
  }
}

void Canvas::triangle_down(PixelBox box, Rgb c) {
  const f32 w = static_cast<f32>(box.x1 - box.x0);
  const f32 h = static_cast<f32>(box.y1 - box.y0);
  for (i64 y = box.y0; y < box.y1; ++y) {
    // Sampled at pixel centres. The half width shrinks from w/2 at the top row to near 0 at the
    // bottom, so the point sits at the bottom centre.
    const f32 dy = static_cast<f32>(y - box.y0) + 0.5f;
    const f32 half = (1 - dy / h) * w / 2;
    for (i64 x = box.x0; x < box.x1; ++x) {
      const f32 dx = static_cast<f32>(x - box.x0) + 0.5f;
      if (std::fabs(dx - w / 2) <= half) blend(x, y, c, 255);
    }
  }
}

void Canvas::brighten(f32 factor) {
  for (u64 i = 0; i < pixels_.size(); ++i) {
    // Alpha bytes, every fourth one, are skipped.
    if (i % 4 == 3) continue;
    pixels_[i] = static_cast<u8>(std::clamp<f32>(std::round(pixels_[i] * factor), 0, 255));
  }
}

Rgb Canvas::at(i64 x, i64 y) const {
  // Coordinates outside the picture clamp to the nearest edge pixel. The BGRA bytes are returned
  // as RGB.
  x = std::clamp<i64>(x, 0, width_ - 1);
  y = std::clamp<i64>(y, 0, height_ - 1);
  const u8* p = &pixels_[(static_cast<u64>(y) * width_ + static_cast<u64>(x)) * 4];
  return Rgb{p[2], p[1], p[0]};
}

// ---------------------------------------------------------------------------------------------
// Text

struct Font::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // The face is released before the library that made it.
  ~Impl() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }

  FT_Int32 load_flags(bool hinting) const {
    // Embedded bitmaps are never loaded, so loaded glyphs are outlines that `draw` can shift by a
    // fraction of a pixel.
    return FT_LOAD_NO_BITMAP | (hinting ? FT_LOAD_TARGET_NORMAL : FT_LOAD_NO_HINTING);
  }

  // The size is given in 26.6 fixed point at 72 dpi, so points equal pixels; e.g. 16.5 becomes
  // 1056.
  void set_size(f32 size) { FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(size * 64)), 72, 72); }

  // The glyph's advance in pixels; hinted advances are whole pixels.
  f32 advance(char32_t c, bool hinting) {
    const FT_UInt index = FT_Get_Char_Index(face, c);
    if (FT_Load_Glyph(face, index, load_flags(hinting)) != 0) return 0;
    // Hinted advances are 26.6 (divided by 64), and linear advances are 16.16 (divided by 65536).
    return hinting ? static_cast<f32>(face->glyph->advance.x) / 64.0f
                   : static_cast<f32>(face->glyph->linearHoriAdvance) / 65536.0f;
  }
};

std::unique_ptr<Font> Font::load(const std::string& path, std::string* error) {
  std::unique_ptr<Font> font(new Font());
  font->impl_ = std::make_unique<Impl>();
  // On failure `error` must not be null. The half-built font is freed when `font` goes out of
  // scope.
  if (FT_Init_FreeType(&font->impl_->library) != 0) {
    *error = "cannot start FreeType";
    return nullptr;
  }
  if (FT_New_Face(font->impl_->library, path.c_str(), 0, &font->impl_->face) != 0) {
    *error = "cannot load the font " + path;
    return nullptr;
  }
  return font;
}

Font::~Font() = default;

f32 Font::width(std::string_view text, const Style& style) {
  impl_->set_size(style.size);
  f32 w = 0;
  // Sums the advance of each UTF-8 code point with no kerning; a glyph that fails to load adds 0.
  for (std::size_t pos = 0; pos < text.size();) w += impl_->advance(kv::next_code_point(text, pos), style.hinting);
  return w;
}

f32 Font::cap_height(f32 size) {
  impl_->set_size(size);
  // If 'H' cannot be loaded, the cap height falls back to 0.7 of the size.
  if (FT_Load_Char(impl_->face, 'H', FT_LOAD_NO_HINTING) != 0) return size * 0.7f;
  return static_cast<f32>(impl_->face->glyph->metrics.horiBearingY) / 64.0f;
}

f32 Font::descender(f32 size) {
  impl_->set_size(size);
  if (FT_Load_Char(impl_->face, 'g', FT_LOAD_NO_HINTING) != 0) return size * 0.2f;
  const auto& m = impl_->face->glyph->metrics;
  // The part of 'g' below the baseline: its height minus its bearing above the baseline, or 0.2 of
  // the size as a fallback.
  return static_cast<f32>(m.height - m.horiBearingY) / 64.0f;
}

std::vector<Font::Word> Font::draw(Canvas& canvas, std::string_view text, f32 x, f32 baseline, const Style& style) {
  impl_->set_size(style.size);
  std::vector<Word> words;
  bool in_word = false;
  // With hinting, the pen and baseline snap to whole pixels.
  f32 pen = style.hinting ? std::round(x) : x;
  const f32 base_y = style.hinting ? std::round(baseline) : baseline;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = kv::next_code_point(text, pos);
    // Only U+0020 splits words. It closes the current word's advance and moves the pen by a space.
    if (c == U' ') {
      if (in_word) words.back().advance = pen - words.back().left;
      in_word = false;
      pen += impl_->advance(c, style.hinting);
      continue;
    }
    if (!in_word) {
      words.push_back(Word{"", {}, pen, 0});
      in_word = true;
    }
    // The text is appended before loading, so a glyph that fails to load stays in the word's text
    // but neither draws nor moves the pen.
    words.back().text.append(text.substr(start, pos - start));
    const FT_UInt index = FT_Get_Char_Index(impl_->face, c);
    FT_Face face = impl_->face;
    if (FT_Load_Glyph(face, index, impl_->load_flags(style.hinting)) != 0) continue;
    const f32 advance = style.hinting ? static_cast<f32>(face->glyph->advance.x) / 64.0f
                                      : static_cast<f32>(face->glyph->linearHoriAdvance) / 65536.0f;
    // Whole pixels for the bitmap, the fraction moved into the outline.
    const f32 ix = std::floor(pen);
    const f32 iy = std::floor(base_y);
    if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
      // The fraction is given in 26.6 units. y is negated because outline y grows upward while
      // canvas rows grow downward.
      FT_Outline_Translate(&face->glyph->outline, static_cast<FT_Pos>(std::lround((pen - ix) * 64)),
                           -static_cast<FT_Pos>(std::lround((base_y - iy) * 64)));
    }
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
      const FT_Bitmap& bm = face->glyph->bitmap;
      const i64 left = static_cast<i64>(ix) + face->glyph->bitmap_left;
      const i64 top = static_cast<i64>(iy) - face->glyph->bitmap_top;
      // When a shadow is set it is drawn first, one pixel right and down at two-thirds coverage.
      // Only the text pass with coverage of 128 or more grows the ink box.
      for (int pass = style.shadow ? 0 : 1; pass < 2; ++pass) {
        const i64 shift = pass == 0 ? 1 : 0;
        const Rgb colour = pass == 0 ? *style.shadow : style.colour;
        for (unsigned row = 0; row < bm.rows; ++row)
          for (unsigned col = 0; col < bm.width; ++col) {
            // `pitch` is the stride between bitmap rows.
            const u8 cov = bm.buffer[static_cast<i64>(row) * bm.pitch + col];
            if (cov == 0) continue;
            canvas.blend(left + col + shift, top + row + shift, colour, pass == 0 ? cov * 2 / 3 : cov);
            if (pass == 1 && cov >= 128)
              words.back().ink.add(PixelBox{left + col, top + row, left + col + 1, top + row + 1});
          }
      }
    }
    pen += advance;
  }
  // A line that ends inside a word closes that word's advance here.
  if (in_word) words.back().advance = pen - words.back().left;
  return words;
}

}  // namespace kvpages

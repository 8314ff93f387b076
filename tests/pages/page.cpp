/*
 * Turns a JSON scene into a test page and the answers a reader must give for it. generate_page
 * checks the size and font, lays the scene out, picks a seeded Variation and renders the ops onto
 * a Canvas in reference units, collecting each inked text line with its baseline and size. From
 * those drawn lines come two answer sets, both scaled from canvas pixels to output pixels:
 * truth_words merges nearby lines on one baseline into the line boxes a frame read gives, and
 * region_words keeps each word's own ink. In screen mode the canvas is drawn at 80 %, bilinearly
 * enlarged and passed through a JPEG encode and decode before it becomes the frame; write_page
 * then stores the frame and the JSON answers in a folder.
 */
#include "pages/page.hpp"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "base/fs.hpp"
#include "pages/layout.hpp"
#include "scan/png.hpp"
#include "scan/reference.hpp"

namespace kvpages {

namespace {

// The flaws of a real screen for one seed; the defaults are what seed 0 yields: hinted,
// unshadowed, plain gradient background, full brightness, no jitter.
struct Variation {
  bool hinting = true;
  bool shadow = false;
  bool busy = false;
  f32 brightness = 1;
  u64 jitter_seed = 0;  // 0: none
};

// Each choice is drawn from one mt19937_64 in a fixed order, so a seed always gives the same
// variation; reordering or adding draws changes every seeded page.
Variation variation_of(u64 seed) {
  Variation v;
  if (seed == 0) return v;
  std::mt19937_64 rng(seed);
  v.hinting = rng() % 2 == 0;
  v.shadow = rng() % 2 == 0;
  v.busy = rng() % 2 == 0;
  // Brightness falls in 0.9 to 1.1 in steps of 0.0002: rng() % 1001 = 500 gives 0.9 + 0.2 * 0.5 =
  // 1.0.
  v.brightness = 0.9f + 0.2f * static_cast<f32>(rng() % 1001) / 1000.0f;
  // Setting the low bit keeps the seed nonzero, since render and the busy background treat 0 as no
  // jitter.
  v.jitter_seed = rng() | 1;
  return v;
}

// One drawn line of text: its words with their ink, its baseline and its size in pixels.
struct DrawnLine {
  // Only words whose ink is not empty are kept here, so front() and back() always have an ink box.
  std::vector<Font::Word> words;
  // A pixel row in canvas coordinates, from the op's anchor plus half the cap height.
  f32 baseline = 0;
  f32 size = 0;
  std::string field;
  bool frame = true;
};

// Reference units to pixels, truncated as the readers map a reference coordinate.
i64 px(f32 v) { return static_cast<i64>(v); }

// Ops are drawn in list order, so later ones cover earlier ones; each rectangle is mapped corner
// by corner through reference_frame (left/top offset plus unit). Brightness is applied last, to
// the whole canvas including text. Returns only text lines that left ink.
std::vector<DrawnLine> render(Canvas& canvas, const Layout& layout, Font& font, const Variation& var) {
  const auto ref = kv::scan::reference_frame(canvas.width(), canvas.height());
  const auto X = [&](f32 x) { return ref.left + x * ref.unit; };
  const auto Y = [&](f32 y) { return ref.top + y * ref.unit; };
  const auto box = [&](const Op& op) { return PixelBox{px(X(op.x0)), px(Y(op.y0)), px(X(op.x1)), px(Y(op.y1))}; };
  // The engine is seeded even when unused; offsets are drawn from it only when jitter_seed is
  // nonzero, two per text op, so each text op's jitter depends on how many text ops came before
  // it.
  std::mt19937_64 jitter(var.jitter_seed);
  std::uniform_real_distribution<f32> half(-0.5f, 0.5f);
  std::vector<DrawnLine> lines;
  // The whole picture first: the game fills the screen beyond its 16:9 layout.
  canvas.gradient({0, 0, canvas.width(), canvas.height()}, Rgb{20, 28, 48}, Rgb{10, 14, 26});
  if (var.busy) {
    // The busy background reuses the jitter seed for its noise pattern.
    canvas.noise({0, 0, canvas.width(), canvas.height()}, var.jitter_seed, Rgb{24, 32, 52}, 40);
  }
  for (const Op& op : layout.ops) {
    switch (op.kind) {
      case Op::Kind::rect: canvas.fill(box(op), op.colour, op.alpha); break;
      case Op::Kind::gradient: canvas.gradient(box(op), op.colour, op.colour2); break;
      case Op::Kind::noise: canvas.noise(box(op), op.seed, op.colour, op.contrast); break;
      case Op::Kind::triangle: canvas.triangle_down(box(op), op.colour); break;
      case Op::Kind::cells:
        for (int row = 0; row < 2; ++row)
          for (int col = 0; col < 3; ++col) {
            // Each cell edge is mapped from its own reference coordinate, so neighbouring cells
            // share exact pixel edges; with x0 = 0 and x1 = 300, w = 100 and column 1 spans 100 to
            // 200 units.
            const f32 w = (op.x1 - op.x0) / 3;
            const f32 h = (op.y1 - op.y0) / 2;
            canvas.fill({px(X(op.x0 + w * static_cast<f32>(col))), px(Y(op.y0 + h * static_cast<f32>(row))),
                         px(X(op.x0 + w * static_cast<f32>(col + 1))), px(Y(op.y0 + h * static_cast<f32>(row + 1)))},
                        op.cells[static_cast<std::size_t>(row * 3 + col)]);
          }
        break;
      case Op::Kind::text: {
        Font::Style style;
        // Size in reference units times the unit gives pixels per em for this canvas.
        style.size = op.size * ref.unit;
        style.colour = op.colour;
        style.hinting = var.hinting;
        if (var.shadow) style.shadow = Rgb{0, 0, 0};
        // Offsets up to half a reference unit each way move the anchor before it is mapped to
        // pixels.
        const f32 dx = var.jitter_seed ? half(jitter) : 0;
        const f32 dy = var.jitter_seed ? half(jitter) : 0;
        // -1 means the text is drawn as one piece; any non-negative word_gap, 0 included, lays the
        // words one by one with that gap.
        const f32 gap = op.word_gap >= 0 ? op.word_gap * ref.unit : -1;
        // With an explicit gap the words are laid one by one.
        std::vector<std::string> parts;
        // Runs of spaces and leading or trailing spaces produce no empty parts.
        if (gap >= 0) {
          std::string cur;
          for (const char c : op.text) {
            if (c == ' ') {
              if (!cur.empty()) parts.push_back(cur);
              cur.clear();
            } else {
              cur += c;
            }
          }
          if (!cur.empty()) parts.push_back(cur);
        } else {
          parts.push_back(op.text);
        }
        // Sums each part's width plus one gap between neighbours; in the single-part case the -1
        // gap is never added.
        const auto line_width = [&] {
          f32 width = 0;
          for (std::size_t i = 0; i < parts.size(); ++i) width += font.width(parts[i], style) + (i ? gap : 0);
          return width;
        };
        f32 width = line_width();
        // One proportional shrink, then a remeasure whose result alignment uses: a 500 px line
        // with a 400 px limit is drawn at 0.8 of its size.
        if (op.max_width > 0 && width > op.max_width * ref.unit) {
          style.size *= op.max_width * ref.unit / width;
          width = line_width();
        }
        f32 x = X(op.x0 + dx);
        // Centre puts the anchor in the middle of the measured width, right puts it at the end.
        if (op.align == Align::centre) x -= width / 2;
        if (op.align == Align::right) x -= width;
        // y0 marks the middle of the cap height, so the baseline sits half a cap height below it.
        const f32 baseline = Y(op.y0 + dy) + font.cap_height(style.size) / 2;
        DrawnLine line{{}, baseline, style.size, op.field, op.frame};
        for (const auto& part : parts) {
          auto words = font.draw(canvas, part, x, baseline, style);
          // Advance by the part's own width plus the gap; the gap after the last part is never
          // used.
          x += font.width(part, style) + gap;
          for (auto& w : words)
            if (!w.ink.empty()) line.words.push_back(std::move(w));
        }
        // Dropping inkless lines keeps truth_words' front() and back() calls on non-empty word
        // lists.
        if (!line.words.empty()) lines.push_back(std::move(line));
        break;
      }
    }
  }
  if (var.brightness != 1) canvas.brighten(var.brightness);
  return lines;
}

// The truth of a frame read: lines on one baseline that nearly touch read as one line, which
// reaches from its highest ink down to its lowest, or to 0.3 of its height above the baseline
// below the baseline when nothing reaches deeper (the engine's line rule).
std::vector<TruthWord> truth_words(const std::vector<DrawnLine>& lines, f32 scale_x, f32 scale_y) {
  // Orders lines by baseline bucketed into pairs of pixel rows, then by left ink edge: baselines
  // 101 and 102 both round to bucket 51 and sort left to right, while 99 rounds to 50 and comes
  // first.
  std::vector<std::size_t> order(lines.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
    const f32 ya = std::round(lines[a].baseline / 2), yb = std::round(lines[b].baseline / 2);
    if (ya != yb) return ya < yb;
    return lines[a].words.front().ink.x0 < lines[b].words.front().ink.x0;
  });
  std::vector<TruthWord> out;
  std::size_t i = 0;
  while (i < order.size()) {
    // Gather the lines that join this one.
    std::vector<std::size_t> group{order[i]};
    std::size_t j = i + 1;
    // A line joins while its baseline is within 1.5 px of the previous line's and its first ink
    // starts no more than 1.5 ems of the larger size after the previous line's last ink (30 px at
    // size 20); the first miss ends the group.
    for (; j < order.size(); ++j) {
      const auto& last = lines[group.back()];
      const auto& next = lines[order[j]];
      const f32 gap = static_cast<f32>(next.words.front().ink.x0 - last.words.back().ink.x1);
      if (std::fabs(next.baseline - last.baseline) > 1.5f || gap > 1.5f * std::max(last.size, next.size)) break;
      group.push_back(order[j]);
    }
    i = j;
    i64 top = INT64_MAX, bottom = INT64_MIN;
    f32 baseline = 0;
    for (const std::size_t g : group) {
      // The group's deepest baseline sets the minimum bottom below.
      baseline = std::max(baseline, lines[g].baseline);
      for (const auto& w : lines[g].words) {
        top = std::min(top, w.ink.y0);
        bottom = std::max(bottom, w.ink.y1);
      }
    }
    // The ink's rows end at their bottom edge: the baseline is the row below the last full one.
    const f32 base_row = std::round(baseline);
    if (base_row > static_cast<f32>(top))
      bottom = std::max(bottom, static_cast<i64>(std::round(base_row + 0.3f * (base_row - static_cast<f32>(top)))));
    for (const std::size_t g : group) {
      const auto& l = lines[g];
      // Lines not found by a frame read still widen the group's top and bottom but contribute no
      // words.
      if (!l.frame) continue;
      for (const auto& w : l.words)
        out.push_back(TruthWord{{w.text, static_cast<f32>(w.ink.x0) * scale_x, static_cast<f32>(top) * scale_y,
                                 static_cast<f32>(w.ink.x1 - w.ink.x0) * scale_x,
                                 static_cast<f32>(bottom - top) * scale_y},
                                l.field});
    }
  }
  return out;
}

// Each word's own ink box, from every line whether or not it is found by a frame read, scaled to
// output pixels.
std::vector<kv::platform::OcrWord> region_words(const std::vector<DrawnLine>& lines, f32 scale_x, f32 scale_y) {
  std::vector<kv::platform::OcrWord> out;
  for (const auto& l : lines)
    for (const auto& w : l.words)
      out.push_back({w.text, static_cast<f32>(w.ink.x0) * scale_x, static_cast<f32>(w.ink.y0) * scale_y,
                     static_cast<f32>(w.ink.x1 - w.ink.x0) * scale_x, static_cast<f32>(w.ink.y1 - w.ink.y0) * scale_y});
  return out;
}

// Bilinear enlargement of the whole picture.
std::vector<u8> scale_up(const Canvas& small, u32 w, u32 h) {
  // Opaque four-byte pixels at the target size, filled row by row.
  std::vector<u8> out(u64{w} * h * 4);
  const f32 sx = static_cast<f32>(small.width()) / static_cast<f32>(w);
  const f32 sy = static_cast<f32>(small.height()) / static_cast<f32>(h);
  const auto& src = small.pixels();
  const auto pixel = [&](i64 x, i64 y, int ch) {
    x = std::clamp<i64>(x, 0, small.width() - 1);
    y = std::clamp<i64>(y, 0, small.height() - 1);
    return static_cast<f32>(src[(static_cast<u64>(y) * small.width() + static_cast<u64>(x)) * 4 + static_cast<u64>(ch)]);
  };
  for (u32 y = 0; y < h; ++y) {
    // Pixel centres are mapped between the sizes: at 0.8 scale, output x = 0 gives fx = 0.5 * 0.8
    // - 0.5 = -0.1, so x0 = -1 and tx = 0.9, and the clamp makes column -1 read column 0.
    const f32 fy = (static_cast<f32>(y) + 0.5f) * sy - 0.5f;
    const i64 y0 = static_cast<i64>(std::floor(fy));
    const f32 ty = fy - static_cast<f32>(y0);
    for (u32 x = 0; x < w; ++x) {
      const f32 fx = (static_cast<f32>(x) + 0.5f) * sx - 0.5f;
      const i64 x0 = static_cast<i64>(std::floor(fx));
      const f32 tx = fx - static_cast<f32>(x0);
      u8* p = &out[(u64{y} * w + x) * 4];
      for (int ch = 0; ch < 3; ++ch) {
        const f32 v = (pixel(x0, y0, ch) * (1 - tx) + pixel(x0 + 1, y0, ch) * tx) * (1 - ty) +
                      (pixel(x0, y0 + 1, ch) * (1 - tx) + pixel(x0 + 1, y0 + 1, ch) * tx) * ty;
        // Only the three colour channels are interpolated; the fourth byte is set opaque.
        p[ch] = static_cast<u8>(std::clamp(std::lround(v), 0L, 255L));
      }
      p[3] = 255;
    }
  }
  return out;
}

// Encodes with 4:2:0 chroma subsampling at the given quality and decodes back to BGRX at the same
// size, so the frame carries real JPEG artefacts. Each failure path destroys its handle and
// returns the library's message.
std::expected<std::vector<u8>, std::string> jpeg_round_trip(const std::vector<u8>& bgra, u32 w, u32 h, int quality) {
  tjhandle enc = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  if (tjCompress2(enc, bgra.data(), static_cast<int>(w), 0, static_cast<int>(h), TJPF_BGRX, &jpeg, &size, TJSAMP_420,
                  quality, TJFLAG_ACCURATEDCT) != 0) {
    std::string error = tjGetErrorStr2(enc);
    tjDestroy(enc);
    return std::unexpected("JPEG: " + error);
  }
  tjDestroy(enc);
  tjhandle dec = tjInitDecompress();
  std::vector<u8> out(bgra.size());
  const int rc = tjDecompress2(dec, jpeg, size, out.data(), static_cast<int>(w), 0, static_cast<int>(h), TJPF_BGRX,
                               TJFLAG_ACCURATEDCT);
  tjFree(jpeg);
  // The message is read before the handle that holds it is destroyed.
  std::string error = rc != 0 ? tjGetErrorStr2(dec) : "";
  tjDestroy(dec);
  if (rc != 0) return std::unexpected("JPEG: " + error);
  // The padding byte is set to 255 so every pixel matches the opaque alpha scale_up writes.
  for (u64 i = 3; i < out.size(); i += 4) out[i] = 255;
  return out;
}

}  // namespace

const std::vector<std::string>& font_names() {
  // The same three names font_path recognises, in the order the error message lists them.
  static const std::vector<std::string> names{"dejavu", "roboto", "liberation"};
  return names;
}

std::string font_path(const std::string& name) {
  if (name == "dejavu") return "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf";
  if (name == "roboto") return "/usr/share/fonts/truetype/roboto/unhinted/RobotoCondensed-Bold.ttf";
  if (name == "liberation") return "/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Bold.ttf";
  // An empty path is how generate_page detects an unknown font name.
  return {};
}

std::expected<GeneratedPage, std::string> generate_page(const kv::json::Value& scene, const Options& options) {
  // Checks run before anything is drawn: size, then font, then layout; the first failure returns
  // its message.
  if (options.width < 64 || options.height < 36 || options.width > 8192 || options.height > 8192)
    return std::unexpected("a page is 64x36 to 8192x8192 pixels");
  const std::string path = font_path(options.font);
  if (path.empty()) return std::unexpected("unknown font \"" + options.font + "\" (dejavu, roboto, liberation)");
  std::string error;
  auto font = Font::load(path, &error);
  if (!font) return std::unexpected(error);
  auto layout = layout_scene(scene);
  if (!layout) return std::unexpected(layout.error());

  const Variation var = variation_of(options.seed);
  // Screen mode draws smaller: 1920x1080 is drawn at 1536x864, and sx = sy = 1.25 scale the
  // answers back to output pixels.
  const u32 w = options.screen ? static_cast<u32>(std::lround(options.width * 0.8)) : options.width;
  const u32 h = options.screen ? static_cast<u32>(std::lround(options.height * 0.8)) : options.height;
  Canvas canvas(w, h, Rgb{});
  const auto lines = render(canvas, *layout, *font, var);
  const f32 sx = static_cast<f32>(options.width) / static_cast<f32>(w);
  const f32 sy = static_cast<f32>(options.height) / static_cast<f32>(h);

  GeneratedPage page;
  page.words = truth_words(lines, sx, sy);
  page.regions = region_words(lines, sx, sy);
  page.expect = std::move(layout->expect);
  if (options.screen) {
    // Enlarged to the requested size first, so the JPEG works on the full-size frame at quality
    // 75.
    auto jpeg = jpeg_round_trip(scale_up(canvas, options.width, options.height), options.width, options.height, 75);
    if (!jpeg) return std::unexpected(jpeg.error());
    page.frame = kv::scan::CapturedFrame{options.width, options.height, std::move(*jpeg)};
  } else {
    page.frame = canvas.frame();
  }
  return page;
}

std::expected<GeneratedPage, std::string> generate_page_file(const std::filesystem::path& scene,
                                                             const Options& options) {
  // Every error is prefixed with the scene's path, including those from generate_page.
  const auto text = kv::read_file(scene);
  if (!text) return std::unexpected(scene.string() + ": " + text.error());
  const auto value = kv::json::parse(*text);
  if (!value) return std::unexpected(scene.string() + ": " + value.error());
  auto page = generate_page(*value, options);
  if (!page) return std::unexpected(scene.string() + ": " + page.error());
  return page;
}

// Writes the word's members flattened beside its field, as in words.json.
void put(kv::json::Writer& w, const TruthWord& t) {
  w.begin_object();
  w.member("text", t.word.text);
  w.member("x", t.word.x);
  w.member("y", t.word.y);
  w.member("width", t.word.width);
  w.member("height", t.word.height);
  w.member("field", t.field);
  w.end_object();
}

// Creates the folder, writes page.png, then each JSON file atomically, stopping at the first
// failure, so files after a failed one are not written.
std::expected<void, std::string> write_page(const GeneratedPage& page, const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(dir.string() + ": " + kv::os_error_text(ec));
  if (auto png = kv::scan::write_png_frame(dir / "page.png", page.frame); !png) return png;
  std::string words = "[";
  // One array element per line, with a newline before the first and after the last.
  for (std::size_t i = 0; i < page.words.size(); ++i) {
    words += i ? ",\n" : "\n";
    words += kv::json::to_string(page.words[i]);
  }
  words += "\n]\n";
  std::string regions = "[";
  for (std::size_t i = 0; i < page.regions.size(); ++i) {
    regions += i ? ",\n" : "\n";
    regions += kv::json::to_string(page.regions[i]);
  }
  regions += "\n]\n";
  for (const auto& [name, text] : {std::pair<const char*, std::string>{"words.json", words},
                                   {"regions.json", regions},
                                   {"expect.json", expect_to_json(page.expect) + "\n"}}) {
    if (auto ok = kv::write_file_atomic(dir / name, text); !ok) return std::unexpected((dir / name).string() + ": " + ok.error());
  }
  return {};
}

}  // namespace kvpages

// kvx ocr: Tesseract over a picture, as the program reads frames and regions.
//
//   kvx ocr F.png [--json]     the frame's words, one "x y w h text" line each (--json: the words
//                              as one JSON array of {"text","x","y","width","height"})
//   kvx ocr F.png --region X,Y,W,H --scale D [--threshold L] [--invert] [--bitmap OUT.pgm]
//                              the text of one region read; --bitmap writes the picture the engine
//                              was given
#include <charconv>
#include <cstdio>
#include <fstream>
#include <string>

#include "json/json.hpp"
#include "kvx.hpp"
#include "platform/tesseract/tesseract_ocr.hpp"
#include "scan/ocr.hpp"
#include "scan/png.hpp"

namespace {

using namespace kv;

// Declared ahead so that ocr_command can point at it; building ocr_command registers the
// subcommand.
int run_ocr(kvx::Args args);
const kvx::Subcommand ocr_command{
    "ocr", "F.png [--json] | F.png --region X,Y,W,H --scale D [--threshold L] [--invert] [--bitmap OUT.pgm]",
    "read a picture with the OCR engine: its words (\"x y w h text\"), or the text of one region", run_ocr};

// to_chars without a format gives the shortest text that reads back to the same float: 12.0 prints
// "12" and 0.5 prints "0.5". The buffer is not NUL-terminated, so the string is built from the
// returned end pointer.
std::string short_number(f32 v) {
  char buf[32];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// This expects exactly four numbers separated by single commas: "10,20,30.5,40" passes; "10,20,30"
// fails at the missing comma; "1,2,3,4," fails on trailing text; spaces fail because from_chars
// skips none. `region` is changed only on success.
bool parse_region(const std::string& text, scan::RegionRead& region) {
  f32 values[4];
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 4; ++i) {
    const auto [next, ec] = std::from_chars(p, end, values[i]);
    if (ec != std::errc()) return false;
    p = next;
    if (i < 3) {
      if (p == end || *p != ',') return false;
      ++p;
    }
  }
  if (p != end) return false;
  region.x = values[0];
  region.y = values[1];
  region.width = values[2];
  region.height = values[3];
  return true;
}

bool write_pgm(const std::string& path, const scan::GreyPicture& picture) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // Binary PGM: magic, width and height, maximum 255, then the pixel bytes as they stand, one byte
  // each.
  out << "P5\n" << picture.width << " " << picture.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(picture.pixels.data()), static_cast<std::streamsize>(picture.pixels.size()));
  // The stream state covers both a failed open and a failed write.
  return static_cast<bool>(out);
}

int run_ocr(kvx::Args args) {
  if (args.empty()) return kvx::usage_error(ocr_command);
  std::optional<scan::RegionRead> region;
  std::optional<u32> scale;
  std::optional<u8> threshold;
  bool invert = false;
  bool as_json = false;
  std::string bitmap;
  // args[0] is the picture path, so options start at 1; each option that takes a value advances i
  // past it.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option that needs a value but comes last falls through to the final else, so it is a
    // usage error.
    const bool has_value = i + 1 < args.size();
    unsigned long long n = 0;
    if (a == "--region" && has_value) {
      scan::RegionRead r;
      if (!parse_region(args[++i], r)) return kvx::usage_error(ocr_command);
      region = r;
    } else if (a == "--scale" && has_value && kvx::parse_u64(args[++i], n) && n <= 0xFFFF'FFFFULL) {
      scale = static_cast<u32>(n);
    } else if (a == "--threshold" && has_value && kvx::parse_u64(args[++i], n) && n <= 255) {
      threshold = static_cast<u8>(n);
    } else if (a == "--invert") {
      invert = true;
    } else if (a == "--bitmap" && has_value) {
      bitmap = args[++i];
    } else if (a == "--json") {
      as_json = true;
    } else {
      return kvx::usage_error(ocr_command);
    }
  }
  // Region options go together; frame options stand alone.
  if (region.has_value() != scale.has_value() || (!region && (threshold || invert || !bitmap.empty())) ||
      (region && as_json))
    return kvx::usage_error(ocr_command);

  auto frame = scan::read_png_frame(args[0]);
  if (!frame) return kvx::fail(frame.error());
  // One engine is borrowed from the pool; failing to get one is reported as an error, exit status
  // 1.
  auto engines = scan::OcrEngines::make(platform::make_tesseract_backend());
  auto engine = engines->borrow();
  if (!engine) return kvx::fail(engine.error());

  if (!region) {
    // The frame is moved into the read and not used afterwards.
    auto page = scan::ocr_frame(std::move(*frame), **engine);
    if (!page) return kvx::fail(page.error());
    if (as_json) {
      kvx::print_line(json::to_string(page->words));
      return 0;
    }
    for (const auto& w : page->words)
      kvx::print_line(short_number(w.x) + " " + short_number(w.y) + " " + short_number(w.width) + " " +
                      short_number(w.height) + " " + w.text);
    return 0;
  }
  region->scale = *scale;
  region->threshold = threshold;
  region->invert = invert;
  // The frame's pixels are moved into a page with no words, which is what region_picture and
  // ocr_region read.
  scan::OcrPage page{std::move(frame->pixels), {}, frame->width, frame->height};
  if (!bitmap.empty()) {
    // The bitmap is written before the read, so it exists even when OCR then fails.
    const auto picture = scan::region_picture(page, *region);
    if (!picture) return kvx::fail("the region holds no pixel of the picture");
    if (!write_pgm(bitmap, *picture)) return kvx::fail("cannot write " + bitmap);
  }
  const auto text = scan::ocr_region(page, **engine, *region);
  if (!text) return kvx::fail(text.error());
  kvx::print_line(*text);
  return 0;
}

}  // namespace

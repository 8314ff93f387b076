// kvx over pictures and the reference frame:
//
//   kvx fingerprint F.png      "crop X0 Y0 CWxCH", then the 36 rows of 64 grey values
//   kvx black F.png            "black" or "not black"
//   kvx halve F.png OUT.png    the halved picture written to OUT.png; prints "WxH"
//   kvx ref W H X Y            the frame point of reference point (X, Y), the unit and the size
//                              scale: "FX FY g s", four decimals
//   kvx number TOKEN...        per token its OCR number, or "none"
#include <charconv>
#include <cstdio>
#include <string>

#include "kvx.hpp"
#include "scan/frame.hpp"
#include "scan/ocr_number.hpp"
#include "scan/png.hpp"
#include "scan/reference.hpp"

namespace {

using namespace kv;

// Declared ahead so that fingerprint_command below can hold a pointer to it, while the function
// body refers back to fingerprint_command for its usage line.
int run_fingerprint(kvx::Args args);
// Building this namespace-scope object registers the subcommand with kvx during static
// initialisation, before main looks anything up.
const kvx::Subcommand fingerprint_command{
    "fingerprint", "F.png", "print the 64x36 grey fingerprint of a picture after its 16:9 crop", run_fingerprint};

int run_fingerprint(kvx::Args args) {
  if (args.size() != 1) return kvx::usage_error(fingerprint_command);
  const auto frame = scan::read_png_frame(args[0]);
  if (!frame) return kvx::fail(frame.error());
  // The crop is only computed here to print it; frame_fingerprint is handed the full width, height
  // and pixels and does its own cropping.
  const auto crop = scan::fingerprint_crop(frame->width, frame->height);
  kvx::print_line("crop " + std::to_string(crop.x0) + " " + std::to_string(crop.y0) + " " +
                  std::to_string(crop.width) + "x" + std::to_string(crop.height));
  const auto cells = scan::frame_fingerprint(frame->width, frame->height, frame->pixels);
  // The cells are row-major: cell (r, c) sits at r * fingerprint_columns + c, so with 64 columns
  // row 2, column 5 is index 133.
  for (u32 r = 0; r < scan::fingerprint_rows; ++r) {
    std::string line;
    for (u32 c = 0; c < scan::fingerprint_columns; ++c) {
      // A separator goes only between values, so no line starts or ends with a space.
      if (c > 0) line += ' ';
      line += std::to_string(cells[r * scan::fingerprint_columns + c]);
    }
    kvx::print_line(line);
  }
  return 0;
}

int run_black(kvx::Args args);
const kvx::Subcommand black_command{"black", "F.png", "say whether a picture counts as black", run_black};

int run_black(kvx::Args args) {
  if (args.size() != 1) return kvx::usage_error(black_command);
  const auto frame = scan::read_png_frame(args[0]);
  if (!frame) return kvx::fail(frame.error());
  // The verdict comes from the pixels alone; the frame's width and height are not passed.
  kvx::print_line(scan::is_black_frame(frame->pixels) ? "black" : "not black");
  return 0;
}

int run_halve(kvx::Args args);
const kvx::Subcommand halve_command{"halve", "F.png OUT.png", "write the picture at half width and height", run_halve};

int run_halve(kvx::Args args) {
  if (args.size() != 2) return kvx::usage_error(halve_command);
  const auto frame = scan::read_png_frame(args[0]);
  if (!frame) return kvx::fail(frame.error());
  // The size is printed only after the write succeeds, so a failed write yields "error: ..." and
  // exit status 1 with no "WxH" line.
  const auto half = scan::halve_frame(*frame);
  if (auto written = scan::write_png_frame(args[1], half); !written) return kvx::fail(written.error());
  kvx::print_line(std::to_string(half.width) + "x" + std::to_string(half.height));
  return 0;
}

// The whole text must be consumed: "1.5x" fails because parsing stops before 'x', and an empty
// text fails with an error from from_chars. Parsing does not depend on the locale.
bool parse_f32(const std::string& text, f32& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Fixed notation with four decimals, through double for snprintf, so 0.5 prints as "0.5000".
std::string fixed4(f32 v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", static_cast<double>(v));
  return buf;
}

int run_ref(kvx::Args args);
const kvx::Subcommand ref_command{"ref", "W H X Y",
                                  "map reference point (X, Y) into a WxH frame: frame x, frame y, unit g, size scale s",
                                  run_ref};

int run_ref(kvx::Args args) {
  if (args.size() != 4) return kvx::usage_error(ref_command);
  unsigned long long w = 0;
  unsigned long long h = 0;
  f32 x = 0;
  f32 y = 0;
  // W and H are parsed as 64-bit values and capped at 0xFFFFFFFF, so the u32 casts below never
  // truncate; 4294967296 is a usage error rather than a wrap to 0. Any unparsable argument gives
  // exit status 2, not 1.
  if (!kvx::parse_u64(args[0], w) || !kvx::parse_u64(args[1], h) || w > 0xFFFF'FFFFULL || h > 0xFFFF'FFFFULL ||
      !parse_f32(args[2], x) || !parse_f32(args[3], y))
    return kvx::usage_error(ref_command);
  // The mapping depends only on the frame size; X and Y are then passed through its x and y
  // functions.
  const auto ref = scan::reference_frame(static_cast<u32>(w), static_cast<u32>(h));
  kvx::print_line(fixed4(ref.x(x)) + " " + fixed4(ref.y(y)) + " " + fixed4(ref.unit) + " " + fixed4(ref.size_scale));
  return 0;
}

int run_number(kvx::Args args);
const kvx::Subcommand number_command{"number", "TOKEN...", "read each token as an OCR number (\"none\" when it is not one)",
                                     run_number};

int run_number(kvx::Args args) {
  // At least one token is required.
  if (args.empty()) return kvx::usage_error(number_command);
  for (const auto& token : args) {
    // Each token is read on its own, and a token that is not a number prints "none" without
    // changing the exit status.
    const auto n = scan::parse_ocr_number(token);
    kvx::print_line(n ? std::to_string(*n) : "none");
  }
  return 0;
}

}  // namespace

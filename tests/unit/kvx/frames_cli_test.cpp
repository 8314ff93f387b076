/*
 * Writes PNG frames with scan::write_png_frame and checks the kvx commands fingerprint, black and
 * halve on them. The halve result is compared against scan::halve_frame run in-process. The second
 * test checks ref's text and number's parsing of digit strings. In both tests, a missing or
 * malformed argument exits with status 2 and an unreadable file with status 1.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "scan/frame.hpp"
#include "scan/png.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace kv;

TEST(KvxFrames, FingerprintBlackAndHalve) {
  kvtest::TempDir dir;
  // 64x48: wider crop rows start at row 6; every pixel's grey is its column.
  scan::CapturedFrame frame{64, 48, {}};
  for (u32 y = 0; y < 48; ++y)
    for (u32 x = 0; x < 64; ++x) frame.pixels.insert(frame.pixels.end(), {u8(x), u8(x), u8(x), 255});
  ASSERT_TRUE(scan::write_png_frame(dir / "f.png", frame));

  const auto print = kvtest::run_kvx({"fingerprint", (dir / "f.png").string()});
  EXPECT_EQ(print.status, 0);
  std::istringstream lines(print.out);
  std::string line;
  std::getline(lines, line);
  // 36 rows starting at row 6 leave 6 rows below as well: 6 + 36 + 6 = 48.
  EXPECT_EQ(line, "crop 0 6 64x36");
  std::string row;
  // Grey equals column, so every crop row is expected to read "0 1 ... 63".
  for (u32 c = 0; c < 64; ++c) row += (c ? " " : "") + std::to_string(c);
  int rows = 0;
  while (std::getline(lines, line)) {
    EXPECT_EQ(line, row);
    ++rows;
  }
  EXPECT_EQ(rows, 36);

  EXPECT_EQ(kvtest::run_kvx({"black", (dir / "f.png").string()}).out, "not black\n");
  // A 2x2 frame whose 16 bytes, alpha included, are all 3 counts as black.
  ASSERT_TRUE(scan::write_png_frame(dir / "b.png", scan::CapturedFrame{2, 2, std::vector<u8>(16, 3)}));
  EXPECT_EQ(kvtest::run_kvx({"black", (dir / "b.png").string()}).out, "black\n");

  const auto halve = kvtest::run_kvx({"halve", (dir / "f.png").string(), (dir / "h.png").string()});
  EXPECT_EQ(halve.out, "32x24\n");
  // The halved file must hold exactly what halve_frame gives for the same frame, 32x24.
  EXPECT_EQ(scan::read_png_frame(dir / "h.png"), scan::halve_frame(frame));

  const auto missing = kvtest::run_kvx({"black", (dir / "none.png").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(missing.out.starts_with("error: cannot read ")) << missing.out;
  // halve with no output path is a usage error.
  EXPECT_EQ(kvtest::run_kvx({"halve", (dir / "f.png").string()}).status, 2);
}

TEST(KvxFrames, ReferencePointsAndNumbers) {
  EXPECT_EQ(kvtest::run_kvx({"ref", "1920", "1080", "1000", "562.5"}).out, "960.0000 540.0000 0.9600 0.9583\n");
  EXPECT_EQ(kvtest::run_kvx({"ref", "3440", "1440", "0", "0"}).out, "440.0000 0.0000 1.2800 1.2777\n");
  EXPECT_EQ(kvtest::run_kvx({"ref", "1920", "1200", "2000", "1125"}).out, "1920.0000 1140.0000 0.9600 0.9600\n");
  // A non-numeric coordinate is a usage error.
  EXPECT_EQ(kvtest::run_kvx({"ref", "1920", "1080", "x", "1"}).status, 2);
  // Each argument gives its own line. The grouping comma is accepted, while trailing letters, the
  // empty string and 4294967296 (one above the u32 maximum) give "none". Leading zeros still read
  // as decimal, so "007" gives 7.
  EXPECT_EQ(kvtest::run_kvx({"number", "1,234", "12a", "", "4294967296", "007"}).out, "1234\nnone\nnone\nnone\n7\n");
  // number with no arguments is a usage error.
  EXPECT_EQ(kvtest::run_kvx({"number"}).status, 2);
}

}  // namespace

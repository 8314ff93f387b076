/*
 * Checks how diagnostic reads are recorded. save_diagnostic_picture encodes a frame as a JPEG
 * named by its job and appends one line to reads.log in the job's folder. It halves frames wider
 * than 2000 pixels, and when no picture is written it ends the line with the reason.
 * DiagnosticsWriter numbers reads from the app's diagnostics session and hands them to a worker
 * that hold and release pause and resume; it stops at 800 reads or when the session's deadline
 * passes. The kvx diag-picture command runs the same step on a PNG file.
 */
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <sstream>

#include "base/clock.hpp"
#include "platform/fake/fake_app.hpp"
#include "scan/diagnostics.hpp"
#include "scan/png.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace kv::scan {
namespace {

using kvtest::slurp;
using kvtest::TempDir;

// Four bytes per pixel, alpha included, all set to v; u64{w} makes w * h * 4 multiply in 64 bits
// so large sizes do not wrap in u32.
CapturedFrame grey_frame(u32 w, u32 h, u8 v) { return {w, h, std::vector<u8>(u64{w} * h * 4, v)}; }

// The size of a JPEG file.
std::pair<int, int> jpeg_size(const std::filesystem::path& path) {
  // Only the header is decoded, which is enough for the stored width and height.
  const std::string bytes = slurp(path);
  tjhandle h = tjInitDecompress();
  int w = 0, ht = 0, sub = 0, cs = 0;
  tjDecompressHeader3(h, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &w, &ht, &sub, &cs);
  tjDestroy(h);
  return {w, ht};
}

// std::getline drops the empty piece after a trailing newline, so "a\nb\n" gives two lines, not
// three.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(DiagnosticPictures, LinesPicturesAndWhatCannotBeSaved) {
  TempDir dir;
  TestClock clock(1'700'000'123'456);
  // The fields are the folder, file name, frame, dropped flag, source, read text, milliseconds on
  // screen and the time in seconds that starts each log line.
  const auto job = [&](const char* name, CapturedFrame frame, std::string text = "OTHER") {
    return PictureJob{dir.path(), name, std::move(frame), false, "running capture", std::move(text), 1500, 1'700'000'123};
  };
  // Up to 2000 pixels wide a frame is stored as it is; wider ones are halved, the line keeps the
  // size that was read.
  save_diagnostic_picture(job("0001.jpg", grey_frame(1920, 1080, 90), "SET \"Icons\"\nforged"));
  // The first job's text held a quote and a newline: its line keeps the quote and writes the
  // newline as backslash-n, so each read stays on one line. Here 2560 is over 2000, so the JPEG is
  // 1280x720 while the line still says 2560x1440.
  save_diagnostic_picture(job("0002.jpg", grey_frame(2560, 1440, 90)));
  // A 4x4 frame needs 64 bytes but has 8, so no file is written and the line ends with the
  // encoder's scan_failed reason.
  save_diagnostic_picture(job("0003.jpg", CapturedFrame{4, 4, std::vector<u8>(8)}));
  auto dropped = job("0004.jpg", {640, 480, {}});
  // A dropped job gets its line marked "queue full" and no picture, even with an empty pixel list.
  dropped.dropped = true;
  save_diagnostic_picture(dropped);
  EXPECT_EQ(jpeg_size(dir / "0001.jpg"), std::make_pair(1920, 1080));
  EXPECT_EQ(jpeg_size(dir / "0002.jpg"), std::make_pair(1280, 720));
  EXPECT_FALSE(std::filesystem::exists(dir / "0003.jpg"));
  EXPECT_FALSE(std::filesystem::exists(dir / "0004.jpg"));
  EXPECT_EQ(lines_of(slurp(dir / "reads.log")),
            (std::vector<std::string>{
                "1700000123 0001.jpg 1920x1080 from running capture \u00b7 on screen 1500 ms \u00b7 SET \"Icons\"\\nforged",
                "1700000123 0002.jpg 2560x1440 from running capture \u00b7 on screen 1500 ms \u00b7 OTHER",
                "1700000123 0003.jpg 4x4 from running capture \u00b7 on screen 1500 ms \u00b7 OTHER (picture not saved: "
                "scan_failed:the picture's pixels do not match its size)",
                "1700000123 0004.jpg 640x480 from running capture \u00b7 on screen 1500 ms \u00b7 OTHER (picture not saved: "
                "queue full)"}));

  // A folder deleted meanwhile: the picture fails with the file system's text, the line is lost.
  const auto gone = PictureJob{dir / "gone", "0005.jpg", grey_frame(8, 8, 1), false, "screen copy", "OTHER", 0, 5};
  // The call returns the line it meant to append, with the operating system's error text, since
  // nothing can be written into a missing folder.
  EXPECT_EQ(save_diagnostic_picture(gone),
            "5 0005.jpg 8x8 from screen copy \u00b7 on screen 0 ms \u00b7 OTHER (picture not saved: No such file or "
            "directory (os error 2))\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "gone"));
  // A 0x0 frame is refused with a scan_failed error.
  EXPECT_EQ(encode_diagnostic_jpeg(grey_frame(0, 0, 0)).error().substr(0, 12), "scan_failed:");
}

TEST(DiagnosticPictures, NumbersStopAt800AndAFullQueueKeepsItsPlace) {
  TempDir dir;
  TestClock clock(1'700'000'000'000);
  fake::FakeApp app(dir.path());
  DiagnosticsWriter writer;
  // With no session started, queue refuses the read.
  EXPECT_FALSE(writer.queue(app, grey_frame(64, 36, 40), "screen copy", "OTHER", 7)) << "the mode is off";
  app.diagnostics.start(dir.path(), mono_now() + std::chrono::minutes(30));
  // Takes numbers 1 to 794, so the next read is number 795.
  for (int i = 0; i < 794; ++i) ASSERT_TRUE(app.next_diagnostic_picture());
  // hold pauses the worker, so queued frames wait and the queue fills.
  writer.hold();
  // All six reads, 795 to 800, are accepted and logged in order, but only four frames fit while
  // the worker is held, so 799 and 800 keep their lines marked "queue full".
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(writer.queue(app, grey_frame(64, 36, 40), "screen copy", "OTHER", 7));
  EXPECT_FALSE(writer.queue(app, grey_frame(64, 36, 40), "screen copy", "OTHER", 7)) << "the 801st read";
  writer.release();
  // wait_idle returns once the worker has handled every queued job, so the files can be checked.
  writer.wait_idle();
  const auto lines = lines_of(slurp(dir / "reads.log"));
  ASSERT_EQ(lines.size(), 6U);
  for (int n = 795; n <= 800; ++n) {
    const std::string name = "0" + std::to_string(n) + ".jpg";
    const bool saved = n <= 798;  // four frames fit the queue
    EXPECT_EQ(std::filesystem::exists(dir / name), saved) << name;
    EXPECT_EQ(lines[static_cast<std::size_t>(n - 795)],
              "1700000000 " + name + " 64x36 from screen copy \u00b7 on screen 7 ms \u00b7 OTHER" +
                  (saved ? "" : " (picture not saved: queue full)"));
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "0801.jpg"));

  std::filesystem::create_directory(dir / "next");
  // A session in a new folder restarts numbering at 1.
  app.diagnostics.start(dir / "next", mono_now() + std::chrono::minutes(30));
  EXPECT_TRUE(writer.queue(app, grey_frame(64, 36, 40), "screen copy", "OTHER", 0));
  // Moving the test clock to the deadline ends the session, so the next queue call is refused.
  clock.advance(std::chrono::minutes(30));
  EXPECT_FALSE(writer.queue(app, grey_frame(64, 36, 40), "screen copy", "OTHER", 0)) << "the session ended";
  writer.wait_idle();
  EXPECT_TRUE(std::filesystem::exists(dir / "next" / "0001.jpg")) << "a new folder starts at 0001";
}

TEST(KvxDiagPicture, WritesThePictureAndPrintsItsLine) {
  TempDir dir;
  ASSERT_TRUE(write_png_frame(dir / "f.png", grey_frame(2400, 20, 200)));
  // The 2400-pixel-wide PNG is halved to 1200x10 in the JPEG; the line goes both to standard
  // output and to reads.log, and --now gives its seconds.
  const auto r = kvtest::run_kvx({"diag-picture", (dir / "f.png").string(), dir.path().string(), "--number", "7",
                                  "--source", "screen copy", "--on-screen", "250", "--text", "BUY SUCCESS", "--now",
                                  "1700000000"});
  EXPECT_EQ(r.status, 0);
  const std::string line = "1700000000 0007.jpg 2400x20 from screen copy \u00b7 on screen 250 ms \u00b7 BUY SUCCESS";
  EXPECT_EQ(r.out, line + "\n");
  EXPECT_EQ(slurp(dir / "reads.log"), line + "\n");
  EXPECT_EQ(jpeg_size(dir / "0007.jpg"), std::make_pair(1200, 10));
  // Number 801 is past the 800 limit, so the command exits with status 2.
  EXPECT_EQ(kvtest::run_kvx({"diag-picture", (dir / "f.png").string(), dir.path().string(), "--number", "801",
                             "--source", "s", "--on-screen", "0", "--text", "t"})
                .status,
            2);
}

}  // namespace
}  // namespace kv::scan

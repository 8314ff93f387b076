/*
 * Runs the reading commands of kvx on small files the tests write. reconcile fits slots' point
 * candidates to a list or a count map of points; title names a set for each word given; classify,
 * slots and grid read a PNG page together with OCR words and regions supplied as JSON files. The
 * checks cover the printed text, the JSON forms, and the exit status for missing files and
 * arguments.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "json/json.hpp"
#include "platform/ocr_engine.hpp"
#include "scan/png.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace kv;

// The stream is a temporary, so it flushes and closes at the end of the statement; a failed write
// is not reported.
void write(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

TEST(KvxReaders, ReconcilePrintsTheFitAndThePoints) {
  kvtest::TempDir dir;
  // The third slot has no candidates. With --base 100 the list gives 40 + 35 + 25 = 100 and prints
  // true with all three points; the count map offers 40, 35 and 30, which sum to 105, and prints
  // false with ? in the third place.
  write(dir / "slots.json", R"([{"point_candidates":[40]},{"point_candidates":[35]},{"point_candidates":[]}])");
  write(dir / "hist.json", "[40, 35, 25]");
  write(dir / "counts.json", R"({"40":1,"35":1,"30":1})");
  const std::string slots = (dir / "slots.json").string();
  EXPECT_EQ(kvtest::run_kvx({"reconcile", slots, (dir / "hist.json").string(), "--base", "100"}).out, "true [40 35 25]\n");
  EXPECT_EQ(kvtest::run_kvx({"reconcile", slots, (dir / "counts.json").string(), "--base", "100"}).out,
            "false [40 35 ?]\n");
  const auto missing = kvtest::run_kvx({"reconcile", (dir / "none.json").string(), (dir / "hist.json").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(missing.out.starts_with("error: ")) << missing.out;
  // reconcile given only the slots file is a usage error, status 2.
  EXPECT_EQ(kvtest::run_kvx({"reconcile", slots}).status, 2);
}

TEST(KvxReaders, TitleNamesTheSetOrNone) {
  // Prints one line per argument, in order: "Arsenal >" yields set-30 Arsenal and "Xq" yields
  // none.
  EXPECT_EQ(kvtest::run_kvx({"title", "Arsenal >", "Xq"}).out, "set-30 Arsenal\nnone\n");
}

TEST(KvxReaders, ClassifyGridAndSlotsFromATestPagesFiles) {
  kvtest::TempDir dir;
  // An all-zero RGBA buffer of 2000 × 1127 pixels at 4 bytes each; the image itself carries no
  // text, so the names and numbers expected below can only come from the words and regions files.
  ASSERT_TRUE(scan::write_png_frame(dir / "page.png", scan::CapturedFrame{2000, 1127, std::vector<u8>(2000 * 1127 * 4, 0)}));
  std::vector<platform::OcrWord> words = {{"Gallery", 100, 60, 70, 20}, {"Base", 180, 60, 40, 20}, {"Grade", 230, 60, 50, 20},
                                          {"Icons", 1420, 216, 50, 30}, {"1,234", 1500, 640, 50, 40}, {"1,000", 1700, 765, 50, 20}};
  write(dir / "words.json", json::to_string(words));
  write(dir / "regions.json", json::to_string(std::vector<platform::OcrWord>{{"120", 150, 390, 30, 14}}));
  const std::string page = (dir / "page.png").string(), w = (dir / "words.json").string(),
                    r = (dir / "regions.json").string();
  // The totals are read with their thousands commas dropped, "1,234" as 1234 and "1,000" as 1000,
  // and the slot's point 120 comes from the single region.
  EXPECT_EQ(kvtest::run_kvx({"classify", page, "--words", w, "--regions", r}).out,
            "SET \"Icons\" total=Some(1234) base=Some(1000) points=[120]\n");
  const auto as_json = kvtest::run_kvx({"classify", page, "--words", w, "--regions", r, "--json"});
  EXPECT_TRUE(as_json.out.starts_with(R"({"kind":"Set","name":"Icons","slots":[{"point_candidates":[120],)")) << as_json.out;
  const auto slots = kvtest::run_kvx({"slots", page, "--workers", "3", "--words", w, "--regions", r});
  EXPECT_TRUE(slots.out.starts_with(R"({"point_candidates":[120],)")) << slots.out;
  // slots prints one JSON line per slot; here exactly one, matching the single point classify
  // found.
  EXPECT_EQ(std::count(slots.out.begin(), slots.out.end(), '\n'), 1);
  // grid prints nothing for these words.
  EXPECT_EQ(kvtest::run_kvx({"grid", page, "--words", w}).out, "");
  // A page file that does not exist gives status 1.
  EXPECT_EQ(kvtest::run_kvx({"classify", (dir / "nothing.png").string(), "--words", w}).status, 1);
}

}  // namespace

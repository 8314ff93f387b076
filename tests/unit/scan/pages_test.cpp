// The test pages: what the generator draws lies where the readers look, and the fake engine
// answers from its files.
#include <gtest/gtest.h>

#include "base/fs.hpp"
#include "pages/page.hpp"
#include "platform/fake/fake_ocr.hpp"
#include "scan/ocr.hpp"
#include "scan/reference.hpp"
#include "support/temp_dir.hpp"

namespace kvpages {
namespace {

namespace fs = std::filesystem;
using kv::platform::OcrWord;

// Scenes are the JSON files in this directory; a scene name is a file's stem, so page("set", …)
// reads set.json.
const fs::path scenes = fs::path(KVX_SOURCE_DIR) / "tests/pages/scenes";
// These are the five frame sizes each test runs over. They include 21:9 (3440x1440) and 16:10
// (1920x1200) alongside the 16:9 sizes.
const std::pair<u32, u32> sizes[] = {{1280, 720}, {1920, 1080}, {2560, 1440}, {3440, 1440}, {1920, 1200}};

// Options is taken by value, so the given width and height override any size in the caller's
// options. A generator failure becomes an exception, which stops the test with the generator's own
// message.
GeneratedPage page(const std::string& scene, u32 w, u32 h, Options options = {}) {
  options.width = w;
  options.height = h;
  auto p = generate_page_file(scenes / (scene + ".json"), options);
  if (!p) throw std::runtime_error(p.error());
  return std::move(*p);
}

// The truth word with this text and field; fails the test when there is none.
const TruthWord& word(const GeneratedPage& p, const std::string& text, const std::string& field = "") {
  // The first word in drawing order wins. An empty field matches a word of any field, so "Premier"
  // finds the title word whatever field it belongs to.
  for (const auto& t : p.words)
    if (t.word.text == text && (field.empty() || t.field == field)) return t;
  throw std::runtime_error("no word \"" + text + "\"");
}

// Whether a word's centre lies in a reference rectangle of the frame.
bool centred_in(const OcrWord& w, u32 width, u32 height, f32 x0, f32 y0, f32 x1, f32 y1) {
  // ref maps reference coordinates to this frame's pixels, so the same rectangle can be checked at
  // every size.
  const auto ref = kv::scan::reference_frame(width, height);
  const f32 cx = w.x + w.width / 2, cy = w.y + w.height / 2;
  // Both bounds are inclusive; a centre exactly on an edge counts as inside.
  return cx >= ref.x(x0) && cx <= ref.x(x1) && cy >= ref.y(y0) && cy <= ref.y(y1);
}

TEST(TestPages, EveryScenesReadIsTheSameAtEverySize) {
  // Each scene is drawn once more at another size, face and variant; the scenes share the sizes.
  std::size_t turn = 0;
  // Directory order is unspecified, so which scene gets which size, font and variant can change
  // between file systems. Every scene still meets a non-1920x1080 size as soon as turn is not a
  // multiple of five.
  for (const auto& entry : fs::directory_iterator(scenes)) {
    const std::string name = entry.path().stem().string();
    const auto base = page(name, 1920, 1080);
    // turn picks the size, font, screen variant and seed together. For example, turn 2 gets
    // 2560x1440, font index 2, the screen variant (2 is even) and seed 2.
    const auto [w, h] = sizes[turn % std::size(sizes)];
    const auto p = page(name, w, h,
                        {.font = font_names()[turn % 3], .screen = turn % 2 == 0, .seed = static_cast<u64>(turn)});
    ++turn;
    // Comparing the serialised expectations means size, face, variant and seed must not change
    // what a scene should read as.
    EXPECT_EQ(expect_to_json(p.expect), expect_to_json(base.expect)) << name << " " << w << "x" << h;
    EXPECT_EQ(p.frame.width, w);
    // Each pixel takes four bytes. The product is formed in 64 bits to match the vector's size
    // type.
    EXPECT_EQ(p.frame.pixels.size(), u64{w} * h * 4);
  }
  // A star after a point value marks a slot drawn with the first-owner mark.
  EXPECT_EQ(kv::scan::describe_screen_read(page("set", 1920, 1080).expect.read),
            "SET \"Premier League Icons\" total=Some(1234) base=Some(1000) points=[120* 95 1171 40 77* 350 62 48 210* 33]");
  EXPECT_EQ(kv::scan::describe_screen_read(page("near_names_20s", 1920, 1080).expect.read), "CARDS other [Heung ?, Son ?]");
  EXPECT_EQ(kv::scan::describe_screen_read(page("near_rescue", 1920, 1080).expect.read),
            "CARDS pack [Salah 89, Kane 90, Modric 87, Pedri 86, Rodri 90, Saka 87, Rice 86, Foden 88, Musiala 87, "
            "Lewandowski 90]")
      << "a name only a region read finds comes last";
}

TEST(TestPages, WordsLieWhereTheReadersLook) {
  for (const auto& [w, h] : sizes) {
    const auto set = page("set", w, h, {.seed = 7});
    const std::string at = std::to_string(w) + "x" + std::to_string(h);
    // The rectangles are in reference coordinates, the same ones the readers look in at every
    // size.
    EXPECT_TRUE(centred_in(word(set, "1,234", "total").word, w, h, 1480, 620, 1860, 690)) << at;
    EXPECT_TRUE(centred_in(word(set, "1,000", "base").word, w, h, 1650, 760, 1920, 790)) << at;
    EXPECT_TRUE(centred_in(word(set, "234", "bonus").word, w, h, 1650, 791, 1920, 822)) << at;
    EXPECT_TRUE(centred_in(word(set, "Premier").word, w, h, 1400, 195, 1920, 265)) << at;
    EXPECT_TRUE(centred_in(word(set, "Icons").word, w, h, 1400, 195, 1920, 265)) << at;
    // Slot 12 (row 1, column 2): its points, rating and position in their regions.
    const f32 cx = 165 + 125 * 2, top = 396 + 200;
    // The search is confined to a window around slot 12. Texts such as "87" may be drawn in other
    // slots, so a page-wide search could return the wrong one.
    const auto ink = [&](const std::string& text) {
      for (const auto& r : set.regions)
        if (r.text == text && centred_in(r, w, h, cx - 70, top - 20, cx + 60, top + 150)) return r;
      throw std::runtime_error("no drawn " + text);
    };
    // cx is 415 and top is 596 here. The points box runs from 373 to 465 across and 584 to 608
    // down.
    EXPECT_TRUE(centred_in(ink("210"), w, h, cx - 42, top - 12, cx + 50, top + 12)) << at;
    EXPECT_TRUE(centred_in(ink("87"), w, h, cx - 62, top + 34, cx - 32, top + 74)) << at;
    EXPECT_TRUE(centred_in(ink("LM"), w, h, cx - 60, top + 53, cx - 30, top + 66)) << at;

    // A swap page's "Total" lies in the left quarter; its lines' values left of 0.32 W.
    const auto swap = page("swap", w, h);
    EXPECT_LT(word(swap, "Total").word.x, 0.25f * static_cast<f32>(w)) << at;
    const auto& delta = word(swap, "(+12)", "delta").word;
    EXPECT_LT(delta.x, 0.25f * static_cast<f32>(w)) << at;
    EXPECT_LT(word(swap, "1,012").word.x, 0.32f * static_cast<f32>(w)) << at;
    EXPECT_TRUE(centred_in(word(swap, "Premier").word, w, h, 120, 205, 650, 275)) << at;

    // Grid names are 11 to 17 size units high, the words of a line share their top and height.
    const auto pack = page("pack", w, h, {.font = "roboto"});
    // Heights are checked in size units, so the 11 to 17 range scales with the frame. For example,
    // a size_scale of 2 allows 22 to 34 pixels.
    const f32 s = kv::scan::reference_frame(w, h).size_scale;
    const auto& van = word(pack, "van").word;
    const auto& dijk = word(pack, "Dijk").word;
    // "van" and "Dijk" are one name drawn as two words, which is why they must share a line.
    EXPECT_EQ(van.y, dijk.y) << at;
    EXPECT_EQ(van.height, dijk.height) << at;
    for (const auto& t : pack.words) {
      if (t.field == "name") {
        EXPECT_TRUE(t.word.height >= 11 * s && t.word.height <= 17 * s) << t.word.text << " " << at;
      }
    }
  }
}

TEST(TestPages, FilesAndTheFakeEngine) {
  kvtest::TempDir dir;
  const auto set = page("set", 1920, 1080);
  // write_page puts expect.json, words.json and regions.json in the directory; the rest of the
  // test reads all three back.
  ASSERT_TRUE(write_page(set, dir.path()));
  const auto expect = parse_expect(*kv::read_file(dir / "expect.json"));
  ASSERT_TRUE(expect) << expect.error();
  EXPECT_EQ(expect->read, set.expect.read);
  // Tolerance 0 demands byte-exact flag pixels after the round trip.
  EXPECT_TRUE(compare_read(*expect, set.expect.read, 0).empty());

  // The fake engine answers frame reads from words.json and region reads from regions.json.
  auto fake = kv::fake::FakeOcr::from_files(dir / "words.json", dir / "regions.json");
  ASSERT_TRUE(fake) << fake.error();
  auto engines = kv::scan::OcrEngines::make(*fake);
  auto engine = engines->borrow();
  ASSERT_TRUE(engine);
  const auto read = kv::scan::ocr_frame(set.frame, **engine);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->words.size(), set.words.size());
  // The fake hands the words back in the generator's order, so they are compared index by index.
  for (std::size_t i = 0; i < set.words.size(); ++i) EXPECT_EQ(read->words[i], set.words[i].word);
  // Slot 2's points region, as the slot reader maps it.
  const auto ref = kv::scan::reference_frame(1920, 1080);
  // This is row 0 of column 2, giving cx 415 and top 396. The region spans cx-42 to cx+50, as the
  // points check at size does above.
  const f32 cx = 165 + 125 * 2, top = 396;
  const auto text = kv::scan::ocr_region(*read, **engine,
                                         {.x = ref.x(cx - 42), .y = ref.y(top - 12), .width = 92 * ref.unit,
                                          .height = 24 * ref.unit, .scale = 3, .threshold = 150});
  // Slot 2's points were drawn as 1171, the third value in the set's points, and the region read
  // returns the drawn text with its comma.
  EXPECT_EQ(text, std::string("1,171"));
}

TEST(TestPages, ComparingReadsChecksMarksAndFlagsAgainstTheDrawing) {
  const auto set = page("set", 1920, 1080);
  auto read = set.expect.read;
  auto& slots = std::get<kv::scan::reads::Set>(read).slots;
  // A changed mark score must not produce a difference at any tolerance.
  slots[0].mark_score = 60;  // measured, never compared
  // Byte 4 goes from its drawn 250 to 253. A tolerance of 3 accepts it, and a tolerance of 2
  // reports it.
  slots[1].flag_pixels[4] = static_cast<u8>(slots[1].flag_pixels[4] + 3);
  EXPECT_TRUE(compare_read(set.expect, read, 3).empty());
  EXPECT_EQ(compare_read(set.expect, read, 2),
            (std::vector<std::string>{"slots.1.flag_pixels: byte 4 is 253, drawn 250"}));
  slots[0].first_owner_mark = false;
  slots[2].points = 171;
  // Differences come out in slot order, one line per field; slot 1's flag byte still passes at
  // tolerance 3.
  EXPECT_EQ(compare_read(set.expect, read, 3),
            (std::vector<std::string>{"slots.0: first-owner mark missed", "slots.2.points: expected 1171, read 171"}));
  // When the kinds differ, only the kind is reported, not the fields of either read.
  EXPECT_EQ(compare_read(set.expect, kv::scan::reads::Other{}, 3), (std::vector<std::string>{"kind: expected Set, read Other"}));
}

TEST(TestPages, BadScenesAreErrors) {
  // Errors name the JSON path of the bad member, with array items by index.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"page":"menu"})", "page: unknown page \"menu\""},
      {R"({"page":"set"})", "missing member \"title\""},
      {R"({"page":"set","title":"x","slots":[{"slot":30}]})", "slots.0.slot: slots are 0 to 29"},
      {R"({"page":"set","title":"x","slots":[{"slot":1,"flag":"xyz"}]})", "slots.0.flag: unknown flag \"xyz\""},
      {R"({"page":"cards","source":"shop","cards":[]})", "source: expected \"pack\", \"bought\" or \"other\""},
  };
  for (const auto& [scene, error] : cases) {
    const auto p = generate_page(*kv::json::parse(scene), {});
    ASSERT_FALSE(p) << scene;
    EXPECT_EQ(p.error(), error);
  }
  // An unknown font and a 10x10 frame are refused even for the simplest scene.
  EXPECT_FALSE(generate_page(*kv::json::parse(R"({"page":"other"})"), {.font = "comic"}));
  EXPECT_FALSE(generate_page(*kv::json::parse(R"({"page":"other"})"), {.width = 10, .height = 10}));
}

}  // namespace
}  // namespace kvpages

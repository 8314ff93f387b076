/*
 * Tests read_card_grid, which turns a page of OCR words into named cards with their rating,
 * position, points, mark and flag, and identify_cards, which maps those cards to store definition
 * ids. Pages are built from words laid out with the shared reader helpers and passed through
 * page_of. Each test keeps a FakeEngines alive while reading. The words it is given answer the
 * region reads the reader makes, requests() records those reads, and fail_create makes the engine
 * unavailable. The Identify fixture seeds a store snapshot with four gallery cards and two nation
 * flag samples, then checks results against the tracking.log written in the store's data
 * directory.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "scan/card_grid.hpp"
#include "support/temp_dir.hpp"
#include "unit/scan/reader_pages.hpp"

namespace kv::scan {
namespace {

using namespace kvtest;

// Keeps the reader's order, so every comparison below checks card order as well as the names.
std::vector<std::string> names_of(const std::vector<GridCard>& cards) {
  std::vector<std::string> out;
  for (const auto& c : cards) out.push_back(c.name);
  return out;
}

// Builds a page from the words and returns the names of the cards read from it, in the reader's
// order.
std::vector<std::string> grid_names(std::vector<OcrWord> words) { return names_of(read_card_grid(page_of(std::move(words)))); }

// Only the gap between the two name words differs between the cases: 12 units joins them into one
// name, while 20, past the 18-unit limit, gives two cards.
TEST(CardGrid, NameWordsJoinWithin18Units) {
  for (const auto& [gap, expected] : {std::pair(12.0f, std::vector<std::string>{"Vinicius Junior"}),
                                      std::pair(20.0f, std::vector<std::string>{"Vinicius", "Junior"})}) {
    // An empty name leaves the rest of a card with no name word, so the two words pushed below are
    // the only name candidates.
    auto words = card_words({.name = ""}, 500, 500);
    words.push_back(word("Vinicius", 430, 500, 14));
    words.push_back(word("Junior", 430 + 80 + gap, 500, 14));
    FakeEngines engines;
    EXPECT_EQ(grid_names(words), expected) << gap;
  }
}

// Salah, at x 400, comes before Modric, at 700, even though Modric's top is a pixel higher. That
// shows one row is ordered by x. Kane, at y 780, starts the next row.
TEST(CardGrid, CardsOfOneRowReadLeftToRightWhateverTheirTopsPixel) {
  // Tops 499 and 500 lie either side of where 8-unit rows would be cut by rounding.
  auto words = card_words({.name = "Modric"}, 700, 499);
  add(words, card_words({.name = "Salah"}, 400, 500));
  add(words, card_words({.name = "Kane"}, 400, 780));
  FakeEngines engines;
  EXPECT_EQ(grid_names(words), (std::vector<std::string>{"Salah", "Modric", "Kane"}));
}

// Name heights 11 to 17 pass and 10 or 18 fail. Position-like words fail whatever their case, as
// does a word with digits. An accented two-word name passes, and so does a name led by a position
// code.
TEST(CardGrid, NameCandidatesByHeightLettersAndPosition) {
  const std::pair<CardWords, bool> cases[] = {
      {{.name = "Salah", .name_height = 11}, true},  {{.name = "Salah", .name_height = 17}, true},
      {{.name = "Salah", .name_height = 10}, false}, {{.name = "Salah", .name_height = 18}, false},
      {{.name = "CAM"}, false},                      {{.name = "cAm"}, false},
      {{.name = "A1234"}, false},                    {{.name = "Dí María"}, true},
      {{.name = "PAC SHO"}, false},                  {{.name = "DEF Silva"}, true},
  };
  for (const auto& [card, found] : cases) {
    FakeEngines engines;
    EXPECT_EQ(grid_names(card_words(card, 500, 500)).size(), found ? 1U : 0U) << card.name << " " << card.name_height;
  }
  // Attribute labels with numbers right below them are no card.
  auto labels = line("PAC SHO PAS DRI", 400, 500, 14);
  // Six numbers, 70 to 75, spaced 25 units apart from x 420, sit 30 units below the labels.
  for (int i = 0; i < 6; ++i) labels.push_back(centred("7" + std::to_string(i), 420 + 25.0f * static_cast<f32>(i), 530, 13));
  EXPECT_TRUE(grid_names(labels).empty());
}

// Without attribute stats, a name needs both a rating and a position. Dropping either one, or
// using a rating of 100, leaves no card.
TEST(CardGrid, ANameIsAcceptedByItsStatsOrByRatingAndPosition) {
  EXPECT_EQ(grid_names(card_words({.stats = false}, 500, 500)), std::vector<std::string>{"Salah"});
  EXPECT_TRUE(grid_names(card_words({.position = "", .stats = false}, 500, 500)).empty());
  EXPECT_TRUE(grid_names(card_words({.rating = "", .stats = false}, 500, 500)).empty());
  EXPECT_TRUE(grid_names(card_words({.rating = "100", .stats = false}, 500, 500)).empty());
}

// Two rows of two cards, the last one's name missing from the frame's words.
std::vector<OcrWord> grid_with_a_missed_name() {
  // The four cells are (400, 400) and (700, 400) in the top row, and (400, 750) and (700, 750) in
  // the bottom row. Only the last has no name.
  std::vector<OcrWord> words;
  add(words, card_words({.name = "Salah"}, 400, 400));
  add(words, card_words({.name = "Modric"}, 700, 400));
  add(words, card_words({.name = "Kane"}, 400, 750));
  add(words, card_words({.name = ""}, 700, 750));
  return words;
}

// The requests of a rescue at the grid's empty cell (700, 750): region reads whose region starts
// below y 700 at x 600 or more.
std::vector<kv::fake::SeenOcrRequest> cell_requests(kv::fake::FakeOcr& fake) {
  // Filters out the reads aimed at the other three cells, so the counts below see only the
  // rescue's attempts.
  std::vector<kv::fake::SeenOcrRequest> out;
  for (const auto& r : fake.requests())
    if (r.region && r.region->y > 700 && r.region->x >= 600) out.push_back(r);
  return out;
}

TEST(CardGrid, RescuesANameTheFrameReadMissed) {
  {
    // The engine's only word sits 7 units below the empty card's top, where the card's name line
    // is.
    FakeEngines engines({centred("Lewandowski", 700, 757, 14)});
    const auto cards = read_card_grid(page_of(grid_with_a_missed_name()));
    EXPECT_EQ(names_of(cards), (std::vector<std::string>{"Salah", "Modric", "Kane", "Lewandowski"}));
    const auto requests = cell_requests(engines.fake());
    // One request with no threshold means the first, grey read succeeded and no thresholded
    // retries followed.
    ASSERT_EQ(requests.size(), 1U) << "the name line read grey found it";
    EXPECT_EQ(requests[0].region->threshold, std::nullopt);
  }
  {
    // Position codes, capitals and single letters in the region's text are not the name.
    FakeEngines engines({centred("ST", 640, 757, 14), centred("Lewandowski", 700, 757, 14), centred("PAC", 760, 757, 14)});
    // The rescued card comes last, after the three named cards.
    EXPECT_EQ(read_card_grid(page_of(grid_with_a_missed_name())).back().name, "Lewandowski");
  }
  {
    // A two-letter result is rejected, so the reader tries the grey read and then three
    // thresholded reads before giving up. The card is dropped.
    FakeEngines engines({centred("Le", 700, 757, 14)});
    EXPECT_EQ(read_card_grid(page_of(grid_with_a_missed_name())).size(), 3U) << "too short after every try";
    const auto requests = cell_requests(engines.fake());
    ASSERT_EQ(requests.size(), 4U) << "grey, then the thresholds";
    // Only the second and fourth thresholds are checked: 215 and 235.
    EXPECT_EQ(requests[1].region->threshold, 215);
    EXPECT_EQ(requests[3].region->threshold, 235);
  }
  {
    FakeEngines engines({centred("Lewandowski", 700, 757, 14)});
    // When the engine cannot be created, the rescue is skipped without an error, and the three
    // named cards are still returned.
    engines.fake().fail_create("cannot load the OCR model");
    EXPECT_EQ(names_of(read_card_grid(page_of(grid_with_a_missed_name()))),
              (std::vector<std::string>{"Salah", "Modric", "Kane"}));
  }
}

// Three named cards in one row. A separate "Jr" word 20 units right of Vinicius's box makes the
// frame read it as its own name.
TEST(CardGrid, NamesAreReadAgainFromTheirOwnLine) {
  const auto grid = [](std::vector<OcrWord> line_words) {
    std::vector<OcrWord> words;
    add(words, card_words({.name = "Belli"}, 400, 400));
    add(words, card_words({.name = "Vinicius"}, 700, 400));
    // The frame sees "Jr" as its own card here. That is why the second case below gives four
    // names.
    words.push_back(word("Jr", 700 + 40 + 20, 400, 14));
    add(words, card_words({.name = "Mbappé"}, 1000, 400));
    FakeEngines engines(std::move(line_words));
    return names_of(read_card_grid(page_of(words)));
  };
  // The frame lost letters, read one name in two pieces, and kept an accent the line read drops.
  EXPECT_EQ(grid({centred("Bellingham", 400, 407, 14), centred("‘Vinicius", 690, 407, 14), centred("Jr", 755, 407, 14),
                  centred("Mbappe", 1000, 407, 14)}),
            (std::vector<std::string>{"Bellingham", "Vinicius Jr", "Mbappé"}));
  // A line read that finds no name (only the labels at its foot) leaves the frame's names.
  EXPECT_EQ(grid({centred("PAC SHO", 400, 411, 14)}), (std::vector<std::string>{"Belli", "Vinicius", "Jr", "Mbappé"}));
  // Names 20 units apart in the line stay apart.
  EXPECT_EQ(grid({centred("Heung", 380, 407, 14), centred("Son", 380 + 25 + 20 + 15, 407, 14)})[0], "Heung");
}

// A card with no name word is only rescued when something else places it, such as a rating, stats,
// labels, or neighbouring cards.
TEST(CardGrid, RescuesCardsOfRowsAndColumnsWithoutAName) {
  // One card alone, its name missed: its rating or its row of attribute numbers places it.
  {
    // The card's name and position are gone, but its rating and stats remain to place it.
    auto words = card_words({.name = "", .position = ""}, 700, 750);
    // The line read's two words, 60 units apart, come back as two names, not one.
    FakeEngines engines({centred("Heung", 680, 757, 14), centred("Son", 740, 757, 14)});
    EXPECT_EQ(names_of(read_card_grid(page_of(words))), (std::vector<std::string>{"Heung", "Son"}));
  }
  {
    // With no rating either, the row of attribute numbers alone places the card.
    auto words = card_words({.name = "", .rating = "", .position = ""}, 700, 750);
    FakeEngines engines({centred("Lewandowski", 700, 757, 14)});
    EXPECT_EQ(names_of(read_card_grid(page_of(words))), (std::vector<std::string>{"Lewandowski"}));
  }
  // Its attribute labels alone (the numbers run together) place it, and accept a name above them.
  {
    // The labels start 90 units left of the cell's centre and 18 units below its top. The numbers
    // are one merged word.
    auto words = line("PAC SHO PAS DRI DEF PHY", 700 - 90, 750 + 18, 11);
    words.push_back(word("5348", 620, 782, 13));
    {
      FakeEngines engines({centred("Lewandowski", 700, 757, 14)});
      EXPECT_EQ(names_of(read_card_grid(page_of(words))), (std::vector<std::string>{"Lewandowski"}));
      // One read of the cell's name line and one of its corner. The name line is not read again
      // for the frame-name pass.
      EXPECT_EQ(engines.fake().requests().size(), 2U) << "the cell's line once, the card's corner";
    }
    // The same place now also has a frame-read name with no rating, position or stats. The labels
    // accept it, and the engine, which has no words, rescues nothing.
    add(words, card_words({.name = "Salah", .rating = "", .position = "", .stats = false}, 700, 750));
    FakeEngines engines;
    EXPECT_EQ(names_of(read_card_grid(page_of(words))), (std::vector<std::string>{"Salah"}));
  }
  {
    // Labels the frame read joined with the name's line (30 high, from the name's top) count by their foot.
    auto words = line("PAC SHO PAS DRI", 700 - 90, 748, 30);
    // The joined line is 30 high from y 748, so its foot, not its top, marks it as the labels
    // under the name.
    FakeEngines engines({centred("Lewandowski", 700, 757, 14)});
    EXPECT_EQ(names_of(read_card_grid(page_of(words))), (std::vector<std::string>{"Lewandowski"}));
  }
  // Beside a named card and under another, a rating alone is enough.
  {
    // The card at (700, 400) has only a rating. It shares a row with Salah and a column with Kane.
    std::vector<OcrWord> words;
    add(words, card_words({.name = "Salah"}, 400, 400));
    add(words, card_words({.name = "Kane"}, 700, 750));
    add(words, card_words({.name = "", .position = "", .stats = false}, 700, 400));
    FakeEngines engines({centred("Modric", 700, 407, 14)});
    // The rescued card is listed after the named ones, not in its grid place.
    EXPECT_EQ(names_of(read_card_grid(page_of(words))), (std::vector<std::string>{"Salah", "Kane", "Modric"}));
  }
  // No rescue without the engine, and none where no card is.
  {
    auto words = card_words({.name = "", .position = ""}, 700, 750);
    FakeEngines engines({centred("Lewandowski", 700, 757, 14)});
    engines.fake().fail_create("cannot load the OCR model");
    // With the engine unavailable, a card whose only sign is its rating and stats gives nothing.
    EXPECT_TRUE(read_card_grid(page_of(words)).empty());
  }
  {
    FakeEngines engines({centred("Lewandowski", 700, 757, 14)});
    // A lone rating-sized number with no card around it is not rescued, even though the engine
    // could return a name.
    EXPECT_TRUE(read_card_grid(page_of({centred("88", 630, 629, 30)})).empty());
  }
}

// Salah has points, so points are looked for on every card. Modric's rating and position are
// missing from the frame and are read from their places near its corner.
TEST(CardGrid, ReadsARatingPositionOrPointsTheFrameMissedFromTheirPlace) {
  std::vector<OcrWord> words;
  add(words, card_words({.name = "Salah", .points = "1,250"}, 400, 400));
  add(words, card_words({.name = "Modric", .rating = "", .position = ""}, 700, 400));
  FakeEngines engines({centred("Salah", 400, 407, 14), centred("Modric", 700, 407, 14), centred("87", 630, 279, 30),
                       centred("cM", 632, 305, 16), centred("990", 705, 200, 20)});
  const auto cards = read_card_grid(page_of(words));
  ASSERT_EQ(cards.size(), 2U);
  EXPECT_EQ(cards[1].rating, 87U);
  // "cM" from the region read is upper-cased to CM.
  EXPECT_EQ(cards[1].position, "CM");
  EXPECT_EQ(cards[1].points, 990U);
  // Without points on any card, none are looked for.
  FakeEngines again({centred("990", 705, 200, 20)});
  // A lone card without points on the frame gets none, even though the engine would answer "990".
  EXPECT_EQ(read_card_grid(page_of(card_words({.name = "Modric"}, 700, 400))).at(0).points, std::nullopt);
}

TEST(CardGrid, ReadsRatingPositionPointsMarkAndFlag) {
  // Lower-case position "rW" and comma-grouped points "1,250" are tested alongside the pixel reads
  // below.
  OcrPage page = page_of(card_words({.name = "Salah", .position = "rW", .points = "1,250"}, 500, 500), 40);
  // Mark corner x 422..450, y 448..466: a tenth of it bright.
  for (u32 y = 448; y < 466; ++y)
    for (u32 x = 422; x < 425; ++x) set_pixel(page, x, y, 255, 255, 255);
  // Flag cells: stats centred at y 537, so rows 552..557 and 557..562; columns 467, 473, 479.
  const u8 colours[6][3] = {{0, 35, 149}, {250, 250, 250}, {237, 41, 57}, {0, 35, 149}, {250, 250, 250}, {237, 41, 57}};
  // Paints six 6×5 cells: two rows of three columns, in the colours' order.
  for (int row = 0; row < 2; ++row)
    for (int c = 0; c < 3; ++c)
      for (u32 y = 0; y < 5; ++y)
        for (u32 x = 0; x < 6; ++x)
          set_pixel(page, static_cast<u32>(467 + 6 * c) + x, static_cast<u32>(552 + 5 * row) + y, colours[row * 3 + c][0],
                    colours[row * 3 + c][1], colours[row * 3 + c][2]);
  FakeEngines engines;
  const auto cards = read_card_grid(page);
  ASSERT_EQ(cards.size(), 1U);
  const auto& card = cards[0];
  EXPECT_EQ(card.rating, 89U);
  EXPECT_EQ(card.position, "RW");
  EXPECT_EQ(card.points, 1250U);
  // Three bright columns out of the corner's 28 give a score of 10.
  EXPECT_EQ(card.mark_score, 10U);
  EXPECT_TRUE(card.first_owner_mark);
  std::vector<u8> expected;
  // The expected flag is the six colours' RGB bytes in row-major cell order, 18 bytes in all.
  for (const auto& c : colours) expected.insert(expected.end(), c, c + 3);
  EXPECT_EQ(card.flag_pixels, expected);
}

// A card at (20, 20) is near the frame's edge. An extra word has a NaN x and an infinite height.
TEST(CardGrid, SmallFramesAndOddBoxesReadWithoutFault) {
  auto words = card_words({}, 20, 20);
  words.push_back(OcrWord{"Salah", std::numeric_limits<f32>::quiet_NaN(), 5, 10, std::numeric_limits<f32>::infinity()});
  FakeEngines engines;
  // The frame sizes include one smaller than the card's layout and a 1×1 frame. The only check is
  // that no card comes back with an empty name.
  for (const auto& [w, h] : {std::pair(64U, 36U), std::pair(2000U, 1127U), std::pair(1U, 1U)}) {
    const auto cards = read_card_grid(page_of(words, 90, w, h));
    for (const auto& c : cards) EXPECT_FALSE(c.name.empty());
  }
}

// ---------------------------------------------------------------------------------------------
// Identification

store::GalleryCard gallery_card(store::DefId id, std::string name, u64 nation, u64 rareflag) {
  // Every test card gets the same rating and score, so only name, nation and rarity tell them
  // apart.
  store::GalleryCard c;
  c.def_id = id;
  c.name = std::move(name);
  c.nation = nation;
  c.rareflag = rareflag;
  c.rating = 85;
  c.score = 40;
  return c;
}

// Six identical RGB triples, the same 18-byte shape as a card's flag_pixels.
std::vector<u8> flag(u8 r, u8 g, u8 b) {
  std::vector<u8> out;
  for (int i = 0; i < 6; ++i) out.insert(out.end(), {r, g, b});
  return out;
}

// A read card carrying only a name and, if given, its flag pixels.
GridCard read_card(std::string name, std::optional<std::vector<u8>> pixels = std::nullopt) {
  GridCard c;
  c.name = std::move(name);
  c.flag_pixels = std::move(pixels);
  return c;
}

class Identify : public ::testing::Test {
 protected:
  void SetUp() override {
    // identify_cards writes tracking.log under data_dir, and log_lines reads it from the same
    // temporary directory.
    store_.data_dir = dir_.path();
    // "set-127" (Season 1) takes rarity 150: Rodri 3 is in it, Rodri 4 is not.
    for (auto c : {gallery_card(1, "Salah", 14, 150), gallery_card(2, "Modric", 10, 1), gallery_card(3, "Rodri", 45, 150),
                   gallery_card(4, "Rodri", 50, 1)})
      store_.snapshot.gallery[c.def_id] = c;
    // Nation 45's flag is red and nation 50's is blue, so the two Rodri cards can be told apart
    // only by their flag.
    const auto red = flag(200, 20, 20), blue = flag(20, 20, 200);
    store_.snapshot.card_flags[45] = store::FlagSample{std::vector<f32>(red.begin(), red.end()), 3};
    store_.snapshot.card_flags[50] = store::FlagSample{std::vector<f32>(blue.begin(), blue.end()), 3};
  }
  std::vector<std::string> log_lines() const {
    std::vector<std::string> out;
    std::ifstream in(dir_.path() / "tracking.log");
    // Drops everything up to and including the first space. A line with no space is kept whole,
    // because npos + 1 wraps to 0.
    for (std::string line; std::getline(in, line);) out.push_back(line.substr(line.find(' ') + 1));
    return out;
  }
  TempDir dir_;
  store::Store store_;
};

// The duplicate Salah read yields id 1 once. Modric's id 2 comes before Rodri's 3 because
// name-unique cards are resolved before the flag pass.
TEST_F(Identify, ByNameThenTheFollowedSetThenTheFlag) {
  const std::vector<GridCard> cards = {read_card("Salah"), read_card("Salah"), read_card("Rodri", flag(200, 20, 20)),
                                       read_card("Modric")};
  EXPECT_EQ(identify_cards(store_, cards), (std::vector<store::DefId>{1, 2, 3})) << "the flag pass comes last";
  EXPECT_EQ(log_lines(),
            std::vector<std::string>{"  Rodri: one of 2 cards with this name \u2013 the flag says nation Some(45)"});

  // Only card 3 has rarity 150, so following set-127 settles Rodri without a flag. A set with no
  // matching card settles nothing.
  store_.followed_set = "set-127";
  EXPECT_EQ(identify_cards(store_, std::vector<GridCard>{read_card("Rodri")}), std::vector<store::DefId>{3});
  store_.followed_set = "set-nothing";
  EXPECT_TRUE(identify_cards(store_, std::vector<GridCard>{read_card("Rodri")}).empty());
}

// The flagless Rodri is dropped. The blue flag picks card 4 and writes one log line.
TEST_F(Identify, OnlyReadsWithFlagPixelsGoToTheFlagPass) {
  const std::vector<GridCard> cards = {read_card("Rodri"), read_card("Rodri", flag(20, 20, 200))};
  EXPECT_EQ(identify_cards(store_, cards), std::vector<store::DefId>{4});
  EXPECT_EQ(log_lines().size(), 1U);
}

// Salah's name is unique, so its flag pixels are stored for its nation, 14. The signature starts
// with the first pixel's red value, 1.
TEST_F(Identify, AnUnambiguousReadTeachesItsNationsFlag) {
  EXPECT_FALSE(store_.snapshot.card_flags.contains(14));
  EXPECT_EQ(identify_cards(store_, std::vector<GridCard>{read_card("Salah", flag(1, 2, 3))}), std::vector<store::DefId>{1});
  ASSERT_TRUE(store_.snapshot.card_flags.contains(14));
  EXPECT_EQ(store_.snapshot.card_flags[14].sig.front(), 1.0f);
  // A name shared by two cards teaches nothing, even when the followed set names one.
  store_.followed_set = "set-127";
  // Rodri is settled by the followed set, not by its name, so card_flags stays unchanged.
  const auto before = store_.snapshot.card_flags;
  EXPECT_EQ(identify_cards(store_, std::vector<GridCard>{read_card("Rodri", flag(9, 9, 9))}), std::vector<store::DefId>{3});
  EXPECT_EQ(store_.snapshot.card_flags, before);
  // A two-letter read matches nothing.
  EXPECT_TRUE(identify_cards(store_, std::vector<GridCard>{read_card("Ro")}).empty()) << "two letters";
}

}  // namespace
}  // namespace kv::scan

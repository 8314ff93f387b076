/*
 * Tests the screen classifier and the number and code parsers it relies on. The parsers are
 * joined_number, paren_delta, parse_fraction, digits_number and read_position_code.
 * classify_screen turns a page of OCR words into one of the reads alternatives, or into an error
 * string. When a test needs region reads, a FakeEngines given words answers them, and its failure
 * switches turn into Pending reads without a selection or into scan_failed errors. Pages are built
 * with the shared line, word, card_words and page_of helpers, with keyword lines placed where each
 * page type looks for them. read_gallery_summary is tested the same way.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scan/classify.hpp"
#include "scan/page_words.hpp"
#include "unit/scan/reader_pages.hpp"

namespace kv::scan {
namespace {

using namespace kvtest;

// Thousands separators may be a comma or a dot, and may be split across words. The chain stops at
// a gap, a line change, a non-digit, a bracket or a value above 32 bits.
TEST(JoinedNumber, JoinsTheDigitPiecesOfOneLine) {
  struct Case {
    std::vector<OcrWord> words;  // the first is the start word
    std::optional<u32> expected;
  };
  const Case cases[] = {
      {{word("1,", 100, 50), word("234", 125, 50)}, 1234},
      {{word("1.234", 100, 50)}, 1234},
      {{word("1", 100, 50), word("234", 150, 50)}, 1},               // 40 px gap: more than 0.8 of the height
      {{word("1", 100, 50), word("234", 112, 62)}, 1},               // another line
      {{word("1", 100, 50), word("999", 200, 50), word("234", 112, 50)}, 1234},  // the nearest piece first
      {{word("1,2a", 100, 50)}, std::nullopt},
      {{word(",", 100, 50)}, std::nullopt},
      {{word("4294967", 100, 50), word("296", 172, 50)}, std::nullopt},  // beyond 32 bits
      {{word("12", 100, 50), word("(+5)", 122, 50)}, 12},             // a bracket ends the chain
  };
  // Builds a failure message from all the case's words.
  for (const auto& c : cases) {
    std::string what;
    for (const auto& w : c.words) what += w.text + " ";
    EXPECT_EQ(joined_number(c.words, c.words.front()), c.expected) << what;
  }
}

// Both the ASCII hyphen and U+2212 mean minus, and either bracket may be missing. Digits are
// required, commas group thousands, and a value beyond 64 bits gives nothing.
TEST(ParenDelta, ReadsSignedChangesInBrackets) {
  const std::pair<std::string, std::optional<i64>> cases[] = {
      {"(+12)", 12},          {"(\u22125)", -5},     {"(-5)", -5},           {"(12", 12},
      {"12)", 12},            {"12", std::nullopt},  {"(\u2212", std::nullopt}, {"()", std::nullopt},
      {"(+1,250)", 1250},     {"(99999999999999999999)", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(paren_delta(text), expected) << text;
}

TEST(PageNumbers, FractionsDigitsAndPositionCodes) {
  // A fraction's numerator may not exceed its denominator, and 0/0 is rejected.
  EXPECT_EQ(parse_fraction("3/7"), std::pair(3U, 7U));
  EXPECT_EQ(parse_fraction("7/7"), std::pair(7U, 7U));
  EXPECT_EQ(parse_fraction("7/3"), std::nullopt);
  EXPECT_EQ(parse_fraction("0/0"), std::nullopt);
  EXPECT_EQ(parse_fraction("37"), std::nullopt);
  // I, l or i is taken as the slash, but only once and only between digits.
  EXPECT_EQ(parse_fraction("3I7"), std::pair(3U, 7U));
  EXPECT_EQ(parse_fraction("12l20"), std::pair(12U, 20U));
  EXPECT_EQ(parse_fraction("3i7"), std::pair(3U, 7U));
  EXPECT_EQ(parse_fraction("3I7I"), std::nullopt);
  EXPECT_EQ(parse_fraction("I7"), std::nullopt);
  EXPECT_EQ(parse_fraction("7I3"), std::nullopt);
  // digits_number keeps only the digits. 2^32 overflows and gives nothing.
  EXPECT_EQ(digits_number("a1b2"), 12U);
  EXPECT_EQ(digits_number("x"), std::nullopt);
  EXPECT_EQ(digits_number("4294967296"), std::nullopt);
  // Codes are upper-cased. Four letters or one letter are rejected.
  EXPECT_EQ(read_position_code("cB"), "CB");
  EXPECT_EQ(read_position_code("LwB"), "LWB");
  EXPECT_EQ(read_position_code("cM"), "CM");
  EXPECT_EQ(read_position_code("CAMS"), std::nullopt);
  EXPECT_EQ(read_position_code("c"), std::nullopt);
}

// Returns the kind's name, or the error prefixed with "error: ", so one string comparison covers
// both outcomes.
std::string kind_of(std::vector<OcrWord> words) {
  FakeEngines engines;
  const auto read = classify_screen(page_of(std::move(words)), 2);
  return read ? std::string(screen_read_kind(*read)) : "error: " + read.error();
}

// Every keyword goes on one line at (100, 100).
std::vector<OcrWord> words_of(const std::string& texts) { return line(texts, 100, 100); }

// Keywords are matched exactly. Capitalisation and attached punctuation break a match, and most
// page types need their whole set of words.
TEST(Classifier, TakesThePagesInOrderOnExactKeywords) {
  struct Case {
    std::string words;
    std::string kind;
  };
  const Case cases[] = {
      {"automatically replaced Gallery Base Grade Confirm Changes", "AutoCompleteQuestion"},
      {"automatically replaced Gallery.", "Other"},
      {"Automatically replaced Gallery", "Other"},
      {"Bidding Options", "Other"},  // no PAC or DIV: no card
      {"acquisition successful!", "BuySuccess"},
      {"acquisition unsuccessful", "Other"},
      {"item FUT Coins: get", "BuyConfirm"},
      {"item FUT Coins", "Other"},
      {"Confirm Changes Grade", "Pending"},
      {"Confirm Changes Complete", "Pending"},
      {"Confirm Changes", "Other"},
      {"Gallery Base Grade", "Other"},  // no total or base in their places
      {"Items Holographic Owner", "Summary"},
      {"Gallery View", "Other"},  // no rows
      {"", "Other"},
  };
  for (const auto& c : cases) EXPECT_EQ(kind_of(words_of(c.words)), c.kind) << c.words;
}

// The lambda assumes a BuyConfirm read and would throw on any other kind.
TEST(Classifier, BuyConfirmPriceIsTheNumberBeforeFut) {
  const auto price = [](const std::string& texts) {
    FakeEngines engines;
    const auto read = classify_screen(page_of(words_of(texts)), 2);
    return std::get<reads::BuyConfirm>(*read).price;
  };
  EXPECT_EQ(price("Buy item for 1,500 FUT Coins to get it"), 1500U);
  EXPECT_EQ(price("FUT item Coins get"), std::nullopt);
  // The first "FUT" is preceded by "x", not a number. A later "1,500 FUT" is not looked for.
  EXPECT_EQ(price("item x FUT 1,500 FUT Coins get"), std::nullopt) << "only the first pair counts";
}

// Two cards of a grid (and words of the page around them).
std::vector<OcrWord> grid_page(const std::string& keywords) {
  // The two cards sit in one row at y 500, below the keyword line.
  auto words = words_of(keywords);
  add(words, card_words({.name = "Salah"}, 400, 500));
  add(words, card_words({.name = "Modric", .rating = "87", .position = "CM"}, 700, 500));
  return words;
}

// New Items pages are "pack" sources. SEARCH or LIVE among the keywords turns them into "bought",
// and without New Items the source is "other".
TEST(Classifier, CardGridsOutsideTheGalleryAndTheirSource) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "other"},
      {"New Items Quick", "pack"},
      {"New Items Keep", "pack"},
      {"New Items Keep SEARCH", "bought"},
      {"New Items Quick LIVE", "bought"},
      {"New Quick TRANSFER", "other"},
  };
  for (const auto& [keywords, source] : cases) {
    FakeEngines engines;
    const auto read = classify_screen(page_of(grid_page(keywords)), 2);
    ASSERT_TRUE(read && std::holds_alternative<reads::Cards>(*read)) << keywords;
    EXPECT_EQ(std::get<reads::Cards>(*read).source, source) << keywords;
    EXPECT_EQ(std::get<reads::Cards>(*read).cards.size(), 2U);
  }
  // The same two cards on a Gallery page give no read at all. On a Swap Gallery page they give a
  // Swap read.
  EXPECT_EQ(kind_of(grid_page("Gallery")), "Other") << "a grid inside the Gallery is not a Cards page";
  EXPECT_EQ(kind_of(grid_page("Swap Gallery")), "Swap");
}

TEST(Classifier, OwnedActionsNeedANameOfThreeLetters) {
  const auto owned = [](const std::string& name, const std::string& keys) {
    // The name line is 30 high at (100, 150), with its number 130 units below it and the action
    // keys far to the right.
    auto words = line(name, 100, 150, 30);
    words.push_back(word("118", 100, 280, 20));
    add(words, line(keys, 1400, 900));
    FakeEngines engines;
    return *classify_screen(page_of(words), 2);
  };
  const auto read = owned("Martin Odegaard", "Quick Sell Squad");
  ASSERT_TRUE(std::holds_alternative<reads::OwnedActions>(read));
  EXPECT_EQ(std::get<reads::OwnedActions>(read), (reads::OwnedActions{"Martin Odegaard", 118}));
  EXPECT_TRUE(std::holds_alternative<reads::OwnedActions>(owned("Odegaard", "Quick Sell My Club")));
  // A two-letter name, a page also showing New Items Keep, or "Sell Quick" in the wrong order are
  // not owned-action pages.
  EXPECT_TRUE(std::holds_alternative<reads::Other>(owned("Od", "Quick Sell Squad")));
  EXPECT_TRUE(std::holds_alternative<reads::Other>(owned("Odegaard", "Quick Sell Squad New Items Keep")));
  EXPECT_TRUE(std::holds_alternative<reads::Other>(owned("Odegaard", "Sell Quick Squad")));
}

// A set page's panel: title, total, base and bonus in their places, and one card's points in the
// first slot (answered by region reads).
struct SetPanel {
  // Whether set_panel places the total, at (1500, 640).
  bool total = true;
  // Whether set_panel places the base, at (1700, 765). The bonus, 234, is always placed.
  bool base = true;
  // Read through slot_points, which decides whether the engine answers the first slot's points.
  bool slot = true;
};
// The title line is 30 high at (1420, 216). Total, base and bonus are stacked further down at the
// right.
std::vector<OcrWord> set_panel(const SetPanel& p, const std::string& keywords) {
  auto words = line(keywords, 100, 60);
  add(words, line("Premier League Icons", 1420, 216, 30));
  if (p.total) words.push_back(word("1,234", 1500, 640, 40));
  if (p.base) words.push_back(word("1,000", 1700, 765, 20));
  words.push_back(word("234", 1700, 797, 20));
  return words;
}
// The points word the engine returns for the first slot. An empty list leaves every slot
// unoccupied.
std::vector<OcrWord> slot_points(bool present) {
  if (!present) return {};
  return {word("120", 150, 390, 14)};
}

// With Grade, the selection needs both total and base. With Complete and no Base keyword, neither
// is needed. With Complete and Base, a missing base rules it out.
TEST(Classifier, PendingReadsItsSelectionOnlyWhenThePanelAllowsIt) {
  struct Case {
    std::string keywords;
    SetPanel panel;
    bool selection;
  };
  const Case cases[] = {
      {"Confirm Changes Grade Base", {}, true},
      {"Confirm Changes Grade Base", {.base = false}, false},  // not complete: both numbers needed
      {"Confirm Changes Grade Base", {.total = false}, false},
      {"Confirm Changes Complete", {.total = false, .base = false}, true},
      {"Confirm Changes Complete Base", {.total = false, .base = false}, false},
      {"Confirm Changes Complete Base", {.base = false}, false},
      {"Confirm Changes Complete", {.base = false}, true},
      {"Confirm Changes Grade Base", {.slot = false}, false},  // no occupied slot
  };
  for (const auto& c : cases) {
    FakeEngines engines(slot_points(c.panel.slot));
    const auto read = classify_screen(page_of(set_panel(c.panel, c.keywords)), 2);
    ASSERT_TRUE(read && std::holds_alternative<reads::Pending>(*read)) << c.keywords;
    const auto& pending = std::get<reads::Pending>(*read);
    EXPECT_EQ(pending.name, "Premier League Icons");
    EXPECT_EQ(pending.selection.has_value(), c.selection) << c.keywords << " total " << c.panel.total << " base "
                                                          << c.panel.base;
    if (pending.selection) {
      EXPECT_EQ(pending.selection->slots.at(0).points, 120U);
    }
  }
  // An engine that cannot start gives a Pending read without selection, not an error.
  FakeEngines engines(slot_points(true));
  // The failed engine start is not turned into an error. The read stays Pending, only without a
  // selection.
  engines.fake().fail_create("cannot load the OCR model");
  const auto read = classify_screen(page_of(set_panel({}, "Confirm Changes Grade Base")), 2);
  ASSERT_TRUE(read);
  EXPECT_FALSE(std::get<reads::Pending>(*read).selection);
}

TEST(Classifier, SetPagesAndTheirErrors) {
  {
    FakeEngines engines(slot_points(true));
    // The bonus is read from its own line rather than derived: 1234 − 1000 happens to equal 234
    // here.
    const auto read = classify_screen(page_of(set_panel({}, "Gallery Base Grade")), 3);
    ASSERT_TRUE(read && std::holds_alternative<reads::Set>(*read));
    const auto& set = std::get<reads::Set>(*read);
    EXPECT_EQ(set.name, "Premier League Icons");
    EXPECT_EQ(set.total, 1234U);
    EXPECT_EQ(set.base, 1000U);
    EXPECT_EQ(set.bonus, 234U);
    ASSERT_EQ(set.slots.size(), 1U);
    EXPECT_EQ(set.slots[0].slot, 0U);
  }
  {
    FakeEngines engines(slot_points(true));
    // A Complete Set page with no total or base is still a Set read, with its total unknown.
    const auto read = classify_screen(page_of(set_panel({.total = false, .base = false}, "Complete Set Gallery")), 3);
    ASSERT_TRUE(read && std::holds_alternative<reads::Set>(*read));
    EXPECT_EQ(std::get<reads::Set>(*read).total, std::nullopt);
  }
  {
    // A total not yet known ("- - -"), of which the engine read a dash as a small "2".
    FakeEngines engines(slot_points(true));
    auto words = set_panel({.total = false}, "Gallery Base Grade");
    // Two 8-high words beside the total's place mean the total may be the dash pattern, so the
    // page is not taken as a Set.
    words.push_back(word("-", 1500, 650, 8));
    words.push_back(word("2", 1530, 650, 8));
    const auto read = classify_screen(page_of(std::move(words)), 2);
    ASSERT_TRUE(read);
    EXPECT_EQ(screen_read_kind(*read), "Other");
  }
  {
    // No occupied slot: the page falls through (here to a list page with too few rows).
    FakeEngines engines;
    // With no words for the engine, no slot is occupied. The View keyword then makes it a list
    // page with too few rows.
    EXPECT_EQ(kind_of(set_panel({}, "Gallery Base Grade View")), "Other");
  }
  {
    FakeEngines engines(slot_points(true));
    // A recognition failure turns into an error whose text is "scan_failed:" followed by the
    // engine's message.
    engines.fake().fail_recognize("recognition failed");
    const auto read = classify_screen(page_of(set_panel({}, "Gallery Base Grade")), 2);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "scan_failed:recognition failed");
  }
}

// Values under 10 are dropped, and so are fractions whose numerator exceeds the denominator. "1,
// 250", split after its comma, still reads as 1250.
TEST(Classifier, ListRowsTakeScoresOfTenAndUpAndFractions) {
  // Rows 120 px apart, each a name above a value, in the middle band of the page.
  const auto list_page = [](const std::vector<std::string>& values) {
    auto words = line("Gallery Sort Score", 100, 60);
    f32 y = 300;
    for (std::size_t i = 0; i < values.size(); ++i, y += 120) {
      // Each row's name is 50 px above its value. Names run Set A, Set B and so on.
      add(words, line("Set " + std::string(1, static_cast<char>('A' + i)), 300, y - 50));
      add(words, line(values[i], 300, y));
    }
    return words;
  };
  FakeEngines engines;
  const auto read = classify_screen(page_of(list_page({"9", "10", "3/7", "7/3", "1, 250"})), 2);
  ASSERT_TRUE(read && std::holds_alternative<reads::List>(*read));
  const std::vector<ListEntry> expected = {
      {"Set B", 10, std::nullopt}, {"Set C", std::nullopt, std::pair(3U, 7U)}, {"Set E", 1250, std::nullopt}};
  EXPECT_EQ(std::get<reads::List>(*read).entries, expected);
  // Only "12" is readable, and a single readable row is not enough for a list.
  EXPECT_EQ(kind_of(list_page({"12", "9"})), "Other") << "one readable row";
  // A slash read as "1" or "I": the value read alone shows it, or the stroke stands for it.
  FakeEngines again({word("12/20", 300, 300), word("7/3", 300, 420), word("215", 300, 540)});
  const auto slashes = classify_screen(page_of(list_page({"12120", "713", "215", "3I7"})), 2);
  ASSERT_TRUE(slashes && std::holds_alternative<reads::List>(*slashes));
  const std::vector<ListEntry> fractions = {{"Set A", std::nullopt, std::pair(12U, 20U)},
                                            {"Set C", 215, std::nullopt},
                                            {"Set D", std::nullopt, std::pair(3U, 7U)}};
  EXPECT_EQ(std::get<reads::List>(*slashes).entries, fractions);
}

// Rows are grouped despite a pixel's difference in height, then read left to right. That gives A,
// B, C, D whatever order the blocks came in.
TEST(Classifier, ListEntriesComeRowByRowFromTheLeft) {
  // Two rows of two columns, the words block by block as the engine may give them: the right
  // column first, each column from its lower row, a fraction's box a pixel above the score's.
  auto words = line("Gallery Sort Score", 100, 60);
  add(words, line("Set D", 900, 420));
  add(words, line("0/15", 900, 469, 22));
  add(words, line("Set B", 900, 250));
  add(words, line("3/7", 900, 299, 22));
  add(words, line("Set C", 300, 420));
  add(words, line("640", 300, 470));
  add(words, line("Set A", 300, 250));
  add(words, line("1,246", 300, 300));
  FakeEngines engines;
  const auto read = classify_screen(page_of(words), 2);
  ASSERT_TRUE(read && std::holds_alternative<reads::List>(*read));
  const std::vector<ListEntry> expected = {{"Set A", 1246, std::nullopt},
                                           {"Set B", std::nullopt, std::pair(3U, 7U)},
                                           {"Set C", 640, std::nullopt},
                                           {"Set D", std::nullopt, std::pair(0U, 15U)}};
  EXPECT_EQ(std::get<reads::List>(*read).entries, expected);
}

TEST(Classifier, SwapDetailsNeedTheTotalBandAtTheLeft) {
  // The total and its number are placed at total_x, with an optional bracketed delta 80 units to
  // the right. Base and bonus lines with deltas sit at the far left.
  const auto swap_page = [](f32 total_x, bool delta) {
    auto words = grid_page("Swap Gallery");
    add(words, line("Gallery Swap", 120, 220, 30));
    words.push_back(word("Total", total_x, 300));
    words.push_back(word("12,345", total_x, 330, 30));
    if (delta) words.push_back(word("(+120)", total_x + 80, 330, 30));
    add(words, line("Base 10,000 (+100)", 40, 400));
    add(words, line("Bonus 2,345 (\u221220)", 40, 430));
    return words;
  };
  {
    // The engine's words give each card's rating and position, plus points for the left card only,
    // so right_points stays unset.
    FakeEngines engines({word("88", 180, 400, 20), word("ST", 180, 425, 14), word("150", 235, 345, 14),
                         word("86", 425, 400, 20), word("cM", 425, 425, 14)});
    const auto read = classify_screen(page_of(swap_page(40, true)), 2);
    ASSERT_TRUE(read && std::holds_alternative<reads::Swap>(*read));
    const auto& swap = std::get<reads::Swap>(*read);
    EXPECT_EQ(swap.name, "Gallery Swap");
    EXPECT_EQ(swap.cards.size(), 2U);
    ASSERT_TRUE(swap.details);
    SwapDetails expected;
    expected.total = 12345;
    expected.total_delta = 120;
    expected.base = 10000;
    expected.base_delta = 100;
    expected.bonus = 2345;
    expected.bonus_delta = -20;
    expected.left_rating = 88;
    expected.left_position = "ST";
    expected.left_points = 150;
    expected.right_rating = 86;
    expected.right_position = "CM";
    EXPECT_EQ(*swap.details, expected);
  }
  // A total at x 600, or a total at the left without its delta, gives a Swap read without details.
  for (const auto& [x, delta] : {std::pair(600.0f, true), std::pair(40.0f, false)}) {
    FakeEngines engines;
    const auto read = classify_screen(page_of(swap_page(x, delta)), 2);
    ASSERT_TRUE(read && std::holds_alternative<reads::Swap>(*read));
    EXPECT_FALSE(std::get<reads::Swap>(*read).details) << x << " " << delta;
  }
}

TEST(Classifier, SummaryValuesTheFrameLostAreReadFromTheirLine) {
  // "Level 42" with a large number below it. Each category's value is at x 900 on its label's
  // line.
  std::vector<OcrWord> words = line("Level 42", 100, 100, 20);
  words.push_back(word("123,456", 100, 140, 30));
  add(words, line("Categories", 100, 300));
  words.push_back(word("3I7", 900, 300));
  add(words, line("Sets", 100, 350));
  words.push_back(word("40/128", 900, 350));
  add(words, line("S Ranks", 100, 400));
  words.push_back(word("21128", 900, 400));
  add(words, line("Items", 100, 450));
  words.push_back(word("1,500", 900, 450));
  add(words, line("Holographic", 100, 500));
  words.push_back(word("a", 900, 500));
  add(words, line("First Owner", 100, 550));
  // The lines read alone: "2/128" where the frame joined it into one number, "3" where it saw "a".
  FakeEngines engines({word("2/128", 900, 400), word("3", 900, 500), word("9", 1500, 550)});
  const auto summary = read_gallery_summary(page_of(words));
  // "3I7" reads as 3/7 from the frame itself, so no line read is needed.
  EXPECT_EQ(summary.categories, U32Pair(3, 7)) << "a slash read as I";
  EXPECT_EQ(summary.sets, U32Pair(40, 128));
  EXPECT_EQ(summary.s_ranks, U32Pair(2, 128));
  EXPECT_EQ(summary.items, 1500U);
  EXPECT_EQ(summary.holographic, 3U);
  EXPECT_EQ(summary.first_owner, std::nullopt) << "beyond the line's reach";
  // Values the frame read are not read again.
  EXPECT_EQ(engines.fake().requests().size(), 3U);
}

TEST(Classifier, AnyPageReadsWithoutFault) {
  // The engine answers "120", so set pages still find an occupied slot.
  FakeEngines engines({word("120", 150, 390, 14)});
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  const f32 inf = std::numeric_limits<f32>::infinity();
  std::vector<OcrWord> odd = set_panel({}, "Gallery Base Grade Swap Level Items Holographic Owner View");
  add(odd, card_words({}, 400, 500));
  // Every fourth word gets a NaN x, the next an infinite height, and the next a −∞ y.
  for (std::size_t i = 0; i < odd.size(); ++i) {
    if (i % 4 == 0) odd[i].x = nan;
    if (i % 4 == 1) odd[i].height = inf;
    if (i % 4 == 2) odd[i].y = -inf;
  }
  std::vector<OcrWord> many;
  // 10,000 words in 100 columns 20 px apart and rows 11 px apart, mixing numbers and Gallery
  // keywords.
  for (int i = 0; i < 10'000; ++i)
    many.push_back(word(i % 3 == 0 ? "12" : (i % 3 == 1 ? "Gallery" : "1,234"), static_cast<f32>(i % 100) * 20,
                        static_cast<f32>(i / 100) * 11, 14));
  // An empty page, the odd words, a set panel and a swap grid in a 64×36 frame, and the dense
  // page.
  const OcrPage pages[] = {
      page_of({}),
      page_of(odd, 128),
      page_of(set_panel({}, "Gallery Base Grade"), 40, 64, 36),
      page_of(grid_page("Swap Gallery"), 90, 64, 36),
      page_of(many),
  };
  for (const auto& page : pages) {
    const auto read = classify_screen(page, 2);
    // Each page must give either a read or an error with a message.
    EXPECT_TRUE(read || !read.error().empty());
  }
}

}  // namespace
}  // namespace kv::scan

/*
 * Checks how screen reads are shown and stored: describe_screen_read's one-line text for every
 * kind, debug_text's quoting, and a JSON round trip through screen_read_to_json and
 * parse_screen_read. Further cases cover the parser's path-prefixed errors and randomly damaged
 * JSON. The last test runs the kvx describe command end to end on a good file and a bad one. The
 * slot and card helpers build minimal reads that the cases then fill in.
 */
#include <gtest/gtest.h>

#include <random>

#include "scan/screen_read.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace kv::scan {
namespace {

// Present points also become the only candidate. Absent points leave both empty, which describe
// shows as "?".
SlotRead slot(std::optional<u32> points, bool mark = false) {
  SlotRead s;
  s.points = points;
  if (points) s.point_candidates = {*points};
  s.first_owner_mark = mark;
  return s;
}

GridCard card(std::string name, std::optional<u32> rating, bool mark = false) {
  GridCard c;
  c.name = std::move(name);
  c.rating = rating;
  c.first_owner_mark = mark;
  return c;
}

TEST(Describe, EveryKind) {
  // A Set's members are, in order, name, slots, total, base and bonus. Bonus (234) appears in no
  // description.
  const reads::Set set{"Icons", {slot(12), slot(8, true), slot(std::nullopt), slot(14)}, 1234, 1000, 234};
  const std::pair<ScreenRead, std::string> cases[] = {
      {reads::AutoCompleteQuestion{}, "AUTO-COMPLETE question"},
      {set, "SET \"Icons\" total=Some(1234) base=Some(1000) points=[12 8* ? 14]"},
      {reads::Set{"Done", {slot(5)}, std::nullopt, std::nullopt, 7}, "SET \"Done\" total=None base=None points=[5]"},
      {reads::Swap{"Say \"hi\"", {card("Kane", 88), card("van Dijk", 90, true)}, std::nullopt},
       "SWAP \"Say \\\"hi\\\"\" cards=[Kane, van Dijk*]"},
      {reads::Pending{"Icons", std::nullopt}, "PENDING \"Icons\" (not confirmed in-game \u2013 not readable)"},
      {reads::Pending{"Icons", reads::Set{}},
       "PENDING \"Icons\" (not confirmed in-game \u2013 selection read, marked unconfirmed)"},
      {reads::List{{{"Premier League", 1000, std::nullopt}, {"Icons", std::nullopt, U32Pair{3, 7}},
                    {"Odd", std::nullopt, std::nullopt}}},
       "LIST [Premier League=1000, Icons=3/7, Odd]"},
      {reads::Summary{{42, 12345, U32Pair{3, 7}, U32Pair{40, 128}, U32Pair{2, 128}, 1500, 3, std::nullopt}},
       "SUMMARY GallerySummary { level: Some(42), score: Some(12345), categories: Some((3, 7)), "
       "sets: Some((40, 128)), s_ranks: Some((2, 128)), items: Some(1500), holographic: Some(3), first_owner: None }"},
      {reads::Summary{},
       "SUMMARY GallerySummary { level: None, score: None, categories: None, sets: None, s_ranks: None, "
       "items: None, holographic: None, first_owner: None }"},
      {reads::Cards{{card("Kane", 88), card("Saka", std::nullopt)}, "pack"}, "CARDS pack [Kane 88, Saka ?]"},
      {reads::Bidding{card("Kane", std::nullopt), std::nullopt}, "BIDDING Kane None price None"},
      {reads::Bidding{card("Kane", 88), 15000}, "BIDDING Kane Some(88) price Some(15000)"},
      {reads::BuySuccess{}, "BUY SUCCESS"},
      {reads::BuyConfirm{1500}, "BUY CONFIRM price Some(1500)"},
      {reads::OwnedActions{"Say \"hi\"", 120}, "OWNED ACTIONS Say \"hi\" points Some(120)"},
      {reads::Other{}, "OTHER"},
  };
  // The kind is printed on failure to tell the cases apart.
  for (const auto& [read, text] : cases) EXPECT_EQ(describe_screen_read(read), text) << screen_read_kind(read);
}

TEST(Describe, DebugFormEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\"b\\c", R"("a\"b\\c")"},
      {std::string("t\tr\rn\n0\0", 8), R"("t\tr\rn\n0\0")"},
      {"\x01\x7F", R"("\u{1}\u{7f}")"},
      {"e\xCC\x81", R"("e\u{301}")"},               // combining acute accent
      {"\xC3\xA9 \xC3\x98", "\"\xC3\xA9 \xC3\x98\""},  // precomposed letters stand
      {"a\xC2\xA0" "b", R"("a\u{a0}b")"},             // no-break space
      {"\xE2\x80\x8B\xE2\x80\xA8", R"("\u{200b}\u{2028}")"},
      {"\xEE\x80\x80", R"("\u{e000}")"},             // private use
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // emoji are printable
      {"\xFF", "\"\xEF\xBF\xBD\""},                  // invalid UTF-8 shows as U+FFFD
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(debug_text(text), want);
}

// Every member is given a value not equal to its default, so a field lost or swapped in the round
// trip shows as a mismatch.
TEST(ReadJson, RoundTripsEveryKindInDeclaredOrder) {
  SlotRead s = slot(120, true);
  s.point_candidates = {120, 170};
  s.flag_pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  s.position = "ST";
  s.rating = 88;
  s.slot = 21;
  s.mark_score = 40;
  GridCard c = card("Kane", 88, true);
  c.flag_pixels = std::vector<u8>(18, 7);
  c.points = 55;
  c.mark_score = 9;
  // The negative values check that signed detail fields keep their sign through JSON.
  SwapDetails d{1200, -5, 1000, 0, 200, -5, 88, 90, "ST", "CB", 40, 35};
  const ScreenRead reads[] = {
      reads::AutoCompleteQuestion{},
      reads::Set{"Icons", {s}, 1234, std::nullopt, 234},
      reads::Swap{"Icons", {c}, d},
      reads::Pending{"Icons", reads::Set{"Icons", {s}, 1, 2, 3}},
      reads::Pending{"Icons", std::nullopt},
      reads::List{{{"A", 10, std::nullopt}, {"B", std::nullopt, U32Pair{1, 2}}}},
      reads::Summary{{42, 99'999'999'999ULL, U32Pair{3, 7}, std::nullopt, U32Pair{2, 128}, 1500, 3, 0}},
      reads::Cards{{c}, "bought"},
      reads::Bidding{card("Kane", 88), 1500},
      reads::BuySuccess{},
      reads::BuyConfirm{std::nullopt},
      reads::OwnedActions{"Kane", 120},
      reads::Other{},
  };
  for (const auto& read : reads) {
    const auto text = screen_read_to_json(read);
    const auto back = parse_screen_read(text);
    ASSERT_TRUE(back) << text << ": " << back.error();
    EXPECT_EQ(*back, read) << text;
  }
  // Members are written in declaration order, not alphabetically, and absent optionals are written
  // as null rather than left out.
  EXPECT_EQ(screen_read_to_json(reads::Set{"Icons", {s}, 1234, std::nullopt, 234}),
            R"({"kind":"Set","name":"Icons","slots":[{"point_candidates":[120,170],)"
            R"("flag_pixels":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18],"position":"ST","points":120,)"
            R"("rating":88,"slot":21,"mark_score":40,"first_owner_mark":true}],"total":1234,"base":null,"bonus":234})");
  EXPECT_EQ(screen_read_to_json(reads::Summary{{1, 2, U32Pair{3, 4}}}),
            R"({"kind":"Summary","level":1,"score":2,"categories":[3,4],"sets":null,"s_ranks":null,)"
            R"("items":null,"holographic":null,"first_owner":null})");
  // Missing members take their defaults: no cards and source "other".
  EXPECT_EQ(*parse_screen_read(R"({"kind":"Cards"})"), ScreenRead(reads::Cards{{}, "other"}));
}

TEST(ReadJson, RefusesMalformedReads) {
  // Each error begins with the path to the offending member: for instance "slots.0.flag_pixels.17"
  // for the 256 at index 17.
  const std::pair<const char*, const char*> cases[] = {
      {R"({})", "missing member \"kind\""},
      {R"({"kind":"set"})", "kind: unknown kind \"set\""},
      {R"({"kind":"Set","slots":[{"flag_pixels":[1,2]}]})", "slots.0.flag_pixels: expected 18 bytes"},
      {R"({"kind":"Set","slots":[{"flag_pixels":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,256]}]})",
       "slots.0.flag_pixels.17: expected an integer from 0 to 255"},
      {R"({"kind":"Cards","source":"shop"})", "source: expected \"other\", \"pack\" or \"bought\""},
      {R"({"kind":"Pending","selection":{"kind":"Swap"}})", "selection.kind: a selection is a read of kind \"Set\""},
      {R"({"kind":"List","entries":[{"name":"A","progress":[1]}]})", "entries.0.progress: expected a pair [a, b]"},
      {R"({"kind":"BuyConfirm","price":-1})", "price: expected an unsigned 32-bit integer"},
      {R"({"kind":"Swap","cards":[{"flag_pixels":[]}]})", "cards.0.flag_pixels: expected 18 bytes"},
  };
  for (const auto& [text, error] : cases) {
    const auto r = parse_screen_read(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), error) << text;
  }
}

TEST(ReadJson, FuzzedReadsGiveErrorsNeverACrash) {
  const std::string seed_text = screen_read_to_json(
      reads::Swap{"A\x01\"", {card("x\ny", 88, true)}, SwapDetails{1, -2, 3, 4, 5, 6, 7, 8, "ST", "CB", 9, 10}});
  // A fixed seed makes all 3000 mutants the same on every run.
  std::mt19937 rng(12);
  // The seed text carries a control character, a quote and a newline, so escape sequences are
  // among the text that gets damaged.
  const std::string alphabet = "{}[]\",:0123456789-.enultrsfa\\ \n\x01\xC3\xA9";
  int parsed = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string text = seed_text;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      // The text is never empty here: an empty result is reset to "{" below, so the modulo never
      // divides by zero.
      const std::size_t pos = rng() % text.size();
      switch (rng() % 3) {
        case 0: text[pos] = alphabet[rng() % alphabet.size()]; break;
        case 1: text.erase(pos, 1 + rng() % 5); break;
        default: text.insert(pos, 1, alphabet[rng() % alphabet.size()]); break;
      }
      if (text.empty()) text = "{";
    }
    const auto read = parse_screen_read(text);
    // Any text that does parse is also described, so describe_screen_read meets unusual values as
    // well.
    if (!read) continue;
    ++parsed;
    (void)describe_screen_read(*read);
  }
  // At least one mutant must still parse, or describe would never have been exercised.
  EXPECT_GT(parsed, 0);
}

TEST(KvxDescribe, PrintsOneLine) {
  kvtest::TempDir dir;
  kvtest::spit(dir / "r.json", R"({"kind":"OwnedActions","name":"Line\nbreak","points":7})");
  // run_kvx runs the command-line tool as a separate process and captures its exit status and
  // output.
  const auto r = kvtest::run_kvx({"describe", (dir / "r.json").string()});
  EXPECT_EQ(r.status, 0);
  // The newline in the name appears escaped, keeping the output to one line.
  EXPECT_EQ(r.out, "OWNED ACTIONS Line\\nbreak points Some(7)\n");
  kvtest::spit(dir / "bad.json", R"({"kind":"Nope"})");
  const auto bad = kvtest::run_kvx({"describe", (dir / "bad.json").string()});
  EXPECT_EQ(bad.status, 1);
  // A bad file exits with status 1, and the parser's error is prefixed with the file's path.
  EXPECT_EQ(bad.out, "error: " + (dir / "bad.json").string() + ": kind: unknown kind \"Nope\"\n");
}

}  // namespace
}  // namespace kv::scan

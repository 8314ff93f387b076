/*
 * Tests the name-matching rules used when reading cards: folding names to plain letters, two edit
 * distances, splitting names into words, the ladder `find_card_by_name` climbs, choosing among
 * same-name cards by flag colour, and `identify_read_card`, which chains these steps. `read_card`
 * builds a grid reading. `candidates` builds a candidate list whose def ids run from 100 in list
 * order. `FlagRecord` builds a record whose flag samples sit at an exact distance from a fixed
 * pixel sample.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gallery/names.hpp"

namespace {

using namespace kv;
using namespace kv::gallery;

// Absent rating or points stay empty, which lets the ladder cases test the steps that need them.
GridCard read_card(std::string name, std::optional<u32> rating = {}, std::optional<u32> points = {}) {
  GridCard g;
  g.name = std::move(name);
  g.rating = rating;
  g.points = points;
  return g;
}

// Def ids are handed out from 100 in list order, so the first entry is 100 and the second is 101,
// which `IdentifyReadCard` relies on.
std::vector<NameCandidate> candidates(std::initializer_list<std::tuple<const char*, std::optional<u32>, u32>> list) {
  std::vector<NameCandidate> out;
  DefId id = 100;
  for (const auto& [name, rating, score] : list) out.push_back(name_candidate(name, rating, id++, score));
  return out;
}

// Returns only the name, so a failed case prints a readable name, not a candidate.
std::optional<std::string> found_name(const GridCard& read, const std::vector<NameCandidate>& list) {
  const auto c = find_card_by_name(read, list);
  if (!c) return std::nullopt;
  return c->name;
}

// On failure the input is printed next to the mismatch. Digits, punctuation, spaces and other
// alphabets fold to nothing.
TEST(FoldName, FoldsAccentsDropsTheRest) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Øbergsen", "obergsen"},
      {"Łazowski Ćwik", "lazowskicwik"},
      {"Ñandú Júnior 2", "nandujunior"},
      {"Großmann", "grossmann"},
      {"Ærøsund", "aerosund"},
      {"Đurić", "duric"},
      {"Gőző", "gz"},                    // letters outside the table vanish
      {"ŒUVRE Æ", "oeuvreae"},           // upper-case forms reach the table through lower-casing
      {"İlkay", "ilkay"},                 // 'İ' lower-cases to 'i' and a combining dot
      {"\xE1\xBA\x9E" "x", "ssx"},        // capital sharp s
      {"\xE2\x84\xAA" "elvin", "kelvin"},  // the Kelvin sign lower-cases to 'k'
      {"O'Neil-Smith Jr.", "oneilsmithjr"},
      {"Ševčík Ţiţă Şeker", "sevciktitaseker"},
      {"Ιωάννης", ""},                    // other alphabets drop out
      {std::string("ab\xFF" "cd"), "abcd"},  // invalid bytes drop out
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(fold_name(in), want) << in;
}

// Counts are in characters, not bytes: "é" against "e" costs 1 even though "é" is two bytes in
// UTF-8. A swapped pair such as "kane"/"kaen" costs 2.
TEST(EditDistance, CountsCharactersWithoutTranspositions) {
  EXPECT_EQ(edit_distance("kane", "kaen"), 2u);
  EXPECT_EQ(edit_distance("é", "e"), 1u);
  EXPECT_EQ(edit_distance("", "abc"), 3u);
  EXPECT_EQ(edit_distance("kitten", "sitting"), 3u);
  EXPECT_EQ(edit_distance("müller", "muller"), 1u);
}

// The first argument is the plain reading and the second the card's name. A non-plain letter such
// as "ü" matches "u" or "ue" for free, and nothing or three letters for a cost of 1.
TEST(AccentDistance, ALetterOutsidePlainLettersStandsForOneOrTwo) {
  EXPECT_EQ(accent_distance("muller", "Müller"), 0u);
  EXPECT_EQ(accent_distance("mueller", "Müller"), 0u);
  EXPECT_EQ(accent_distance("muller", "Miller"), 1u);
  EXPECT_EQ(accent_distance("mller", "Müller"), 1u);    // the wildcard may also read nothing, at a cost
  EXPECT_EQ(accent_distance("muelller", "Müller"), 1u);  // three letters for one: one too many
  EXPECT_EQ(accent_distance("ozil", "Özil 10"), 0u);     // digits are not letters of the pattern
}

// `name_pieces` splits at each non-letter, so "J. " yields "j", an empty piece, then "varnholt".
// `name_words` drops empty and digit-only pieces. A name contains another when every word of the
// first appears in the second.
TEST(NameWords, SplitsAtEveryOtherCharacter) {
  EXPECT_EQ(name_pieces("J. Varnholt"), (std::vector<std::string>{"j", "", "varnholt"}));
  EXPECT_EQ(name_words("J. Varnholt"), (std::vector<std::string>{"j", "varnholt"}));
  EXPECT_EQ(name_words("Júnior 2"), (std::vector<std::string>{"junior"}));  // "2" folds to nothing
  EXPECT_EQ(name_pieces("a."), (std::vector<std::string>{"a", ""}));
  EXPECT_TRUE(name_words_contained("Varnholt", "J. Varnholt"));
  EXPECT_FALSE(name_words_contained("J. Varnholt", "Varnholt"));
  EXPECT_FALSE(name_words_contained("...", "anything"));  // no words: contained nowhere
}

TEST(FindCardByName, Ladder) {
  struct Case {
    const char* what;
    GridCard read;
    std::vector<NameCandidate> list;
    std::optional<std::string> want;
  };
  // Names shorter than three letters never match by name. Two candidates that fold to the same
  // exact name answer nothing, even if a near match exists. A near match needs a rating, points or
  // accents, and a word match needs every read word to appear in the card name and no rival.
  const std::vector<Case> cases = {
      {"exact after folding", read_card("Muller"), candidates({{"Müller", 85, 120}}), "Müller"},
      {"short names never", read_card("Li"), candidates({{"Li", {}, 10}}), std::nullopt},
      {"two of one name answer nothing, no near fallback", read_card("Duran"),
       candidates({{"Dúran", {}, 10}, {"Duran", {}, 20}, {"Durans", {}, 30}}), std::nullopt},
      {"exact name, other rating", read_card("Duran", 80), candidates({{"Duran", 81, 10}, {"Duran", 80, 20}}),
       "Duran"},
      {"strict near: too short", read_card("Mueller"), candidates({{"Müller", 85, 120}}), std::nullopt},
      {"near with the rating", read_card("Mueller", 85), candidates({{"Müller", 85, 120}}), "Müller"},
      {"near one letter off with points", read_card("Kanee", {}, 50), candidates({{"Kane", {}, 50}}), "Kane"},
      {"strict near: long name with accents", read_card("Oebergsenni"), candidates({{"Øbergsenni", {}, 5}}),
       "Øbergsenni"},
      {"strict near: plain names never", read_card("Varnholtzz"), candidates({{"Varnholtz", {}, 5}}), std::nullopt},
      {"initial before the surname", read_card("J. Varnholt"), candidates({{"Varnholt", {}, 5}}), "Varnholt"},
      {"initial, but a near outsider", read_card("J. Varnholt"),
       candidates({{"Varnholt", {}, 5}, {"Jvarnholts", {}, 6}}), std::nullopt},
      {"another first name drops the word match", read_card("Tomas Varnholt"), candidates({{"Varnholt", {}, 5}}),
       std::nullopt},
      {"read name inside the card's", read_card("Varnholt"), candidates({{"Tomas Varnholt", {}, 5}}),
       "Tomas Varnholt"},
      {"two word matches answer nothing", read_card("Silva"),
       candidates({{"Bernardo Silva", {}, 5}, {"Thiago Silva", {}, 6}}), std::nullopt},
      {"points pick among word matches", read_card("Silva", {}, 6),
       candidates({{"Bernardo Silva", {}, 5}, {"Thiago Silva", {}, 6}}), "Thiago Silva"},
  };
  for (const auto& c : cases) EXPECT_EQ(found_name(c.read, c.list), c.want) << c.what;
}

// Unlike the ladder, `cards_with_name` has no length floor, so "Li" finds both "Li" cards, and a
// rating narrows them to one. A reading without a rating does not match a candidate rated 70.
TEST(CardsWithName, AnyLengthAndAttributes) {
  const auto list = candidates({{"Li", 70, 10}, {"Li", 71, 10}, {"Lin", 70, 10}});
  EXPECT_EQ(cards_with_name(read_card("Li"), list).size(), 2u);
  EXPECT_EQ(cards_with_name(read_card("Li", 71), list).size(), 1u);
  EXPECT_TRUE(candidate_matches_card("li", 10, 70, list[0]));
  EXPECT_FALSE(candidate_matches_card("li", 10, std::nullopt, list[0]));
}

// A record with three cards of one name and nations 1, 2, 3; nation n's card-grid sample has all
// eighteen values at sig[n], so a distance is easy to set: |pixel - sig| * sqrt(18).
struct FlagRecord {
  store::Snapshot record;
  std::vector<u8> pixels = std::vector<u8>(18, 100);

  void add(DefId id, std::optional<u64> nation) {
    store::GalleryCard c;
    c.def_id = id;
    c.nation = nation;
    c.name = "Li";
    record.gallery[id] = c;
  }
  // A sample for the nation at the given distance from the pixels.
  void sample(u64 nation, f32 distance) {
    // All 18 values sit at 100 + d/√18, so the Euclidean distance to pixels that are all 100 is
    // √(18·(d/√18)²) = d. For example, d = 25 puts each value about 5.89 above.
    record.card_flags[nation] = {std::vector<f32>(18, 100.0f + distance / std::sqrt(18.0f)), 1};
  }
};

// These cases bound the accepted distances. A lone sample at 25 wins, but one at 35 does not. With
// a rival, 20 against 61 wins, while 20 against 39, 31 against 61 and a best of 61 all answer
// nothing.
TEST(PickCardByFlag, ChoosesOnlyAClearWinner) {
  struct Case {
    const char* what;
    std::vector<std::optional<f32>> distances;  // per card (nation i+1); none: no sample
    std::optional<DefId> want;
  };
  const std::vector<Case> cases = {
      {"best 25, other unsampled", {25.0f, std::nullopt}, 1},
      {"best 35, other unsampled", {35.0f, std::nullopt}, std::nullopt},
      {"best 20, other 39", {20.0f, 39.0f}, std::nullopt},
      {"best 20, other 61", {20.0f, 61.0f}, 1},
      {"best 31, other 61", {31.0f, 61.0f}, std::nullopt},
      {"best second", {90.0f, 10.0f, 95.0f}, 2},
      {"best above 60", {61.0f, 200.0f}, std::nullopt},
      {"no samples at all", {std::nullopt, std::nullopt}, std::nullopt},
  };
  for (const auto& c : cases) {
    FlagRecord r;
    std::vector<DefId> ids;
    for (std::size_t i = 0; i < c.distances.size(); ++i) {
      // Card i gets def id i + 1 and nation i + 1, so a case's list index fixes both.
      const DefId id = i + 1;
      r.add(id, i + 1);
      if (c.distances[i]) r.sample(i + 1, *c.distances[i]);
      ids.push_back(id);
    }
    EXPECT_EQ(pick_card_by_flag(r.record, r.pixels, ids), c.want) << c.what;
  }
}

// Two cards of nation 7 share one sample. A card with no nation, and an id absent from the record,
// each make the whole pick answer nothing.
TEST(PickCardByFlag, RefusesSharedOrMissingNations) {
  FlagRecord r;
  r.add(1, 7);
  r.add(2, 7);
  r.add(3, std::nullopt);
  r.sample(7, 1.0f);
  const std::vector<DefId> shared = {1, 2};
  const std::vector<DefId> missing = {1, 3};
  const std::vector<DefId> unknown = {1, 99};
  EXPECT_EQ(pick_card_by_flag(r.record, r.pixels, shared), std::nullopt);
  EXPECT_EQ(pick_card_by_flag(r.record, r.pixels, missing), std::nullopt);
  EXPECT_EQ(pick_card_by_flag(r.record, r.pixels, unknown), std::nullopt);
}

TEST(IdentifyReadCard, NameThenNumbersThenFlag) {
  FlagRecord r;
  r.add(1, 1);
  r.add(2, 2);
  r.sample(1, 5.0f);
  r.sample(2, 100.0f);
  const auto collected = candidates({{"Li", 70, 10}, {"Li", 70, 12}});  // def ids 100, 101
  // The flag step reads the record by def id: give the record the candidates' ids.
  r.record.gallery[100] = r.record.gallery[1];
  r.record.gallery[100].def_id = 100;
  r.record.gallery[101] = r.record.gallery[2];
  r.record.gallery[101].def_id = 101;
  auto all = collected;
  all.push_back(name_candidate("Kane", 88, 102, 40));
  const IdentifyContext ctx{collected, all, r.record};

  GridCard by_name = read_card("Kane", 88, 40);
  // Kane is only in the full list, not the collected one. The test comments say a card that is not
  // collected is matched by its numbers.
  EXPECT_EQ(identify_read_card(ctx, by_name), (std::pair<DefId, bool>{102, false}));  // not collected: numbers

  GridCard by_numbers = read_card("Li", 70, 12);
  by_numbers.first_owner_mark = true;
  // The two "Li" cards share rating 70, so points 12 pick def id 101. The returned flag follows
  // the reading's first-owner mark.
  EXPECT_EQ(identify_read_card(ctx, by_numbers), (std::pair<DefId, bool>{101, true}));

  GridCard by_flag = read_card("Li");
  EXPECT_EQ(identify_read_card(ctx, by_flag), std::nullopt);  // no pixels
  by_flag.flag_pixels = r.pixels;
  // With pixels present, the nation-1 sample at distance 5 beats the one at 100, giving def id
  // 100.
  EXPECT_EQ(identify_read_card(ctx, by_flag), (std::pair<DefId, bool>{100, false}));
}

// A card without a name yields no candidate. A score of 2³² + 7 keeps only its low 32 bits, so 7.
TEST(ItemCandidate, NeedsANameAndKeepsLow32Bits) {
  store::GalleryCard card;
  card.def_id = 9;
  card.score = (u64{1} << 32) + 7;
  EXPECT_FALSE(item_candidate(card));
  card.name = "Kane";
  card.rating = 90;
  const auto c = item_candidate(card);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->score, 7u);
  EXPECT_EQ(c->rating, 90u);
  EXPECT_EQ(c->folded, "kane");
}

}  // namespace

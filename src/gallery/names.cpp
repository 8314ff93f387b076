/*
 * Matches a name read from the screen against Gallery cards that were prepared once by
 * name_candidate. A read is folded once, and find_card_by_name then walks a ladder of tests:
 * exact, then loose word containment, then near. The first test that yields anything decides the
 * result, so two exact matches give no card and the later tests are never tried.
 * identify_read_card runs that ladder over the collected cards, then looks for a unique exact name
 * with matching points and rating over all cards, and last resorts to flag distance among
 * same-named collected cards.
 */
#include "gallery/names.hpp"

#include <algorithm>
#include <cmath>

#include "base/unicode.hpp"
#include "lineup/lineup.hpp"

namespace kv::gallery {

namespace {

// Shortest names the word-level and near tests trust.
constexpr std::size_t min_loose_letters = 3;
// The near tests run only when the folded read has at least this many letters, so a four-letter
// read such as "kane" stops after the loose test.
constexpr std::size_t min_near_letters = 5;
// In strict mode a candidate must both hold a non-ASCII character and fold to at least this many
// letters.
constexpr std::size_t min_strict_letters = 9;
// How far a read flag may lie from the picked card's nation, and from the others.
constexpr f32 flag_pick_limit = 60.0f;
// When any other same-named card's nation has no sample, the best flag must lie within this
// tighter limit instead of flag_pick_limit.
constexpr f32 flag_pick_unsampled_limit = 30.0f;

// A lower-case character's plain letters; empty for a character outside the table.
std::string_view plain_letters(char32_t c) {
  // The only caller, fold_name, passes the lower-cased output of append_lower_full and has already
  // kept a-z itself.
  if (c >= 'a' && c <= 'z') return {};  // handled by the caller
  switch (c) {
    case 0xE0: case 0xE1: case 0xE2: case 0xE3: case 0xE4: case 0xE5: case 0x103: return "a";
    case 0xE7: case 0x107: case 0x10D: return "c";
    case 0xF0: case 0x111: return "d";
    case 0xE8: case 0xE9: case 0xEA: case 0xEB: case 0x117: case 0x119: case 0x11B: return "e";
    case 0x11F: return "g";
    case 0xEC: case 0xED: case 0xEE: case 0xEF: case 0x131: return "i";
    case 0x142: return "l";
    case 0xF1: case 0x144: return "n";
    case 0xF2: case 0xF3: case 0xF4: case 0xF5: case 0xF6: case 0xF8: case 0x14D: return "o";
    case 0x159: return "r";
    case 0x15B: case 0x15F: case 0x161: case 0x219: return "s";
    case 0x163: case 0x21B: return "t";
    case 0xF9: case 0xFA: case 0xFB: case 0xFC: return "u";
    case 0xFD: case 0xFF: return "y";
    case 0x17A: case 0x17C: case 0x17E: return "z";
    case 0xDF: return "ss";
    case 0xE6: return "ae";
    case 0x153: return "oe";
    default: return {};
  }
}

// Gives one char32_t per code point, so edit_distance counts characters rather than bytes.
std::u32string code_points(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) out.push_back(next_code_point(s, pos));
  return out;
}

// Any byte at or above 0x80 counts, which is what lets a candidate use the accent test in
// near_name_candidates.
bool has_non_ascii(std::string_view s) {
  return std::ranges::any_of(s, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

bool contained(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // An empty word list is never contained, so a name without letters cannot match every candidate
  // vacuously.
  if (a.empty()) return false;
  return std::ranges::all_of(a, [&](const std::string& w) { return std::ranges::find(b, w) != b.end(); });
}

bool agrees(const GridCard& read, const NameCandidate& c) {
  // Only what was actually read constrains the match: a read with neither rating nor points agrees
  // with every candidate. A read rating does reject a candidate that has no rating.
  if (read.rating && c.rating != read.rating) return false;
  return !read.points || c.score == *read.points;
}

// edit_distance(a, b) <= 1 for folded names; lengths two apart are never within one edit.
bool within_one_edit(std::string_view a, std::string_view b) {
  // Folded names are plain a-z, so the byte gap equals the letter gap, and this cheap check spares
  // the quadratic edit_distance.
  const std::size_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  return gap <= 1 && edit_distance(a, b) <= 1;
}

template <class Keep>
std::vector<const NameCandidate*> candidates_where(std::span<const NameCandidate> candidates, Keep keep) {
  std::vector<const NameCandidate*> out;
  for (const NameCandidate& c : candidates) {
    if (keep(c)) out.push_back(&c);
  }
  return out;
}

// Zero or several matches both give none, so an ambiguous rung yields no answer.
std::optional<NameCandidate> only(const std::vector<const NameCandidate*>& list) {
  if (list.size() != 1) return std::nullopt;
  return *list.front();
}

}  // namespace

// A full lower-case mapping can turn one code point into several. Each of them is kept if it is
// a-z, replaced through plain_letters otherwise, and dropped when the table has nothing for it.
// Example: "Van Dijk-2" folds to "vandijk".
std::string fold_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  std::u32string lower;
  for (std::size_t pos = 0; pos < name.size();) {
    lower.clear();
    append_lower_full(next_code_point(name, pos), lower);
    for (const char32_t c : lower) {
      if (c >= 'a' && c <= 'z') out.push_back(static_cast<char>(c));
      else out += plain_letters(c);
    }
  }
  return out;
}

// Two-row Levenshtein. After each swap prev holds row i, so prev[y.size()] is the final cell.
// Example: "kane" against "kone" gives 1.
u64 edit_distance(std::string_view a, std::string_view b) {
  const std::u32string x = code_points(a);
  const std::u32string y = code_points(b);
  std::vector<u64> prev(y.size() + 1);
  std::vector<u64> cur(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      const u64 substitute = prev[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1);
      cur[j] = std::min({substitute, prev[j] + 1, cur[j - 1] + 1});
    }
    std::swap(prev, cur);
  }
  return prev[y.size()];
}

// The pattern drops non-letters and turns each letter outside a-z into a wildcard. A wildcard can
// consume one or two read letters at no cost, while skipping it entirely still costs 1. Example:
// card "Strauß" gives s,t,r,a,u,*, so both "strauss" and "straus" score 0, but "strau" scores 1.
u64 accent_distance(std::string_view folded_read, std::string_view card_name) {
  // The card's letters: plain ones stand for themselves, any other letter is a wildcard (0).
  constexpr char32_t wildcard = 0;
  std::u32string pattern;
  std::u32string lower;
  for (std::size_t pos = 0; pos < card_name.size();) {
    lower.clear();
    append_lower_full(next_code_point(card_name, pos), lower);
    for (const char32_t c : lower) {
      if (!is_alphabetic(c)) continue;
      pattern.push_back(c >= 'a' && c <= 'z' ? c : wildcard);
    }
  }

  // Column by column over the pattern; rows are the read letters.
  const std::size_t n = folded_read.size();
  std::vector<u64> prev(n + 1);
  std::vector<u64> cur(n + 1);
  // An empty pattern against i read letters costs i.
  for (std::size_t i = 0; i <= n; ++i) prev[i] = i;
  for (std::size_t j = 1; j <= pattern.size(); ++j) {
    const char32_t p = pattern[j - 1];
    // j pattern letters against an empty read cost j, wildcards included.
    cur[0] = j;
    for (std::size_t i = 1; i <= n; ++i) {
      u64 step;
      if (p == wildcard) {
        step = prev[i - 1];                             // one read letter
        // The guard keeps prev[i - 2] in range when a wildcard eats two letters.
        if (i >= 2) step = std::min(step, prev[i - 2]);  // or two
      } else {
        // folded_read holds only a-z bytes, so each byte is one letter to compare with the pattern
        // letter.
        step = prev[i - 1] + (static_cast<char32_t>(folded_read[i - 1]) == p ? 0 : 1);
      }
      cur[i] = std::min({step, prev[i] + 1, cur[i - 1] + 1});
    }
    std::swap(prev, cur);
  }
  return prev[n];
}

// The split happens at every character that is neither a letter nor a digit, and each piece is
// folded afterwards, so a digit-only piece folds to empty. Example: "Jean-Pierre  Papin" gives
// "jean", "pierre", "", "papin". The last piece is pushed unconditionally, so an empty name gives
// one empty piece.
std::vector<std::string> name_pieces(std::string_view name) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < name.size();) {
    const std::size_t at = pos;
    const char32_t c = next_code_point(name, pos);
    if (is_alphabetic(c) || is_numeric(c)) continue;
    out.push_back(fold_name(name.substr(start, at - start)));
    start = pos;
  }
  out.push_back(fold_name(name.substr(start)));
  return out;
}

std::vector<std::string> name_words(std::string_view name) {
  std::vector<std::string> words = name_pieces(name);
  std::erase_if(words, [](const std::string& w) { return w.empty(); });
  return words;
}

bool name_words_contained(std::string_view a, std::string_view b) { return contained(name_words(a), name_words(b)); }

// words is derived from pieces by dropping empties, which gives the same result as name_words
// without splitting the name a second time.
NameCandidate name_candidate(std::string name, std::optional<u32> rating, DefId def_id, u32 score) {
  NameCandidate c;
  c.folded = fold_name(name);
  c.pieces = name_pieces(name);
  c.words = c.pieces;
  std::erase_if(c.words, [](const std::string& w) { return w.empty(); });
  c.non_ascii = has_non_ascii(name);
  // The move comes last because the fold, the split and the non-ASCII check above all read name.
  c.name = std::move(name);
  c.rating = rating;
  c.def_id = def_id;
  c.score = score;
  return c;
}

std::optional<NameCandidate> item_candidate(const store::GalleryCard& card) {
  if (!card.name) return std::nullopt;
  std::optional<u32> rating;
  if (card.rating) rating = static_cast<u32>(*card.rating);
  return name_candidate(*card.name, rating, card.def_id, static_cast<u32>(card.score));
}

std::vector<NameCandidate> item_candidates(std::span<const store::GalleryCard* const> cards) {
  std::vector<NameCandidate> out;
  out.reserve(cards.size());
  for (const store::GalleryCard* card : cards) {
    // Every pointer in cards is dereferenced, so none may be null.
    if (auto c = item_candidate(*card)) out.push_back(std::move(*c));
  }
  return out;
}

std::vector<const NameCandidate*> exact_name_candidates(const GridCard& read, std::string_view folded_read,
                                                        std::span<const NameCandidate> candidates, NameMode mode) {
  // Both sides are compared folded, so "Van Dijk" and "VANDIJK" match.
  if (mode == NameMode::exact) {
    return candidates_where(candidates,
                            [&](const NameCandidate& c) { return c.folded == folded_read && agrees(read, c); });
  }
  // Containment may run either way. A read "Pedri" keeps the card "Pedri Gonzalez", and so does a
  // read "Pedri Gonzalez Lopez".
  const std::vector<std::string> read_words = name_words(read.name);
  return candidates_where(candidates, [&](const NameCandidate& c) {
    return c.folded.size() >= min_loose_letters && agrees(read, c) &&
           (contained(read_words, c.words) || contained(c.words, read_words));
  });
}

std::vector<const NameCandidate*> near_name_candidates(const GridCard& read, std::string_view folded_read,
                                                       std::span<const NameCandidate> candidates, bool strict) {
  return candidates_where(candidates, [&](const NameCandidate& c) {
    if (!agrees(read, c)) return false;
    // Strict mode filters candidates before either of the tests below is tried.
    if (strict && !(c.non_ascii && c.folded.size() >= min_strict_letters)) return false;
    if (within_one_edit(c.folded, folded_read)) return true;
    // An all-ASCII name has no wildcards, so accent_distance could only add exact equality, which
    // is already covered.
    return c.non_ascii && accent_distance(folded_read, c.name) == 0;
  });
}

// One doubtful candidate empties the whole list, which sends find_card_by_name on to the near
// tests. Example: a read "Diego Costa" against the card "Costa" has the extra piece "diego" and is
// dropped. A read "D. Costa" has only the short piece "d", so it is dropped only if some other
// card lies within one letter of "dcosta".
std::vector<const NameCandidate*> kept_loose_candidates(const GridCard& read, std::string_view folded,
                                                        std::span<const NameCandidate> candidates) {
  auto loose = exact_name_candidates(read, folded, candidates, NameMode::loose);
  const auto in_loose = [&](const NameCandidate& c) {
    return std::ranges::any_of(loose, [&](const NameCandidate* l) { return l->def_id == c.def_id; });
  };
  // A card outside the loose list within one letter of the read name (looked for when needed).
  const auto near_outsider = [&] {
    return std::ranges::any_of(candidates, [&](const NameCandidate& c) {
      return agrees(read, c) && within_one_edit(c.folded, folded) && !in_loose(c);
    });
  };

  // A candidate whose words are only part of the read name: the read's other words must be
  // short initials, else the read names someone else.
  const std::vector<std::string> read_words = name_words(read.name);
  const std::vector<std::string> read_pieces = name_pieces(read.name);
  bool dropped = false;
  for (const NameCandidate* c : loose) {
    // Only candidates whose words form a proper subset of the read's words are checked; equal word
    // sets and wider candidate names pass unchecked.
    if (!(contained(c->words, read_words) && !contained(read_words, c->words))) continue;
    const bool extra_word = std::ranges::any_of(read_pieces, [&](const std::string& piece) {
      return piece.size() >= min_loose_letters && std::ranges::find(c->pieces, piece) == c->pieces.end();
    });
    dropped = extra_word || near_outsider();
    if (dropped) break;
  }
  if (dropped) loose.clear();
  return loose;
}

std::optional<NameCandidate> find_card_by_name(const GridCard& read, std::span<const NameCandidate> candidates) {
  // Reads that fold to fewer than three letters never match anything.
  const std::string folded = fold_name(read.name);
  if (folded.size() < min_loose_letters) return std::nullopt;

  const auto exact = exact_name_candidates(read, folded, candidates, NameMode::exact);
  if (!exact.empty()) return only(exact);

  const auto loose = kept_loose_candidates(read, folded, candidates);
  if (!loose.empty()) return only(loose);

  if (folded.size() < min_near_letters) return std::nullopt;
  // Without a rating or points, agrees filters nothing, so the stricter candidate rule takes over.
  const bool strict = !read.rating && !read.points;
  return only(near_name_candidates(read, folded, candidates, strict));
}

// Unlike find_card_by_name there is no minimum length here; the result feeds the flag pick in
// identify_read_card.
std::vector<const NameCandidate*> cards_with_name(const GridCard& read, std::span<const NameCandidate> candidates) {
  const std::string folded = fold_name(read.name);
  return candidates_where(candidates, [&](const NameCandidate& c) { return c.folded == folded && agrees(read, c); });
}

bool candidate_matches_card(std::string_view folded_read, std::optional<u32> points, std::optional<u32> rating,
                            const NameCandidate& candidate) {
  // Both points and rating must have been read. A candidate without a rating fails, since an empty
  // optional never equals a set one.
  return candidate.folded == folded_read && points && candidate.score == *points && rating &&
         candidate.rating == rating;
}

// Gives up when a card is unknown, has no nation, or shares its nation with another card.
// Unsampled nations get distance 0 but cannot become best. Example: best 20 and another 70 picks
// best, since 70 > 60 and 70 > 40. Best 40 and another 70 gives none, since 70 is not above 80.
std::optional<DefId> pick_card_by_flag(const store::Snapshot& record, std::span<const u8> pixels,
                                       std::span<const DefId> def_ids) {
  struct Entry {
    DefId def_id;
    const store::FlagSample* sample;
    f32 distance;
  };
  std::vector<Entry> entries;
  std::vector<u64> nations;
  for (const DefId id : def_ids) {
    const auto card = record.gallery.find(id);
    if (card == record.gallery.end() || !card->second.nation) return std::nullopt;
    const u64 nation = *card->second.nation;
    if (std::ranges::find(nations, nation) != nations.end()) return std::nullopt;
    nations.push_back(nation);
    const auto sample = record.card_flags.find(nation);
    const store::FlagSample* s = sample == record.card_flags.end() ? nullptr : &sample->second;
    entries.push_back({id, s, s ? lineup::flag_distance(pixels, s->sig) : 0.0f});
  }

  const Entry* best = nullptr;
  for (const Entry& e : entries) {
    if (e.sample && (!best || e.distance < best->distance)) best = &e;
  }
  // Written as a negated <=, so a NaN distance also fails.
  if (!best || !(best->distance <= flag_pick_limit)) return std::nullopt;
  for (const Entry& e : entries) {
    if (&e == best) continue;
    if (e.sample) {
      // When either the read pixels or that card's sample is empty, nothing can be compared and
      // the pick is refused.
      const bool common = std::min(pixels.size(), e.sample->sig.size()) > 0;
      if (!(common && e.distance > flag_pick_limit && e.distance > 2.0f * best->distance)) return std::nullopt;
    } else if (!(best->distance <= flag_pick_unsampled_limit)) {
      return std::nullopt;
    }
  }
  return best->def_id;
}

// The second step searches all of the set's cards, not just the collected ones, but it needs an
// exact folded name together with read points and rating. The third step needs at least two
// collected cards of that exact name and read flag pixels.
std::optional<std::pair<DefId, bool>> identify_read_card(const IdentifyContext& context, const GridCard& read) {
  if (const auto found = find_card_by_name(read, context.collected)) {
    return std::pair{found->def_id, read.first_owner_mark};
  }
  if (read.points && read.rating) {
    const std::string folded = fold_name(read.name);
    const auto matching = candidates_where(context.all, [&](const NameCandidate& c) {
      return candidate_matches_card(folded, read.points, read.rating, c);
    });
    if (matching.size() == 1) return std::pair{matching.front()->def_id, read.first_owner_mark};
  }
  const auto named = cards_with_name(read, context.collected);
  if (named.size() < 2 || !read.flag_pixels) return std::nullopt;
  std::vector<DefId> ids;
  for (const NameCandidate* c : named) ids.push_back(c->def_id);
  const auto picked = pick_card_by_flag(context.record, *read.flag_pixels, ids);
  if (!picked) return std::nullopt;
  return std::pair{*picked, read.first_owner_mark};
}

}  // namespace kv::gallery

// Names read on screen against the names of the user's Gallery cards. One folding of names to
// plain letters, one edit distance, a word view of names, and a fixed ladder of tests that names
// a read card among candidate cards: exact matches first, then word-level matches (one name's
// words all among the other's), then near matches (one letter off, or a letter outside a-z read
// as one or two plain letters), and only last the colours of the nation flag for cards of one
// name.
//
// Pure functions of their arguments: nothing here keeps state or changes the club record.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/types.hpp"
#include "gallery/read_cards.hpp"
#include "store/records.hpp"

namespace kv::gallery {

using store::DefId;

// The name as plain letters: every character lower-cased (full Unicode mapping), the accented
// Latin letters of a fixed table turned into their plain letters ('ß' into "ss", 'æ' into "ae",
// 'œ' into "oe"), then everything but 'a'..'z' dropped.
std::string fold_name(std::string_view name);

// Levenshtein distance over Unicode characters (not bytes); no transpositions.
u64 edit_distance(std::string_view a, std::string_view b);

// The distance between a folded read name and a card's own name in which every letter outside
// a-z stands for one or two read letters at no cost: 'Müller' read as "muller" or "mueller" is 0.
u64 accent_distance(std::string_view folded_read, std::string_view card_name);

// The pieces of a name between characters that are neither letters nor digits, each folded;
// consecutive separators give empty pieces.
std::vector<std::string> name_pieces(std::string_view name);
// The pieces that are not empty once folded.
std::vector<std::string> name_words(std::string_view name);
// Whether a has a word and every word of a is among the words of b.
bool name_words_contained(std::string_view a, std::string_view b);

// A Gallery card offered to the matchers. What the matchers derive from the name is worked out
// once here, since every read compares it again.
struct NameCandidate {
  std::string name;  // as stored, not folded
  std::optional<u32> rating;
  DefId def_id = 0;
  u32 score = 0;  // the card's points on a set page

  std::string folded;                // fold_name(name)
  std::vector<std::string> words;    // name_words(name)
  std::vector<std::string> pieces;   // name_pieces(name)
  bool non_ascii = false;            // name holds a character outside ASCII
};

NameCandidate name_candidate(std::string name, std::optional<u32> rating, DefId def_id, u32 score);
// The candidate of a Gallery card; none for a card without a name. Numbers keep their low 32 bits.
std::optional<NameCandidate> item_candidate(const store::GalleryCard& card);
// The candidates of the cards, in their order, leaving out cards without a name.
std::vector<NameCandidate> item_candidates(std::span<const store::GalleryCard* const> cards);

enum class NameMode { exact, loose };

// Candidates whose name equals the read one (exact) or whose words contain or are contained in
// the read name's words (loose, names of at least three letters), and that agree with the read
// rating and points. In list order.
std::vector<const NameCandidate*> exact_name_candidates(const GridCard& read, std::string_view folded_read,
                                                        std::span<const NameCandidate> candidates, NameMode mode);
// The loose candidates of a read name, or none when one of them covers only part of the read
// name and the rest of the read names someone else (a word of three letters or more it lacks, or
// a card outside the list within one letter of the read name).
std::vector<const NameCandidate*> kept_loose_candidates(const GridCard& read, std::string_view folded_read,
                                                        std::span<const NameCandidate> candidates);
// Candidates one letter off the read name, or whose letters outside ASCII explain the
// difference. strict (nothing but the name was read) admits only long names with such letters.
std::vector<const NameCandidate*> near_name_candidates(const GridCard& read, std::string_view folded_read,
                                                       std::span<const NameCandidate> candidates, bool strict);

// The one card the read name names, or none.
std::optional<NameCandidate> find_card_by_name(const GridCard& read, std::span<const NameCandidate> candidates);
// Every candidate of exactly the read name (any length) that agrees with the read attributes.
std::vector<const NameCandidate*> cards_with_name(const GridCard& read, std::span<const NameCandidate> candidates);
bool candidate_matches_card(std::string_view folded_read, std::optional<u32> points, std::optional<u32> rating,
                            const NameCandidate& candidate);

// Among cards of one name (each of its own nation), the one whose nation's flag as read on card
// grids (the record's card_flags) lies clearly nearest the read pixels; none when unsure.
std::optional<DefId> pick_card_by_flag(const store::Snapshot& record, std::span<const u8> pixels,
                                       std::span<const DefId> def_ids);

struct IdentifyContext {
  std::span<const NameCandidate> collected;  // the set's collected cards
  std::span<const NameCandidate> all;        // all of the set's cards
  const store::Snapshot& record;             // Gallery nations and card-grid flag samples
};

// The read card's def id with the read first-owner mark, or none.
std::optional<std::pair<DefId, bool>> identify_read_card(const IdentifyContext& context, const GridCard& read);

}  // namespace kv::gallery

// Player cards side by side on a page (a swap page's list, an opened pack, bought items,
// transfer lists): found in a frame's words by the name printed on each card and what surrounds
// it (the attribute numbers below, the rating and position above), with region OCR for names the
// frame read missed. And the naming of read cards as the user's Gallery cards.
#pragma once

#include <span>
#include <vector>

#include "gallery/read_cards.hpp"
#include "scan/ocr.hpp"
#include "store/store.hpp"

namespace kv::scan {

using gallery::GridCard;

// Whether the word may be part of a player name at scale s: two letters or more, at least half
// of its characters letters, 11 s to 17 s high, and not a position code.
bool is_name_candidate(f32 s, const OcrWord& word);
// The words in reading order: rows from the top, each row left to right. A row is 8 s high and
// starts at its topmost word: a word whose top lies within 4 s of the row's first top belongs to
// it, so names a pixel apart stay on one row wherever the row lies. NaN sorts last.
std::vector<const OcrWord*> reading_order(f32 s, std::vector<const OcrWord*> words);
// Words below a name where a card shows its attribute numbers: centre y from y + 20 s to y + 45 s,
// centre x within 95 s of x, reading as a number below 100.
u32 count_stat_numbers(const OcrPage& page, f32 x, f32 y);
// The tokens of a text that may be a name's words (two letters or more, not three capitals,
// not a position code), joined by single blanks.
std::string name_tokens(std::string_view text);

// The cards of any card grid on the page: first those found from the words in reading order,
// then the rescued ones row by row. Region OCR (an engine from the pool) runs only for a grid
// cell that shows attribute numbers but no name.
std::vector<GridCard> read_card_grid(const OcrPage& page);

// The Gallery cards the read cards are, in read order, consecutive repeats removed. By name
// first (several cards of one name: the followed set's, when it has exactly one), then by the
// nation flag's colours; an unambiguous read teaches the record that nation's flag colours, and
// a flag choice is written to tracking.log. Called with the club-record lock held.
std::vector<store::DefId> identify_cards(store::Store& store, std::span<const GridCard> cards);

}  // namespace kv::scan

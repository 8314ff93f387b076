/*
 * Writes grid cards and swap-page numbers as JSON objects and reads them back, one put/get pair
 * per type. Each pair uses the same member keys in the same order, so a written card or swap
 * reading reads back equal to the struct it came from. Reading adds one check: flag_pixels, when
 * present, must hold 18 bytes.
 */
#include "gallery/read_cards.hpp"

namespace kv::gallery {

// Each key written here must match the key get reads; renaming one side alone breaks the round
// trip of a stored card.
void put(json::Writer& w, const GridCard& card) {
  w.begin_object();
  w.member("name", card.name);
  w.member("position", card.position);
  w.member("flag_pixels", card.flag_pixels);
  w.member("rating", card.rating);
  w.member("points", card.points);
  w.member("mark_score", card.mark_score);
  w.member("first_owner_mark", card.first_owner_mark);
  w.end_object();
}

void get(const json::Value& v, GridCard& card) {
  json::ObjectIn in(v);
  in.optional("name", card.name);
  in.optional("position", card.position);
  in.optional("flag_pixels", card.flag_pixels);
  // Checked only after the member was read and only when it is present: 2 x 3 cells of three
  // colour means make 18 bytes, so a 17-byte array fails, reported under flag_pixels.
  if (card.flag_pixels && card.flag_pixels->size() != 18)
    json::within("flag_pixels", [] { json::fail("expected 18 bytes"); });
  in.optional("rating", card.rating);
  in.optional("points", card.points);
  in.optional("mark_score", card.mark_score);
  in.optional("first_owner_mark", card.first_owner_mark);
}

// The deltas are signed, so a fall in the total, base or bonus is written as a negative number
// beside the unsigned value.
void put(json::Writer& w, const SwapDetails& d) {
  w.begin_object();
  w.member("total", d.total);
  w.member("total_delta", d.total_delta);
  w.member("base", d.base);
  w.member("base_delta", d.base_delta);
  w.member("bonus", d.bonus);
  w.member("bonus_delta", d.bonus_delta);
  w.member("left_rating", d.left_rating);
  w.member("right_rating", d.right_rating);
  w.member("left_position", d.left_position);
  w.member("right_position", d.right_position);
  w.member("left_points", d.left_points);
  w.member("right_points", d.right_points);
  w.end_object();
}

void get(const json::Value& v, SwapDetails& d) {
  json::ObjectIn in(v);
  in.optional("total", d.total);
  in.optional("total_delta", d.total_delta);
  in.optional("base", d.base);
  in.optional("base_delta", d.base_delta);
  in.optional("bonus", d.bonus);
  in.optional("bonus_delta", d.bonus_delta);
  in.optional("left_rating", d.left_rating);
  in.optional("right_rating", d.right_rating);
  in.optional("left_position", d.left_position);
  in.optional("right_position", d.right_position);
  in.optional("left_points", d.left_points);
  in.optional("right_points", d.right_points);
}

}  // namespace kv::gallery

// What the page readers hand to the gallery rules: one card read from a card grid (swap pages,
// pack openings, purchases, the bidding panel) and the numbers of a swap page. They live here,
// below the readers, because the name matching and the swap preview work on them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/types.hpp"
#include "json/json.hpp"

namespace kv::gallery {

// One card read from a card grid or the bidding panel.
struct GridCard {
  std::string name;  // as read, words joined by single blanks
  std::optional<std::string> position;
  std::optional<std::vector<u8>> flag_pixels;  // 2 x 3 cells of mean red, green, blue
  std::optional<u32> rating;
  std::optional<u32> points;  // the number shown above the card
  u32 mark_score = 0;         // percent of outlying pixels in the mark box
  bool first_owner_mark = false;

  bool operator==(const GridCard&) const = default;
};

// The numbers of a swap page: the set's total with its change, the base and bonus lines, and
// the two cards being swapped (left: in the set; right: offered from the grid).
struct SwapDetails {
  u32 total = 0;
  i64 total_delta = 0;
  std::optional<u32> base;
  i64 base_delta = 0;
  std::optional<u32> bonus;
  i64 bonus_delta = 0;
  std::optional<u32> left_rating;
  std::optional<u32> right_rating;
  std::optional<std::string> left_position;
  std::optional<std::string> right_position;
  std::optional<u32> left_points;
  std::optional<u32> right_points;

  bool operator==(const SwapDetails&) const = default;
};

// As JSON: the members in declared order, absent ones null. Reading takes any member as
// optional; flag pixels must be 18 bytes.
void put(json::Writer& w, const GridCard& card);
void get(const json::Value& v, GridCard& card);
void put(json::Writer& w, const SwapDetails& details);
void get(const json::Value& v, SwapDetails& details);

}  // namespace kv::gallery

// The report of one in-game read placed in the club record (`PageChanged`) and the records inside
// it: what a fact did to a card (`Impact`), the advice on a swap page (`SwapAdvice`), a better
// selection than the game's and cards that would fill empty slots. The gallery rules build them
// under the club-record lock; the tracking loop sends them as "page-changed" and keeps the last
// one that names a set.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/app_handle.hpp"
#include "base/types.hpp"
#include "json/json.hpp"
#include "model/set_summary.hpp"
#include "store/records.hpp"

namespace kv::gallery {

// What a fact (a pack, a purchase) did to one card.
struct Impact {
  u64 def_id = 0;
  std::string name;  // the card's Gallery name; empty when it has none
  std::optional<u64> rating;
  bool new_card = false;  // "new": the card was not collected before
  std::string set;        // the set it helps most; empty when none
  u64 gain = 0;
  bool first_owner = false;  // its acquisition source is "pack"
  bool upgraded = false;     // collected already, but recorded as not a first owner
  bool new_first_owner = false;
  std::optional<store::U32Pair> fills;  // (slots used with the card, the set's slots)

  bool operator==(const Impact&) const = default;
};

// What the model makes of the swap shown on a swap page.
struct SwapAdvice {
  std::string set_key;
  std::string set_name;
  i64 ingame_delta = 0;
  std::optional<i64> model_delta;
  bool model_exact = false;
  std::optional<model::SetCard> best;
  i64 best_gain = 0;
  bool highlighted_is_best = false;
  u64 identified = 0;
  u64 slots = 0;

  bool operator==(const SwapAdvice&) const = default;
};

struct BetterSelection {
  u64 ingame = 0;
  u64 best = 0;
  u64 gain = 0;

  bool operator==(const BetterSelection&) const = default;
};

struct FillSuggestion {
  u64 count = 0;
  std::vector<std::string> names;
  std::optional<u64> points;

  bool operator==(const FillSuggestion&) const = default;
};

struct PageChanged {
  std::string kind;  // "set", "swap", "pending", "list", "summary", "cards", "bidding" or "bought"
  std::string set_key;
  std::string set_name;
  bool verified = false;
  u64 cards_read = 0;
  u64 facts_changed = 0;
  u64 identified = 0;
  u64 ambiguous = 0;
  std::optional<SwapAdvice> advice;
  std::vector<Impact> impacts;
  std::optional<BetterSelection> better;
  std::optional<FillSuggestion> fill;

  bool operator==(const PageChanged&) const = default;
};

void put(json::Writer& w, const Impact& x);
void put(json::Writer& w, const SwapAdvice& x);
void put(json::Writer& w, const BetterSelection& x);
void put(json::Writer& w, const FillSuggestion& x);
// Members in declared order; advice, better and fill only when present, impacts only when any.
void put(json::Writer& w, const PageChanged& x);

// The report as JSON text: the "page-changed" payload and the answer of `current_page`. Ids go
// out as exact integers, also above 2^53.
std::string page_report_json(const PageChanged& report);
// The impacts as a JSON array value (the "cards" of a pack notice).
json::Value impacts_json(const std::vector<Impact>& impacts);
// Sends "page-changed" with the report to every window.
void emit_page_changed(AppHandle& app, const PageChanged& report);

}  // namespace kv::gallery

// A screen read: which in-game page one frame shows and what it shows, one of twelve kinds.
// Built by the page readers, logged, applied to the club record and dropped within one pass of
// the tracking loop; its outside forms are its one-line text and, for the developer tools and
// the test pages, its JSON.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/types.hpp"
#include "gallery/read_cards.hpp"
#include "json/json.hpp"
#include "store/records.hpp"

namespace kv::scan {

using gallery::GridCard;
using gallery::SwapDetails;
using U32Pair = std::pair<u32, u32>;

// One occupied slot of a set page.
struct SlotRead {
  std::vector<u32> point_candidates;  // distinct voted values, most votes first
  std::array<u8, 18> flag_pixels{};   // 2 x 3 cells of mean red, green, blue
  std::optional<std::string> position;
  std::optional<u32> points;  // the first candidate
  std::optional<u32> rating;
  u64 slot = 0;  // row x 10 + column
  u32 mark_score = 0;
  bool first_owner_mark = false;

  bool operator==(const SlotRead&) const = default;
};

// One row of a Gallery list page: a score or a progress (filled, total).
struct ListEntry {
  std::string name;
  std::optional<u32> score;
  std::optional<U32Pair> progress;

  bool operator==(const ListEntry&) const = default;
};

// The Gallery summary page's numbers (kept in the club record as read).
using GallerySummary = store::GallerySummary;

namespace reads {

struct AutoCompleteQuestion {
  bool operator==(const AutoCompleteQuestion&) const = default;
};
struct Set {
  std::string name;
  std::vector<SlotRead> slots;
  std::optional<u32> total;
  std::optional<u32> base;
  std::optional<u32> bonus;
  bool operator==(const Set&) const = default;
};
struct Swap {
  std::string name;
  std::vector<GridCard> cards;
  std::optional<SwapDetails> details;
  bool operator==(const Swap&) const = default;
};
struct Pending {
  std::string name;
  std::optional<Set> selection;  // the page's selection, when it could be read
  bool operator==(const Pending&) const = default;
};
struct List {
  std::vector<ListEntry> entries;
  bool operator==(const List&) const = default;
};
struct Summary {
  GallerySummary summary;
  bool operator==(const Summary&) const = default;
};
struct Cards {
  std::vector<GridCard> cards;
  std::string source;  // "other", "pack" or "bought"
  bool operator==(const Cards&) const = default;
};
struct Bidding {
  GridCard card;
  std::optional<u32> price;
  bool operator==(const Bidding&) const = default;
};
struct BuySuccess {
  bool operator==(const BuySuccess&) const = default;
};
struct BuyConfirm {
  std::optional<u32> price;
  bool operator==(const BuyConfirm&) const = default;
};
struct OwnedActions {
  std::string name;
  std::optional<u32> points;
  bool operator==(const OwnedActions&) const = default;
};
struct Other {
  bool operator==(const Other&) const = default;
};

}  // namespace reads

using ReadVariant = std::variant<reads::AutoCompleteQuestion, reads::Set, reads::Swap, reads::Pending, reads::List,
                                 reads::Summary, reads::Cards, reads::Bidding, reads::BuySuccess, reads::BuyConfirm,
                                 reads::OwnedActions, reads::Other>;

// One of the twelve kinds, in this order (nothing stored depends on the order).
struct ScreenRead : ReadVariant {
  using ReadVariant::ReadVariant;
  using ReadVariant::operator=;
};

// The kind's name: "AutoCompleteQuestion", "Set", ..., "Other".
std::string_view screen_read_kind(const ScreenRead& read);

// The one-line text of a read ("SET \"Icons\" total=Some(1234) base=Some(1000) points=[12 8* ?]").
// Names in quotes are in debug form; the others stand as read, control characters included,
// so a writer of lines escapes the whole text.
std::string describe_screen_read(const ScreenRead& read);

// A text in debug form: between double quotes, with \" \\ \t \r \n \0 and \u{hex} for other
// control, unprintable and combining characters.
std::string debug_text(std::string_view text);

// The read as JSON: the record's members in declared order, its kind as "kind". Absent optional
// members are null; a Summary's members stand beside "kind"; a Pending selection is a Set read.
void put(json::Writer& w, const ScreenRead& read);
std::string screen_read_to_json(const ScreenRead& read);
// Reads that JSON back. Every member but "kind" may be left out (absent, empty, 0 or false).
std::expected<ScreenRead, std::string> parse_screen_read(std::string_view text);
void get(const json::Value& v, ScreenRead& read);

void put(json::Writer& w, const SlotRead& slot);
void get(const json::Value& v, SlotRead& slot);
void put(json::Writer& w, const ListEntry& entry);
void get(const json::Value& v, ListEntry& entry);

}  // namespace kv::scan

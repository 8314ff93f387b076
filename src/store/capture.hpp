// Web App captures: the one door through which a response forwarded by the browser extension
// enters the club record, the capture archive that keeps every Web App response, and the
// parsers and merge steps that the start-up replay of that archive shares.
//
// Runs with the club-record lock held by the caller: the bridge thread for live captures, the
// start-up on the record before it is shared. Nothing here saves snapshot.json.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "json/pull.hpp"
#include "store/store.hpp"

namespace kv::store {

// Most archive files kept; each write prunes back to this many.
inline constexpr std::size_t capture_archive_limit = 200;

// One club item as read from a response, before it is merged into `items`.
struct CapturedItem {
  u64 id = 0;
  std::optional<u64> resource_id;  // feeds first-owner facts only
  std::optional<u64> asset_id;
  std::optional<u64> rating;
  std::optional<std::string> position;
  std::optional<std::string> item_type;
  std::optional<bool> untradeable;
  std::optional<std::string> name;
  std::optional<u64> grading_score;
  std::optional<u64> league_id;
  std::optional<u64> team_id;
  std::optional<u64> nation_id;
  std::optional<u64> rareflag;
  std::optional<u64> owners;  // feeds first-owner facts only
  u64 last_seen = 0;

  bool operator==(const CapturedItem&) const = default;
};

// Whether a capture comes from the Web App (archived, its market averages merged) rather than
// from the extension's own kvx:// pages.
bool from_web_app(std::string_view address);

// What a capture's address says its body holds (the first rule that matches).
enum class CaptureKind { transfer_market, watchlist, gallery_page, card_definitions, team_links, club_items };
CaptureKind capture_kind(std::string_view address);

// What a capture's body holds for the merge, read whole before the record is touched. Lists
// keep the order in which a walk over the body meets their entries, objects' members taken in
// ascending order of their names.
struct CaptureContent {
  std::vector<std::pair<u64, u64>> market_averages;  // (card id, average): Web App captures only
  std::vector<CapturedItem> items;                   // club items (last_seen left 0)
  std::vector<GalleryCard> cards;                    // a Gallery page's or card definitions'
  std::vector<std::pair<u64, u64>> listings;         // (card id, buy-now price) of a market search
  std::vector<std::pair<u64, std::vector<u64>>> team_links;

  bool operator==(const CaptureContent&) const = default;
};

// The content of a parsed body, for a capture from address.
CaptureContent capture_content(const json::Value& body, std::string_view address);
// The same, read straight from JSON text without building a document: the value at the reader
// is read whole, and the reader's errors (anything `json::parse` refuses) are thrown as it finds
// them. Much faster than parsing first, which matters for multi-megabyte pages.
CaptureContent read_capture_content(json::StrictCursor& in, std::string_view address);

// Merges one capture (address as the extension reported it, body, time it was seen) into the
// record: counts the endpoint, archives Web App responses, raises the change counter and merges
// by address. Answers the club items read, the Gallery cards read for a kvx://gallery/ address,
// and 0 for everything else. body_text, when given, is the body's own JSON text as it arrived
// when that is compact (see json::compact_member_text); the archive then keeps it as it stands
// instead of writing the body out again.
u64 merge_capture(Store& store, std::string_view address, const json::Value& body, u64 at,
                  std::optional<std::string_view> body_text = std::nullopt);
// The same for a body whose content was read already; archive_body is the body's JSON text for
// the archive file (read only for a Web App address).
u64 merge_capture_content(Store& store, std::string_view address, const CaptureContent& content, u64 at,
                          std::string_view archive_body);

// The address up to its first "?" or "#".
std::string_view strip_address_query(std::string_view address);
// "{id}" for a non-empty segment of ASCII digits only, else the segment.
std::string_view path_segment_template(std::string_view segment);
// The normalised form of an address that counts and dispatches it: the path of a Web App
// address with numeric segments as {id}; a kvx:// address as it stands (without query).
std::string endpoint_key(std::string_view address);
// The archive file name of a capture with this endpoint key, written at time ms.
std::string capture_archive_name(u64 ms, std::string_view key);

// (card id, market average) pairs found anywhere in a response, in walk order.
std::vector<std::pair<u64, u64>> collect_market_averages(const json::Value& body);
void merge_market_averages(Store& store, const json::Value& body, u64 at);

std::vector<CapturedItem> parse_club_items(const json::Value& body, u64 at);
void record_owner_fact(Store& store, std::optional<u64> def_id, std::optional<u64> owners);

std::vector<GalleryCard> parse_defid_items(const json::Value& body);
std::optional<GalleryCard> defid_item_to_card(const json::Value& v);
std::optional<GalleryCard> gallery_entry_to_card(const json::Value& v);
void merge_gallery_cards(Store& store, const std::vector<GalleryCard>& cards);

}  // namespace kv::store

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

// Merges one capture (address as the extension reported it, body, time it was seen) into the
// record: counts the endpoint, archives Web App responses, raises the change counter and merges
// by address. Answers the club items read, the Gallery cards read for a kvx://gallery/ address,
// and 0 for everything else. body_text, when given, is the body's own JSON text as it arrived
// (see json::compact_member_text); the archive then keeps it as it stands instead of writing
// the body out again, which matters for multi-megabyte pages.
u64 merge_capture(Store& store, std::string_view address, const json::Value& body, u64 at,
                  std::optional<std::string_view> body_text = std::nullopt);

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

/*
 * Reads captured responses and merges them into the Store. capture_content sorts a body by the
 * kind its address names and fills a CaptureContent. merge_capture_content then counts the
 * endpoint, archives and prunes Web App bodies, raises the change counter, merges market averages
 * and dispatches to the merge for that kind. The member readers are lenient: a member of the wrong
 * type reads as absent. The merges go through take_if, so a field a capture lacks never erases a
 * stored one. The merges write to store.snapshot and to the sync_* state that a running sync
 * collects.
 */
#include "store/capture.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>

#include "base/clock.hpp"
#include "base/fs.hpp"
#include "base/text.hpp"

namespace kv::store {

namespace {

using json::Value;

// Extension pages under this scheme are not archived, give no market averages, and serve as their
// own endpoint key.
constexpr std::string_view kvx_scheme = "kvx://";
constexpr std::string_view gallery_prefix = "kvx://gallery/";
constexpr std::string_view club_prefix = "kvx://club/";
// Prices from two searches this close together are one market reading.
constexpr u64 price_merge_window_ms = 900'000;

// Lookups find nothing in anything that is not an object.
const Value* find(const Value& v, std::string_view name) {
  if (!v.is_object()) return nullptr;
  const auto it = v.find(name);
  return it == v.end() ? nullptr : &*it;
}

// An unsigned number: a JSON integer that is not negative (fractions, exponents, texts: absent).
std::optional<u64> as_unsigned(const Value* m) {
  if (!m || !m->is_number_unsigned()) return std::nullopt;
  return m->get<u64>();
}
std::optional<u64> unsigned_member(const Value& v, std::string_view name) { return as_unsigned(find(v, name)); }

std::optional<std::string> text_member(const Value& v, std::string_view name) {
  const Value* m = find(v, name);
  if (!m || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

std::optional<bool> flag_member(const Value& v, std::string_view name) {
  const Value* m = find(v, name);
  if (!m || !m->is_boolean()) return std::nullopt;
  return m->get<bool>();
}

// The first name's value when that member exists at all, else the second's.
std::optional<u64> unsigned_member_or(const Value& v, std::string_view name, std::string_view fallback) {
  // Example: {"teamId":"7","teamid":5} yields absent, not 5, because "teamId" exists even though
  // it is not a number.
  const Value* m = find(v, name);
  return m ? as_unsigned(m) : unsigned_member(v, fallback);
}

template <class T>
void take_if(std::optional<T>& into, const std::optional<T>& read) {
  // An absent reading leaves the stored value alone rather than clearing it.
  if (read) into = read;
}

// ---------------------------------------------------------------------------------------------
// Capture archive

// Writes one archive file, created exclusively: a name already taken moves the time on by 1 ms.
void write_archive_file(const std::filesystem::path& folder, std::string_view key, std::string_view address,
                        std::string_view body_text) {
  // The body goes out as it stands, between the two small pieces: no copy of a large page.
  std::string tail = ",\"url\":";
  json::append_string(tail, strip_address_query(address));
  tail += '}';
  // Names start at the current time; each EEXIST tries the next millisecond, for at most 1000
  // names, after which nothing is written.
  u64 ms = now_ms();
  for (int attempt = 0; attempt < 1000; ++attempt, ++ms) {
    const std::filesystem::path path = folder / capture_archive_name(ms, key);
    // O_EXCL means an existing archive file is never truncated or overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return;  // no folder, no room: the capture is simply not archived
    }
    // The file reads {"body":<body>,"url":"<address without query>"}.
    const bool ok = write_all(fd, "{\"body\":") && write_all(fd, body_text) && write_all(fd, tail);
    ::close(fd);
    if (!ok) ::unlink(path.c_str());  // a half-written file would only be skipped at replay
    return;
  }
}

// Cuts the archive back to the files with the greatest names. Every entry counts; only files are
// removed, so a folder or other entry among the oldest names is left standing.
void prune_archive(const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  ::closedir(dir);
  // With 200 or fewer entries nothing is removed. Example: 203 entries are sorted by name and the
  // first 3 are removed.
  if (names.size() <= capture_archive_limit) return;
  std::sort(names.begin(), names.end());
  const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  // unlinkat with flags 0 fails on directories, and each failure is ignored.
  for (std::size_t i = 0; i < names.size() - capture_archive_limit; ++i) (void)::unlinkat(dfd, names[i].c_str(), 0);
  ::close(dfd);
}

// ---------------------------------------------------------------------------------------------
// Merges by address

// The counted listings of a transfer-market search: an id and a buy-now price other than 0.
std::vector<std::pair<u64, u64>> market_listings(const Value& body) {
  std::vector<std::pair<u64, u64>> out;
  const Value* auctions = find(body, "auctionInfo");
  if (!auctions || !auctions->is_array()) return out;
  for (const Value& listing : *auctions) {
    if (!listing.is_object()) continue;
    std::optional<u64> id;
    // The id is itemData's resourceId, or its assetId only when resourceId is absent altogether.
    if (const Value* item = find(listing, "itemData")) id = unsigned_member_or(*item, "resourceId", "assetId");
    const auto price = unsigned_member(listing, "buyNowPrice");
    // Listings without an id, or with a missing or zero price, are dropped.
    if (id && price && *price != 0) out.emplace_back(*id, *price);
  }
  return out;
}

void merge_listings(Store& store, const std::vector<std::pair<u64, u64>>& listings, u64 at) {
  struct Tally {
    u64 lowest = 0;
    u32 count = 0;
  };
  std::map<u64, Tally> tally;
  for (const auto& [id, price] : listings) {
    // The first listing of an id sets lowest. The count starts at 0 and saturates, so it counts
    // this search's listings of that id.
    auto [it, fresh] = tally.try_emplace(id, Tally{price, 0});
    it->second.lowest = std::min(it->second.lowest, price);
    if (it->second.count < std::numeric_limits<u32>::max()) ++it->second.count;
  }
  for (const auto& [id, t] : tally) {
    auto [it, fresh] = store.snapshot.prices.try_emplace(id);
    Price& p = it->second;
    if (fresh) {
      p = Price{.bin = t.lowest, .listings = t.count, .at = at, .avg = std::nullopt};
      continue;
    }
    // A time earlier than the stored one counts as 0 apart, which merges.
    const u64 apart = at > p.at ? at - p.at : 0;
    // Example: a stored bin of 1000 and a search 5 minutes later with lowest 1200 keep 1000 and
    // the larger count; 20 minutes later, 1200 replaces it. A bin of 0 (an entry made by
    // apply_market_averages) is replaced instead, because min would keep the 0.
    if (apart < price_merge_window_ms && p.bin != 0) {
      p.bin = std::min(t.lowest, p.bin);
      p.listings = std::max(t.count, p.listings);
    } else {
      p.bin = t.lowest;
      p.listings = t.count;
    }
    // The time moves forward even when the values merge, so a run of searches each within the
    // window keeps merging.
    p.at = at;
  }
}

std::vector<GalleryCard> gallery_page_cards(const Value& body) {
  std::vector<GalleryCard> cards;
  if (const Value* entries = find(body, "cards"); entries && entries->is_array()) {
    cards.reserve(entries->size());
    for (const Value& e : *entries) {
      if (auto card = gallery_entry_to_card(e)) cards.push_back(std::move(*card));
    }
  }
  return cards;
}

u64 merge_gallery_page(Store& store, std::string_view address, const std::vector<GalleryCard>& cards, u64 at) {
  store.sync_gallery_keys.emplace(address.substr(gallery_prefix.size()));
  merge_gallery_cards(store, cards);
  store.snapshot.gallery_synced_at = at;
  // Counts every card read, including those merged into existing entries.
  return cards.size();
}

void merge_card_definitions(Store& store, const std::vector<GalleryCard>& cards, u64 at) {
  // Uncollected cards are only tracked while a sync or a club sync runs. Collecting a card clears
  // it; an uncollected card records this capture's time.
  if (store.sync_active || store.club_sync_start) {
    for (const GalleryCard& c : cards) {
      if (c.collected) store.sync_uncollected.erase(c.def_id);
      else store.sync_uncollected.insert_or_assign(c.def_id, at);
    }
  }
  merge_gallery_cards(store, cards);
  store.snapshot.gallery_synced_at = at;
}

std::vector<std::pair<u64, std::vector<u64>>> team_links_of(const Value& body) {
  std::vector<std::pair<u64, std::vector<u64>>> out;
  const Value* links = find(body, "teamChemLinks");
  if (!links || !links->is_array()) return out;
  for (const Value& e : *links) {
    const auto team = unsigned_member(e, "teamId");
    const Value* linked = find(e, "linkedTeams");
    // Entries without a teamId or a linkedTeams member are skipped; a linkedTeams that is not an
    // array gives an empty list.
    if (!team || !linked) continue;
    std::vector<u64> teams;
    if (linked->is_array()) {
      for (const Value& t : *linked) {
        if (auto id = as_unsigned(&t)) teams.push_back(*id);
      }
    }
    out.emplace_back(*team, std::move(teams));
  }
  return out;
}

void merge_team_links(Store& store, const std::vector<std::pair<u64, std::vector<u64>>>& links) {
  // Each team's whole list is replaced, not merged.
  for (const auto& [team, teams] : links) store.snapshot.team_links.insert_or_assign(team, teams);
}

u64 merge_club_items(Store& store, std::string_view address, const std::vector<CapturedItem>& items, u64 at) {
  if (address.starts_with(club_prefix) && !store.club_sync_start) store.club_sync_start = at;
  auto& stored = store.snapshot.items;
  for (const CapturedItem& c : items) {
    // Owner facts are keyed by resource_id, or by asset_id only when resource_id is absent (a
    // present 0 is still used).
    record_owner_fact(store, c.resource_id ? c.resource_id : c.asset_id, c.owners);
    // A new item starts default-constructed; every field is then filled only from present
    // readings.
    auto [it, fresh] = stored.try_emplace(c.id);
    Item& x = it->second;
    x.id = c.id;
    take_if(x.asset_id, c.asset_id);
    take_if(x.rating, c.rating);
    take_if(x.grading_score, c.grading_score);
    take_if(x.league_id, c.league_id);
    take_if(x.team_id, c.team_id);
    take_if(x.nation_id, c.nation_id);
    take_if(x.rareflag, c.rareflag);
    take_if(x.position, c.position);
    take_if(x.item_type, c.item_type);
    take_if(x.name, c.name);
    take_if(x.untradeable, c.untradeable);
    x.last_seen = at;
  }
  return items.size();
}

void apply_market_averages(Store& store, const std::vector<std::pair<u64, u64>>& averages, u64 at) {
  for (const auto& [id, avg] : averages) {
    // A card not yet priced gets bin 0 and 0 listings, so a later market search replaces the bin
    // rather than taking the minimum.
    auto [it, fresh] = store.snapshot.prices.try_emplace(id, Price{.bin = 0, .listings = 0, .at = at, .avg = {}});
    it->second.avg = avg;
    it->second.at = at;
  }
}

std::optional<CapturedItem> captured_item(const Value& v, u64 at) {
  if (!v.is_object()) return std::nullopt;
  const auto id = unsigned_member(v, "id");
  // A missing or zero id rejects the item, and so does "concept": true; false or absent keeps it.
  if (!id || *id == 0) return std::nullopt;
  if (flag_member(v, "concept") == true) return std::nullopt;
  CapturedItem c;
  c.id = *id;
  c.resource_id = unsigned_member(v, "resourceId");
  c.asset_id = unsigned_member(v, "assetId");
  c.rating = unsigned_member(v, "rating");
  c.position = text_member(v, "preferredPosition");
  c.item_type = text_member(v, "itemType");
  c.untradeable = flag_member(v, "untradeable");
  c.name = text_member(v, "name");
  c.grading_score = unsigned_member(v, "gradingScore");
  c.league_id = unsigned_member(v, "leagueId");
  // teamid and nation are read only when the camel-case member is absent altogether.
  c.team_id = unsigned_member_or(v, "teamId", "teamid");
  c.nation_id = unsigned_member_or(v, "nationId", "nation");
  c.rareflag = unsigned_member(v, "rareflag");
  c.owners = unsigned_member(v, "owners");
  c.last_seen = at;
  return c;
}

void collect_club_items(const Value& v, u64 at, std::vector<CapturedItem>& out) {
  if (v.is_array()) {
    for (const Value& e : v) collect_club_items(e, at, out);
    return;
  }
  if (!v.is_object()) return;
  // Every member except itemData is searched recursively; inside itemData only its object or array
  // entries are read, so itemData nested within an item is not collected.
  for (const auto& [name, member] : v.items()) {
    if (name != "itemData") {
      collect_club_items(member, at, out);
      continue;
    }
    // Items are read here and nowhere deeper.
    if (member.is_object()) {
      if (auto c = captured_item(member, at)) out.push_back(std::move(*c));
    } else if (member.is_array()) {
      for (const Value& e : member) {
        if (auto c = captured_item(e, at)) out.push_back(std::move(*c));
      }
    }
  }
}

// The members both Gallery card sources name alike.
GalleryCard card_common(const Value& v, DefId def_id) {
  GalleryCard c;
  c.def_id = def_id;
  // A missing score reads as 0, which merge_gallery_cards treats as no score.
  c.score = unsigned_member(v, "gradingScore").value_or(0);
  c.collected = flag_member(v, "isCollected").value_or(false);
  c.rating = unsigned_member(v, "rating");
  c.rareflag = unsigned_member(v, "rareflag");
  c.league = unsigned_member(v, "leagueId");
  c.position = text_member(v, "preferredPosition");
  return c;
}

void collect_averages(const Value& v, std::vector<std::pair<u64, u64>>& out) {
  if (v.is_array()) {
    for (const Value& e : v) collect_averages(e, out);
    return;
  }
  if (!v.is_object()) return;
  const auto id = unsigned_member(v, "resourceId");
  const auto avg = unsigned_member(v, "marketAverage");
  // Pairs with a zero id or average are dropped. The walk still descends into this object's
  // members, so one object can give a pair and contain more.
  if (id && avg && *id != 0 && *avg != 0) out.emplace_back(*id, *avg);
  for (const auto& [name, member] : v.items()) collect_averages(member, out);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::string_view strip_address_query(std::string_view address) {
  // Without "?" or "#", find_first_of gives npos and the whole address is kept.
  return address.substr(0, address.find_first_of("?#"));
}

std::string_view path_segment_template(std::string_view segment) {
  if (segment.empty()) return segment;
  // "123" becomes "{id}"; "12a" stays as it is.
  const bool digits = std::all_of(segment.begin(), segment.end(), [](char c) { return c >= '0' && c <= '9'; });
  return digits ? std::string_view("{id}") : segment;
}

std::string endpoint_key(std::string_view address) {
  const std::string_view u = strip_address_query(address);
  if (u.starts_with(kvx_scheme)) return std::string(u);
  // "scheme:", "", "host", then the rest of the text as the fourth piece.
  std::size_t pos = 0;
  for (int piece = 0; piece < 3; ++piece) {
    const std::size_t slash = u.find('/', pos);
    if (slash == std::string_view::npos) return {};
    pos = slash + 1;
  }
  std::string key;
  std::string_view rest = u.substr(pos);
  for (;;) {
    key += '/';
    const std::size_t slash = rest.find('/');
    key += path_segment_template(rest.substr(0, slash));
    // A trailing slash yields a final empty segment, so the key also ends in "/".
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return key;
}

std::string capture_archive_name(u64 ms, std::string_view key) {
  std::string name = std::to_string(ms);
  name += '_';
  std::size_t chars = 0;
  // At most 80 characters of the key are kept. Each character that is not an ASCII letter or
  // digit, multi-byte sequences included, becomes a single "_". Example: ms 5 and key "/ut/game"
  // give "5__ut_game.json".
  for (std::size_t i = 0; i < key.size() && chars < 80; ++chars) {
    const char c = key[i];
    const bool ascii_alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    name += ascii_alnum ? c : '_';
    // A character is one UTF-8 sequence; a stray byte counts as one character.
    i += std::max<std::size_t>(1, utf8_sequence_length(key.substr(i)));
  }
  name += ".json";
  return name;
}

std::vector<std::pair<u64, u64>> collect_market_averages(const json::Value& body) {
  std::vector<std::pair<u64, u64>> out;
  collect_averages(body, out);
  return out;
}

void merge_market_averages(Store& store, const json::Value& body, u64 at) {
  apply_market_averages(store, collect_market_averages(body), at);
}

std::vector<CapturedItem> parse_club_items(const json::Value& body, u64 at) {
  std::vector<CapturedItem> out;
  collect_club_items(body, at, out);
  return out;
}

void record_owner_fact(Store& store, std::optional<u64> def_id, std::optional<u64> owners) {
  // A missing def id, a missing owner count or a count of 0 records nothing.
  if (!def_id || !owners || *owners == 0) return;
  auto& s = store.snapshot;
  // One owner moves the card into first_owner; once there, later captures with more owners no
  // longer add it to first_owner_club_no.
  if (*owners == 1) {
    s.first_owner.insert(*def_id);
    s.first_owner_club_no.erase(*def_id);
  } else if (!s.first_owner.contains(*def_id)) {
    s.first_owner_club_no.insert(*def_id);
  }
}

std::optional<GalleryCard> gallery_entry_to_card(const json::Value& v) {
  const auto def_id = unsigned_member(v, "definitionId");
  // A missing or zero definitionId yields no card.
  if (!def_id || *def_id == 0) return std::nullopt;
  GalleryCard c = card_common(v, *def_id);
  c.team = unsigned_member(v, "teamId");
  c.nation = unsigned_member(v, "nationId");
  c.name = text_member(v, "name");
  c.weak_foot = unsigned_member(v, "weakFoot");
  c.skill_moves = unsigned_member(v, "skillMoves");
  c.team_name = text_member(v, "teamName");
  c.holo = flag_member(v, "holo").value_or(false);
  return c;
}

std::optional<GalleryCard> defid_item_to_card(const json::Value& v) {
  // A present resourceId decides alone: 0 rejects the item rather than falling back to "id".
  std::optional<u64> def_id = unsigned_member(v, "resourceId");
  if (def_id) {
    if (*def_id == 0) return std::nullopt;
  } else {
    def_id = unsigned_member(v, "id");
    if (!def_id || *def_id == 0) return std::nullopt;
  }
  GalleryCard c = card_common(v, *def_id);
  c.team = unsigned_member(v, "teamid");
  c.nation = unsigned_member(v, "nation");
  c.weak_foot = unsigned_member(v, "weakfootabilitytypecode");
  // The Web App counts skill moves from 0; the Gallery shows stars from 1.
  if (const auto sm = unsigned_member(v, "skillmoves")) {
    // Example: skillmoves 2 gives 3 stars; the maximum value stays as it is, so adding 1 cannot
    // wrap.
    c.skill_moves = *sm == std::numeric_limits<u64>::max() ? *sm : *sm + 1;
  }
  if (const Value* positions = find(v, "possiblePositions"); positions && positions->is_array()) {
    for (const Value& p : *positions) {
      if (p.is_string()) c.positions.push_back(p.get<std::string>());
    }
  }
  const Value* cosmetics = find(v, "hyperCosmetics");
  // Holo means hyperCosmetics is a non-empty object.
  c.holo = cosmetics && cosmetics->is_object() && !cosmetics->empty();
  return c;
}

std::vector<GalleryCard> parse_defid_items(const json::Value& body) {
  std::vector<GalleryCard> cards;
  const Value* items = find(body, "itemData");
  if (!items || !items->is_array()) return cards;
  cards.reserve(items->size());
  for (const Value& e : *items) {
    if (auto c = defid_item_to_card(e)) cards.push_back(std::move(*c));
  }
  return cards;
}

void merge_gallery_cards(Store& store, const std::vector<GalleryCard>& cards) {
  auto& gallery = store.snapshot.gallery;
  for (const GalleryCard& card : cards) {
    // A card new to the gallery is stored as read and never listed in sync_new_cards. Only an
    // existing uncollected card that turns collected during a sync, and is not in acquired, is
    // listed.
    auto [it, fresh] = gallery.try_emplace(card.def_id, card);
    if (fresh) continue;
    GalleryCard& old = it->second;
    if (store.sync_active && !old.collected && card.collected && !store.snapshot.acquired.contains(card.def_id))
      store.sync_new_cards.push_back(card.def_id);
    // A capture never takes collected or holo away.
    old.collected = old.collected || card.collected;
    old.holo = old.holo || card.holo;
    // A score of 0 means none was read, so it never replaces a stored score.
    if (card.score != 0) old.score = card.score;
    take_if(old.rating, card.rating);
    take_if(old.rareflag, card.rareflag);
    take_if(old.league, card.league);
    take_if(old.team, card.team);
    take_if(old.nation, card.nation);
    take_if(old.weak_foot, card.weak_foot);
    take_if(old.skill_moves, card.skill_moves);
    take_if(old.name, card.name);
    take_if(old.position, card.position);
    take_if(old.team_name, card.team_name);
    // Positions are replaced only by a non-empty list.
    if (!card.positions.empty()) old.positions = card.positions;
  }
}

bool from_web_app(std::string_view address) { return !address.starts_with(kvx_scheme); }

CaptureKind capture_kind(std::string_view address) {
  const std::string key = endpoint_key(address);
  // The first match wins, so an address whose key ends in "/transfermarket" or "/watchlist" counts
  // as a market or watchlist capture before the Gallery prefix is checked. Anything unmatched, any
  // Web App endpoint included, is read as club items.
  if (key.ends_with("/transfermarket")) return CaptureKind::transfer_market;
  if (key.ends_with("/watchlist")) return CaptureKind::watchlist;
  if (address.starts_with(gallery_prefix)) return CaptureKind::gallery_page;
  if (key.ends_with("/defid")) return CaptureKind::card_definitions;
  if (key.ends_with("/chemistry/teamlinks")) return CaptureKind::team_links;
  return CaptureKind::club_items;
}

CaptureContent capture_content(const json::Value& body, std::string_view address) {
  CaptureContent c;
  // Market averages are read from Web App bodies only.
  if (from_web_app(address)) c.market_averages = collect_market_averages(body);
  switch (capture_kind(address)) {
    case CaptureKind::transfer_market: c.listings = market_listings(body); break;
    case CaptureKind::watchlist: break;  // auction items are neither prices nor club items
    case CaptureKind::gallery_page: c.cards = gallery_page_cards(body); break;
    case CaptureKind::card_definitions: c.cards = parse_defid_items(body); break;
    case CaptureKind::team_links: c.team_links = team_links_of(body); break;
    // last_seen stays 0 here; merge_club_items stamps each stored item with the merge time.
    case CaptureKind::club_items: c.items = parse_club_items(body, 0); break;
  }
  return c;
}

u64 merge_capture(Store& store, std::string_view address, const json::Value& body, u64 at,
                  std::optional<std::string_view> body_text) {
  std::string written;
  if (!body_text && from_web_app(address)) written = json::dump(body);
  return merge_capture_content(store, address, capture_content(body, address), at, body_text.value_or(written));
}

u64 merge_capture_content(Store& store, std::string_view address, const CaptureContent& content, u64 at,
                          std::string_view archive_body) {
  const std::string key = endpoint_key(address);
  // Each capture's endpoint count is raised, with saturation.
  saturating_increment(store.snapshot.endpoints[key]);

  const bool web_app = from_web_app(address);
  if (web_app) {
    const std::filesystem::path folder = store.data_dir / "captures";
    // The archive is written and pruned before the merge, and a failed write does not stop the
    // merge.
    write_archive_file(folder, key, address, archive_body);
    prune_archive(folder);
  }

  // A time in the future is held back to now, so stored times never run ahead of the clock.
  at = std::min(at, now_ms());
  // The counter rises for every capture, watchlist captures included, even when nothing is merged.
  store.change_counter.raise();
  if (web_app) apply_market_averages(store, content.market_averages, at);

  switch (capture_kind(address)) {
    case CaptureKind::transfer_market: merge_listings(store, content.listings, at); return 0;
    case CaptureKind::watchlist: return 0;
    case CaptureKind::gallery_page: return merge_gallery_page(store, address, content.cards, at);
    case CaptureKind::card_definitions: merge_card_definitions(store, content.cards, at); return 0;
    case CaptureKind::team_links: merge_team_links(store, content.team_links); return 0;
    case CaptureKind::club_items: return merge_club_items(store, address, content.items, at);
  }
  // Reached only for a value outside the enum's listed kinds.
  return 0;
}

}  // namespace kv::store

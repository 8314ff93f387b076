// Reading a capture's content straight from its JSON text with the strict pull reader, for the
// bridge's multi-megabyte club pages: no document is built, so the body is read at about the cost
// of tokenising it. The result is the one `capture_content` finds in the parsed body, entry for
// entry: walks over an object's members take them in ascending order of their names, so results
// found under several members of one object are put in that order when the object ends.
#include <algorithm>
#include <iterator>

#include "store/capture.hpp"

namespace kv::store {

namespace {

using json::Scalar;
using json::StrictCursor;

bool is_container(char c) { return c == '{' || c == '['; }

std::optional<u64> unsigned_of(const Scalar& s) { return s.unsigned_number; }
std::optional<std::string> text_of(const Scalar& s) {
  if (s.kind != Scalar::Kind::string) return std::nullopt;
  return std::string(s.text);
}
std::optional<bool> flag_of(const Scalar& s) {
  if (s.kind != Scalar::Kind::boolean) return std::nullopt;
  return s.flag;
}

// A member whose presence matters even when its value is of no use: "teamid" is read only when
// "teamId" is missing altogether.
struct Present {
  bool present = false;
  std::optional<u64> value;
  void set(const Scalar* s) {
    present = true;
    if (s) value = s->unsigned_number;
  }
  std::optional<u64> or_else(const std::optional<u64>& fallback) const { return present ? value : fallback; }
};

// Reads one body. What an object means is told by its record: `scalar(name, value)` receives the
// members that are neither objects nor arrays, and `container(reader, name)` either reads such a
// member itself (true) or leaves it to the walk (false).
class ContentReader {
 public:
  ContentReader(StrictCursor& in, CaptureContent& out, bool averages) : in_(in), out_(out), averages_(averages) {}

  void body(CaptureKind kind) {
    switch (kind) {
      case CaptureKind::club_items: walk(true); return;
      case CaptureKind::watchlist: walk(false); return;
      case CaptureKind::transfer_market: body_with_list("auctionInfo", &ContentReader::listing); return;
      case CaptureKind::gallery_page: body_with_list("cards", &ContentReader::gallery_entry); return;
      case CaptureKind::card_definitions: body_with_list("itemData", &ContentReader::card_definition); return;
      case CaptureKind::team_links: body_with_list("teamChemLinks", &ContentReader::team_link); return;
    }
  }

  // Any value, walked for market averages (when they are wanted) and, with items set, for club
  // items: a member "itemData" holds items and is not searched for more.
  void walk(bool items) {
    const char c = in_.peek();
    if (c == '{') {
      ClubWalk record{items};
      object(record, items);
    } else if (c == '[') {
      in_.array([&](std::size_t) { walk(items); });
    } else {
      (void)in_.scalar();
    }
  }

  // The value of a member "itemData" met by the club walk (a container).
  void item_data() {
    if (in_.peek() == '{') {
      item();
      return;
    }
    in_.array([&](std::size_t) {
      if (in_.peek() == '{') item();
      else walk(false);
    });
  }

  StrictCursor& in() { return in_; }

 private:
  struct ClubWalk {
    bool items;
    void scalar(std::string_view, const Scalar&) {}
    bool container(ContentReader& r, std::string_view name) {
      if (!items || name != "itemData") return false;
      r.item_data();
      return true;
    }
  };

  // The members of one object. Children that the record leaves alone are walked, for club items
  // only when items is set.
  template <class Record>
  void object(Record& record, bool items) {
    const std::size_t items_begin = out_.items.size();
    const std::size_t averages_begin = out_.market_averages.size();
    const std::size_t segments_begin = segments_.size();
    std::optional<u64> resource_id;
    std::optional<u64> market_average;
    in_.object([&](std::string_view name) {
      const std::size_t items_mark = out_.items.size();
      const std::size_t averages_mark = out_.market_averages.size();
      if (is_container(in_.peek())) {
        if (!record.container(*this, name)) walk(items);
      } else {
        const Scalar s = in_.scalar();
        if (averages_) {
          if (name == "resourceId") resource_id = s.unsigned_number;
          else if (name == "marketAverage") market_average = s.unsigned_number;
        }
        record.scalar(name, s);
      }
      if (out_.items.size() != items_mark || out_.market_averages.size() != averages_mark) {
        segments_.push_back({name, items_mark, out_.items.size(), averages_mark, out_.market_averages.size()});
      }
    });
    put_in_name_order(segments_begin, items_begin, averages_begin);
    // An object's own pair comes before whatever its members hold.
    if (resource_id && market_average && *resource_id != 0 && *market_average != 0) {
      auto& a = out_.market_averages;
      a.insert(a.begin() + static_cast<std::ptrdiff_t>(averages_begin), {*resource_id, *market_average});
    }
  }

  // The results of one object's members, in the order the members were read; reordered by
  // member name when that order differs (two members or more with results: rare).
  struct Segment {
    std::string_view name;
    std::size_t items_begin, items_end, averages_begin, averages_end;
  };

  // Moves the segments' ranges of list (from begin on) into the order of the segments given.
  template <class T>
  static void reorder(std::vector<T>& list, std::size_t begin, const std::vector<Segment>& segments,
                      std::size_t Segment::*from, std::size_t Segment::*to) {
    std::vector<T> moved;
    moved.reserve(list.size() - begin);
    for (const Segment& s : segments) {
      std::move(list.begin() + static_cast<std::ptrdiff_t>(s.*from), list.begin() + static_cast<std::ptrdiff_t>(s.*to),
                std::back_inserter(moved));
    }
    std::move(moved.begin(), moved.end(), list.begin() + static_cast<std::ptrdiff_t>(begin));
  }

  void put_in_name_order(std::size_t segments_begin, std::size_t items_begin, std::size_t averages_begin) {
    const auto first = segments_.begin() + static_cast<std::ptrdiff_t>(segments_begin);
    const auto by_name = [](const Segment& a, const Segment& b) { return a.name < b.name; };
    if (!std::is_sorted(first, segments_.end(), by_name)) {
      std::vector<Segment> sorted(first, segments_.end());
      std::sort(sorted.begin(), sorted.end(), by_name);
      reorder(out_.items, items_begin, sorted, &Segment::items_begin, &Segment::items_end);
      reorder(out_.market_averages, averages_begin, sorted, &Segment::averages_begin, &Segment::averages_end);
    }
    segments_.resize(segments_begin);
  }

  // A body object whose member list_name, when it is an array, lists records read by element.
  void body_with_list(std::string_view list_name, void (ContentReader::*element)()) {
    if (in_.peek() != '{') {
      walk(false);
      return;
    }
    struct Body {
      std::string_view list_name;
      void (ContentReader::*element)();
      void scalar(std::string_view, const Scalar&) {}
      bool container(ContentReader& r, std::string_view name) {
        if (name != list_name || r.in().peek() != '[') return false;
        r.in().array([&](std::size_t) {
          if (r.in().peek() == '{') (r.*element)();
          else r.walk(false);
        });
        return true;
      }
    } record{list_name, element};
    object(record, false);
  }

  // ---- records ----

  void item() {
    struct Fields {
      std::optional<u64> id, resource_id, asset_id, rating, grading_score, league_id, rareflag, owners, teamid, nation;
      Present team_id, nation_id;
      std::optional<std::string> position, item_type, name;
      std::optional<bool> untradeable, not_an_item;

      void scalar(std::string_view n, const Scalar& s) {
        switch (n.size()) {
          case 2:
            if (n == "id") id = unsigned_of(s);
            break;
          case 4:
            if (n == "name") name = text_of(s);
            break;
          case 6:
            if (n == "rating") rating = unsigned_of(s);
            else if (n == "teamId") team_id.set(&s);
            else if (n == "teamid") teamid = unsigned_of(s);
            else if (n == "nation") nation = unsigned_of(s);
            else if (n == "owners") owners = unsigned_of(s);
            break;
          case 7:
            if (n == "assetId") asset_id = unsigned_of(s);
            else if (n == "concept") not_an_item = flag_of(s);
            break;
          case 8:
            if (n == "itemType") item_type = text_of(s);
            else if (n == "leagueId") league_id = unsigned_of(s);
            else if (n == "nationId") nation_id.set(&s);
            else if (n == "rareflag") rareflag = unsigned_of(s);
            break;
          case 10:
            if (n == "resourceId") resource_id = unsigned_of(s);
            break;
          case 11:
            if (n == "untradeable") untradeable = flag_of(s);
            break;
          case 12:
            if (n == "gradingScore") grading_score = unsigned_of(s);
            break;
          case 17:
            if (n == "preferredPosition") position = text_of(s);
            break;
        }
      }
      bool container(ContentReader&, std::string_view n) {
        if (n == "teamId") team_id.set(nullptr);
        else if (n == "nationId") nation_id.set(nullptr);
        return false;
      }
    } r;
    object(r, false);
    if (!r.id || *r.id == 0 || r.not_an_item == true) return;
    out_.items.push_back(CapturedItem{.id = *r.id,
                                      .resource_id = r.resource_id,
                                      .asset_id = r.asset_id,
                                      .rating = r.rating,
                                      .position = std::move(r.position),
                                      .item_type = std::move(r.item_type),
                                      .untradeable = r.untradeable,
                                      .name = std::move(r.name),
                                      .grading_score = r.grading_score,
                                      .league_id = r.league_id,
                                      .team_id = r.team_id.or_else(r.teamid),
                                      .nation_id = r.nation_id.or_else(r.nation),
                                      .rareflag = r.rareflag,
                                      .owners = r.owners,
                                      .last_seen = 0});
  }

  // The members both Gallery card sources name alike.
  struct CardCommon {
    GalleryCard card;
    bool common(std::string_view n, const Scalar& s) {
      if (n == "gradingScore") card.score = s.unsigned_number.value_or(0);
      else if (n == "isCollected") card.collected = flag_of(s).value_or(false);
      else if (n == "rating") card.rating = unsigned_of(s);
      else if (n == "rareflag") card.rareflag = unsigned_of(s);
      else if (n == "leagueId") card.league = unsigned_of(s);
      else if (n == "preferredPosition") card.position = text_of(s);
      else return false;
      return true;
    }
  };

  void gallery_entry() {
    struct Entry : CardCommon {
      std::optional<u64> def_id;
      void scalar(std::string_view n, const Scalar& s) {
        if (common(n, s)) return;
        if (n == "definitionId") def_id = unsigned_of(s);
        else if (n == "teamId") card.team = unsigned_of(s);
        else if (n == "nationId") card.nation = unsigned_of(s);
        else if (n == "name") card.name = text_of(s);
        else if (n == "weakFoot") card.weak_foot = unsigned_of(s);
        else if (n == "skillMoves") card.skill_moves = unsigned_of(s);
        else if (n == "teamName") card.team_name = text_of(s);
        else if (n == "holo") card.holo = flag_of(s).value_or(false);
      }
      bool container(ContentReader&, std::string_view) { return false; }
    } r;
    object(r, false);
    if (!r.def_id || *r.def_id == 0) return;
    r.card.def_id = *r.def_id;
    out_.cards.push_back(std::move(r.card));
  }

  void card_definition() {
    struct Definition : CardCommon {
      std::optional<u64> resource_id, id;
      void scalar(std::string_view n, const Scalar& s) {
        if (common(n, s)) return;
        if (n == "resourceId") resource_id = unsigned_of(s);
        else if (n == "id") id = unsigned_of(s);
        else if (n == "teamid") card.team = unsigned_of(s);
        else if (n == "nation") card.nation = unsigned_of(s);
        else if (n == "weakfootabilitytypecode") card.weak_foot = unsigned_of(s);
        else if (n == "skillmoves" && s.unsigned_number) {
          // The Web App counts skill moves from 0; the Gallery shows stars from 1.
          card.skill_moves = saturating_add(*s.unsigned_number, 1);
        }
      }
      bool container(ContentReader& r, std::string_view n) {
        if (n == "possiblePositions" && r.in().peek() == '[') {
          r.in().array([&](std::size_t) {
            if (r.in().peek() == '"') card.positions.push_back(r.in().string());
            else r.walk(false);
          });
          return true;
        }
        if (n == "hyperCosmetics" && r.in().peek() == '{') {
          struct Count {
            std::size_t members = 0;
            void scalar(std::string_view, const Scalar&) { ++members; }
            bool container(ContentReader&, std::string_view) {
              ++members;
              return false;
            }
          } count;
          r.object(count, false);
          card.holo = count.members > 0;
          return true;
        }
        return false;
      }
    } r;
    object(r, false);
    // resourceId when it is an unsigned number (and then not 0); else "id".
    const std::optional<u64> def_id = r.resource_id ? r.resource_id : r.id;
    if (!def_id || *def_id == 0) return;
    r.card.def_id = *def_id;
    out_.cards.push_back(std::move(r.card));
  }

  void listing() {
    struct Listing {
      std::optional<u64> id, price;
      void scalar(std::string_view n, const Scalar& s) {
        if (n == "buyNowPrice") price = unsigned_of(s);
      }
      bool container(ContentReader& r, std::string_view n) {
        if (n != "itemData" || r.in().peek() != '{') return false;
        struct CardId {
          Present resource_id;
          std::optional<u64> asset_id;
          void scalar(std::string_view n, const Scalar& s) {
            if (n == "resourceId") resource_id.set(&s);
            else if (n == "assetId") asset_id = unsigned_of(s);
          }
          bool container(ContentReader&, std::string_view n) {
            if (n == "resourceId") resource_id.set(nullptr);
            return false;
          }
        } card;
        r.object(card, false);
        id = card.resource_id.or_else(card.asset_id);
        return true;
      }
    } r;
    object(r, false);
    if (r.id && r.price && *r.price != 0) out_.listings.emplace_back(*r.id, *r.price);
  }

  void team_link() {
    struct Link {
      std::optional<u64> team;
      std::optional<std::vector<u64>> linked;
      void scalar(std::string_view n, const Scalar& s) {
        if (n == "teamId") team = unsigned_of(s);
        else if (n == "linkedTeams") linked.emplace();
      }
      bool container(ContentReader& r, std::string_view n) {
        if (n != "linkedTeams") return false;
        linked.emplace();
        if (r.in().peek() != '[') return false;
        r.in().array([&](std::size_t) {
          if (is_container(r.in().peek())) {
            r.walk(false);
          } else if (const auto id = r.in().scalar().unsigned_number) {
            linked->push_back(*id);
          }
        });
        return true;
      }
    } r;
    object(r, false);
    if (r.team && r.linked) out_.team_links.emplace_back(*r.team, std::move(*r.linked));
  }

  StrictCursor& in_;
  CaptureContent& out_;
  bool averages_;
  std::vector<Segment> segments_;
};

}  // namespace

CaptureContent read_capture_content(json::StrictCursor& in, std::string_view address) {
  CaptureContent content;
  ContentReader reader(in, content, from_web_app(address));
  reader.body(capture_kind(address));
  return content;
}

}  // namespace kv::store

// The strict snapshot.json reader: a pull parser that reads the text straight into the records.
#include "store/snapshot_json.hpp"

#include <array>
#include <bit>
#include <limits>

#include "base/text.hpp"
#include "json/pull.hpp"

namespace kv::store {

namespace {

using json::fail;
using json::within;

// An id as a path segment, spelled out only when something failed.
template <class F>
void within(u64 id, F&& f) {
  // Runs f and, if a read error escapes, puts this id in front of the error's path before
  // rethrowing; each enclosing level adds its own segment as the error unwinds, so a bad rating in
  // item 7 under "items" ends up as "items.7.rating".
  try {
    f();
  } catch (json::ReadError& e) {
    const std::string segment = std::to_string(id);
    // An empty path means the failure is at this very value, so the segment stands alone;
    // otherwise it is joined with a dot, e.g. id 42 over "rating" gives "42.rating".
    e.path = e.path.empty() ? segment : segment + "." + e.path;
    // A bare throw rethrows the same object, so the path just edited travels on to the outer
    // levels.
    throw;
  }
}

// The lenient pull reader, as a type of this file so that the readers below find each other.
class Cursor : public json::Cursor {
 public:
  using json::Cursor::Cursor;
};

// ---------------------------------------------------------------------------------------------
// Values

void read(Cursor& c, bool& out) { out = c.boolean(); }
// The cursor refuses anything above the bound it is given, so the cast never cuts a value; 256
// fails with the quoted wording.
void read(Cursor& c, u8& out) { out = static_cast<u8>(c.unsigned_int(0xFF, "an integer from 0 to 255")); }
void read(Cursor& c, u32& out) {
  out = static_cast<u32>(c.unsigned_int(std::numeric_limits<u32>::max(), "an unsigned 32-bit integer"));
}
void read(Cursor& c, u64& out) { out = c.unsigned_int(std::numeric_limits<u64>::max(), "an unsigned 64-bit integer"); }
void read(Cursor& c, std::string& out) { out = c.string(); }
void read(Cursor& c, f32& out) { out = c.float_number(); }
// n counts the elements actually read: a third element fails at once at i == 2, and [] or [5] fail
// after the array closes because n stays below 2.
void read(Cursor& c, U32Pair& out) {
  std::size_t n = 0;
  c.array([&](std::size_t i) {
    if (i >= 2) fail("expected exactly two numbers");
    // The element's index becomes the path segment, so an error reads as e.g. "filled.1".
    within(i == 0 ? "0" : "1", [&] { read(c, i == 0 ? out.first : out.second); });
    ++n;
  });
  if (n != 2) fail("expected exactly two numbers");
}

template <class T>
void read(Cursor& c, std::optional<T>& out) {
  // A null in the file leaves the optional empty rather than holding a default T.
  if (c.take_null()) {
    out.reset();
    return;
  }
  T x{};
  read(c, x);
  out = std::move(x);
}

template <class T>
void read(Cursor& c, std::vector<T>& out) {
  // Cleared first so the vector holds exactly the file's elements, whatever the record held
  // before.
  out.clear();
  c.array([&](std::size_t i) { within(i, [&] { read(c, out.emplace_back()); }); });
}

template <class T>
void read(Cursor& c, std::set<T>& out) {
  out.clear();
  // Elements are inserted with an end hint, which is cheap when they arrive in ascending order as
  // the writer emits them; a repeated element counts once.
  c.array([&](std::size_t i) {
    within(i, [&] {
      T x{};
      read(c, x);
      out.insert(out.end(), std::move(x));
    });
  });
}

// Maps take their entries in file order; a repeated key replaces the earlier entry.
template <class T>
void read(Cursor& c, std::map<u64, T>& out) {
  // Ids are checked before the value is read; the sanitized key keeps invalid UTF-8 out of the
  // error text. insert_or_assign lets a later repeated key replace the earlier entry.
  out.clear();
  c.object([&](std::string_view k) {
    const auto id = json::parse_id_key(k);
    if (!id) fail("key \"" + utf8_sanitized(k) + "\" is not an id");
    within(*id, [&] {
      T x{};
      read(c, x);
      out.insert_or_assign(out.end(), *id, std::move(x));
    });
  });
}

template <class T>
void read(Cursor& c, std::map<std::string, T>& out) {
  out.clear();
  c.object([&](std::string_view k) {
    std::string key(k);
    within(key, [&] {
      T x{};
      read(c, x);
      out.insert_or_assign(out.end(), std::move(key), std::move(x));
    });
  });
}

// ---------------------------------------------------------------------------------------------
// Records

// Reads one record: each member is matched against the record's field names (declared order),
// unknown ones are read over, a repeated one or a missing required one fails naming it.
template <std::size_t N, class F>
void record(Cursor& c, const std::array<std::string_view, N>& names, u32 required, F&& field) {
  // Members seen are tracked as one bit each in a u32 mask, so a record can have at most 32 names.
  static_assert(N <= 32);
  u32 seen = 0;
  c.object([&](std::string_view k) {
    std::size_t i = 0;
    while (i < N && names[i] != k) ++i;
    if (i == N) {
      c.skip();
      return;
    }
    const u32 bit = u32{1} << i;
    if (seen & bit) fail("duplicate member \"" + std::string(names[i]) + "\"");
    seen |= bit;
    within(names[i], [&] { field(i); });
  });
  // required & ~seen holds the required members never met; countr_zero picks the lowest, so the
  // first declared one is named. For Item, required is 0x1001; with only "id" seen, missing is
  // 0x1000 and "last_seen" is reported.
  if (const u32 missing = required & ~seen)
    fail("missing member \"" + std::string(names[static_cast<std::size_t>(std::countr_zero(missing))]) + "\"");
}

// Builds a required-member mask from field indices at compile time, e.g. {0, 12} gives 0x1001.
constexpr u32 bits(std::initializer_list<int> indices) {
  u32 m = 0;
  for (int i : indices) m |= u32{1} << i;
  return m;
}

void read(Cursor& c, Item& x) {
  static constexpr std::array<std::string_view, 13> names = {
      "id",      "asset_id",      "rating",    "position", "item_type", "untradeable", "name",
      "grading_score", "league_id", "team_id", "nation_id", "rareflag", "last_seen"};
  // Only id and last_seen are required; every optional left out of the file stays empty.
  record(c, names, bits({0, 12}), [&](std::size_t i) {
    switch (i) {
      case 0: read(c, x.id); break;
      case 1: read(c, x.asset_id); break;
      case 2: read(c, x.rating); break;
      case 3: read(c, x.position); break;
      case 4: read(c, x.item_type); break;
      case 5: read(c, x.untradeable); break;
      case 6: read(c, x.name); break;
      case 7: read(c, x.grading_score); break;
      case 8: read(c, x.league_id); break;
      case 9: read(c, x.team_id); break;
      case 10: read(c, x.nation_id); break;
      case 11: read(c, x.rareflag); break;
      case 12: read(c, x.last_seen); break;
    }
  });
}

void read(Cursor& c, GalleryCard& x) {
  static constexpr std::array<std::string_view, 15> names = {
      "def_id", "score",     "collected",  "rating",      "rareflag",  "league",    "team", "nation",
      "name",   "position",  "weak_foot",  "skill_moves", "positions", "team_name", "holo"};
  // def_id, score and collected are required; a missing "positions" leaves the vector empty,
  // matching the writer, which leaves it out when empty.
  record(c, names, bits({0, 1, 2}), [&](std::size_t i) {
    switch (i) {
      case 0: read(c, x.def_id); break;
      case 1: read(c, x.score); break;
      case 2: read(c, x.collected); break;
      case 3: read(c, x.rating); break;
      case 4: read(c, x.rareflag); break;
      case 5: read(c, x.league); break;
      case 6: read(c, x.team); break;
      case 7: read(c, x.nation); break;
      case 8: read(c, x.name); break;
      case 9: read(c, x.position); break;
      case 10: read(c, x.weak_foot); break;
      case 11: read(c, x.skill_moves); break;
      case 12: read(c, x.positions); break;
      case 13: read(c, x.team_name); break;
      case 14: read(c, x.holo); break;
    }
  });
}

void read(Cursor& c, SlotObs& x) {
  static constexpr std::array<std::string_view, 6> names = {"points", "rating", "position",
                                                            "first_owner", "flag", "uncertain"};
  // points and first_owner are required; an absent flag stays empty, unlike an empty array.
  record(c, names, bits({0, 3}), [&](std::size_t i) {
    switch (i) {
      case 0: read(c, x.points); break;
      case 1: read(c, x.rating); break;
      case 2: read(c, x.position); break;
      case 3: read(c, x.first_owner); break;
      case 4: read(c, x.flag); break;
      case 5: read(c, x.uncertain); break;
    }
  });
}

void read(Cursor& c, SetObs& x) {
  static constexpr std::array<std::string_view, 11> names = {
      "slots",      "verified",   "total",     "base",    "bonus",       "lineup_at",
      "unselected", "identified", "ambiguous", "unnamed", "user_swapped"};
  // Required are slots, verified, unselected, identified and ambiguous; the three point totals,
  // lineup_at, unnamed and user_swapped may be absent.
  record(c, names, bits({0, 1, 6, 7, 8}), [&](std::size_t i) {
    switch (i) {
      case 0: read(c, x.slots); break;
      case 1: read(c, x.verified); break;
      case 2: read(c, x.total); break;
      case 3: read(c, x.base); break;
      case 4: read(c, x.bonus); break;
      case 5: read(c, x.lineup_at); break;
      case 6: read(c, x.unselected); break;
      case 7: read(c, x.identified); break;
      case 8: read(c, x.ambiguous); break;
      case 9: read(c, x.unnamed); break;
      case 10: read(c, x.user_swapped); break;
    }
  });
}

void read(Cursor& c, Price& x) {
  static constexpr std::array<std::string_view, 4> names = {"bin", "listings", "at", "avg"};
  record(c, names, bits({0, 1, 2}), [&](std::size_t i) {
    switch (i) {
      case 0: read(c, x.bin); break;
      case 1: read(c, x.listings); break;
      case 2: read(c, x.at); break;
      case 3: read(c, x.avg); break;
    }
  });
}

void read(Cursor& c, ListObs& x) {
  static constexpr std::array<std::string_view, 3> names = {"score", "filled", "at"};
  // Only the time is required; score and filled may be absent or null.
  record(c, names, bits({2}), [&](std::size_t i) {
    switch (i) {
      case 0: read(c, x.score); break;
      case 1: read(c, x.filled); break;
      case 2: read(c, x.at); break;
    }
  });
}

void read(Cursor& c, SummaryObs& x) {
  static constexpr std::array<std::string_view, 9> names = {
      "level", "score", "categories", "sets", "s_ranks", "items", "holographic", "first_owner", "at"};
  // Only the time is required; every figure of the page may be absent or null.
  record(c, names, bits({8}), [&](std::size_t i) {
    switch (i) {
      case 0: read(c, x.level); break;
      case 1: read(c, x.score); break;
      case 2: read(c, x.categories); break;
      case 3: read(c, x.sets); break;
      case 4: read(c, x.s_ranks); break;
      case 5: read(c, x.items); break;
      case 6: read(c, x.holographic); break;
      case 7: read(c, x.first_owner); break;
      case 8: read(c, x.at); break;
    }
  });
}

void read(Cursor& c, FlagSample& x) {
  static constexpr std::array<std::string_view, 2> names = {"sig", "n"};
  record(c, names, bits({0, 1}), [&](std::size_t i) {
    if (i == 0) read(c, x.sig);
    else read(c, x.n);
  });
}

void read(Cursor& c, Acquired& x) {
  static constexpr std::array<std::string_view, 2> names = {"source", "at"};
  record(c, names, bits({0, 1}), [&](std::size_t i) {
    if (i == 0) read(c, x.source);
    else read(c, x.at);
  });
}

// The index of each name must equal its case below and the Snapshot member it fills; reordering
// one without the others reads values into the wrong member.
constexpr std::array<std::string_view, 21> snapshot_names = {
    "schema",          "synced_at",          "items",          "endpoints",           "first_owner",
    "first_owner_manual", "first_owner_club_no", "owners_replayed", "first_owner_scanned",
    "first_owner_version", "set_obs",          "gallery",        "gallery_synced_at",   "team_links",
    "prices",          "set_list",           "summary",        "flags",               "card_flags",
    "acquired",        "fo_detector"};

void read(Cursor& c, Snapshot& x) {
  // Only items and endpoints are required; any other absent member keeps its default, e.g. schema
  // 0 and owners_replayed false.
  record(c, snapshot_names, bits({2, 3}), [&](std::size_t i) {
    switch (i) {
      case 0: read(c, x.schema); break;
      case 1: read(c, x.synced_at); break;
      case 2: read(c, x.items); break;
      case 3: read(c, x.endpoints); break;
      case 4: read(c, x.first_owner); break;
      case 5: read(c, x.first_owner_manual); break;
      case 6: read(c, x.first_owner_club_no); break;
      case 7: read(c, x.owners_replayed); break;
      case 8: read(c, x.first_owner_scanned); break;
      case 9: read(c, x.first_owner_version); break;
      case 10: read(c, x.set_obs); break;
      case 11: read(c, x.gallery); break;
      case 12: read(c, x.gallery_synced_at); break;
      case 13: read(c, x.team_links); break;
      case 14: read(c, x.prices); break;
      case 15: read(c, x.set_list); break;
      case 16: read(c, x.summary); break;
      case 17: read(c, x.flags); break;
      case 18: read(c, x.card_flags); break;
      case 19: read(c, x.acquired); break;
      case 20: read(c, x.fo_detector); break;
    }
  });
}

std::expected<Snapshot, std::string> parse_snapshot(std::string_view text) {
  Cursor c(text);
  try {
    Snapshot s;
    // A non-object value is skipped first so malformed text reports its own syntax error, while a
    // well-formed array or number is refused as "expected an object".
    if (c.peek() != '{') {
      if (c.at_end()) c.syntax("unexpected end of input");
      c.skip();  // a well-formed value of another kind is named as such below
      fail("expected an object");
    }
    read(c, s);
    // Anything but white space after the closing brace makes the whole text unreadable.
    if (!c.at_end()) c.syntax("unexpected text after the value");
    return s;
  } catch (const json::ReadError& e) {
    // A json::ReadError is turned into its message, carrying the path the within levels built.
    return std::unexpected(e.text());
  }
}

}  // namespace

// Both entry points run the same reader, so strings are UTF-8 checked identically for the file's
// text and for a packaged copy's raw bytes.
std::expected<Snapshot, std::string> parse_snapshot_text(std::string_view text) { return parse_snapshot(text); }

std::expected<Snapshot, std::string> parse_snapshot_bytes(std::string_view bytes) { return parse_snapshot(bytes); }

}  // namespace kv::store

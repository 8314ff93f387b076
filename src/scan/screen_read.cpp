/*
 * Turns a ScreenRead, a variant with one alternative per kind of page read, into a one-line
 * description for logs and into JSON, and reads that JSON back. The kind-name table is indexed by
 * the variant index, so screen_read_kind, the JSON "kind" member and emplace_kind all depend on
 * its order. Writing puts the kind first and then visits the held alternative with PutMembers.
 * Reading first emplaces the alternative the kind names, then visits it with GetMembers, which
 * treats every member as optional so missing members keep their defaults. SlotRead and ListEntry
 * have their own put and get, used for the vectors inside these members.
 */
#include "scan/screen_read.hpp"

#include <cstdio>

#include "base/text.hpp"
#include "base/unicode.hpp"

namespace kv::scan {

namespace {

// The order must match ReadVariant's alternatives exactly, because names are looked up by variant
// index. The static_assert below checks only the count.
constexpr std::string_view kind_names[] = {"AutoCompleteQuestion", "Set",        "Swap",         "Pending",
                                           "List",                 "Summary",    "Cards",        "Bidding",
                                           "BuySuccess",           "BuyConfirm", "OwnedActions", "Other"};
static_assert(std::size(kind_names) == std::variant_size_v<ReadVariant>);

// ---------------------------------------------------------------------------------------------
// The one-line text

std::string debug(const std::optional<u32>& v) { return v ? "Some(" + std::to_string(*v) + ")" : "None"; }
// Optional values print as Some(5) or None, and a pair prints as Some((3, 7)).
std::string debug(const std::optional<u64>& v) { return v ? "Some(" + std::to_string(*v) + ")" : "None"; }
std::string debug(const std::optional<U32Pair>& v) {
  return v ? "Some((" + std::to_string(v->first) + ", " + std::to_string(v->second) + "))" : "None";
}

// Each slot shows its points, or ? when they were not read, with * after a first-owner mark. Slots
// are separated by single blanks, for example "12* ? 7".
std::string slot_points(const std::vector<SlotRead>& slots) {
  std::string out;
  for (const auto& slot : slots) {
    if (!out.empty()) out += ' ';
    out += slot.points ? std::to_string(*slot.points) : "?";
    if (slot.first_owner_mark) out += '*';
  }
  return out;
}

// Fields print in a fixed order, each optional in the Some/None form.
std::string debug(const GallerySummary& s) {
  return "GallerySummary { level: " + debug(s.level) + ", score: " + debug(s.score) +
         ", categories: " + debug(s.categories) + ", sets: " + debug(s.sets) + ", s_ranks: " + debug(s.s_ranks) +
         ", items: " + debug(s.items) + ", holographic: " + debug(s.holographic) +
         ", first_owner: " + debug(s.first_owner) + " }";
}

// Joins text_of(item) for each item with separator in between and none before the first. An empty
// vector gives an empty string.
template <class T, class F>
std::string joined(const std::vector<T>& items, std::string_view separator, F&& text_of) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += separator;
    out += text_of(item);
  }
  return out;
}

// One overload per alternative, used through std::visit, which needs every alternative to be
// covered to compile.
struct Describe {
  std::string operator()(const reads::AutoCompleteQuestion&) const { return "AUTO-COMPLETE question"; }
  std::string operator()(const reads::Set& r) const {
    return "SET " + debug_text(r.name) + " total=" + debug(r.total) + " base=" + debug(r.base) + " points=[" +
           slot_points(r.slots) + "]";
  }
  std::string operator()(const reads::Swap& r) const {
    return "SWAP " + debug_text(r.name) + " cards=[" +
           joined(r.cards, ", ", [](const GridCard& c) { return c.name + (c.first_owner_mark ? "*" : ""); }) + "]";
  }
  std::string operator()(const reads::Pending& r) const {
    // A Pending read says only whether a selection was read with it; the selection itself is not
    // described.
    return "PENDING " + debug_text(r.name) + " (not confirmed in-game" +
           (r.selection ? " \u2013 selection read, marked unconfirmed" : " \u2013 not readable") + ")";
  }
  std::string operator()(const reads::List& r) const {
    // An entry shows its score if present, else its progress as a/b, else its name alone, so a
    // score wins when both exist.
    return "LIST [" + joined(r.entries, ", ", [](const ListEntry& e) {
             if (e.score) return e.name + "=" + std::to_string(*e.score);
             if (e.progress)
               return e.name + "=" + std::to_string(e.progress->first) + "/" + std::to_string(e.progress->second);
             return e.name;
           }) + "]";
  }
  std::string operator()(const reads::Summary& r) const { return "SUMMARY " + debug(r.summary); }
  std::string operator()(const reads::Cards& r) const {
    return "CARDS " + r.source + " [" + joined(r.cards, ", ", [](const GridCard& c) {
             return c.name + " " + (c.rating ? std::to_string(*c.rating) : "?");
           }) + "]";
  }
  std::string operator()(const reads::Bidding& r) const {
    return "BIDDING " + r.card.name + " " + debug(r.card.rating) + " price " + debug(r.price);
  }
  std::string operator()(const reads::BuySuccess&) const { return "BUY SUCCESS"; }
  std::string operator()(const reads::BuyConfirm& r) const { return "BUY CONFIRM price " + debug(r.price); }
  std::string operator()(const reads::OwnedActions& r) const {
    return "OWNED ACTIONS " + r.name + " points " + debug(r.points);
  }
  std::string operator()(const reads::Other&) const { return "OTHER"; }
};

}  // namespace

// index() always falls within the table, because the static_assert ties the table's size to the
// variant's.
std::string_view screen_read_kind(const ScreenRead& read) { return kind_names[read.index()]; }

std::string describe_screen_read(const ScreenRead& read) { return std::visit(Describe{}, read); }

// Wraps text in double quotes and escapes it, so quotes, control characters and code points that
// fail is_printable show up in logs.
std::string debug_text(std::string_view text) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = next_code_point(text, pos);
    // Quote, backslash and the common control characters get short escapes, and continue skips the
    // generic handling below.
    switch (c) {
      case U'"': out += "\\\""; continue;
      case U'\\': out += "\\\\"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\0': out += "\\0"; continue;
      default: break;
    }
    if (!is_printable(c) || is_grapheme_extend(c)) {
      char buf[16];
      // Even the largest 32-bit value needs 13 bytes with the terminator, so 16 bytes are enough.
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
      out += buf;
    } else {
      append_utf8(out, c);
    }
  }
  out += '"';
  return out;
}

// ---------------------------------------------------------------------------------------------
// JSON

namespace {

// A pair is written as a two-element array [first, second].
void put(json::Writer& w, const U32Pair& p) {
  w.begin_array();
  w.integer(p.first);
  w.integer(p.second);
  w.end_array();
}

void get(const json::Value& v, U32Pair& p) {
  // Anything but an array of exactly two elements fails, and each element's own failure is
  // reported under "0" or "1".
  if (!v.is_array() || v.size() != 2) json::fail("expected a pair [a, b]");
  json::within("0", [&] { json::get(v[0], p.first); });
  json::within("1", [&] { json::get(v[1], p.second); });
}

// A missing member leaves out untouched, null clears it, and anything else must be a valid pair.
void get_optional_pair(const json::ObjectIn& in, std::string_view name, std::optional<U32Pair>& out) {
  const json::Value* m = in.find(name);
  if (!m) return;
  json::within(name, [&] {
    if (m->is_null()) {
      out.reset();
      return;
    }
    U32Pair p;
    get(*m, p);
    out = p;
  });
}

// Shared by Set and by a Pending read's selection, so both write the set's members with the same
// names.
void put_set_members(json::Writer& w, const reads::Set& r) {
  w.member("name", r.name);
  w.member("slots", r.slots);
  w.member("total", r.total);
  w.member("base", r.base);
  w.member("bonus", r.bonus);
}

void get_set_members(const json::ObjectIn& in, reads::Set& r) {
  in.optional("name", r.name);
  in.optional("slots", r.slots);
  in.optional("total", r.total);
  in.optional("base", r.base);
  in.optional("bonus", r.bonus);
}

struct PutMembers {
  json::Writer& w;
  void operator()(const reads::AutoCompleteQuestion&) const {}
  void operator()(const reads::Set& r) const { put_set_members(w, r); }
  void operator()(const reads::Swap& r) const {
    w.member("name", r.name);
    w.member("cards", r.cards);
    w.member("details", r.details);
  }
  void operator()(const reads::Pending& r) const {
    w.member("name", r.name);
    w.key("selection");
    // The selection is written as a complete ScreenRead holding a Set, so it carries its own
    // "kind": "Set". Without a selection, null is written.
    if (r.selection) scan::put(w, ScreenRead(*r.selection));
    else w.null();
  }
  void operator()(const reads::List& r) const { w.member("entries", r.entries); }
  void operator()(const reads::Summary& r) const {
    const auto& s = r.summary;
    w.member("level", s.level);
    w.member("score", s.score);
    w.key("categories");
    // Empty optional pairs are written as null, which get_optional_pair reads back as empty.
    s.categories ? put(w, *s.categories) : w.null();
    w.key("sets");
    s.sets ? put(w, *s.sets) : w.null();
    w.key("s_ranks");
    s.s_ranks ? put(w, *s.s_ranks) : w.null();
    w.member("items", s.items);
    w.member("holographic", s.holographic);
    w.member("first_owner", s.first_owner);
  }
  void operator()(const reads::Cards& r) const {
    w.member("cards", r.cards);
    w.member("source", r.source);
  }
  void operator()(const reads::Bidding& r) const {
    w.member("card", r.card);
    w.member("price", r.price);
  }
  void operator()(const reads::BuySuccess&) const {}
  void operator()(const reads::BuyConfirm& r) const { w.member("price", r.price); }
  void operator()(const reads::OwnedActions& r) const {
    w.member("name", r.name);
    w.member("points", r.points);
  }
  void operator()(const reads::Other&) const {}
};

// Every member is optional here, because emplace_kind has just default-constructed the
// alternative, so an absent member keeps its default.
struct GetMembers {
  const json::ObjectIn& in;
  void operator()(reads::AutoCompleteQuestion&) const {}
  void operator()(reads::Set& r) const { get_set_members(in, r); }
  void operator()(reads::Swap& r) const {
    in.optional("name", r.name);
    in.optional("cards", r.cards);
    in.optional("details", r.details);
  }
  void operator()(reads::Pending& r) const {
    in.optional("name", r.name);
    const json::Value* m = in.find("selection");
    // A missing or null selection leaves r.selection empty.
    if (!m || m->is_null()) return;
    json::within("selection", [&] {
      json::ObjectIn sel(*m);
      // The selection's kind may be left out, but if present it must be the string "Set", as put
      // writes it. Only the Set members are then read from that object.
      if (const json::Value* kind = sel.find("kind"); kind && !(kind->is_string() && *kind == "Set"))
        json::within("kind", [] { json::fail("a selection is a read of kind \"Set\""); });
      r.selection.emplace();
      get_set_members(sel, *r.selection);
    });
  }
  void operator()(reads::List& r) const { in.optional("entries", r.entries); }
  void operator()(reads::Summary& r) const {
    auto& s = r.summary;
    in.optional("level", s.level);
    in.optional("score", s.score);
    get_optional_pair(in, "categories", s.categories);
    get_optional_pair(in, "sets", s.sets);
    get_optional_pair(in, "s_ranks", s.s_ranks);
    in.optional("items", s.items);
    in.optional("holographic", s.holographic);
    in.optional("first_owner", s.first_owner);
  }
  void operator()(reads::Cards& r) const {
    in.optional("cards", r.cards);
    // Set before reading, so an absent source becomes "other"; any value other than the three
    // names is refused.
    r.source = "other";
    in.optional("source", r.source);
    if (r.source != "other" && r.source != "pack" && r.source != "bought")
      json::within("source", [] { json::fail("expected \"other\", \"pack\" or \"bought\""); });
  }
  void operator()(reads::Bidding& r) const {
    in.optional("card", r.card);
    in.optional("price", r.price);
  }
  void operator()(reads::BuySuccess&) const {}
  void operator()(reads::BuyConfirm& r) const { in.optional("price", r.price); }
  void operator()(reads::OwnedActions& r) const {
    in.optional("name", r.name);
    in.optional("points", r.points);
  }
  void operator()(reads::Other&) const {}
};

// Walks the variant's indices at compile time, comparing each kind name in turn. On a match it
// emplaces that alternative default-constructed and returns true, so "Swap" is emplaced at index
// 2.
template <std::size_t I = 0>
bool emplace_kind(ScreenRead& read, std::string_view name) {
  if constexpr (I < std::variant_size_v<ReadVariant>) {
    if (kind_names[I] == name) {
      read.emplace<I>();
      return true;
    }
    return emplace_kind<I + 1>(read, name);
  } else {
    return false;
  }
}

}  // namespace

void put(json::Writer& w, const ScreenRead& read) {
  w.begin_object();
  w.member("kind", screen_read_kind(read));
  std::visit(PutMembers{w}, read);
  w.end_object();
}

void get(const json::Value& v, ScreenRead& read) {
  json::ObjectIn in(v);
  std::string kind;
  // kind is the only required member; GetMembers reads the rest.
  in.required("kind", kind);
  // An unknown kind fails before any other member is read.
  if (!emplace_kind(read, kind)) json::within("kind", [&] { json::fail("unknown kind \"" + kind + "\""); });
  std::visit(GetMembers{in}, read);
}

std::string screen_read_to_json(const ScreenRead& read) { return json::to_string(read); }

std::expected<ScreenRead, std::string> parse_screen_read(std::string_view text) {
  return json::read_text<ScreenRead>(text);
}

void put(json::Writer& w, const SlotRead& s) {
  w.begin_object();
  w.member("point_candidates", s.point_candidates);
  w.key("flag_pixels");
  w.begin_array();
  // The fixed-size flag array is written as a plain array of integers from 0 to 255.
  for (const u8 b : s.flag_pixels) w.integer(b);
  w.end_array();
  w.member("position", s.position);
  w.member("points", s.points);
  w.member("rating", s.rating);
  w.member("slot", s.slot);
  w.member("mark_score", s.mark_score);
  w.member("first_owner_mark", s.first_owner_mark);
  w.end_object();
}

void get(const json::Value& v, SlotRead& s) {
  json::ObjectIn in(v);
  in.optional("point_candidates", s.point_candidates);
  std::vector<u8> flag;
  // Read into a vector first because the member is a fixed-size array. An absent member leaves
  // s.flag_pixels as it was, and a length other than the array's size is refused before copying.
  in.optional("flag_pixels", flag);
  if (in.has("flag_pixels")) {
    if (flag.size() != s.flag_pixels.size()) json::within("flag_pixels", [] { json::fail("expected 18 bytes"); });
    std::copy(flag.begin(), flag.end(), s.flag_pixels.begin());
  }
  in.optional("position", s.position);
  in.optional("points", s.points);
  in.optional("rating", s.rating);
  in.optional("slot", s.slot);
  in.optional("mark_score", s.mark_score);
  in.optional("first_owner_mark", s.first_owner_mark);
}

void put(json::Writer& w, const ListEntry& e) {
  w.begin_object();
  w.member("name", e.name);
  w.member("score", e.score);
  w.key("progress");
  // Progress is written as a pair or as null, never left out.
  e.progress ? put(w, *e.progress) : w.null();
  w.end_object();
}

void get(const json::Value& v, ListEntry& e) {
  json::ObjectIn in(v);
  in.optional("name", e.name);
  in.optional("score", e.score);
  // Progress follows the same absent, null and pair rules as the summary's pairs.
  get_optional_pair(in, "progress", e.progress);
}

}  // namespace kv::scan

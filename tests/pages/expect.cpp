// expect.json and the comparison of a reader's read with it.
#include <cstdlib>

#include "pages/page.hpp"

namespace kvpages {

namespace {

using kv::json::ObjectIn;
using kv::json::Value;

// Collects one message per mismatch into out. The checked counter walks expect.marks and
// expect.flags in step with the slots or cards being compared, so they must be visited in the
// order those lists were filled.
struct Differ {
  std::vector<std::string>& out;
  const Expect& expect;
  int tolerance;
  // It moves one step per compared slot or card. When counts differ it moves by the expected
  // count, so later entries still line up.
  std::size_t checked = 0;  // index into marks and flags

  template <class T>
  void same(const std::string& path, const T& want, const T& got) {
    // Compares with operator== and prints both sides with kv::json::to_string, for example "total:
    // expected 1200, read 1100".
    if (!(want == got)) out.push_back(path + ": expected " + kv::json::to_string(want) + ", read " + kv::json::to_string(got));
  }

  // A drawn value of nullopt turns the check off. Otherwise each byte may differ by up to
  // tolerance, and only the first byte beyond it is reported. With tolerance 4, drawn 200 and read
  // 206 at byte 7, the message is "byte 7 is 206, drawn 200".
  void flag(const std::string& path, const std::optional<std::array<u8, 18>>& drawn, const u8* got, bool present) {
    if (!drawn) return;
    if (!present) {
      out.push_back(path + ": no flag read");
      return;
    }
    for (int i = 0; i < 18; ++i)
      if (std::abs(int{(*drawn)[i]} - int{got[i]}) > tolerance) {
        out.push_back(path + ": byte " + std::to_string(i) + " is " + std::to_string(got[i]) + ", drawn " +
                      std::to_string((*drawn)[i]));
        return;
      }
  }

  void mark(const std::string& path, bool want_default, bool got) {
    // Past the end of expect.marks, the expected read's own mark is used. A nullopt entry, such as
    // a card with check off, skips the test.
    const std::optional<bool> drawn = checked < expect.marks.size() ? expect.marks[checked] : std::optional(want_default);
    if (drawn && *drawn != got) out.push_back(path + ": first-owner mark " + (got ? "read" : "missed"));
  }

  std::optional<std::array<u8, 18>> drawn_flag() const {
    return checked < expect.flags.size() ? expect.flags[checked] : std::nullopt;
  }

  void slots(const std::string& path, const std::vector<kv::scan::SlotRead>& want,
             const std::vector<kv::scan::SlotRead>& got) {
    // On a count mismatch only the counts are reported, because slot i of one list need not match
    // slot i of the other.
    if (want.size() != got.size()) {
      out.push_back(path + ": " + std::to_string(got.size()) + " slots read, " + std::to_string(want.size()) +
                    " expected");
      checked += want.size();
      return;
    }
    // Here checked advances with i, so mark() and drawn_flag() read the entry for this very slot.
    for (std::size_t i = 0; i < want.size(); ++i, ++checked) {
      // The path is keyed by slot number rather than list position, so a message names the tile on
      // the page.
      const std::string p = path + "." + std::to_string(want[i].slot);
      same(p + ".slot", want[i].slot, got[i].slot);
      same(p + ".point_candidates", want[i].point_candidates, got[i].point_candidates);
      same(p + ".points", want[i].points, got[i].points);
      same(p + ".rating", want[i].rating, got[i].rating);
      same(p + ".position", want[i].position, got[i].position);
      mark(p, want[i].first_owner_mark, got[i].first_owner_mark);
      // Slot flags are fixed 18-byte arrays, so a flag counts as always read.
      flag(p + ".flag_pixels", drawn_flag(), got[i].flag_pixels.data(), true);
    }
  }

  void cards(const std::string& path, const std::vector<kv::scan::GridCard>& want,
             const std::vector<kv::scan::GridCard>& got) {
    if (want.size() != got.size()) {
      out.push_back(path + ": " + std::to_string(got.size()) + " cards read, " + std::to_string(want.size()) +
                    " expected");
      checked += want.size();
      return;
    }
    for (std::size_t i = 0; i < want.size(); ++i, ++checked) {
      const std::string p = path + "." + std::to_string(i);
      same(p + ".name", want[i].name, got[i].name);
      same(p + ".rating", want[i].rating, got[i].rating);
      same(p + ".position", want[i].position, got[i].position);
      same(p + ".points", want[i].points, got[i].points);
      mark(p, want[i].first_owner_mark, got[i].first_owner_mark);
      // A card's flag_pixels is an optional vector. It counts as read only when it holds exactly
      // 18 bytes, otherwise a drawn flag yields "no flag read".
      flag(p + ".flag_pixels", drawn_flag(), got[i].flag_pixels ? got[i].flag_pixels->data() : nullptr,
           got[i].flag_pixels && got[i].flag_pixels->size() == 18);
    }
  }

  // The path is used as a prefix as it stands, so callers pass "" or a prefix ending in a dot.
  void set(const std::string& path, const kv::scan::reads::Set& want, const kv::scan::reads::Set& got) {
    same(path + "name", want.name, got.name);
    same(path + "total", want.total, got.total);
    same(path + "base", want.base, got.base);
    same(path + "bonus", want.bonus, got.bonus);
    slots(path + "slots", want.slots, got.slots);
  }
};

}  // namespace

// Writes read, a text description of it, marks, and flags. Each flag is either null (not checked)
// or an array of 18 integers.
std::string expect_to_json(const Expect& e) {
  std::string out;
  kv::json::Writer w(out);
  w.begin_object();
  w.key("read");
  kv::scan::put(w, e.read);
  w.member("text", kv::scan::describe_screen_read(e.read));
  w.member("marks", e.marks);
  w.key("flags");
  w.begin_array();
  for (const auto& f : e.flags) {
    if (!f) {
      w.null();
      continue;
    }
    w.begin_array();
    for (const u8 b : *f) w.integer(b);
    w.end_array();
  }
  w.end_array();
  w.end_object();
  return out;
}

// JSON syntax errors come back from kv::json::parse. A ReadError raised while reading the members
// is returned as its text.
std::expected<Expect, std::string> parse_expect(std::string_view text) {
  const auto v = kv::json::parse(text);
  if (!v) return std::unexpected(v.error());
  try {
    ObjectIn in(*v);
    Expect e;
    in.required("read", e.read);
    in.optional("marks", e.marks);
    std::vector<std::optional<std::vector<u8>>> flags;
    in.optional("flags", flags);
    for (const auto& f : flags) {
      if (!f) {
        e.flags.emplace_back();
        continue;
      }
      // A flag must be null or exactly 18 byte values; any other length rejects the file.
      if (f->size() != 18) kv::json::fail("flags: expected 18 bytes");
      std::array<u8, 18> a{};
      std::copy(f->begin(), f->end(), a.begin());
      e.flags.push_back(a);
    }
    return e;
  } catch (const kv::json::ReadError& err) {
    return std::unexpected(err.text());
  }
}

// Yields an empty list when the read matches. A different kind of read gives a single "kind" line,
// because its fields cannot be compared.
std::vector<std::string> compare_read(const Expect& expect, const kv::scan::ScreenRead& actual, int flag_tolerance) {
  namespace reads = kv::scan::reads;
  std::vector<std::string> out;
  if (expect.read.index() != actual.index()) {
    out.push_back("kind: expected " + std::string(kv::scan::screen_read_kind(expect.read)) + ", read " +
                  std::string(kv::scan::screen_read_kind(actual)));
    return out;
  }
  Differ d{out, expect, flag_tolerance};
  std::visit(
      [&](const auto& want) {
        using T = std::decay_t<decltype(want)>;
        // std::get cannot fail here, since the indices matched above.
        const auto& got = std::get<T>(actual);
        if constexpr (std::is_same_v<T, reads::Set>) {
          d.set("", want, got);
        } else if constexpr (std::is_same_v<T, reads::Pending>) {
          d.same("name", want.name, got.name);
          // The selection is compared field by field only when both reads have one. A one-sided
          // selection gives a single message.
          if (want.selection.has_value() != got.selection.has_value())
            out.push_back(std::string("selection: ") + (want.selection ? "not read" : "read, none expected"));
          else if (want.selection)
            d.set("selection.", *want.selection, *got.selection);
        } else if constexpr (std::is_same_v<T, reads::Swap>) {
          d.same("name", want.name, got.name);
          d.same("details", want.details, got.details);
          d.cards("cards", want.cards, got.cards);
        } else if constexpr (std::is_same_v<T, reads::Cards>) {
          d.same("source", want.source, got.source);
          d.cards("cards", want.cards, got.cards);
        } else {
          // Other kinds are compared whole and reported as one line with both reads as JSON.
          if (!(want == got))
            out.push_back("expected " + kv::scan::screen_read_to_json(expect.read) + ", read " +
                          kv::scan::screen_read_to_json(actual));
        }
      },
      static_cast<const kv::scan::ReadVariant&>(expect.read));
  return out;
}

}  // namespace kvpages

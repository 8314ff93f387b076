// The compact snapshot.json writer. A save writes the whole record under the club-record lock,
// so it appends straight into a buffer: member names are constants copied as they stand, numbers
// are formatted in place, and plain ASCII texts are copied without a second look. A save hands
// the text to the file a piece at a time, so the buffer stays small and in the cache.
#include "store/snapshot_json.hpp"

#include <algorithm>
#include <cstring>
#include <functional>

#include "base/fs.hpp"

namespace kv::store {

namespace {

constexpr char two_digits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Appends to a string through a write position, growing it in large steps; the string is cut
// to what was written when the writer ends. With a sink, the string is a window instead: each
// time it fills up, what it holds goes to the sink and it starts over.
class Out {
 public:
  using Sink = std::function<bool(std::string_view)>;
  explicit Out(std::string& s) : s_(s), used_(s.size()) {}
  Out(std::string& s, Sink sink) : s_(s), used_(0), sink_(std::move(sink)) {}
  ~Out() { s_.resize(used_); }
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;

  // Hands what is left to the sink; false when any piece could not be taken.
  bool finish() {
    flush();
    return ok_;
  }

  void raw(std::string_view v) {
    std::memcpy(room(v.size()), v.data(), v.size());
    used_ += v.size();
  }
  // A literal: its length is known here, so the copy is a few moves.
  template <std::size_t N>
  [[gnu::always_inline]] void lit(const char (&text)[N]) {
    std::memcpy(room(N - 1), text, N - 1);
    used_ += N - 1;
  }
  void ch(char c) {
    *room(1) = c;
    ++used_;
  }
  void u(u64 v) {
    std::size_t n = 1;
    for (u64 rest = v; rest >= 10; rest /= 10) ++n;
    char* p = room(n) + n;
    used_ += n;
    while (v >= 100) {
      p -= 2;
      std::memcpy(p, two_digits + (v % 100) * 2, 2);
      v /= 100;
    }
    if (v >= 10) std::memcpy(p - 2, two_digits + v * 2, 2);
    else p[-1] = static_cast<char>('0' + v);
  }
  void str(std::string_view v) {
    // Texts are nearly always printable ASCII with nothing to escape; the rest go through the
    // JSON layer's exact escaping (control characters, invalid UTF-8 as U+FFFD).
    const bool plain = std::all_of(v.begin(), v.end(), [](char c) {
      const auto b = static_cast<unsigned char>(c);
      return b >= 0x20 && b < 0x80 && b != '"' && b != '\\';
    });
    if (plain) {
      char* p = room(v.size() + 2);
      p[0] = '"';
      std::memcpy(p + 1, v.data(), v.size());
      p[v.size() + 1] = '"';
      used_ += v.size() + 2;
      return;
    }
    std::string escaped;
    json::append_string(escaped, v);
    raw(escaped);
  }
  void f(f32 v) {
    std::string text;  // short enough to stay in the string's own storage
    json::append_float(text, v);
    raw(text);
  }

 private:
  [[gnu::always_inline]] char* room(std::size_t n) {
    if (s_.size() - used_ < n) [[unlikely]]
      make_room(n);
    return s_.data() + used_;
  }
  [[gnu::noinline]] void make_room(std::size_t n) {
    if (sink_ && used_ > 0) flush();
    if (s_.size() - used_ < n) s_.resize(std::max({s_.capacity(), s_.size() * 2, used_ + n + 4096}));
  }
  void flush() {
    if (!sink_) return;
    // After a failed piece the rest is still made (cheaply) but no longer handed on.
    if (ok_ && used_ > 0) ok_ = sink_(std::string_view(s_.data(), used_));
    used_ = 0;
  }
  std::string& s_;
  std::size_t used_;
  Sink sink_;
  bool ok_ = true;
};

// Declared up front: the templates reach each other and the records through ordinary lookup.
template <class T> void put_value(Out& out, const std::optional<T>& v);
template <class T> void put_value(Out& out, const std::vector<T>& v);
template <class T> void put_value(Out& out, const std::set<T>& v);
template <class T> void put_value(Out& out, const std::map<u64, T>& m);
template <class T> void put_value(Out& out, const std::map<std::string, T>& m);
void put_value(Out& out, const Item& x);
void put_value(Out& out, const GalleryCard& x);
void put_value(Out& out, const SlotObs& x);
void put_value(Out& out, const SetObs& x);
void put_value(Out& out, const Price& x);
void put_value(Out& out, const ListObs& x);
void put_value(Out& out, const SummaryObs& x);
void put_value(Out& out, const FlagSample& x);
void put_value(Out& out, const Acquired& x);

void put_value(Out& out, bool b) {
  if (b) out.lit("true");
  else out.lit("false");
}
void put_value(Out& out, u64 v) { out.u(v); }
void put_value(Out& out, u32 v) { out.u(v); }
void put_value(Out& out, u8 v) { out.u(v); }
void put_value(Out& out, f32 v) { out.f(v); }
void put_value(Out& out, const std::string& s) { out.str(s); }
void put_value(Out& out, const U32Pair& p) {
  out.ch('[');
  out.u(p.first);
  out.ch(',');
  out.u(p.second);
  out.ch(']');
}

template <class T>
void put_value(Out& out, const std::optional<T>& v) {
  if (v) put_value(out, *v);
  else out.lit("null");
}

template <class Range>
void put_array(Out& out, const Range& r) {
  out.ch('[');
  bool first = true;
  for (const auto& e : r) {
    if (!first) out.ch(',');
    first = false;
    put_value(out, e);
  }
  out.ch(']');
}

template <class T>
void put_value(Out& out, const std::vector<T>& v) {
  put_array(out, v);
}

template <class T>
void put_value(Out& out, const std::set<T>& v) {
  put_array(out, v);
}

template <class T>
void put_value(Out& out, const std::map<u64, T>& m) {
  out.ch('{');
  bool first = true;
  for (const auto& [k, v] : m) {
    if (first) out.ch('"');
    else out.lit(",\"");
    first = false;
    out.u(k);
    out.lit("\":");
    put_value(out, v);
  }
  out.ch('}');
}

template <class T>
void put_value(Out& out, const std::map<std::string, T>& m) {
  out.ch('{');
  bool first = true;
  for (const auto& [k, v] : m) {
    if (!first) out.ch(',');
    first = false;
    out.str(k);
    out.ch(':');
    put_value(out, v);
  }
  out.ch('}');
}

// `prefix` is the member's name with its punctuation: "{\"id\":" for the first, ",\"x\":" after.
template <std::size_t N, class T>
void member(Out& out, const char (&prefix)[N], const T& v) {
  out.lit(prefix);
  put_value(out, v);
}

void put_value(Out& out, const Item& x) {
  member(out, "{\"id\":", x.id);
  member(out, ",\"asset_id\":", x.asset_id);
  member(out, ",\"rating\":", x.rating);
  member(out, ",\"position\":", x.position);
  member(out, ",\"item_type\":", x.item_type);
  member(out, ",\"untradeable\":", x.untradeable);
  member(out, ",\"name\":", x.name);
  member(out, ",\"grading_score\":", x.grading_score);
  member(out, ",\"league_id\":", x.league_id);
  member(out, ",\"team_id\":", x.team_id);
  member(out, ",\"nation_id\":", x.nation_id);
  member(out, ",\"rareflag\":", x.rareflag);
  member(out, ",\"last_seen\":", x.last_seen);
  out.ch('}');
}

void put_value(Out& out, const GalleryCard& x) {
  member(out, "{\"def_id\":", x.def_id);
  member(out, ",\"score\":", x.score);
  member(out, ",\"collected\":", x.collected);
  member(out, ",\"rating\":", x.rating);
  member(out, ",\"rareflag\":", x.rareflag);
  member(out, ",\"league\":", x.league);
  member(out, ",\"team\":", x.team);
  member(out, ",\"nation\":", x.nation);
  member(out, ",\"name\":", x.name);
  member(out, ",\"position\":", x.position);
  member(out, ",\"weak_foot\":", x.weak_foot);
  member(out, ",\"skill_moves\":", x.skill_moves);
  if (!x.positions.empty()) member(out, ",\"positions\":", x.positions);
  member(out, ",\"team_name\":", x.team_name);
  member(out, ",\"holo\":", x.holo);
  out.ch('}');
}

void put_value(Out& out, const SlotObs& x) {
  member(out, "{\"points\":", x.points);
  member(out, ",\"rating\":", x.rating);
  member(out, ",\"position\":", x.position);
  member(out, ",\"first_owner\":", x.first_owner);
  member(out, ",\"flag\":", x.flag);
  member(out, ",\"uncertain\":", x.uncertain);
  out.ch('}');
}

void put_value(Out& out, const SetObs& x) {
  member(out, "{\"slots\":", x.slots);
  member(out, ",\"verified\":", x.verified);
  member(out, ",\"total\":", x.total);
  member(out, ",\"base\":", x.base);
  member(out, ",\"bonus\":", x.bonus);
  member(out, ",\"lineup_at\":", x.lineup_at);
  member(out, ",\"unselected\":", x.unselected);
  member(out, ",\"identified\":", x.identified);
  member(out, ",\"ambiguous\":", x.ambiguous);
  member(out, ",\"unnamed\":", x.unnamed);
  member(out, ",\"user_swapped\":", x.user_swapped);
  out.ch('}');
}

void put_value(Out& out, const Price& x) {
  member(out, "{\"bin\":", x.bin);
  member(out, ",\"listings\":", x.listings);
  member(out, ",\"at\":", x.at);
  member(out, ",\"avg\":", x.avg);
  out.ch('}');
}

void put_value(Out& out, const ListObs& x) {
  member(out, "{\"score\":", x.score);
  member(out, ",\"filled\":", x.filled);
  member(out, ",\"at\":", x.at);
  out.ch('}');
}

void put_value(Out& out, const SummaryObs& x) {
  member(out, "{\"level\":", x.level);
  member(out, ",\"score\":", x.score);
  member(out, ",\"categories\":", x.categories);
  member(out, ",\"sets\":", x.sets);
  member(out, ",\"s_ranks\":", x.s_ranks);
  member(out, ",\"items\":", x.items);
  member(out, ",\"holographic\":", x.holographic);
  member(out, ",\"first_owner\":", x.first_owner);
  member(out, ",\"at\":", x.at);
  out.ch('}');
}

void put_value(Out& out, const FlagSample& x) {
  member(out, "{\"sig\":", x.sig);
  member(out, ",\"n\":", x.n);
  out.ch('}');
}

void put_value(Out& out, const Acquired& x) {
  member(out, "{\"source\":", x.source);
  member(out, ",\"at\":", x.at);
  out.ch('}');
}

void put_value(Out& out, const Snapshot& x) {
  member(out, "{\"schema\":", x.schema);
  member(out, ",\"synced_at\":", x.synced_at);
  member(out, ",\"items\":", x.items);
  member(out, ",\"endpoints\":", x.endpoints);
  member(out, ",\"first_owner\":", x.first_owner);
  member(out, ",\"first_owner_manual\":", x.first_owner_manual);
  member(out, ",\"first_owner_club_no\":", x.first_owner_club_no);
  member(out, ",\"owners_replayed\":", x.owners_replayed);
  member(out, ",\"first_owner_scanned\":", x.first_owner_scanned);
  member(out, ",\"first_owner_version\":", x.first_owner_version);
  member(out, ",\"set_obs\":", x.set_obs);
  member(out, ",\"gallery\":", x.gallery);
  member(out, ",\"gallery_synced_at\":", x.gallery_synced_at);
  member(out, ",\"team_links\":", x.team_links);
  member(out, ",\"prices\":", x.prices);
  member(out, ",\"set_list\":", x.set_list);
  member(out, ",\"summary\":", x.summary);
  member(out, ",\"flags\":", x.flags);
  member(out, ",\"card_flags\":", x.card_flags);
  member(out, ",\"acquired\":", x.acquired);
  member(out, ",\"fo_detector\":", x.fo_detector);
  out.ch('}');
}

template <class T>
void put_record(json::Writer& w, const T& x) {
  std::string text;
  {
    Out out(text);
    put_value(out, x);
  }
  w.raw(text);
}

}  // namespace

void append_snapshot_json(std::string& out, const Snapshot& s) {
  Out o(out);
  put_value(o, s);
}

bool write_snapshot_json(int fd, const Snapshot& s) {
  std::string window(std::size_t{256} << 10, '\0');
  Out out(window, [fd](std::string_view piece) { return write_all(fd, piece); });
  put_value(out, s);
  return out.finish();
}

std::string snapshot_to_json(const Snapshot& s) {
  std::string out;
  // Roughly what a record of this size takes, so the buffer grows once or not at all.
  out.reserve(128 + s.items.size() * 300 + s.gallery.size() * 330 + s.prices.size() * 70 + s.set_obs.size() * 2000);
  append_snapshot_json(out, s);
  return out;
}

void put(json::Writer& w, const Item& x) { put_record(w, x); }
void put(json::Writer& w, const GalleryCard& x) { put_record(w, x); }
void put(json::Writer& w, const SlotObs& x) { put_record(w, x); }
void put(json::Writer& w, const SetObs& x) { put_record(w, x); }
void put(json::Writer& w, const Price& x) { put_record(w, x); }
void put(json::Writer& w, const ListObs& x) { put_record(w, x); }
void put(json::Writer& w, const SummaryObs& x) { put_record(w, x); }
void put(json::Writer& w, const FlagSample& x) { put_record(w, x); }
void put(json::Writer& w, const Acquired& x) { put_record(w, x); }
void put(json::Writer& w, const Snapshot& x) { put_record(w, x); }

}  // namespace kv::store

// The JSON layer every module reads and writes through.
//
// Reading: `parse` takes outside text strictly (one value, no byte-order mark, no duplicate
// member anywhere, nesting at most 128 deep) into a `Value`; `read<T>` then maps a value onto a
// record with exact integer kinds, required and optional members and the reader's own error
// texts. Members nobody asked for are skipped.
//
// Writing: `Writer` streams a record in its declared member order; `dump` writes a `Value`, whose
// objects keep their members in ascending name order (objects built member by member). Both
// escape strings exactly, turn invalid UTF-8 into U+FFFD and never write a number the reader
// would refuse (non-finite floats are clamped).
#pragma once

#include <charconv>
#include <concepts>
#include <expected>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/types.hpp"

namespace kv::json {

using Value = nlohmann::json;

inline constexpr std::size_t max_depth = 128;

// ---------------------------------------------------------------------------------------------
// Parsing

// Parses one JSON value. White space around it is allowed; anything else after it is refused.
// Error texts describe the fault, e.g. `duplicate member "items"` or
// `parse error at line 1, column 7: syntax error while parsing value - ...`.
std::expected<Value, std::string> parse(std::string_view text);

// For a text that `parse` accepted: the text of the top-level object's member `name` exactly as
// it stands, when it holds no white space outside strings (so it is compact JSON as the writers
// write it, up to member order); none when the member is absent or not compact.
std::optional<std::string_view> compact_member_text(std::string_view document, std::string_view name);

// An unsigned 64-bit id written as an object key: decimal digits, no sign, no leading zeros.
std::optional<u64> parse_id_key(std::string_view key);

// ---------------------------------------------------------------------------------------------
// Reading values into records

// Thrown inside the reader only; `read` turns it into an error value.
struct ReadError {
  std::string path;  // "items.12.rating"
  std::string what;  // "expected an unsigned 32-bit integer"
  std::string text() const { return path.empty() ? what : path + ": " + what; }
};

[[noreturn]] void fail(std::string what);

// Names of the kinds, as used in error texts.
template <class T>
constexpr const char* kind_name() {
  if constexpr (std::is_same_v<T, bool>) return "true or false";
  else if constexpr (std::is_same_v<T, u64>) return "an unsigned 64-bit integer";
  else if constexpr (std::is_same_v<T, u32>) return "an unsigned 32-bit integer";
  else if constexpr (std::is_same_v<T, u16>) return "an unsigned 16-bit integer";
  else if constexpr (std::is_same_v<T, u8>) return "an integer from 0 to 255";
  else if constexpr (std::is_same_v<T, i64>) return "a signed 64-bit integer";
  else if constexpr (std::is_same_v<T, i32>) return "a signed 32-bit integer";
  else if constexpr (std::is_floating_point_v<T>) return "a number";
  else if constexpr (std::is_same_v<T, std::string>) return "a string";
  else return "a value";
}

// Declarations first, so containers of containers find each other.
template <class T> void get(const Value& v, std::optional<T>& out);
template <class T> void get(const Value& v, std::vector<T>& out);
template <class T> void get(const Value& v, std::set<T>& out);
template <class T> void get(const Value& v, std::map<std::string, T>& out);
template <class T> void get(const Value& v, std::map<u64, T>& out);

// Integers: no fraction, no exponent, within range; unsigned kinds take no sign at all ("-0" too).
template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
void get(const Value& v, T& out) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<u64>();
    if (u > static_cast<u64>(std::numeric_limits<T>::max())) fail(std::string("expected ") + kind_name<T>());
    out = static_cast<T>(u);
    return;
  }
  if constexpr (std::is_signed_v<T>) {
    if (v.is_number_integer()) {
      const auto s = v.get<i64>();
      if (s < static_cast<i64>(std::numeric_limits<T>::min()) || s > static_cast<i64>(std::numeric_limits<T>::max()))
        fail(std::string("expected ") + kind_name<T>());
      out = static_cast<T>(s);
      return;
    }
  }
  fail(std::string("expected ") + kind_name<T>());
}

void get(const Value& v, bool& out);
void get(const Value& v, std::string& out);
// Any JSON number; a float refuses values it cannot hold.
void get(const Value& v, double& out);
void get(const Value& v, float& out);
// The value itself (for members kept as raw JSON).
inline void get(const Value& v, Value& out) { out = v; }

template <class T>
void get(const Value& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return;
  }
  T x{};
  get(v, x);
  out = std::move(x);
}

// Runs f with the path segment added to any error it raises.
template <class F>
void within(std::string_view segment, F&& f) {
  try {
    f();
  } catch (ReadError& e) {
    e.path = e.path.empty() ? std::string(segment) : std::string(segment) + "." + e.path;
    throw;
  }
}

template <class T>
void get(const Value& v, std::vector<T>& out) {
  if (!v.is_array()) fail("expected an array");
  out.clear();
  out.reserve(v.size());
  std::size_t i = 0;
  for (const auto& e : v) {
    within(std::to_string(i++), [&] { get(e, out.emplace_back()); });
  }
}

// A set of ids or texts written as an array; repeats are merged.
template <class T>
void get(const Value& v, std::set<T>& out) {
  if (!v.is_array()) fail("expected an array");
  out.clear();
  std::size_t i = 0;
  for (const auto& e : v) {
    within(std::to_string(i++), [&] {
      T x{};
      get(e, x);
      out.insert(std::move(x));
    });
  }
}

// Objects keyed by text.
template <class T>
void get(const Value& v, std::map<std::string, T>& out) {
  if (!v.is_object()) fail("expected an object");
  out.clear();
  for (const auto& [k, e] : v.items()) {
    within(k, [&] { get(e, out[k]); });
  }
}

// Objects keyed by ids written as decimal text.
template <class T>
void get(const Value& v, std::map<u64, T>& out) {
  if (!v.is_object()) fail("expected an object");
  out.clear();
  for (const auto& [k, e] : v.items()) {
    const auto id = parse_id_key(k);
    if (!id) fail("key \"" + k + "\" is not an id");
    within(k, [&] { get(e, out[*id]); });
  }
}

// Reads the members of one object. Records implement `void get(const Value&, Record&)` with it:
//
//   void get(const Value& v, Item& x) {
//     ObjectIn in(v);
//     in.required("id", x.id);
//     in.optional("rating", x.rating);   // absent: x.rating keeps its default
//   }
class ObjectIn {
 public:
  explicit ObjectIn(const Value& v) : v_(v) {
    if (!v.is_object()) fail("expected an object");
  }
  const Value& value() const { return v_; }
  const Value* find(std::string_view name) const {
    auto it = v_.find(name);
    return it == v_.end() ? nullptr : &*it;
  }
  bool has(std::string_view name) const { return find(name) != nullptr; }

  template <class T>
  void required(std::string_view name, T& out) const {
    const Value* m = find(name);
    if (!m) fail("missing member \"" + std::string(name) + "\"");
    within(name, [&] { get(*m, out); });
  }
  // Absent: out keeps what it holds. Null counts as absent only for std::optional members.
  template <class T>
  void optional(std::string_view name, T& out) const {
    const Value* m = find(name);
    if (!m) return;
    within(name, [&] { get(*m, out); });
  }

 private:
  const Value& v_;
};

// Reads a whole value into T, or the reader's error text.
template <class T>
std::expected<T, std::string> read(const Value& v) {
  try {
    T out{};
    get(v, out);
    return out;
  } catch (const ReadError& e) {
    return std::unexpected(e.text());
  }
}

// Parses text and reads it into T.
template <class T>
std::expected<T, std::string> read_text(std::string_view text) {
  auto v = parse(text);
  if (!v) return std::unexpected(std::move(v.error()));
  return read<T>(*v);
}

// ---------------------------------------------------------------------------------------------
// Writing

// Appends a JSON string with exact escaping: \" \\ \b \f \n \r \t, \u00xx (lower-case hex) for
// other control characters, everything else as UTF-8 with invalid bytes as U+FFFD.
void append_string(std::string& out, std::string_view s);
// Shortest text that reads back as the same value; whole numbers keep ".0"; non-finite values
// are clamped (NaN to 0, infinities to the largest finite value of the type).
void append_double(std::string& out, double d);
void append_float(std::string& out, float f);

// Streams JSON in the order of the calls; commas are placed by the writer.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void begin_object() { prefix(); out_ += '{'; first_.push_back(true); }
  void end_object() { out_ += '}'; first_.pop_back(); }
  void begin_array() { prefix(); out_ += '['; first_.push_back(true); }
  void end_array() { out_ += ']'; first_.pop_back(); }
  void key(std::string_view k) {
    prefix();
    append_string(out_, k);
    out_ += ':';
    after_key_ = true;
  }
  void id_key(u64 id) {
    prefix();
    out_ += '"';
    out_ += std::to_string(id);
    out_ += "\":";
    after_key_ = true;
  }
  void null() { prefix(); out_ += "null"; }
  void boolean(bool b) { prefix(); out_ += b ? "true" : "false"; }
  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
  void integer(T n) {
    prefix();
    char buf[24];
    out_.append(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
  }
  void number(double d) { prefix(); append_double(out_, d); }
  void number(float f) { prefix(); append_float(out_, f); }
  void string(std::string_view s) { prefix(); append_string(out_, s); }
  // Writes an already-serialised JSON value as it stands.
  void raw(std::string_view json) { prefix(); out_ += json; }

  template <class T>
  void member(std::string_view k, const T& v);

  std::string& out() { return out_; }

 private:
  void prefix() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (!first_.empty()) {
      if (!first_.back()) out_ += ',';
      first_.back() = false;
    }
  }
  std::string& out_;
  std::vector<bool> first_;
  bool after_key_ = false;
};

class Writer;
template <class T> void put(Writer& w, const std::optional<T>& v);
template <class T> void put(Writer& w, const std::vector<T>& v);
template <class T> void put(Writer& w, const std::set<T>& v);
template <class T> void put(Writer& w, const std::map<std::string, T>& m);
template <class T> void put(Writer& w, const std::map<u64, T>& m);

// Generic writers. Records add `void put(Writer&, const Record&)` in their own namespace.
inline void put(Writer& w, bool b) { w.boolean(b); }
template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
void put(Writer& w, T n) {
  w.integer(n);
}
inline void put(Writer& w, double d) { w.number(d); }
inline void put(Writer& w, float f) { w.number(f); }
inline void put(Writer& w, std::string_view s) { w.string(s); }
inline void put(Writer& w, const std::string& s) { w.string(s); }
inline void put(Writer& w, const char* s) { w.string(s); }
void put(Writer& w, const Value& v);

template <class T>
void put(Writer& w, const std::optional<T>& v) {
  if (v) put(w, *v);
  else w.null();
}
template <class T>
void put(Writer& w, const std::vector<T>& v) {
  w.begin_array();
  for (const auto& e : v) put(w, e);
  w.end_array();
}
template <class T>
void put(Writer& w, const std::set<T>& v) {
  w.begin_array();
  for (const auto& e : v) put(w, e);
  w.end_array();
}
template <class T>
void put(Writer& w, const std::map<std::string, T>& m) {
  w.begin_object();
  for (const auto& [k, v] : m) {
    w.key(k);
    put(w, v);
  }
  w.end_object();
}
template <class T>
void put(Writer& w, const std::map<u64, T>& m) {
  w.begin_object();
  for (const auto& [k, v] : m) {
    w.id_key(k);
    put(w, v);
  }
  w.end_object();
}

template <class T>
void Writer::member(std::string_view k, const T& v) {
  key(k);
  put(*this, v);
}

// Serialises anything with a `put` overload, compactly.
template <class T>
std::string to_string(const T& v) {
  std::string out;
  Writer w(out);
  put(w, v);
  return out;
}

// Writes a Value compactly; its objects come out in ascending member-name (byte) order.
std::string dump(const Value& v);

}  // namespace kv::json

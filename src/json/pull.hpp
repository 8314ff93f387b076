// A pull reader over JSON text. It never builds a document: callers ask for the value they
// expect next and get it, or a `ReadError` naming what was wrong and where.
//
// Two modes. The lenient one, for the program's own files, reads over members nobody asked for
// without looking at them twice. The strict one takes exactly the texts `parse` takes: it also
// refuses a member name given twice in one object (compared after unescaping) and a number beyond
// a double's range, keeps every member name valid as long as the reader lives, and notes white
// space between tokens (so a caller can tell a compact value).
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "base/types.hpp"
#include "json/json.hpp"

namespace kv::json {

// For a well-formed JSON number whose value std::from_chars finds beyond a double's range:
// whether it is so close to zero that it reads as zero (rather than too large).
bool number_underflows(const char* s, const char* e);

// A value that is neither an object nor an array.
struct Scalar {
  enum class Kind : u8 { null, boolean, number, string };
  Kind kind = Kind::null;
  bool flag = false;            // a boolean's value
  std::optional<u64> unsigned_number;  // a number's value when it is an unsigned 64-bit integer
  std::string_view text;        // a string, unescaped; valid until the next string is read
};

template <bool Strict>
class PullReader {
 public:
  explicit PullReader(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  [[noreturn]] void syntax(std::string_view what) const {
    fail("malformed JSON at byte " + std::to_string(p_ - begin_) + ": " + std::string(what));
  }

  void ws() {
    const char* from = p_;
    while (p_ < end_ && is_ws(*p_)) ++p_;
    if constexpr (Strict) spaced_ = spaced_ || p_ != from;
  }
  bool at_end() {
    ws();
    return p_ == end_;
  }
  // The next significant character, 0 at the end of the input.
  char peek() {
    ws();
    return p_ < end_ ? *p_ : '\0';
  }
  // Where the next significant character is (after a peek), or where the last value ended.
  const char* position() const { return p_; }

  // Whether white space was read over since the last call of clear_spaced (strict mode only).
  bool spaced() const { return spaced_; }
  void clear_spaced() { spaced_ = false; }

  // Consumes "null" when it comes next.
  bool take_null() {
    if (peek() != 'n') return false;
    literal("null");
    return true;
  }

  // Calls member(name) for each member; member must read the value. In strict mode the name stays
  // valid as long as the reader lives.
  template <class F>
  void object(F&& member) {
    if (peek() != '{') fail("expected an object");
    ++p_;
    enter();
    if constexpr (Strict) open_names();
    if (peek() == '}') {
      ++p_;
      leave_object();
      return;
    }
    for (;;) {
      if (peek() != '"') syntax("expected a member name");
      std::string_view k = string_view_of_next();
      if constexpr (Strict) k = add_name(k);
      if (peek() != ':') syntax("expected ':'");
      ++p_;
      member(k);
      const char c = peek();
      if (c == ',') {
        ++p_;
        continue;
      }
      if (c != '}') syntax("expected ',' or '}'");
      ++p_;
      break;
    }
    leave_object();
  }

  template <class F>
  void array(F&& element) {
    if (peek() != '[') fail("expected an array");
    ++p_;
    enter();
    if (peek() == ']') {
      ++p_;
      --depth_;
      return;
    }
    for (std::size_t i = 0;; ++i) {
      element(i);
      const char c = peek();
      if (c == ',') {
        ++p_;
        continue;
      }
      if (c != ']') syntax("expected ',' or ']'");
      ++p_;
      break;
    }
    --depth_;
  }

  bool boolean() {
    const char c = peek();
    if (c == 't') {
      literal("true");
      return true;
    }
    if (c == 'f') {
      literal("false");
      return false;
    }
    fail("expected true or false");
  }

  // A plain unsigned integer no greater than max: digits only, no sign, fraction or exponent.
  u64 unsigned_int(u64 max, const char* kind) {
    const char c = peek();
    if (c < '0' || c > '9') {
      if (c == '-' || c == 't' || c == 'f' || c == 'n' || c == '"' || c == '{' || c == '[')
        fail(std::string("expected ") + kind);
      syntax("expected a value");
    }
    const char* start = p_;
    u64 v = 0;
    bool overflow = false;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
      const u64 d = static_cast<u64>(*p_ - '0');
      if (v > (std::numeric_limits<u64>::max() - d) / 10) overflow = true;
      v = v * 10 + d;
      ++p_;
    }
    if (p_ - start > 1 && *start == '0') syntax("leading zero in a number");
    if (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) {
      p_ = start;
      skip_number();
      fail(std::string("expected ") + kind);
    }
    if (overflow || v > max) fail(std::string("expected ") + kind);
    return v;
  }

  // Any JSON number as a 32-bit float, correctly rounded; refuses values beyond the float range
  // (those that round to the largest float are taken).
  f32 float_number() {
    const char c = peek();
    if (c != '-' && (c < '0' || c > '9')) {
      if (c == 't' || c == 'f' || c == 'n' || c == '"' || c == '{' || c == '[') fail("expected a number");
      syntax("expected a value");
    }
    const char* start = p_;
    skip_number();
    f32 v = 0;
    const auto [ptr, ec] = std::from_chars(start, p_, v);
    if (ec == std::errc::result_out_of_range) {
      // Either beyond the range (refused) or so small that it rounds to zero (taken as such).
      const std::string copy(start, p_);
      v = std::strtof(copy.c_str(), nullptr);
      if (!std::isfinite(v)) fail("number out of range");
    } else if (ec != std::errc() || ptr != p_) {
      syntax("malformed number");
    }
    return v;
  }

  // A string value, its escapes decoded.
  std::string string() {
    if (peek() != '"') fail("expected a string");
    return std::string(string_view_of_next());
  }

  // A value known to be neither an object nor an array (after a peek).
  Scalar scalar() {
    Scalar s;
    switch (peek()) {
      case '"':
        s.kind = Scalar::Kind::string;
        s.text = string_view_of_next();
        return s;
      case 't':
      case 'f':
        s.kind = Scalar::Kind::boolean;
        s.flag = boolean();
        return s;
      case 'n': literal("null"); return s;
      default:
        s.kind = Scalar::Kind::number;
        s.unsigned_number = number();
        return s;
    }
  }

  // Reads over one well-formed value of any kind.
  void skip() {
    const char c = peek();
    switch (c) {
      case '{':
        object([&](std::string_view) { skip(); });
        return;
      case '[':
        array([&](std::size_t) { skip(); });
        return;
      case '"':
        (void)string_view_of_next();
        return;
      case 't': literal("true"); return;
      case 'f': literal("false"); return;
      case 'n': literal("null"); return;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          skip_number();
          return;
        }
        syntax(p_ == end_ ? "unexpected end of input" : "expected a value");
    }
  }

 private:
  static bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  void enter() {
    if (++depth_ > json::max_depth) syntax("nesting deeper than 128 levels");
  }

  void literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
      syntax("expected a value");
    p_ += word.size();
  }

  // Any number at p_: its value when it is a plain unsigned 64-bit integer, else none.
  std::optional<u64> number() {
    const char* start = p_;
    if (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
      u64 v = 0;
      bool overflow = false;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
        const u64 d = static_cast<u64>(*p_ - '0');
        if (v > (std::numeric_limits<u64>::max() - d) / 10) overflow = true;
        v = v * 10 + d;
        ++p_;
      }
      if (p_ - start > 1 && *start == '0') syntax("leading zero in a number");
      if (!overflow && (p_ == end_ || (*p_ != '.' && *p_ != 'e' && *p_ != 'E'))) return v;
      p_ = start;
    }
    skip_number();
    return std::nullopt;
  }

  void skip_number() {
    const char* start = p_;
    const auto digits = [&] {
      const char* s = p_;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      if (p_ == s) syntax("malformed number");
      return p_ - s;
    };
    if (p_ < end_ && *p_ == '-') ++p_;
    const char* int_start = p_;
    bool integral = true;
    if (digits() > 1 && *int_start == '0') syntax("leading zero in a number");
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      integral = false;
      digits();
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      integral = false;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      digits();
    }
    if constexpr (Strict) {
      // What `parse` keeps as a 64-bit integer is in range; anything else must fit a double.
      if (integral) {
        u64 u = 0;
        i64 i = 0;
        if (std::from_chars(start, p_, u).ec == std::errc() || std::from_chars(start, p_, i).ec == std::errc()) return;
      }
      double d = 0;
      if (std::from_chars(start, p_, d).ec == std::errc::result_out_of_range && !number_underflows(start, p_)) {
        p_ = start;
        syntax("number out of range");
      }
    }
  }

  unsigned hex4() {
    if (end_ - p_ < 4) syntax("truncated \\u escape");
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hex_digit_value(*p_++);
      if (h < 0) syntax("malformed \\u escape");
      v = v * 16 + static_cast<unsigned>(h);
    }
    return v;
  }

  // The string starting at the opening quote. Without escapes the view points into the input;
  // with them it points into a scratch buffer that the next string call reuses.
  std::string_view string_view_of_next() {
    ++p_;  // the opening quote
    const char* start = p_;
    for (;;) {
      if (p_ == end_) syntax("unterminated string");
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        const std::string_view s(start, static_cast<std::size_t>(p_ - start));
        ++p_;
        escaped_ = false;
        return s;
      }
      if (c == '\\') break;
      if (c < 0x20) syntax("control character in a string");
      if (c < 0x80) {
        ++p_;
        continue;
      }
      const std::size_t n = utf8_sequence_length(std::string_view(p_, static_cast<std::size_t>(end_ - p_)));
      if (n == 0) syntax("invalid UTF-8 in a string");
      p_ += n;
    }
    escaped_ = true;
    scratch_.assign(start, p_);
    for (;;) {
      if (p_ == end_) syntax("unterminated string");
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return scratch_;
      }
      if (c < 0x20) syntax("control character in a string");
      if (c >= 0x80) {
        const std::size_t n = utf8_sequence_length(std::string_view(p_, static_cast<std::size_t>(end_ - p_)));
        if (n == 0) syntax("invalid UTF-8 in a string");
        scratch_.append(p_, n);
        p_ += n;
        continue;
      }
      if (c != '\\') {
        scratch_ += static_cast<char>(c);
        ++p_;
        continue;
      }
      ++p_;
      if (p_ == end_) syntax("unterminated string");
      switch (*p_++) {
        case '"': scratch_ += '"'; break;
        case '\\': scratch_ += '\\'; break;
        case '/': scratch_ += '/'; break;
        case 'b': scratch_ += '\b'; break;
        case 'f': scratch_ += '\f'; break;
        case 'n': scratch_ += '\n'; break;
        case 'r': scratch_ += '\r'; break;
        case 't': scratch_ += '\t'; break;
        case 'u': {
          unsigned cp = hex4();
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') syntax("lone surrogate in a \\u escape");
            p_ += 2;
            const unsigned low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) syntax("lone surrogate in a \\u escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            syntax("lone surrogate in a \\u escape");
          }
          append_utf8(scratch_, cp);
          break;
        }
        default: --p_; syntax("unknown escape in a string");
      }
    }
  }

  // ---- strict mode: the member names of the objects being read ----

  struct Name {
    std::string_view text;
    u64 hash;
  };
  struct NameFrame {
    std::size_t first;  // index in names_
    u64 seen[4];        // a 256-bit filter of the names' hashes
    // The names of an object too large for the filter to spare comparisons (an object keyed by
    // ids, say): without it every name would be compared with all before it.
    std::unique_ptr<std::set<std::string_view>> many;
  };
  static constexpr std::size_t filtered_names = 64;

  static u64 name_hash(std::string_view s) {
    // The first and the last eight bytes and the length; a collision only costs a comparison.
    u64 a = 0;
    u64 b = 0;
    std::memcpy(&a, s.data(), std::min<std::size_t>(s.size(), 8));
    if (s.size() > 8) std::memcpy(&b, s.data() + s.size() - std::min<std::size_t>(s.size() - 8, 8), std::min<std::size_t>(s.size() - 8, 8));
    u64 h = (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full) ^ s.size();
    return h ^ (h >> 29);
  }

  void open_names() { frames_.push_back({names_.size(), {0, 0, 0, 0}, nullptr}); }

  std::string_view add_name(std::string_view k) {
    NameFrame& f = frames_.back();
    if (f.many || names_.size() - f.first == filtered_names) {
      if (!f.many) {
        f.many = std::make_unique<std::set<std::string_view>>();
        for (std::size_t i = f.first; i < names_.size(); ++i) f.many->insert(names_[i].text);
      }
      if (escaped_) k = escaped_names_.emplace_back(k);
      if (!f.many->insert(k).second) fail("duplicate member \"" + utf8_sanitized(k) + "\"");
      return k;
    }
    const u64 h = name_hash(k);
    const unsigned bit = static_cast<unsigned>(h >> 56);
    u64& word = f.seen[bit >> 6];
    const u64 mask = u64{1} << (bit & 63);
    if (word & mask) {
      for (std::size_t i = f.first; i < names_.size(); ++i) {
        if (names_[i].hash == h && names_[i].text == k) fail("duplicate member \"" + utf8_sanitized(k) + "\"");
      }
    }
    word |= mask;
    if (escaped_) k = escaped_names_.emplace_back(k);
    names_.push_back({k, h});
    return k;
  }

  void leave_object() {
    --depth_;
    if constexpr (Strict) {
      names_.resize(frames_.back().first);
      frames_.pop_back();
    }
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  std::size_t depth_ = 0;
  std::string scratch_;
  bool escaped_ = false;  // the last string read points into scratch_
  bool spaced_ = false;
  std::vector<Name> names_;
  std::vector<NameFrame> frames_;
  std::deque<std::string> escaped_names_;  // names with escapes, kept until the reader ends
};

using Cursor = PullReader<false>;
using StrictCursor = PullReader<true>;

}  // namespace kv::json

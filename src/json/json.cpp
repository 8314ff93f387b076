/*
 * Reads and writes JSON with nlohmann's Value type. parse rejects a leading byte-order mark and
 * then runs Reader, which builds the Value in place, enforces max_depth and unique member names,
 * checks UTF-8 and surrogate pairs, and reports the first error. Writing goes through
 * append_value, append_string and append_floating, which produce compact text with control bytes
 * escaped and invalid UTF-8 bytes replaced. compact_member_text takes one member's raw text out of
 * a document without parsing it. The get overloads convert Values and throw ReadError through fail
 * on a wrong type or range.
 */
#include "json/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/text.hpp"
#include "json/pull.hpp"

namespace kv::json {

namespace {

// A strict recursive-descent reader that builds the document in place. nlohmann's own lexer
// reads one character at a time through an input adapter and lacks the checks we need (duplicate
// members, the nesting limit); this one scans runs of plain bytes at once, which matters for the
// multi-megabyte pages the extension forwards.
class Reader {
 public:
  // begin_ stays at the start so that fail can count lines, p_ is the cursor and end_ is one past
  // the last byte; the text must outlive the Reader.
  explicit Reader(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  bool document(Value& out) {
    // The top-level value is read at depth 0; anything but white space after it is an error.
    if (!value(out, 0)) return false;
    skip_ws();
    if (p_ != end_) return fail("unexpected character after the value");
    return true;
  }

  std::string error;

 private:
  static bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  void skip_ws() {
    while (p_ < end_ && is_ws(*p_)) ++p_;
  }

  // "parse error at line L, column C: what", the position being the offending byte's.
  bool fail(std::string_view what) {
    // It rescans from the start, which happens once per parse, since every caller stops at the
    // first failure. Columns count bytes: after a two-byte "é" at the start of a line, the next
    // byte is column 3.
    std::size_t line = 1;
    const char* line_start = begin_;
    for (const char* q = begin_; q < p_; ++q) {
      if (*q == '\n') {
        ++line;
        line_start = q + 1;
      }
    }
    error = "parse error at line " + std::to_string(line) + ", column " + std::to_string(p_ - line_start + 1) +
            ": " + std::string(what);
    return false;
  }

  bool value(Value& out, std::size_t depth) {
    skip_ws();
    if (p_ == end_) return fail("unexpected end of input");
    switch (*p_) {
      case '{': return object(out, depth);
      case '[': return array(out, depth);
      case '"': {
        std::string s;
        if (!string(s)) return false;
        out = std::move(s);
        return true;
      }
      case 't': return literal("true", Value(true), out);
      case 'f': return literal("false", Value(false), out);
      case 'n': return literal("null", Value(nullptr), out);
      default:
        // Anything else, such as a leading '+' or '.', is not a value.
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return number(out);
        return fail("expected a value");
    }
  }

  bool literal(std::string_view word, Value v, Value& out) {
    // The length is checked first, so a truncated "tru" at the end never reads past end_.
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
      return fail("invalid literal");
    p_ += word.size();
    out = std::move(v);
    return true;
  }

  // Serves both '{' and '['. A container at depth max_depth fails, so at most max_depth containers
  // nest: with max_depth 2, [[1]] reads and [[[1]]] fails. This error carries no position.
  bool open(std::size_t depth) {
    if (depth >= max_depth) {
      error = "nesting deeper than " + std::to_string(max_depth) + " levels";
      return false;
    }
    ++p_;
    return true;
  }

  bool object(Value& out, std::size_t depth) {
    if (!open(depth)) return false;
    out = Value::object();
    // A reference into out, which is not reassigned while members are added.
    auto& members = out.get_ref<Value::object_t&>();
    skip_ws();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      skip_ws();
      if (p_ == end_) return fail("unexpected end of input");
      if (*p_ != '"') return fail("expected a member name");
      std::string key;
      if (!string(key)) return false;
      skip_ws();
      if (p_ == end_ || *p_ != ':') return fail("expected ':'");
      ++p_;
      // The key is inserted before its value is read, so a repeated name is caught at once. The
      // duplicate error carries no position.
      auto [it, inserted] = members.try_emplace(std::move(key));
      if (!inserted) {
        error = "duplicate member \"" + it->first + "\"";
        return false;
      }
      // The value is read straight into the map's slot, with no copy.
      if (!value(it->second, depth + 1)) return false;
      skip_ws();
      if (p_ == end_) return fail("unexpected end of input");
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == '}') {
        ++p_;
        return true;
      }
      return fail("expected ',' or '}'");
    }
  }

  bool array(Value& out, std::size_t depth) {
    if (!open(depth)) return false;
    out = Value::array();
    auto& elements = out.get_ref<Value::array_t&>();
    skip_ws();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      // emplace_back makes a null element and the value is read into it; on a failure parse
      // discards the half-built document.
      if (!value(elements.emplace_back(), depth + 1)) return false;
      skip_ws();
      if (p_ == end_) return fail("unexpected end of input");
      // After a ',', value() meets ']' and fails with "expected a value", so a trailing comma such
      // as [1,] is rejected.
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == ']') {
        ++p_;
        return true;
      }
      return fail("expected ',' or ']'");
    }
  }

  // Reads exactly four hex digits. p_ moves only on success, so the error column is the first of
  // the four.
  bool hex4(char32_t& out) {
    if (end_ - p_ < 4) return fail("unexpected end of input in an escape");
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hex_digit_value(p_[i]);
      if (h < 0) return fail("'\\u' must be followed by four hexadecimal digits");
      out = (out << 4) | static_cast<char32_t>(h);
    }
    p_ += 4;
    return true;
  }

  // A string at p_ (on its opening quote): escapes decoded, UTF-8 checked, no raw control bytes.
  bool string(std::string& out) {
    ++p_;
    for (;;) {
      // Runs of plain bytes are copied with one append rather than byte by byte.
      const char* run = p_;
      while (p_ < end_) {
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"' || c == '\\' || c < 0x20) break;
        if (c < 0x80) {
          ++p_;
          continue;
        }
        // A non-ASCII byte must start a complete, valid sequence of length n.
        const std::size_t n = utf8_sequence_length(std::string_view(p_, static_cast<std::size_t>(end_ - p_)));
        if (n == 0) return fail("invalid UTF-8 in a string");
        p_ += n;
      }
      out.append(run, p_);
      if (p_ == end_) return fail("unexpected end of input in a string");
      if (*p_ == '"') {
        ++p_;
        return true;
      }
      if (*p_ != '\\') return fail("control character in a string must be escaped");
      ++p_;
      if (p_ == end_) return fail("unexpected end of input in an escape");
      switch (*p_++) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          char32_t cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone low surrogate in a '\\u' escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
              return fail("high surrogate must be followed by a low surrogate");
            p_ += 2;
            char32_t low = 0;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail("high surrogate must be followed by a low surrogate");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, cp);
          break;
        }
        default:
          // Steps back so the error column points at the escape letter.
          --p_;
          return fail("invalid escape in a string");
      }
    }
  }

  // Integers without fraction or exponent stay integers (unsigned unless negative); those too
  // large for 64 bits become floating-point numbers, as nlohmann's own reader keeps them.
  bool number(Value& out) {
    const char* start = p_;
    const auto digits = [&] {
      const char* from = p_;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      return p_ > from;
    };
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    // A leading zero takes no more digits: "01" stops after the 0, and the caller then fails at
    // the 1.
    if (p_ < end_ && *p_ == '0') {
      ++p_;
    } else if (!digits()) {
      return fail("invalid number");
    }
    bool integral = true;
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      integral = false;
      if (!digits()) return fail("invalid number: expected a digit after '.'");
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      integral = false;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!digits()) return fail("invalid number: expected a digit in the exponent");
    }
    // Example: "-5" becomes i64 -5 and "5" becomes u64 5. "18446744073709551616" does not fit a
    // u64 and falls through to a double.
    if (integral) {
      if (negative) {
        i64 n = 0;
        if (std::from_chars(start, p_, n).ec == std::errc()) {
          out = n;
          return true;
        }
      } else {
        u64 n = 0;
        if (std::from_chars(start, p_, n).ec == std::errc()) {
          out = n;
          return true;
        }
      }
    }
    double d = 0;
    const auto r = std::from_chars(start, p_, d);
    // For out-of-range input, number_underflows decides: a tiny value such as 1e-999 becomes a
    // signed zero, and a huge one such as 1e999 is rejected.
    if (r.ec == std::errc::result_out_of_range) {
      if (!number_underflows(start, p_)) {
        // Resetting p_ puts the error column at the number's first byte.
        p_ = start;
        return fail("number out of range");
      }
      d = negative ? -0.0 : 0.0;
    } else if (r.ec != std::errc()) {
      p_ = start;
      return fail("invalid number");
    }
    out = d;
    return true;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
};

constexpr char hex_digits[] = "0123456789abcdef";

template <class N>
void append_integer(std::string& out, N n) {
  // 24 bytes hold any 64-bit integer and its sign.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

// Writes a value compactly; objects come out in their map's order, ascending by name.
void append_value(std::string& out, const Value& v) {
  // binary and discarded values have no JSON form and come out as null.
  switch (v.type()) {
    case Value::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [k, e] : v.get_ref<const Value::object_t&>()) {
        if (!first) out += ',';
        first = false;
        append_string(out, k);
        out += ':';
        append_value(out, e);
      }
      out += '}';
      break;
    }
    case Value::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v.get_ref<const Value::array_t&>()) {
        if (!first) out += ',';
        first = false;
        append_value(out, e);
      }
      out += ']';
      break;
    }
    case Value::value_t::string: append_string(out, v.get_ref<const std::string&>()); break;
    case Value::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case Value::value_t::number_integer: append_integer(out, v.get<i64>()); break;
    case Value::value_t::number_unsigned: append_integer(out, v.get<u64>()); break;
    case Value::value_t::number_float: append_double(out, v.get<double>()); break;
    case Value::value_t::null:
    case Value::value_t::binary:
    case Value::value_t::discarded: out += "null"; break;
  }
}

}  // namespace

// from_chars reports underflow and overflow alike. The decimal exponent of the number's leading
// digit tells them apart: the two lie hundreds of powers of ten away from 10^0. (strtod could
// tell too, but its decimal point is the user's locale's.) `s..e` is a valid JSON number.
bool number_underflows(const char* s, const char* e) {
  // Examples of lead: "1234" gives 4, its leading digit standing for 10^3. "0.001" counts 0 for
  // the integer part and then -1 and -2 for the fraction's zeros, ending at -2, so its 1 stands
  // for 10^-3.
  if (*s == '-') ++s;
  long long lead = 0;  // the leading digit stands for 10^(lead-1)
  bool nonzero = false;
  for (; s < e && *s >= '0' && *s <= '9'; ++s)
    if (nonzero || *s != '0') {
      nonzero = true;
      ++lead;
    }
  if (s < e && *s == '.')
    for (++s; s < e && *s >= '0' && *s <= '9' && !nonzero; ++s) {
      if (*s != '0') nonzero = true;
      else --lead;
    }
  while (s < e && *s != 'e' && *s != 'E') ++s;
  // Without an exponent, only a value below 1 can underflow, such as a 0. followed by hundreds of
  // zeros.
  if (s == e) return lead <= 0;
  ++s;
  const bool negative_exponent = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  long long exponent = 0;
  if (std::from_chars(s, e, exponent).ec != std::errc()) return negative_exponent;  // beyond 10^±(2^63)
  // Example: 1e-400 gives 1 - 400 ≤ 0, an underflow, and 1e400 gives 1 + 400 > 0, an overflow.
  return (negative_exponent ? lead - exponent : lead + exponent) <= 0;
}

std::expected<Value, std::string> parse(std::string_view text) {
  // Checked on the raw bytes before the Reader sees them.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(std::string("a byte-order mark is not allowed"));
  Reader reader(text);
  Value result;
  if (!reader.document(result)) return std::unexpected(std::move(reader.error));
  return result;
}

// A shallow scan: it skips strings and balances brackets but checks no other syntax. It answers
// the text of the first member called name, but only when that value holds no white space between
// its tokens. A spaced value, a text that is not an object, or a scan that runs off the end
// answers none.
std::optional<std::string_view> compact_member_text(std::string_view document, std::string_view name) {
  const char* p = document.data();
  const char* const end = p + document.size();
  const auto is_ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  const auto skip_ws = [&] {
    while (p < end && is_ws(*p)) ++p;
  };
  // p on an opening quote: moves past the closing one.
  const auto skip_string = [&] {
    ++p;
    while (p < end && *p != '"') p += (*p == '\\' && end - p >= 2) ? 2 : 1;
    if (p < end) ++p;
  };
  skip_ws();
  if (p >= end || *p != '{') return std::nullopt;
  ++p;
  for (;;) {
    skip_ws();
    if (p >= end || *p != '"') return std::nullopt;
    const char* key_start = p + 1;
    skip_string();
    const std::string_view key(key_start, static_cast<std::size_t>(p - 1 - key_start));
    skip_ws();
    if (p >= end || *p != ':') return std::nullopt;
    ++p;
    skip_ws();
    const char* value_start = p;
    const char* value_end = p;  // just past the last byte of the value that is not white space
    bool spaced = false;        // white space seen before value_end
    // White space after the value, before the ',' or '}', is left out of it; only white space
    // inside the value marks it spaced. Example: "a": [1, 2] is spaced, and "a": [1,2]  , answers
    // [1,2].
    bool pending = false;       // white space seen since value_end
    for (int depth = 0; p < end;) {
      const char c = *p;
      if (is_ws(c)) {
        pending = true;
        ++p;
        continue;
      }
      // A ',' or a closing bracket at depth 0 ends the value; brackets inside strings are skipped
      // along with the string.
      if (c == ',' && depth == 0) break;
      if ((c == '}' || c == ']') && depth == 0) break;
      if (c == '"') {
        skip_string();
      } else {
        if (c == '{' || c == '[') ++depth;
        if (c == '}' || c == ']') --depth;
        ++p;
      }
      spaced = spaced || pending;
      pending = false;
      value_end = p;
    }
    // The first match decides; a later member with the same name is never looked at.
    if (key == name) {
      if (spaced) return std::nullopt;
      return std::string_view(value_start, static_cast<std::size_t>(value_end - value_start));
    }
    if (p >= end || *p != ',') return std::nullopt;
    ++p;
  }
}

std::optional<u64> parse_id_key(std::string_view key) {
  // A u64 has at most 20 decimal digits.
  if (key.empty() || key.size() > 20) return std::nullopt;
  // Leading zeros are rejected so that each id has one spelling: "007" fails and "0" passes.
  if (key.size() > 1 && key.front() == '0') return std::nullopt;
  u64 id = 0;
  // from_chars into an unsigned type rejects a sign and reports overflow, for example for
  // "18446744073709551616".
  const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), id);
  if (ec != std::errc() || end != key.data() + key.size()) return std::nullopt;
  return id;
}

// Every get overload reports its failure through this throw.
void fail(std::string what) { throw ReadError{{}, std::move(what)}; }

void get(const Value& v, bool& out) {
  if (!v.is_boolean()) fail("expected true or false");
  out = v.get<bool>();
}

void get(const Value& v, std::string& out) {
  if (!v.is_string()) fail("expected a string");
  out = v.get_ref<const std::string&>();
}

void get(const Value& v, double& out) {
  if (!v.is_number()) fail("expected a number");
  // Integers are converted to double, so u64 values above 2^53 can lose precision.
  out = v.get<double>();
}

void get(const Value& v, float& out) {
  if (!v.is_number()) fail("expected a number");
  const double d = v.get<double>();
  // Rejects a magnitude that a float cannot hold, such as 1e39, rather than letting it become
  // infinity.
  if (!std::isfinite(d) || std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
    fail("number out of range");
  out = static_cast<float>(d);
}

void append_string(std::string& out, std::string_view s) {
  // Reserves space for the common case of a string with nothing to escape.
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  std::size_t i = 0;
  std::size_t run = 0;  // start of the bytes that are copied as they stand
  const auto flush = [&] { out.append(s.data() + run, i - run); };
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Printable ASCII other than the quote and the backslash stays in the current run.
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const std::size_t n = utf8_sequence_length(s.substr(i));
      if (n != 0) {
        i += n;
        continue;
      }
      flush();
      // Each invalid byte is replaced on its own and scanning resumes at the next byte.
      out += "\xEF\xBF\xBD";
      run = ++i;
      continue;
    }
    flush();
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += hex_digits[c >> 4];
        out += hex_digits[c & 0xF];
    }
    run = ++i;
  }
  flush();
  out += '"';
}

namespace {

template <class F>
void append_floating(std::string& out, F d) {
  // JSON has no NaN or infinity, so NaN writes as 0.0 and an infinity as the type's largest finite
  // value with its sign.
  if (std::isnan(d)) d = 0;
  if (std::isinf(d)) d = d > 0 ? std::numeric_limits<F>::max() : std::numeric_limits<F>::lowest();
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  out += text;
  // Whole values gain ".0" so that they read back as floating-point: 3 becomes "3.0", while
  // "1e+20" already holds an 'e'.
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

}  // namespace

void append_double(std::string& out, double d) { append_floating(out, d); }
// to_chars runs on the float itself, so 0.1f writes as 0.1 rather than as its longer double
// expansion.
void append_float(std::string& out, float f) { append_floating(out, f); }

// Serialises into a string first and hands it to the writer as raw text.
void put(Writer& w, const Value& v) {
  std::string text;
  append_value(text, v);
  w.raw(text);
}

std::string dump(const Value& v) {
  std::string out;
  append_value(out, v);
  return out;
}

}  // namespace kv::json

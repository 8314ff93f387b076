#include "json/json.hpp"

#include <charconv>
#include <cmath>

#include "base/text.hpp"

namespace kv::json {

namespace {

// Builds the document like nlohmann's own DOM parser, adding the checks it lacks: duplicate
// members and the nesting limit. Returning false stops the parse at once.
class StrictBuilder {
 public:
  using number_integer_t = Value::number_integer_t;
  using number_unsigned_t = Value::number_unsigned_t;
  using number_float_t = Value::number_float_t;
  using string_t = Value::string_t;
  using binary_t = Value::binary_t;

  Value result;
  std::string error;

  bool null() { return add(Value(nullptr)); }
  bool boolean(bool b) { return add(Value(b)); }
  bool number_integer(number_integer_t n) { return add(Value(n)); }
  bool number_unsigned(number_unsigned_t n) { return add(Value(n)); }
  bool number_float(number_float_t d, const string_t&) { return add(Value(d)); }
  bool string(string_t& s) { return add(Value(std::move(s))); }
  bool binary(binary_t&) { return add(Value(nullptr)); }

  bool start_object(std::size_t) { return open(Value::object()); }
  bool start_array(std::size_t) { return open(Value::array()); }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }

  bool key(string_t& k) {
    auto& object = stack_.back()->get_ref<Value::object_t&>();
    auto [it, inserted] = object.emplace(k, nullptr);
    if (!inserted) {
      error = "duplicate member \"" + utf8_sanitized(k) + "\"";
      return false;
    }
    member_ = &it->second;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    std::string_view what = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " tag; keep its description.
    if (!what.empty() && what.front() == '[') {
      if (auto close = what.find("] "); close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    error = std::string(what);
    return false;
  }

 private:
  Value* place(Value&& v) {
    if (stack_.empty()) {
      result = std::move(v);
      return &result;
    }
    Value* top = stack_.back();
    if (top->is_array()) {
      auto& array = top->get_ref<Value::array_t&>();
      array.push_back(std::move(v));
      return &array.back();
    }
    *member_ = std::move(v);
    return member_;
  }
  bool add(Value&& v) {
    place(std::move(v));
    return true;
  }
  bool open(Value&& container) {
    if (stack_.size() >= max_depth) {
      error = "nesting deeper than " + std::to_string(max_depth) + " levels";
      return false;
    }
    stack_.push_back(place(std::move(container)));
    return true;
  }

  std::vector<Value*> stack_;
  Value* member_ = nullptr;
};

constexpr char hex_digits[] = "0123456789abcdef";

}  // namespace

std::expected<Value, std::string> parse(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(std::string("a byte-order mark is not allowed"));
  StrictBuilder builder;
  const bool ok = Value::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true);
  if (!ok) {
    if (builder.error.empty()) builder.error = "malformed JSON";
    return std::unexpected(std::move(builder.error));
  }
  return std::move(builder.result);
}

std::optional<u64> parse_id_key(std::string_view key) {
  if (key.empty() || key.size() > 20) return std::nullopt;
  if (key.size() > 1 && key.front() == '0') return std::nullopt;
  u64 id = 0;
  const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), id);
  if (ec != std::errc() || end != key.data() + key.size()) return std::nullopt;
  return id;
}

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
  out = v.get<double>();
}

void get(const Value& v, float& out) {
  if (!v.is_number()) fail("expected a number");
  const double d = v.get<double>();
  if (!std::isfinite(d) || std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
    fail("number out of range");
  out = static_cast<float>(d);
}

void append_string(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  std::size_t i = 0;
  std::size_t run = 0;  // start of the bytes that are copied as they stand
  const auto flush = [&] { out.append(s.data() + run, i - run); };
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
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
  if (std::isnan(d)) d = 0;
  if (std::isinf(d)) d = d > 0 ? std::numeric_limits<F>::max() : std::numeric_limits<F>::lowest();
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  out += text;
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

}  // namespace

void append_double(std::string& out, double d) { append_floating(out, d); }
void append_float(std::string& out, float f) { append_floating(out, f); }

void put(Writer& w, const Value& v) {
  switch (v.type()) {
    case Value::value_t::object:
      w.begin_object();
      for (const auto& [k, e] : v.get_ref<const Value::object_t&>()) {
        w.key(k);
        put(w, e);
      }
      w.end_object();
      break;
    case Value::value_t::array:
      w.begin_array();
      for (const auto& e : v) put(w, e);
      w.end_array();
      break;
    case Value::value_t::string: w.string(v.get_ref<const std::string&>()); break;
    case Value::value_t::boolean: w.boolean(v.get<bool>()); break;
    case Value::value_t::number_integer: w.integer(v.get<i64>()); break;
    case Value::value_t::number_unsigned: w.integer(v.get<u64>()); break;
    case Value::value_t::number_float: w.number(v.get<double>()); break;
    case Value::value_t::null:
    case Value::value_t::binary:
    case Value::value_t::discarded: w.null(); break;
  }
}

std::string dump(const Value& v) { return to_string(v); }

}  // namespace kv::json

/*
 * Tests the project's JSON layer. parse is a strict reader with limits on nesting depth, duplicate
 * members and a byte-order mark, and its errors give a line and column. read_text with ObjectIn
 * reads typed members, checks each integer kind exactly and prefixes errors with the member's
 * path. The writers (append_string, append_float, append_double, Writer, dump) are checked for
 * escaping, float text and member order. compact_member_text lifts a top-level member's raw text.
 * Several cases round-trip writer output through parse to check that the two agree. Error texts
 * are compared exactly, so changing a message means changing these cases.
 */
#include "json/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kv::json {
namespace {

// For example, nested_arrays(3) is "[[[]]]", three levels deep.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

struct ParseCase {
  const char* name;
  std::string text;
  bool ok;
  // Matched as a substring and checked only when the text is refused; the empty string in accepted
  // cases is never looked up.
  const char* error_part;  // a piece of the error text when refused
};

TEST(JsonParse, StrictReaderCases) {
  const std::vector<ParseCase> cases = {
      {"plain object", R"({"a":1,"b":[true,null,"x"]})", true, ""},
      {"white space around", " \t\r\n{\"a\":1}\n ", true, ""},
      {"largest u64", "18446744073709551615", true, ""},
      {"128 nested arrays", nested_arrays(128), true, ""},
      {"129 nested arrays", nested_arrays(129), false, "nesting deeper than 128"},
      {"129 nested objects", std::string(128, '[') + "{}" + std::string(128, ']'), false, "nesting deeper"},
      {"duplicate member", R"({"a":1,"a":2})", false, "duplicate member \"a\""},
      {"nested duplicate", R"({"x":{"k":1,"k":1}})", false, "duplicate member \"k\""},
      {"same name in siblings", R"([{"k":1},{"k":2}])", true, ""},
      {"byte-order mark", "\xEF\xBB\xBF{}", false, "byte-order mark"},
      {"trailing characters", "{} x", false, "parse error"},
      {"two values", "1 2", false, "parse error"},
      {"truncated", R"({"a":)", false, "parse error"},
      {"empty", "", false, "parse error"},
      {"comment", "{/*c*/}", false, "parse error"},
      {"invalid UTF-8 in string", "\"\xC3\x28\"", false, "parse error"},
      {"raw control character in string", "\"a\x01\"", false, "parse error"},
  };
  // The 128-array case is the deepest accepted input. One more level of arrays, or 128 arrays
  // around an object, is refused.
  for (const auto& c : cases) {
    const auto r = parse(c.text);
    EXPECT_EQ(r.has_value(), c.ok) << c.name;
    // The error text is only inspected when refusal was expected and did happen; an unexpected
    // result is already reported by the line above.
    if (!c.ok && !r) {
      EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.name << ": " << r.error();
      // Refusals must carry the layer's own wording, never the "[json.exception" text.
      EXPECT_EQ(r.error().find("[json.exception"), std::string::npos) << c.name << ": " << r.error();
    }
  }
}

// Every member except id has a default, and rating's default of 7 is checked later to survive when
// the member is absent.
struct Rec {
  u64 id = 0;
  u32 rating = 7;
  i32 delta = 0;
  std::string name;
  std::optional<u64> at;
  std::vector<u64> ids;
  std::map<u64, bool> marks;
};

// required() reports a missing member; optional() leaves the field untouched when the member is
// absent. A null is accepted only into the std::optional field: it is accepted for at and refused
// for rating.
void get(const Value& v, Rec& r) {
  ObjectIn in(v);
  in.required("id", r.id);
  in.optional("rating", r.rating);
  in.optional("delta", r.delta);
  in.optional("name", r.name);
  in.optional("at", r.at);
  in.optional("ids", r.ids);
  in.optional("marks", r.marks);
}

TEST(JsonRead, IntegerKindsAndMembers) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: accepted
  };
  // Every integer kind is exact. 1.0, 1e3, -0 and the string "5" are not u64, and the bounds are
  // inclusive, so -2147483648 fits i32 and 2147483648 does not. Errors name the path, such as
  // "ids.2" for the third element. Map keys must be canonical ids, and unknown members are skipped
  // whatever they hold.
  const std::vector<Case> cases = {
      {R"({"id":18446744073709551615})", nullptr},
      {R"({"id":1.0})", "id: expected an unsigned 64-bit integer"},
      {R"({"id":-1})", "id: expected an unsigned 64-bit integer"},
      {R"({"id":-0})", "id: expected an unsigned 64-bit integer"},
      {R"({"id":18446744073709551616})", "id: expected an unsigned 64-bit integer"},
      {R"({"id":1e3})", "id: expected an unsigned 64-bit integer"},
      {R"({"id":"5"})", "id: expected an unsigned 64-bit integer"},
      {R"({"id":1,"rating":4294967296})", "rating: expected an unsigned 32-bit integer"},
      {R"({"id":1,"delta":-2147483648})", nullptr},
      {R"({"id":1,"delta":2147483648})", "delta: expected a signed 32-bit integer"},
      {R"({"id":1,"at":null})", nullptr},
      {R"({"id":1,"rating":null})", "rating: expected an unsigned 32-bit integer"},
      {R"({"rating":1})", "missing member \"id\""},
      {R"({"id":1,"ids":[1,2,-3]})", "ids.2: expected an unsigned 64-bit integer"},
      {R"({"id":1,"marks":{"12":true,"012":false}})", "marks: key \"012\" is not an id"},
      {R"({"id":1,"marks":{"12":1}})", "marks.12: expected true or false"},
      {R"({"id":1,"unknown":{"deep":[1,2]}})", nullptr},
      {R"([1])", "expected an object"},
  };
  for (const auto& c : cases) {
    const auto r = read_text<Rec>(c.text);
    // A null error pointer marks an accepted case; the error text is shown if it was refused after
    // all.
    if (!c.error) {
      EXPECT_TRUE(r.has_value()) << c.text << ": " << (r ? "" : r.error());
    } else {
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_EQ(r.error(), c.error) << c.text;
    }
  }
  // Reads a full record to check that values land in the fields and that absent members keep their
  // defaults.
  const auto r = read_text<Rec>(R"({"id":5,"at":9,"ids":[3,4],"marks":{"7":true}})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->id, 5u);
  EXPECT_EQ(r->rating, 7u) << "absent optional keeps its default";
  EXPECT_EQ(r->at, 9u);
  EXPECT_EQ(r->ids, (std::vector<u64>{3, 4}));
  EXPECT_EQ(r->marks.at(7), true);
}

TEST(JsonRead, IdKeys) {
  EXPECT_EQ(parse_id_key("0"), 0u);
  EXPECT_EQ(parse_id_key("18446744073709551615"), 18446744073709551615ull);
  // Only canonical decimal is an id key: no leading zero, sign, space, exponent or letters, and no
  // value above 18446744073709551615.
  for (const char* bad : {"", "01", "-1", "+1", " 1", "1 ", "18446744073709551616", "1e3", "abc"})
    EXPECT_FALSE(parse_id_key(bad)) << bad;
}

TEST(JsonWrite, StringEscaping) {
  std::string out;
  append_string(out, std::string("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f", 14) + "é€😀");
  EXPECT_EQ(out, "\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f" "é€😀\"");
  out.clear();
  // An invalid byte (0xFF) and a sequence cut short at the end (0xC3) each become U+FFFD, the
  // bytes EF BF BD.
  append_string(out, "a\xFF" "b\xC3");  // invalid bytes and a cut sequence
  EXPECT_EQ(out, "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"");
  // What the writer produces, the reader accepts, for every single byte.
  for (int c = 0; c < 256; ++c) {
    out.clear();
    append_string(out, std::string(1, static_cast<char>(c)));
    EXPECT_TRUE(parse(out)) << c;
  }
}

TEST(JsonWrite, FloatsReadBack) {
  // Chooses the writer by argument type: append_float for float, append_double for anything else.
  const auto text = [](auto x) {
    std::string out;
    if constexpr (std::is_same_v<decltype(x), float>) append_float(out, x);
    else append_double(out, x);
    return out;
  };
  EXPECT_EQ(text(127.5f), "127.5");
  // Whole numbers keep ".0", so the text still reads back as a float.
  EXPECT_EQ(text(12.0f), "12.0");
  // A float prints the shortest text that reads back as that float, "0.1", not the digits of its
  // double value.
  EXPECT_EQ(text(0.1f), "0.1");
  EXPECT_EQ(text(-0.0), "-0.0");
  EXPECT_EQ(text(1e300), "1e+300");
  // A double NaN is written as 0.0.
  EXPECT_EQ(text(std::nan("")), "0.0");
  // Float infinity is written as the largest finite float.
  EXPECT_EQ(text(HUGE_VALF), "3.4028235e+38");
  // Each of these finite doubles, including the smallest subnormal and the largest double, reads
  // back exactly.
  for (double d : {0.1, 1.0 / 3, 5e-324, 1.7976931348623157e308, -2.5}) {
    const auto v = parse(text(d));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->get<double>(), d);
  }
  // Non-finite doubles are only required to produce text that parses.
  for (double d : {INFINITY, -INFINITY, NAN}) EXPECT_TRUE(parse(text(d))) << d;
}

struct Out {
  u64 b = 2;
  std::optional<std::string> a;
  std::vector<u32> list{1, 2};
  std::map<u64, u32> by_id{{10, 1}, {9, 2}};
};

// Members come out in call order; an empty optional is written as null.
void put(Writer& w, const Out& o) {
  w.begin_object();
  w.member("b", o.b);
  w.member("a", o.a);
  w.member("list", o.list);
  w.member("by_id", o.by_id);
  w.end_object();
}

TEST(JsonWrite, DeclaredOrderAndSortedValues) {
  // by_id is a map with u64 keys, so 9 comes before 10, although "10" sorts before "9" as text.
  EXPECT_EQ(to_string(Out{}), R"({"b":2,"a":null,"list":[1,2],"by_id":{"9":2,"10":1}})");
  Value v = Value::object();
  v["zeta"] = 1;
  v["Alpha"] = "x";
  v["alpha"] = Value::array({true, nullptr, 1.5});
  v["\xC3\xA9"] = Value::object();
  // Keys come out in byte order: "Alpha" before "alpha" because uppercase bytes are lower, and "é"
  // (first byte 0xC3) comes last.
  EXPECT_EQ(dump(v), R"({"Alpha":"x","alpha":[true,null,1.5],"zeta":1,"é":{}})");
  // A dumped document parses back to the same value.
  const auto back = parse(dump(v));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, v);
}

}  // namespace
}  // namespace kv::json

namespace kv::json {
namespace {

// compact_member_text returns the member's value text only when that text has no whitespace.
// Whitespace around the member is allowed, but a space or newline inside the value gives nullopt.
// Quotes and braces inside strings do not end the value, and a "body" found inside another string
// is not a member. Only an object at top level is searched.
TEST(JsonCompactMember, TextOfATopLevelMemberAsItStands) {
  struct Case {
    std::string document;
    const char* name;
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {R"({"url":"u","body":{"a":[1,{"b":"x y"}],"c":null},"at":5})", "body", R"({"a":[1,{"b":"x y"}],"c":null})"},
      {R"( { "body" : [1,2] , "url" : "u" } )", "body", "[1,2]"},
      {R"({"body":"a\"},{\\"})", "body", R"("a\"},{\\")"},
      {R"({"url":"has \"body\":1","body":7})", "body", "7"},
      {R"({"body":{"a": 1}})", "body", std::nullopt},
      {"{\"body\":[1,\n2]}", "body", std::nullopt},
      {R"({"url":"u"})", "body", std::nullopt},
      {R"([{"body":1}])", "body", std::nullopt},
  };
  for (const auto& c : cases) {
    // Every document is valid JSON, so a nullopt always means the compactness or placement rule,
    // never a parse failure.
    ASSERT_TRUE(parse(c.document)) << c.document;
    const auto text = compact_member_text(c.document, c.name);
    // Converted so it can be compared with the expected optional string.
    EXPECT_EQ(text ? std::optional<std::string>(*text) : std::nullopt, c.text) << c.document;
    if (text) {
      // The returned text must parse to the same value the full parse holds for that member.
      EXPECT_EQ(*parse(*text), parse(c.document)->at(c.name)) << c.document;
    }
  }
}

TEST(JsonParse, NumbersStringsAndEscapes) {
  // Integers that fit u64 stay integers. 18446744073709551616 and -9223372036854775809 fall
  // outside the integer ranges and become floats, and 1e-400 underflows to zero.
  const auto v = parse(R"([0,-0,-12,18446744073709551615,18446744073709551616,-9223372036854775809,1.5e3,1e-400,)"
                       R"("\u00e9\ud83d\ude00\/\b\f\n\r\t",true,false,null])");
  ASSERT_TRUE(v) << v.error();
  const auto& a = *v;
  EXPECT_TRUE(a[0].is_number_unsigned());
  EXPECT_TRUE(a[1].is_number_integer() && !a[1].is_number_unsigned()) << "-0 keeps its sign: it is no id";
  EXPECT_EQ(a[2].get<i64>(), -12);
  EXPECT_EQ(a[3].get<u64>(), 18446744073709551615ull);
  EXPECT_TRUE(a[4].is_number_float());
  EXPECT_TRUE(a[5].is_number_float());
  EXPECT_EQ(a[6].get<double>(), 1500.0);
  EXPECT_EQ(a[7].get<double>(), 0.0);
  // Beyond the range of a double: too small reads as zero with its sign, too large is refused.
  for (const char* tiny : {"-2.5e-400", "100e-330", "0.000001e-320", "1e-99999999999999999999999"}) {
    const auto t = parse(tiny);
    ASSERT_TRUE(t) << tiny << ": " << t.error();
    EXPECT_EQ(t->get<double>(), 0.0) << tiny;
    // The zero keeps the input's sign: only "-2.5e-400" gives -0.0.
    EXPECT_EQ(std::signbit(t->get<double>()), tiny[0] == '-') << tiny;
  }
  for (const char* huge : {"1000e306", "-1.5e400", "0.001e312", "1e99999999999999999999999"})
    EXPECT_EQ(parse(huge).error(), "parse error at line 1, column 1: number out of range") << huge;
  EXPECT_EQ(a[8].get<std::string>(), "\xC3\xA9\xF0\x9F\x98\x80/\b\f\n\r\t");
  // Refused: leading zeros, bare or dangling parts of a number, lone surrogate escapes, short or
  // unknown escapes, partial literals, trailing commas, a missing colon, non-string keys and an
  // unterminated string.
  for (const char* bad : {"01", "1.", ".5", "1e", "-", "+1", "1e999", "\"\\ud800\"", "\"\\udc00\"", "\"\\x\"",
                          "\"\\u12\"", "tru", "nul", "[1,]", "{\"a\":1,}", "{\"a\" 1}", "{1:2}", "\"abc"})
    EXPECT_FALSE(parse(bad)) << bad;
  const auto where = parse("{\n  \"a\": 1,\n  \"b\": x\n}");
  ASSERT_FALSE(where);
  EXPECT_EQ(where.error(), "parse error at line 3, column 8: expected a value");
}

}  // namespace
}  // namespace kv::json

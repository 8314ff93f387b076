/*
 * Feeds json-check documents at the edges of its strict reader and checks each exit status and a
 * part of the output: a duplicate member, a leading byte-order mark, trailing text and 129 levels
 * of nesting fail with status 1, while exactly 128 levels and the largest unsigned 64-bit integer
 * pass.
 */
#include <gtest/gtest.h>

#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace {

TEST(KvxJsonCheck, AcceptsAndRefusesFromOutside) {
  kvtest::TempDir dir;
  struct Case {
    std::string text;
    int status;
    std::string out_part;
  };
  const std::vector<Case> cases = {
      {R"({"a":1,"a":2})", 1, "error: duplicate member \"a\""},
      {"\xEF\xBB\xBF{}", 1, "error: a byte-order mark is not allowed"},
      {std::string(129, '[') + std::string(129, ']'), 1, "error: nesting deeper than 128 levels"},
      {"{}x", 1, "error: parse error at line 1, column 3"},
      {std::string(128, '[') + std::string(128, ']'), 0, "ok"},
      {"18446744073709551615", 0, "ok"},
  };
  for (const auto& c : cases) {
    kvtest::spit(dir / "doc.json", c.text);
    const auto r = kvtest::run_kvx({"json-check", (dir / "doc.json").string()});
    EXPECT_EQ(r.status, c.status) << c.text.substr(0, 40);
    EXPECT_NE(r.out.find(c.out_part), std::string::npos) << r.out;
  }
  // A file that does not exist also ends in status 1, with the system's error text.
  const auto missing = kvtest::run_kvx({"json-check", (dir / "none.json").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("No such file"), std::string::npos);
}

}  // namespace

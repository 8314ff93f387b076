/*
 * Tests version parsing and is_newer ordering. An ascending list is checked pair by pair, and
 * malformed inputs must be refused with the stated reason.
 */
#include <gtest/gtest.h>

#include "updates/version.hpp"

namespace kv::updates {
namespace {

TEST(Versions, PrecedenceWithBuildMetadataAsTieBreak) {
  // Each version comes strictly after the one before it.
  const std::vector<std::string> ascending = {
      "0.1.9",        "0.1.51-alpha",   "0.1.51-alpha.1", "0.1.51-alpha.beta", "0.1.51-beta",
      "0.1.51-beta.2", "0.1.51-beta.11", "0.1.51-rc.1",    "0.1.51",            "0.1.51+1",
      "0.1.51+2",      "0.1.51+10",      "0.1.51+10.a",    "0.1.51+b",          "0.1.52",
      "0.2.0",         "0.10.0",         "1.0.0-0",        "1.0.0",             "18446744073709551615.0.0",
  };
  // Every ordered pair is tried, including a version with itself, so is_newer(a, b) must be true
  // exactly when b comes later in the list. The list shows build metadata as a tie-break: +2
  // before +10 numerically, +10 before +10.a because it has fewer identifiers, and +10.a before +b
  // because digits sort before letters. 18446744073709551615 is the largest unsigned 64-bit value,
  // and one more is refused as too large.
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      auto newer = is_newer(ascending[i], ascending[j]);
      ASSERT_TRUE(newer) << newer.error();
      EXPECT_EQ(*newer, j > i) << ascending[i] << " then " << ascending[j];
    }
  }
}

TEST(Versions, MalformedVersionsAreRefusedWithTheReason) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0.1", "expected MAJOR.MINOR.PATCH"},
      {"0.1.51.2", "the patch version is not a number"},
      {"v0.1.51", "the major version is not a number"},
      {"00.1.51", "the major version has a leading zero"},
      {"0.1.051", "the patch version has a leading zero"},
      {"0.1.51-", "the pre-release part has an empty identifier"},
      {"0.1.51-a..b", "the pre-release part has an empty identifier"},
      {"0.1.51-01", "the pre-release part has a number with a leading zero"},
      {"0.1.51+", "the build metadata has an empty identifier"},
      {"0.1.51-a_b", "the pre-release part may hold only ASCII letters, digits, '-' and '.'"},
      {"0.1. 51", "the patch version is not a number"},
      {"18446744073709551616.0.0", "the major version is too large"},
      {"", "expected MAJOR.MINOR.PATCH"},
  };
  for (const auto& [text, why] : cases) {
    auto v = parse_version(text);
    ASSERT_FALSE(v) << text;
    EXPECT_EQ(v.error(), "\"" + text + "\" is not a version: " + why);
  }
  // Leading zeros are fine in build metadata, which is not a number.
  EXPECT_TRUE(parse_version("0.1.51+001"));
  // is_newer fails rather than answering when either side is not a valid version.
  EXPECT_FALSE(is_newer("0.1.51", "0.1.5x"));
}

}  // namespace
}  // namespace kv::updates

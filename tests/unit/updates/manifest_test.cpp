/*
 * Tests parse_manifest and current_platform. parse_manifest reads an update manifest's version and
 * the entry for one named platform. It rejects missing members, wrong types, duplicate keys and
 * nesting that is too deep, with messages that give the path of the bad member. current_platform
 * must give "linux-" followed by a machine name.
 */
#include <gtest/gtest.h>

#include "updates/manifest.hpp"

namespace kv::updates {
namespace {

TEST(Manifest, ReadsThisPlatformsEntryStrictly) {
  struct Case {
    std::string text;
    std::string result;  // "version url signature", "version -" without an entry, or the error
  };
  // Members of entries for other platforms are never checked, even a bare 5. A platform that is
  // absent, or an empty platforms object, gives a version with no entry rather than an error.
  const std::vector<Case> cases = {
      {R"({"version":"0.1.52","platforms":{"linux-x86_64":{"url":"https://h/p","signature":"c2ln"}}})",
       "0.1.52 https://h/p c2ln"},
      // Other members and other platforms' entries are skipped, whatever they hold.
      {R"({"notes":"n","pub_date":1,"version":"0.1.52","platforms":{"windows-x86_64":5,
          "linux-x86_64":{"url":"https://h/p","signature":"s","size":1}}})",
       "0.1.52 https://h/p s"},
      {R"({"version":"0.1.52","platforms":{"linux-aarch64":{"url":"https://h/p","signature":"s"}}})", "0.1.52 -"},
      {R"({"version":"0.1.52","platforms":{}})", "0.1.52 -"},
      {R"({"version":"0.1.52"})", "the update manifest is invalid: missing member \"platforms\""},
      {R"({"platforms":{}})", "the update manifest is invalid: missing member \"version\""},
      {R"({"version":52,"platforms":{}})", "the update manifest is invalid: version: expected a string"},
      {R"({"version":"0.1.52","platforms":[]})", "the update manifest is invalid: platforms: expected an object"},
      {R"({"version":"0.1.52","platforms":{"linux-x86_64":{"url":"https://h/p"}}})",
       "the update manifest is invalid: platforms.linux-x86_64: missing member \"signature\""},
      {R"({"version":"0.1.52","platforms":{"linux-x86_64":{"url":null,"signature":"s"}}})",
       "the update manifest is invalid: platforms.linux-x86_64.url: expected a string"},
      {R"({"version":"0.1.52","version":"0.1.53","platforms":{}})",
       "the update manifest is not valid JSON: duplicate member \"version\""},
      {R"([])", "the update manifest is invalid: expected an object"},
      {std::string(200, '[') + std::string(200, ']'),
       "the update manifest is not valid JSON: nesting deeper than 128 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The platform is passed in explicitly, so the results do not depend on the machine running
    // the test.
    auto m = parse_manifest(c.text, "linux-x86_64");
    std::string got;
    if (!m) got = m.error();
    else got = m->version + " " + (m->entry ? m->entry->url + " " + m->entry->signature : "-");
    // A prefix match, so an error may carry more text after the expected start.
    EXPECT_TRUE(got.starts_with(c.result)) << got;
  }
}

TEST(Manifest, PlatformIsLinuxAndTheMachineName) {
  const std::string platform = current_platform();
  EXPECT_TRUE(platform.starts_with("linux-"));
  // Longer than "linux-" itself, so the machine name part is not empty.
  EXPECT_GT(platform.size(), 6u);
}

}  // namespace
}  // namespace kv::updates

/*
 * Checks the web interface embedded in the program against the build output it was made from. The
 * table is listed in path order, and each entry must decode to the build's file byte for byte.
 * Lookups must match a path exactly, a damaged compressed entry must decode to nothing, and the
 * expected page, scripts, style sheet and fonts must all be present.
 */
#include "web_assets/web_assets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "support/temp_dir.hpp"
#include "web_assets/table.hpp"

namespace kv::web_assets {
namespace {

namespace fs = std::filesystem;

// The interface build that the table was generated from (cmake/modules/web_assets.cmake).
std::map<std::string, std::string> dist_files() {
  // KVX_BINARY_DIR comes from the build; every regular file under web/dist is read whole, and
  // directories are skipped.
  const fs::path dist = fs::path(KVX_BINARY_DIR) / "web" / "dist";
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (entry.is_regular_file()) {
      // Keys take the table's form, a leading slash and forward slashes, so dist/assets/a.js
      // becomes "/assets/a.js".
      files.emplace("/" + entry.path().lexically_relative(dist).generic_string(), kvtest::slurp(entry.path()));
    }
  }
  return files;
}

TEST(WebAssets, ServesEveryFileOfTheBuildByteForByte) {
  const auto files = dist_files();
  ASSERT_TRUE(files.contains("/index.html"));
  const auto listed = list_embedded_assets();
  // Equal counts, together with the pairwise walk below, mean the table and the build hold exactly
  // the same paths.
  ASSERT_EQ(listed.size(), files.size());
  auto file = files.begin();
  for (const auto& [path, compressed_size] : listed) {
    // Table order is byte order of the paths, the same as the map's.
    EXPECT_EQ(path, file->first);
    EXPECT_GT(compressed_size, 0u);
    const auto served = load_embedded_asset(path);
    ASSERT_TRUE(served.has_value()) << path;
    // Using == inside EXPECT_TRUE keeps a failure message to the path instead of printing both
    // whole files.
    EXPECT_TRUE(*served == file->second) << path << " differs from the build";
    ++file;
  }
}

TEST(WebAssets, HoldsThePageTheStyleSheetTheScriptAndTheFonts) {
  const auto listed = list_embedded_assets();
  // Counts listed paths by prefix and suffix; the ".woff" and ".woff2" counts stay separate
  // because a ".woff2" path does not end with ".woff".
  const auto count = [&](std::string_view prefix, std::string_view suffix) {
    return std::count_if(listed.begin(), listed.end(),
                         [&](const auto& asset) { return asset.first.starts_with(prefix) && asset.first.ends_with(suffix); });
  };
  EXPECT_EQ(count("/assets/index-", ".js"), 1);
  EXPECT_EQ(count("/assets/index-", ".css"), 1);
  // The Help page's sample data: its own script, fetched only when a demo starts.
  EXPECT_EQ(count("/assets/sampleData-", ".js"), 1);
  EXPECT_EQ(count("/assets/manrope-", ".woff2"), 20);
  EXPECT_EQ(count("/assets/manrope-", ".woff"), 20);
  EXPECT_EQ(count("/assets/barlow-condensed-", ".woff2"), 9);
  EXPECT_EQ(count("/assets/barlow-condensed-", ".woff"), 9);
  EXPECT_EQ(count("/assets/kestavo-symbols-", ".woff2"), 1);
  EXPECT_EQ(count("/assets/kestavo-symbols-", ".woff"), 1);
  const auto page = load_embedded_asset("/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_TRUE(page->starts_with("<!doctype html>"));
  EXPECT_NE(page->find("<div id=\"root\"></div>"), std::string::npos);
}

TEST(WebAssets, AnswersOnlyExactPaths) {
  ASSERT_TRUE(load_embedded_asset("/index.html").has_value());
  const std::string script = [] {
    for (const auto& [path, size] : list_embedded_assets()) {
      if (path.ends_with(".js")) return path;
    }
    return std::string();
  }();
  ASSERT_FALSE(script.empty());
  // Case, slashes, whitespace and dot segments are not normalised: each variant of a real path,
  // the root, the empty path and the bare assets directory must all miss.
  for (const std::string_view path : {"/INDEX.HTML", "/Index.html", "index.html", "/index.html/", "/index.htm",
                                      "/index.html ", "//index.html", "/./index.html", "/assets/../index.html", "/",
                                      "", "/missing.js", "/assets/"}) {
    EXPECT_FALSE(load_embedded_asset(path).has_value()) << path;
  }
  // Twelve characters, "/index.html" followed by a NUL, so the lookup must compare the full length
  // and not stop at the terminator.
  EXPECT_FALSE(load_embedded_asset(std::string("/index.html\0", 12)).has_value());
  EXPECT_TRUE(load_embedded_asset(script).has_value());
  // A real path with its last character dropped must miss as well, so no prefix match is accepted.
  EXPECT_FALSE(load_embedded_asset(script.substr(0, script.size() - 1)).has_value());
}

// Brotli carries no checksum, so only damage the decoder can see is caught: a broken stream
// header, a stream cut short, bytes after its end.
TEST(WebAssets, GivesNothingForADamagedEntry) {
  const auto page = std::find_if(detail::table.begin(), detail::table.end(),
                                 [](const detail::Entry& entry) { return entry.path == "/index.html"; });
  ASSERT_NE(page, detail::table.end());
  // The entry's stored bytes are the Brotli stream itself, and the unchanged copy must decode
  // before the damaged ones can prove anything.
  const std::string good(page->data);
  ASSERT_TRUE(detail::decode_brotli(good).has_value());

  std::string bad_header = good;
  bad_header[0] = static_cast<char>(0xff);
  for (const auto& [name, data] : std::map<std::string, std::string>{
           {"bad window bits", bad_header},
           {"truncated", good.substr(0, good.size() - 1)},
           {"half", good.substr(0, good.size() / 2)},
           {"trailing bytes", good + "x"},
           {"empty", ""},
       }) {
    EXPECT_FALSE(detail::decode_brotli(data).has_value()) << name;
  }
}

TEST(WebAssets, DecodesFilesLargerThanOneChunk) {
  const auto listed = list_embedded_assets();
  const auto largest = std::max_element(listed.begin(), listed.end(),
                                        [](const auto& a, const auto& b) { return a.second < b.second; });
  // The largest entry by compressed size must exceed 8192 bytes, so decoding it takes more than
  // two 4096-byte pieces of input.
  ASSERT_GT(largest->second, 2u * 4096u);
  EXPECT_TRUE(load_embedded_asset(largest->first).has_value());
}

TEST(WebAssets, NeedsNoScriptHashes) {
  // Both the page and a path missing from the table give an empty list rather than an error.
  EXPECT_TRUE(embedded_csp_hashes("/index.html").empty());
  EXPECT_TRUE(embedded_csp_hashes("/missing.html").empty());
}

}  // namespace
}  // namespace kv::web_assets

/*
 * Tests for the web-content helpers. They map the app scheme's addresses to bundled asset paths
 * with a content type and cache header, and decide where page navigation may go. They also build
 * the content security policy, parse bridge messages that must carry a token, and check how event
 * payloads and the bridge script are quoted. A last test checks the window's first colour against
 * the themes stylesheet.
 */
#include <gtest/gtest.h>

#include "platform/web_content.hpp"
#include "support/temp_dir.hpp"

namespace kv::platform {
namespace {

// Only the host "app" maps to assets. Query and fragment are dropped, and an empty path becomes
// /index.html. Other hosts, including a longer host starting with "app", and other schemes give
// nothing.
TEST(WebContent, AddressesOfTheInterfaceMapToTheirFiles) {
  EXPECT_EQ(asset_path_of("kestavo://app/index.html"), "/index.html");
  EXPECT_EQ(asset_path_of("kestavo://app/index.html?view=overlay#x"), "/index.html");
  EXPECT_EQ(asset_path_of("kestavo://app/"), "/index.html");
  EXPECT_EQ(asset_path_of("kestavo://app"), "/index.html");
  EXPECT_EQ(asset_path_of("kestavo://app/assets/index-B.js"), "/assets/index-B.js");
  EXPECT_EQ(asset_path_of("kestavo://application/index.html"), std::nullopt);
  EXPECT_EQ(asset_path_of("kestavo://other/index.html"), std::nullopt);
  EXPECT_EQ(asset_path_of("https://app/index.html"), std::nullopt);
  // Content type follows the file extension, and an unknown one falls back to
  // `application/octet-stream`.
  EXPECT_EQ(content_type_for("/index.html"), "text/html");
  EXPECT_EQ(content_type_for("/assets/a.js"), "text/javascript");
  EXPECT_EQ(content_type_for("/assets/a.css"), "text/css");
  EXPECT_EQ(content_type_for("/assets/manrope-latin-400-normal-abcd1234.woff2"), "font/woff2");
  EXPECT_EQ(content_type_for("/assets/manrope-latin-400-normal-abcd1234.woff"), "font/woff");
  EXPECT_EQ(content_type_for("/blob"), "application/octet-stream");
  // Files named by their content are kept; the pages are asked for every time.
  EXPECT_EQ(cache_control_for("/assets/manrope-latin-400-normal-abcd1234.woff2"), "max-age=31536000, immutable");
  EXPECT_EQ(cache_control_for("/assets/index-B.js"), "max-age=31536000, immutable");
  EXPECT_EQ(cache_control_for("/index.html"), "no-cache");
  // "/assets" with no trailing slash is not under the assets folder, so it gets no-cache like the
  // pages.
  EXPECT_EQ(cache_control_for("/assets"), "no-cache");
}

// Addresses of the app host and about:blank stay in the window. http and https leave only when
// clicked, and are otherwise refused. file, data, javascript and other hosts of the app scheme are
// refused even when clicked.
TEST(WebContent, NavigationStaysInTheInterfaceAndOnlyClickedWebLinksLeave) {
  struct Case {
    std::string_view address;
    bool clicked;
    Navigation verdict;
  };
  for (const auto& c : {
           Case{"kestavo://app/index.html?view=toast", false, Navigation::allow},
           Case{"about:blank", false, Navigation::allow},
           Case{"https://example.org/support", true, Navigation::open_external},
           Case{"http://example.org/", true, Navigation::open_external},
           // A dropped link or a script's redirect goes nowhere.
           Case{"https://example.org/support", false, Navigation::refuse},
           Case{"file:///etc/passwd", true, Navigation::refuse},
           Case{"kestavo://evil/index.html", true, Navigation::refuse},
           Case{"javascript:alert(1)", true, Navigation::refuse},
           Case{"data:text/html,x", false, Navigation::refuse},
       }) {
    EXPECT_EQ(decide_navigation(c.address, c.clicked), c.verdict) << c.address;
  }
}

TEST(WebContent, PolicyAdmitsOnlyOwnFilesAndWellFormedHashes) {
  // A well-formed hash is 'sha256-' followed by 43 characters and '=', in single quotes.
  const std::string good = "'sha256-" + std::string(43, 'A') + "='";
  // The second and third entries are not hashes of that form: one is a keyword, the other carries
  // an injected directive. Neither may reach the policy.
  const std::vector<std::string> hashes = {good, "'unsafe-inline'", "'sha256-x'; script-src *"};
  const auto csp = content_security_policy(hashes);
  EXPECT_TRUE(csp.starts_with("default-src 'self'; script-src 'self' " + good + "; img-src 'self' data:;")) << csp;
  EXPECT_EQ(csp.find("unsafe"), std::string::npos);
  EXPECT_EQ(csp.find('*'), std::string::npos);
}

// A message passes only with a `t` equal to the token and a known `k`. An invoke needs a command
// `c`, and a listen needs a string event `e`. The arguments under `a` are handed on as raw JSON
// text.
TEST(WebContent, OnlyMessagesWithTheTokenReachTheCore) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  auto m = read_bridge_message(R"({"t":"0123456789abcdef0123456789abcdef","k":"invoke","c":"set_auto_scan","a":{"enabled":true}})", token);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->kind, BridgeMessage::Kind::invoke);
  EXPECT_EQ(m->command, "set_auto_scan");
  EXPECT_EQ(m->args_json, R"({"enabled":true})");
  EXPECT_EQ(read_bridge_message(R"({"t":"0123456789abcdef0123456789abcdef","k":"version"})", token)->kind,
            BridgeMessage::Kind::version);
  auto listen = read_bridge_message(R"({"t":"0123456789abcdef0123456789abcdef","k":"listen","e":"toast"})", token);
  ASSERT_TRUE(listen.has_value());
  EXPECT_EQ(listen->kind, BridgeMessage::Kind::listen);
  EXPECT_EQ(listen->event, "toast");
  // Rejected: no token, a token differing in its last character, invoke without a command, an
  // unknown kind, listen without an event or with a number, a non-object, and truncated JSON.
  for (const char* bad : {R"({"k":"invoke","c":"unpair"})", R"({"t":"0123456789abcdef0123456789abcdee","k":"invoke","c":"unpair"})",
                          R"({"t":"0123456789abcdef0123456789abcdef","k":"invoke"})", R"({"t":"0123456789abcdef0123456789abcdef","k":"eval"})",
                          R"({"t":"0123456789abcdef0123456789abcdef","k":"listen"})", R"({"t":"0123456789abcdef0123456789abcdef","k":"listen","e":1})",
                          R"("invoke unpair")", "{"}) {
    EXPECT_FALSE(read_bridge_message(bad, token).has_value()) << bad;
  }
}

TEST(WebContent, EventsAndTheBridgeScriptQuoteWhatTheyCarry) {
  // The payload is passed as a quoted script string, so its quotes and backslashes are escaped. It
  // is delivered through a symbol-keyed function on the window object, only if that object exists.
  EXPECT_EQ(event_script("toast", R"({"a":"</script>\u2028"})"),
            R"(window.__KVX__&&window.__KVX__[Symbol.for("kvx.deliver")]("toast","{\"a\":\"</script>\\u2028\"}"))");
  const auto script = bridge_script("abc\"def");
  // The token is quoted the same way inside the bridge script, and the script checks the page's
  // scheme.
  EXPECT_NE(script.find(R"(const token = "abc\"def";)"), std::string::npos);
  EXPECT_NE(script.find("location.protocol !== \"kestavo:\""), std::string::npos);
}

// The colour an opaque window shows before its page paints is the page's own, in the theme a
// first start has: the launcher opens without a flash of another colour.
TEST(WebContent, TheFirstPageColourIsTheFirstThemesPage) {
  // `KVX_SOURCE_DIR` locates the source tree. The `--page` declaration must be found before the
  // closing brace of the first theme's block; not finding it gives npos and fails `EXPECT_LT`.
  const std::string themes = kvtest::slurp(std::filesystem::path(KVX_SOURCE_DIR) / "web/src/styles/themes.css");
  const auto first = themes.find(":root[data-theme='midnight']");
  ASSERT_NE(first, std::string::npos);
  const auto block_end = themes.find('}', first);
  const auto page = themes.find("--page: " + std::string(first_page_colour) + ";", first);
  EXPECT_LT(page, block_end) << themes.substr(first, block_end - first);
}

}  // namespace
}  // namespace kv::platform

// The bridge protocol over whole requests: Host and origin policy, CORS, routes with their
// statuses and bodies, tokens and pairing, and the bookkeeping each request leaves behind.
#include "bridge/routes.hpp"

#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "platform/fake/fake_app.hpp"
#include "store/sync_summary.hpp"
#include "support/temp_dir.hpp"

namespace kv::bridge {
namespace {

using kvtest::slurp;
using kvtest::TempDir;

constexpr const char* ext_origin = "chrome-extension://abcdefghijklmnop";

class RoutesTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so dir already exists when app receives its path. The
  // body then adds a captures folder and builds the store and the bridge state over that same
  // folder, which gives each test fresh files. The routes are built last, over all three.
  RoutesTest() : app(dir.path()) {
    std::filesystem::create_directory(dir / "captures");
    store::Store s;
    s.data_dir = dir.path();
    store = store::make_store_handle(std::move(s));
    // The pairing code that code() returns comes from this loaded state.
    BridgeState b = load_bridge_state(dir.path());
    bridge = make_bridge_handle(std::move(b));
    routes = std::make_unique<BridgeRoutes>(BridgeContext{app, store, bridge});
  }

  // Reads the code under the bridge lock on every call, because wrong tries can replace it between
  // calls.
  std::string code() {
    return bridge->with([](BridgeState& s) { return s.pairing_code; });
  }

  // Puts a valid loopback Host first in the list, so every call passes the host check. Tests that
  // probe the Host header call routes->handle directly instead.
  HttpResponse call(std::string method, std::string target, HeaderList headers = {},
                    std::optional<std::string> body = std::nullopt) {
    headers.insert(headers.begin(), {"Host", "127.0.0.1:47827"});
    return routes->handle({std::move(method), std::move(target), std::move(headers)}, std::move(body));
  }
  HttpResponse post(std::string target, std::string body, HeaderList headers = {}) {
    return call("POST", std::move(target), std::move(headers), std::move(body));
  }
  // Adds the current token. Before pair() runs, the token is the empty string.
  HeaderList with_token(HeaderList headers = {}) {
    headers.push_back({"X-KVX-Token", token});
    return headers;
  }

  // Pairs with the current code and keeps the returned token. It then clears the fake app's
  // events, so later checks such as app.events().empty() see only what happens after pairing.
  void pair() {
    const HttpResponse r = post("/pair", R"({"code":")" + code() + R"("})");
    ASSERT_EQ(r.status, 200) << r.body;
    token = json::parse(r.body)->at("token").get<std::string>();
    app.clear();
  }

  // Copies the value that find_header found into an owned string, so it can be compared with both
  // literals and std::string.
  static std::optional<std::string> header(const HttpResponse& r, std::string_view name) {
    const auto v = find_header(r.headers, name);
    return v ? std::optional<std::string>(*v) : std::nullopt;
  }

  TempDir dir;
  // When /sync-done gets no usable time, synced_at comes back as 1700000000000, which is this
  // starting value.
  TestClock clock{1'700'000'000'000};
  fake::FakeApp app;
  store::StoreHandle store;
  BridgeHandle bridge;
  std::unique_ptr<BridgeRoutes> routes;
  std::string token;
};

// The host part is compared without regard to letter case, but the port must be exactly 47827 and
// must be present. Look-alike names, other loopback addresses, an empty Host and a missing Host
// are all refused.
TEST_F(RoutesTest, HostMustBeTheLoopbackAddressOrLocalhostWithOurPort) {
  const std::pair<std::optional<std::string>, int> cases[] = {
      {"127.0.0.1:47827", 200}, {"localhost:47827", 200}, {"LocalHost:47827", 200},
      {"evil.example:47827", 403}, {"127.0.0.1", 403}, {"127.0.0.1:80", 403}, {"127.0.0.2:47827", 403},
      {"localhost.evil.example:47827", 403}, {"", 403}, {std::nullopt, 403},
  };
  for (const auto& [host, status] : cases) {
    HeaderList headers;
    if (host) headers.push_back({"Host", *host});
    // Calls handle directly, so no Host header is added and a missing Host can be tested.
    const HttpResponse r = routes->handle({"GET", "/ping", headers}, std::nullopt);
    EXPECT_EQ(r.status, status) << host.value_or("<none>");
    if (status == 403) {
      EXPECT_EQ(r.body, R"({"error":"wrong_host"})");
      // A wrong Host gets no headers at all, not even CORS headers.
      EXPECT_TRUE(r.headers.empty());
    }
  }
}

TEST_F(RoutesTest, OriginPolicyAndCorsHeaders) {
  struct Case {
    std::vector<Header> headers;
    int status;
    bool cors;
  };
  const Case cases[] = {
      {{}, 200, false},
      {{{"Origin", ext_origin}}, 200, true},
      {{{"Origin", "moz-extension://0f1e2d3c-aaaa-bbbb"}}, 200, true},
      {{{"Origin", "chrome-extension://"}}, 200, true},
      {{{"Origin", "Chrome-Extension://abc"}}, 403, false},
      {{{"Origin", "https://www.ea.com"}}, 403, false},
      {{{"Origin", ""}}, 403, false},
      {{{"Origin", "null"}}, 403, false},
      {{{"Sec-Fetch-Site", "none"}}, 200, false},
      {{{"Sec-Fetch-Site", "cross-site"}}, 403, false},
      {{{"Sec-Fetch-Site", "same-origin"}}, 403, false},
      {{{"origin", ext_origin}, {"Origin", "https://evil.example"}}, 200, true},  // the first one counts
  };
  for (const Case& c : cases) {
    const HttpResponse r = call("GET", "/ping", c.headers);
    const std::string what = c.headers.empty() ? "<none>" : c.headers[0].value;
    EXPECT_EQ(r.status, c.status) << what;
    if (c.status == 403) {
      EXPECT_EQ(r.body, R"({"error":"extension_only"})") << what;
    }
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin").has_value(), c.cors) << what;
  }

  const HttpResponse r = call("GET", "/ping", {{"Origin", ext_origin}});
  const std::pair<const char*, const char*> expected[] = {
      {"Access-Control-Allow-Origin", ext_origin},
      {"Access-Control-Allow-Methods", "GET, POST, OPTIONS"},
      {"Access-Control-Allow-Headers", "Content-Type, X-KVX-Token, X-KVX-Version"},
      {"Access-Control-Allow-Private-Network", "true"},
      {"Access-Control-Max-Age", "600"},
      {"Vary", "Origin"},
  };
  // Checking the exact count shows that an extension reply carries these six headers and no
  // others.
  ASSERT_EQ(r.headers.size(), std::size(expected));
  for (const auto& [name, value] : expected) EXPECT_EQ(header(r, name), value) << name;

  // Refusals to an extension still carry CORS, so the extension can read them.
  for (const HttpResponse& refused :
       {call("GET", "/gallery-sets", {{"Origin", ext_origin}}), call("GET", "/nope", {{"Origin", ext_origin}}),
        call("POST", "/capture", {{"Origin", ext_origin}}, "{}")}) {
    // /gallery-sets and /capture fail with 401 because no token is sent, and /nope fails with 404.
    EXPECT_TRUE(refused.status == 401 || refused.status == 404);
    EXPECT_EQ(header(refused, "Access-Control-Allow-Origin"), ext_origin);
  }
}

TEST_F(RoutesTest, RoutesByMethodAndExactPath) {
  pair();
  struct Case {
    const char* method;
    const char* target;
    int status;
  };
  // Routing strips the query string and then matches method and path exactly. It does not allow a
  // trailing slash, a different letter case or percent decoding. HEAD is not treated as GET.
  // OPTIONS gets 204 for any target, including "*".
  const Case cases[] = {
      {"GET", "/ping", 200},         {"GET", "/ping?v=2&x=?", 200}, {"GET", "/ping/", 404},
      {"GET", "/PING", 404},         {"HEAD", "/ping", 404},        {"POST", "/ping", 404},
      {"GET", "/gallery-sets", 200}, {"GET", "/capture", 404},      {"PUT", "/capture", 404},
      {"DELETE", "/pair", 404},      {"GET", "/", 404},             {"GET", "/p%69ng", 404},
      {"OPTIONS", "/anything", 204}, {"OPTIONS", "*", 204},         {"POST", "/sync-done?x", 200},
  };
  for (const Case& c : cases) {
    const HttpResponse r = call(c.method, c.target, with_token());
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target;
    if (c.status == 404) {
      EXPECT_EQ(r.body, R"({"error":"not_found"})");
    }
  }
  // A preflight reply has an empty plain-text body and still echoes the extension origin.
  const HttpResponse options = call("OPTIONS", "/capture", {{"Origin", ext_origin}});
  EXPECT_EQ(options.status, 204);
  EXPECT_EQ(options.body, "");
  EXPECT_EQ(options.content_type, "text/plain; charset=UTF-8");
  EXPECT_EQ(header(options, "Access-Control-Allow-Origin"), ext_origin);
}

// The store reports an active sync, an abort and a sync time. Without the token, ping hides all
// three: abort is false, sync_active is false and synced_at is null.
TEST_F(RoutesTest, PingReportsTheSyncOnlyToThePairedExtension) {
  {
    auto record = store->lock();
    record->sync_active = true;
    record->sync_abort = true;
    record->snapshot.synced_at = 1'699'000'000'000;
  }
  HttpResponse r = call("GET", "/ping");
  EXPECT_EQ(r.content_type, "application/json");
  // Keys in the reply come out in alphabetical order.
  EXPECT_EQ(r.body, R"({"abort":false,"app":"kestavo","authorized":false,"extension_latest":"0.10.5",)"
                    R"("locale":"en","sync_active":false,"synced_at":null})");
  pair();
  // A locale set in the bridge state shows up in later pings.
  bridge->with([](BridgeState& s) { set_locale(s, "da"); });
  r = call("GET", "/ping", with_token());
  EXPECT_EQ(r.body, R"({"abort":true,"app":"kestavo","authorized":true,"extension_latest":"0.10.5",)"
                    R"("locale":"da","sync_active":true,"synced_at":1699000000000})");

  // The header name in any letter case; the value only byte for byte.
  std::string upper = token;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_NE(call("GET", "/ping", {{"x-kvx-TOKEN", token}}).body.find(R"("authorized":true)"), std::string::npos);
  EXPECT_NE(call("GET", "/ping", {{"X-KVX-Token", upper}}).body.find(R"("authorized":false)"), std::string::npos);
  // With the header given twice, the empty first value decides, so the ping is not authorized.
  EXPECT_NE(call("GET", "/ping", {{"X-KVX-Token", ""}, {"X-KVX-Token", token}}).body.find(R"("authorized":false)"),
            std::string::npos);

  // An unauthorized ping stores the monotonic clock time. An authorized ping sets paired_ping_at.
  const auto pings = bridge->with([](BridgeState& s) { return std::pair(s.unpaired_ping_at, s.paired_ping_at); });
  EXPECT_EQ(pings.first, clock.mono());
  EXPECT_TRUE(pings.second);
}

TEST_F(RoutesTest, GallerySetsListsLeaguesThenRarities) {
  // This fails with 401 because the fixture has not paired yet.
  EXPECT_EQ(call("GET", "/gallery-sets").status, 401);
  pair();
  const HttpResponse r = call("GET", "/gallery-sets", with_token());
  ASSERT_EQ(r.status, 200);
  const json::Value sets = json::parse(r.body)->at("sets");
  std::vector<std::string> keys;
  for (const auto& e : sets) keys.push_back(e.at("key").get<std::string>());
  // All league sets come before all rarity sets, in a fixed order that is not numeric.
  EXPECT_EQ(keys, (std::vector<std::string>{"league-13", "league-2216", "league-53", "league-2222", "league-19",
                                            "league-2215", "league-31", "league-2236", "league-16", "league-2218",
                                            "rarity-3", "rarity-22", "rarity-43", "rarity-71", "rarity-72",
                                            "rarity-87", "rarity-150"}));
  // Inside each entry, "filter" comes before "key".
  EXPECT_TRUE(r.body.starts_with(R"({"sets":[{"filter":{"league":13},"key":"league-13"},)"));
  EXPECT_TRUE(r.body.ends_with(R"({"filter":{"rarity":150},"key":"rarity-150"}]})"));
}

TEST_F(RoutesTest, PairingByCode) {
  const std::string right = code();
  // Picks a six-digit string that is sure to differ from the right code.
  const std::string wrong = right == "123456" ? "654321" : "123456";
  struct Case {
    std::string body;
    const char* what;
  };
  // The code must be a JSON string inside an object under the "code" member. A number, a different
  // member, an array or an empty body is refused with the same reply.
  const Case refused[] = {
      {R"({"code":")" + wrong + R"("})", "a wrong code"},
      {R"({"code":)" + right + "}", "the code as a number"},
      {R"({"pin":")" + right + R"("})", "no code member"},
      {R"([")" + right + R"("])", "not an object"},
      {"", "an empty body"},
  };
  for (const Case& c : refused) {
    const HttpResponse r = post("/pair", c.body);
    EXPECT_EQ(r.status, 401) << c.what;
    EXPECT_EQ(r.body, R"({"error":"wrong_code"})") << c.what;
  }
  EXPECT_NE(code(), right) << "the fifth wrong try replaced the code";
  // Refused pairings raise no events.
  EXPECT_TRUE(app.events().empty());

  // Right code, with Unicode white space around it; also a body of exactly 4 KiB.
  std::string body = "{\"code\":\"\\u3000 " + code() + "\\t\\u00a0\"}";
  // Pads with spaces just after the opening brace, where JSON allows white space, until the body
  // is exactly 4096 bytes.
  body.insert(1, std::string(4096 - body.size(), ' '));
  ASSERT_EQ(body.size(), 4096u);
  const HttpResponse r = post("/pair", body);
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string t = json::parse(r.body)->at("token").get<std::string>();
  EXPECT_TRUE(token_form_ok(t));
  EXPECT_EQ(r.body, R"({"token":")" + t + R"("})");
  ASSERT_EQ(app.events().size(), 1u);
  EXPECT_EQ(app.events()[0].name, "bridge-paired");
  EXPECT_EQ(app.events()[0].payload, "null");
  // The token is also written to pairing.json.
  EXPECT_EQ(read_pairing(dir / "pairing.json").token, t);

  // A body over 4 KiB is not read, whatever it holds.
  std::string big = R"({"code":")" + code() + R"("})";
  // One byte over the limit makes the reply 401, even though the code is right.
  big.insert(1, std::string(4097 - big.size(), ' '));
  EXPECT_EQ(post("/pair", big).status, 401);
}

// Before pairing, token routes answer not_paired with 401, not invalid_json with 400, however bad
// the body is.
TEST_F(RoutesTest, TokenRoutesRefuseBeforeLookingAtTheBody) {
  for (const char* target : {"/capture", "/sync-done", "/sync-blocked"}) {
    const HttpResponse r = post(target, "this is not json");
    EXPECT_EQ(r.status, 401) << target;
    EXPECT_EQ(r.body, R"({"error":"not_paired"})");
  }
  // The admission step asks for no body at all when the token is wrong.
  const Admission a = routes->admit({"POST", "/capture", {{"Host", "localhost:47827"}, {"X-KVX-Token", "x"}}});
  ASSERT_TRUE(std::holds_alternative<HttpResponse>(a));
  EXPECT_EQ(std::get<HttpResponse>(a).status, 401);

  pair();
  const std::string first = token;
  // The second pairing hands out a new token. The first token is then put back to show that it no
  // longer works.
  pair();
  token = first;
  EXPECT_EQ(post("/capture", "{}", with_token()).status, 401) << "a second pairing voids the first token";
  EXPECT_TRUE(app.events().empty());
}

TEST_F(RoutesTest, TokenIsCheckedAgainWhenTheBodyArrives) {
  pair();
  // This shows admit followed by serve on the same request, which is the two-stage path that
  // handle hides.
  const HttpRequest request{"POST", "/capture", {{"Host", "127.0.0.1:47827"}, {"X-KVX-Token", token}}};
  const Admission a = routes->admit(request);
  ASSERT_TRUE(std::holds_alternative<ReadBody>(a));
  EXPECT_EQ(std::get<ReadBody>(a).limit, max_body_bytes);
  bridge->with([](BridgeState& s) { unpair(s); });  // while the body was on its way
  EXPECT_EQ(routes->serve(request, R"({"url":"kvx://club/1","body":{}})").status, 401);
  // The capture is refused when the token is checked again, so nothing is recorded.
  EXPECT_TRUE(store->lock()->snapshot.endpoints.empty());
}

TEST_F(RoutesTest, CaptureBodies) {
  pair();
  struct Case {
    // An empty optional stands for a body that could not be read. It is answered like bad JSON.
    std::optional<std::string> body;
    int status;
    const char* reply;
  };
  // deep nests 129 arrays and is refused. deep_ok puts 126 arrays inside an object, 127 levels in
  // all, and is accepted.
  std::string deep = std::string(129, '[') + std::string(129, ']');
  std::string deep_ok = R"({"url":"kvx://x","body":)" + std::string(126, '[') + std::string(126, ']') + "}";
  // Duplicate keys and trailing data are refused, while trailing white space is allowed. A url
  // that is not a string still lets the items be counted.
  const Case cases[] = {
      {"not json", 400, R"({"error":"invalid_json"})"},
      {R"({"url":"kvx://club/1","body":{"itemData":[)", 400, R"({"error":"invalid_json"})"},  // truncated
      {"", 400, R"({"error":"invalid_json"})"},
      {std::nullopt, 400, R"({"error":"invalid_json"})"},
      {deep, 400, R"({"error":"invalid_json"})"},
      {R"({"url":"a","url":"b"})", 400, R"({"error":"invalid_json"})"},
      {"{} {}", 400, R"({"error":"invalid_json"})"},
      {deep_ok, 200, R"({"items":0})"},
      {"[]", 200, R"({"items":0})"},
      {"{}  \n", 200, R"({"items":0})"},
      {R"({"url":5,"body":{"itemData":[{"id":1}]}})", 200, R"({"items":1})"},
      {R"({"url":"kvx://club/1","body":{"itemData":[{"id":1,"itemType":"player"},{"id":2}]},"at":5})", 200,
       R"({"items":2})"},
  };
  for (const Case& c : cases) {
    const HttpResponse r = call("POST", "/capture", with_token(), c.body);
    EXPECT_EQ(r.status, c.status) << c.body.value_or("<unreadable>").substr(0, 60);
    EXPECT_EQ(r.body, c.reply) << c.body.value_or("<unreadable>").substr(0, 60);
  }
  const auto record = store->lock();
  // Items are keyed by id, so ids 1 and 2 taken from two captures leave two items.
  EXPECT_EQ(record->snapshot.items.size(), 2u);
  // The last case sends "at":5, and that replaces the earlier last_seen of item 1.
  EXPECT_EQ(record->snapshot.items.at(1).last_seen, 5u) << "the capture's own time";
  EXPECT_EQ(record->snapshot.endpoints.at(""), 3u) << "non-object and url-less bodies count under the empty address";
}

TEST_F(RoutesTest, BodyLimitIsTwentyMebibytes) {
  pair();
  // Builds a JSON object of exactly size bytes: the prefix, then size minus the prefix length
  // minus 2 filler bytes, then the closing quote and brace.
  const auto body_of = [](std::size_t size) {
    std::string b = R"({"url":"kvx://x","body":")";
    b += std::string(size - b.size() - 2, 'x');
    b += "\"}";
    return b;
  };
  EXPECT_EQ(call("POST", "/capture", with_token(), body_of(max_body_bytes)).status, 200);
  // One byte over the limit is answered 400, the same way as unreadable JSON.
  EXPECT_EQ(call("POST", "/capture", with_token(), body_of(max_body_bytes + 1)).status, 400);
}

TEST_F(RoutesTest, SyncDoneClosesTheSync) {
  pair();
  {
    auto record = store->lock();
    store::begin_sync(*record);
  }
  post("/capture", R"({"url":"kvx://club/1","body":{"itemData":[{"id":1,"itemType":"player"},{"id":2}]}})", with_token());
  app.sync_suggested = true;
  app.clear();

  HttpResponse r = call("POST", "/sync-done", with_token());  // no body at all: now
  ASSERT_EQ(r.status, 200);
  // These counts come from the earlier capture. Its one url gives one endpoint, its two ids give
  // two items, and one item has itemType player.
  EXPECT_EQ(r.body, R"({"endpoint_count":1,"item_count":2,"player_count":1,"sync_active":false,"synced_at":1700000000000})");
  EXPECT_FALSE(store->lock()->sync_active);
  EXPECT_TRUE(std::filesystem::exists(dir / "snapshot.json"));

  // sync-suggested false comes before sync-done. The event payload lists its keys in a different
  // order from the HTTP reply, which is alphabetical.
  const auto events = app.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "sync-suggested");
  EXPECT_EQ(events[0].payload, "false");
  EXPECT_EQ(events[1].name, "sync-done");
  EXPECT_EQ(events[1].payload,
            R"({"synced_at":1700000000000,"item_count":2,"player_count":1,"endpoint_count":1,"sync_active":false})");
  ASSERT_EQ(app.notices().size(), 1u);
  EXPECT_EQ(json::dump(app.notices()[0].notice), R"({"count":1,"kind":"sync","state":"done"})");
  // The done notice stays for 10 seconds.
  EXPECT_EQ(app.notices()[0].seconds, 10u);

  struct Case {
    std::string body;
    u64 synced_at;
  };
  // Only a non-negative integer "at" is used. A negative number, a fraction, a string or a body
  // that is not JSON falls back to the clock's wall time.
  const Case cases[] = {
      {R"({"at":1600000000000})", 1'600'000'000'000},
      {R"({"at":-5})", clock.wall()},
      {R"({"at":1.0})", clock.wall()},
      {R"({"at":"1600000000000"})", clock.wall()},
      {"garbage", clock.wall()},
  };
  for (const Case& c : cases) {
    // Clearing synced_at before each case shows that the case sets it itself.
    store->lock()->snapshot.synced_at.reset();
    r = post("/sync-done", c.body, with_token());
    EXPECT_EQ(r.status, 200) << c.body;
    EXPECT_EQ(store->lock()->snapshot.synced_at, c.synced_at) << c.body;
  }
}

TEST_F(RoutesTest, SyncBlockedReasons) {
  pair();
  {
    auto record = store->lock();
    store::begin_sync(*record);
  }
  // Only webapp_not_ready is kept as sent. Any other reason, a reason that is not a string, a
  // missing reason or an empty body becomes not_signed_in.
  const std::pair<std::string, const char*> cases[] = {
      {R"({"reason":"webapp_not_ready"})", "webapp_not_ready"},
      {R"({"reason":"not_signed_in"})", "not_signed_in"},
      {R"({"reason":"other"})", "not_signed_in"},
      {R"({"reason":7})", "not_signed_in"},
      {R"({})", "not_signed_in"},
      {"", "not_signed_in"},
  };
  for (const auto& [body, reason] : cases) {
    app.clear();
    const HttpResponse r = post("/sync-blocked", body, with_token());
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"ok":true})");
    EXPECT_EQ(store->lock()->block_reason, reason) << body;
    ASSERT_EQ(app.events_named("sync-blocked").size(), 1u);
    // The event payload is the reason as a JSON string.
    EXPECT_EQ(app.events_named("sync-blocked")[0].payload, "\"" + std::string(reason) + "\"");
  }
}

// Any request that passes the host and origin checks records X-KVX-Version in memory. The value is
// written to pairing.json only on requests that carry the valid token.
TEST_F(RoutesTest, VersionBookkeepingFollowsTheOriginPolicyAndTheToken) {
  const auto version = [&] { return bridge->with([](BridgeState& s) { return s.extension_version; }); };
  call("GET", "/ping", {{"Origin", "https://evil.example"}, {"X-KVX-Version", "6.6.6"}});
  EXPECT_FALSE(version()) << "a refused origin records nothing";
  routes->handle({"GET", "/ping", {{"Host", "evil.example:47827"}, {"X-KVX-Version", "6.6.6"}}}, std::nullopt);
  EXPECT_FALSE(version()) << "a refused host records nothing";
  // This HEAD request to an unknown path gets 404, and its lowercase header name still counts.
  call("HEAD", "/nothing", {{"x-kvx-version", "0.10.1"}});
  EXPECT_EQ(version(), "0.10.1") << "any request that passes the origin policy, whatever its route";
  EXPECT_FALSE(std::filesystem::exists(dir / "pairing.json"));

  pair();
  call("GET", "/ping", {{"X-KVX-Version", "0.10.2"}});
  EXPECT_EQ(version(), "0.10.2");
  // pairing.json still holds 0.10.1, the version that was in memory when pairing wrote the file.
  EXPECT_EQ(read_pairing(dir / "pairing.json").extension_version, "0.10.1") << "without the token: memory only";
  call("GET", "/ping", with_token({{"X-KVX-Version", "0.10.3"}}));
  EXPECT_EQ(read_pairing(dir / "pairing.json").extension_version, "0.10.3");
}

TEST_F(RoutesTest, TheTokenNeverLeavesTheReplyToPair) {
  pair();
  {
    auto record = store->lock();
    store::begin_sync(*record);
  }
  post("/capture", R"({"url":"kvx://club/1","body":{"itemData":[{"id":1}]}})", with_token());
  post("/sync-blocked", R"({"reason":"not_signed_in"})", with_token());
  // Puts the token inside captured data, so the checks below cover data that passes through the
  // store.
  post("/capture", R"({"url":"https://h.example/ut/club","body":{"t":")" + token + R"("}})", with_token());
  post("/sync-done", "{}", with_token());
  // Events, notices, the tracking log and the snapshot must not contain the token anywhere.
  for (const auto& e : app.events()) EXPECT_EQ(e.payload.find(token), std::string::npos) << e.name;
  for (const auto& n : app.notices()) EXPECT_EQ(json::dump(n.notice).find(token), std::string::npos);
  EXPECT_EQ(slurp(dir / "tracking.log").find(token), std::string::npos);
  EXPECT_EQ(slurp(dir / "snapshot.json").find(token), std::string::npos);
}

TEST(RouteHelpers, TrimAndBodyTime) {
  // ASCII white space, including \v and \f, and the Unicode space characters are trimmed from both
  // ends. A zero-width space, inner spaces and invalid or cut-off UTF-8 bytes stay, although the
  // ASCII space before them is still removed.
  const std::pair<std::string, std::string> trims[] = {
      {"  123456 ", "123456"},
      {"\t\n\v\f\r123456\r\n", "123456"},
      {"\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000123456\u3000", "123456"},
      {"\u200b123456", "\u200b123456"},  // zero-width space is not white space
      {"12 34", "12 34"},
      {"\xff 1 \xff", "\xff 1 \xff"},
      {" \xe3\x80", "\xe3\x80"},
      {"", ""},
      {"   ", ""},
  };
  for (const auto& [in, out] : trims) EXPECT_EQ(trim_unicode_space(in), out) << in;

  // body_at accepts the whole u64 range, from 0 to 18446744073709551615. A negative number, a
  // fraction, null, a body that is not an object or a missing "at" gives no value.
  const std::pair<const char*, std::optional<u64>> ats[] = {
      {R"({"at":0})", 0}, {R"({"at":18446744073709551615})", 18446744073709551615ull}, {R"({"at":-1})", std::nullopt},
      {R"({"at":2.5})", std::nullopt}, {R"({"at":null})", std::nullopt}, {R"([1])", std::nullopt}, {"{}", std::nullopt},
  };
  for (const auto& [text, at] : ats) EXPECT_EQ(body_at(*json::parse(text)), at) << text;
}

}  // namespace
}  // namespace kv::bridge

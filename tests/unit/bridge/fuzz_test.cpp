// Bounded fuzz runs over the bridge: random and mutated requests through the routes, and random
// bytes through the real server. Seeds are fixed, so a failure repeats.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "base/clock.hpp"
#include "bridge/routes.hpp"
#include "bridge/server.hpp"
#include "platform/fake/fake_app.hpp"
#include "store/snapshot_json.hpp"
#include "support/raw_http.hpp"
#include "support/temp_dir.hpp"

namespace kv::bridge {
namespace {

using kvtest::TempDir;

// All draws come from one mt19937, so a seed gives the same sequence only as long as the calls are
// made in the same order. Adding or reordering a draw changes every later request.
class Fuzzer {
 public:
  explicit Fuzzer(u32 seed) : rng_(seed) {}

  // Uniform in [0, n-1]; n must be at least 1. chance(p) is true for p of every 100 equally likely
  // draws.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }
  template <class T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(N)];
  }

  // Length 0 to max inclusive, each byte any of the 256 values, NUL included.
  std::string bytes(std::size_t max) {
    std::string s(below(max + 1), '\0');
    for (char& c : s) c = static_cast<char>(below(256));
    return s;
  }

  // A random JSON value, sometimes with text that is not UTF-8 or numbers at the edges.
  std::string value(int depth) {
    // The atoms include a lone surrogate escape, two raw bytes that are not UTF-8, an underflowing
    // 1e-400, the largest u64 and one beyond it. They also include strings that equal real urls,
    // so values look like requests.
    static const char* atoms[] = {"null", "true", "false", "0", "-1", "1.5e308", "18446744073709551615",
                                  "18446744073709551616", "-0", "\"\"", "\"kvx://club/1\"", "\"kvx://gallery/league-13\"",
                                  "\"\\ud800\"", "\"\xff\xfe\"", "\"webapp_not_ready\"", "1e-400"};
    // Depth 0 or below always yields an atom, so depth bounds the nesting; otherwise an atom comes
    // 40 times in 100.
    if (depth <= 0 || chance(40)) return pick(atoms);
    std::string out;
    const std::size_t n = below(4);
    if (chance(50)) {
      out = "[";
      for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + value(depth - 1);
      return out + "]";
    }
    // The keys mix request members with capture members, so nested values can resemble requests or
    // captures at any depth.
    static const char* keys[] = {"url", "body", "at", "code", "reason", "itemData", "id", "itemType",
                                 "definitionId", "isCollected", "auctionInfo", "x"};
    out = "{";
    for (std::size_t i = 0; i < n; ++i) out += std::string(i ? "," : "") + "\"" + pick(keys) + "\":" + value(depth - 1);
    return out + "}";
  }

  // A body: well formed, mutated, cut short, or deeply nested.
  std::string body(std::string_view code) {
    static const char* urls[] = {"kvx://club/1", "kvx://gallery/league-13", "kvx://gallery/rarity-+3",
                                 "https://utas.example/ut/game/fc27/club", "https://utas.example/ut/game/fc27/transfermarket",
                                 "https://utas.example/ut/game/fc27/defid", "kvx://gallery/", ""};
    std::string b;
    // Six shapes: a capture with a random body; a capture with a small item and a random "at"; a
    // pairing body with the given code; 100 to 299 '[' closed by at most 4 ']'; a random value;
    // and random bytes. The default covers the sixth draw, 5.
    switch (below(6)) {
      case 0: b = R"({"url":")" + std::string(pick(urls)) + R"(","body":)" + value(4) + "}"; break;
      case 1: b = R"({"url":")" + std::string(pick(urls)) + R"(","body":{"itemData":[{"id":)" + std::to_string(below(50)) +
                  R"(,"itemType":"player"}]},"at":)" + value(0) + "}";
        break;
      case 2: b = R"({"code":")" + std::string(code) + R"("})"; break;
      case 3: b = std::string(below(200) + 100, '[') + std::string(below(5), ']'); break;
      case 4: b = value(6); break;
      default: b = bytes(64); break;
    }
    // The cut keeps strictly fewer bytes. The empty check keeps below() from being called with 0.
    // Changing one byte can break the JSON syntax or the UTF-8.
    if (chance(30) && !b.empty()) b.resize(below(b.size()));        // cut short
    if (chance(20) && !b.empty()) b[below(b.size())] = static_cast<char>(below(256));  // one byte changed
    return b;
  }

 private:
  std::mt19937 rng_;
};

// Calls the routes directly, with no socket, so thousands of requests run quickly against one
// store and one bridge state.
TEST(BridgeFuzz, RoutesAlwaysAnswerInProtocolAndLoseNothing) {
  TempDir dir;
  std::filesystem::create_directory(dir / "captures");
  TestClock clock{1'700'000'000'000};
  fake::FakeApp app(dir.path());
  store::Store s;
  s.data_dir = dir.path();
  auto store = store::make_store_handle(std::move(s));
  auto bridge = make_bridge_handle(load_bridge_state(dir.path()));
  BridgeRoutes routes(BridgeContext{app, store, bridge});
  // Pairs once with the current code and keeps the token. The dereference relies on this first
  // pairing succeeding.
  const std::string token = bridge->with([](BridgeState& st) { return *try_pair(st, st.pairing_code); });
  {
    auto record = store->lock();
    // A sync is open from the start and reopened after each successful sync-done, so captures and
    // sync-done keep meeting an open sync throughout the run.
    store::begin_sync(*record);
  }

  Fuzzer f(20251013);
  // Every error answer must be an object with exactly one member, "error", whose value is one of
  // these codes.
  const std::set<std::string> codes = {"extension_only", "not_paired", "wrong_code", "invalid_json", "not_found",
                                       "wrong_host"};
  // Lower-case and empty methods, and targets with a query, a blank, "*" or nothing, test route
  // matching. The repeated POST and /capture entries weight the draw toward captures.
  static const char* methods[] = {"GET", "POST", "POST", "POST", "OPTIONS", "HEAD", "PUT", "DELETE", "get", ""};
  static const char* targets[] = {"/ping", "/gallery-sets", "/pair", "/capture", "/capture", "/capture",
                                  "/sync-done", "/sync-blocked", "/capture?x=1", "/", "*", "/cap ture", ""};
  static const char* origins[] = {"chrome-extension://abc", "moz-extension://x", "https://www.ea.com", "", "null"};
  static const char* hosts[] = {"127.0.0.1:47827", "localhost:47827", "127.0.0.1:47827", "evil.example:47827"};

  for (int i = 0; i < 4000; ++i) {
    HttpRequest request;
    request.method = f.pick(methods);
    request.target = f.pick(targets);
    if (f.chance(95)) request.headers.push_back({"Host", f.pick(hosts)});
    const bool has_origin = f.chance(40);
    if (has_origin) request.headers.push_back({"Origin", f.pick(origins)});
    if (f.chance(10)) request.headers.push_back({"Sec-Fetch-Site", f.chance(50) ? "none" : "cross-site"});
    // The token header is sent in either spelling of its name; 85 in 100 carry the real token, the
    // rest up to 70 random bytes.
    if (f.chance(80)) request.headers.push_back({f.chance(50) ? "X-KVX-Token" : "x-kvx-token", f.chance(85) ? token : f.bytes(70)});
    if (f.chance(30)) request.headers.push_back({"X-KVX-Version", f.bytes(25)});
    // Read every round, since pairings replace the code. About 5 in 100 bodies carry the live code
    // so some pairings succeed; the rest send "000000", which matches only if the live code
    // happens to be that.
    const std::string code = bridge->with([](BridgeState& st) { return st.pairing_code; });
    std::optional<std::string> body;
    if (f.chance(95)) body = f.body(f.chance(5) ? code : "000000");

    // The item count before the call. Apart from a successful sync-done, no request may make the
    // record lose items.
    const std::size_t items_before = store->lock()->snapshot.items.size();
    const HttpResponse r = routes.handle(request, body);
    const std::string what = request.method + " " + request.target + " " + body.value_or("<none>").substr(0, 80);

    // Any status outside these six ends the test at once, with the request as the message.
    ASSERT_TRUE(r.status == 200 || r.status == 204 || r.status == 400 || r.status == 401 || r.status == 403 ||
                r.status == 404)
        << r.status << " for " << what;
    if (r.status == 204) {
      EXPECT_TRUE(r.body.empty());
    } else {
      const auto parsed = json::parse(r.body);
      ASSERT_TRUE(parsed && parsed->is_object()) << r.body << " for " << what;
      if (r.status >= 400) {
        ASSERT_EQ(parsed->size(), 1u) << r.body;
        EXPECT_TRUE(codes.contains(parsed->at("error").get<std::string>())) << r.body;
      }
    }
    const auto origin = find_header(request.headers, "Origin");
    const bool cors = find_header(r.headers, "Access-Control-Allow-Origin").has_value();
    // The allow-origin header must appear exactly when an Origin header was sent, passes
    // is_extension_origin and the answer is not 403. Both missing and extra headers fail.
    EXPECT_EQ(cors, origin && is_extension_origin(*origin) && r.status != 403) << what;

    // Only a successful sync-done may shrink items. Instead, its saved snapshot.json must parse
    // back, and a new sync is begun for the rounds that follow.
    const bool closed_sync = route_of(request.method, request.target) == Route::sync_done && r.status == 200;
    if (!closed_sync) {
      EXPECT_GE(store->lock()->snapshot.items.size(), items_before) << what;
    } else {
      // The save of the close must leave a snapshot.json that reads back whole.
      const auto text = kvtest::slurp(dir / "snapshot.json");
      EXPECT_TRUE(store::parse_snapshot_text(text)) << what;
      auto record = store->lock();
      store::begin_sync(*record);
    }
    // A new pairing hands out a new token; keep using the one the fuzzer knows.
    bridge->with([&](BridgeState& st) {
      // Puts the known token back after any pairing replaced it, so later requests stay
      // authorised. The code must still be six characters after every request.
      st.token = token;
      EXPECT_EQ(st.pairing_code.size(), 6u);
    });
  }
  // No event sent to the app during the run may contain the token text.
  for (const auto& e : app.events()) EXPECT_EQ(e.payload.find(token), std::string::npos) << e.name;
}

// The real server on a port the system chooses (0), fed damaged requests over sockets, with a ping
// now and then to prove it still serves.
TEST(BridgeFuzz, ServerSurvivesRandomBytesAndKeepsServing) {
  TempDir dir;
  std::filesystem::create_directory(dir / "captures");
  fake::FakeApp app(dir.path());
  store::Store s;
  s.data_dir = dir.path();
  auto store = store::make_store_handle(std::move(s));
  auto bridge = make_bridge_handle(load_bridge_state(dir.path()));
  auto listener = bind_listener(0);
  ASSERT_TRUE(listener);
  auto server = BridgeServer::start(std::move(*listener));
  ASSERT_TRUE(server);
  const u16 port = (*server)->port();
  (*server)->open(std::make_shared<BridgeRoutes>(BridgeContext{app, store, bridge, port}));
  const std::string host = "127.0.0.1:" + std::to_string(port);

  Fuzzer f(4711);
  // The starting request is valid HTTP. Its token is wrong, so only the parsing of the bytes
  // matters.
  const std::string valid = kvtest::http_request("POST", "/capture", "X-KVX-Token: x\r\n", R"({"url":"a"})", host);
  for (int i = 0; i < 300; ++i) {
    std::string data = valid;
    // Four damages: random bytes up to 400, a cut that keeps fewer bytes, five single bytes
    // replaced, or up to 100 random bytes inserted.
    switch (f.below(4)) {
      case 0: data = f.bytes(400); break;
      case 1: data.resize(f.below(data.size())); break;
      case 2:
        for (int k = 0; k < 5; ++k) data[f.below(data.size())] = static_cast<char>(f.below(256));
        break;
      default: data.insert(f.below(data.size()), f.bytes(100)); break;
    }
    {
      // Each damaged request goes on its own connection, which is closed at the end of the block
      // without reading any answer.
      kvtest::RawConnection c(port, 10);
      c.send(data);
    }
    // Every 30th round, the first included, a fresh connection must still get 200 for /ping. A
    // server stuck on earlier input fails here and names the round.
    if (i % 30 == 0) {
      kvtest::RawConnection c(port);
      auto r = c.exchange(kvtest::http_request("GET", "/ping", "", "", host));
      ASSERT_TRUE(r) << "after input " << i;
      EXPECT_EQ(r->status, 200);
    }
  }
  (*server)->stop();
}

}  // namespace
}  // namespace kv::bridge

// The bridge over a real socket sees every header exactly as it was sent: no percent-decoding,
// an empty header is a header, and a head HTTP/1.1 does not allow never reaches the routes.
#include <gtest/gtest.h>

#include "bridge/routes.hpp"
#include "bridge/server.hpp"
#include "platform/fake/fake_app.hpp"
#include "support/raw_http.hpp"
#include "support/temp_dir.hpp"

namespace kv::bridge {
namespace {

using kvtest::RawConnection;

// 64 lowercase hex characters, put straight into the state so the tests need not pair.
const std::string token(64, 'c');

// Each byte of s as %XX: what a percent-decoding server would turn back into s.
std::string percent_encoded(std::string_view s) {
  // Each byte becomes % and two uppercase hex digits, the high half first: "ab" gives %61%62,
  // since 'a' is 0x61, 0x61 >> 4 is 6 and 0x61 & 0xF is 1.
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : s) {
    out += '%';
    out += hex[static_cast<unsigned char>(c) >> 4];
    out += hex[static_cast<unsigned char>(c) & 0xF];
  }
  return out;
}

class HeaderBytesTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so dir exists before app(dir.path()) runs. The store
  // handle made here is held only by the routes.
  HeaderBytesTest() : app(dir.path()) {
    std::filesystem::create_directory(dir / "captures");
    store::Store s;
    s.data_dir = dir.path();
    BridgeState b = load_bridge_state(dir.path());
    b.token = token;
    bridge = make_bridge_handle(std::move(b));
    server = std::move(*start_bridge_server(0));
    server->open(std::make_shared<BridgeRoutes>(
        BridgeContext{app, store::make_store_handle(std::move(s)), bridge, server->port()}));
    host = "127.0.0.1:" + std::to_string(server->port());
  }
  // Stops the server before the members it serves are destroyed.
  ~HeaderBytesTest() override { server->stop(); }

  // One request with the given extra header lines on a fresh connection.
  std::optional<kvtest::RawResponse> send(std::string_view method, std::string_view target, std::string_view lines) {
    // A fresh connection per request, so no earlier request's connection state carries over.
    RawConnection c(server->port());
    return c.exchange(kvtest::http_request(method, target, lines, "", host));
  }

  // Reads the version under the bridge handle's lock; nullopt means no version was ever stored.
  std::optional<std::string> stored_version() {
    return bridge->with([](BridgeState& s) { return s.extension_version; });
  }

  kvtest::TempDir dir;
  fake::FakeApp app;
  BridgeHandle bridge;
  std::unique_ptr<BridgeServer> server;
  std::string host;
};

TEST_F(HeaderBytesTest, OriginAndTokenAreJudgedOnTheBytesSent) {
  struct Case {
    const char* name;
    std::string method;
    std::string target;
    std::string lines;
    int status;
    std::string body;
    std::optional<std::string> allow_origin;
  };
  const std::string extension_only = R"({"error":"extension_only"})";
  const std::string not_paired = R"({"error":"not_paired"})";
  // A percent-encoded token or Origin is compared as sent, never decoded, so it does not match.
  // Encoded Origins that pass the extension check are echoed back byte for byte. With two token
  // headers, the empty one first and the right one second, the answer is still 401.
  const Case cases[] = {
      {"empty Origin", "GET", "/ping", "Origin:\r\n", 403, extension_only, std::nullopt},
      {"Origin of blanks", "GET", "/ping", "Origin:  \t\r\n", 403, extension_only, std::nullopt},
      {"encoded prefix", "GET", "/ping", "Origin: chrome%2Dextension://x\r\n", 403, extension_only, std::nullopt},
      {"encoded blank", "OPTIONS", "/capture", "Origin: chrome-extension://a%20b\r\n", 204, "",
       "chrome-extension://a%20b"},
      {"encoded line break", "OPTIONS", "/x", "Origin: moz-extension://x%0D%0AVary: y\r\n", 204, "",
       "moz-extension://x%0D%0AVary: y"},
      {"encoded token", "GET", "/gallery-sets", "X-KVX-Token: " + percent_encoded(token) + "\r\n", 401, not_paired,
       std::nullopt},
      {"empty token", "GET", "/gallery-sets", "X-KVX-Token:\r\n", 401, not_paired, std::nullopt},
      {"empty token first", "GET", "/gallery-sets", "x-kvx-token:\r\nX-KVX-Token: " + token + "\r\n", 401,
       not_paired, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = send(c.method, c.target, c.lines);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->body, c.body);
    EXPECT_EQ(r->header("Access-Control-Allow-Origin"), c.allow_origin);
    // Where no allow-origin header is expected, no Vary header may appear either.
    if (!c.allow_origin) {
      EXPECT_FALSE(r->header("Vary"));
    }
  }
  // The right token still gets 200, so the 401s above came from the header bytes, not from a
  // broken token or state.
  const auto ok = send("GET", "/gallery-sets", "X-KVX-Token: " + token + "\r\n");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
}

TEST_F(HeaderBytesTest, VersionIsStoredAsSent) {
  // Each version is stored in memory and in pairing.json exactly as sent, percent escapes
  // included. The loop ends with "1.0", which the next check relies on.
  for (const char* version : {"%41%42", "a%00b", "a%0Ab", "1.0"}) {
    const auto r = send("GET", "/ping", "X-KVX-Token: " + token + "\r\nX-KVX-Version: " + version + "\r\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(stored_version(), version);
    EXPECT_EQ(read_pairing(dir / "pairing.json").extension_version, version);
  }
  // Bytes that are not UTF-8 text could only be stored altered: they are not stored.
  ASSERT_TRUE(send("GET", "/ping", "X-KVX-Token: " + token + "\r\nX-KVX-Version: \xC3(\r\n"));
  // The non-UTF-8 version was not stored, so "1.0" from the last loop round stays.
  EXPECT_EQ(stored_version(), "1.0");
  // An empty version is a version.
  ASSERT_TRUE(send("GET", "/ping", "X-KVX-Token: " + token + "\r\nX-KVX-Version:\r\n"));
  EXPECT_EQ(stored_version(), "");
}

TEST_F(HeaderBytesTest, HeadsHttpDoesNotAllowAreRefusedBeforeTheRoutes) {
  const std::string version = "X-KVX-Token: " + token + "\r\nX-KVX-Version: ";
  // Each head breaks an HTTP/1.1 rule at a different place. The POST one carries a folded line
  // before its Content-Length, so a body is waiting too.
  const std::pair<const char*, std::string> cases[] = {
      // The library would skip this line and serve the request as if it had no Origin.
      {"line ended by LF alone", "GET /ping HTTP/1.1\r\nHost: " + host + "\r\nOrigin: https://evil.example\n\r\n"},
      {"CR alone", "GET /ping HTTP/1.1\r\nHost: " + host + "\r\n" + version + "a\rb\r\n\r\n"},
      {"folded line", "GET /ping HTTP/1.1\r\nHost: " + host + "\r\n" + version + "a\r\n b\r\n\r\n"},
      {"blank before the colon", "GET /ping HTTP/1.1\r\nHost: " + host + "\r\nOrigin : https://evil.example\r\n\r\n"},
      {"NUL in a value", "GET /ping HTTP/1.1\r\nHost: " + host + "\r\n" + version + std::string("a\0b", 3) + "\r\n\r\n"},
      {"two blanks in the request line", "GET  /ping HTTP/1.1\r\nHost: " + host + "\r\n" + version + "x\r\n\r\n"},
      {"control byte in the target", "GET /pi\x01ng HTTP/1.1\r\nHost: " + host + "\r\n" + version + "x\r\n\r\n"},
      {"POST", "POST /capture HTTP/1.1\r\nHost: " + host + "\r\n" + version + "x\r\n y\r\nContent-Length: 2\r\n\r\n{}"},
      // Refused by the library itself: the same answer.
      {"unknown version", "GET /ping HTTP/1.2\r\nHost: " + host + "\r\n\r\n"},
  };
  for (const auto& [name, request] : cases) {
    SCOPED_TRACE(name);
    RawConnection c(server->port());
    const auto r = c.exchange(request);
    ASSERT_TRUE(r);
    // A bare 400 with no body and no Content-Type, and the server closes the connection.
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(r->body, "");
    EXPECT_FALSE(r->header("Content-Type"));
    EXPECT_TRUE(c.closed_by_server());
  }
  // The fixture starts with no version, and every case carrying one was refused, so none may have
  // been stored.
  EXPECT_FALSE(stored_version()) << "no refused head reached the version bookkeeping";
  // The server still answers normal requests after all the refusals.
  EXPECT_TRUE(send("GET", "/ping", ""));
}

}  // namespace
}  // namespace kv::bridge

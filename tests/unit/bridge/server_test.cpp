// The transport: what reaches the thread "bridge", in which steps, and what never does.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "bridge/server.hpp"
#include "support/raw_http.hpp"

namespace kv::bridge {
namespace {

using kvtest::http_request;
using kvtest::RawConnection;

// The buffer starts zeroed, so the returned string stops at the name the call writes.
// `EchoHandler::note` compares the result with "bridge" to catch handler calls made on any other
// thread.
std::string thread_name() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// Answers heads at once, asks POST /small for at most 100 bytes and other POSTs for 1 MiB, and
// refuses POST /refuse from its head. Records on which threads it ran.
class EchoHandler : public RequestHandler {
 public:
  // Called once per request head, before any body byte is read. It either answers straight away or
  // returns `ReadBody` with a byte cap: 100 for "/small", 1u << 20 = 1,048,576 for other POSTs.
  // The target is compared exactly, so "/refuse%0A" is not refused and reaches the body branch.
  Admission admit(const HttpRequest& r) override {
    note();
    ++admitted;
    if (r.method == "POST" && r.target == "/refuse") return respond_json_text(401, R"({"error":"refused"})");
    if (r.method == "POST") return ReadBody{r.target == "/small" ? 100u : 1u << 20};
    return respond_json_text(200, "{\"head\":\"" + r.method + " " + r.target + "\"}");
  }
  // Reached only after `admit` returned `ReadBody`. The cases below show `body` empty when the
  // body was over the cap or badly framed, and that gives the 400 "unreadable" answer. Otherwise
  // the reply reports the byte count, e.g. "0123456789" gives {"size":10}.
  HttpResponse serve(const HttpRequest&, std::optional<std::string> body) override {
    note();
    ++served;
    if (!body) return respond_json_text(400, R"({"error":"unreadable"})");
    return respond_json_text(200, "{\"size\":" + std::to_string(body->size()) + "}");
  }

  // Atomic because the bridge thread writes these counters while the test thread reads them.
  std::atomic<int> admitted{0};
  std::atomic<int> served{0};
  // Sticky flag: once any handler call runs off the bridge thread it stays true until `TearDown`
  // checks it.
  std::atomic<bool> off_thread{false};

 private:
  void note() {
    if (thread_name() != "bridge") off_thread = true;
  }
};

class ServerTest : public ::testing::Test {
 protected:
  // Port 0 lets the system pick a free port, which `port()` reports later. The handler is created
  // here but only attached by `open()`, so a test can watch requests queue while no handler
  // exists.
  void SetUp() override {
    auto listener = bind_listener(0);
    ASSERT_TRUE(listener) << listener.error();
    auto server = BridgeServer::start(std::move(*listener));
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    handler_ = std::make_shared<EchoHandler>();
  }
  // Stopping first means no handler call can still be running when `off_thread` is read.
  void TearDown() override {
    server_->stop();
    EXPECT_FALSE(handler_->off_thread) << "the handler ran outside the thread \"bridge\"";
  }
  void open() { server_->open(handler_); }
  u16 port() const { return server_->port(); }

  std::unique_ptr<BridgeServer> server_;
  std::shared_ptr<EchoHandler> handler_;
};

// The GET is answered from its head alone, so it counts in `admitted` but not in `served`. The
// POST counts in both, giving 2 and 1.
TEST_F(ServerTest, HeadsAndBodiesAreServedOnTheBridgeThread) {
  open();
  RawConnection c(port());
  auto r = c.exchange(http_request("GET", "/ping?x=1"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, R"({"head":"GET /ping?x=1"})");
  EXPECT_EQ(r->header("Content-Type"), "application/json");

  // Same connection: keep-alive carries the next request.
  r = c.exchange(http_request("POST", "/capture", "", "0123456789"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, R"({"size":10})");
  EXPECT_EQ(handler_->admitted, 2);
  EXPECT_EQ(handler_->served, 1);
}

// All three requests go out in one write. The POST's two body bytes must be consumed before the
// head of "/c" can be parsed, and the answers must come back in send order.
TEST_F(ServerTest, PipelinedRequestsAreAnsweredInOrder) {
  open();
  RawConnection c(port());
  ASSERT_TRUE(c.send(http_request("GET", "/a") + http_request("POST", "/b", "", "xy") + http_request("GET", "/c")));
  for (const char* expected : {R"({"head":"GET /a"})", R"({"size":2})", R"({"head":"GET /c"})"}) {
    auto r = c.read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, expected);
  }
}

// Each case uses a fresh connection, so a connection closed by one case cannot disturb the next.
// Cases that keep the connection open are checked with a second GET on it.
TEST_F(ServerTest, BodyLimitsAndFraming) {
  open();
  struct Case {
    const char* name;
    std::string request;
    int status;
    const char* body;
    bool closes;
  };
  const std::string hundred(100, 'a');
  // Chunk sizes are hex: two chunks of 0x32 = 50 bytes give exactly 100, while 0x64 = 100 plus one
  // more byte gives 101 and goes over the /small cap.
  const Case cases[] = {
      {"at the limit", http_request("POST", "/small", "", hundred), 200, R"({"size":100})", false},
      {"one byte over, by its length", http_request("POST", "/small", "", hundred + "a"), 400,
       R"({"error":"unreadable"})", true},
      {"no body", http_request("POST", "/small"), 200, R"({"size":0})", false},
      {"chunked within the limit",
       "POST /small HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n32\r\n" + std::string(50, 'b') +
           "\r\n32\r\n" + std::string(50, 'b') + "\r\n0\r\n\r\n",
       200, R"({"size":100})", false},
      {"chunked over the limit",
       "POST /small HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n64\r\n" + hundred + "\r\n1\r\nc\r\n0\r\n\r\n",
       400, R"({"error":"unreadable"})", true},
      {"unreadable length", "POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 1x\r\n\r\n1", 400,
       R"({"error":"unreadable"})", true},
      {"two lengths", "POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400,
       R"({"error":"unreadable"})", true},
      {"unknown transfer coding", "POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip\r\n\r\nab", 400,
       R"({"error":"unreadable"})", true},
      {"refused from its head, body left unread", http_request("POST", "/refuse", "", "abc"), 401,
       R"({"error":"refused"})", true},
      {"an encoded line break in the path still passes the head checks",
       http_request("POST", "/refuse%0A", "", "ab"), 200, R"({"size":2})", false},
      {"a GET with a body is answered and closed", http_request("GET", "/g", "", "zz"), 200,
       R"({"head":"GET /g"})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection conn(port());
    auto r = conn.exchange(c.request);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->body, c.body);
    // A closing case needs both the "Connection: close" header and a real close of the socket by
    // the server.
    if (c.closes) {
      EXPECT_EQ(r->header("Connection"), "close");
      EXPECT_TRUE(conn.closed_by_server());
    } else {
      auto again = conn.exchange(http_request("GET", "/again"));
      ASSERT_TRUE(again);
      EXPECT_EQ(again->status, 200);
    }
  }
}

// The 100 interim answer is read before the body is sent, which shows the server waits for `admit`
// before inviting the body. In the second block the refused head gets 401 straight away and the
// body is never sent. `served` therefore counts only the first POST.
TEST_F(ServerTest, ExpectContinueComesOnlyAfterTheHeadPassed) {
  open();
  {
    RawConnection c(port());
    ASSERT_TRUE(c.send("POST /small HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n"));
    auto interim = c.read_response();
    ASSERT_TRUE(interim);
    EXPECT_EQ(interim->status, 100);
    ASSERT_TRUE(c.send("abc"));
    auto r = c.read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, R"({"size":3})");
  }
  {
    RawConnection c(port());
    auto r = c.exchange("POST /refuse HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401);
    EXPECT_EQ(r->body, R"({"error":"refused"})");
    EXPECT_TRUE(c.closed_by_server());
  }
  EXPECT_EQ(handler_->served, 1);
}

// The 400 is checked only if a response could be read before the close. `admitted` stays 0 because
// an oversized head never reaches the handler. The third connection shows the server still accepts
// after both cut-offs.
TEST_F(ServerTest, OversizedHeadsAreCutOffAndServingGoesOn) {
  open();
  RawConnection c(port());
  const std::string huge = "X-Filler: " + std::string(70 * 1024, 'f') + "\r\n";
  c.send(http_request("GET", "/ping", huge));
  auto r = c.read_response();
  if (r) {
    EXPECT_EQ(r->status, 400);
  }
  EXPECT_TRUE(c.closed_by_server());
  EXPECT_EQ(handler_->admitted, 0);

  RawConnection endless(port());
  endless.send("GET /" + std::string(80 * 1024, 'p'));  // a request line that never ends
  EXPECT_TRUE(endless.closed_by_server());

  RawConnection next(port());
  auto ok = next.exchange(http_request("GET", "/after"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
}

// Both stalled connections are opened before the fast ones. A count of exactly 20 also shows the
// short body of `slow_body` was never served.
TEST_F(ServerTest, SlowClientsDoNotHoldUpOthers) {
  open();
  RawConnection slow_head(port());
  slow_head.send("GET /slow HTTP/1.1\r\nHost: h\r\n");  // the head never ends
  RawConnection slow_body(port());
  slow_body.send("POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 1000\r\n\r\nonly a little");

  for (int i = 0; i < 20; ++i) {
    RawConnection c(port());
    auto r = c.exchange(http_request("POST", "/fast", "", "body"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, R"({"size":4})");
  }
  EXPECT_EQ(handler_->served, 20);
}

// Each client alternates GET and POST by the parity of i + k. Only 200 answers count, so 64 × 5 =
// 320 means every request in the burst succeeded.
TEST_F(ServerTest, BurstOfConcurrentConnections) {
  open();
  constexpr int clients = 64;
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&, i] {
      RawConnection c(port());
      for (int k = 0; k < 5; ++k) {
        auto r = (i + k) % 2 ? c.exchange(http_request("GET", "/p")) : c.exchange(http_request("POST", "/c", "", "12"));
        if (r && r->status == 200) ++ok;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, clients * 5);
}

// `open()` is not called at first, so the client blocks in `exchange`. `waiting()` becomes 1 once
// its request is queued. The 20-second limit keeps the loop from spinning forever. `join()` must
// come before reading `response`, which the client thread writes.
TEST_F(ServerTest, NothingIsServedBeforeOpen) {
  std::optional<kvtest::RawResponse> response;
  std::thread client([&] {
    RawConnection c(port());
    response = c.exchange(http_request("GET", "/early"));
  });
  // Wait (without sleeping) until the request sits in the queue.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (server_->waiting() == 0 && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  ASSERT_EQ(server_->waiting(), 1u);
  EXPECT_EQ(handler_->admitted, 0);
  open();
  client.join();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body, R"({"head":"GET /early"})");
}

// `idle` finished a full exchange and is held open by keep-alive. `half` has sent 2 of its 10
// promised body bytes. `stop` must close both.
TEST_F(ServerTest, StopEndsIdleAndHalfSentConnections) {
  open();
  RawConnection idle(port());
  ASSERT_TRUE(idle.exchange(http_request("GET", "/keep")));
  RawConnection half(port());
  half.send("POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\n12");
  server_->stop();
  EXPECT_TRUE(idle.closed_by_server());
  EXPECT_TRUE(half.closed_by_server());
}

// The first listener is still held when the same port is bound again. The expected text pins the
// error prefix, the port and the system message.
TEST(Listener, SecondBindOfAPortFailsWithTheSystemText) {
  auto first = bind_listener(0);
  ASSERT_TRUE(first);
  auto second = bind_listener(first->port());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(),
            "bridge_port_in_use:" + std::to_string(first->port()) + " (Address already in use (os error 98))");
}

}  // namespace
}  // namespace kv::bridge

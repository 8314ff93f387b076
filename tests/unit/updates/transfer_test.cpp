/*
 * Tests fetch against a local HTTPS server whose routes give plain bodies, bodies of a chosen
 * size, redirect chains, a downgrade to plain HTTP, a 404, a huge declared length, an endless
 * chunked body and a stalling body. The server, its certificate authorities and its routes are
 * built once per suite. A Gate is made afresh for each test, so the test can hold a handler and
 * learn how many body bytes it has sent. The stall and deadline tests advance a TestClock instead
 * of waiting in real time. The text helpers are tested on their own at the end.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "base/clock.hpp"
#include "support/release_host.hpp"
#include "updates/transfer.hpp"

namespace kv::updates {
namespace {

// A gate the server's handlers wait at until the test opens it.
struct Gate {
  // One mutex and one condition variable cover both open and sent. Every change wakes every
  // waiter, and each waiter then rechecks its own predicate.
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  u64 sent = 0;  // body bytes a handler has handed to the server
  // Opening is one-way: once open, every present and later wait_open returns at once.
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
  void wait_open() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return open; });
  }
  void add_sent(u64 n) {
    std::lock_guard lock(mutex);
    sent += n;
    changed.notify_all();
  }
  void wait_sent(u64 n) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return sent >= n; });
  }
};

class Transfers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new kvtest::TempDir();
    ca_ = kvtest::make_test_ca(dir_->path(), "trusted");
    stranger_ = kvtest::make_test_ca(dir_->path(), "stranger");
    server_ = new kvtest::HttpsServer(ca_);
    auto& r = server_->routes();
    // The handler runs on a server thread while the test reads accept_ from its own thread, hence
    // the lock.
    r.Get("/ok", [](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(accept_mutex_);
      accept_ = req.get_header_value("Accept");
      res.set_content("package bytes", "application/octet-stream");
    });
    // /size/N answers exactly N 'p' bytes. This is used for a body exactly at the 1024-byte cap
    // and for one byte over it.
    r.Get("/size/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::string(std::stoul(req.matches[1]), 'p'), "application/octet-stream");
    });
    r.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    // /hop/N redirects N+1 times before /ok answers. /hop/4 goes through 3, 2, 1 and 0 and then to
    // /ok, which makes 5 redirects; /hop/5 makes 6.
    r.Get("/hop/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      const int left = std::stoi(req.matches[1]);
      res.set_redirect(left == 0 ? "/ok" : "/hop/" + std::to_string(left - 1));
    });
    r.Get("/to-http", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://127.0.0.1:" + std::to_string(server_->port()) + "/ok");
    });
    // Claims a gigabyte; sends nothing until the gate opens.
    r.Get("/declared-huge", [](const httplib::Request&, httplib::Response& res) {
      // Declares 1u << 30 bytes, which is 1 GiB, as the length. After the gate opens it writes one
      // byte and returns false, which ends the body.
      res.set_content_provider(1u << 30, "application/octet-stream",
                               [gate = gate_](std::size_t, std::size_t, httplib::DataSink& sink) {
                                 gate->wait_open();
                                 gate->add_sent(1);
                                 sink.write("x", 1);
                                 return false;
                               });
    });
    // No length given; the body runs on past the cap.
    r.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
      // Writes 4096-byte pieces until the offset reaches 1 MiB. A 64 KiB cap is passed once a 17th
      // piece arrives.
      res.set_chunked_content_provider("application/octet-stream", [](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= (1u << 20)) {
          sink.done();
          return true;
        }
        const std::string piece(4096, 'e');
        return sink.write(piece.data(), piece.size());
      });
    });
    // A little, then nothing until the gate opens.
    r.Get("/stall", [](const httplib::Request&, httplib::Response& res) {
      // Sends 100 bytes of the declared 1 MiB, records them in the gate and then blocks. The test
      // thus knows the body has begun before it moves the clock.
      res.set_content_provider(1u << 20, "application/octet-stream",
                               [gate = gate_](std::size_t, std::size_t, httplib::DataSink& sink) {
                                 const std::string start(100, 's');
                                 sink.write(start.data(), start.size());
                                 gate->add_sent(start.size());
                                 gate->wait_open();
                                 return false;
                               });
    });
    server_->start();
  }
  // The gate is opened before the server is deleted, so that no handler is still blocked in
  // wait_open when the server stops.
  static void TearDownTestSuite() {
    gate_->release();
    delete server_;
    delete dir_;
  }
  // A fresh gate keeps an earlier test's opened gate from letting this test's handlers run on.
  // TearDown opens the gate so that a handler still waiting can finish.
  void SetUp() override { gate_ = std::make_shared<Gate>(); }
  void TearDown() override { gate_->release(); }

  // Paths starting with "http" are used as given, and anything else becomes a URL on the test
  // server. Only the suite's trusted authority is accepted. The default cap of 1024 bytes appears
  // as "1 KiB" in the errors.
  static TransferRequest request(const std::string& path, u64 max_bytes = 1024) {
    TransferRequest r;
    r.url = path.starts_with("http") ? path : server_->url(path);
    r.accept = "application/octet-stream";
    r.ca_file = ca_.cert.string();
    r.what = "the package";
    r.status_error = "Download request failed with status:";
    r.limits.max_bytes = max_bytes;
    return r;
  }

  static inline kvtest::TempDir* dir_ = nullptr;
  static inline kvtest::TestCa ca_, stranger_;
  static inline kvtest::HttpsServer* server_ = nullptr;
  static inline std::mutex accept_mutex_;
  static inline std::string accept_;
  // Each test's own; a handler keeps the one it started with.
  static inline std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

TEST_F(Transfers, AnswersAndRefusals) {
  struct Case {
    std::string name;
    TransferRequest request;
    std::string result;  // the body, or the error (its start when it ends with '*')
  };
  // The stranger authority did not issue the server's certificate, so the TLS handshake must fail.
  auto untrusted = request("/ok");
  untrusted.ca_file = stranger_.cert.string();
  const std::string plain = "http://127.0.0.1:" + std::to_string(server_->port()) + "/ok";
  const std::vector<Case> cases = {
      {"a body", request("/ok"), "package bytes"},
      {"a body exactly at the cap", request("/size/1024"), std::string(1024, 'p')},
      {"five redirects", request("/hop/4"), "package bytes"},
      {"six redirects", request("/hop/5"), "cannot download the package: Maximum (5) redirects followed"},
      {"plain http", request(plain), "only HTTPS addresses are allowed, not " + plain},
      {"a redirect to plain http", request("/to-http"),
       "only HTTPS addresses are allowed: the package was redirected elsewhere"},
      {"an unknown authority", untrusted, "cannot download the package: SSL certificate problem*"},
      {"a missing file", request("/missing"), "Download request failed with status: 404 Not Found"},
      {"a body one byte over the cap", request("/size/1025"), "the package is larger than 1 KiB"},
      {"a body outgrowing the cap", request("/endless", 64 << 10), "the package is larger than 64 KiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = fetch(c.request);
    const std::string text = got ? *got : got.error();
    // A result ending in '*' is matched by its start, because the TLS library's detail text
    // follows the prefix.
    if (c.result.ends_with('*')) EXPECT_TRUE(text.starts_with(c.result.substr(0, c.result.size() - 1))) << text;
    else EXPECT_EQ(text, c.result);
  }
}

TEST_F(Transfers, AsksForTheBinaryPackage) {
  ASSERT_TRUE(fetch(request("/ok")));
  std::lock_guard lock(accept_mutex_);
  EXPECT_EQ(accept_, "application/octet-stream");
}

TEST_F(Transfers, AnOversizeContentLengthIsRefusedBeforeAnyBodyIsSent) {
  auto got = fetch(request("/declared-huge"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "the package is larger than 1 KiB");
  // The gate never opened during fetch, so sent staying 0 proves the refusal came from the
  // declared length alone.
  std::lock_guard lock(gate_->mutex);
  EXPECT_EQ(gate_->sent, 0u) << "the answer came before the server sent a byte of the body";
}

TEST_F(Transfers, AStalledBodyIsCutOnceAWindowPassesWithTooLittle) {
  TestClock clock;
  // The fetch runs on another thread because it blocks inside the stalled body. wait_sent(100)
  // makes sure the clock moves only after the first bytes have arrived. 31 s is just past the 30 s
  // window, and 100 bytes is far below 1 KiB per second.
  auto got = std::async(std::launch::async, [] { return fetch(request("/stall", 1 << 20)); });
  gate_->wait_sent(100);
  clock.advance(std::chrono::seconds(31));
  const auto result = got.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "the package stalled: less than 1 KiB per second for 30 s");
}

TEST_F(Transfers, ATransferEndsAtItsDeadlineWhateverItsSpeed) {
  TestClock clock;
  auto slow = request("/stall", 1 << 20);
  slow.limits.min_bytes_per_second = 0;  // no speed floor: only the deadline ends it
  auto got = std::async(std::launch::async, [&] { return fetch(slow); });
  gate_->wait_sent(100);
  clock.advance(std::chrono::seconds(61));
  // If the fetch has not ended after 10 s of real time, opening the gate lets the handler return.
  // got.get() then comes back instead of hanging the test.
  if (got.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the transfer ran on past its deadline";
    gate_->release();
  }
  const auto result = got.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "the package took longer than 1 min to arrive");
}

// Known codes get their reason phrase and others stay a bare number. Sizes that are whole KiB or
// MiB use those units, and 1000 stays in bytes. 90 s stays in seconds and 60 min stays in minutes.
TEST(TransferTexts, StatusesAndSizes) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(503), "503 Service Unavailable");
  EXPECT_EQ(status_text(299), "299");
  EXPECT_EQ(size_text(256u << 20), "256 MiB");
  EXPECT_EQ(size_text(64u << 10), "64 KiB");
  EXPECT_EQ(size_text(1000), "1000 bytes");
  EXPECT_EQ(duration_text(std::chrono::milliseconds(250)), "250 ms");
  EXPECT_EQ(duration_text(std::chrono::seconds(30)), "30 s");
  EXPECT_EQ(duration_text(std::chrono::seconds(90)), "90 s");
  EXPECT_EQ(duration_text(std::chrono::minutes(60)), "60 min");
}

}  // namespace
}  // namespace kv::updates

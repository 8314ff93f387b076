// The extension bridge on loopback against a bare cpp-httplib server that does nothing, both
// answering one kept-alive client connection:
//   ping:     GET /ping with the paired extension's token
//   capture:  POST /capture of a 2 MiB club page, merge included; from the Web App's address
//             (written to the capture archive as well) and from the extension's own club page
//   ratio:    the two captures against the bare server's POST of the same body, request by
//             request in one run; the counter "ratio" is the bridge's time over the bare one's
// and where a capture's time goes: reading the request body, then the merge alone.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include "bridge/routes.hpp"
#include "bridge/server.hpp"
#include "platform/fake/fake_app.hpp"
#include "store/capture.hpp"
#include "support/capture_gen.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace kv;

const std::string token(64, 'b');

struct BareServer {
  BareServer() {
    server.set_tcp_nodelay(true);
    server.Get("/ping", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
    server.Post("/capture", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"items":0})", "application/json");
    });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
  }
  ~BareServer() {
    server.stop();
    thread.join();
  }
  httplib::Server server;
  int port = 0;
  std::thread thread;
};

struct Bridge {
  Bridge() : app(dir.path()) {
    std::filesystem::create_directory(dir / "captures");
    store::Store s;
    s.data_dir = dir.path();
    bridge::BridgeState b = bridge::load_bridge_state(dir.path());
    b.token = token;
    server = std::move(*bridge::start_bridge_server(0));
    server->open(std::make_shared<bridge::BridgeRoutes>(bridge::BridgeContext{
        app, store::make_store_handle(std::move(s)), bridge::make_bridge_handle(std::move(b)), server->port()}));
  }
  kvtest::TempDir dir;
  fake::FakeApp app;
  std::unique_ptr<bridge::BridgeServer> server;
};

httplib::Client client(int port) {
  httplib::Client c("127.0.0.1", port);
  c.set_keep_alive(true);
  c.set_tcp_nodelay(true);
  c.set_default_headers({{"X-KVX-Token", token}, {"Host", "127.0.0.1:" + std::to_string(port)}});
  return c;
}

void ping(benchmark::State& state, int port) {
  auto c = client(port);
  for (auto _ : state) {
    auto r = c.Get("/ping");
    if (!r || r->status != 200) state.SkipWithError("ping failed");
  }
}

// Argument 0: requests back to back on the connection (throughput). Argument 1: each request
// alone, after a pause like the one the extension takes to fetch the next Web App page (the
// latency the extension sees; what a capture leaves behind is freed in the pause).
void capture(benchmark::State& state, int port, const std::string& body) {
  auto c = client(port);
  const bool isolated = state.range(0) == 1;
  for (auto _ : state) {
    if (isolated) {
      state.PauseTiming();
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      state.ResumeTiming();
    }
    auto r = c.Post("/capture", body, "application/json");
    if (!r || r->status != 200) state.SkipWithError("capture failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

const std::string web_app_page =
    kvtest::club_page_capture("https://utas.mob.v2.prd.futc-ext.gcp.ea.com/ut/game/fc27/club?sort=desc&type=player&start=0&count=91");
const std::string extension_page = kvtest::club_page_capture("kvx://club/1");

void BM_PingBare(benchmark::State& state) {
  BareServer s;
  ping(state, s.port);
}
void BM_PingBridge(benchmark::State& state) {
  Bridge b;
  ping(state, b.server->port());
}
void BM_Capture2MiBBare(benchmark::State& state) {
  BareServer s;
  capture(state, s.port, web_app_page);
}
void BM_Capture2MiBBridgeWebApp(benchmark::State& state) {
  Bridge b;
  capture(state, b.server->port(), web_app_page);
}
void BM_Capture2MiBBridgeExtension(benchmark::State& state) {
  Bridge b;
  capture(state, b.server->port(), extension_page);
}

// The ratio of a capture to the bare server's POST of the same body, each request alone after
// a pause like the extension's, alternating between the two servers.
void capture_ratio(benchmark::State& state, const std::string& body) {
  BareServer bare;
  Bridge bridge;
  auto to_bare = client(bare.port);
  auto to_bridge = client(bridge.server->port());
  const auto timed = [&](httplib::Client& c) {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const auto start = std::chrono::steady_clock::now();
    auto r = c.Post("/capture", body, "application/json");
    if (!r || r->status != 200) state.SkipWithError("capture failed");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  double bare_s = 0;
  double bridge_s = 0;
  for (auto _ : state) {
    bare_s += timed(to_bare);
    const double t = timed(to_bridge);
    bridge_s += t;
    state.SetIterationTime(t);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["bare_ms"] = bare_s * 1000 / n;
  state.counters["bridge_ms"] = bridge_s * 1000 / n;
  state.counters["ratio"] = bridge_s / bare_s;
}
void BM_Capture2MiBRatioWebApp(benchmark::State& state) { capture_ratio(state, web_app_page); }
void BM_Capture2MiBRatioExtension(benchmark::State& state) { capture_ratio(state, extension_page); }

// Where a capture's time goes: reading the request body in one pass (the rate is the figure),
// then the merge alone; and the value tree that captures were first parsed into, for comparison.
void read_capture(benchmark::State& state, const std::string& page) {
  for (auto _ : state) benchmark::DoNotOptimize(bridge::read_capture_body(page));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
void BM_ReadCapture2MiBWebApp(benchmark::State& state) { read_capture(state, web_app_page); }
void BM_ReadCapture2MiBExtension(benchmark::State& state) { read_capture(state, extension_page); }
void BM_ParseTree2MiB(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(json::parse(extension_page));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * extension_page.size()));
}
void BM_Merge2MiB(benchmark::State& state) {
  kvtest::TempDir dir;
  store::Store s;
  s.data_dir = dir.path();
  const auto request = bridge::read_capture_body(extension_page);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        store::merge_capture_content(s, "kvx://club/1", request->content, 1'700'000'000'000, request->archive_body()));
  }
}

BENCHMARK(BM_ReadCapture2MiBWebApp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCapture2MiBExtension)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseTree2MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Merge2MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PingBare)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PingBridge)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Capture2MiBBare)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Capture2MiBBridgeWebApp)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Capture2MiBBridgeExtension)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Capture2MiBRatioWebApp)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Capture2MiBRatioExtension)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

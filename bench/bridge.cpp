// The extension bridge on loopback against a bare cpp-httplib server that does nothing, both
// answering one kept-alive client connection:
//   ping:     GET /ping with the paired extension's token
//   capture:  POST /capture of a 2 MiB club page, merge included; from the Web App's address
//             (written to the capture archive as well) and from the extension's own club page
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include "bridge/routes.hpp"
#include "bridge/server.hpp"
#include "platform/fake/fake_app.hpp"
#include "store/capture.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace kv;

const std::string token(64, 'b');

// A club page of about 2 MiB shaped like the Web App's: items with their many members.
std::string club_capture(std::string_view url) {
  std::string items;
  for (u64 i = 0; items.size() < 2 * 1024 * 1024 - 300; ++i) {
    if (i) items += ',';
    items += R"({"id":)" + std::to_string(150'000'000'000 + i) + R"(,"timestamp":1700000000,"formation":"f4231",)" +
             R"("untradeable":false,"assetId":)" + std::to_string(200'000 + i) + R"(,"rating":)" + std::to_string(60 + i % 40) +
             R"(,"itemType":"player","resourceId":)" + std::to_string(50'000'000 + i) +
             R"(,"owners":1,"discardValue":80,"itemState":"free","cardsubtypeid":3,"lastSalePrice":0,)" +
             R"("injuryType":"none","injuryGames":0,"preferredPosition":"CM","contract":7,"teamid":)" +
             std::to_string(1 + i % 600) + R"(,"rareflag":1,"playStyle":250,"leagueId":13,"assists":0,)" +
             R"("lifetimeAssists":0,"loyaltyBonus":0,"pile":5,"nation":)" + std::to_string(1 + i % 200) +
             R"(,"marketDataMinPrice":150,"marketDataMaxPrice":10000,"resourceGameYear":2027,"guidAssetId":"",)" +
             R"("groups":[4],"attributeArray":[80,81,82,83,84,85],"statsArray":[0,0,0,0,0],"skillmoves":3,)" +
             R"("weakfootabilitytypecode":3,"attackingworkrate":1,"defensiveworkrate":1,"gradingScore":45})";
  }
  return R"({"url":")" + std::string(url) + R"(","body":{"itemData":[)" + items + "]}}";
}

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
    club_capture("https://utas.mob.v2.prd.futc-ext.gcp.ea.com/ut/game/fc27/club?sort=desc&type=player&start=0&count=91");
const std::string extension_page = club_capture("kvx://club/1");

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

// Where a capture's time goes: the strict parse of the request body, then the merge alone.
void BM_Parse2MiB(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(json::parse(extension_page));
}
void BM_Merge2MiB(benchmark::State& state) {
  kvtest::TempDir dir;
  store::Store s;
  s.data_dir = dir.path();
  const json::Value body = json::parse(extension_page)->at("body");
  for (auto _ : state) benchmark::DoNotOptimize(store::merge_capture(s, "kvx://club/1", body, 1'700'000'000'000));
}

BENCHMARK(BM_Parse2MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Merge2MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PingBare)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PingBridge)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Capture2MiBBare)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Capture2MiBBridgeWebApp)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Capture2MiBBridgeExtension)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Updates, each beside the work it cannot go below:
//   verify:   a 32 MiB release package's signature (minisign "ED"), against BLAKE2b-512 of the
//             same bytes; the ratio is the figure (goal 1.1 at most)
//   download: 64 MiB over loopback HTTPS from cpp-httplib, against a bare libcurl transfer into
//             memory from the same server (goal 1.2 at most)
//   install:  the install step on the Release program (written beside itself, its trial run
//             with --version, the rename), goal under 1 s
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sodium.h>
#include <sys/stat.h>

#include <cstring>
#include <random>

#include "base/program_file.hpp"
#include "support/release_host.hpp"
#include "updates/installer.hpp"
#include "updates/manifest.hpp"
#include "updates/minisign.hpp"
#include "updates/transfer.hpp"

namespace {

using namespace kv;

// Fills n bytes from a 64-bit Mersenne Twister with the fixed seed 51, eight bytes per draw, so
// every run signs, hashes and serves the same content; a tail shorter than eight bytes stays zero,
// though both sizes used here (32 MiB, 64 MiB) are multiples of eight.
std::string random_bytes(std::size_t n) {
  std::string out(n, '\0');
  std::mt19937_64 gen(51);
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    const u64 v = gen();
    std::memcpy(out.data() + i, &v, 8);
  }
  return out;
}

// Built once: the constructor body runs after every member is initialised, so package and platform
// exist when it writes the package, makes a key in the temporary folder, signs with the release
// comment for 0.1.52 on this platform, and parses signature and public key for verify_release.
struct Signed {
  Signed() {
    kvtest::spit(dir / "package", package);
    key = kvtest::make_signing_key(dir.path(), "release");
    const std::string text = kvtest::sign_file(key, dir / "package", updates::release_comment("0.1.52", platform));
    sig = *updates::parse_signature(text);
    pub = *updates::parse_public_key_setting(key.setting);
  }
  kvtest::TempDir dir;
  // 32u << 20 is 32 × 1,048,576 = 33,554,432 bytes.
  std::string package = random_bytes(32u << 20);
  std::string platform = updates::current_platform();
  kvtest::SigningKey key;
  updates::Signature sig;
  updates::PublicKey pub;
};

// A function-local static, so generating and signing the package happen on first use only and stay
// outside both timed loops.
Signed& signed_package() {
  static Signed s;
  return s;
}

// The floor for verification: libsodium's unkeyed BLAKE2b with a 64-byte output (null key, key
// length 0) over the same bytes.
void BM_Blake2b512(benchmark::State& state) {
  const auto& s = signed_package();
  unsigned char hash[64];
  for (auto _ : state) {
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(s.package.data()), s.package.size(),
                       nullptr, 0);
    benchmark::DoNotOptimize(hash);
  }
  // Gives the throughput column: iterations × 33,554,432 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.package.size()));
}
BENCHMARK(BM_Blake2b512)->Unit(benchmark::kMillisecond);

void BM_VerifyRelease(benchmark::State& state) {
  const auto& s = signed_package();
  for (auto _ : state) {
    // Verified against the same version and platform it was signed with; a failure skips the
    // benchmark with the error text instead of reporting a time.
    auto ok = updates::verify_release(s.package, s.sig, s.pub, "0.1.52", s.platform);
    if (!ok) state.SkipWithError(ok.error().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.package.size()));
}
BENCHMARK(BM_VerifyRelease)->Unit(benchmark::kMillisecond);

// A 64 MiB package served from memory without copies.
struct Host {
  // Members initialise in declaration order (dir, body, ca, server), so dir exists before the CA
  // is made in it and the CA before the server that uses it.
  Host() : ca(kvtest::make_test_ca(dir.path())), server(ca) {
    server.routes().Get("/kestavo", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(body.size(), "application/octet-stream",
                               [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 // Writes straight from body at the requested offset, at most 1
                                 // MiB (1,048,576 bytes) per call; httplib asks again from the new
                                 // offset, so 64 MiB leaves in 64 pieces.
                                 return sink.write(body.data() + offset, std::min<std::size_t>(length, 1u << 20));
                               });
    });
    server.start();
  }
  kvtest::TempDir dir;
  std::string body = random_bytes(64u << 20);
  kvtest::TestCa ca;
  kvtest::HttpsServer server;
};

// One server for both download benchmarks, started on first use.
Host& host() {
  static Host h;
  return h;
}

// Goes through the program's own transfer path, trusting only the test CA and with
// package_max_bytes as the size limit; a failed or short download skips.
void BM_DownloadPackage(benchmark::State& state) {
  auto& h = host();
  updates::TransferRequest request{
      .url = h.server.url("/kestavo"),
      .accept = "application/octet-stream",
      .ca_file = h.ca.cert.string(),
      .what = "the package",
      .status_error = "Download request failed with status:",
      .limits = {.max_bytes = updates::package_max_bytes},
  };
  for (auto _ : state) {
    auto got = updates::fetch(request);
    if (!got || got->size() != h.body.size()) state.SkipWithError("the download failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * h.body.size()));
}
// Measured in wall time, since the serving happens on the server's threads and would be missed by
// this thread's CPU time.
BENCHMARK(BM_DownloadPackage)->Unit(benchmark::kMillisecond)->UseRealTime();

// libcurl write callback: appends size × count bytes to the string given as WRITEDATA and returns
// that count; a smaller return would make libcurl stop with a write error.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The floor for the download: a fresh easy handle per round with only URL, CA file and an
// in-memory sink set.
void BM_BareCurlDownload(benchmark::State& state) {
  auto& h = host();
  const std::string url = h.server.url("/kestavo");
  const std::string ca = h.ca.cert.string();
  for (auto _ : state) {
    std::string body;
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_cleanup(c);
    if (rc != CURLE_OK || body.size() != h.body.size()) state.SkipWithError("the download failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * h.body.size()));
}
BENCHMARK(BM_BareCurlDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

// The Release program replacing a copy of itself.
void BM_InstallStep(benchmark::State& state) {
  // Installs over a copy of the built program in a temporary folder, made executable, never over
  // the build itself.
  kvtest::TempDir dir;
  const auto program = dir / "kestavo";
  const std::string bytes = kvtest::slurp(KVX_KESTAVO_PATH);
  kvtest::spit(program, bytes);
  ::chmod(program.c_str(), 0755);
  const updates::InstallSeams seams;
  for (auto _ : state) {
    // Identifying the file is kept out of the timing and redone each round, as each round installs
    // over the file the previous one left.
    state.PauseTiming();
    const auto running = *identify_file(program);
    state.ResumeTiming();
    auto placed = updates::put_in_place(running, bytes, KVX_VERSION_TEXT, seams);
    if (!placed) state.SkipWithError(placed.error().c_str());
  }
  // Reports the program's size, e.g. 20,971,520 bytes gives 20.
  state.counters["MiB"] = static_cast<double>(bytes.size()) / (1u << 20);
}
BENCHMARK(BM_InstallStep)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

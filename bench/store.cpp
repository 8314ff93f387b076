// The club record's file: loading and saving a large club against the plain costs underneath.
//   load:  parse_snapshot_text (and the whole start-up load) vs nlohmann::json::parse of the text
//   save:  save_snapshot (serialise + tmp + fsync + rename + folder fsync) vs write + fsync of
//          the same bytes
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <vector>

#include "base/fs.hpp"
#include "store/load.hpp"
#include "store/snapshot_json.hpp"
#include "store/store.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace kv;
using namespace kv::store;

// 10,000 items, 5,000 Gallery cards, 3,000 prices, 128 set observations.
Snapshot large_club() {
  // Every value follows from the loop index, so each call builds the same snapshot and each
  // benchmark serialises the same bytes.
  Snapshot s;
  s.schema = 2;
  s.fo_detector = 4;
  s.owners_replayed = true;
  s.synced_at = 1'700'000'000'000;
  const char* positions[] = {"GK", "CB", "LB", "RB", "CDM", "CM", "CAM", "LM", "RM", "LW", "RW", "ST"};
  for (u64 i = 0; i < 10'000; ++i) {
    // Item ids are 37 apart above 150,000,000,000, so every one is distinct.
    const u64 id = 150'000'000'000 + i * 37;
    s.items[id] = Item{.id = id, .asset_id = 200'000 + i, .rating = 60 + i % 40, .position = positions[i % 12],
                       .item_type = i % 5 ? "player" : "staff", .untradeable = i % 2 == 0,
                       .name = "Player Name " + std::to_string(i), .grading_score = i % 90, .league_id = 13 + i % 30,
                       .team_id = 1 + i % 600, .nation_id = 1 + i % 200, .rareflag = i % 50,
                       .last_seen = 1'700'000'000'000 + i};
  }
  for (u64 i = 0; i < 5'000; ++i) {
    const u64 def = 50'000'000 + i * 11;
    // The "Ñ" in every name puts multi-byte UTF-8 text into the snapshot.
    GalleryCard c{.def_id = def, .score = 10 + i % 120, .collected = i % 3 != 0, .rating = 70 + i % 25,
                  .rareflag = i % 60, .league = 13 + i % 30, .team = 1 + i % 600, .nation = 1 + i % 200,
                  .name = "Gallery Card Ñame " + std::to_string(i), .position = positions[i % 12],
                  .weak_foot = 1 + i % 5, .skill_moves = 1 + i % 5, .team_name = "Team " + std::to_string(i % 600),
                  .holo = i % 17 == 0};
    // Odd-numbered cards also carry two other positions, which are the next two in the list.
    if (i % 2) c.positions = {positions[(i + 1) % 12], positions[(i + 2) % 12]};
    s.gallery[def] = std::move(c);
  }
  for (u64 i = 0; i < 3'000; ++i) {
    // Prices use the same id formula as the gallery, so the 3,000 prices fall on the first 3,000
    // Gallery cards.
    s.prices[50'000'000 + i * 11] =
        Price{.bin = 1'000 + i * 50, .listings = static_cast<u32>(1 + i % 20), .at = 1'700'000'000'000 + i, .avg = 1'200 + i * 45};
  }
  for (u64 k = 0; k < 128; ++k) {
    SetObs o{.verified = k % 2 == 0, .total = 500, .base = 400, .bonus = 100, .lineup_at = 1'700'000'000'000 + k,
             .ambiguous = k % 3};
    for (u32 slot = 0; slot < 11; ++slot) {
      // 48 flag bytes per slot, with a pattern that shifts with the slot and the set.
      std::vector<u8> flag(48);
      for (std::size_t b = 0; b < flag.size(); ++b) flag[b] = static_cast<u8>((b * 37 + slot + k) & 0xFF);
      o.slots.push_back(SlotObs{.points = 40 + slot * 5, .rating = 80 + slot, .position = positions[slot],
                                .first_owner = slot % 4 == 0, .flag = std::move(flag), .uncertain = slot == 3});
      o.identified[slot] = 50'000'000 + (k * 11 + slot) * 11;
    }
    // Neighbouring sets share unselected ids, since set k lists k to k+5 in steps of 11.
    for (u64 u = 0; u < 6; ++u) o.unselected.insert(50'000'000 + (k + u) * 11);
    s.set_obs["set-key-" + std::to_string(k)] = std::move(o);
    s.set_list["set-key-" + std::to_string(k)] = ListObs{.score = 300, .filled = U32Pair{7, 11}, .at = 1'700'000'000'000};
  }
  for (u64 n = 1; n <= 200; ++n) {
    FlagSample f{.n = static_cast<u32>(n)};
    // The 0.5 / n term makes the samples non-integer floats.
    for (int b = 0; b < 48; ++b) f.sig.push_back(static_cast<f32>((n * 13 + b) % 256) + 0.5f / static_cast<f32>(n));
    s.flags[n] = f;
    s.card_flags[n] = f;
  }
  for (u64 i = 0; i < 2'000; ++i) {
    // Steps of 22 mark every other Gallery card among the first 4,000, giving 2,000 first owners.
    s.first_owner.insert(50'000'000 + i * 22);
    s.acquired[50'000'000 + i * 11] = Acquired{.source = i % 2 ? "pack" : "sync", .at = 1'700'000'000'000 + i};
  }
  return s;
}

const std::string& club_text() {
  // Serialised once and shared, so the parse, load and write benchmarks all work on the same text.
  static const std::string text = snapshot_to_json(large_club());
  return text;
}

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = club_text();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  // Throughput comes from the bytes parsed over all iterations.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

void BM_ParseSnapshotText(benchmark::State& state) {
  const std::string& text = club_text();
  for (auto _ : state) {
    auto s = parse_snapshot_text(text);
    if (!s) state.SkipWithError(s.error().c_str());
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseSnapshotText)->Unit(benchmark::kMillisecond);

// The whole start-up load of a data folder holding only this snapshot.json (no archive, no
// packaged copies): read, parse, upgrade check, build the shared record. Nothing is saved.
void BM_LoadClubRecord(benchmark::State& state) {
  kvtest::TempDir dir;
  kvtest::spit(dir / "snapshot.json", club_text());
  LoadOptions options;
  // Each hook answers with an empty optional or zero, so the load runs without the model's
  // candidate scores, base-point limits or first-owner re-proof.
  options.hooks.candidate_scores = [](const Snapshot&, const std::string&) { return std::optional<std::vector<u64>>(); };
  options.hooks.max_base_points = [](const Snapshot&, const std::string&) { return std::optional<u64>(); };
  options.hooks.reprove_first_owner_facts = [](Store&) { return u64{0}; };
  for (auto _ : state) benchmark::DoNotOptimize(load_club_record(dir.path(), options));
}
BENCHMARK(BM_LoadClubRecord)->Unit(benchmark::kMillisecond);

void BM_SnapshotToJson(benchmark::State& state) {
  // Built outside the loop, so only serialisation is timed.
  const Snapshot s = large_club();
  for (auto _ : state) benchmark::DoNotOptimize(snapshot_to_json(s));
}
BENCHMARK(BM_SnapshotToJson)->Unit(benchmark::kMillisecond);

void BM_SaveSnapshot(benchmark::State& state) {
  kvtest::TempDir dir;
  Store store;
  store.data_dir = dir.path();
  // Every iteration saves the same snapshot into the same folder, replacing the previous save.
  store.snapshot = large_club();
  for (auto _ : state) {
    if (!save_snapshot(store)) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_SaveSnapshot)->Unit(benchmark::kMillisecond);

// The floor under any save: the same bytes written to one file and flushed.
void BM_WriteBytesWithFsync(benchmark::State& state) {
  kvtest::TempDir dir;
  const std::string& text = club_text();
  const auto path = dir / "plain.json";
  for (auto _ : state) {
    // O_TRUNC makes each iteration rewrite the file from its start rather than append to it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || !write_all(fd, text) || ::fsync(fd) != 0) state.SkipWithError("write failed");
    ::close(fd);
  }
}
BENCHMARK(BM_WriteBytesWithFsync)->Unit(benchmark::kMillisecond);

// Two operations taken in turns, so both see the same load on a shared machine and disk; reports
// the median time of each and their ratio.
template <class Ours, class Plain>
void in_turns(benchmark::State& state, const char* ours_name, Ours ours, const char* plain_name, Plain plain) {
  std::vector<double> ours_ms;
  std::vector<double> plain_ms;
  // Wall time of one call in milliseconds, on the steady clock so clock changes cannot skew it.
  const auto timed = [](auto&& f) {
    const auto t = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
  };
  for (auto _ : state) {
    // Within an iteration, ours always runs first and plain right after it, so each pair of
    // samples sees the same machine load.
    ours_ms.push_back(timed(ours));
    plain_ms.push_back(timed(plain));
  }
  // The median sorts a copy; for an even count it takes the upper middle, so 60 samples give the
  // 31st smallest, and an empty list gives 0.
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters[ours_name] = median(ours_ms);
  state.counters[plain_name] = median(plain_ms);
  // The ratio is over the medians, not the mean times: 12 ms against 4 ms reports 3.
  state.counters["ratio"] = median(ours_ms) / median(plain_ms);
}

void BM_SaveVsPlainWriteInTurns(benchmark::State& state) {
  kvtest::TempDir dir;
  Store store;
  store.data_dir = dir.path();
  store.snapshot = large_club();
  const std::string& text = club_text();
  in_turns(
      state, "save_ms",
      [&] {
        if (!save_snapshot(store)) state.SkipWithError("save failed");
      },
      "plain_ms",
      [&] {
        const int fd = ::open((dir / "plain.json").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || !write_all(fd, text) || ::fsync(fd) != 0) state.SkipWithError("write failed");
        ::close(fd);
      });
}
// A fixed 60 iterations gives each median 60 samples of each operation.
BENCHMARK(BM_SaveVsPlainWriteInTurns)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_ParseVsNlohmannInTurns(benchmark::State& state) {
  const std::string& text = club_text();
  // Both sides parse the same shared text, so the ratio compares the snapshot parser with the
  // generic JSON parse of identical input.
  in_turns(
      state, "load_ms", [&] { benchmark::DoNotOptimize(parse_snapshot_text(text)); }, "nlohmann_ms",
      [&] { benchmark::DoNotOptimize(nlohmann::json::parse(text)); });
}
BENCHMARK(BM_ParseVsNlohmannInTurns)->Unit(benchmark::kMillisecond)->Iterations(30);

// What the atomic replacement adds to the plain write: a fresh temporary file, the rename and the
// folder flush.
void BM_WriteFileAtomic(benchmark::State& state) {
  kvtest::TempDir dir;
  const std::string& text = club_text();
  for (auto _ : state) {
    // Each iteration replaces the same target, so only the temporary file, rename and folder flush
    // add to the plain write.
    if (!write_file_atomic(dir / "atomic.json", text)) state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_WriteFileAtomic)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

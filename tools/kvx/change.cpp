// kvx change: the page-change detector over a trace of thumbnails, one pass per line.
//
//   kvx change TRACE
//     {"at":MS,"thumb":{"fill":G,"rects":[[C0,R0,C1,R1,G]]},
//      "speed":{"interval_ms":I,"still":S,"animated":A,"market":M},
//      "outcome":{"ocr":B,"kind":K,"verified":B,"market":B,"swap_details":B}}
//     at: milliseconds after the start (not below the line before); thumb: a 64 x 36 thumbnail of
//     grey G with rectangles painted over it (columns C0..C1-1, rows R0..R1-1); speed: the pass
//     interval and counts, holding until changed (at first 100 ms, 2, 10, 5); outcome: what the
//     read of a pass that reads told (kind: the report's kind, absent or null for none); a pass
//     that reads without one had its OCR and no report.
//   Prints per pass {"pass":N,"motion":M,"change":C,"swap":B,"read":"none"|"first"|"verify"}.
//   A bad line prints {"error":E,"line":N}, runs nothing and exits 1.
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/fs.hpp"
#include "json/json.hpp"
#include "kvx.hpp"
#include "tracking/change.hpp"

namespace {

using namespace kv;
using tracking::PassSpeed;
using tracking::ReadOutcome;
using tracking::Thumbnail;

int run(kvx::Args args);
const kvx::Subcommand command{"change", "TRACE",
                              "run the page-change detector over a trace of thumbnails; print motion, change, "
                              "swap region and read decision of each pass",
                              run};

// One trace line, fully checked; every line is parsed before any pass runs, so a bad line runs
// nothing.
struct Pass {
  u64 at = 0;
  Thumbnail thumb;
  json::Value speed;  // null: the speed holds
  // Absent: a pass that reads finishes as if its OCR ran and gave no report.
  std::optional<ReadOutcome> outcome;
};

using Failure = std::string;

// Fails with the member's name when it is missing, not an unsigned number, or above max; for
// example "fill":256 against a max of 255 fails as "fill".
std::expected<u32, Failure> member_u32(const json::Value& v, const char* name, u32 max = 0xFFFFFFFFu) {
  const auto m = v.find(name);
  if (m == v.end() || !m->is_number_unsigned() || m->get<u64>() > max) return std::unexpected(Failure(name));
  return static_cast<u32>(m->get<u64>());
}

// A missing flag reads as false; only a present non-boolean fails.
std::expected<bool, Failure> member_bool(const json::Value& v, const char* name) {
  const auto m = v.find(name);
  if (m == v.end()) return false;
  if (!m->is_boolean()) return std::unexpected(Failure(name));
  return m->get<bool>();
}

// Starts with every cell at the fill grey, then paints each rectangle in list order, so a later
// rectangle wins where two overlap.
std::expected<Thumbnail, Failure> parse_thumb(const json::Value& v) {
  if (!v.is_object()) return std::unexpected(Failure("thumb"));
  const auto fill = member_u32(v, "fill", 255);
  if (!fill) return std::unexpected(fill.error());
  Thumbnail t(tracking::thumb_size, static_cast<u8>(*fill));
  const auto rects = v.find("rects");
  if (rects == v.end()) return t;
  if (!rects->is_array()) return std::unexpected(Failure("rects"));
  for (const auto& r : *rects) {
    // The column and row ends are exclusive, so 64 and 36 are allowed there; a rectangle whose end
    // is not past its start paints nothing.
    const u64 limits[] = {64, 36, 64, 36, 255};
    if (!r.is_array() || r.size() != 5) return std::unexpected(Failure("rects"));
    u32 n[5];
    for (std::size_t i = 0; i < 5; ++i) {
      if (!r[i].is_number_unsigned() || r[i].get<u64>() > limits[i]) return std::unexpected(Failure("rects"));
      n[i] = static_cast<u32>(r[i].get<u64>());
    }
    // Cells are row-major, for example [10,5,14,8,0] blacks out columns 10..13 of rows 5..7.
    for (u32 row = n[1]; row < n[3]; ++row)
      for (u32 col = n[0]; col < n[2]; ++col) t[row * tracking::thumb_width + col] = static_cast<u8>(n[4]);
  }
  return t;
}

// Starts from the given speed, so members left out keep its values; a zero or non-numeric member
// fails with its name.
std::expected<PassSpeed, Failure> parse_speed(const json::Value& v, PassSpeed speed) {
  if (!v.is_object()) return std::unexpected(Failure("speed"));
  for (const auto& [name, target] : {std::pair{"interval_ms", &speed.interval_ms}, std::pair{"still", &speed.still},
                                     std::pair{"animated", &speed.animated}, std::pair{"market", &speed.market}}) {
    if (!v.contains(name)) continue;
    const auto n = member_u32(v, name);
    if (!n || *n == 0) return std::unexpected(Failure(name));
    *target = *n;
  }
  return speed;
}

// The four flags default to false, and a missing or null kind leaves the report kind unset.
std::expected<ReadOutcome, Failure> parse_outcome(const json::Value& v) {
  if (!v.is_object()) return std::unexpected(Failure("outcome"));
  ReadOutcome o;
  for (const auto& [name, target] : {std::pair{"ocr", &o.ocr}, std::pair{"verified", &o.verified},
                                     std::pair{"market", &o.market}, std::pair{"swap_details", &o.swap_details}}) {
    const auto b = member_bool(v, name);
    if (!b) return std::unexpected(b.error());
    *target = *b;
  }
  if (const auto kind = v.find("kind"); kind != v.end() && !kind->is_null()) {
    if (!kind->is_string()) return std::unexpected(Failure("kind"));
    o.report_kind = kind->get<std::string>();
  }
  return o;
}

// at may equal the line before's but not fall below it; the first line is checked against 0.
std::expected<Pass, Failure> parse_pass(std::string_view text, u64 previous_at) {
  const auto v = json::parse(text);
  if (!v) return std::unexpected("invalid_json:" + v.error());
  if (!v->is_object()) return std::unexpected(Failure("invalid_line:not an object"));
  Pass p;
  const auto at = v->find("at");
  if (at == v->end() || !at->is_number_unsigned() || at->get<u64>() < previous_at)
    return std::unexpected(Failure("invalid_line:at"));
  p.at = at->get<u64>();
  const auto thumb = v->find("thumb");
  if (thumb == v->end()) return std::unexpected(Failure("invalid_line:thumb"));
  auto t = parse_thumb(*thumb);
  if (!t) return std::unexpected("invalid_line:" + t.error());
  p.thumb = std::move(*t);
  if (const auto speed = v->find("speed"); speed != v->end()) {
    // Members left out keep the values before; checked here, applied in turn.
    const auto s = parse_speed(*speed, PassSpeed{});
    if (!s) return std::unexpected("invalid_line:" + s.error());
    // The raw object is kept and parsed again during the run over the speed then in force; that
    // parse cannot fail, since its members were checked here.
    p.speed = *speed;
  }
  if (const auto outcome = v->find("outcome"); outcome != v->end()) {
    const auto o = parse_outcome(*outcome);
    if (!o) return std::unexpected("invalid_line:" + o.error());
    p.outcome = *o;
  }
  return p;
}

// Parses the whole trace first, then runs one detector pass per line on a test clock.
int run(kvx::Args args) {
  if (args.size() != 1) return kvx::usage_error(command);
  const auto script = read_file(args[0]);
  if (!script) return kvx::fail(args[0] + ": " + script.error());

  std::vector<Pass> passes;
  for (const auto& [number, text] : kvx::script_lines(*script)) {
    auto pass = parse_pass(text, passes.empty() ? 0 : passes.back().at);
    if (!pass) {
      kvx::print_line(kvx::line_error(pass.error(), number));
      return 1;
    }
    passes.push_back(std::move(*pass));
  }

  // The detector's times come from mono_now after each advance, so a pass is measured at its trace
  // offset from the start.
  TestClock clock;
  const MonoTime start = mono_now();
  tracking::ChangeState state(start);
  PassSpeed speed;
  u64 elapsed = 0;
  for (std::size_t i = 0; i < passes.size(); ++i) {
    auto& p = passes[i];
    // The clock moves by the gap to the line before: at values 0, 100, 250 advance it by 0, 100
    // and 150 ms.
    clock.advance(std::chrono::milliseconds(p.at - elapsed));
    elapsed = p.at;
    // A speed change applies before this pass's measurement, so it already decides this pass.
    if (!p.speed.is_null()) speed = *parse_speed(p.speed, speed);
    const auto m = state.measure_change(std::move(p.thumb), mono_now());
    const auto decision = state.decide_read(m, speed);
    // Only a pass that reads feeds an outcome back, with the interval in force.
    if (decision != tracking::ReadDecision::none)
      state.finish_read(p.outcome.value_or(ReadOutcome{.ocr = true}), speed.interval_ms);
    std::string out;
    json::Writer w(out);
    w.begin_object();
    // Passes are numbered from 1, not by their line number in the trace.
    w.member("pass", i + 1);
    w.member("motion", m.motion);
    w.member("change", m.change);
    w.member("swap", m.swap_region);
    w.member("read", tracking::read_decision_name(decision));
    w.end_object();
    kvx::print_line(out);
  }
  return 0;
}

}  // namespace

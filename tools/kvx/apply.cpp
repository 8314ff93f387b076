// kvx apply: screen reads applied to a data folder's club record as the tracking loop applies
// them with auto-scan on, with the notices they bring.
//
//   kvx apply DIR READS [--now MS]
//     DIR is loaded as kvx store load loads it; READS holds one line per read:
//       {"at":MS,"read":R,"first":true,"in_view":true}
//     at: milliseconds after the start on both clocks (not below the line before); R: a read as
//     kvx describe reads it; first (a first read, not a verify read) and in_view default to true.
//   Prints per read {"at":MS,"report":REPORT|null,"notices":[...],"log":[TEXT]}: the page report,
//   the notices shown ({"notice":N,"seconds":S|null}) and hidden ({"hide":true}), and the
//   tracking.log lines without their time. The reads save as the loop saves; nothing else is
//   written. A bad line prints {"error":E,"line":N}, applies nothing and exits 1.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/fs.hpp"
#include "json/json.hpp"
#include "kvx.hpp"
#include "platform/fake/fake_app.hpp"
#include "scan/screen_read.hpp"
#include "tracking/read_step.hpp"

namespace {

using namespace kv;

int run(kvx::Args args);
const kvx::Subcommand command{"apply", "DIR READS [--now MS]",
                              "apply each screen read of READS to the club record of DIR as the tracking loop "
                              "does; print the report, notices and log lines of each",
                              run};

struct Line {
  u64 at = 0;
  scan::ScreenRead read;
  bool first = true;
  bool in_view = true;
};

std::expected<Line, std::string> parse_line(std::string_view text, u64 previous_at) {
  const auto v = json::parse(text);
  if (!v) return std::unexpected("invalid_json:" + v.error());
  if (!v->is_object()) return std::unexpected(std::string("invalid_line:not an object"));
  Line line;
  const auto at = v->find("at");
  if (at == v->end() || !at->is_number_unsigned()) return std::unexpected(std::string("invalid_line:at"));
  line.at = at->get<u64>();
  if (line.at < previous_at) return std::unexpected(std::string("invalid_line:at before the line above"));
  const auto read = v->find("read");
  if (read == v->end()) return std::unexpected(std::string("invalid_line:read"));
  auto parsed = json::read<scan::ScreenRead>(*read);
  if (!parsed) return std::unexpected("invalid_read:" + parsed.error());
  line.read = std::move(*parsed);
  for (const auto& [name, target] : {std::pair{"first", &line.first}, std::pair{"in_view", &line.in_view}}) {
    const auto m = v->find(name);
    if (m == v->end()) continue;
    if (!m->is_boolean()) return std::unexpected(std::string("invalid_line:") + name);
    *target = m->get<bool>();
  }
  return line;
}

int run(kvx::Args args) {
  std::vector<std::string> positional;
  std::optional<u64> now;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--now") {
      unsigned long long ms = 0;
      if (i + 1 >= args.size() || !kvx::parse_u64(args[i + 1], ms)) return kvx::usage_error(command);
      now = ms;
      ++i;
      continue;
    }
    positional.push_back(args[i]);
  }
  if (positional.size() != 2) return kvx::usage_error(command);

  const auto script = read_file(positional[1]);
  if (!script) return kvx::fail(positional[1] + ": " + script.error());
  std::vector<Line> lines;
  for (const auto& [number, text] : kvx::script_lines(*script)) {
    auto line = parse_line(text, lines.empty() ? 0 : lines.back().at);
    if (!line) {
      kvx::print_line(kvx::line_error(line.error(), number));
      return 1;
    }
    lines.push_back(std::move(*line));
  }

  // Both clocks start together and move by each line's offset.
  TestClock clock(now.value_or(now_ms()));
  const u64 start = clock.wall();
  const std::filesystem::path dir = positional[0];
  const store::StoreHandle handle = kvx::load_club_record(positional[0]);
  fake::FakeApp app(dir);
  std::optional<gallery::PageChanged> kept;
  const tracking::ReadStepEnv env{
      app, *handle, [&] { return kept ? kept->set_name : std::string(); },
      [&](const gallery::PageChanged& report) { kept = report; }};
  tracking::ReadNoticeState state;
  const std::filesystem::path log = dir / "tracking.log";

  u64 elapsed = 0;
  for (auto& line : lines) {
    clock.advance(std::chrono::milliseconds(line.at - elapsed));
    clock.set_wall(start + line.at);
    elapsed = line.at;
    const std::size_t log_before = kvx::file_size_or_zero(log);
    const std::size_t notices_before = app.notices().size();

    const tracking::ReadView view{line.first, line.in_view, true};
    const auto progress = tracking::before_apply(env, state, line.read, view);
    const auto applied = tracking::apply_read(env, state, std::move(line.read), view, progress, std::nullopt);

    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.member("at", line.at);
    w.key("report");
    if (applied.report) w.raw(gallery::page_report_json(*applied.report));
    else w.null();
    w.key("notices");
    w.begin_array();
    const auto notices = app.notices();
    for (std::size_t i = notices_before; i < notices.size(); ++i) {
      w.begin_object();
      if (notices[i].hide) {
        w.member("hide", true);
      } else {
        w.key("notice");
        w.raw(json::dump(notices[i].notice));
        w.member("seconds", notices[i].seconds);
      }
      w.end_object();
    }
    w.end_array();
    w.member("log", kvx::new_log_lines(log, log_before));
    w.end_object();
    kvx::print_line(out);
  }
  return 0;
}

}  // namespace

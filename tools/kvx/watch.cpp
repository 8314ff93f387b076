// kvx over the continuous window watch:
//
//   kvx watch ID [--ms N] [--for S] [--request-at MS --frame OUT.png] [--look OUT.txt]
//       watches window ID on this X display as in Ultimate Team with continuous watching on,
//       every N ms (default 100) for S seconds (default 5): prints the watch's log lines without
//       their time; with --request-at, asks for the full frame MS ms after the start and prints
//       "frame WxH" (the frame goes to OUT.png), "error: TEXT" or "nothing"; writes the last look
//       to OUT.txt as `kvx fingerprint` prints a picture; ends with
//       {"looks":N,"looks_per_s":F,"cpu_pct":F} (the watch's processor time, in percent of one
//       core).
//   kvx watch-sim SCENARIO
//       runs the watch through a scenario (a file, or the JSON text itself) on a test clock with
//       the fake capture; prints one JSON line per thing the watch did (see kvx help).
#include <time.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/fs.hpp"
#include "json/json.hpp"
#include "kvx.hpp"
#include "platform/fake/watch_sim.hpp"
#include "platform/linux/x11/window_capture.hpp"
#include "platform/linux/x11/window_list.hpp"
#include "scan/png.hpp"
#include "watch/look.hpp"
#include "watch/watch.hpp"

namespace {

using namespace kv;

std::mutex print_mutex;

void print_locked(std::string_view line) {
  std::lock_guard lock(print_mutex);
  kvx::print_line(line);
  std::fflush(stdout);
}

class KvxHost final : public watch::WatchHost {
 public:
  KvxHost(platform::WindowId window, u32 watch_ms) : window_(window), watch_ms_(watch_ms) {}
  watch::WatchSpeed speed() override { return {true, watch_ms_}; }
  GameSession session() override { return GameSession::in_ultimate_team; }
  bool recording_active() override { return false; }
  std::optional<platform::WindowId> game_window() override { return window_; }
  void log(std::string_view line) override { print_locked(line); }
  void look_made(const scan::WatchLook& look) override {
    ++looks;
    last_look = look;
  }

  u64 looks = 0;
  std::optional<scan::WatchLook> last_look;

 private:
  platform::WindowId window_;
  u32 watch_ms_;
};

double thread_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double one_decimal(double v) { return std::round(v * 10) / 10; }

// The look as `kvx fingerprint` prints a picture: the crop line of the halved picture, then the
// 36 rows.
std::string look_text(const scan::Fingerprint& look, platform::PictureSize window) {
  const u32 k = watch::look_reductions(window.width, window.height);
  const auto crop = scan::fingerprint_crop(window.width >> k, window.height >> k);
  std::string out = "crop " + std::to_string(crop.x0) + " " + std::to_string(crop.y0) + " " +
                    std::to_string(crop.width) + "x" + std::to_string(crop.height) + "\n";
  for (u32 r = 0; r < scan::fingerprint_rows; ++r) {
    for (u32 c = 0; c < scan::fingerprint_columns; ++c) {
      if (c > 0) out += ' ';
      out += std::to_string(look[r * scan::fingerprint_columns + c]);
    }
    out += '\n';
  }
  return out;
}

int run_watch(kvx::Args args);
const kvx::Subcommand watch_command{"watch", "ID [--ms N] [--for S] [--request-at MS --frame OUT.png] [--look OUT.txt]",
                                    "watch a window continuously: log lines, a full frame on request, the last look",
                                    run_watch};

int run_watch(kvx::Args args) {
  unsigned long long id = 0;
  unsigned long long ms = 100;
  unsigned long long seconds = 5;
  std::optional<unsigned long long> request_at;
  std::string frame_out;
  std::string look_out;
  if (args.empty() || !kvx::parse_u64(args[0], id)) return kvx::usage_error(watch_command);
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (i + 1 >= args.size()) return kvx::usage_error(watch_command);
    const std::string& v = args[++i];
    unsigned long long n = 0;
    if (a == "--ms" && kvx::parse_u64(v, n) && n >= 1 && n <= 60'000) ms = n;
    else if (a == "--for" && kvx::parse_u64(v, n) && n <= 3600) seconds = n;
    else if (a == "--request-at" && kvx::parse_u64(v, n) && n <= 3'600'000) request_at = n;
    else if (a == "--frame") frame_out = v;
    else if (a == "--look") look_out = v;
    else return kvx::usage_error(watch_command);
  }
  if (request_at.has_value() != !frame_out.empty()) return kvx::usage_error(watch_command);
  const auto state = x11::x11_window_list().window_state(id);
  if (!state) return kvx::fail("no window " + std::to_string(id));
  const platform::PictureSize size = state->rect ? platform::PictureSize{static_cast<u32>(state->rect->width),
                                                                         static_cast<u32>(state->rect->height)}
                                                 : platform::PictureSize{};

  KvxHost host(id, static_cast<u32>(ms));
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  std::thread requester;
  if (request_at) {
    requester = std::thread([&] {
      std::this_thread::sleep_until(start + std::chrono::milliseconds(*request_at));
      auto answer = watch::latest_watch_frame();
      if (!answer) return print_locked("nothing");
      if (!*answer) return print_locked("error: " + answer->error());
      auto written = scan::write_png_frame(frame_out, **answer);
      print_locked(written ? "frame " + std::to_string((*answer)->width) + "x" + std::to_string((*answer)->height)
                           : "error: " + written.error());
    });
  }
  const double cpu_start = thread_cpu_seconds();
  {
    watch::Watch watch(host, x11::x11_window_capture(), watch::watch_slots());
    while (std::chrono::steady_clock::now() < end) watch.pass();
  }
  const double cpu = thread_cpu_seconds() - cpu_start;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (requester.joinable()) requester.join();

  if (!look_out.empty() && host.last_look) {
    std::ofstream(look_out) << look_text(host.last_look->fingerprint, size);
  }
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.member("looks", host.looks);
  w.member("looks_per_s", one_decimal(elapsed > 0 ? static_cast<double>(host.looks) / elapsed : 0.0));
  w.member("cpu_pct", one_decimal(elapsed > 0 ? cpu / elapsed * 100 : 0.0));
  w.end_object();
  print_locked(out);
  return 0;
}

int run_watch_sim(kvx::Args args);
const kvx::Subcommand watch_sim_command{"watch-sim", "SCENARIO",
                                        "run the continuous watch through a scenario on a test clock", run_watch_sim};

int run_watch_sim(kvx::Args args) {
  if (args.size() != 1) return kvx::usage_error(watch_sim_command);
  std::string text = args[0];
  if (!text.starts_with("{")) {
    auto file = read_file(args[0]);
    if (!file) return kvx::fail(file.error());
    text = std::move(*file);
  }
  const auto lines = fake::run_watch_scenario(text);
  if (!lines) return kvx::fail(lines.error());
  for (const auto& line : *lines) kvx::print_line(line);
  return 0;
}

const kvx::HelpTopic watch_sim_topic{
    "kvx watch-sim scenario and lines",
    "  {\"until\":MS,\"watch_ms\":N,\"continuous\":B,\"steps\":[{\"at\":MS,\"session\":S,\"recorder\":B,\n"
    "   \"window\":[W,H]|null,\"open\":\"ok\"|DETAIL,\"frames\":B,\"fill\":G,\"request\":true}, ...]}\n"
    "  A step sets what it names (at the start: \"closed\", false, null, \"ok\", false, 0); steps in order\n"
    "  of time. A window that appears after none is a new window; a new size resizes it. Frames come\n"
    "  on the 10 ms marks: an opened session's first at the next mark, and with frames on one of grey\n"
    "  G at every mark. Runs while the clock is below until (at most 3600000). Lines, in order:\n"
    "  {\"at\":MS,\"open\":\"ok\"|ERROR} {\"at\":MS,\"log\":TEXT} {\"at\":MS,\"look\":G} (the look's first cell)\n"
    "  {\"at\":MS,\"slot\":\"empty\"} (a look was dropped) {\"at\":MS,\"sleep\":MS}\n"
    "  {\"at\":MS,\"answer\":\"frame WxH G\"|ERROR|null} (null: no answer within 400 ms)\n"};

}  // namespace

// The tracking loop's own cost. A settled set page (the generated set scene at 1920x1080, read
// with the real engine and recognised by the real readers, applied to the heavy club): the
// "read + processed" figure of its tracking.log timing line, ten reads, median. And, on a virtual
// display of its own (started here), the CPU time of passes over a still game (Ultimate Team,
// 100 ms interval: 10 passes a second; the screen copy is the thumbnail source) against the same
// count of bare screen-copy thumbnails.
//
// Run pinned: taskset -c 6,7 bench_tracking_loop
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <atomic>
#include <optional>
#include <string>

#include "base/fs.hpp"
#include "pages/page.hpp"
#include "platform/fake/fake_app.hpp"
#include "platform/linux/x11/window_capture.hpp"
#include "platform/linux/x11/window_list.hpp"
#include "platform/tesseract/tesseract_ocr.hpp"
#include "scan/classify.hpp"
#include "scan/ocr.hpp"
#include "store/store.hpp"
#include "support/club_gen.hpp"
#include "support/own_display.hpp"
#include "support/temp_dir.hpp"
#include "tracking/loop.hpp"
#include "tracking/screen_copy.hpp"
#include "wgc/capture.hpp"

namespace {

using namespace kv;

const std::filesystem::path scenes = std::filesystem::path(KVX_SOURCE_DIR) / "tests/pages/scenes";

struct NoWindows : OverlayToggles {
  void toggle_overlay() override {}
  void toggle_missing_window() override {}
  void activate_overlay_from_pad() override {}
  void hide_windows_for_match() override {}
  void restore_missing_after_match() override {}
};

// A loop over a scripted game in Ultimate Team on the heavy club; the world's sources are the
// caller's to set.
struct LoopRig {
  kvtest::TempDir dir;
  fake::FakeApp app{dir.path()};
  NoWindows windows;
  store::StoreHandle store = store::make_store_handle([this] {
    store::Store s;
    s.snapshot = kvtest::generate_club({});
    s.data_dir = dir.path();
    return s;
  }());
  GameSession session = GameSession::in_ultimate_team;
  std::atomic<bool> welcome{true};
  std::atomic<bool> visited{true};

  tracking::SessionHost host() {
    return tracking::SessionHost{
        .app = app,
        .prefs = app,
        .opener = app,
        .windows = windows,
        .store = store,
        .session = [this] { return session; },
        .exchange_session = [this](GameSession next) { return std::exchange(session, next); },
        .welcome_shown = welcome,
        .was_in_ultimate_team = visited,
        .extension_paired = [] { return false; },
        .start_watchdog = [](u64) {},
        .start_learner = [] { return true; },
        .probe_page = []() -> std::expected<scan::OcrPage, std::string> { return std::unexpected(std::string("none")); },
    };
  }

  tracking::TrackingWorld world() {
    tracking::TrackingWorld w;
    w.game_in_view = [] { return true; };
    w.game_window_exists = [] { return true; };
    w.game_process_running = [] { return true; };
    w.recording_active = [] { return false; };
    w.watch_look = [] { return std::optional<scan::WatchLook>(); };
    w.capture_source = [] { return std::string("screen copy"); };
    w.usage = [] { return platform::ProcessUsage{}; };
    w.overlay_visible = [] { return false; };
    w.auto_scan = [] { return true; };
    w.queue_picture = [](const scan::CapturedFrame&, std::string, std::string, u64) {};
    w.current_set_name = [] { return std::string(); };
    w.keep_report = [](const gallery::PageChanged&) {};
    w.sleep = [](MonoClock::duration) {};
    return w;
  }
};

// The last "read + processed in N ms" figure of tracking.log.
std::optional<double> last_read_ms(const std::filesystem::path& log) {
  const auto text = read_file(log);
  if (!text) return std::nullopt;
  const std::string marker = "read + processed in ";
  const auto at = text->rfind(marker);
  if (at == std::string::npos) return std::nullopt;
  return std::stod(text->substr(at + marker.size()));
}

void BM_ReadAndProcessedSetPage1080p(benchmark::State& state) {
  scan::install_ocr_engines(scan::OcrEngines::make(platform::make_tesseract_backend()));
  auto page = kvpages::generate_page_file(scenes / "set.json", {});
  if (!page) {
    state.SkipWithError(page.error().c_str());
    return;
  }
  LoopRig rig;
  rig.app.tracking_in_force.continuous = false;
  rig.app.tracking_in_force.watch_ms = 100;
  u8 shade = 0;
  tracking::TrackingWorld w = rig.world();
  w.screen_thumbnail = [&]() -> tracking::ThumbnailResult { return tracking::Thumbnail(tracking::thumb_size, shade); };
  w.window_thumbnail = w.screen_thumbnail;
  w.grab_frame = [&]() -> std::expected<scan::CapturedFrame, std::string> { return page->frame; };
  w.grab_window_frame = w.grab_frame;
  w.ocr = [](scan::CapturedFrame frame) { return scan::ocr_frame(std::move(frame)); };
  w.classify = [](const scan::OcrPage& p) { return scan::classify_screen(p); };
  tracking::TrackingLoop loop(rig.host(), std::move(w), rig.app);
  const auto log = rig.dir.path() / "tracking.log";
  for (auto _ : state) {
    // A new page comes, then stands still until it is read.
    shade = static_cast<u8>(shade + 100);
    const u32 reads = loop.state().counters.reads;
    const auto before = read_file(log).value_or(std::string()).size();
    for (int pass = 0; pass < 100 && read_file(log).value_or(std::string()).size() == before; ++pass) loop.pass();
    if (loop.state().counters.reads == reads) {
      state.SkipWithError("no read came");
      return;
    }
    const auto ms = last_read_ms(log);
    if (!ms) {
      state.SkipWithError("the read gave no report");
      return;
    }
    state.SetIterationTime(*ms / 1000.0);
  }
}
BENCHMARK(BM_ReadAndProcessedSetPage1080p)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// The display, and an error when the screen cannot be copied there.
std::optional<std::string> display_error() {
  if (!kvbench::own_display()) return "Xvfb could not start";
  if (auto copy = x11::x11_window_capture().copy_screen(); !copy) return copy.error();
  return std::nullopt;
}

// A still game: a mapped grey window over the whole screen (an empty Xvfb screen is black, and a
// black screen copy is compared with the game window on every pass).
u64 still_game_window() {
  static const u64 id = [] {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return u64{0};
    const int screen = DefaultScreen(d);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = 0x808080;
    const Window w = XCreateWindow(d, RootWindow(d, screen), 0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen), 0,
                                   CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
    XMapWindow(d, w);
    XSync(d, False);
    return static_cast<u64>(w);  // the connection stays open: the window lives as long as the run
  }();
  return id;
}

void BM_LoopPassStillGame(benchmark::State& state) {
  if (const auto error = display_error()) return state.SkipWithError(error->c_str());
  const u64 game = still_game_window();
  // 100 ms between passes on a test clock: the screen copy is compared with a capture of the
  // game window once a second, as in the program at 10 passes a second.
  TestClock clock;
  LoopRig rig;
  rig.app.tracking_in_force.continuous = false;
  rig.app.tracking_in_force.watch_ms = 100;
  tracking::TrackingWorld w = rig.world();
  w.screen_thumbnail = [] { return tracking::screen_copy_thumbnail(x11::x11_window_capture(), x11::x11_window_list()); };
  w.window_thumbnail = [game]() -> tracking::ThumbnailResult {
    const auto frame = wgc::capture_window_frame(game, x11::x11_window_capture());
    if (!frame) return std::unexpected(frame.error());
    const auto f = scan::frame_fingerprint(frame->width, frame->height, frame->pixels);
    return tracking::Thumbnail(f.begin(), f.end());
  };
  w.sleep = [](MonoClock::duration d) { mono_sleep(d); };
  // The still page is read once (nothing on it) and then left alone.
  w.grab_frame = []() -> std::expected<scan::CapturedFrame, std::string> {
    return scan::CapturedFrame{64, 36, std::vector<u8>(std::size_t{64} * 36 * 4, 0)};
  };
  w.grab_window_frame = w.grab_frame;
  w.ocr = [](scan::CapturedFrame f) -> std::expected<scan::OcrPage, std::string> {
    return scan::OcrPage{{}, {}, f.width, f.height};
  };
  w.classify = [](const scan::OcrPage&) -> std::expected<scan::ScreenRead, std::string> { return scan::reads::Other{}; };
  tracking::TrackingLoop loop(rig.host(), std::move(w), rig.app);
  for (int i = 0; i < 50; ++i) loop.pass();  // settled: the still page was read and given up on
  const u32 reads = loop.state().counters.reads;
  for (auto _ : state) loop.pass();
  state.counters["reads"] = static_cast<double>(loop.state().counters.reads - reads);
}
BENCHMARK(BM_LoopPassStillGame)->Iterations(100)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

void BM_BareScreenThumbnail(benchmark::State& state) {
  if (const auto error = display_error()) return state.SkipWithError(error->c_str());
  (void)still_game_window();
  for (auto _ : state)
    benchmark::DoNotOptimize(tracking::screen_copy_thumbnail(x11::x11_window_capture(), x11::x11_window_list()));
}
BENCHMARK(BM_BareScreenThumbnail)->Iterations(100)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

}  // namespace

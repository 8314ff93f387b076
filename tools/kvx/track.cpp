// kvx track: the tracking loop, the game-session machine and the window tasks run over a scripted
// game on a test clock, against a data folder's club record.
//
//   kvx track SCENARIO DIR
//     SCENARIO: {"start_ms":MS,"prefs":{ui.json members},"paired":B,"sync_active":B,
//                "usage":{"cpu_ms":N,"ram_mb":N},"until":MS,"steps":[STEP...]}
//     STEP: {"at":MS,"process":B,"window":[X,Y,W,H]|null,"in_view":B,"recorder":B,"overlay":B,
//            "auto_scan":B,"page":P}; a step sets what it names from its time on.
//     P: {"fill":G} or {"fill":G,"size":[W,H],"words":[{"text","x","y","width","height"}],"read":R}:
//        the game shows grey G (1920x1080 unless sized) with those OCR words; R, when given, is
//        the page's read in place of the page classifier.
//   Prints, in time order (MS: milliseconds after the start): {"at":MS,"log":TEXT} for each
//   tracking.log line (without its time), {"at":MS,"event":NAME,"to":WINDOW|null,"payload":JSON},
//   {"at":MS,"notice":N,"seconds":S|null} and {"at":MS,"task":NAME} for the window tasks run on
//   the main thread. A scenario the reader refuses prints "error: ..." and exits 1.
//
//   kvx detect-mode FILE
//     FILE: {"height":H,"kind":K,"words":[...]}: prints the mode the page shows as a JSON string.
#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/fs.hpp"
#include "base/tracking_log.hpp"
#include "json/json.hpp"
#include "kvx.hpp"
#include "lib/ui_prefs.hpp"
#include "platform/fake/fake_ocr.hpp"
#include "scan/classify.hpp"
#include "scan/screen_read.hpp"
#include "speed/speed.hpp"
#include "tracking/loop.hpp"
#include "tracking/session.hpp"

namespace {

using namespace kv;

int run_track(kvx::Args args);
int run_detect(kvx::Args args);
const kvx::Subcommand track_command{
    "track", "SCENARIO DIR",
    "run the tracking loop and the game session over a scripted game on a test clock; print the log lines, "
    "events, notices and window tasks in time order",
    run_track};
const kvx::Subcommand detect_command{"detect-mode", "FILE",
                                     "print the game mode that a page's OCR words show ({\"height\",\"kind\",\"words\"})",
                                     run_detect};

// One scripted screen of the game. page_frame fills every byte of a width × height × 4 pixel
// buffer with fill. When read is set, it is returned in place of classify_screen's answer.
struct Page {
  u8 fill = 0;
  u32 width = 1920;
  u32 height = 1080;
  std::vector<platform::OcrWord> words;
  std::optional<scan::ScreenRead> read;
};

// fill is required, and size, words and read are optional. A missing size keeps 1920x1080. The
// page's own words are copied as given and only scaled later, by page_words.
void get(const json::Value& v, Page& p) {
  json::ObjectIn in(v);
  in.required("fill", p.fill);
  if (const auto* size = in.find("size")) {
    std::vector<u32> wh;
    json::within("size", [&] {
      json::get(*size, wh);
      // Both values must be present and each at least 2: [1920] and [1, 1080] are refused, and [2,
      // 2] is the smallest size accepted.
      if (wh.size() != 2 || wh[0] < 2 || wh[1] < 2) json::fail("expected [width, height] of at least 2 each");
    });
    p.width = wh[0];
    p.height = wh[1];
  }
  in.optional("words", p.words);
  if (const auto* read = in.find("read")) {
    scan::ScreenRead r;
    json::within("read", [&] { get(*read, r); });
    p.read = std::move(r);
  }
}

// A step's unset members leave the World as it was when apply_steps reaches the step. at is in
// milliseconds after the start.
struct Step {
  u64 at = 0;
  std::optional<bool> process, in_view, recorder, overlay, auto_scan;
  // The window needs its own flag because an optional alone cannot tell the two cases apart:
  // "window":null clears the window, while a step without "window" keeps the current one.
  bool window_named = false;
  std::optional<std::vector<i32>> window;
  std::optional<Page> page;
};

void get(const json::Value& v, Step& s) {
  json::ObjectIn in(v);
  in.required("at", s.at);
  in.optional("process", s.process);
  in.optional("in_view", s.in_view);
  in.optional("recorder", s.recorder);
  in.optional("overlay", s.overlay);
  in.optional("auto_scan", s.auto_scan);
  // has() is asked before optional() so that an explicit null still marks the window as named.
  if (in.has("window")) {
    s.window_named = true;
    in.optional("window", s.window);
    // A null window passes; an array must hold exactly four numbers.
    if (s.window && s.window->size() != 4) json::within("window", [] { json::fail("expected [x, y, width, height]"); });
  }
  if (const auto* page = in.find("page")) {
    Page p;
    json::within("page", [&] { get(*page, p); });
    s.page = std::move(p);
  }
}

// Fixed figures returned on every usage() call of the loop.
struct Usage {
  u64 cpu_ms = 0;
  u64 ram_mb = 0;
};

void get(const json::Value& v, Usage& u) {
  json::ObjectIn in(v);
  in.optional("cpu_ms", u.cpu_ms);
  in.optional("ram_mb", u.ram_mb);
}

// prefs stays as raw JSON members until scenario_prefs parses them, after the whole scenario has
// been read. start_ms, when absent, lets the test clock start at the current wall time.
struct Scenario {
  std::optional<u64> start_ms;
  json::Value prefs = json::Value::object();
  bool paired = false;
  bool sync_active = false;
  Usage usage;
  u64 until = 0;
  std::vector<Step> steps;
};

void get(const json::Value& v, Scenario& s) {
  json::ObjectIn in(v);
  in.optional("start_ms", s.start_ms);
  if (const auto* prefs = in.find("prefs")) {
    if (!prefs->is_object()) json::within("prefs", [] { json::fail("expected an object"); });
    s.prefs = *prefs;
  }
  in.optional("paired", s.paired);
  in.optional("sync_active", s.sync_active);
  in.optional("usage", s.usage);
  in.required("until", s.until);
  in.optional("steps", s.steps);
  // Steps must not go back in time; equal times are allowed. For example, times 500 then 200 fail
  // at steps/1. apply_steps depends on this order, because it stops at the first step later than
  // the clock.
  for (std::size_t i = 1; i < s.steps.size(); ++i) {
    if (s.steps[i].at < s.steps[i - 1].at)
      json::within("steps", [&] { json::within(std::to_string(i), [] { json::fail("at before the step above"); }); });
  }
}

// What the scripted game shows at the moment.
struct World {
  // Starting state before any step applies: no process, window or page, and auto scan on. With no
  // page, frames are grey 0 at 1920x1080.
  bool process = false;
  std::optional<std::vector<i32>> window;
  bool in_view = false;
  bool recorder = false;
  bool overlay = false;
  bool auto_scan = true;
  std::optional<Page> page;
};

// Prints everything the loop tells, after the tracking.log lines written before it.
class Printer {
 public:
  // Taking the log's present size here keeps lines already in the file out of the output.
  Printer(std::filesystem::path log, MonoTime start) : log_(std::move(log)), start_(start) {
    log_size_ = kvx::file_size_or_zero(log_);
  }

  // Whole milliseconds of the monotonic clock since start, truncated by duration_cast.
  u64 at() const {
    return static_cast<u64>(std::chrono::duration_cast<std::chrono::milliseconds>(mono_now() - start_).count());
  }

  // Each new line is stamped with the current at(), not the time it was written. The size is
  // re-read after the lines, so the next call starts where this one ended.
  void flush_log() {
    const auto lines = kvx::new_log_lines(log_, log_size_);
    log_size_ = kvx::file_size_or_zero(log_);
    for (const auto& line : lines) {
      std::string out;
      json::Writer w(out);
      w.begin_object();
      w.member("at", at());
      w.member("log", line);
      w.end_object();
      kvx::print_line(out);
    }
  }

  // Flushing the log first puts the log lines written before this record ahead of it, which keeps
  // the output in time order.
  void print(const std::function<void(json::Writer&)>& members) {
    flush_log();
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.member("at", at());
    members(w);
    w.end_object();
    kvx::print_line(out);
  }

 private:
  std::filesystem::path log_;
  MonoTime start_;
  std::size_t log_size_ = 0;
};

// Every call the session and loop make on the app becomes a printed line or a change held in
// memory. Saving prefs, opening URLs and hiding toasts do nothing.
class TrackApp final : public AppHandle, public Preferences, public UrlOpener, public OverlayToggles, public TrackingSpeed {
 public:
  TrackApp(std::filesystem::path dir, Printer& printer, lib::UiPrefs prefs)
      : dir_(std::move(dir)), printer_(printer), prefs_(std::move(prefs)) {}

  const std::filesystem::path& data_dir() const override { return dir_; }
  void emit(std::string_view event, std::string payload) override { print_event(event, std::nullopt, payload); }
  void emit_to(std::string_view window, std::string_view event, std::string payload) override {
    print_event(event, std::string(window), payload);
  }
  // Window work runs at once, as the main thread would run it next.
  bool post_main(std::function<void()> task) override {
    // The task's printed line therefore comes out before post_main returns to its caller.
    task();
    return true;
  }
  void show_notice(const json::Value& notice, u64 seconds) override { print_notice(notice, seconds); }
  void show_notice_sticky(const json::Value& notice) override { print_notice(notice, std::nullopt); }
  void hide_toast_unless_timed() override {}
  // Counts both timed and sticky notices, because print_notice increments it for each.
  u64 notice_counter() const override { return notices_; }
  // Returns the previous value while storing the new one.
  bool exchange_sync_suggested(bool value) override { return sync_suggested_.exchange(value); }

  std::string missing_side() override { return prefs_.missing_side; }
  std::string after_play() override { return prefs_.after_play; }
  std::optional<std::string> game_exe() override { return prefs_.game_exe; }
  // Reports whether the path differed from the stored one. The new path lives only in memory,
  // since save_ui_prefs does nothing.
  bool set_game_exe(std::string path) override {
    const bool changed = prefs_.game_exe != path;
    prefs_.game_exe = std::move(path);
    return changed;
  }
  void save_ui_prefs() override {}

  std::expected<void, std::string> open_url(std::string_view) override { return {}; }

  void toggle_overlay() override { task("toggle_overlay"); }
  void toggle_missing_window() override { task("toggle_missing_window"); }
  void activate_overlay_from_pad() override { task("activate_overlay_from_pad"); }
  void hide_windows_for_match() override { task("hide_windows_for_match"); }
  void restore_missing_after_match() override { task("restore_missing_after_match"); }

  // Combines the scenario's tracking prefs with the speed cache below, whose hardware is fixed.
  TrackingPrefs effective_tracking_prefs() override { return speed::effective_tracking_prefs(prefs_.tracking, speed_); }

 private:
  void task(std::string_view name) {
    printer_.print([&](json::Writer& w) { w.member("task", name); });
  }
  // The payload is written raw, so it must already be JSON text; an empty payload prints as null.
  void print_event(std::string_view event, const std::optional<std::string>& to, const std::string& payload) {
    printer_.print([&](json::Writer& w) {
      w.member("event", event);
      w.key("to");
      if (to) w.string(*to);
      else w.null();
      w.key("payload");
      w.raw(payload.empty() ? std::string("null") : payload);
    });
  }
  // Sticky notices pass no seconds and print "seconds":null.
  void print_notice(const json::Value& notice, std::optional<u64> seconds) {
    ++notices_;
    printer_.print([&](json::Writer& w) {
      w.key("notice");
      w.raw(json::dump(notice));
      w.key("seconds");
      if (seconds) w.integer(*seconds);
      else w.null();
    });
  }

  std::filesystem::path dir_;
  Printer& printer_;
  lib::UiPrefs prefs_;
  // The cache is given fixed specs recommending "balanced".
  speed::AutoSpeedCache speed_{[] {
    speed::HardwareSpecs specs;
    specs.recommended = "balanced";
    return specs;
  }};
  u64 notices_ = 0;
  std::atomic<bool> sync_suggested_{false};
};

// Widening to size_t before multiplying keeps large sizes from wrapping in 32 bits. At the default
// size the buffer is 1920 × 1080 × 4 = 8,294,400 bytes.
scan::CapturedFrame page_frame(const World& world) {
  scan::CapturedFrame frame;
  const Page page = world.page.value_or(Page{});
  frame.width = page.width;
  frame.height = page.height;
  frame.pixels.assign(std::size_t{page.width} * page.height * 4, page.fill);
  return frame;
}

// A thumbnail of thumb_size in the page's grey, or 0 without a page.
tracking::Thumbnail page_thumbnail(const World& world) {
  return tracking::Thumbnail(tracking::thumb_size, world.page ? world.page->fill : u8{0});
}

// The page's words in a frame of that size (a probe reads a halved frame).
std::vector<platform::OcrWord> page_words(const World& world, u32 width) {
  if (!world.page) return {};
  std::vector<platform::OcrWord> words = world.page->words;
  const f32 scale = static_cast<f32>(width) / static_cast<f32>(world.page->width);
  if (scale != 1.0f) {
    for (auto& w : words) {
      w.x *= scale;
      w.y *= scale;
      w.width *= scale;
      w.height *= scale;
    }
  }
  return words;
}

// A scenario may leave out mode; "panel" is filled in before the members are parsed as ui prefs.
std::expected<lib::UiPrefs, std::string> scenario_prefs(const json::Value& members) {
  json::Value v = members;
  if (!v.contains("mode")) v["mode"] = "panel";
  return lib::read_ui_prefs(json::dump(v));
}

// Reads the scenario, sets up the test clock, club record, printer and app, then runs loop passes
// until the clock reaches until. The exit code is 1 on any refused input.
int run_track(kvx::Args args) {
  if (args.size() != 2) return kvx::usage_error(track_command);
  const auto text = read_file(args[0]);
  if (!text) return kvx::fail(args[0] + ": " + text.error());
  const auto scenario = json::read_text<Scenario>(*text);
  if (!scenario) return kvx::fail(scenario.error());
  const auto prefs = scenario_prefs(scenario->prefs);
  if (!prefs) return kvx::fail("prefs: " + prefs.error());

  TestClock clock(scenario->start_ms.value_or(now_ms()));
  const MonoTime start = mono_now();
  const std::filesystem::path dir = args[1];
  const store::StoreHandle store = kvx::load_club_record(args[1]);
  // sync_active is set on the locked record before the session or loop can read it.
  store->lock()->sync_active = scenario->sync_active;
  Printer printer(dir / "tracking.log", start);
  TrackApp app(dir, printer, *prefs);

  World world;
  std::size_t next_step = 0;
  // Applies, in order, every step due by elapsed, so later steps override earlier ones. For
  // example, steps at 0, 100 and 100 with elapsed 150 apply all three. next_step only moves
  // forward, so each step applies once.
  const auto apply_steps = [&](u64 elapsed) {
    while (next_step < scenario->steps.size() && scenario->steps[next_step].at <= elapsed) {
      const Step& s = scenario->steps[next_step++];
      if (s.process) world.process = *s.process;
      if (s.window_named) world.window = s.window;
      if (s.in_view) world.in_view = *s.in_view;
      if (s.recorder) world.recorder = *s.recorder;
      if (s.overlay) world.overlay = *s.overlay;
      if (s.auto_scan) world.auto_scan = *s.auto_scan;
      if (s.page) {
        world.page = s.page;
        // Region reads of the page answer from its words.
        scan::install_ocr_engines(
            scan::OcrEngines::make(std::make_shared<fake::FakeOcr>(s.page->words, s.page->words)));
      }
    }
  };
  // Steps at time 0 are applied before the session's first state is chosen, so they decide between
  // unknown and closed.
  apply_steps(0);

  GameSession session = world.process ? GameSession::unknown : GameSession::closed;
  std::atomic<bool> welcome_shown{false};
  std::atomic<bool> was_in_ultimate_team{false};
  // A running recorder is checked before the window, so it wins even when no window exists.
  const auto grab_window = [&]() -> std::expected<scan::CapturedFrame, std::string> {
    if (world.recorder) return std::unexpected(std::string("recording_steady"));
    if (!world.window) return std::unexpected(std::string("no_game_window"));
    return page_frame(world);
  };
  // The pixels are only carried along; the words come from the scripted page, scaled to this
  // frame's width.
  const auto ocr = [&](scan::CapturedFrame frame) -> std::expected<scan::OcrPage, std::string> {
    const u32 width = frame.width;
    const u32 height = frame.height;
    return scan::OcrPage{std::move(frame.pixels), page_words(world, width), width, height};
  };

  tracking::SessionHost host{
      .app = app,
      .prefs = app,
      .opener = app,
      .windows = app,
      .store = store,
      .session = [&] { return session; },
      .exchange_session = [&](GameSession next) { return std::exchange(session, next); },
      .welcome_shown = welcome_shown,
      .was_in_ultimate_team = was_in_ultimate_team,
      .extension_paired = [&] { return scenario->paired; },
      .start_watchdog = [](u64) {},
      .start_learner = [] { return true; },
      .probe_page = [&]() -> std::expected<scan::OcrPage, std::string> {
        auto frame = grab_window();
        if (!frame) return std::unexpected(frame.error());
        return ocr(scan::halve_frame(*frame));
      },
  };

  // The last page-changed report kept by the loop; current_set_name is empty until one arrives.
  std::optional<gallery::PageChanged> kept;
  tracking::TrackingWorld w;
  // The game counts as in view only while a window exists.
  w.game_in_view = [&] { return world.in_view && world.window.has_value(); };
  w.game_window_exists = [&] { return world.window.has_value(); };
  w.game_process_running = [&] { return world.process; };
  w.recording_active = [&] { return world.recorder; };
  w.watch_look = [] { return std::optional<scan::WatchLook>(); };
  w.screen_thumbnail = [&]() -> tracking::ThumbnailResult { return page_thumbnail(world); };
  w.window_thumbnail = [&]() -> tracking::ThumbnailResult {
    if (world.recorder) return std::unexpected(std::string("recording_steady"));
    if (!world.window) return std::unexpected(std::string("game_window_missing"));
    return page_thumbnail(world);
  };
  // A screen grab ignores the recorder and the window and always returns the page.
  w.grab_frame = [&]() -> std::expected<scan::CapturedFrame, std::string> { return page_frame(world); };
  w.grab_window_frame = grab_window;
  w.ocr = ocr;
  // A page's scripted read takes precedence over the classifier.
  w.classify = [&](const scan::OcrPage& page) -> std::expected<scan::ScreenRead, std::string> {
    if (world.page && world.page->read) return *world.page->read;
    return scan::classify_screen(page);
  };
  w.capture_source = [&] { return std::string(world.in_view ? "screen copy" : "one-frame window capture"); };
  w.usage = [&] { return platform::ProcessUsage{scenario->usage.cpu_ms, scenario->usage.ram_mb}; };
  w.overlay_visible = [&] { return world.overlay; };
  w.auto_scan = [&] { return world.auto_scan; };
  w.queue_picture = [](const scan::CapturedFrame&, std::string, std::string, u64) {};
  w.current_set_name = [&] { return kept ? kept->set_name : std::string(); };
  w.keep_report = [&](const gallery::PageChanged& report) { kept = report; };
  // The lines of a pass carry its time, before its sleep moves the clock on.
  w.sleep = [&](MonoClock::duration d) {
    printer.flush_log();
    mono_sleep(d);
  };

  // w is moved into the loop, but its lambdas still refer to world, kept and printer here, so
  // those must outlive the loop.
  tracking::TrackingLoop loop(host, std::move(w), app);
  while (true) {
    // Elapsed is read once per pass, so a step takes effect at the first pass at or after its
    // time. For example, a step at 250 with passes at 200 and 300 applies at 300.
    const u64 elapsed = printer.at();
    if (elapsed >= scenario->until) break;
    apply_steps(elapsed);
    loop.pass();
  }
  // Prints the lines of the last pass, which may have ended without a sleep.
  printer.flush_log();
  return 0;
}

struct ModePage {
  u32 height = 0;
  std::string kind;
  std::vector<platform::OcrWord> words;
};

void get(const json::Value& v, ModePage& p) {
  json::ObjectIn in(v);
  in.required("height", p.height);
  in.required("kind", p.kind);
  in.required("words", p.words);
}

int run_detect(kvx::Args args) {
  if (args.size() != 1) return kvx::usage_error(detect_command);
  const auto text = read_file(args[0]);
  if (!text) return kvx::fail(args[0] + ": " + text.error());
  const auto page = json::read_text<ModePage>(*text);
  if (!page) return kvx::fail(page.error());
  scan::OcrPage ocr;
  ocr.height = page->height;
  ocr.words = page->words;
  // The second argument is true for any kind other than "Other".
  const auto mode = tracking::detect_game_mode(ocr, page->kind != "Other");
  // The mode's name is printed as a JSON string, quotes included.
  kvx::print_line(json::to_string(std::string(tracking::detected_mode_name(mode))));
  return 0;
}

}  // namespace

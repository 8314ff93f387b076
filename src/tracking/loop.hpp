// The tracking loop: the program's eye on the game. Pass by pass it writes a usage line to
// tracking.log every minute; works out whether the game runs, has a window and is in view;
// follows the game session; takes a small thumbnail of the game and decides whether a page is
// worth reading; when it is, grabs a full frame, reads it with OCR, recognises the page, applies
// it to the club record, reports it and shows notices; then sleeps for the pass interval.
//
// Without a game window a pass only checks the game's process (at most every 10 s) and sleeps
// 2.5 s; in a match it probes the game's mode every 5 s and sleeps 0.5 s; otherwise it runs at the
// tracking speed in force (at least 500 ms outside Ultimate Team and the state not yet known).
//
// Threads: the thread "gallery-tracking" for the whole run. The loop takes one lock at a time
// (session, preferences, watch look, own windows, club record, current page, diagnostics,
// capture source); OCR and recognition run with no lock held. Everything the loop reaches of
// the world comes through `TrackingWorld`, so that tests drive it on fakes and a test clock.
#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/tracking_speed.hpp"
#include "gallery/page_report.hpp"
#include "platform/process_usage.hpp"
#include "scan/frame.hpp"
#include "scan/ocr.hpp"
#include "scan/screen_read.hpp"
#include "tracking/change.hpp"
#include "tracking/read_notices.hpp"
#include "tracking/session.hpp"

namespace kv::tracking {

// The words that do not lie right of and below the corner (x0, y0): a word is left out when its
// right edge is beyond x0 and its bottom edge below y0.
std::vector<scan::OcrWord> words_outside_own_window(std::span<const scan::OcrWord> words, double x0, double y0);

// The page as it is recognised when the title of the program's own window is caught in it: no
// words at all when the window starts near the left edge, else only the words outside the
// window's block. The page unchanged without such a title.
scan::OcrPage cut_own_window(scan::OcrPage page);

// The coin balance shown on the page: the comma-grouped number on the line of "My" "Coins", else
// the leftmost comma-grouped number of 100 or more in the top right band. None otherwise.
std::optional<u32> read_coin_balance(std::span<const scan::OcrWord> words, u32 width, u32 height);

// What the loop counts between two usage lines.
struct UsageCounters {
  u32 looks = 0;           // passes that got as far as the thumbnail
  u32 continuous = 0;      // passes whose thumbnail was a watch look
  u32 game_window = 0;     // passes that took a game-window thumbnail
  u32 reads = 0;           // reads started
  u32 verified = 0;        // verify reads
  u32 corrected = 0;       // verify reads whose text differed
  u32 capture_errors = 0;  // failed thumbnails, reads without frame or OCR result
};

// "usage: …" without the time.
std::string usage_line(GameSession session, bool overlay_visible, double cpu_percent, u64 ram_mb,
                       const UsageCounters& counters, bool auto_scan);

// The loop's own state, created when it starts.
struct TrackingLoopState {
  explicit TrackingLoopState(MonoTime start, u64 cpu_ms);

  bool in_view_before = true;
  u32 process_misses = 0;
  MonoTime last_process_check;
  MonoTime last_probe;
  MonoTime last_usage_at;
  u64 last_cpu_ms = 0;
  UsageCounters counters;
  u32 read_failures = 0;
  std::optional<MonoTime> no_picture_since;
  bool recording_notice_shown = false;
  std::string previous_read_text;
  ReadNoticeState notices;
  u8 mode_confirmations = 0;
};

// The game, the screen and the program as the loop sees them.
struct TrackingWorld {
  std::function<bool()> game_in_view;
  std::function<bool()> game_window_exists;
  std::function<bool()> game_process_running;
  std::function<bool()> recording_active;
  std::function<std::optional<scan::WatchLook>()> watch_look;
  std::function<ThumbnailResult()> screen_thumbnail;
  // "recording_steady" while a recorder records, "game_window_missing" without a window, or a
  // one-frame capture of the game window reduced to a thumbnail.
  std::function<ThumbnailResult()> window_thumbnail;
  std::function<std::expected<scan::CapturedFrame, std::string>()> grab_frame;
  std::function<std::expected<scan::CapturedFrame, std::string>()> grab_window_frame;
  std::function<std::expected<scan::OcrPage, std::string>(scan::CapturedFrame)> ocr;
  std::function<std::expected<scan::ScreenRead, std::string>(const scan::OcrPage&)> classify;
  // The name of the source of the last frame.
  std::function<std::string()> capture_source;
  std::function<platform::ProcessUsage()> usage;
  std::function<bool()> overlay_visible;
  std::function<bool()> auto_scan;
  // Queues a diagnostics picture while the mode is on (the writer thread writes it).
  std::function<void(const scan::CapturedFrame& frame, std::string source, std::string read_text, u64 on_screen_ms)>
      queue_picture;
  // The set name of the page report kept last ("" when none), and keeping a report that names a
  // set (which makes that set the followed one).
  std::function<std::string()> current_set_name;
  std::function<void(const gallery::PageChanged&)> keep_report;
  // The pauses between passes; the monotonic clock's sleep (a test clock moves instead).
  std::function<void(MonoClock::duration)> sleep = [](MonoClock::duration d) { mono_sleep(d); };
};

class TrackingLoop {
 public:
  TrackingLoop(SessionHost session, TrackingWorld world, TrackingSpeed& speed);

  // One pass, its closing sleep included.
  void pass();
  const TrackingLoopState& state() const { return state_; }

 private:
  void usage_step(MonoTime now);
  // False: the pass ends (its sleep done).
  bool view_step(bool& in_view);
  void no_window_step(MonoTime now);
  bool recording_check(bool in_view, bool have_look, bool screen_failed, bool screen_black, MonoTime now);
  // The read: frame, OCR, recognition, applying. Its outcome for the page-change state.
  ReadOutcome read_step(bool in_view, u32 interval_ms);
  void sleep(MonoClock::duration d) { world_.sleep(d); }
  void log(std::string_view line);

  SessionHost session_;
  TrackingWorld world_;
  TrackingSpeed& speed_;
  TrackingLoopState state_;
  ChangeState change_;
};

// Passes until stop is set (never, in the program: the loop runs for the whole run).
void run_tracking(TrackingLoop& loop, const std::atomic<bool>& stop);

// The game window's thumbnail for the page-change state: a one-frame capture of the game window,
// as a fingerprint.
ThumbnailResult game_window_thumbnail();

}  // namespace kv::tracking

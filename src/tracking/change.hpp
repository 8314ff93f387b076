// Page-change detection: in every pass the tracking loop takes a 64 x 36 grey thumbnail of the
// game and this module decides from it whether a page is worth reading. How much the picture
// moved since about 120 ms ago (motion), how much it differs from the picture of the last read
// (change), how long it has been still or calm, and a few page rules (a swap page's swap region,
// a set page read again until it fits, a second "verify" read of the pages that matter most).
// It also tells whether the screen copy shows the game at all, and where the pass's thumbnail
// comes from: the continuous watch, the screen copy, or a capture of the game window.
//
// Threads: the state belongs to the tracking thread. Work per pass is a few 2,304-byte
// comparisons.
#pragma once

#include <chrono>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/types.hpp"

namespace kv::tracking {

inline constexpr u32 thumb_width = 64;
inline constexpr u32 thumb_height = 36;
inline constexpr std::size_t thumb_size = std::size_t{thumb_width} * thumb_height;  // 2,304 grey values

// Grey values 0..255, rows top-down; 2,304 of them when the thumbnail is whole.
using Thumbnail = std::vector<u8>;
using ThumbnailResult = std::expected<Thumbnail, std::string>;

// The percentage (rounded down) of positions whose grey values differ by more than 25; 100 when
// the lengths differ or a is empty.
u32 thumbnail_difference(std::span<const u8> a, std::span<const u8> b);

// Whether the newest watch look is recent enough to stand for the game: at most 4 x watch_ms +
// 500 ms old (watch_ms before the loop's floor).
bool watch_look_usable(MonoTime look_at, MonoTime now, u32 watch_ms);

// The pass counts of the tracking speed in force: a picture still for S passes (or calm for
// max(S, 2)) is read; one that keeps animating is read after A passes (M after a market page).
struct PassSpeed {
  u32 interval_ms = 100;  // the pass interval, at least 1
  u32 still = 2;
  u32 animated = 10;
  u32 market = 5;

  bool operator==(const PassSpeed&) const = default;
};

// The pass counts for an interval: each value divided by the interval, rounded up, at least 1.
PassSpeed pass_speed(u32 interval_ms, u32 still_ms, u32 animated_ms, u32 market_ms);

struct Measure {
  u32 motion = 100;  // percent against the thumbnail of about 120 ms ago
  u32 change = 100;  // percent against the thumbnail of the last read
  bool swap_region = false;  // the swap page's card region changed
};

enum class ReadDecision { none, first, verify };

// What the tracking loop tells after a read.
struct ReadOutcome {
  bool ocr = false;           // the read had a frame and an OCR result
  bool market = false;        // a transfer-market page
  bool swap_details = false;  // a swap page whose details were read
  // The kind of the read's page report when it was applied and gave one.
  std::optional<std::string> report_kind;
  bool verified = false;  // the report's verified flag
};

std::string_view read_decision_name(ReadDecision d);  // "none", "first", "verify"

class ChangeState {
 public:
  // The first screen-copy check runs at once: the last one counts as a minute before `start`.
  explicit ChangeState(MonoTime start = mono_now());

  Measure measure_change(Thumbnail thumb, MonoTime now);
  ReadDecision decide_read(const Measure& m, const PassSpeed& speed);
  // After the read of this pass; its thumbnail is the one measure_change was given last.
  void finish_read(const ReadOutcome& outcome, u32 interval_ms);

  // No thumbnail for a while (no game window, a match): the next pass counts as full motion.
  void forget_previous() { have_previous_ = false; }
  // No game window: the swap region rule waits for a new swap page.
  void disarm_swap_region() { swap_region_armed_ = false; }

  // Whether the screen copy does not show the game; checked after each screen copy. At least
  // once a second, and at once when the copy is black, the copy is compared with a thumbnail of
  // the game window (taken only then); a change is logged to tracking.log in data_dir.
  void check_screen_copy(const ThumbnailResult& screen, const std::function<ThumbnailResult()>& window_thumbnail,
                         MonoTime now, const std::filesystem::path& data_dir);
  bool screen_copy_unusable() const { return screen_copy_unusable_; }

  // The read now being made is a first read (false: a verify read).
  bool first_read() const { return first_read_; }
  // When the change against the last read's picture first reached 6 %; none since the read.
  std::optional<MonoTime> changed_since() const { return changed_since_; }

 private:
  std::deque<std::pair<MonoTime, Thumbnail>> recent_;
  bool have_previous_ = false;
  Thumbnail last_read_;
  Thumbnail pass_;  // this pass's thumbnail
  std::optional<MonoTime> changed_since_;
  u32 still_run_ = 0;
  u32 calm_run_ = 0;
  u32 passes_since_read_ = 0;
  u32 waiting_passes_ = 0;
  bool motion_seen_ = false;
  bool moving_read_ = false;
  bool still_read_ = false;
  bool market_ = false;
  u32 verify_countdown_ = 0;
  u32 verify_waits_ = 0;
  bool first_read_ = false;
  bool swap_region_armed_ = false;
  u32 set_rereads_ = 0;
  bool screen_copy_unusable_ = false;
  MonoTime last_screen_check_;
};

// Where a pass's thumbnail came from (the usage line counts the first two); none: no source
// was asked (a recorder makes the game window unreadable).
enum class ThumbSource { watch, game_window, screen_copy, none };

struct PassThumbnail {
  ThumbnailResult thumb;
  ThumbSource source = ThumbSource::screen_copy;
};

// The pass's thumbnail: the watch look; else, when the screen copy does not show the game or
// the game is not in view, the game window (not while a screen recorder runs: "recording_steady");
// else the screen copy.
PassThumbnail choose_pass_thumbnail(std::optional<Thumbnail> watch_look, std::optional<ThumbnailResult> screen,
                                    bool screen_copy_unusable, bool in_view, bool recording,
                                    const std::function<ThumbnailResult()>& window_thumbnail);

// A rectangle of the screen (left, top, right, bottom; right and bottom excluded).
struct ScreenRect {
  i32 left = 0;
  i32 top = 0;
  i32 right = 0;
  i32 bottom = 0;
};

// The centred 16:9 area of a screen of that size: (x, y, width, height).
struct ScreenArea {
  u32 x = 0;
  u32 y = 0;
  u32 width = 0;
  u32 height = 0;
};
ScreenArea centred_area(u32 screen_width, u32 screen_height);

// The thumbnail of a screen picture (rows top-down, 4 bytes a pixel: blue, green, red, unused):
// its centred 16:9 area averaged by area to 64 x 36 colours, each turned grey, with the cells
// under the program's own windows (rectangles relative to the picture's top-left) blanked to 0.
// "scan_capture_failed" for a picture of no width or height, or of the wrong length.
ThumbnailResult screen_thumbnail(u32 width, u32 height, std::span<const u8> pixels,
                                 std::span<const ScreenRect> own_windows);

}  // namespace kv::tracking

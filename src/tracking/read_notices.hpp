// The notices around a page read: that a page is being read, what a pack brought, that a better
// selection exists, what was recognised. This module builds them, chooses among them and keeps
// a notice from being repeated: the same notice text for the same page shows once in 180 s, the
// cards of one pack once in 60 s.
//
// Threads: the state belongs to the tracking thread; notices go out through the application
// handle.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/app_handle.hpp"
#include "base/clock.hpp"
#include "gallery/page_report.hpp"
#include "json/json.hpp"
#include "scan/screen_read.hpp"

namespace kv::tracking {

// The same notice text is not shown again within this time.
inline constexpr std::chrono::seconds notice_repeat_window{180};
// The same impacts are a repeat, and a grid after a confirmed purchase is quiet, within this time.
inline constexpr std::chrono::seconds impacts_repeat_window{60};

// Notice key -> (the notice's JSON text, when it was shown).
using NoticeTimes = std::map<std::string, std::pair<std::string, MonoTime>>;
// A progress notice's JSON text -> when it was shown.
using ProgressTimes = std::map<std::string, MonoTime>;

// Whether the notice is new under the key: not when the same text was stored less than 180 s
// before (the entry stays); otherwise it is stored with now and true is answered. Entries 180 s
// old or older are dropped on every store.
bool notice_is_new(NoticeTimes& times, const std::string& key, const json::Value& notice, MonoTime now);

// The texts as a JSON array, in list order.
json::Value names_json(std::span<const std::string> names);

// The key of a report's notices: kind, a colon and the set key.
std::string notice_key(const gallery::PageChanged& report);

// The tracking loop's memory of what it told the user.
struct ReadNoticeState {
  NoticeTimes notice_times;
  ProgressTimes progress_times;
  // Kind and impacted card ids of the last report with impacts, and when it was stored.
  std::string last_impacts_key;
  std::optional<MonoTime> last_impacts_at;
  // When a purchase was last confirmed by the coins or announced by its pack notice.
  std::optional<MonoTime> last_purchase_notice_at;
};

// How a read stands for the notices.
struct ReadView {
  bool first_read = true;  // false: the verify read of a page
  bool in_view = true;     // false: the game is behind another program (no read notices)
  bool auto_scan = true;
};

// What the notices before applying showed: the progress notice and the notice counter right
// after it, so that it can be taken down when nothing replaced it.
struct ProgressShown {
  bool shown = false;
  u64 counter = 0;
};

// Before the read is applied: the auto-complete notice (with the set name of the last kept page
// report) and the progress notice of a first read.
ProgressShown notices_before_apply(AppHandle& app, ReadNoticeState& state, const scan::ScreenRead& read,
                                   const ReadView& view, const std::string& current_set_name, MonoTime now);

// Whether a report repeats the impacts of the last one within 60 s; a report with impacts is
// remembered.
bool impacts_repeat(ReadNoticeState& state, const gallery::PageChanged& report, MonoTime now);

// A purchase confirmed by the coin balance: its pack notice (8 s) when it changed any card.
void purchase_notice(AppHandle& app, const gallery::PageChanged& report);

// After a read was applied with a report (only with the game in view): at most one notice.
void notices_after_apply(AppHandle& app, ReadNoticeState& state, const gallery::PageChanged& report,
                         const ReadView& view, bool repeat, MonoTime now);

// The recording notice: no current picture of the game while a recorder runs.
json::Value recording_notice();

}  // namespace kv::tracking

// One page read from recognition to report, as the tracking loop runs it once the page is
// recognised: the notices before applying, then applying it under the club-record lock (with a
// purchase the coin balance confirms), the tracking.log line, the kept page report, the notices
// after applying and the "page-changed" events.
//
// The loop calls `before_apply` right after recognising the page and `apply_read` after its own
// steps (the diagnostics picture, the verify comparison); kvx apply calls both in a row.
//
// Threads: the tracking thread. The club-record lock is taken once per read and released before
// any notice or event goes out.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/app_handle.hpp"
#include "gallery/page_report.hpp"
#include "scan/screen_read.hpp"
#include "store/store.hpp"
#include "tracking/read_notices.hpp"

namespace kv::tracking {

// What a read touches besides the club record.
struct ReadStepEnv {
  AppHandle& app;
  store::SharedStore& store;
  // The set name of the page report kept last ("" when none): the auto-complete notice names it.
  std::function<std::string()> current_set_name;
  // Keeps a copy of a report that names a set and follows that set.
  std::function<void(const gallery::PageChanged&)> keep_report;
};

// Before the read is logged: hides notices of an earlier page (unless this is a set page or a
// pack or purchase grid) and shows the auto-complete and progress notices.
ProgressShown before_apply(const ReadStepEnv& env, ReadNoticeState& state, const scan::ScreenRead& read,
                           const ReadView& view);

struct AppliedRead {
  bool applied = false;  // the read kind is applied and auto-scan is on
  std::optional<gallery::PageChanged> report;
  bool repeat = false;  // the report repeats the impacts of the last one within 60 s
};

// Applies the read (nothing for the auto-complete question, pages of no interest, or with
// auto-scan off) and tells about it. balance: the coin balance read on the page, if any.
AppliedRead apply_read(const ReadStepEnv& env, ReadNoticeState& state, scan::ScreenRead read, const ReadView& view,
                       const ProgressShown& progress, std::optional<u32> balance);

// The read's tracking.log line without the time: its text, then what it became.
std::string read_log_line(std::string_view read_text, const std::optional<gallery::PageChanged>& report);

}  // namespace kv::tracking

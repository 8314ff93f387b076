/*
 * Matches running processes against a fixed table of recorder executable names and decides, pass
 * by pass, whether one of them is recording. A pass walks the process list and stores the pids of
 * every matched process in the shared RecorderState under its mutex. It then looks through the
 * shown windows for one that a matched pid owns and that is visible, not minimised or cloaked, at
 * least 8 pixels each way, and topmost where its row demands it. The first such window's row gives
 * the label, and a change of label from the previous pass flips recording_active and produces a
 * log line. previous_ has no lock of its own, so passes of one watch must not overlap.
 */
#include "game/recorders.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace kv::game {

namespace {

// Searched top to bottom, and find_recorder answers the first row whose exe matches.
constexpr RecorderRow recorder_rows[] = {
    {"screenclippinghost.exe", "Snipping Tool", true},
    {"snippingtool.exe", "Snipping Tool", true},
    {"obs64.exe", "OBS", false},
    {"obs32.exe", "OBS", false},
    {"gamebarftserver.exe", "Xbox Game Bar", true},
    {"gamebar.exe", "Xbox Game Bar", true},
    {"sharex.exe", "ShareX", false},
    {"bdcam.exe", "Bandicam", false},
    {"streamlabs obs.exe", "Streamlabs", false},
    {"medal.exe", "Medal", false},
    {"xsplit.core.exe", "XSplit", false},
    // Linux recorders. Desktop shells' own screencasts and scripts such as Kazam show no
    // process of their own name.
    {"obs", "OBS", false},
    {"simplescreenrecorder", "SimpleScreenRecorder", false},
    {"vokoscreenng", "vokoscreenNG", false},
    {"kooha", "Kooha", false},
    {"peek", "Peek", false},
    {"spectacle", "Spectacle", true},
    {"flameshot", "Flameshot", true},
    {"gnome-screenshot", "GNOME Screenshot", true},
};

// A recorder's window must be at least this many pixels wide and high to count.
constexpr i32 min_recorder_window = 8;

// One matched process of a pass. row points into recorder_rows, which lives for the whole program,
// so the pointer never dangles.
struct PassEntry {
  const RecorderRow* row;
  u32 pid;
};

}  // namespace

std::span<const RecorderRow> screen_recorders() { return recorder_rows; }

// A linear scan over the table; nullptr when no row matches.
const RecorderRow* find_recorder(std::string_view exe_name) {
  for (const RecorderRow& row : recorder_rows)
    if (ascii_iequals(exe_name, row.exe)) return &row;
  return nullptr;
}

// Answers a copy taken under the lock, so the caller can keep using it after a later pass replaces
// the list.
std::vector<u32> RecorderState::recorder_pids() const {
  std::lock_guard lock(pids_mutex_);
  return pids_;
}

bool RecorderState::is_recorder_pid(u32 pid) const {
  std::lock_guard lock(pids_mutex_);
  return std::ranges::find(pids_, pid) != pids_.end();
}

void RecorderState::replace_recorder_pids(std::vector<u32> pids) {
  std::lock_guard lock(pids_mutex_);
  pids_ = std::move(pids);
}

RecorderWatch::RecorderWatch(RecorderState& state, platform::WindowList& windows, std::filesystem::path proc)
    : state_(state), windows_(windows), proc_(std::move(proc)) {}

RecorderPass RecorderWatch::pass() {
  std::vector<PassEntry> found;
  // The first lambda keeps only names that have a row; the second looks the row up again and
  // records it with the pid.
  const bool listed = platform::walk_processes(
      proc_, [](std::string_view name) { return find_recorder(name) != nullptr; },
      [&](u32 pid, std::string_view name) {
        found.push_back({find_recorder(name), pid});
        return true;
      });

  RecorderPass out;
  for (const PassEntry& e : found) out.pids.push_back(e.pid);
  // A list that could not be read keeps the last known recorders.
  if (listed) state_.replace_recorder_pids(out.pids);

  // Windows are looked at only when some recorder runs. The first qualifying window in
  // shown_windows order decides the label, so when two recorders record, the earlier window wins.
  if (!found.empty()) {
    for (const platform::TopWindow& w : windows_.shown_windows()) {
      const auto entry = std::ranges::find(found, w.pid, &PassEntry::pid);
      // A window whose pid is 0 never counts.
      if (entry == found.end() || w.pid == 0) continue;
      const auto s = windows_.window_state(w.id);
      if (!s || !s->visible || s->minimised || s->cloaked || !s->rect) continue;
      if (s->rect->width < min_recorder_window || s->rect->height < min_recorder_window) continue;
      if (entry->row->topmost_only && !s->topmost) continue;
      out.label = std::string(entry->row->label);
      break;
    }
  }

  // Comparing with previous_ also logs a switch from one recorder to another (label A, then B)
  // while recording_active stays true. A label followed by none logs the end; none then none, or A
  // then A, logs nothing.
  if (out.label && out.label != previous_) {
    state_.set_recording_active(true);
    out.log = "recording: " + *out.label + " is running \u2013 our capture is held steady (one session, no changes)";
  } else if (!out.label && previous_) {
    state_.set_recording_active(false);
    out.log = "recording: no screen recorder any more \u2013 normal capture";
  }
  // Stored on every pass, including passes whose process list could not be read.
  previous_ = out.label;
  return out;
}

// A function-local static: built on first use, initialised once even with several threads, and
// shared by every caller.
RecorderState& recorder_state() {
  static RecorderState state;
  return state;
}

}  // namespace kv::game

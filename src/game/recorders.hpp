// The screen-recorder watch: once a second, which known screen recorders run, and whether one of
// them shows a window that means it is recording. While one records, the program keeps its own
// capture steady and its overlay passive; the recorders' windows never take the game out of view.
//
// Threads: the thread "recorder-watch" alone writes `recording_active` and the recorder process
// list; any thread reads them.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.hpp"
#include "platform/processes.hpp"
#include "platform/window_list.hpp"

namespace kv::game {

// A known recorder: its executable name (lower case, compared whole), its label, and whether
// only a topmost window of it counts (snipping tools show ordinary windows while idle).
struct RecorderRow {
  std::string_view exe;
  std::string_view label;
  bool topmost_only;
};

// The known recorders in the order they are searched: the Windows ones (they run under Wine
// too), then the Linux ones.
std::span<const RecorderRow> screen_recorders();
// The row of an executable name (ASCII letter case ignored); none for other programs.
const RecorderRow* find_recorder(std::string_view exe_name);

// Whether a recorder records, and the processes of every recorder that runs.
class RecorderState {
 public:
  bool recording_active() const { return recording_.load(std::memory_order_acquire); }
  void set_recording_active(bool on) { recording_.store(on, std::memory_order_release); }
  std::vector<u32> recorder_pids() const;
  bool is_recorder_pid(u32 pid) const;
  void replace_recorder_pids(std::vector<u32> pids);

 private:
  std::atomic<bool> recording_{false};
  mutable std::mutex pids_mutex_;
  std::vector<u32> pids_;
};

// What one pass found: the label of the recorder that records (none: none records), the
// recorders' processes, and the tracking.log line of a change of state.
struct RecorderPass {
  std::optional<std::string> label;
  std::vector<u32> pids;
  std::optional<std::string> log;
};

// The passes of the watch, with the label of the previous pass.
class RecorderWatch {
 public:
  RecorderWatch(RecorderState& state, platform::WindowList& windows,
                std::filesystem::path proc = platform::proc_root());
  // Looks once, updates the state, and answers what it found; the caller writes the log line.
  RecorderPass pass();

 private:
  RecorderState& state_;
  platform::WindowList& windows_;
  std::filesystem::path proc_;
  std::optional<std::string> previous_;
};

// The process-wide state that the thread "recorder-watch" keeps.
RecorderState& recorder_state();
// Whether a screen recorder records (as the last pass decided).
inline bool recording_active() { return recorder_state().recording_active(); }

}  // namespace kv::game

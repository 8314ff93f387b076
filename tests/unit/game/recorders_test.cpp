// The screen-recorder watch, pass by pass, over a scripted process list and window list.
#include <gtest/gtest.h>

#include <algorithm>

#include "game/recorders.hpp"
#include "platform/fake/fake_windows.hpp"
#include "support/fake_proc.hpp"

namespace kv::game {
namespace {

using fake::FakeWindow;
using platform::WindowRect;

// find_recorder compares the whole name with case ignored, and an optional .exe ending is dropped.
// A longer name that only contains a known one gives nothing, and so does the bare first word of a
// two-word name.
TEST(ScreenRecorders, NamesAreComparedWhole) {
  const std::pair<const char*, std::optional<std::string_view>> cases[] = {
      {"OBS64.EXE", "OBS"}, {"streamlabs obs.exe", "Streamlabs"}, {"obs", "OBS"}, {"vokoscreenNG", "vokoscreenNG"},
      {"gnome-screenshot", "GNOME Screenshot"}, {"obs-studio", std::nullopt}, {"streamlabs", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [name, label] : cases) {
    // A null row means the name is not a recorder.
    const RecorderRow* row = find_recorder(name);
    EXPECT_EQ(row ? std::optional(row->label) : std::nullopt, label) << name;
  }
}

// Expected log lines: one when a recorder starts holding capture, one when none is left.
const std::string running_obs = "recording: OBS is running \u2013 our capture is held steady (one session, no changes)";
const std::string running_snip =
    "recording: Snipping Tool is running \u2013 our capture is held steady (one session, no changes)";
const std::string stopped = "recording: no screen recorder any more \u2013 normal capture";

// Each step sets the window list, runs one pass, and checks the label, the log line and the
// recorder ids. A log line is expected only when the outcome changes.
TEST(RecorderWatch, PassesAndTheirLogLines) {
  kvtest::FakeProc proc;
  fake::FakeWindowList windows;
  RecorderState state;
  // The watch writes into state, which other code reads; each pass reads the process list and the
  // window list again.
  RecorderWatch watch(state, windows, proc.path());
  proc.add(1, {.args = {"/sbin/init"}, .exe = "/sbin/init"});
  proc.add(40, {.args = {"C:\\Program Files\\obs-studio\\bin\\64bit\\obs64.exe"}, .exe = "/usr/bin/wine64-preloader"});
  proc.add(41, {.args = {"C:\\Windows\\SystemApps\\ScreenClippingHost.exe"}, .exe = "/usr/bin/wine64-preloader"});
  const WindowRect big{0, 0, 800, 600};
  const FakeWindow obs{7, 40, {.visible = true, .rect = big}};
  const FakeWindow snip{8, 41, {.visible = true, .rect = big}};
  // The same window as snip, but topmost; only this form counts for that recorder, as the later
  // steps show.
  const FakeWindow snip_on_top{8, 41, {.visible = true, .topmost = true, .rect = big}};

  struct Step {
    const char* what;
    std::vector<FakeWindow> shown;
    std::optional<std::string> label;
    std::optional<std::string> log;
  } steps[] = {
      {"no window", {}, std::nullopt, std::nullopt},
      {"OBS shows a window", {obs}, "OBS", running_obs},
      {"the same recorder again", {obs}, "OBS", std::nullopt},
      {"straight to the snipping tool", {snip_on_top, obs}, "Snipping Tool", running_snip},
      {"its ordinary window does not count", {snip}, std::nullopt, stopped},
      {"7 pixels wide", {{7, 40, {.visible = true, .rect = WindowRect{0, 0, 7, 8}}}}, std::nullopt, std::nullopt},
      {"8 by 8", {{7, 40, {.visible = true, .rect = WindowRect{0, 0, 8, 8}}}}, "OBS", running_obs},
      {"minimised", {{7, 40, {.visible = true, .minimised = true, .rect = big}}}, std::nullopt, stopped},
      {"on another desktop", {{7, 40, {.visible = true, .cloaked = true, .rect = big}}}, std::nullopt, std::nullopt},
      {"another program's window", {{9, 1, {.visible = true, .topmost = true, .rect = big}}}, std::nullopt,
       std::nullopt},
  };
  for (const auto& step : steps) {
    windows.set_windows(step.shown);
    RecorderPass pass = watch.pass();
    // Sorted because a folder of files lists in no set order.
    std::ranges::sort(pass.pids);  // a folder of files lists in no set order
    EXPECT_EQ(pass.label, step.label) << step.what;
    EXPECT_EQ(pass.log, step.log) << step.what;
    // Both recorder processes are found from the process list on every pass, whatever the windows
    // show.
    EXPECT_EQ(pass.pids, (std::vector<u32>{40, 41})) << step.what;
    // recording_active follows the label: it is set only while some recorder window counts.
    EXPECT_EQ(state.recording_active(), step.label.has_value()) << step.what;
  }
  // The state keeps the recorder ids; an ordinary process is not among them.
  EXPECT_TRUE(state.is_recorder_pid(40));
  EXPECT_FALSE(state.is_recorder_pid(1));
}

TEST(RecorderWatch, AnUnreadableListKeepsTheKnownRecordersAndEndsARecording) {
  kvtest::FakeProc proc;
  proc.add(40, {.args = {"obs"}, .exe = "/usr/bin/obs"});
  fake::FakeWindowList windows;
  // A window with its default state is enough for the recorder to count as recording.
  windows.set_windows({{7, 40}});
  RecorderState state;
  RecorderWatch watch(state, windows, proc.path());
  EXPECT_EQ(watch.pass().log, running_obs);

  const auto aside = proc.path().string() + ".aside";
  // Moving the process root aside makes the list unreadable for exactly one pass.
  std::filesystem::rename(proc.path(), aside);
  RecorderPass pass = watch.pass();
  // Restored before the checks, so that the later passes read a normal list.
  std::filesystem::rename(aside, proc.path());
  EXPECT_EQ(pass.label, std::nullopt);
  EXPECT_EQ(pass.log, stopped);
  EXPECT_TRUE(pass.pids.empty());
  // An unreadable list ends the recording but leaves the known recorder ids in the state.
  EXPECT_EQ(state.recorder_pids(), std::vector<u32>{40});
  EXPECT_FALSE(state.recording_active());

  // Without a recorder process no window list is asked for.
  proc.remove(40);
  const int lists = windows.lists();
  pass = watch.pass();
  EXPECT_EQ(pass.log, std::nullopt);
  // The window-list counter is unchanged, which shows this pass skipped the window list.
  EXPECT_EQ(windows.lists(), lists);
  // A readable list with no recorder in it empties the kept ids.
  EXPECT_TRUE(state.recorder_pids().empty());
}

}  // namespace
}  // namespace kv::game

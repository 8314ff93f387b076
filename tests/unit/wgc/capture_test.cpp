// One-frame captures and the order of frame sources, over the scripted capture on a test clock.
#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "platform/fake/fake_capture.hpp"
#include "wgc/capture.hpp"
#include "wgc/frame_sources.hpp"

namespace kv::wgc {
namespace {

using namespace std::chrono_literals;
using fake::FakeCaptureWindow;
using fake::FakeWindowCapture;

// Every byte gets the grey value, the fourth of each pixel included; widening to u64 keeps width ×
// height × 4 from overflowing u32, e.g. 4 × 2 gives 32 bytes.
scan::CapturedFrame filled(u32 width, u32 height, u8 grey) {
  return {width, height, std::vector<u8>(u64{width} * height * 4, grey)};
}

TEST(OneFrameCapture, OutcomesByWindow) {
  TestClock clock;
  FakeWindowCapture capture;
  capture.set_window(1, {.size = {4, 2}, .fill = 90});
  capture.set_window(2, {.size = {4, 2}, .fill = 3});  // black: every channel at most 3
  capture.set_window(3, {.size = {0, 5}, .fill = 90});
  capture.set_window(4, {.size = {4, 2}, .fill = 90, .shown = false});
  struct Row {
    platform::WindowId window;
    std::string error;
    Millis waited;
  };
  // On the test clock a frame that arrives, or is rejected as black or empty, costs 4 ms, a hidden
  // window waits 704 ms before wgc:no_frame, and an unknown window fails at once with the X error
  // text.
  for (const Row& r : {Row{1, "", 4ms}, Row{2, "wgc:black", 4ms}, Row{3, "wgc:empty", 4ms},
                       Row{4, "wgc:no_frame", 704ms}, Row{9, "wgc:BadWindow (invalid Window parameter)", 0ms}}) {
    SCOPED_TRACE(r.window);
    const MonoTime start = mono_now();
    const auto frame = capture_window_frame(r.window, capture);
    EXPECT_EQ(mono_now() - start, r.waited);
    if (r.error.empty()) {
      ASSERT_TRUE(frame) << frame.error();
      auto expected = filled(4, 2, 90);
      // The fill also set every fourth byte (indices 3, 7, ...) to 90; a successful capture
      // returns them as 255, so the frame is opaque.
      for (u64 at = 3; at < expected.pixels.size(); at += 4) expected.pixels[at] = 255;
      EXPECT_EQ(*frame, expected);
    } else {
      EXPECT_EQ(frame.error(), r.error);
    }
  }
  // Every capture above, the failed ones included, must have closed its session.
  EXPECT_EQ(capture.open_sessions(), 0);
}

// With no screen picture set, the copy fails with the single code scan_capture_failed; with one
// set, the primary copy turns the zero fourth byte into 255 and keeps the picture's origin of
// 100,50.
TEST(OneFrameCapture, ScreenCopyIsOpaqueAndFailsWithOneCode) {
  FakeWindowCapture capture;
  EXPECT_EQ(screen_copy(capture).error(), "scan_capture_failed");
  capture.set_screen(platform::ScreenPicture{{1, 1}, {10, 20, 30, 0}, 100, 50});
  const auto copy = copy_primary_screen(capture);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->frame, (scan::CapturedFrame{1, 1, {10, 20, 30, 255}}));
  EXPECT_EQ(std::pair(copy->x, copy->y), std::pair(100, 50));
}

// The program's state as a grab sees it, scripted.
struct World {
  FakeWindowCapture capture;
  // Empty means the watch has nothing; otherwise it holds a frame or an error such as watch:stale.
  std::optional<watch::FrameAnswer> watch_frame;
  bool recording = false;
  // Recording starts between the two looks of one grab.
  bool recording_from_second_look = false;
  int recording_looks = 0;
  std::optional<platform::WindowId> game_window;
  // Of the three own windows, 12 is already hidden, so a screen copy has only 11 and 13 to hide.
  std::vector<platform::WindowId> own{11, 12, 13};
  std::vector<platform::WindowId> hidden_windows{12};
  std::vector<std::string> fallback_lines;

  FrameSources sources() {
    FrameSources::Deps deps;
    deps.latest_watch_frame = [this] { return watch_frame; };
    // With recording_from_second_look set, the first call makes recording_looks 1 and answers
    // false, and the second makes it 2 and answers true.
    deps.recording_active = [this] { return recording || (recording_from_second_look && ++recording_looks > 1); };
    deps.find_game_window = [this] { return game_window; };
    deps.own_windows = [this] { return own; };
    deps.window_visible = [this](platform::WindowId id) { return std::ranges::count(hidden_windows, id) == 0; };
    // The lambdas hold this, and capture is a raw pointer, so the World must outlive the
    // FrameSources it returns and stay in place while it is used.
    deps.capture = &capture;
    deps.report_fallback = [this](std::string_view line) { fallback_lines.emplace_back(line); };
    return FrameSources(std::move(deps));
  }
};

TEST(FrameSources, TheBestSourceFirst) {
  TestClock clock;
  using Calls = std::vector<std::string>;
  struct Row {
    const char* name;
    std::function<void(World&)> set;
    std::string source;
    u32 width;  // 0: the grab fails
    Calls calls;
  };
  // Widths tell the sources apart: 7 is the watch's frame, 6 a capture of window 5, 3 the 3×1
  // screen copy and 0 a failed grab; calls lists what the fake capture was asked, in order.
  const Row rows[] = {
      {"the watch's frame, even while a recorder runs",
       [](World& w) {
         w.watch_frame = filled(7, 7, 50);
         w.recording = true;
         w.game_window = 5;
       },
       "running capture", 7, {}},
      {"a recorder: a plain screen copy, own windows left in it",
       [](World& w) {
         // A stale watch frame is passed over, and with a recorder running the screen is copied as
         // it is, without hiding own windows.
         w.watch_frame = std::unexpected(std::string("watch:stale"));
         w.recording = true;
         w.game_window = 5;
       },
       "screen copy (recording)", 3, {"copy"}},
      {"the game window captured once", [](World& w) { w.game_window = 5; }, "one-frame window capture", 6, {"open 5"}},
      {"a black game window: the screen copy, visible own windows hidden in list order and shown again",
       [](World& w) { w.game_window = 6; }, "screen copy", 3,
       {"open 6", "hide 11", "hide 13", "settle", "copy", "show 11", "show 13"}},
      {"no game window and no own window shown",
       [](World& w) { w.hidden_windows = {11, 12, 13}; }, "screen copy", 3, {"copy"}},
      {"a recorder that started meanwhile: the copy leaves the own windows be",
       [](World& w) {
         w.game_window = 6;
         // Window 6 is black, so the grab falls back to the screen copy; by then recording reports
         // true, so no own window is hidden.
         w.recording_from_second_look = true;
       },
       "screen copy", 3, {"open 6", "copy"}},
      {"a failed copy still shows the hidden windows again",
       [](World& w) { w.capture.set_screen(std::unexpected(std::string("BadMatch"))); }, "screen copy", 0,
       {"hide 11", "hide 13", "settle", "copy", "show 11", "show 13"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    World world;
    world.capture.set_window(5, {.size = {6, 4}, .fill = 80});
    world.capture.set_window(6, {.size = {6, 4}, .fill = 0});
    // Every row starts from the same world: window 5 is a 6×4 picture, window 6 a black one, and
    // the screen a 3×1 picture of grey 70.
    world.capture.set_screen(platform::ScreenPicture{{3, 1}, std::vector<u8>(12, 70), 0, 0});
    r.set(world);
    auto sources = world.sources();
    const auto frame = sources.grab_frame();
    EXPECT_EQ(sources.capture_source(), r.source);
    EXPECT_EQ(world.capture.calls(), r.calls);
    if (r.width == 0) {
      EXPECT_EQ(frame.error(), "scan_capture_failed");
    } else {
      ASSERT_TRUE(frame) << frame.error();
      EXPECT_EQ(frame->width, r.width);
    }
  }
}

// Two grabs that both fall back from the black window report the fallback line only once for this
// FrameSources.
TEST(FrameSources, TheFallbackLineOnceARun) {
  TestClock clock;
  World world;
  world.game_window = 6;
  world.capture.set_window(6, {.size = {6, 4}, .fill = 0});
  world.capture.set_screen(platform::ScreenPicture{{3, 1}, std::vector<u8>(12, 70), 0, 0});
  auto sources = world.sources();
  EXPECT_TRUE(sources.grab_frame());
  EXPECT_TRUE(sources.grab_frame());
  EXPECT_EQ(world.fallback_lines,
            std::vector<std::string>{"window capture unavailable, using the screen copy: wgc:black"});
}

// grab_window_frame gives an error in each case where grab_frame would copy the screen: no game
// window, recording without a watch frame (recording_steady, with the source left unchanged) and a
// black window, which adds no fallback line.
TEST(FrameSources, AProbeNeverCopiesTheScreen) {
  TestClock clock;
  World world;
  world.capture.set_window(5, {.size = {6, 4}, .fill = 80});
  auto sources = world.sources();
  EXPECT_EQ(sources.grab_window_frame().error(), "no_game_window");
  EXPECT_EQ(sources.capture_source(), "one-frame window capture");

  world.watch_frame = filled(2, 2, 9);
  world.recording = true;
  EXPECT_EQ(sources.grab_window_frame()->width, 2u);
  EXPECT_EQ(sources.capture_source(), "running capture");

  world.watch_frame.reset();
  EXPECT_EQ(sources.grab_window_frame().error(), "recording_steady");
  EXPECT_EQ(sources.capture_source(), "running capture");  // left as it was

  world.recording = false;
  world.game_window = 5;
  EXPECT_EQ(sources.grab_window_frame()->width, 6u);
  world.capture.set_window(5, {.size = {6, 4}, .fill = 0});
  EXPECT_EQ(sources.grab_window_frame().error(), "wgc:black");
  EXPECT_TRUE(world.fallback_lines.empty());
  // Only the two window captures opened anything, and no screen copy was made.
  EXPECT_EQ(world.capture.calls(), (std::vector<std::string>{"open 5", "open 5"}));
}

TEST(FrameSources, GrabReport) {
  // A success reports the source, width and height; a failure reports the error and the source, in
  // the key order shown.
  EXPECT_EQ(grab_report(filled(3, 2, 1), "screen copy"), R"({"source":"screen copy","width":3,"height":2})");
  EXPECT_EQ(grab_report(std::unexpected(std::string("no_game_window")), "one-frame window capture"),
            R"({"error":"no_game_window","source":"one-frame window capture"})");
}

}  // namespace
}  // namespace kv::wgc

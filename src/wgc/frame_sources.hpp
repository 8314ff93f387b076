// Where a page read gets its picture. The best source is the running watch of the game window;
// without a fresh frame from it the game window is captured once, and when that fails the
// primary monitor is copied with the program's own windows kept out of it. While a screen
// recorder records, no new window capture is started and the copy leaves the own windows be.
// The name of the source of the last frame is kept for the diagnostics pictures.
//
// Threads: `grab_frame` runs on the tracking thread and the focus-set reader's, `grab_window_frame`
// on the tracking thread. The capture-source lock is held only to write or read the name.
#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_capture.hpp"
#include "scan/frame.hpp"
#include "watch/watch.hpp"

namespace kv::wgc {

// The names of the sources.
inline constexpr std::string_view source_running = "running capture";
inline constexpr std::string_view source_copy_recording = "screen copy (recording)";
inline constexpr std::string_view source_window = "one-frame window capture";
inline constexpr std::string_view source_copy = "screen copy";

class FrameSources {
 public:
  // What the sources are taken from; the program's are the defaults.
  struct Deps {
    std::function<std::optional<watch::FrameAnswer>()> latest_watch_frame;
    std::function<bool()> recording_active;
    std::function<std::optional<platform::WindowId>()> find_game_window;
    // The program's own windows, in list order.
    std::function<std::vector<platform::WindowId>()> own_windows;
    std::function<bool(platform::WindowId)> window_visible;
    platform::WindowCapture* capture = nullptr;
    // Writes the once-per-run line about the first failed window capture.
    std::function<void(std::string_view line)> report_fallback;
  };
  static Deps program_deps();

  explicit FrameSources(Deps deps);

  // The frame for a page read, from the best source; fails only when the screen copy does
  // ("scan_capture_failed").
  std::expected<scan::CapturedFrame, std::string> grab_frame();
  // A frame of the game window for a game-mode probe, never a screen copy: "recording_steady"
  // while a recorder records, "no_game_window" without one, or the window capture's error.
  std::expected<scan::CapturedFrame, std::string> grab_window_frame();
  // The name of the source of the last frame; empty before the first.
  std::string capture_source() const;

 private:
  void set_source(std::string_view name);
  std::expected<scan::CapturedFrame, std::string> copy_without_own_windows();

  Deps deps_;
  mutable std::mutex source_mutex_;
  std::string source_;
  std::atomic<bool> fallback_reported_{false};
};

// A grab's outcome as one JSON line: {"source":S,"width":W,"height":H} or {"error":E,"source":S}.
std::string grab_report(const std::expected<scan::CapturedFrame, std::string>& frame, std::string_view source);

// The sources of the process.
FrameSources& frame_sources();
inline std::expected<scan::CapturedFrame, std::string> grab_frame() { return frame_sources().grab_frame(); }
inline std::expected<scan::CapturedFrame, std::string> grab_window_frame() {
  return frame_sources().grab_window_frame();
}

}  // namespace kv::wgc

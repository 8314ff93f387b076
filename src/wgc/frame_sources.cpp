/*
 * Picks the source of a frame for readers in a fixed order. It tries the running watch's answer
 * first, then a plain screen copy while a recorder runs, then a one-frame capture of the game
 * window, and last a screen copy with the program's own windows kept out. Each path that gives a
 * frame records its source name under `source_mutex_` for `capture_source`. `grab_window_frame`
 * never falls back to the screen. The world is reached only through `Deps` functions, which
 * `program_deps` wires to the process's watch, recorder check, window list and capture backend.
 */
#include "wgc/frame_sources.hpp"

#include <cstdio>

#include "game/game_window.hpp"
#include "game/recorders.hpp"
#include "json/json.hpp"
#include "wgc/capture.hpp"

namespace kv::wgc {

FrameSources::Deps FrameSources::program_deps() {
  Deps deps;
  deps.latest_watch_frame = watch::latest_watch_frame;
  deps.recording_active = game::recording_active;
  deps.find_game_window = game::find_game_window;
  deps.own_windows = [] {
    std::vector<platform::WindowId> ids;
    // The ids are copied and the lock is released when `own` goes out of scope, so it is not held
    // during any capture.
    auto own = lock_own_windows();
    for (const auto& w : own.windows) ids.push_back(w.id);
    return ids;
  };
  deps.window_visible = [](platform::WindowId id) {
    const auto state = platform::window_list().window_state(id);
    // A window missing from the list counts as not visible.
    return state && state->visible;
  };
  deps.capture = &platform::window_capture();
  deps.report_fallback = [](std::string_view line) {
    // Printed with an explicit length, so the view need not end in a null byte.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  };
  return deps;
}

FrameSources::FrameSources(Deps deps) : deps_(std::move(deps)) {}

void FrameSources::set_source(std::string_view name) {
  std::lock_guard lock(source_mutex_);
  source_ = name;
}

std::string FrameSources::capture_source() const {
  std::lock_guard lock(source_mutex_);
  return source_;
}

std::expected<scan::CapturedFrame, std::string> FrameSources::grab_frame() {
  // The optional and the expected must both hold; a watch error such as "watch:stale" falls
  // through to the next source instead of being returned.
  if (auto watched = deps_.latest_watch_frame(); watched && *watched) {
    set_source(source_running);
    return std::move(**watched);
  }
  if (deps_.recording_active()) {
    set_source(source_copy_recording);
    return screen_copy(*deps_.capture);
  }
  if (const auto window = deps_.find_game_window()) {
    auto frame = capture_window_frame(*window, *deps_.capture);
    if (frame) {
      set_source(source_window);
      return frame;
    }
    // `exchange` returns the old value, so the fallback is reported only on the first failure in
    // this object's lifetime.
    if (!fallback_reported_.exchange(true))
      deps_.report_fallback("window capture unavailable, using the screen copy: " + frame.error());
  }
  set_source(source_copy);
  // True here only if a recorder started after the check above; the plain copy is then taken
  // without hiding any windows.
  if (deps_.recording_active()) return screen_copy(*deps_.capture);
  return copy_without_own_windows();
}

std::expected<scan::CapturedFrame, std::string> FrameSources::copy_without_own_windows() {
  std::vector<platform::WindowId> shown;
  for (const auto id : deps_.own_windows())
    if (deps_.window_visible(id)) shown.push_back(id);
  // With no visible own windows, no exclusions are switched.
  if (shown.empty()) return screen_copy(*deps_.capture);
  // A window that cannot be kept out is copied as it is; each one is shown again whatever the
  // copy gave.
  for (const auto id : shown) (void)set_capture_exclusion(id, true, *deps_.capture);
  // Runs once all exclusions are set and before the copy is taken.
  deps_.capture->settle_screen();
  auto copy = screen_copy(*deps_.capture);
  for (const auto id : shown) (void)set_capture_exclusion(id, false, *deps_.capture);
  return copy;
}

std::expected<scan::CapturedFrame, std::string> FrameSources::grab_window_frame() {
  if (auto watched = deps_.latest_watch_frame(); watched && *watched) {
    set_source(source_running);
    return std::move(**watched);
  }
  // Refuses at once while a recorder runs and leaves the recorded source unchanged.
  if (deps_.recording_active()) return std::unexpected(std::string("recording_steady"));
  // Recorded before the window lookup, so it names the window even when that capture fails.
  set_source(source_window);
  const auto window = deps_.find_game_window();
  if (!window) return std::unexpected(std::string("no_game_window"));
  return capture_window_frame(*window, *deps_.capture);
}

std::string grab_report(const std::expected<scan::CapturedFrame, std::string>& frame, std::string_view source) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  if (frame) {
    w.member("source", source);
    w.member("width", frame->width);
    w.member("height", frame->height);
  } else {
    w.member("error", frame.error());
    w.member("source", source);
  }
  w.end_object();
  return out;
}

FrameSources& frame_sources() {
  // One process-wide instance, wired to the program on the first call.
  static FrameSources sources(FrameSources::program_deps());
  return sources;
}

}  // namespace kv::wgc

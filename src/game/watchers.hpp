// The game integration's long-lived threads: "foreground-watch" keeps the in-view decision fresh
// five times a second; "recorder-watch" looks for screen recorders once a second and writes
// tracking.log lines when recording starts, changes or ends. Both run for the whole run.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "base/app_handle.hpp"
#include "base/loop_thread.hpp"

namespace kv::game {

inline constexpr auto foreground_watch_interval = std::chrono::milliseconds(200);
inline constexpr auto recorder_watch_interval = std::chrono::seconds(1);

std::expected<std::unique_ptr<LoopThread>, std::string> start_foreground_watch();
std::expected<std::unique_ptr<LoopThread>, std::string> start_recorder_watch(AppHandle& app);

}  // namespace kv::game

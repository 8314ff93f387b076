// Whether the game runs, and the file it runs from.
//
// The game is any process whose executable name follows the game executable rule; under Wine or
// Proton that name comes from the Windows path the game was started with (platform/processes).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/processes.hpp"

namespace kv::game {

// The game executable rule: with ASCII letters lower-cased, the name begins with "fc27" and ends
// with ".exe" ("FC27.exe", "FC27_Trial.exe"; not "fc27" or "fc27.exe.bak").
bool is_game_executable(std::string_view name);

// Whether any running process follows the rule; a process list that cannot be read answers false.
bool game_process_running(const std::filesystem::path& proc = platform::proc_root());

// What the executable learner stores: the full path of the first running process named exactly
// "FC27.exe" (ASCII letter case ignored), when its path can be read and is valid UTF-8.
std::optional<std::string> running_game_exe(const std::filesystem::path& proc = platform::proc_root());

}  // namespace kv::game

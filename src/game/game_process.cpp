/*
 * Recognises the game among running processes, either by the loose name rule or by the exact name
 * FC27.exe, using the platform's process walk.
 */
#include "game/game_process.hpp"

#include "base/text.hpp"

namespace kv::game {

bool is_game_executable(std::string_view name) {
  return ascii_istarts_with(name, "fc27") && ascii_iends_with(name, ".exe");
}

bool game_process_running(const std::filesystem::path& proc) { return platform::any_process(proc, is_game_executable); }

std::optional<std::string> running_game_exe(const std::filesystem::path& proc) {
  std::optional<u32> pid;
  platform::walk_processes(
      proc, [](std::string_view name) { return ascii_iequals(name, "fc27.exe"); },
      [&](u32 id, std::string_view) {
        pid = id;
        return false;
      });
  if (!pid) return std::nullopt;
  const auto path = platform::process_image_path(proc, *pid);
  // A path that is missing or not valid UTF-8 gives none, because the result is stored as text.
  if (!path || !is_valid_utf8(path->native())) return std::nullopt;
  return path->string();
}

}  // namespace kv::game

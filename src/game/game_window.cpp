#include "game/game_window.hpp"

#include <unistd.h>

#include <algorithm>

#include "game/game_process.hpp"

namespace kv::game {

namespace {

constexpr std::size_t cache_capacity = 64;
// An entry is dropped once this many whole seconds have passed.
constexpr auto cache_lifetime = std::chrono::seconds(10);
// A window in front covering this share of the game takes the game out of view.
constexpr u32 out_of_view_cover = 60;

}  // namespace

u32 cover_percent(const platform::WindowRect& front, const platform::WindowRect& game) {
  const auto overlap = [](i64 a, i64 a_len, i64 b, i64 b_len) {
    return std::max<i64>(0, std::min(a + a_len, b + b_len) - std::max(a, b));
  };
  const i64 covered = overlap(front.x, front.width, game.x, game.width) * overlap(front.y, front.height, game.y, game.height);
  i64 area = static_cast<i64>(game.width) * game.height;
  if (area < 2) area = 1;
  return static_cast<u32>(covered * 100 / area);
}

GameWindows::GameWindows(Deps deps) : deps_(std::move(deps)), in_view_(deps_.in_view) {}

bool GameWindows::is_game_process(u32 pid) {
  if (pid == 0) return false;
  {
    std::lock_guard lock(cache_mutex_);
    const MonoTime now = mono_now();
    std::erase_if(cache_, [&](const CacheEntry& e) { return now - e.when >= cache_lifetime; });
    for (const CacheEntry& e : cache_)
      if (e.pid == pid) return e.is_game;
  }
  // The file it runs from decides. A Wine game whose prefix cannot be found has no such file, but
  // it counts as running by the Windows name of its first argument: its windows go by that name.
  const auto path = platform::process_image_path(deps_.proc, pid);
  const auto name = path ? std::optional<std::string>(path->filename().native())
                         : platform::process_executable_name(deps_.proc, pid);
  if (!name) return false;
  const bool is_game = is_game_executable(*name);
  std::lock_guard lock(cache_mutex_);
  if (cache_.size() >= cache_capacity) cache_.pop_front();
  cache_.push_back({pid, is_game, mono_now()});
  return is_game;
}

std::optional<GameWindows::Found> GameWindows::find_game() {
  for (const platform::TopWindow& w : deps_.windows.shown_windows()) {
    if (!is_game_process(w.pid)) continue;
    const auto state = deps_.windows.window_state(w.id);
    if (state && state->visible && !state->minimised) return Found{w.id, *state};
  }
  return std::nullopt;
}

std::optional<platform::WindowId> GameWindows::find_game_window() {
  if (auto found = find_game()) return found->id;
  return std::nullopt;
}

bool GameWindows::game_in_view() {
  const auto front = deps_.windows.foreground_window();
  const u32 pid = front ? front->pid : 0;
  if (is_game_process(pid)) {
    decide(true);
    return true;
  }
  std::optional<Found> game;
  if (pid != 0 && pid != deps_.own_pid && !deps_.recorders.is_recorder_pid(pid)) {
    game = find_game();
    if (!game) {
      decide(false);
      return false;
    }
    const auto front_state = deps_.windows.window_state(front->id);
    if (front_state && front_state->visible && !front_state->minimised) {
      if (!front_state->rect || !game->state.rect ||
          cover_percent(*front_state->rect, *game->state.rect) >= out_of_view_cover) {
        decide(false);
        return false;
      }
    }
  }
  // Nothing that counts is in front: the last decision holds while the game has a window (the
  // one just found, when the front window was looked at).
  if (!in_view_flag()) return false;
  if (!game) game = find_game();
  return game.has_value();
}

GameWindows& game_windows() {
  static GameWindows windows({platform::window_list(), recorder_state(), platform::proc_root(),
                              static_cast<u32>(::getpid())});
  return windows;
}

}  // namespace kv::game

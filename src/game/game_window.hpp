// The game's window, and whether the user sees the game.
//
// `find_game_window` finds the game's shown top-level window; `game_in_view` decides whether the
// game is what the user looks at: it is, while the game has the focus and while the program's
// own windows, a screen recorder's, or a window that covers less than 60 % of the game's are in
// front; it is not once another program's window covering 60 % or more is in front. Capture and
// reading look at the game only while it is in view, and the overlay knows where focus goes.
//
// Threads: the thread "foreground-watch" decides five times a second; the tracking loop and the
// overlay decide too. The last decision is one flag (last writer wins); the cache of which window
// owners are the game has a lock of its own, never held while a process is looked at.
#pragma once

#include <atomic>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>

#include "base/clock.hpp"
#include "game/recorders.hpp"
#include "platform/processes.hpp"
#include "platform/window_list.hpp"

namespace kv::game {

// The share of the game window (in percent, rounded down) that another window's area covers;
// a game window of no area counts as one pixel.
u32 cover_percent(const platform::WindowRect& front, const platform::WindowRect& game);

class GameWindows {
 public:
  struct Deps {
    platform::WindowList& windows;
    const RecorderState& recorders;
    std::filesystem::path proc = platform::proc_root();
    u32 own_pid = 0;       // this program's process
    bool in_view = false;  // the decision to start from
  };
  explicit GameWindows(Deps deps);

  // Whether a process is the game, by the file it runs from, else (a Wine game whose prefix
  // cannot be found) by the name it counts as running under. Answers are kept for 10 s (at most
  // 64 of them); a process that cannot be looked at is not the game and is not kept.
  bool is_game_process(u32 pid);
  // The game's first shown, not minimised window, topmost first.
  std::optional<platform::WindowId> find_game_window();
  // Decides whether the game is in view (see the top of this file) and answers it.
  bool game_in_view();
  // The last decision (false before the first).
  bool in_view_flag() const { return in_view_.load(std::memory_order_acquire); }

 private:
  struct Found {
    platform::WindowId id;
    platform::WindowState state;
  };
  std::optional<Found> find_game();
  void decide(bool in_view) { in_view_.store(in_view, std::memory_order_release); }

  struct CacheEntry {
    u32 pid;
    bool is_game;
    MonoTime when;
  };
  Deps deps_;
  std::mutex cache_mutex_;
  std::deque<CacheEntry> cache_;
  std::atomic<bool> in_view_{false};
};

// The process-wide instance: the installed window list, the recorder watch's state and /proc.
GameWindows& game_windows();
inline std::optional<platform::WindowId> find_game_window() { return game_windows().find_game_window(); }
inline bool game_in_view() { return game_windows().game_in_view(); }

}  // namespace kv::game

// The thread "launcher-watch": while the main window is shown, it looks every 3 s at what the
// launcher's Home page reads from the core (display mode, whether the game runs, the sync summary,
// the game session, the extension's state) and tells the page "launcher-changed" when any of it
// changed, so the page reads the core again only then instead of polling it.
//
// Threads: the thread only checks whether the main window is shown and posts the look to the main
// thread, where the five answers are made as the page's own calls would make them.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/loop_thread.hpp"

namespace kv::lib {

class AppState;

// Tells when a state, read as text, differs from the one the last look read. The first look only
// takes the state in: it comes as the program starts (or as the main window is first shown), and
// the page reads the core itself when it loads and whenever it is shown.
class LauncherWatch {
 public:
  LauncherWatch(std::function<std::string()> read, std::function<void()> changed)
      : read_(std::move(read)), changed_(std::move(changed)) {}
  void look();

 private:
  std::function<std::string()> read_;
  std::function<void()> changed_;
  std::optional<std::string> last_;
};

// The answers of setup_status, game_running, sync_summary, game_session and bridge_info as one
// text (errors included), as the main window would get them. Main thread.
std::string launcher_state(AppState& app);

inline constexpr auto launcher_watch_interval = std::chrono::seconds(3);

// Starts "launcher-watch": a look every 3 s while the main window is shown; a change sends
// "launcher-changed" (payload null) to the main window.
std::expected<std::unique_ptr<LoopThread>, std::string> start_launcher_watch(AppState& app);

}  // namespace kv::lib

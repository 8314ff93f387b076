/*
 * Starts the two long-lived watch threads through LoopThread::start, each with its name and
 * interval; a thread that cannot start comes back as the error string.
 */
#include "game/watchers.hpp"

#include "base/tracking_log.hpp"
#include "game/game_window.hpp"
#include "game/recorders.hpp"

namespace kv::game {

std::expected<std::unique_ptr<LoopThread>, std::string> start_foreground_watch() {
  return LoopThread::start("foreground-watch", foreground_watch_interval, [] { (void)game_in_view(); });
}

std::expected<std::unique_ptr<LoopThread>, std::string> start_recorder_watch(AppHandle& app) {
  // The lambda owns the watch through the shared pointer, which keeps its previous label from
  // round to round; app is captured by reference and must outlive the thread.
  auto watch = std::make_shared<RecorderWatch>(recorder_state(), platform::window_list());
  return LoopThread::start("recorder-watch", recorder_watch_interval, [&app, watch] {
    if (const auto pass = watch->pass(); pass.log) append_tracking_log(app.data_dir(), *pass.log);
  });
}

}  // namespace kv::game

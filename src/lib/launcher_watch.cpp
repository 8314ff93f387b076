/*
 * Builds one text from five command replies on the main thread and fires "launcher-changed" only
 * when that text differs from the last look's. The background loop checks just that the main
 * window is visible and posts each look to the main thread through a weak pointer.
 */
#include "lib/launcher_watch.hpp"

#include "lib/app_state.hpp"
#include "lib/commands/handlers.hpp"

namespace kv::lib {

void LauncherWatch::look() {
  std::string state = read_();
  if (last_ == state) return;
  // Taken before last_ is overwritten: the very first look only stores the text and sends no
  // event.
  const bool first = !last_;
  last_ = std::move(state);
  if (!first) changed_();
}

std::string launcher_state(AppState& app) {
  Ctx ctx{app, "main"};
  std::string out;
  for (const Reply& reply : {cmd_setup_status(ctx), cmd_game_running(ctx), cmd_sync_summary(ctx),
                             cmd_game_session(ctx), cmd_bridge_info(ctx)}) {
    // The "=" or "!" prefix keeps a success and an error with the same text apart, so a switch
    // between them counts as a change.
    out += reply ? "=" + *reply : "!" + reply.error();
    out += '\n';
  }
  return out;
}

std::expected<std::unique_ptr<LoopThread>, std::string> start_launcher_watch(AppState& app) {
  auto watch = std::make_shared<LauncherWatch>([&app] { return launcher_state(app); },
                                               [&app] { app.emit_to("main", "launcher-changed", "null"); });
  // A look still queued when the thread stops (only tests drop the state) finds the watch gone.
  return LoopThread::start("launcher-watch", launcher_watch_interval, [&app, watch] {
    if (!app.desktop().window_visible("main")) return;
    app.desktop().post_main([weak = std::weak_ptr<LauncherWatch>(watch)] {
      if (auto alive = weak.lock()) alive->look();
    });
  });
}

}  // namespace kv::lib

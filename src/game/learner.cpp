/*
 * Learns which executable the game runs from and stores it in the preferences. learn_game_exe runs
 * on its own detached thread and polls deps.find up to learner_tries times, one second apart. When
 * find returns a path, it hands the path to remember, and saves and logs only when remember
 * returns true.
 */
#include "game/learner.hpp"

#include "base/clock.hpp"
#include "base/thread.hpp"
#include "base/tracking_log.hpp"

namespace kv::game {

void learn_game_exe(const LearnerDeps& deps) {
  for (int attempt = 1; attempt <= learner_tries; ++attempt) {
    if (auto exe = deps.find()) {
      // The path is copied before the move so that the log can still name it.
      const std::string path = *exe;
      if (deps.remember(std::move(*exe))) {
        deps.save();
        append_tracking_log(deps.data_dir, "game: FC 27 runs from " + path + " \u2013 remembered for the launcher");
      }
      return;
    }
    if (attempt < learner_tries) mono_sleep(std::chrono::seconds(1));
  }
}

LearnerDeps learner_deps(Preferences& prefs, std::filesystem::path data_dir) {
  return {.remember = [&prefs](std::string path) { return prefs.set_game_exe(std::move(path)); },
          .save = [&prefs] { prefs.save_ui_prefs(); },
          .data_dir = std::move(data_dir)};
}

bool start_game_exe_learner(LearnerDeps deps) {
  auto thread = spawn_thread("", [deps = std::move(deps)] { learn_game_exe(deps); });
  if (!thread) return false;
  thread->detach();
  return true;
}

}  // namespace kv::game

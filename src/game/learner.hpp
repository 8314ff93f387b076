// The game-executable learner: once the game runs, however it was started, it finds the file the
// game runs from and remembers it in the interface preferences, so that the next launch prefers
// that copy. Runs on a short-lived thread of its own, started when the game session leaves
// "closed": up to 10 tries, one second apart.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/preferences.hpp"
#include "game/game_process.hpp"

namespace kv::game {

struct LearnerDeps {
  // Stores the path as the remembered executable when it differs from the stored one; true
  // when it changed (the preferences' lock is held only inside).
  std::function<bool(std::string path)> remember;
  // Writes the preferences to ui.json.
  std::function<void()> save;
  // tracking.log's folder.
  std::filesystem::path data_dir;
  // One look for the running game's executable.
  std::function<std::optional<std::string>()> find = [] { return running_game_exe(); };
};

inline constexpr int learner_tries = 10;

// The learner's ties to the interface preferences: it remembers through set_game_exe and writes
// ui.json through save_ui_prefs. The preferences outlive the learner's thread.
LearnerDeps learner_deps(Preferences& prefs, std::filesystem::path data_dir);

// The learner's body: answers once the executable is found (saved and logged only when it was
// new), or after the last try.
void learn_game_exe(const LearnerDeps& deps);
// Runs the learner on a short-lived thread; false when the thread could not start.
bool start_game_exe_learner(LearnerDeps deps);

}  // namespace kv::game

// Role: the interface preferences (ui.json) that the game integration and the game session read
// and write. Each call takes the preferences' lock for a moment; none holds it across calls.
#pragma once

#include <optional>
#include <string>

namespace kv {

class Preferences {
 public:
  virtual ~Preferences() = default;
  // The monitor edge of the side panel: "left", "right", or another text from a hand-edited
  // file (which counts as left).
  virtual std::string missing_side() = 0;
  // What the end of play leads to: "off", "auto", "remind", or another text (counts as remind).
  virtual std::string after_play() = 0;
  // The game's executable as last learned, as stored (checked by whoever uses it).
  virtual std::optional<std::string> game_exe() = 0;
  // Stores the path when it differs from the stored one; true when it changed. Nothing is
  // written to ui.json until save_ui_prefs.
  virtual bool set_game_exe(std::string path) = 0;
  // Writes the preferences to ui.json (atomically); a failure is ignored.
  virtual void save_ui_prefs() = 0;
};

}  // namespace kv

// The game session as the shell holds it, for the layers below the shell.
#pragma once

#include "base/game_session.hpp"

namespace kv {

class GameSessionView {
 public:
  virtual ~GameSessionView() = default;
  // The current session, read under its lock.
  virtual GameSession game_session() const = 0;
};

}  // namespace kv

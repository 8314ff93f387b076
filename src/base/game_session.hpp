// Where the user is in the game, as the game-session machine follows it.
#pragma once

#include <optional>
#include <string_view>

namespace kv {

enum class GameSession { closed, unknown, main_menu, ut_selected, other_mode, in_ultimate_team, in_match };

constexpr std::string_view game_session_name(GameSession s) {
  switch (s) {
    case GameSession::closed: return "closed";
    case GameSession::unknown: return "unknown";
    case GameSession::main_menu: return "main_menu";
    case GameSession::ut_selected: return "ut_selected";
    case GameSession::other_mode: return "other_mode";
    case GameSession::in_ultimate_team: return "in_ultimate_team";
    case GameSession::in_match: return "in_match";
  }
  return "unknown";
}

// The name in tracking.log lines ("session: Unknown → MainMenu").
constexpr std::string_view game_session_log_name(GameSession s) {
  switch (s) {
    case GameSession::closed: return "Closed";
    case GameSession::unknown: return "Unknown";
    case GameSession::main_menu: return "MainMenu";
    case GameSession::ut_selected: return "UtSelected";
    case GameSession::other_mode: return "OtherMode";
    case GameSession::in_ultimate_team: return "InUltimateTeam";
    case GameSession::in_match: return "InMatch";
  }
  return "Unknown";
}

}  // namespace kv

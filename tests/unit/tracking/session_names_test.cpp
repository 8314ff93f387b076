/*
 * Checks that every GameSession value has its own snake_case name and its own CamelCase log name,
 * and that no string appears twice across values or forms.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/game_session.hpp"

namespace {

using kv::GameSession;

TEST(GameSessionNames, EveryValueHasOneNameOfEachForm) {
  const std::pair<GameSession, std::pair<const char*, const char*>> table[] = {
      {GameSession::closed, {"closed", "Closed"}},
      {GameSession::unknown, {"unknown", "Unknown"}},
      {GameSession::main_menu, {"main_menu", "MainMenu"}},
      {GameSession::ut_selected, {"ut_selected", "UtSelected"}},
      {GameSession::other_mode, {"other_mode", "OtherMode"}},
      {GameSession::in_ultimate_team, {"in_ultimate_team", "InUltimateTeam"}},
      {GameSession::in_match, {"in_match", "InMatch"}},
  };
  std::set<std::string> names;
  for (const auto& [session, expected] : table) {
    EXPECT_EQ(kv::game_session_name(session), expected.first);
    EXPECT_EQ(kv::game_session_log_name(session), expected.second);
    names.insert(std::string(kv::game_session_name(session)));
    names.insert(std::string(kv::game_session_log_name(session)));
  }
  // Seven values with two forms each give 14. A name shared by two values, or by both forms of one
  // value, would leave the set smaller.
  EXPECT_EQ(names.size(), 14u);
}

}  // namespace

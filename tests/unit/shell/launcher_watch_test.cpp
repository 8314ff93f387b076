// The watch that tells the main window when what its Home page reads from the core has changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lib/launcher_watch.hpp"
#include "shell_rig.hpp"

namespace kv::lib {
namespace {

TEST(LauncherWatch, TellsOnEveryChangeOnly) {
  const std::vector<std::string> states = {"a", "a", "b", "b", "b", "a", "", ""};
  const std::vector<int> told_after = {0, 0, 1, 1, 1, 2, 3, 3};
  std::size_t look = 0;
  int told = 0;
  LauncherWatch watch([&] { return states[look]; }, [&] { ++told; });
  for (; look < states.size(); ++look) {
    watch.look();
    EXPECT_EQ(told, told_after[look]) << "look " << look;
  }
}

TEST(LauncherWatch, TheStateFollowsWhatHomeReadsAndNothingElse) {
  ShellRig rig;
  AppState& app = *rig.app;
  const std::string first = launcher_state(app);
  // Each of the five answers is in it, errors included.
  EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 5) << first;
  EXPECT_NE(first.find("=\"closed\""), std::string::npos) << first;
  EXPECT_EQ(launcher_state(app), first) << "nothing changed";

  app.session.set(GameSession::in_match);
  const std::string in_match = launcher_state(app);
  EXPECT_NE(in_match, first);
  EXPECT_NE(in_match.find("=\"in_match\""), std::string::npos) << in_match;

  app.store()->lock()->sync_active = true;
  EXPECT_NE(launcher_state(app), in_match);
  app.store()->lock()->sync_active = false;
  EXPECT_EQ(launcher_state(app), in_match);

  // A change the page does not show (another window's preferences) is no change.
  ASSERT_TRUE(rig.call("set_missing_side", R"({"side":"right"})"));
  EXPECT_EQ(launcher_state(app), in_match);
}

}  // namespace
}  // namespace kv::lib

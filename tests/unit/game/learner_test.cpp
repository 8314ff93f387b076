// The game-executable learner on a test clock.
#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "game/learner.hpp"
#include "platform/fake/fake_app.hpp"
#include "support/temp_dir.hpp"

namespace kv::game {
namespace {

// Harness that wires LearnerDeps to local counters so a test can read what the learner did. The
// find callback logs the time of every call and returns no path until call number found_at; with
// found_at 3, calls one and two return nothing and the third returns the path.
struct Learning {
  explicit Learning(int found_at, std::string stored = "") : stored(std::move(stored)) {
    deps.data_dir = dir.path();
    deps.find = [this, found_at]() -> std::optional<std::string> {
      looks.push_back(mono_now());
      if (static_cast<int>(looks.size()) < found_at) return std::nullopt;
      return "/games/EA SPORTS FC 27/FC27.exe";
    };
    deps.remember = [this](const std::string& path) {
      // Returning false when the path equals the one already stored tells the learner nothing
      // changed, so it must not save or log.
      if (path == this->stored) return false;
      this->stored = path;
      return true;
    };
    deps.save = [this] { ++saves; };
  }
  // Reads the log file that the learner writes into the temporary data directory.
  std::string log() const { return kvtest::slurp(dir / "tracking.log"); }

  // The learner's waits run on this test clock, which is why the tests below can expect exact
  // second steps between looks.
  TestClock clock;
  kvtest::TempDir dir;
  LearnerDeps deps;
  std::string stored;
  std::vector<MonoTime> looks;
  int saves = 0;
};

TEST(GameExeLearner, FoundAtTheThirdTry) {
  Learning l(3);
  const MonoTime start = mono_now();
  learn_game_exe(l.deps);
  ASSERT_EQ(l.looks.size(), 3u);
  // The third look comes 2 s after the start, so the first look is immediate and the next ones
  // follow a second apart.
  EXPECT_EQ(l.looks[2] - start, std::chrono::seconds(2));
  EXPECT_EQ(l.stored, "/games/EA SPORTS FC 27/FC27.exe");
  EXPECT_EQ(l.saves, 1);
  // One log line is written for the newly remembered path, stamped with the test clock's wall
  // time.
  EXPECT_EQ(l.log(), "1700000002 game: FC 27 runs from /games/EA SPORTS FC 27/FC27.exe \u2013 remembered for the launcher\n");
}

TEST(GameExeLearner, TheSamePathWritesNothing) {
  // The stored path already matches what find returns, so remember reports no change; no save
  // happens and the log file is never created.
  Learning l(1, "/games/EA SPORTS FC 27/FC27.exe");
  learn_game_exe(l.deps);
  EXPECT_EQ(l.saves, 0);
  EXPECT_FALSE(std::filesystem::exists(l.dir / "tracking.log"));
}

TEST(GameExeLearner, GivesUpAfterTenTries) {
  // found_at 11 is never reached, because the learner stops after ten looks.
  Learning l(11);
  const MonoTime start = mono_now();
  learn_game_exe(l.deps);
  EXPECT_EQ(l.looks.size(), 10u);
  // Ten looks one second apart span only 9 s, so the learner does not wait again after the last
  // failed look.
  EXPECT_EQ(mono_now() - start, std::chrono::seconds(9));
  EXPECT_EQ(l.saves, 0);
  EXPECT_TRUE(l.stored.empty());
}

// Uses the real dependencies over the fake app. The second run finds the same path, so the
// interface preferences are written and saved only once.
TEST(GameExeLearner, RemembersInTheInterfacePreferencesAndSavesThemOnce) {
  TestClock clock;
  kvtest::TempDir dir;
  fake::FakeApp app(dir.path());
  LearnerDeps deps = learner_deps(app, dir.path());
  deps.find = [] { return std::optional<std::string>("/games/FC27.exe"); };
  learn_game_exe(deps);
  learn_game_exe(deps);
  EXPECT_EQ(app.prefs_game_exe, "/games/FC27.exe");
  EXPECT_EQ(app.ui_saves(), 1);
}

}  // namespace
}  // namespace kv::game

// The game's window and the in-view decision over a scripted window list and process list.
#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "game/game_window.hpp"
#include "platform/fake/fake_windows.hpp"
#include "support/fake_proc.hpp"

namespace kv::game {
namespace {

using fake::FakeWindow;
using platform::WindowRect;
namespace fs = std::filesystem;

// cover_percent is the front window's overlap with the game area as a whole percentage, rounded
// down: 599 × 100 over 1000 × 100 gives 59. For the corner case the overlap is x 700 to 1100 by y
// 150 to 200, so 400 × 50 = 20000 of 100000, which is 20.
TEST(CoverPercent, OverlapOfTheGameArea) {
  const WindowRect game{100, 100, 1000, 100};
  const std::tuple<WindowRect, WindowRect, u32> cases[] = {
      {{100, 100, 600, 100}, game, 60},
      {{100, 100, 599, 100}, game, 59},
      {{0, 0, 2000, 2000}, game, 100},
      {{1100, 100, 500, 100}, game, 0},         // touching edge
      {{700, 150, 1000, 1000}, game, 20},       // overlaps a corner
      {{-50, -50, 10, 10}, game, 0},            // apart: no negative overlap
      {{0, 0, 10, 10}, {5, 5, 0, 0}, 0},        // game of no area counts as one pixel
      {{0, 0, 10, 10}, {5, 5, 1, 1}, 100},
  };
  for (const auto& [front, g, cover] : cases) EXPECT_EQ(cover_percent(front, g), cover);
}

constexpr u32 own_pid = 500;
constexpr u32 game_pid = 100;
constexpr u32 other_pid = 200;
constexpr u32 recorder_pid = 300;
constexpr platform::WindowId game_window = 1;
constexpr platform::WindowId other_window = 2;

class GameWindowsTest : public ::testing::Test {
 protected:
  // Creates the files that the processes' executable links point at. Only game_pid runs the game
  // file; the recorder id is registered with the recorder state so its windows can be told apart.
  GameWindowsTest() {
    kvtest::spit(files / "FC27.exe", "");
    kvtest::spit(files / "other", "");
    add_process(game_pid, "FC27.exe");
    add_process(other_pid, "other");
    add_process(recorder_pid, "other");
    add_process(own_pid, "other");
    recorders.replace_recorder_pids({recorder_pid});
  }
  // Removes any earlier entry first, so that a test can hand an id over to another file.
  void add_process(u32 pid, const char* file) {
    proc.remove(pid);
    proc.add(pid, {.args = {"x"}, .exe = (files / file).string()});
  }
  // The game's window at 100,100 1000x100, and another process's window on top.
  void scene(FakeWindow front, std::optional<FakeWindow> game = FakeWindow{game_window, game_pid}) {
    // A game window left at the default rect gets the 100,100 1000x100 area. The front window is
    // listed first and given the focus.
    if (game && game->state.rect == FakeWindow{}.state.rect) game->state.rect = WindowRect{100, 100, 1000, 100};
    std::vector<FakeWindow> list{front};
    if (game) list.push_back(*game);
    windows.set_windows(list);
    windows.set_foreground(front.id);
  }
  static FakeWindow front(u32 pid, WindowRect rect, bool visible = true, bool minimised = false) {
    return {other_window, pid, {.visible = visible, .minimised = minimised, .rect = rect}};
  }

  TestClock clock;
  kvtest::TempDir files;
  kvtest::FakeProc proc;
  fake::FakeWindowList windows;
  RecorderState recorders;
  // Declared last because members are built in declaration order: the windows, recorder state and
  // process root it takes must already exist.
  GameWindows game{{windows, recorders, proc.path(), own_pid}};
};

// Each case starts from the game in view and then changes what is in front. answer_after_in_view
// is what game_in_view returns, and flag_after is what in_view_flag holds after that call.
TEST_F(GameWindowsTest, InViewByWhatIsInFront) {
  const WindowRect covers_60{100, 100, 600, 100};
  const WindowRect covers_59{100, 100, 599, 100};
  struct Case {
    const char* what;
    FakeWindow front;
    std::optional<FakeWindow> game;
    bool answer_after_in_view;   // the game was in view before
    // The 59 % case shows that 60 % cover is the point where the game leaves view. Windows from
    // our own process or a recorder, and minimised or hidden ones, are not counted. With no game
    // window the answer is false, yet our own window in front leaves the flag as it was.
    bool flag_after;
  } cases[] = {
      {"another program covers 60 %", front(other_pid, covers_60), FakeWindow{game_window, game_pid}, false, false},
      {"another program covers 59 %", front(other_pid, covers_59), FakeWindow{game_window, game_pid}, true, true},
      {"our own window covers it all", front(own_pid, covers_60), FakeWindow{game_window, game_pid}, true, true},
      {"a recorder covers it all", front(recorder_pid, covers_60), FakeWindow{game_window, game_pid}, true, true},
      {"a minimised window", front(other_pid, covers_60, true, true), FakeWindow{game_window, game_pid}, true, true},
      {"a hidden window", front(other_pid, covers_60, false), FakeWindow{game_window, game_pid}, true, true},
      {"a window without an area", {other_window, other_pid, {.visible = true}}, FakeWindow{game_window, game_pid},
       false, false},
      {"another program, no game window", front(other_pid, covers_59), std::nullopt, false, false},
      {"our window, no game window", front(own_pid, covers_59), std::nullopt, false, true},
      {"a minimised game window", front(other_pid, covers_59),
       FakeWindow{game_window, game_pid, {.visible = true, .minimised = true}}, false, false},
  };
  for (const auto& c : cases) {
    // The game has the focus first.
    windows.set_windows({FakeWindow{game_window, game_pid}});
    windows.set_foreground(game_window);
    ASSERT_TRUE(game.game_in_view());
    scene(c.front, c.game);
    EXPECT_EQ(game.game_in_view(), c.answer_after_in_view) << c.what;
    EXPECT_EQ(game.in_view_flag(), c.flag_after) << c.what;
  }
}

TEST_F(GameWindowsTest, NothingInFrontKeepsTheLastDecision) {
  scene(front(other_pid, {100, 100, 600, 100}));
  EXPECT_FALSE(game.game_in_view());
  // With nothing in the foreground, the previous answer is kept rather than recomputed.
  windows.set_foreground(std::nullopt);
  EXPECT_FALSE(game.game_in_view());
  windows.set_foreground(game_window);
  EXPECT_TRUE(game.game_in_view());
  windows.set_foreground(std::nullopt);
  EXPECT_TRUE(game.game_in_view());
}

// Takes the first window in list order that belongs to the game and is shown. 10 is minimised, 11
// belongs to another process and 12 is hidden, so 13 is chosen ahead of 14. A window owned by id 0
// never counts.
TEST_F(GameWindowsTest, FindsTheTopmostShownGameWindow) {
  windows.set_windows({
      {10, game_pid, {.visible = true, .minimised = true}},
      {11, other_pid},
      {12, game_pid, {.visible = false}},
      {13, game_pid},
      {14, game_pid},
  });
  EXPECT_EQ(game.find_game_window(), 13u);
  windows.set_windows({{11, other_pid}, {15, 0}});
  EXPECT_EQ(game.find_game_window(), std::nullopt);
}

TEST_F(GameWindowsTest, OwnersAreLookedUpOncePerTenSeconds) {
  EXPECT_TRUE(game.is_game_process(game_pid));
  // The id goes to another program at once: the kept answer holds until it is 10 s old.
  add_process(game_pid, "other");
  // 9999 ms after the first lookup the kept answer is still used, although the id now runs another
  // file.
  clock.advance(std::chrono::milliseconds(9999));
  EXPECT_TRUE(game.is_game_process(game_pid));
  clock.advance(std::chrono::milliseconds(1));
  // At exactly 10 s the owner is looked up again.
  EXPECT_FALSE(game.is_game_process(game_pid));
  // A process that cannot be looked at is not the game, and is asked again next time.
  EXPECT_FALSE(game.is_game_process(77));
  add_process(77, "FC27.exe");
  EXPECT_TRUE(game.is_game_process(77));
  EXPECT_FALSE(game.is_game_process(0));
}

TEST_F(GameWindowsTest, AWineGameWithoutItsPrefixIsKnownByItsWindowsName) {
  // Wine's first argument names the program; its prefix is nowhere to be found, so the file it
  // runs from cannot be told, yet the game counts as running by that name.
  const std::string no_prefix = "WINEPREFIX=" + (files / "no-prefix").string();
  const struct {
    u32 pid;
    const char* first_argument;
    bool game;
  } cases[] = {
      {40, "C:\\Games\\EA SPORTS FC 27\\FC27.exe", true},
      {41, "D:\\fc27_trial.EXE", true},
      {42, "C:\\Games\\launcher.exe", false},
      {43, "C:\\Games\\FC27.exe.bak", false},
  };
  for (const auto& c : cases) {
    proc.add(c.pid, {.args = {c.first_argument, "-dx12"}, .exe = "/usr/bin/wine64-preloader",
                     .environment = {no_prefix, "HOME=" + (files / "home").string()}});
    // The image path cannot be resolved, so the decision below rests on the Windows name in the
    // first argument alone.
    ASSERT_EQ(platform::process_image_path(proc.path(), c.pid), std::nullopt) << c.first_argument;
    windows.set_windows({{other_window, other_pid}, {game_window, c.pid}});
    EXPECT_EQ(game.find_game_window(), c.game ? std::optional(game_window) : std::nullopt) << c.first_argument;
  }
}

// The clock never moves here, so nothing expires. The 65th entry evicts the oldest, 1000, whose
// lookup is then redone and finds the other file; 1064 is still kept and answers true.
TEST_F(GameWindowsTest, KeepsTheNewestSixtyFourOwners) {
  for (u32 pid = 1000; pid < 1065; ++pid) {
    add_process(pid, "FC27.exe");
    EXPECT_TRUE(game.is_game_process(pid));
  }
  for (u32 pid = 1000; pid < 1065; ++pid) add_process(pid, "other");
  EXPECT_FALSE(game.is_game_process(1000));  // the oldest was dropped for the 65th
  EXPECT_TRUE(game.is_game_process(1064));
}

}  // namespace
}  // namespace kv::game

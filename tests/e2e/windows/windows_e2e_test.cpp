// The overlay and the "Buy next" side panel over a stand-in game, in the real program under a
// virtual display with openbox: the overlay takes the focus from the game and gives it back when
// it hides (shortcut, `kvx call hide_overlay`, Escape in its list), and the side panel lies above
// the game letting clicks through to it except over its top strip. Each test starts the program
// on the fixture club beside a full-screen stand-in game (FC27.exe) that logs the clicks it gets,
// and watches from outside with xdotool, xwininfo, `kvx call` and `kvx events`.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "json/json.hpp"
#include "support/desktop_session.hpp"
#include "support/event_log.hpp"
#include "support/process.hpp"
#include "support/run.hpp"
#include "support/standin.hpp"

namespace {

using kv::json::Value;
using kvtest::geometry;
using kvtest::mapped;
using kvtest::slurp;
using kvtest::wait_for;
using kvtest::xdotool;
using namespace std::chrono_literals;

class Windows : public kvtest::DesktopSession {
 protected:
  void SetUp() override {
    ::setenv("KVX_TEST_BRIDGE_PORT", "0", 1);
    ::setenv("KVX_TEST_PROC_ROOT", processes.path().c_str(), 1);
    std::filesystem::create_directories(data());
    std::filesystem::copy_file(KVX_FIXTURE_CLUB "/snapshot.json", data() / "snapshot.json");
    std::filesystem::create_directories(dir / "game");
    game = std::make_unique<kvtest::Standin>(
        dir / "game", "FC27.exe",
        kvtest::Standin::Options{{"--size", "1920x1080", "--at", "0,0", "--undecorated", "--clicks", clicks().string()}});
    ASSERT_NE(game->window(), 0u) << "the stand-in game did not come up";
    processes.add(game->pid());
    // Started for the session: the main window stays hidden and the game keeps the screen.
    start({"--autostart"});
    wait_ready("overlay");
    wait_ready("missing");
    ASSERT_TRUE(events.start());
    overlay = xid("overlay");
    panel = xid("missing");
    ASSERT_NE(overlay, 0u);
    ASSERT_NE(panel, 0u);
    activate_game();
  }

  std::filesystem::path clicks() const { return dir / "clicks.txt"; }
  std::string game_id() const { return std::to_string(game->window()); }
  std::string active() { return xdotool({"getactivewindow"}); }
  void activate_game() {
    xdotool({"windowactivate", "--sync", game_id()});
    ASSERT_TRUE(wait_for([&] { return active() == game_id(); }, 10s)) << active();
  }
  Value page(const std::string& window, const std::string& script) {
    auto r = eval(window, script);
    return r ? *r : Value();
  }
  // Shows the overlay with the shortcut over the active game; it takes the focus.
  void show_overlay() {
    xdotool({"key", "ctrl+shift+f"});
    ASSERT_TRUE(wait_for([&] { return mapped(overlay); }, 30s))
        << slurp(log()) << slurp(data() / "tracking.log") << slurp(dir / "events.log");
    EXPECT_TRUE(wait_for([&] { return active() == std::to_string(overlay); }, 10s)) << active();
    ASSERT_TRUE(wait_for([&] { return page("overlay", "return document.hasFocus()") == Value(true); }));
  }
  // The overlay is gone and the game has the focus again.
  void expect_hidden_and_game_active() {
    EXPECT_TRUE(wait_for([&] { return !mapped(overlay); }, 10s));
    EXPECT_TRUE(wait_for([&] { return active() == game_id(); }, 10s)) << active() << " is active, not the game";
  }

  kvtest::ProcView processes;
  std::unique_ptr<kvtest::Standin> game;
  kvtest::EventLog events{dir / "events.log"};
  std::uint64_t overlay = 0;
  std::uint64_t panel = 0;
};

TEST_F(Windows, TheOverlayTakesTheFocusAndHandsItBackToTheGame) {
  ASSERT_EQ(kvtest::kvx_call("follow_set", R"({"key":"set-102"})").value_or("?"), "null");

  // The shortcut shows it active, focused on the followed set; again, and the game has the keys.
  {
    SCOPED_TRACE("the shortcut");
    show_overlay();
    EXPECT_EQ(events.payloads("focus-set"), std::vector<std::string>{R"("set-102")"});
    EXPECT_EQ(events.payloads("overlay-passive"), std::vector<std::string>{"false"});
    xdotool({"key", "ctrl+shift+f"});
    expect_hidden_and_game_active();
  }

  // The command hides it the same way.
  {
    SCOPED_TRACE("hide_overlay");
    show_overlay();
    EXPECT_EQ(kvtest::kvx_call("hide_overlay").value_or("?"), "null");
    expect_hidden_and_game_active();
  }

  // Escape in its set list (the view asks the core to hide it): the first key after a show, which
  // the modifiers of an earlier Ctrl+Shift+F must not have cost.
  SCOPED_TRACE("Escape");
  show_overlay();
  ASSERT_TRUE(wait_for([&] { return page("overlay", "return document.querySelector('.overlay').dataset.zone") == Value("list"); }));
  xdotool({"key", "Escape"});
  expect_hidden_and_game_active();
  EXPECT_EQ(events.payloads("focus-set", 3).size(), 3u);
}

TEST_F(Windows, TheSidePanelLiesAboveTheGameAndTakesTheMouseOnlyOverItsTopStrip) {
  EXPECT_EQ(kvtest::kvx_call("missing_list_visible").value_or("?"), "false");
  xdotool({"key", "ctrl+shift+m"});
  ASSERT_TRUE(wait_for([&] { return mapped(panel); }, 10s));
  const auto g = *geometry(panel);
  EXPECT_EQ(std::tuple(g.width, g.height, g.x, g.y), std::tuple(340, 799, 14, 140));
  EXPECT_EQ(kvtest::kvx_call("missing_list_visible").value_or("?"), "true");
  EXPECT_EQ(events.payloads("missing-visible"), std::vector<std::string>{"true"});
  EXPECT_EQ(active(), game_id()) << "the panel shows without taking the focus";

  // The command hides and shows it too.
  EXPECT_EQ(kvtest::kvx_call("toggle_missing_list").value_or("?"), "null");
  EXPECT_TRUE(wait_for([&] { return !mapped(panel); }, 10s));
  EXPECT_EQ(kvtest::kvx_call("missing_list_visible").value_or("?"), "false");
  EXPECT_EQ(kvtest::kvx_call("toggle_missing_list").value_or("?"), "null");
  ASSERT_TRUE(wait_for([&] { return mapped(panel); }, 10s));

  ASSERT_EQ(page("missing",
                 "window.moves = 0; window.presses = 0;"
                 "document.addEventListener('mousemove', () => { window.moves += 1; }, true);"
                 "document.addEventListener('mousedown', () => { window.presses += 1; }, true); return null"),
            Value());
  const auto game_clicks = [&] { return slurp(clicks()); };

  // A click in its body reaches the game below.
  xdotool({"mousemove", "184", "540"});
  xdotool({"click", "1"});
  EXPECT_TRUE(wait_for([&] { return game_clicks().find("1 184,540\n") != std::string::npos; }, 10s)) << game_clicks();

  // Over the top strip the panel takes the pointer (once "side-switch" has seen it there) and the
  // click stays with it.
  int nudge = 0;
  ASSERT_TRUE(wait_for([&] {
    xdotool({"mousemove", "184", std::to_string(160 + (++nudge % 2))});
    return page("missing", "return window.moves").is_number() && page("missing", "return window.moves") != Value(0);
  }, 10s));
  xdotool({"click", "1"});
  EXPECT_TRUE(wait_for([&] { return page("missing", "return window.presses") == Value(1); }, 10s));

  // Back over the body the clicks pass again; the game's clicks arrive in order, so the strip's
  // click would be logged before the next one that reaches the game.
  xdotool({"mousemove", "184", "700"});
  EXPECT_TRUE(wait_for([&] {
    xdotool({"click", "1"});
    return game_clicks().find("1 184,700\n") != std::string::npos;
  }, 10s)) << game_clicks();
  const std::string log = game_clicks();
  EXPECT_EQ(log.find(",160\n"), std::string::npos) << log;
  EXPECT_EQ(log.find(",161\n"), std::string::npos) << log;
  EXPECT_EQ(active(), game_id());
}

}  // namespace

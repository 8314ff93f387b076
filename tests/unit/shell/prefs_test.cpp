// Interface preferences: ui.json read strictly with its defaults, written in its indented form,
// the setting commands and the overlay's modes and moves.
#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "lib/app_config.hpp"
#include "lib/app_state.hpp"
#include "lib/commands/command.hpp"
#include "lib/prefs_windows.hpp"
#include "lib/startup.hpp"
#include "lib/ui_prefs.hpp"
#include "platform/fake/fake_desktop.hpp"
#include "support/temp_dir.hpp"
#include "unit/shell/call.hpp"

namespace kv::lib {
namespace {

using kvtest::slurp;
using kvtest::spit;
using kvtest::TempDir;

// Each case is written to ui.json and loaded. Any invalid member, duplicate key, trailing text,
// leading BOM, non-object or missing mode yields all defaults, while unknown members are skipped.
TEST(UiPrefsFile, ReadsWhatIsValidAndFallsBackWholeOtherwise) {
  const UiPrefs defaults;
  UiPrefs full_only;
  full_only.mode = "full";
  UiPrefs left_monitor;
  left_monitor.panel = PanelRect{-1920, 0, 1280, 720};
  UiPrefs hand_edited;
  hand_edited.mode = "half";
  hand_edited.missing_side = "middle";
  hand_edited.after_play = "later";
  hand_edited.game_exe = "/games/FC27.exe";
  hand_edited.tracking.preset = "custom";
  // A watch_ms of 5 survives loading unchanged.
  hand_edited.tracking.watch_ms = 5;  // kept as read; clamped only where it is used

  struct Case {
    const char* text;
    UiPrefs expected;
  };
  const Case cases[] = {
      {R"({"mode":"full"})", full_only},
      {R"({"mode":"panel","panel":[-1920,0,1280,720],"unknown":{"x":[1]}})", left_monitor},
      {R"({"mode":"half","missing_side":"middle","after_play":"later","game_exe":"/games/FC27.exe",
          "tracking":{"preset":"custom","watch_ms":5}})",
       hand_edited},
      {R"({"mode":"panel","panel":null,"game_exe":null} )", defaults},
      // A mode outside the three throws the whole file away, valid members too.
      {R"({"mode":"Panel","panel":[1,2,300,400],"missing_side":"right"})", defaults},
      {R"({"mode":"full","tracking":null})", defaults},
      {R"({"mode":"full","panel":[1,2,3]})", defaults},
      {R"({"mode":"full","panel":[1,2,-5,400]})", defaults},
      {R"({"mode":"full","panel":[1,2,3.5,400]})", defaults},
      {R"({"mode":"full","panel":[2147483648,0,1,1]})", defaults},
      {R"({"mode":"full","mode":"half"})", defaults},
      {R"({"mode":"full","missing_side":null})", defaults},
      {R"({"mode":"full","tracking":{"watch_ms":4294967296}})", defaults},
      {R"({"mode":"full","tracking":{"continuous":"yes"}})", defaults},
      {R"({"mode":"full","tracking":[]})", defaults},
      {R"({"mode":"full"} x)", defaults},
      {R"({"panel":[1,2,300,400]})", defaults},
      {R"(["full"])", defaults},
      {"", defaults},
      {"\xEF\xBB\xBF{\"mode\":\"full\"}", defaults},
  };
  // A fresh folder per case, so no file carries over. Loading must also never rewrite what it
  // read.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    spit(dir / "ui.json", c.text);
    EXPECT_EQ(load_ui_prefs(dir.path()), c.expected);
    EXPECT_EQ(slurp(dir / "ui.json"), c.text) << "a file that was read is never changed";
  }
  // A file beyond 1 MiB is not read at all (a huge one held up the start), so it counts as invalid.
  std::string padded = R"({"mode":"full"})";
  // Padding with spaces keeps the JSON valid. A file of exactly ui_prefs_file_limit bytes still
  // loads, and one byte more gives defaults, so the limit is inclusive.
  padded.resize(ui_prefs_file_limit, ' ');
  for (const auto& [text, expected] : {std::pair{padded, full_only}, std::pair{padded + " ", defaults}}) {
    TempDir dir;
    spit(dir / "ui.json", text);
    EXPECT_EQ(load_ui_prefs(dir.path()), expected) << text.size() << " bytes";
    EXPECT_EQ(slurp(dir / "ui.json"), text) << "a file that was read is never changed";
  }
  // A folder without ui.json gives the defaults.
  TempDir empty;
  EXPECT_EQ(load_ui_prefs(empty.path()), defaults);
}

TEST(UiPrefsFile, IsWrittenIndentedAndReadsBackTheSame) {
  UiPrefs p;
  p.mode = "half";
  p.panel = PanelRect{-1900, 40, 900, 600};
  p.missing_side = "right";
  p.game_exe = "C:\\Games\\FC 27\\FC27.exe";
  TempDir dir;
  ASSERT_TRUE(write_ui_prefs(dir.path(), p));
  const std::string text = slurp(dir / "ui.json");
  // The written form uses two-space indents and a fixed member order. Every tracking value is
  // written, including defaults never set.
  EXPECT_EQ(text, R"({
  "mode": "half",
  "panel": [
    -1900,
    40,
    900,
    600
  ],
  "missing_side": "right",
  "after_play": "remind",
  "game_exe": "C:\\Games\\FC 27\\FC27.exe",
  "tracking": {
    "preset": "auto",
    "continuous": true,
    "watch_ms": 100,
    "same_for_all": false,
    "all_ms": 1000,
    "still_ms": 150,
    "animated_ms": 1000,
    "market_ms": 500
  }
})");
  EXPECT_EQ(load_ui_prefs(dir.path()), p);
  // The folder holds only ui.json after the write.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary file stays";
  // The compact form keeps the same order and writes null for the unset panel and game_exe.
  EXPECT_EQ(json::to_string(UiPrefs{}),
            R"({"mode":"panel","panel":null,"missing_side":"left","after_play":"remind","game_exe":null,)"
            R"("tracking":{"preset":"auto","continuous":true,"watch_ms":100,"same_for_all":false,"all_ms":1000,)"
            R"("still_ms":150,"animated_ms":1000,"market_ms":500}})");
}

// Fixture whose ui.json holds panel mode, a stored panel and an unknown "other" member. It is
// loaded into init.prefs before AppState is built, and every generated window exists on the fake
// desktop.
class PrefsCommands : public ::testing::Test {
 protected:
  PrefsCommands() {
    for (const auto& w : generated_context().windows) (void)desktop.create_window(w);
    AppState::Init init;
    init.data_dir = dir.path();
    spit(dir / "ui.json", R"({"mode":"panel","panel":[100,120,900,600],"missing_side":"left","other":1})");
    init.prefs = load_ui_prefs(dir.path());
    app = std::make_unique<AppState>(desktop, std::move(init));
  }

  platform::CommandReply call(std::string name, std::string args = "{}") {
    return kvtest::call_command(*app, name, args);
  }
  // Reads the fake window's current position and size.
  platform::WindowGeometry rect(std::string_view label) {
    const auto w = *desktop.window(label);
    return {w.x, w.y, w.width, w.height};
  }

  TempDir dir;
  fake::FakeDesktop desktop;
  std::unique_ptr<AppState> app;
};

TEST_F(PrefsCommands, SettingsAreCheckedExactlyStoredSavedAndAnswered) {
  struct Case {
    const char* command;
    const char* args;
    const char* error;  // null: accepted
  };
  // The values are compared exactly: "FULL" and "remind " with a trailing space are rejected.
  const Case cases[] = {
      {"set_overlay_mode", R"({"mode":"FULL"})", "invalid_mode"},
      {"set_overlay_mode", R"({"mode":"full"})", nullptr},
      {"set_missing_side", R"({"side":"middle"})", "invalid_side"},
      {"set_missing_side", R"({"side":"right"})", nullptr},
      {"set_after_play", R"({"mode":"remind "})", "invalid_mode"},
      {"set_after_play", R"({"mode":"auto"})", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    // A snapshot of ui.json before each call, so a rejected call can be shown to have written
    // nothing.
    const std::string before = slurp(dir / "ui.json");
    const auto reply = call(c.command, c.args);
    if (c.error) {
      EXPECT_EQ(reply.error(), c.error);
      EXPECT_EQ(slurp(dir / "ui.json"), before) << "nothing saved";
      continue;
    }
    ASSERT_TRUE(reply) << reply.error();
    // An accepted setting answers with the same JSON as ui_prefs, and the file then matches
    // ui_prefs_file_text of the current preferences.
    EXPECT_EQ(*reply, call("ui_prefs").value());
    EXPECT_EQ(slurp(dir / "ui.json"), ui_prefs_file_text(app->prefs.get()));
  }
  EXPECT_EQ(*call("ui_prefs"),
            R"({"mode":"full","panel":[100,120,900,600],"missing_side":"right","after_play":"auto","game_exe":null,)"
            R"("tracking":{"preset":"auto","continuous":true,"watch_ms":100,"same_for_all":false,"all_ms":1000,)"
            R"("still_ms":150,"animated_ms":1000,"market_ms":500}})");
  // Rewriting from the in-memory preferences drops "other", which was never loaded.
  EXPECT_EQ(slurp(dir / "ui.json").find("other"), std::string::npos) << "unknown members go at the next save";
  // A missing key fails in argument parsing with this composed message, before any check of the
  // value.
  EXPECT_EQ(call("set_overlay_mode", "{}").error(),
            "invalid args `mode` for command `set_overlay_mode`: command set_overlay_mode missing required key mode");
}

TEST_F(PrefsCommands, ModesShapeTheOverlayAndTheSidePanelFollowsItsSide) {
  // An odd width of 2561 gives half mode x = 2561 / 2 = 1280, truncated, and width 1281 is the
  // rest, so the right edge still reaches the monitor's.
  desktop.set_monitor(platform::MonitorArea{0, 0, 2561, 1440, 1.0});
  ASSERT_TRUE(call("set_overlay_mode", R"({"mode":"half"})"));
  EXPECT_EQ(rect("overlay"), (platform::WindowGeometry{1280, 0, 1281, 1440}));
  ASSERT_TRUE(call("set_overlay_mode", R"({"mode":"full"})"));
  EXPECT_EQ(rect("overlay"), (platform::WindowGeometry{0, 0, 2561, 1440}));
  // The stored rectangle comes back exactly, even off the monitor.
  desktop.set_monitor(platform::MonitorArea{0, 0, 800, 600, 1.0});
  ASSERT_TRUE(call("set_overlay_mode", R"({"mode":"panel"})"));
  EXPECT_EQ(rect("overlay"), (platform::WindowGeometry{100, 120, 900, 600}));

  desktop.set_monitor(platform::MonitorArea{0, 0, 2560, 1440, 1.5});
  ASSERT_TRUE(call("set_missing_side", R"({"side":"right"})"));
  // 510 = 340 × 1.5 wide, with a 21 = 14 × 1.5 margin: x = 2560 − 510 − 21 = 2029.
  EXPECT_EQ(rect("missing"), (platform::WindowGeometry{2029, 187, 510, 1065}));

  // Without a monitor the window stays where it was; the setting still counts.
  desktop.set_monitor(std::nullopt);
  ASSERT_TRUE(call("set_missing_side", R"({"side":"left"})"));
  EXPECT_EQ(rect("missing"), (platform::WindowGeometry{2029, 187, 510, 1065}));
  EXPECT_EQ(app->missing_side(), "left");
}

// The overlay's minimum size (760 x 480) bounds the panel only: half and full take their share
// of monitors below it, HiDPI ones too, and panel mode has it back.
TEST_F(PrefsCommands, HalfAndFullTakeTheirShareOfMonitorsBelowThePanelsMinimum) {
  struct Case {
    platform::MonitorArea monitor;
    platform::WindowGeometry half;
  };
  const Case cases[] = {
      {{0, 0, 1280, 720, 1.0}, {640, 0, 640, 720}},
      {{0, 0, 1366, 768, 1.0}, {683, 0, 683, 768}},
      {{0, 0, 1920, 1080, 2.0}, {960, 0, 960, 1080}},
      {{0, 0, 640, 480, 1.0}, {320, 0, 320, 480}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.monitor.width);
    desktop.set_monitor(c.monitor);
    ASSERT_TRUE(call("set_overlay_mode", R"({"mode":"half"})"));
    EXPECT_EQ(rect("overlay"), c.half);
    ASSERT_TRUE(call("set_overlay_mode", R"({"mode":"full"})"));
    EXPECT_EQ(rect("overlay"), (platform::WindowGeometry{0, 0, c.monitor.width, c.monitor.height}));
    // In half and full modes the overlay has no minimum size, and panel mode puts it back.
    EXPECT_FALSE(desktop.window("overlay")->min_size);
    ASSERT_TRUE(call("set_overlay_mode", R"({"mode":"panel"})"));
    EXPECT_TRUE(desktop.window("overlay")->min_size);
  }
}

TEST_F(PrefsCommands, OnlyBigEnoughMovesInPanelModeAreRememberedAndReachTheFileAtExit) {
  const UiPrefs stored = app->prefs.get();
  // The fake desktop reports window changes through this hook, which routes overlay changes to
  // on_overlay_window_event as real moves would be.
  desktop.on_window_changed([this](std::string_view label) {
    if (label == "overlay") on_overlay_window_event(*app);
  });
  struct Case {
    platform::WindowGeometry moved;
    bool kept;
  };
  // Width 201 is kept and 200 is not, and height 150 is not. A negative x from a left monitor is
  // accepted.
  const Case cases[] = {
      {{-1900, 10, 201, 600}, true},  // a left monitor: negative x
      {{5, 5, 200, 600}, false},
      {{5, 5, 600, 150}, false},
      {{300, 200, 800, 500}, true},
  };
  // Tracks the last kept move; rejected moves leave it unchanged.
  std::optional<PanelRect> expected = stored.panel;
  for (const auto& c : cases) {
    desktop.user_places_window("overlay", c.moved);
    if (c.kept) expected = PanelRect{c.moved.x, c.moved.y, c.moved.width, c.moved.height};
    EXPECT_EQ(app->prefs.get().panel, expected);
  }
  // "800" would appear only if the last kept move had been written, so moves stay in memory until
  // an explicit save.
  EXPECT_EQ(slurp(dir / "ui.json").find("800"), std::string::npos) << "moves are not saved on their own";

  // Half mode: moves leave the panel alone.
  ASSERT_TRUE(call("set_overlay_mode", R"({"mode":"half"})"));
  // In half mode this move is ignored, so panel mode brings back the last kept rect.
  desktop.user_places_window("overlay", {1, 1, 700, 700});
  ASSERT_TRUE(call("set_overlay_mode", R"({"mode":"panel"})"));
  EXPECT_EQ(app->prefs.get().panel, expected);
  // When the geometry cannot be read, the move is ignored.
  desktop.fail_window_geometry("overlay");
  desktop.user_places_window("overlay", {9, 9, 999, 999});
  EXPECT_EQ(app->prefs.get().panel, expected);

  // A 1 × 1 move is ignored. The panel is then set directly, and save_before_exit writes it.
  desktop.user_places_window("overlay", {0, 0, 1, 1});
  app->prefs.with([](UiPrefs& p) { p.panel = PanelRect{100, 100, 800, 500}; });
  save_before_exit(*app);
  EXPECT_EQ(load_ui_prefs(dir.path()).panel, (PanelRect{100, 100, 800, 500}));
}

TEST(OrderlyExit, WritesUiJsonOnlyWhenThePreferencesChanged) {
  TempDir dir;
  // The invalid mode makes the whole file load as defaults. The file must also survive untouched
  // when nothing changes.
  spit(dir / "ui.json", R"({"mode":"sideways","missing_side":"right"})");  // ignored: defaults
  fake::FakeDesktop desktop;
  for (const auto& w : generated_context().windows) (void)desktop.create_window(w);
  AppState::Init init;
  init.data_dir = dir.path();
  init.prefs = load_ui_prefs(dir.path());
  AppState app(desktop, std::move(init));
  // The default panel the program gives the overlay is no move of the user's.
  desktop.on_window_changed([&app](std::string_view) { on_overlay_window_event(app); });
  // Applying the mode places the overlay in its default panel rect, which still counts as no
  // stored panel.
  apply_overlay_mode(app, app.prefs.get());
  const auto w = *desktop.window("overlay");
  EXPECT_EQ((platform::WindowGeometry{w.x, w.y, w.width, w.height}), (platform::WindowGeometry{40, 50, 1180, 760}));
  // A user placement that matches the program's own default rect is not recorded as a move.
  desktop.user_places_window("overlay", {w.x, w.y, w.width, w.height});
  EXPECT_FALSE(app.prefs.get().panel);
  // The preferences are unchanged, so nothing is written and the invalid file stays as it was.
  save_before_exit(app);
  EXPECT_EQ(slurp(dir / "ui.json"), R"({"mode":"sideways","missing_side":"right"})");

  // set_game_exe returns true only when the value changes, and false when it is already the same.
  EXPECT_TRUE(app.set_game_exe("/games/FC27.exe"));
  EXPECT_FALSE(app.set_game_exe("/games/FC27.exe"));
  save_before_exit(app);
  EXPECT_EQ(load_ui_prefs(dir.path()).game_exe, "/games/FC27.exe");
  // Written once; an unchanged record is not written again.
  std::filesystem::remove(dir / "ui.json");
  save_before_exit(app);
  EXPECT_FALSE(std::filesystem::exists(dir / "ui.json"));
}

}  // namespace
}  // namespace kv::lib

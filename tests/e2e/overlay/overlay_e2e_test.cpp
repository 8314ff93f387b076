// The overlay view in the real program over the fixture club, under openbox and xcompmgr: shown by
// Ctrl+Shift+F, driven by its keys, the mouse and `kvx emit`, and checked from outside with
// `kvx call __test_eval`, `kvx fit`, `kvx shot`, xwininfo and `kvx events`.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "json/json.hpp"
#include "support/console_errors.hpp"
#include "support/desktop_session.hpp"
#include "support/process.hpp"
#include "support/run.hpp"

namespace {

using kv::json::Value;
using kvtest::geometry;
using kvtest::run_kvx;
using kvtest::slurp;
using kvtest::wait_for;
using namespace std::chrono_literals;

std::string xdotool(std::vector<std::string> args) { return kvtest::run_program("/usr/bin/xdotool", std::move(args)).out; }

class Overlay : public kvtest::DesktopSession {
 protected:
  // Screenshots of the transparent window blend as on a desktop only with a compositor.
  static void SetUpTestSuite() {
    DesktopSession::SetUpTestSuite();
    compositor_ = kvtest::spawn({"xcompmgr"}, "/dev/null");
  }
  static void TearDownTestSuite() {
    if (compositor_ > 0) {
      ::kill(compositor_, SIGTERM);
      ::waitpid(compositor_, nullptr, 0);
    }
    DesktopSession::TearDownTestSuite();
  }

  void SetUp() override {
    // No session bus: nothing may fork a bus launcher that outlives the test.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);
    std::filesystem::create_directories(data());
    std::filesystem::copy_file(KVX_FIXTURE_CLUB "/snapshot.json", data() / "snapshot.json");
    start();
    wait_ready("overlay");
    window = xid("overlay");
    ASSERT_NE(window, 0u);
  }

  bool mapped() {
    const auto g = geometry(window);
    return g && g->mapped;
  }
  // Shows the overlay with the shortcut, as a user does, and waits for its page to draw.
  void show(const std::string& drawn = "document.querySelector('.overlay-header') !== null") {
    xdotool({"key", "ctrl+shift+f"});
    ASSERT_TRUE(wait_for([&] { return mapped(); }, 10s));
    ASSERT_TRUE(wait_for([&] { return page("return " + drawn) == Value(true); }));
  }
  // A script's answer in the overlay's page (null when the call failed).
  Value page(const std::string& script) {
    auto r = eval("overlay", script);
    return r ? *r : Value();
  }
  std::string text(const std::string& script) {
    const auto v = page(script);
    return v.is_string() ? v.get<std::string>() : std::string();
  }
  std::vector<std::string> console_errors() { return kvtest::console_errors(log()); }

  std::uint64_t window = 0;
  static inline pid_t compositor_ = -1;
};

// Where the window's element `selector` is on the screen (its centre), from xwininfo and the page.
std::pair<int, int> on_screen(Overlay& t, std::uint64_t window, const std::string& selector) {
  const auto g = geometry(window);
  const auto box = t.eval("overlay", "const r = document.querySelector(" + kv::json::dump(Value(selector)) +
                                         ").getBoundingClientRect(); return [Math.round(r.left + r.width / 2), "
                                         "Math.round(r.top + r.height / 2)]");
  if (!g || !box || !box->is_array()) return {-1, -1};
  return {g->x + (*box)[0].get<int>(), g->y + (*box)[1].get<int>()};
}

TEST_F(Overlay, TheShortcutShowsItVisibleAndFocusedAndHidesItHidden) {
  show();
  EXPECT_EQ(text("return document.visibilityState"), "visible");
  EXPECT_TRUE(wait_for([&] { return page("return document.hasFocus()") == Value(true); }));
  xdotool({"key", "ctrl+shift+f"});
  ASSERT_TRUE(wait_for([&] { return !mapped(); }, 10s));
  EXPECT_TRUE(wait_for([&] { return text("return document.visibilityState") == "hidden"; }));
  EXPECT_EQ(console_errors(), std::vector<std::string>{});
}

TEST_F(Overlay, VanishMakesThePageTransparentAtOnce) {
  show();
  const auto opacity = [&] { return text("return getComputedStyle(document.body).opacity"); };
  EXPECT_EQ(run_kvx({"emit", "overlay-vanish", "true", "--window", "overlay"}).out, "sent\n");
  EXPECT_TRUE(wait_for([&] { return opacity() == "0"; }));
  run_kvx({"emit", "overlay-vanish", "false", "--window", "overlay"});
  EXPECT_TRUE(wait_for([&] { return opacity() == "1"; }));
  run_kvx({"emit", "overlay-passive", "true", "--window", "overlay"});
  EXPECT_TRUE(wait_for([&] { return page("return document.querySelector('.recording-pill') !== null") == Value(true); }));
}

TEST_F(Overlay, DraggingTheBrandMovesThePanel) {
  show();
  ASSERT_TRUE(eval("overlay", "document.addEventListener('pointerdown', () => { window.presses = (window.presses ?? 0) + 1; }, true); return null"));
  const auto before = *geometry(window);
  const auto [x, y] = on_screen(*this, window, ".overlay-brand .product");
  ASSERT_GT(x, 0);
  xdotool({"mousemove", std::to_string(x), std::to_string(y)});
  xdotool({"mousedown", "1"});
  ASSERT_TRUE(wait_for([&] { return page("return window.presses ?? 0") == Value(1); }));
  // The window manager follows the pointer once the host has started the move: step on until it does.
  int step = 0;
  EXPECT_TRUE(wait_for([&] {
    step = std::min(step + 1, 8);
    xdotool({"mousemove", std::to_string(x + 20 * step), std::to_string(y + 12 * step)});
    const auto g = geometry(window);
    return g && g->x - before.x >= 100 && g->y - before.y >= 60;
  }, 10s)) << before.x << "," << before.y << " -> " << geometry(window)->x << "," << geometry(window)->y;
  xdotool({"mouseup", "1"});
}

TEST_F(Overlay, FitsEveryModeInFiveLanguagesAndTheShotIsTheWindowsSize) {
  show();
  for (const char* mode : {"panel", "half", "full"}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(call("set_overlay_mode", {{"mode", mode}}));
    ASSERT_TRUE(wait_for([&] {
      const auto g = geometry(window);
      const auto size = page("return [innerWidth, innerHeight]");
      return g && size.is_array() && size[0] == g->width && size[1] == g->height;
    }));
    for (const char* locale : {"en", "es", "fr", "de", "da"}) {
      SCOPED_TRACE(locale);
      page(std::string("localStorage.setItem('kvx.locale', '") + locale +
           "'); window.dispatchEvent(new CustomEvent('kvx-locale-change')); return null");
      ASSERT_TRUE(wait_for([&] { return text("return document.documentElement.lang") == locale; }));
      const auto fit = run_kvx({"fit", "overlay"});
      EXPECT_EQ(fit.out, "ok\n");
      EXPECT_EQ(fit.status, 0);
    }
    const auto g = *geometry(window);
    const auto file = dir / (std::string("overlay-") + mode + ".png");
    EXPECT_EQ(run_kvx({"shot", "overlay", file.string()}).out, std::to_string(g.width) + "x" + std::to_string(g.height) + "\n");
    EXPECT_TRUE(slurp(file).starts_with("\x89PNG\r\n\x1a\n"));
  }
  EXPECT_EQ(console_errors(), std::vector<std::string>{});
}

}  // namespace

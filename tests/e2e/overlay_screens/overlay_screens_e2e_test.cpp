// The overlay in half mode on screens below its panel's minimum size (760 x 480) and on a HiDPI
// one, in the real program over the fixture club: each test runs an X server of the screen's size
// with openbox, shows the overlay with Ctrl+Shift+F and reads it back with xwininfo, xprop and
// `kvx fit`.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "json/json.hpp"
#include "support/desktop_session.hpp"
#include "support/env_var.hpp"
#include "support/process.hpp"
#include "support/run.hpp"
#include "support/x_session.hpp"

namespace {

using kvtest::geometry;
using kvtest::run_kvx;
using kvtest::wait_for;
using kvtest::xdotool;

class OverlayOnItsOwnScreen : public kvtest::DesktopSession {
 protected:
  // Each test brings its own screen and window manager.
  static void SetUpTestSuite() {}
  static void TearDownTestSuite() {}
  // The program goes before its screen does.
  ~OverlayOnItsOwnScreen() override {
    if (pid > 0 && !kvtest::exited(pid)) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    pid = -1;
  }

  // Starts the program on a screen of `screen` (Xvfb's form) at GDK_SCALE `scale`, asks for half
  // mode and shows the overlay with the shortcut: it must take `want` and its view fit it.
  void show_half(const std::string& screen, const char* scale, const kvtest::Geometry& want) {
    std::filesystem::create_directories(data());
    std::filesystem::copy_file(KVX_FIXTURE_CLUB "/snapshot.json", data() / "snapshot.json");
    scale_.emplace("GDK_SCALE", scale);
    x_.emplace(screen + "x24");
    ASSERT_TRUE(x_->ok()) << "no X server for " << screen;
    start();
    wait_ready("overlay");
    window = xid("overlay");
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(call("set_overlay_mode", {{"mode", "half"}}));
    xdotool({"key", "ctrl+shift+f"});
    std::optional<kvtest::Geometry> g;
    EXPECT_TRUE(wait_for([&] {
      g = geometry(window);
      return g && g->mapped && g->x == want.x && g->y == want.y && g->width == want.width && g->height == want.height;
    })) << screen << " at scale " << scale << ": "
        << (g ? std::to_string(g->width) + "x" + std::to_string(g->height) + "+" + std::to_string(g->x) + "+" +
                    std::to_string(g->y)
              : std::string("no window"));
    // The view takes the window's size and fits it.
    EXPECT_TRUE(wait_for([&] {
      const auto size = eval("overlay", "return [innerWidth * devicePixelRatio, innerHeight * devicePixelRatio]");
      return size && *size == kv::json::Value::array({want.width, want.height});
    }));
    EXPECT_EQ(run_kvx({"fit", "overlay"}).out, "ok\n");
  }
  // The smallest size the window asks the window manager for, as xprop reads it.
  std::string min_size_hint() {
    const auto r = kvtest::run_program("/usr/bin/xprop", {"-id", std::to_string(window), "WM_NORMAL_HINTS"});
    const auto at = r.out.find("minimum size: ");
    return at == std::string::npos ? std::string() : r.out.substr(at + 14, r.out.find('\n', at) - at - 14);
  }

  kvtest::EnvVar display_{"DISPLAY", std::getenv("DISPLAY")};
  std::optional<kvtest::EnvVar> scale_;
  std::optional<kvtest::XSession> x_;
  std::uint64_t window = 0;
};

TEST_F(OverlayOnItsOwnScreen, HalfModeOn1280x720IsTheRightHalfAndPanelModeHasItsMinimumBack) {
  show_half("1280x720", "1", {640, 0, 640, 720});
  EXPECT_EQ(min_size_hint(), "1 by 1");
  ASSERT_TRUE(call("set_overlay_mode", {{"mode", "panel"}}));
  EXPECT_TRUE(wait_for([&] { return min_size_hint() == "760 by 480"; })) << min_size_hint();
}

TEST_F(OverlayOnItsOwnScreen, HalfModeOn1366x768IsTheRightHalf) { show_half("1366x768", "1", {683, 0, 683, 768}); }

TEST_F(OverlayOnItsOwnScreen, HalfModeOn1920x1080AtScale2IsTheRightHalf) {
  show_half("1920x1080", "2", {960, 0, 960, 1080});
}

}  // namespace

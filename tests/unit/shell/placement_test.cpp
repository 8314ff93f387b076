// Where the floating windows go: the notice strip, the side panel and the overlay's modes, on
// monitors of any position and scale (fractional scales run here, on the fake).
#include <gtest/gtest.h>

#include <cmath>

#include "platform/placement.hpp"

namespace kv::platform {
namespace {

struct Case {
  MonitorArea monitor;
  WindowGeometry expected;
};

TEST(Placement, TheToastIsCentredAtTheTopAndNeverWiderThanItsMonitor) {
  const Case cases[] = {
      {{0, 0, 1920, 1080, 1.0}, {640, 12, 640, 92}},
      {{0, 0, 2560, 1440, 1.5}, {800, 17, 960, 138}},
      {{0, 0, 3840, 2160, 2.0}, {1280, 25, 1280, 184}},
      {{0, 0, 800, 600, 1.5}, {0, 7, 800, 138}},
      {{1920, 0, 1920, 1080, 1.0}, {2560, 12, 640, 92}},
      {{-1280, -200, 1280, 1024, 1.25}, {-1040, -188, 800, 115}},
      {{0, 0, 1920, 1080, std::nan("")}, {960, 12, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.monitor.x << "," << c.monitor.y << " " << c.monitor.width << "x"
                                    << c.monitor.height << " @" << c.monitor.scale);
    EXPECT_EQ(toast_rect(c.monitor), c.expected);
  }
}

TEST(Placement, TheSidePanelTakesItsEdgeAndAtMostAThirdOfTheMonitor) {
  struct SideCase {
    MonitorArea monitor;
    const char* side;
    WindowGeometry expected;
  };
  const SideCase cases[] = {
      {{0, 0, 1920, 1080, 1.0}, "left", {14, 140, 340, 799}},
      {{0, 0, 2560, 1440, 1.5}, "right", {2029, 187, 510, 1065}},
      {{100, 50, 2560, 1440, 1.5}, "Right", {121, 237, 510, 1065}},  // only exactly "right" is right
      {{0, 0, 1280, 720, 1.5}, "left", {21, 93, 426, 532}},
      {{-1920, 0, 1920, 1080, 1.0}, "right", {-354, 140, 340, 799}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.side);
    EXPECT_EQ(missing_rect(c.monitor, c.side), c.expected);
  }
}

TEST(Placement, OverlayModes) {
  const std::optional<WindowGeometry> none;
  const MonitorArea odd{0, 0, 2561, 1440, 1.0};
  EXPECT_EQ(overlay_rect(odd, "half", none), (WindowGeometry{1280, 0, 1281, 1440}));
  EXPECT_EQ(overlay_rect({1920, 100, 1920, 1080, 2.0}, "full", none), (WindowGeometry{1920, 100, 1920, 1080}));
  EXPECT_EQ(overlay_rect({0, 0, 1280, 720, 1.5}, "panel", none), (WindowGeometry{60, 75, 1280, 720}));
  EXPECT_EQ(overlay_rect({0, 0, 1920, 1080, 1.0}, "panel", none), (WindowGeometry{40, 50, 1180, 760}));
  // A stored panel is taken as it stands, wherever it lies; half and full ignore it.
  const WindowGeometry far{-5000, 9000, 900, 600};
  EXPECT_EQ(overlay_rect({0, 0, 1920, 1080, 1.0}, "panel", far), far);
  EXPECT_EQ(overlay_rect(odd, "half", far), (WindowGeometry{1280, 0, 1281, 1440}));
}

}  // namespace
}  // namespace kv::platform

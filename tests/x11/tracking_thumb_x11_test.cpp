// The screen thumbnail on a real X display (Xvfb at 1920 x 1080, started here on a free display):
// a screen of known grey blocks reads back block by block, and the program's own window on it is
// blanked.
#include <gtest/gtest.h>
// After gtest, whose names the X headers would otherwise redefine.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>

#include "platform/linux/x11/window_capture.hpp"
#include "platform/linux/x11/window_list.hpp"
#include "support/x_session.hpp"
#include "tracking/screen_copy.hpp"
#include "wgc/capture.hpp"

namespace kv::tracking {
namespace {

// The grey of a 30 x 30 block: every cell of the thumbnail is one block.
u8 block_grey(u32 row, u32 col) { return static_cast<u8>((row * 64 + col) * 7 % 256); }

// An override-redirect window at a place whose background shows the pixels (blue, green, red,
// unused), so the server repaints it by itself.
Window show_picture(Display* d, int x, int y, u32 width, u32 height, const std::function<u8(u32, u32)>& grey) {
  const int screen = DefaultScreen(d);
  Visual* visual = DefaultVisual(d, screen);
  const int depth = DefaultDepth(d, screen);
  auto* data = static_cast<char*>(std::malloc(std::size_t{width} * height * 4));
  for (u32 py = 0; py < height; ++py)
    for (u32 px = 0; px < width; ++px) {
      const u8 g = grey(px, py);
      const u8 pixel[4] = {g, g, g, 0};
      std::memcpy(data + (std::size_t{py} * width + px) * 4, pixel, 4);
    }
  XImage* image = XCreateImage(d, visual, static_cast<unsigned>(depth), ZPixmap, 0, data, width, height, 32, 0);
  const Pixmap pixmap = XCreatePixmap(d, DefaultRootWindow(d), width, height, static_cast<unsigned>(depth));
  GC gc = XCreateGC(d, pixmap, 0, nullptr);
  XPutImage(d, pixmap, gc, image, 0, 0, 0, 0, width, height);
  XFreeGC(d, gc);
  XDestroyImage(image);
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  attrs.background_pixmap = pixmap;
  const Window w = XCreateWindow(d, DefaultRootWindow(d), x, y, width, height, 0, depth, InputOutput, visual,
                                 CWOverrideRedirect | CWBackPixmap, &attrs);
  XMapRaised(d, w);
  XFreePixmap(d, pixmap);
  XSync(d, False);
  return w;
}

TEST(ScreenThumbnailX11, KnownBlocksReadBackAndOwnWindowsAreBlanked) {
  kvtest::XSession session("1920x1080x24", false);
  ASSERT_TRUE(session.ok()) << "Xvfb could not start";
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  show_picture(d, 0, 0, 1920, 1080, [](u32 x, u32 y) { return block_grey(y / 30, x / 30); });
  // The program's own window over cells 10..13 x 5..7 (its edges inside cells 10, 13, 5 and 7).
  const Window own = show_picture(d, 305, 155, 110, 70, [](u32, u32) { return u8{255}; });
  wgc::lock_own_windows().windows.push_back({"toast", own});

  auto& windows = x11::x11_window_list();
  ASSERT_TRUE(kvtest::wait_for([&] {
    const auto state = windows.window_state(own);
    return state && state->visible && state->rect;
  }));
  const auto thumb = screen_copy_thumbnail(x11::x11_window_capture(), windows);
  wgc::lock_own_windows().windows.clear();
  XCloseDisplay(d);

  ASSERT_TRUE(thumb) << thumb.error();
  ASSERT_EQ(thumb->size(), thumb_size);
  for (u32 row = 0; row < thumb_height; ++row)
    for (u32 col = 0; col < thumb_width; ++col) {
      const bool blanked = col >= 10 && col < 14 && row >= 5 && row < 8;
      EXPECT_NEAR((*thumb)[row * thumb_width + col], blanked ? 0 : block_grey(row, col), blanked ? 0 : 2)
          << row << "," << col;
    }
}

}  // namespace
}  // namespace kv::tracking

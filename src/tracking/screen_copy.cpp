#include "tracking/screen_copy.hpp"

#include <vector>

#include "wgc/capture.hpp"

namespace kv::tracking {

ThumbnailResult screen_copy_thumbnail(platform::WindowCapture& capture, platform::WindowList& windows) {
  // Averaged where the backend holds the picture: one pass over the screen's pixels.
  const auto copy = capture.view_screen();
  if (!copy) return std::unexpected(std::string("scan_capture_failed"));
  std::vector<platform::WindowId> own;
  {
    const auto list = wgc::lock_own_windows();
    for (const auto& w : list.windows) own.push_back(w.id);
  }
  // Rectangles relative to the copy's top-left corner.
  std::vector<ScreenRect> rects;
  for (const auto id : own) {
    const auto state = windows.window_state(id);
    if (!state || !state->visible || !state->rect) continue;
    const auto& r = *state->rect;
    rects.push_back({r.x - copy->x, r.y - copy->y, r.x + r.width - copy->x, r.y + r.height - copy->y});
  }
  return screen_thumbnail(copy->size.width, copy->size.height, copy->pixels, rects);
}

}  // namespace kv::tracking

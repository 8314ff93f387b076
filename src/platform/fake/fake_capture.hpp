// A scripted window capture for tests: windows whose pictures are PNG frames or one grey fill,
// whose new frames come at a fixed period on the (test) clock's timeline, scripted failures, and
// a record of what was asked of it (opens, hides and shows, settles, screen copies).
// Thread-safe.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "platform/window_capture.hpp"
#include "scan/frame.hpp"

namespace kv::fake {

struct FakeCaptureWindow {
  platform::PictureSize size{640, 360};
  // Its picture: a frame of its own (its size is the window's), else `fill` in every pixel.
  std::optional<scan::CapturedFrame> picture;
  u8 fill = 0;
  bool shown = true;
  // Frames come on this grid of the clock: an opened session's first frame at the first mark
  // after the opening (without a grid: at any time after it), and, while `streaming`, a new frame
  // at every mark.
  MonoClock::duration frame_grid{};
  bool streaming = false;
};

class FakeWindowCapture final : public platform::WindowCapture {
 public:
  FakeWindowCapture();

  void set_window(platform::WindowId id, FakeCaptureWindow window);
  void remove_window(platform::WindowId id);
  // While set, every opening fails with this detail.
  void fail_opens(std::optional<std::string> detail);
  // The screen a copy shows, or the detail of its failure.
  void set_screen(std::expected<platform::ScreenPicture, std::string> screen);

  // What was asked, in order: "open ID", "hide ID", "show ID", "settle", "copy".
  std::vector<std::string> calls() const;
  // Sessions open now.
  int open_sessions() const;

  std::expected<std::unique_ptr<platform::CaptureSession>, std::string> open_session(platform::WindowId id) override;
  std::expected<platform::ScreenPicture, std::string> copy_screen() override;
  std::expected<void, std::string> exclude_from_capture(platform::WindowId id, bool on) override;
  void settle_screen() override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kv::fake

// kvx over one-frame captures on this X display:
//
//   kvx capture window ID OUT.png   one frame of the window; prints "WxH"
//   kvx capture screen OUT.png      the primary monitor; prints "WxH+X+Y"
//   kvx grab [--probe] [--window ID|none] [--recording] [--watch-frame PNG] [--own ID,...] OUT.png
//                                   a page read's frame from the best source (--probe: a game-mode
//                                   probe's, never a screen copy): {"source":S,"width":W,"height":H}
//                                   or {"error":E,"source":S}; the once-per-run line about a failed
//                                   window capture goes to the standard error stream
//
// grab's options stand in for the program's state: --window for the game's window (default: the
// game's window as found on this desktop), --recording for a recording screen recorder,
// --watch-frame for the running watch's frame, --own for the program's own windows.
#include <cstdio>
#include <string>

#include "game/game_window.hpp"
#include "kvx.hpp"
#include "platform/linux/x11/window_capture.hpp"
#include "platform/linux/x11/window_list.hpp"
#include "scan/png.hpp"
#include "wgc/capture.hpp"
#include "wgc/frame_sources.hpp"

namespace {

using namespace kv;

int run_capture(kvx::Args args);
const kvx::Subcommand capture_command{"capture", "window ID OUT.png | screen OUT.png",
                                      "capture one frame of a window, or copy the primary monitor", run_capture};

int run_capture(kvx::Args args) {
  unsigned long long id = 0;
  if (args.size() == 3 && args[0] == "window" && kvx::parse_u64(args[1], id)) {
    auto frame = wgc::capture_window_frame(id, x11::x11_window_capture());
    if (!frame) return kvx::fail(frame.error());
    if (auto written = scan::write_png_frame(args[2], *frame); !written) return kvx::fail(written.error());
    kvx::print_line(std::to_string(frame->width) + "x" + std::to_string(frame->height));
    return 0;
  }
  if (args.size() == 2 && args[0] == "screen") {
    auto copy = wgc::copy_primary_screen(x11::x11_window_capture());
    if (!copy) return kvx::fail(copy.error());
    if (auto written = scan::write_png_frame(args[1], copy->frame); !written) return kvx::fail(written.error());
    kvx::print_line(std::to_string(copy->frame.width) + "x" + std::to_string(copy->frame.height) + "+" +
                    std::to_string(copy->x) + "+" + std::to_string(copy->y));
    return 0;
  }
  return kvx::usage_error(capture_command);
}

int run_grab(kvx::Args args);
const kvx::Subcommand grab_command{
    "grab", "[--probe] [--window ID|none] [--recording] [--watch-frame PNG] [--own ID,...] OUT.png",
    "take a page read's frame from the best source, as the program would", run_grab};

// "ID,ID,...": ids in list order.
bool parse_ids(const std::string& text, std::vector<platform::WindowId>& out) {
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto comma = text.find(',', start);
    const auto part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    unsigned long long id = 0;
    if (!kvx::parse_u64(part, id)) return false;
    out.push_back(id);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
  return false;
}

int run_grab(kvx::Args args) {
  bool probe = false;
  bool recording = false;
  std::optional<std::optional<platform::WindowId>> window;
  std::optional<std::string> watch_frame;
  std::vector<platform::WindowId> own;
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    unsigned long long id = 0;
    if (a == "--probe") {
      probe = true;
    } else if (a == "--recording") {
      recording = true;
    } else if (a == "--window" && has_value) {
      const std::string& v = args[++i];
      if (v == "none") window = std::optional<platform::WindowId>();
      else if (kvx::parse_u64(v, id)) window = std::optional<platform::WindowId>(id);
      else return kvx::usage_error(grab_command);
    } else if (a == "--watch-frame" && has_value) {
      watch_frame = args[++i];
    } else if (a == "--own" && has_value) {
      if (!parse_ids(args[++i], own)) return kvx::usage_error(grab_command);
    } else if (out.empty() && !a.starts_with("--")) {
      out = a;
    } else {
      return kvx::usage_error(grab_command);
    }
  }
  if (out.empty()) return kvx::usage_error(grab_command);

  std::optional<watch::FrameAnswer> watched;
  if (watch_frame) {
    auto frame = scan::read_png_frame(*watch_frame);
    if (!frame) return kvx::fail(frame.error());
    watched = std::move(*frame);
  }
  platform::use_window_list(&x11::x11_window_list());
  wgc::FrameSources::Deps deps = wgc::FrameSources::program_deps();
  deps.capture = &x11::x11_window_capture();
  deps.latest_watch_frame = [&watched] { return std::exchange(watched, std::nullopt); };
  deps.recording_active = [recording] { return recording; };
  if (window) deps.find_game_window = [w = *window] { return w; };
  deps.own_windows = [own] { return own; };
  wgc::FrameSources sources(std::move(deps));

  auto frame = probe ? sources.grab_window_frame() : sources.grab_frame();
  if (frame) {
    if (auto written = scan::write_png_frame(out, *frame); !written) return kvx::fail(written.error());
  }
  kvx::print_line(wgc::grab_report(frame, sources.capture_source()));
  return frame ? 0 : 1;
}

}  // namespace

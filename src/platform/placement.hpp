// Where the program's floating windows go on their monitor: the notice strip at the top centre,
// the side panel at the left or right edge, and the overlay by its mode. All figures are physical
// pixels; products with the monitor's scale factor are computed in double precision, positions
// truncated toward zero and saturated to 32 bits (not-a-number as 0), sizes truncated and
// limited to 0..4,294,967,295.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/desktop.hpp"

namespace kv::platform {

// A size in physical pixels from a product with a scale: truncated, limited to 0..4,294,967,295,
// not-a-number as 0.
std::uint32_t size_of(double v);

// 640 x 92 (scaled, never wider than the monitor), centred, 1.2 % of the height down.
WindowGeometry toast_rect(const MonitorArea& m);
// 340 (scaled, at most a third of the monitor) by 74 % of the height, 14 (scaled) in from the
// left edge, or from the right edge for exactly "right"; 13 % of the height down.
WindowGeometry missing_rect(const MonitorArea& m, std::string_view side);
// "full": the monitor; "half": its right half (an odd pixel to the overlay); any other mode
// (panel): the stored rectangle as it stands, else 1180 x 760 (scaled, at most the monitor) at
// 40, 50 (scaled) from the monitor's corner.
WindowGeometry overlay_rect(const MonitorArea& m, std::string_view mode, const std::optional<WindowGeometry>& panel);

// Sizes, then moves the window; failures are ignored.
void place_window(Desktop& desktop, std::string_view label, const WindowGeometry& r);
// The same on the window's current monitor; nothing changes when no monitor is known. Each
// answers the rectangle it gave the window.
std::optional<WindowGeometry> place_toast_window(Desktop& desktop);
std::optional<WindowGeometry> place_missing_window(Desktop& desktop, std::string_view side);
std::optional<WindowGeometry> apply_overlay_mode(Desktop& desktop, std::string_view mode,
                                             const std::optional<WindowGeometry>& panel);

}  // namespace kv::platform

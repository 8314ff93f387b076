/*
 * Computes where the toast, missing and overlay windows go from their monitor's area and scale,
 * then sizes and moves each window through Desktop. The rectangle functions only compute; the
 * place_ functions look up the window's monitor by its label, build the rectangle, apply it and
 * return it, and do nothing when the monitor is unknown.
 */
#include "platform/placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kv::platform {

namespace {

std::int32_t offset_of(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<std::int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

// monitor corner + offset, saturated.
std::int32_t at(std::int32_t base, std::int64_t offset) {
  // The sum is taken in 64 bits, so a corner near the 32-bit limit plus a large offset saturates
  // instead of wrapping.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{base} + offset,
                                                             std::numeric_limits<std::int32_t>::min(),
                                                             std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::uint32_t size_of(double v) {
  // The negated test also sends not-a-number, zero and negative products to 0.
  if (!(v > 0)) return 0;
  return static_cast<std::uint32_t>(std::min(std::trunc(v), 4294967295.0));
}

WindowGeometry toast_rect(const MonitorArea& m) {
  WindowGeometry r;
  r.width = std::min(m.width, size_of(640 * m.scale));
  r.height = size_of(92 * m.scale);
  // The width is capped at the monitor's, so the difference is never negative: at scale 1.5 on a
  // 1280-wide monitor the strip is 960 wide and starts 160 from the left.
  r.x = at(m.x, (std::int64_t{m.width} - r.width) / 2);
  r.y = at(m.y, offset_of(m.height * 0.012));
  return r;
}

WindowGeometry missing_rect(const MonitorArea& m, std::string_view side) {
  WindowGeometry r;
  // At scale 2 on a 1920-wide monitor, 680 gives way to the third, 640.
  r.width = std::min(size_of(340 * m.scale), m.width / 3);
  r.height = size_of(0.74 * m.height);
  const std::int64_t margin = offset_of(14 * m.scale);
  r.x = side == "right" ? at(m.x, std::int64_t{m.width} - margin - r.width) : at(m.x, margin);
  r.y = at(m.y, offset_of(0.13 * m.height));
  return r;
}

WindowGeometry overlay_rect(const MonitorArea& m, std::string_view mode, const std::optional<WindowGeometry>& panel) {
  if (mode == "full") return {m.x, m.y, m.width, m.height};
  // An odd width of 1281 puts the overlay 640 in and makes it 641 wide.
  if (mode == "half") return {at(m.x, m.width / 2), m.y, m.width - m.width / 2, m.height};
  if (panel) return *panel;
  return {at(m.x, offset_of(40 * m.scale)), at(m.y, offset_of(50 * m.scale)), std::min(m.width, size_of(1180 * m.scale)),
          std::min(m.height, size_of(760 * m.scale))};
}

void place_window(Desktop& desktop, std::string_view label, const WindowGeometry& r) {
  desktop.set_window_size(label, r.width, r.height);
  (void)desktop.set_window_position(label, r.x, r.y);
}

namespace {

template <class Rect>
std::optional<WindowGeometry> place_on_monitor(Desktop& desktop, std::string_view label, Rect&& rect_for) {
  const auto m = desktop.monitor_area(label);
  if (!m) return std::nullopt;
  const WindowGeometry r = rect_for(*m);
  place_window(desktop, label, r);
  return r;
}

}  // namespace

std::optional<WindowGeometry> place_toast_window(Desktop& desktop) {
  return place_on_monitor(desktop, "toast", [](const MonitorArea& m) { return toast_rect(m); });
}

std::optional<WindowGeometry> place_missing_window(Desktop& desktop, std::string_view side) {
  return place_on_monitor(desktop, "missing", [&](const MonitorArea& m) { return missing_rect(m, side); });
}

std::optional<WindowGeometry> apply_overlay_mode(Desktop& desktop, std::string_view mode,
                                             const std::optional<WindowGeometry>& panel) {
  return place_on_monitor(desktop, "overlay", [&](const MonitorArea& m) {
    // The minimum size bounds the user's own resizing of the panel; half and full take their
    // share of the monitor whatever it comes to (half of a 1280-wide monitor is 640).
    desktop.set_min_size_enabled("overlay", mode != "half" && mode != "full");
    return overlay_rect(m, mode, panel);
  });
}

}  // namespace kv::platform

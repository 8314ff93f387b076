// kvx place KIND X,Y,W,H,SCALE [PX,PY,PW,PH]: where a floating window goes on a monitor (position,
// size, scale factor), as {"height","width","x","y"}. KIND: toast, missing:SIDE, overlay:MODE; the
// last argument is a stored panel rectangle for the overlay.
#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include "json/json.hpp"
#include "kvx.hpp"
#include "platform/placement.hpp"

namespace {

// Declared ahead so that command can hold the function defined further down.
int run(kvx::Args args);
const kvx::Subcommand command{"place", "toast|missing:SIDE|overlay:MODE X,Y,W,H,SCALE [PX,PY,PW,PH]",
                              "print where a floating window goes on that monitor", run};

// Splits at every comma and keeps empty pieces. "1,,2" gives three parts, "" gives one empty part,
// and a trailing comma gives a trailing empty part, which number then rejects.
std::vector<std::string_view> split(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto comma = s.find(',');
    parts.push_back(s.substr(0, comma));
    if (comma == std::string_view::npos) return parts;
    s.remove_prefix(comma + 1);
  }
}

// Succeeds only when from_chars reads the whole text without error, so "12px", "" and " 12" all
// fail.
template <class T>
bool number(std::string_view s, T& out) {
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// X,Y,W,H and, when wanted, a fifth part: the scale.
bool rect(std::string_view text, kv::platform::WindowGeometry& r, double* scale) {
  const auto parts = split(text);
  // The count must match exactly: five parts for the monitor, which carries a scale, and four for
  // the panel. So "0,0,1920,1080" with no scale is refused as a monitor.
  if (parts.size() != (scale ? 5u : 4u)) return false;
  if (!number(parts[0], r.x) || !number(parts[1], r.y) || !number(parts[2], r.width) || !number(parts[3], r.height))
    return false;
  // With no scale pointer, the four numbers are enough. A scale of 0, a negative one, or one that
  // reads as infinity or NaN is refused.
  return !scale || (number(parts[4], *scale) && std::isfinite(*scale) && *scale > 0);
}

int run(kvx::Args args) {
  // KIND and the monitor are required, and the panel rectangle is optional.
  if (args.size() < 2 || args.size() > 3) return kvx::usage_error(command);
  kv::platform::WindowGeometry area;
  double scale = 1.0;
  if (!rect(args[1], area, &scale)) return kvx::usage_error(command);
  const kv::platform::MonitorArea monitor{area.x, area.y, area.width, area.height, scale};
  std::optional<kv::platform::WindowGeometry> panel;
  if (args.size() == 3) {
    // emplace makes panel present before parsing. A failed parse returns at once, so a half-filled
    // panel is never used.
    if (!rect(args[2], panel.emplace(), nullptr)) return kvx::usage_error(command);
  }
  const std::string_view kind = args[0];
  kv::platform::WindowGeometry placed;
  // A panel is accepted only for overlay; toast or missing with a third argument ends in the usage
  // error. substr(8) drops the eight-character "missing:" or "overlay:" prefix, so a bare
  // "overlay:" passes an empty mode.
  if (kind == "toast" && !panel) placed = kv::platform::toast_rect(monitor);
  else if (kind.starts_with("missing:") && !panel) placed = kv::platform::missing_rect(monitor, kind.substr(8));
  else if (kind.starts_with("overlay:")) placed = kv::platform::overlay_rect(monitor, kind.substr(8), panel);
  else return kvx::usage_error(command);
  // The members are written in alphabetical order.
  kvx::print_line(kv::json::dump(
      {{"height", placed.height}, {"width", placed.width}, {"x", placed.x}, {"y", placed.y}}));
  return 0;
}

}  // namespace

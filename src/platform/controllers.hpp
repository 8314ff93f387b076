// Game controllers: which are connected, and what the user does with them. Buttons go by the
// names of the SDL game-controller mapping database, so a controller's own layout never leaks
// past the backend; the triggers count as buttons; of the axes only the right stick's vertical
// one is reported, as a position from -1 (down) to 1 (up).
//
// Threads: one thread owns a backend. It opens it and takes its events; nothing else calls it.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::platform {

// The mapping database's buttons in its own order, then the two triggers.
enum class PadButton : std::uint8_t {
  a, b, x, y, back, guide, start, leftstick, rightstick, leftshoulder, rightshoulder,
  dpup, dpdown, dpleft, dpright, misc1, paddle1, paddle2, paddle3, paddle4, touchpad,
  lefttrigger, righttrigger,
};

inline constexpr std::array<std::string_view, 23> pad_button_names = {
    "a",          "b",         "x",      "y",      "back",     "guide",   "start",   "leftstick",
    "rightstick", "leftshoulder", "rightshoulder", "dpup", "dpdown", "dpleft",  "dpright", "misc1",
    "paddle1",    "paddle2",   "paddle3", "paddle4", "touchpad", "lefttrigger", "righttrigger",
};

constexpr std::string_view pad_button_name(PadButton b) { return pad_button_names[static_cast<std::size_t>(b)]; }
std::optional<PadButton> pad_button_from_name(std::string_view name);

// The mapping database's axes, in its order.
enum class PadAxis : std::uint8_t { leftx, lefty, rightx, righty, lefttrigger, righttrigger };
inline constexpr std::array<std::string_view, 6> pad_axis_names = {"leftx",  "lefty",       "rightx",
                                                                   "righty", "lefttrigger", "righttrigger"};
std::optional<PadAxis> pad_axis_from_name(std::string_view name);

// A connected controller.
struct PadDevice {
  std::uint32_t id = 0;   // the library's id of this connection
  std::string name;       // as the library reports it
  std::uint16_t vendor = 0;  // USB vendor id; 0: unknown
  std::string guid;       // the mapping database's id for this kind of controller
};

struct ControllerEvent {
  enum class Kind : std::uint8_t { connected, disconnected, button_down, button_up, right_y };
  Kind kind = Kind::connected;
  PadDevice device;  // connected: the whole device; otherwise its id alone
  PadButton button = PadButton::a;
  float value = 0;   // right_y: the new position
};

// Something done to a virtual controller, which the library treats as a real one: for tests,
// benchmarks and `kvx`. Raw values are the library's own (an axis from -32768 to 32767, a
// trigger at rest at -32768).
struct VirtualPadAction {
  enum class Kind : std::uint8_t { attach, button, axis, detach };
  Kind kind = Kind::attach;
  std::string name;            // attach
  std::uint16_t vendor = 0;    // attach
  std::uint16_t product = 0;   // attach
  PadButton button = PadButton::a;  // button
  bool down = false;           // button
  PadAxis axis = PadAxis::leftx;  // axis
  std::int16_t raw = 0;        // axis
};

// The right stick's raw vertical value (the library's, growing downward) as a position that
// grows upward, within [-1, 1].
constexpr float right_y_from_raw(int raw) {
  const float v = -static_cast<float>(raw) / 32767.0f;
  return v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v;
}

class ControllerEvents {
 public:
  virtual ~ControllerEvents() = default;

  // Starts the library on the calling thread, which owns it from then on, and opens the
  // controllers already connected. The error names the library and gives its own text.
  virtual std::expected<void, std::string> open() = 0;
  // The connected controllers, in the order they were opened.
  virtual std::vector<PadDevice> connected() const = 0;
  // Takes the next pending event; none when none is left. A controller joins or leaves
  // `connected` as its event is taken.
  virtual std::optional<ControllerEvent> next_event() = 0;

  // Acts on the virtual controller attached last (attach makes a new one); its events follow.
  virtual std::expected<void, std::string> drive_virtual(const VirtualPadAction& action) = 0;
};

}  // namespace kv::platform

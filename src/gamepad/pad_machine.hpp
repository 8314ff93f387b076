// The controller's gestures: the View button's tap, double tap and hold, the navigation
// buttons, the right stick, and which controller is connected. The machine sees only the
// controller events and the monotonic clock; what it decides goes out as log lines and
// `PadEvent`s through a `PadOutput`, so the same machine drives the program, `kvx pad` and the
// tests.
//
// Threads: a machine belongs to the thread that owns the controllers. The stored controller
// info is read from any thread under its own lock.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/types.hpp"
#include "json/json.hpp"
#include "platform/controllers.hpp"

namespace kv::gamepad {

// The connected controller, and the kind of glyphs the interface draws for it.
struct ControllerInfo {
  std::string name;
  std::string kind;  // "xbox", "playstation" or "other"
  bool operator==(const ControllerInfo&) const = default;
};
void put(json::Writer& w, const ControllerInfo& info);
// {"name":…,"kind":…}
std::string controller_info_json(const ControllerInfo& info);
// The JSON of a stored value: the object, or null.
std::string controller_json(const std::optional<ControllerInfo>& info);

// The kind by the USB vendor id, else by keywords in the lower-cased name.
std::string_view kind_of_controller(std::string_view name, u16 vendor);

// The stored controller info: written by the controller thread, read by anyone.
class ControllerSlot {
 public:
  std::optional<ControllerInfo> get() const;
  // Stores value; answers whether it differs from what was stored.
  bool replace(std::optional<ControllerInfo> value);

 private:
  mutable std::mutex mutex_;
  std::optional<ControllerInfo> value_;
};

// The program's one slot.
ControllerSlot& stored_controller();
// A copy of the connected controller's info; none when no controller is connected.
std::optional<ControllerInfo> current_controller();

// Recomputes the slot from the first connected controller; answers whether it changed.
bool controller_kind(const platform::ControllerEvents& controllers, ControllerSlot& slot);

// An action for the main thread.
struct PadEvent {
  enum class Kind : u8 { ToggleOverlay, ToggleMissing, Nav, Scroll, ControllerChanged };
  Kind kind = Kind::ToggleOverlay;
  std::string_view action;  // Nav: one of the nine static action texts
  f32 value = 0;            // Scroll: the right stick's position, up positive
};
std::string_view pad_event_name(PadEvent::Kind kind);

// Where the machine's decisions go.
class PadOutput {
 public:
  virtual ~PadOutput() = default;
  virtual void log(std::string_view line) = 0;
  virtual void post(const PadEvent& event) = 0;
};

// Rounds run this far apart.
inline constexpr Millis pad_round{30};

class PadMachine {
 public:
  PadMachine(platform::ControllerEvents& controllers, PadOutput& out, ControllerSlot& slot);

  // After the library has opened: logs the controllers already connected and stores the first
  // one's info, without an event.
  void start();
  // One event, at the monotonic clock's time now.
  void handle(const platform::ControllerEvent& event);
  // Takes the pending events in order until none is left.
  void take_events();
  // The round's hold check and scroll step, after its events.
  void hold_and_scroll();

 private:
  void button_down(platform::PadButton button, MonoTime now);
  void view_down(MonoTime now);
  void view_up(MonoTime now);

  platform::ControllerEvents& controllers_;
  PadOutput& out_;
  ControllerSlot& slot_;
  f32 right_y_ = 0;
  std::optional<MonoTime> view_down_at_;
  std::optional<MonoTime> last_tap_at_;
  bool view_consumed_ = false;
};

}  // namespace kv::gamepad

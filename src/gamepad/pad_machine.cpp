/*
 * Implements the gesture machine and the stored controller info. Each round, take_events feeds
 * every pending controller event to handle, which stamps it with mono_now and routes button, stick
 * and connection changes. hold_and_scroll then checks the View hold and posts a Scroll while the
 * stick is outside its dead zone. The View button's state lives in view_down_at_, last_tap_at_ and
 * view_consumed_, where consumed marks a press that has already produced an event. Connection
 * changes recompute the slot from the first connected controller and post ControllerChanged only
 * when the slot's value changed.
 */
#include "gamepad/pad_machine.hpp"

#include <cmath>

#include "base/held_buttons.hpp"
#include "base/unicode.hpp"

namespace kv::gamepad {

using platform::ControllerEvent;
using platform::PadButton;

namespace {

// View timings: holding 700 ms toggles the overlay, a release before 450 ms is a tap, and a press
// up to 500 ms after a tap is a double tap.
constexpr Millis hold_time{700};
constexpr Millis tap_limit{450};
constexpr u64 double_tap_ms = 500;
// A right-stick position whose magnitude is at or below this posts no Scroll.
constexpr f32 scroll_threshold = 0.15f;

// Matched as substrings of the fully lower-cased name. The PlayStation list is tried first, so a
// name holding words from both lists counts as playstation.
constexpr std::u32string_view playstation_words[] = {U"dualsense", U"dualshock", U"ps4", U"ps5", U"playstation", U"sony"};
constexpr std::u32string_view xbox_words[] = {U"xbox", U"xinput", U"microsoft"};

// Truncates toward zero, to whole milliseconds.
u64 whole_ms(MonoClock::duration d) { return static_cast<u64>(std::chrono::duration_cast<Millis>(d).count()); }

// The way the log has always written an optional: Some(n) or None.
std::string optional_text(std::optional<u64> n) { return n ? "Some(" + std::to_string(*n) + ")" : "None"; }

// The action of a navigation button; empty for the rest.
std::string_view nav_action(PadButton b) {
  // Nine buttons map to the nine actions. back never gets here, because button_down routes it to
  // view_down; every other button gives an empty view, which posts nothing.
  switch (b) {
    case PadButton::a: return "select";
    case PadButton::b: return "back";
    case PadButton::x: return "info";
    case PadButton::leftshoulder: return "prev_category";
    case PadButton::rightshoulder: return "next_category";
    case PadButton::dpup: return "up";
    case PadButton::dpdown: return "down";
    case PadButton::dpleft: return "left";
    case PadButton::dpright: return "right";
    default: return {};
  }
}

}  // namespace

void put(json::Writer& w, const ControllerInfo& info) {
  w.begin_object();
  w.member("name", info.name);
  w.member("kind", info.kind);
  w.end_object();
}

std::string controller_info_json(const ControllerInfo& info) { return json::to_string(info); }

std::string controller_json(const std::optional<ControllerInfo>& info) { return json::to_string(info); }

// Example: vendor 0x054C answers playstation whatever the name. Vendor 0 with the name "Wireless
// XBOX Pad" lowers to text that holds xbox and answers xbox.
std::string_view kind_of_controller(std::string_view name, u16 vendor) {
  if (vendor == 0x045E) return "xbox";
  if (vendor == 0x054C) return "playstation";
  // lower_full works on code points, so the keyword search runs on u32 strings.
  const std::u32string lower = lower_full(name);
  const auto holds_any = [&](const auto& words) {
    for (const auto word : words)
      if (lower.find(word) != std::u32string::npos) return true;
    return false;
  };
  if (holds_any(playstation_words)) return "playstation";
  if (holds_any(xbox_words)) return "xbox";
  return "other";
}

std::optional<ControllerInfo> ControllerSlot::get() const {
  std::lock_guard lock(mutex_);
  return value_;
}

bool ControllerSlot::replace(std::optional<ControllerInfo> value) {
  std::lock_guard lock(mutex_);
  // Compared before the move, so replacing none with none, or info with equal info, answers false.
  const bool changed = value != value_;
  value_ = std::move(value);
  return changed;
}

ControllerSlot& stored_controller() {
  static ControllerSlot slot;
  return slot;
}

std::optional<ControllerInfo> current_controller() { return stored_controller().get(); }

bool controller_kind(const platform::ControllerEvents& controllers, ControllerSlot& slot) {
  std::optional<ControllerInfo> now;
  const auto list = controllers.connected();
  // Only the first entry of connected() counts; an empty list stores none.
  if (!list.empty()) now = ControllerInfo{list.front().name, std::string(kind_of_controller(list.front().name, list.front().vendor))};
  return slot.replace(std::move(now));
}

std::string_view pad_event_name(PadEvent::Kind kind) {
  switch (kind) {
    case PadEvent::Kind::ToggleOverlay: return "ToggleOverlay";
    case PadEvent::Kind::ToggleMissing: return "ToggleMissing";
    case PadEvent::Kind::Nav: return "Nav";
    case PadEvent::Kind::Scroll: return "Scroll";
    case PadEvent::Kind::ControllerChanged: return "ControllerChanged";
  }
  return {};
}

PadMachine::PadMachine(platform::ControllerEvents& controllers, PadOutput& out, ControllerSlot& slot)
    : controllers_(controllers), out_(out), slot_(slot) {}

void PadMachine::start() {
  // Logs every connected device but stores only the first. It posts no ControllerChanged and drops
  // the slot's answer.
  for (const auto& device : controllers_.connected()) out_.log("pad: " + device.name + " connected");
  (void)controller_kind(controllers_, slot_);
  // Resets the View and stick state, so a machine that starts again has no press or tap pending.
  right_y_ = 0;
  view_down_at_.reset();
  last_tap_at_.reset();
  view_consumed_ = false;
}

void PadMachine::take_events() {
  while (auto event = controllers_.next_event()) handle(*event);
}

void PadMachine::handle(const ControllerEvent& event) {
  // One timestamp per event, taken when the event is handled, so the gesture timings are measured
  // at round granularity.
  const MonoTime now = mono_now();
  switch (event.kind) {
    case ControllerEvent::Kind::button_down:
      count_button_pressed();
      button_down(event.button, now);
      break;
    case ControllerEvent::Kind::button_up:
      count_button_released();
      // Only View's release matters; every other button acts on its press.
      if (event.button == PadButton::back) view_up(now);
      break;
    case ControllerEvent::Kind::right_y:
      right_y_ = event.value;
      break;
    case ControllerEvent::Kind::connected:
      out_.log("pad: " + event.device.name + " connected");
      // Posted only when the first connected controller's stored info changed.
      if (controller_kind(controllers_, slot_)) out_.post({PadEvent::Kind::ControllerChanged});
      break;
    case ControllerEvent::Kind::disconnected: {
      // Clears the stick and View state so that a press in progress cannot become a hold or a tap
      // after the controller is gone.
      clear_held_buttons();
      const bool changed = controller_kind(controllers_, slot_);
      right_y_ = 0;
      view_down_at_.reset();
      last_tap_at_.reset();
      view_consumed_ = false;
      if (changed) out_.post({PadEvent::Kind::ControllerChanged});
      break;
    }
  }
}

void PadMachine::button_down(PadButton button, MonoTime now) {
  // View never produces a Nav action.
  if (button == PadButton::back) return view_down(now);
  if (const auto action = nav_action(button); !action.empty()) out_.post({PadEvent::Kind::Nav, action});
}

void PadMachine::view_down(MonoTime now) {
  std::optional<u64> since_tap;
  bool double_tap = false;
  // Each new press starts unconsumed unless it completes a double tap.
  view_consumed_ = false;
  if (last_tap_at_) {
    since_tap = whole_ms(now - *last_tap_at_);
    // Example: a tap released at t = 1000 and a press at 1400 give since_tap 400 ≤ 500, a double
    // tap. ToggleMissing is posted and the press is consumed, so it can become neither a hold nor
    // a tap. A press at 1600 gives 600, which posts nothing and begins a fresh gesture.
    if (*since_tap <= double_tap_ms) {
      double_tap = true;
      view_consumed_ = true;
      // Clearing the tap stops a third quick press from counting as another double tap.
      last_tap_at_.reset();
    }
  }
  out_.log("pad: View down (since last tap " + optional_text(since_tap) + " ms) → " +
           (double_tap ? "Some(ToggleMissing)" : "None"));
  // Set even for a double tap, so its release logs a held time.
  view_down_at_ = now;
  if (double_tap) out_.post({PadEvent::Kind::ToggleMissing});
}

void PadMachine::view_up(MonoTime now) {
  std::optional<u64> held;
  // A release with no recorded press, such as one after a disconnect, only logs None.
  if (view_down_at_) {
    held = whole_ms(now - *view_down_at_);
    // Example: down at 0 and up at 300 give a tap at 300 that a later press can pair with. Down at
    // 0 and up at 800 clear the tap, because the hold at 700 consumed the press.
    if (!view_consumed_ && now - *view_down_at_ < tap_limit) last_tap_at_ = now;
    else last_tap_at_.reset();
  }
  out_.log("pad: View up after " + optional_text(held) + " ms");
  view_down_at_.reset();
}

void PadMachine::hold_and_scroll() {
  // Checked once per round, so the hold fires on the first round at or after 700 ms.
  // view_consumed_ limits it to one toggle per press.
  if (view_down_at_ && !view_consumed_ && mono_now() - *view_down_at_ >= hold_time) {
    out_.log("pad: View held → ToggleOverlay");
    out_.post({PadEvent::Kind::ToggleOverlay});
    view_consumed_ = true;
  }
  // Posted every round while the stick stays out, so the main thread receives a stream of Scroll
  // events that carry the latest position.
  if (std::fabs(right_y_) > scroll_threshold) out_.post({PadEvent::Kind::Scroll, {}, right_y_});
}

}  // namespace kv::gamepad

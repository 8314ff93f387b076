/*
 * Turns SDL2 game controller input into ControllerEvents and drives virtual controllers. open()
 * starts SDL's controller subsystem and opens the controllers present. next_event() polls SDL's
 * queue, translating arrivals, removals, buttons, the right stick's vertical axis and the
 * triggers, and drops other events. open_ keeps each opened controller by SDL instance id along
 * with its trigger state. drive_virtual() attaches virtual joysticks and drives or detaches the
 * last one attached.
 */
#include "platform/sdl/sdl_controllers.hpp"

#include <SDL2/SDL.h>

#include <algorithm>

namespace kv::sdl {

namespace {

using platform::ControllerEvent;
using platform::PadButton;
using Kind = ControllerEvent::Kind;

// SDL reports triggers as axes from 0 to 32767. They count as held from half their travel and
// as let go below a quarter, so a trigger resting near the middle does not chatter.
constexpr Sint16 trigger_press = 16384;
// A trigger at 20000 goes down; it stays held while it eases to 10000, and goes up only below
// 8192, at 5000 say.
constexpr Sint16 trigger_release = 8192;

// PadButton shares SDL's button numbering below lefttrigger, so button indices are cast straight
// across, and the two triggers come after the last SDL button.
static_assert(SDL_CONTROLLER_BUTTON_MAX == static_cast<int>(PadButton::lefttrigger),
              "the mapping database's buttons precede the triggers");

std::string sdl_error(std::string_view what) { return std::string(what) + ": " + SDL_GetError(); }

// One opened controller: instance matches the which field of later SDL events, and trigger_held is
// indexed 0 for the left trigger and 1 for the right.
struct Open {
  SDL_JoystickID instance = -1;
  SDL_GameController* controller = nullptr;
  platform::PadDevice device;
  bool trigger_held[2] = {false, false};
};

class SdlControllers final : public platform::ControllerEvents {
 public:
  ~SdlControllers() override {
    // Without a successful open(), SDL was never started, so there is nothing to close or quit.
    if (!started_) return;
    for (SDL_Joystick* j : virtual_) SDL_JoystickClose(j);
    for (auto& o : open_) SDL_GameControllerClose(o.controller);
    SDL_Quit();
  }

  std::expected<void, std::string> open() override {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) return std::unexpected(sdl_error("SDL2 game controller"));
    started_ = true;
    // Failures are ignored, and open_device skips devices that are not game controllers.
    for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i) (void)open_device(i);
    return {};
  }

  std::vector<platform::PadDevice> connected() const override {
    std::vector<platform::PadDevice> out;
    out.reserve(open_.size());
    for (const auto& o : open_) out.push_back(o.device);
    return out;
  }

  std::optional<ControllerEvent> next_event() override {
    SDL_Event e;
    // Events that translate drops are consumed and skipped, so each call answers at most one
    // event, or none once the queue is empty.
    while (SDL_PollEvent(&e)) {
      if (auto event = translate(e)) return event;
    }
    return std::nullopt;
  }

  std::expected<void, std::string> drive_virtual(const platform::VirtualPadAction& action) override {
    using A = platform::VirtualPadAction::Kind;
    if (action.kind == A::attach) return attach_virtual(action);
    // Button, axis and detach all act on the most recently attached virtual controller.
    if (virtual_.empty()) return std::unexpected(std::string("no virtual controller"));
    SDL_Joystick* j = virtual_.back();
    switch (action.kind) {
      case A::button:
        // Triggers are axes of a virtual controller, so they have no virtual button.
        if (action.button >= PadButton::lefttrigger) return std::unexpected(std::string("a trigger is an axis"));
        if (SDL_JoystickSetVirtualButton(j, static_cast<int>(action.button), action.down ? 1 : 0) != 0)
          return std::unexpected(sdl_error("virtual button"));
        return {};
      case A::axis:
        if (SDL_JoystickSetVirtualAxis(j, static_cast<int>(action.axis), action.raw) != 0)
          return std::unexpected(sdl_error("virtual axis"));
        return {};
      case A::detach: {
        // The instance id is taken before the handle is closed; detaching needs a device index,
        // found by scanning for that id.
        const SDL_JoystickID id = SDL_JoystickInstanceID(j);
        SDL_JoystickClose(j);
        virtual_.pop_back();
        for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i) {
          if (SDL_JoystickGetDeviceInstanceID(i) == id) {
            if (SDL_JoystickDetachVirtual(i) != 0) return std::unexpected(sdl_error("detach"));
            return {};
          }
        }
        return std::unexpected(std::string("the virtual controller is gone"));
      }
      case A::attach: break;
    }
    return {};
  }

 private:
  // A virtual controller with every button and axis of the mapping database, in its order, so
  // SDL's automatic mapping binds button i to the database's button i.
  std::expected<void, std::string> attach_virtual(const platform::VirtualPadAction& action) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.vendor_id = action.vendor;
    desc.product_id = action.product;
    desc.name = action.name.c_str();
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) return std::unexpected(sdl_error("virtual controller"));
    SDL_Joystick* j = SDL_JoystickOpen(index);
    if (!j) {
      const std::string error = sdl_error("virtual controller");
      // A device that attached but would not open is detached again, so none is left behind
      // without a handle.
      SDL_JoystickDetachVirtual(index);
      return std::unexpected(error);
    }
    virtual_.push_back(j);
    return {};
  }

  Open* find(SDL_JoystickID instance) {
    const auto it = std::ranges::find(open_, instance, &Open::instance);
    return it == open_.end() ? nullptr : &*it;
  }

  // Opens the game controller at a device index; null when it is open already or cannot open.
  Open* open_device(int index) {
    if (!SDL_IsGameController(index)) return nullptr;
    // An added event for a controller already open gives no second entry and no second connected
    // event.
    if (find(SDL_JoystickGetDeviceInstanceID(index))) return nullptr;
    SDL_GameController* c = SDL_GameControllerOpen(index);
    if (!c) return nullptr;
    Open o;
    o.controller = c;
    SDL_Joystick* j = SDL_GameControllerGetJoystick(c);
    o.instance = SDL_JoystickInstanceID(j);
    // The device id is the instance id, which later button, axis and removal events carry.
    o.device.id = static_cast<std::uint32_t>(o.instance);
    const char* name = SDL_GameControllerName(c);
    o.device.name = name ? name : "";
    o.device.vendor = SDL_GameControllerGetVendor(c);
    char guid[33] = {};
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(j), guid, sizeof guid);
    o.device.guid = guid;
    open_.push_back(std::move(o));
    return &open_.back();
  }

  std::optional<ControllerEvent> translate(const SDL_Event& e) {
    switch (e.type) {
      case SDL_CONTROLLERDEVICEADDED:
        // For an added event, which is a device index; for a removal, it is an instance id.
        if (Open* o = open_device(e.cdevice.which)) return ControllerEvent{Kind::connected, o->device};
        return std::nullopt;
      case SDL_CONTROLLERDEVICEREMOVED: {
        Open* o = find(e.cdevice.which);
        if (!o) return std::nullopt;
        // The event is built before erasing, since o points into open_.
        ControllerEvent out{Kind::disconnected, {o->device.id, {}, 0, {}}};
        SDL_GameControllerClose(o->controller);
        std::erase_if(open_, [&](const Open& x) { return x.instance == e.cdevice.which; });
        return out;
      }
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP:
        if (e.cbutton.button >= SDL_CONTROLLER_BUTTON_MAX) return std::nullopt;
        return ControllerEvent{e.type == SDL_CONTROLLERBUTTONDOWN ? Kind::button_down : Kind::button_up,
                               {static_cast<std::uint32_t>(e.cbutton.which), {}, 0, {}},
                               static_cast<PadButton>(e.cbutton.button)};
      case SDL_CONTROLLERAXISMOTION:
        return axis(e.caxis);
      default:
        return std::nullopt;
    }
  }

  std::optional<ControllerEvent> axis(const SDL_ControllerAxisEvent& a) {
    const platform::PadDevice id{static_cast<std::uint32_t>(a.which), {}, 0, {}};
    if (a.axis == SDL_CONTROLLER_AXIS_RIGHTY)
      return ControllerEvent{Kind::right_y, id, {}, platform::right_y_from_raw(a.value)};
    if (a.axis != SDL_CONTROLLER_AXIS_TRIGGERLEFT && a.axis != SDL_CONTROLLER_AXIS_TRIGGERRIGHT) return std::nullopt;
    Open* o = find(a.which);
    if (!o) return std::nullopt;
    const int side = a.axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT ? 0 : 1;
    const PadButton button = side == 0 ? PadButton::lefttrigger : PadButton::righttrigger;
    // The reference writes the held state back into the controller's entry, where the next motion
    // event of that trigger finds it.
    bool& held = o->trigger_held[side];
    if (!held && a.value >= trigger_press) {
      held = true;
      return ControllerEvent{Kind::button_down, id, button};
    }
    if (held && a.value < trigger_release) {
      held = false;
      return ControllerEvent{Kind::button_up, id, button};
    }
    return std::nullopt;
  }

  bool started_ = false;
  std::vector<Open> open_;
  // Used as a stack: the last one attached is the one driven.
  std::vector<SDL_Joystick*> virtual_;
};

}  // namespace

std::unique_ptr<platform::ControllerEvents> make_sdl_controllers() { return std::make_unique<SdlControllers>(); }

}  // namespace kv::sdl

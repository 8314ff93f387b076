// The SDL backend against SDL's own virtual controllers, in-process: no display, no /dev/uinput.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/types.hpp"
#include "platform/sdl/sdl_controllers.hpp"
#include "support/env_var.hpp"
#include "support/run.hpp"

namespace kv::sdl {
namespace {

using platform::ControllerEvent;
using platform::PadAxis;
using platform::PadButton;
using platform::VirtualPadAction;
using Kind = ControllerEvent::Kind;

// Drives the SDL controller backend through SDL's virtual controllers and compares whole event
// sequences as text. The small builders fill one VirtualPadAction each, after() feeds it to
// drive_virtual, and pending() drains next_event into one line per event. Each test gets its own
// backend from opened(), which expects open() to succeed before any action is driven. Virtual pads
// attached through one backend are listed by a second backend opened while the first is still
// alive. The last test runs the kvx tool's pad-list command and checks its JSON against a GUID
// read in-process.
VirtualPadAction attach(std::string name, u16 vendor, u16 product) {
  VirtualPadAction a;
  a.kind = VirtualPadAction::Kind::attach;
  a.name = std::move(name);
  a.vendor = vendor;
  a.product = product;
  return a;
}
VirtualPadAction button(PadButton b, bool down) {
  VirtualPadAction a;
  a.kind = VirtualPadAction::Kind::button;
  a.button = b;
  a.down = down;
  return a;
}
VirtualPadAction axis(PadAxis x, std::int16_t raw) {
  VirtualPadAction a;
  a.kind = VirtualPadAction::Kind::axis;
  a.axis = x;
  a.raw = raw;
  return a;
}
VirtualPadAction detach() {
  VirtualPadAction a;
  a.kind = VirtualPadAction::Kind::detach;
  return a;
}

// The pending events, as text.
std::vector<std::string> pending(platform::ControllerEvents& pads) {
  std::vector<std::string> out;
  // Drains until next_event returns nothing, so the result holds every event queued since the last
  // drain.
  while (auto e = pads.next_event()) {
    switch (e->kind) {
      // The vendor is printed in decimal, so vendor 0x2DC8 reads as "11720" in the expectations
      // below.
      case Kind::connected: out.push_back("connected " + e->device.name + " " + std::to_string(e->device.vendor)); break;
      case Kind::disconnected: out.push_back("disconnected"); break;
      case Kind::button_down: out.push_back("down " + std::string(platform::pad_button_name(e->button))); break;
      case Kind::button_up: out.push_back("up " + std::string(platform::pad_button_name(e->button))); break;
      // A centred axis can report -0.0, which compares equal to 0 and is replaced by 0.0f, so it
      // prints "0.000000" and not "-0.000000".
      case Kind::right_y: out.push_back("right_y " + std::to_string(e->value == 0 ? 0.0f : e->value)); break;
    }
  }
  return out;
}

// The events an action brings.
std::vector<std::string> after(platform::ControllerEvents& pads, const VirtualPadAction& action) {
  // A failed action is only recorded as a failed expectation; whatever events are already queued
  // are still returned.
  EXPECT_TRUE(pads.drive_virtual(action).has_value());
  return pending(pads);
}

using Lines = std::vector<std::string>;

std::unique_ptr<platform::ControllerEvents> opened() {
  auto pads = make_sdl_controllers();
  const auto ok = pads->open();
  // The error text is shown on failure, but the backend is returned either way, so later checks in
  // the test still run.
  EXPECT_TRUE(ok.has_value()) << ok.error();
  return pads;
}

TEST(SdlControllers, AVirtualControllerConnectsPressesScrollsAndLetsGoBeforeItLeaves) {
  auto pads = opened();
  EXPECT_TRUE(pads->connected().empty());
  // One attach yields exactly one connected event, with vendor 1356 printed in decimal.
  EXPECT_EQ(after(*pads, attach("Wireless Controller", 1356, 3302)), Lines{"connected Wireless Controller 1356"});
  ASSERT_EQ(pads->connected().size(), 1u);
  EXPECT_EQ(pads->connected()[0].name, "Wireless Controller");
  // The GUID is kept as 32 characters of text, which the mapping test reuses as the first field of
  // a mapping line.
  EXPECT_EQ(pads->connected()[0].guid.size(), 32u);

  EXPECT_EQ(after(*pads, button(PadButton::back, true)), Lines{"down back"});
  EXPECT_EQ(after(*pads, button(PadButton::dpup, true)), Lines{"down dpup"});
  EXPECT_EQ(after(*pads, button(PadButton::dpup, false)), Lines{"up dpup"});
  // SDL's vertical axis grows downward; ours grows upward and stays within [-1, 1].
  EXPECT_EQ(after(*pads, axis(PadAxis::righty, -32767)), Lines{"right_y 1.000000"});
  // The opposite end flips sign: raw 32767 reports -1.
  EXPECT_EQ(after(*pads, axis(PadAxis::righty, 32767)), Lines{"right_y -1.000000"});
  // Raw -32768 lies one step past -32767 but is held at 1, so the value never leaves [-1, 1].
  EXPECT_EQ(after(*pads, axis(PadAxis::righty, -32768)), Lines{"right_y 1.000000"});
  // Only the right stick's vertical axis is reported, so moving the left stick brings no event.
  EXPECT_EQ(after(*pads, axis(PadAxis::leftx, 20000)), Lines{});
  // A trigger is held from half its travel and let go below a quarter.
  EXPECT_EQ(after(*pads, axis(PadAxis::lefttrigger, -8000)), Lines{});
  EXPECT_EQ(after(*pads, axis(PadAxis::lefttrigger, 32767)), Lines{"down lefttrigger"});
  // Measured from raw -32768, -10000 is about 0.35 of the travel: above a quarter, so the trigger
  // stays held. By the same measure -8000 is about 0.38, below half, so it never pressed.
  EXPECT_EQ(after(*pads, axis(PadAxis::lefttrigger, -10000)), Lines{});
  // At -32768 the travel is zero, below a quarter, so the trigger is released.
  EXPECT_EQ(after(*pads, axis(PadAxis::lefttrigger, -32768)), Lines{"up lefttrigger"});
  EXPECT_EQ(after(*pads, axis(PadAxis::righttrigger, 32767)), Lines{"down righttrigger"});

  // Unplugged with View, a trigger and the stick held: SDL centres and releases them first.
  EXPECT_EQ(after(*pads, detach()), (Lines{"right_y 0.000000", "up righttrigger", "up back", "disconnected"}));
  EXPECT_TRUE(pads->connected().empty());
  // Once the pad has left, driving an action fails.
  EXPECT_FALSE(pads->drive_virtual(button(PadButton::a, true)).has_value());
}

TEST(SdlControllers, ControllersPresentAtStartAreOpenedOnceInOrder) {
  auto first = opened();
  // ASSERT is used because the second backend's checks rely on both pads existing.
  ASSERT_TRUE(first->drive_virtual(attach("First Pad", 0x045E, 1)).has_value());
  ASSERT_TRUE(first->drive_virtual(attach("Second Pad", 0x054C, 2)).has_value());
  {
    // A second start sees both as present; their queued connections are not news to it.
    auto second = opened();
    // The first backend is still open here, so its two virtual pads are still attached.
    const auto list = second->connected();
    ASSERT_EQ(list.size(), 2u);
    // The list follows attach order, and the name and vendor are those given at attach.
    EXPECT_EQ(std::pair(list[0].name, list[0].vendor), std::pair(std::string("First Pad"), u16{0x045E}));
    EXPECT_EQ(std::pair(list[1].name, list[1].vendor), std::pair(std::string("Second Pad"), u16{0x054C}));
    // Pads already present at open are listed but queue no connected events.
    EXPECT_EQ(pending(*second), Lines{});
  }
}

TEST(SdlControllers, MappingsFromTheEnvironmentRemapButtons) {
  std::string guid;
  {
    auto pads = opened();
    (void)after(*pads, attach("Remap Pad", 0x2DC8, 7));
    ASSERT_EQ(pads->connected().size(), 1u);
    guid = pads->connected()[0].guid;
  }
  // The mapping swaps a and b and names the pad "Swapped Pad"; it is set before the next backend
  // is opened.
  kvtest::EnvVar config("SDL_GAMECONTROLLERCONFIG", (guid + ",Swapped Pad,a:b1,b:b0,back:b4,righty:a3,").c_str());
  auto pads = opened();
  // The connected event carries the mapped name, and the vendor 0x2DC8 is printed as 11720.
  EXPECT_EQ(after(*pads, attach("Remap Pad", 0x2DC8, 7)), Lines{"connected Swapped Pad 11720"});
  EXPECT_EQ(after(*pads, button(PadButton::a, true)), Lines{"down b"});
  EXPECT_EQ(after(*pads, button(PadButton::b, true)), Lines{"down a"});
  EXPECT_EQ(after(*pads, button(PadButton::x, true)), Lines{});  // not in the mapping
}

TEST(SdlControllers, KvxListsWhatSdlSees) {
  std::string guid;
  {
    auto pads = opened();
    (void)after(*pads, attach("Xbox Wireless Controller", 0x045E, 0x0B13));
    guid = pads->connected()[0].guid;
  }
  // The virtual pad is given as "name,vendor,product" in decimal: 1118 is 0x045E and 2835 is
  // 0x0B13, the same pad attached above, so the GUID must match.
  auto r = kvtest::run_kvx({"pad-list", "--virtual", "Xbox Wireless Controller,1118,2835"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, R"({"name":"Xbox Wireless Controller","kind":"xbox","vendor":1118,"guid":")" + guid + "\"}\n");
  // Without a product id SDL does not report the vendor either; it keeps commas out of names.
  r = kvtest::run_kvx({"pad-list", "--virtual", "Pad, with a comma,1356,0"});
  EXPECT_EQ(r.status, 0);
  // Only the last two fields are read as numbers. The comma left inside the name becomes a space,
  // so two spaces show, and this pad's kind is "other".
  EXPECT_TRUE(r.out.starts_with(R"({"name":"Pad  with a comma","kind":"other","vendor":0,"guid":")")) << r.out;
  // A missing product field, a vendor above 65535 and an unknown argument are each refused with
  // usage status 2.
  for (const auto& bad : {std::vector<std::string>{"pad-list", "--virtual", "Pad,1356"},
                          {"pad-list", "--virtual", "Pad,65536,1"}, {"pad-list", "x"}})
    EXPECT_EQ(kvtest::run_kvx(bad).status, 2);
}

}  // namespace
}  // namespace kv::sdl

// kvx pad SCRIPT: the controller's gesture machine over scripted controllers on a test clock.
// kvx pad-list [--virtual NAME,VENDOR,PRODUCT]: the controllers SDL sees.
//
// SCRIPT holds JSON lines in time order, each with "t" (ms) and one of
//   "start":[{"name":N,"vendor":V}…]  (first line only: the controllers present at start)
//   "connect":{"name":N,"vendor":V}   "disconnect":K (the K-th connected, from 0)
//   "press":B  "release":B            (the mapping database's button names)
//   "righty":F                        (the stick's position, up positive)
// Each event is handled with the clock at its t; a round (hold check, scroll) runs at every
// multiple of 30 ms, after the events up to it, until the last t. Prints {"t":T,"log":TEXT} and
// {"t":T,"post":KIND} (with "action", "value" or "controller" where the kind has one), then
// {"held":N,"controller":…|null}.
#include <cstdio>
#include <sstream>

#include "base/clock.hpp"
#include "base/fs.hpp"
#include "base/held_buttons.hpp"
#include "gamepad/pad_machine.hpp"
#include "json/json.hpp"
#include "kvx.hpp"
#include "platform/fake/fake_controllers.hpp"
#include "platform/sdl/sdl_controllers.hpp"

namespace {

using kv::gamepad::ControllerSlot;
using kv::gamepad::PadEvent;
using kv::platform::PadButton;

// One kept script line: its time and its whole JSON object. apply decides the event kind later
// from the keys.
struct Line {
  kv::u64 t = 0;
  kv::json::Value value;
};

struct Device {
  std::string name;
  kv::u16 vendor = 0;
};
// Fills a Device from a JSON object that must have both "name" and "vendor".
void get(const kv::json::Value& v, Device& d) {
  kv::json::ObjectIn in(v);
  in.required("name", d.name);
  in.required("vendor", d.vendor);
}

// A line must carry exactly one of these keys; other keys are not checked.
constexpr std::string_view event_keys[] = {"start", "connect", "disconnect", "press", "release", "righty"};

std::expected<std::vector<Line>, std::string> read_script(const std::string& text) {
  std::vector<Line> lines;
  std::istringstream in(text);
  std::string raw;
  // The number counts blank lines too, so script errors point at the file's own line.
  for (std::size_t number = 1; std::getline(in, raw); ++number) {
    if (raw.find_first_not_of(" \t\r") == std::string::npos) continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    auto value = kv::json::parse(raw);
    if (!value) return std::unexpected(where + value.error());
    try {
      const kv::json::ObjectIn obj(*value);
      Line line;
      obj.required("t", line.t);
      int kinds = 0;
      for (auto key : event_keys) kinds += obj.has(key) ? 1 : 0;
      if (kinds != 1) return std::unexpected(where + "expected exactly one event");
      // "start" is allowed only on the first kept line.
      if (obj.has("start") && !lines.empty()) return std::unexpected(where + "\"start\" belongs on the first line");
      // Equal times are allowed: 100 then 100 passes, 100 then 90 is rejected.
      if (!lines.empty() && line.t < lines.back().t) return std::unexpected(where + "times go backward");
      line.value = std::move(*value);
      lines.push_back(std::move(line));
    } catch (const kv::json::ReadError& e) {
      return std::unexpected(where + e.text());
    }
  }
  return lines;
}

// Gesture-machine output printed as JSON lines. It holds references to run_pad's `now` and slot,
// so each line shows the clock time and the controller as they are at the moment of output; both
// must outlive the Printer.
class Printer final : public kv::gamepad::PadOutput {
 public:
  Printer(const kv::u64& now, const ControllerSlot& slot) : now_(now), slot_(slot) {}
  void log(std::string_view text) override {
    std::string out;
    kv::json::Writer w(out);
    w.begin_object();
    w.member("t", now_);
    w.member("log", text);
    w.end_object();
    kvx::print_line(out);
  }
  void post(const PadEvent& e) override {
    std::string out;
    kv::json::Writer w(out);
    w.begin_object();
    w.member("t", now_);
    w.member("post", kv::gamepad::pad_event_name(e.kind));
    if (e.kind == PadEvent::Kind::Nav) w.member("action", e.action);
    if (e.kind == PadEvent::Kind::Scroll) w.member("value", e.value);
    // The controller is read from the slot when the change is posted.
    if (e.kind == PadEvent::Kind::ControllerChanged) w.member("controller", slot_.get());
    w.end_object();
    kvx::print_line(out);
  }

 private:
  const kv::u64& now_;
  const ControllerSlot& slot_;
};

// The value must be a string naming a button known to the mapping database.
std::expected<PadButton, std::string> button_of(const kv::json::Value& v) {
  const auto name = kv::json::read<std::string>(v);
  if (!name) return std::unexpected(name.error());
  const auto button = kv::platform::pad_button_from_name(*name);
  if (!button) return std::unexpected("unknown button \"" + *name + "\"");
  return *button;
}

// Hands one script event to the scripted controllers.
std::expected<void, std::string> apply(kv::fake::FakeControllers& pads, const kv::json::Value& v) {
  // The keys are tried in this order. "start" never reaches here, because read_script allows it
  // only on the first line and run_pad consumes that line, so the last branch sees "press" or
  // "release".
  if (const auto it = v.find("connect"); it != v.end()) {
    const auto d = kv::json::read<Device>(*it);
    if (!d) return std::unexpected(d.error());
    pads.connect(d->name, d->vendor);
  } else if (const auto it = v.find("disconnect"); it != v.end()) {
    const auto k = kv::json::read<kv::u64>(*it);
    if (!k) return std::unexpected(k.error());
    const auto list = pads.connected();
    // K indexes the controllers connected at the time of the event: with two connected, 1 removes
    // the second and 2 fails.
    if (*k >= list.size()) return std::unexpected("no controller " + std::to_string(*k) + " is connected");
    pads.disconnect(list[*k].id);
  } else if (const auto it = v.find("righty"); it != v.end()) {
    const auto f = kv::json::read<float>(*it);
    if (!f) return std::unexpected(f.error());
    pads.right_y(*f);
  } else {
    // When "press" is absent the line must carry "release".
    const bool press = v.contains("press");
    const auto button = button_of(v[press ? "press" : "release"]);
    if (!button) return std::unexpected(button.error());
    press ? pads.press(*button) : pads.release(*button);
  }
  return {};
}

int run_pad(kvx::Args args);
const kvx::Subcommand pad_command{"pad", "SCRIPT",
                                  "run the controller's gesture machine over the scripted events of SCRIPT (JSON lines)",
                                  run_pad};

int run_pad(kvx::Args args) {
  if (args.size() != 1) return kvx::usage_error(pad_command);
  const auto text = kv::read_file(args[0]);
  if (!text) return kvx::fail(text.error());
  const auto lines = read_script(*text);
  if (!lines) return kvx::fail(lines.error());

  std::vector<kv::platform::PadDevice> present;
  std::size_t first = 0;
  // The start controllers are passed to the fake before it opens, and the events loop then begins
  // at index 1.
  if (!lines->empty() && lines->front().value.contains("start")) {
    const auto devices = kv::json::read<std::vector<Device>>(lines->front().value["start"]);
    if (!devices) return kvx::fail("line 1: start." + devices.error());
    for (const auto& d : *devices) present.push_back({0, d.name, d.vendor, {}});
    first = 1;
  }

  kv::TestClock clock;
  kv::u64 now = 0;
  // Advances the test clock by the difference, so it relies on t never being below now; sorted
  // times and increasing round times ensure this.
  const auto move_to = [&](kv::u64 t) {
    clock.advance(kv::Millis(t - now));
    now = t;
  };
  ControllerSlot slot;
  // The printer references `now`, so its output follows each move_to.
  Printer printer(now, slot);
  kv::fake::FakeControllers pads(std::move(present));
  (void)pads.open();
  kv::gamepad::PadMachine machine(pads, printer, slot);
  // The clock stands at the start line's time before start, so anything start prints carries that
  // time.
  if (first == 1) move_to(lines->front().t);
  machine.start();

  const kv::u64 round = static_cast<kv::u64>(kv::gamepad::pad_round.count());
  // This rounds `now` up to a multiple of the round. With 30 ms rounds, now 45 gives 60 and now 0
  // gives 0, so a round runs at 0 before an event later than 0.
  kv::u64 next_round = (now + round - 1) / round * round;
  // Before an event, rounds strictly earlier than its time run, so a round at the same time as an
  // event follows it. The final call is inclusive, so a round at the last time still runs.
  const auto rounds_before = [&](kv::u64 t, bool inclusive) {
    while (next_round < t || (inclusive && next_round == t)) {
      move_to(next_round);
      machine.hold_and_scroll();
      next_round += round;
    }
  };
  for (std::size_t i = first; i < lines->size(); ++i) {
    const Line& line = (*lines)[i];
    // Trace with 30 ms rounds and events at 10 and 70: a round at 0, the event at 10, rounds at 30
    // and 60, then the event at 70; the final inclusive call stops because 90 is beyond 70.
    rounds_before(line.t, false);
    move_to(line.t);
    // The first failing event ends the run with status 1; output for earlier events has already
    // been printed.
    if (auto ok = apply(pads, line.value); !ok) return kvx::fail("line " + std::to_string(i + 1) + ": " + ok.error());
    // The machine takes the event at the event's clock time, before any later round.
    machine.take_events();
  }
  if (!lines->empty()) rounds_before(lines->back().t, true);

  std::string out;
  kv::json::Writer w(out);
  w.begin_object();
  // The global held-button counter after the whole script.
  w.member("held", kv::held_button_count.load());
  w.member("controller", slot.get());
  w.end_object();
  kvx::print_line(out);
  return 0;
}

int run_list(kvx::Args args);
const kvx::Subcommand list_command{"pad-list", "[--virtual NAME,VENDOR,PRODUCT]",
                                   "list the controllers SDL sees, after attaching a virtual one when asked",
                                   run_list};

// NAME,VENDOR,PRODUCT, the name itself possibly holding commas.
std::optional<kv::platform::VirtualPadAction> virtual_pad(const std::string& spec) {
  // The spec is split from the right, so the last two commas delimit vendor and product and the
  // name keeps any commas: "Pad, Pro,1118,2835" gives the name "Pad, Pro". A comma at position 0
  // leaves no room for a first comma before it.
  const auto second = spec.rfind(',');
  if (second == std::string::npos || second == 0) return std::nullopt;
  const auto first = spec.rfind(',', second - 1);
  if (first == std::string::npos) return std::nullopt;
  unsigned long long vendor = 0, product = 0;
  // Vendor and product are decimal and must fit in u16: "X,70000,1" is rejected.
  if (!kvx::parse_u64(std::string_view(spec).substr(first + 1, second - first - 1), vendor) ||
      !kvx::parse_u64(std::string_view(spec).substr(second + 1), product) || vendor > 0xFFFF || product > 0xFFFF)
    return std::nullopt;
  kv::platform::VirtualPadAction action;
  action.name = spec.substr(0, first);
  action.vendor = static_cast<kv::u16>(vendor);
  action.product = static_cast<kv::u16>(product);
  return action;
}

int run_list(kvx::Args args) {
  std::optional<kv::platform::VirtualPadAction> attach;
  if (args.size() == 2 && args[0] == "--virtual") {
    attach = virtual_pad(args[1]);
    if (!attach) return kvx::usage_error(list_command);
  } else if (!args.empty()) {
    return kvx::usage_error(list_command);
  }
  auto pads = kv::sdl::make_sdl_controllers();
  if (auto opened = pads->open(); !opened) return kvx::fail("failed to initialise " + opened.error());
  if (attach) {
    if (auto ok = pads->drive_virtual(*attach); !ok) return kvx::fail(ok.error());
  }
  // next_event is called until it returns false, so pending events are handled before the list is
  // read.
  while (pads->next_event()) {
  }
  for (const auto& d : pads->connected()) {
    std::string out;
    kv::json::Writer w(out);
    w.begin_object();
    w.member("name", d.name);
    // The kind is derived from the name and vendor, not reported by SDL.
    w.member("kind", kv::gamepad::kind_of_controller(d.name, d.vendor));
    w.member("vendor", d.vendor);
    w.member("guid", d.guid);
    w.end_object();
    kvx::print_line(out);
  }
  return 0;
}

}  // namespace

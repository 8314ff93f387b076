// The controller's gestures, run by `kvx pad` over scripted controllers on the test clock: each
// case is a script and the exact lines it prints (log lines byte for byte).
#include <gtest/gtest.h>

#include <span>

#include "gamepad/pad_machine.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace {

struct Case {
  const char* name;
  std::string script;
  std::string out;
};

// Writes the script to a temporary file and runs kvx pad on it; the directory is removed after the
// run returns.
kvtest::RunResult run_pad(const std::string& script) {
  kvtest::TempDir dir;
  kvtest::spit(dir / "script.jsonl", script);
  return kvtest::run_kvx({"pad", (dir / "script.jsonl").string()});
}

// Every case must exit with status 0 and print exactly the expected output.
void expect_output(std::span<const Case> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = run_pad(c.script);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
  }
}

// First script line: at time 0, one controller named Pad with vendor 0.
const std::string pad = R"({"t":0,"start":[{"name":"Pad","vendor":0}]})"
                        "\n";
// The log line kvx prints for that controller at start.
const std::string pad_log = R"({"t":0,"log":"pad: Pad connected"})"
                            "\n";
const std::string down_none = "pad: View down (since last tap None ms) → None";

std::string log(int t, const std::string& text) {
  return R"({"t":)" + std::to_string(t) + R"(,"log":")" + text + "\"}\n";
}
// extra is pasted in before the closing brace, so it must start with a comma.
std::string post(int t, const std::string& kind, const std::string& extra = "") {
  return R"({"t":)" + std::to_string(t) + R"(,"post":")" + kind + "\"" + extra + "}\n";
}
// The last line printed: how many buttons are counted as held, and the controller that is shown.
std::string end(int held, const std::string& controller = R"({"name":"Pad","kind":"other"})") {
  return R"({"held":)" + std::to_string(held) + R"(,"controller":)" + controller + "}\n";
}

// Rounds run every 30 ms, so a hold fires at 720, the first round at or past 700 ms. A release
// under 450 ms arms a tap. The next press fires ToggleMissing if it comes no more than 500 ms
// after that release, and the timing is measured from the release.
TEST(PadGestures, ViewButtonTapsHoldsAndDoubleTaps) {
  const Case cases[] = {
      {"a hold of 2 s toggles the overlay once, at the first round past 700 ms",
       pad + R"({"t":0,"press":"back"}
{"t":2000,"release":"back"})",
       pad_log + log(0, down_none) + log(720, "pad: View held → ToggleOverlay") + post(720, "ToggleOverlay") +
           log(2000, "pad: View up after Some(2000) ms") + end(0)},
      {"a press 500 ms after a tap completes a double tap; its release adds nothing",
       pad + R"({"t":0,"press":"back"}
{"t":100,"release":"back"}
{"t":600,"press":"back"}
{"t":1500,"release":"back"})",
       pad_log + log(0, down_none) + log(100, "pad: View up after Some(100) ms") +
           log(600, "pad: View down (since last tap Some(500) ms) → Some(ToggleMissing)") + post(600, "ToggleMissing") +
           log(1500, "pad: View up after Some(900) ms") + end(0)},
      {"a press 501 ms after a tap is a gesture of its own",
       pad + R"({"t":0,"press":"back"}
{"t":100,"release":"back"}
{"t":601,"press":"back"}
{"t":650,"release":"back"}
{"t":1000,"press":"back"}
{"t":1001,"release":"back"})",
       pad_log + log(0, down_none) + log(100, "pad: View up after Some(100) ms") +
           log(601, "pad: View down (since last tap Some(501) ms) → None") + log(650, "pad: View up after Some(49) ms") +
           log(1000, "pad: View down (since last tap Some(350) ms) → Some(ToggleMissing)") +
           post(1000, "ToggleMissing") + log(1001, "pad: View up after Some(1) ms") + end(0)},
      {"three quick taps: one double tap, then a fresh gesture",
       pad + R"({"t":0,"press":"back"}
{"t":100,"release":"back"}
{"t":200,"press":"back"}
{"t":300,"release":"back"}
{"t":400,"press":"back"}
{"t":500,"release":"back"})",
       pad_log + log(0, down_none) + log(100, "pad: View up after Some(100) ms") +
           log(200, "pad: View down (since last tap Some(100) ms) → Some(ToggleMissing)") + post(200, "ToggleMissing") +
           log(300, "pad: View up after Some(100) ms") + log(400, down_none) +
           log(500, "pad: View up after Some(100) ms") + end(0)},
      {"held from 450 ms to under 700 ms: nothing, and no tap armed; 449 ms still arms one",
       pad + R"({"t":0,"press":"back"}
{"t":450,"release":"back"}
{"t":600,"press":"back"}
{"t":1299,"release":"back"}
{"t":1400,"press":"back"}
{"t":1849,"release":"back"}
{"t":2349,"press":"back"}
{"t":2350,"release":"back"})",
       pad_log + log(0, down_none) + log(450, "pad: View up after Some(450) ms") + log(600, down_none) +
           log(1299, "pad: View up after Some(699) ms") + log(1400, down_none) +
           log(1849, "pad: View up after Some(449) ms") +
           log(2349, "pad: View down (since last tap Some(500) ms) → Some(ToggleMissing)") +
           post(2349, "ToggleMissing") + log(2350, "pad: View up after Some(1) ms") + end(0)},
      {"a release without a press logs None and leaves the machine as it was",
       pad + R"({"t":0,"release":"back"}
{"t":10,"press":"back"}
{"t":20,"release":"back"})",
       pad_log + log(0, "pad: View up after None ms") + log(10, down_none) + log(20, "pad: View up after Some(10) ms") +
           end(0)},
  };
  expect_output(cases);
}

// The held count goes up on each press and down on each release but never below 0. Here a goes
// down at 0 and stays at 0, y, start and the left trigger make 3, and y's release leaves 2.
TEST(PadGestures, ButtonsCountAndNavigate) {
  const Case cases[] = {
      {"unmapped buttons and triggers only count; a release at 0 stays at 0",
       pad + R"({"t":0,"release":"a"}
{"t":10,"press":"y"}
{"t":20,"press":"start"}
{"t":30,"press":"lefttrigger"}
{"t":40,"release":"y"})",
       pad_log + end(2)},
      {"the navigation buttons post their actions",
       pad + R"({"t":0,"press":"a"}
{"t":1,"press":"b"}
{"t":2,"press":"x"}
{"t":3,"press":"leftshoulder"}
{"t":4,"press":"rightshoulder"}
{"t":5,"press":"dpup"}
{"t":6,"press":"dpdown"}
{"t":7,"press":"dpleft"}
{"t":8,"press":"dpright"}
{"t":9,"release":"a"})",
       pad_log + post(0, "Nav", R"(,"action":"select")") + post(1, "Nav", R"(,"action":"back")") +
           post(2, "Nav", R"(,"action":"info")") + post(3, "Nav", R"(,"action":"prev_category")") +
           post(4, "Nav", R"(,"action":"next_category")") + post(5, "Nav", R"(,"action":"up")") +
           post(6, "Nav", R"(,"action":"down")") + post(7, "Nav", R"(,"action":"left")") +
           post(8, "Nav", R"(,"action":"right")") + end(8)},
      {"the stick scrolls every round while it is beyond 0.15, not at 0.15",
       pad + R"({"t":0,"righty":0.15}
{"t":50,"righty":0.16}
{"t":100,"righty":-1}
{"t":130,"righty":0}
{"t":200,"righty":0})",
       pad_log + post(60, "Scroll", R"(,"value":0.16)") + post(90, "Scroll", R"(,"value":0.16)") +
           post(120, "Scroll", R"(,"value":-1.0)") + end(0)},
  };
  expect_output(cases);
}

// Unplugging at 300 ends the View hold before 720, so no hold fires. Scrolling stops after the 270
// round, and the held count drops to 0 even though a was never released.
TEST(PadGestures, ConnectionsDecideTheControllerAndUnpluggingEndsTheGesture) {
  const Case cases[] = {
      {"unplugging while View is held: no hold fires, the count is 0, the controller is gone",
       pad + R"({"t":0,"press":"back"}
{"t":5,"press":"a"}
{"t":10,"righty":1}
{"t":300,"disconnect":0}
{"t":1200,"connect":{"name":"Wireless Controller","vendor":1356}})",
       pad_log + log(0, down_none) + post(5, "Nav", R"(,"action":"select")") +
           post(30, "Scroll", R"(,"value":1.0)") + post(60, "Scroll", R"(,"value":1.0)") +
           post(90, "Scroll", R"(,"value":1.0)") + post(120, "Scroll", R"(,"value":1.0)") +
           post(150, "Scroll", R"(,"value":1.0)") + post(180, "Scroll", R"(,"value":1.0)") +
           post(210, "Scroll", R"(,"value":1.0)") + post(240, "Scroll", R"(,"value":1.0)") +
           post(270, "Scroll", R"(,"value":1.0)") + post(300, "ControllerChanged", R"(,"controller":null)") +
           log(1200, "pad: Wireless Controller connected") +
           post(1200, "ControllerChanged", R"(,"controller":{"name":"Wireless Controller","kind":"playstation"})") +
           end(0, R"({"name":"Wireless Controller","kind":"playstation"})")},
      {"the first connected controller is the one shown; a second one changes nothing until the first leaves",
       R"({"t":0,"start":[]}
{"t":10,"connect":{"name":"Xbox Wireless Controller","vendor":1118}}
{"t":20,"connect":{"name":"DualSense","vendor":0}}
{"t":30,"disconnect":1}
{"t":40,"connect":{"name":"DualSense","vendor":0}}
{"t":50,"disconnect":0})",
       log(10, "pad: Xbox Wireless Controller connected") +
           post(10, "ControllerChanged", R"(,"controller":{"name":"Xbox Wireless Controller","kind":"xbox"})") +
           log(20, "pad: DualSense connected") + log(40, "pad: DualSense connected") +
           post(50, "ControllerChanged", R"(,"controller":{"name":"DualSense","kind":"playstation"})") +
           end(0, R"({"name":"DualSense","kind":"playstation"})")},
      {"controllers present at start are logged in order, with no event",
       R"({"t":0,"start":[{"name":"A\nB","vendor":1118},{"name":"Pad","vendor":0}]})",
       log(0, R"(pad: A\nB connected)") + log(0, "pad: Pad connected") + end(0, R"({"name":"A\nB","kind":"xbox"})")},
  };
  expect_output(cases);
}

// A known vendor id decides the kind whatever the name says, as the first two rows show. An
// unknown or zero id falls back to keywords in the name with case ignored, and where both kinds'
// keywords appear, "playstation" wins.
TEST(PadGestures, KindByVendorThenByNameKeywords) {
  struct Kind {
    const char* name;
    kv::u16 vendor;
    const char* kind;
  };
  for (const auto& k : {Kind{"Xbox Wireless Controller", 0x054C, "playstation"}, Kind{"DualSense", 0x045E, "xbox"},
                        Kind{"Generic Pad", 0, "other"}, Kind{"Generic Pad", 0x2DC8, "other"},
                        Kind{"Xbox 360 PS4 Adapter", 0, "playstation"}, Kind{"SONY Controller", 0, "playstation"},
                        Kind{"DUALSHOCK 4", 0, "playstation"}, Kind{"PS5 Pad", 0, "playstation"},
                        Kind{"PlayStation Classic", 0, "playstation"}, Kind{"XInput Controller", 0, "xbox"},
                        Kind{"MICROSOFT X-Box pad", 0, "xbox"}, Kind{"", 0, "other"},
                        // Unicode lower case: the fullwidth letters fold to fullwidth, not ASCII.
                        Kind{"ＳＯＮＹ", 0, "other"}, Kind{"Ünïcödé XBOX", 0, "xbox"}}) {
    EXPECT_EQ(kv::gamepad::kind_of_controller(k.name, k.vendor), k.kind) << k.name << " " << k.vendor;
  }
}

// A script that cannot be run exits with status 1 and an error naming the line. For JSON that is
// cut off, only the line prefix is checked. Running with no script argument exits with status 2.
TEST(PadGestures, ScriptsItCannotRunAreRefused) {
  const std::pair<std::string, std::string> bad[] = {
      {R"({"t":0,"press":"view"})", "error: line 1: unknown button \"view\"\n"},
      {R"({"t":0,"press":"a","release":"a"})", "error: line 1: expected exactly one event\n"},
      {R"({"t":5,"press":"a"}
{"t":4,"press":"a"})",
       "error: line 2: times go backward\n"},
      {R"({"t":0,"disconnect":0})", "error: line 1: no controller 0 is connected\n"},
      {R"({"t":0,"press":"a"}
{"t":1,"start":[]})",
       "error: line 2: \"start\" belongs on the first line\n"},
      {R"({"press":"a"})", "error: line 1: missing member \"t\"\n"},
      {"{\"t\":0", "error: line 1: "},
  };
  for (const auto& [script, error] : bad) {
    SCOPED_TRACE(script);
    const auto r = run_pad(script);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.starts_with(error)) << r.out;
  }
  EXPECT_EQ(kvtest::run_kvx({"pad"}).status, 2);
}

}  // namespace

// Tracking speed: what is stored and what is in force for each kind of choice, the automatic
// choice from the hardware with its one-minute cache, and the Linux probe on fixture trees.
#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "lib/app_state.hpp"
#include "lib/commands/command.hpp"
#include "platform/fake/fake_desktop.hpp"
#include "speed/speed.hpp"
#include "support/temp_dir.hpp"
#include "unit/shell/call.hpp"

namespace kv::speed {
namespace {

using kvtest::slurp;
using kvtest::spit;
using kvtest::TempDir;

// Parses a tracking record; value() throws if the reader refuses the text, so a bad fixture fails
// its test loudly instead of yielding defaults.
TrackingPrefs read(std::string_view text) { return json::read_text<TrackingPrefs>(text).value(); }

TEST(Speed, WhatIsStoredIsWhatIsInForce) {
  // The empty record below falls to preset auto, so its expected watch_ms 100, still 150 and
  // market 500 are the values this probe's choice brings.
  AutoSpeedCache cache([] { return specs_from(8, u64{32} << 30, false); });  // recommends balanced
  struct Case {
    const char* given;
    const char* stored;
  };
  // Read the rows in pairs: a custom watch_ms of 5 is lifted to 50 when continuous is false but
  // only to 16 when continuous is left at its default true; custom limits cap watch_ms at 1000 and
  // all_ms and market_ms at 10000, so 4000, 10001 and 60000 all come down. A named preset such as
  // fast, max or light replaces every given number, same_for_all and even continuous with its own
  // table row.
  const Case cases[] = {
      {R"({"preset":"custom","watch_ms":5,"continuous":false})",
       R"({"preset":"custom","continuous":false,"watch_ms":50,"same_for_all":false,"all_ms":1000,"still_ms":150,"animated_ms":1000,"market_ms":500})"},
      {R"({"preset":"custom","watch_ms":5})",
       R"({"preset":"custom","continuous":true,"watch_ms":16,"same_for_all":false,"all_ms":1000,"still_ms":150,"animated_ms":1000,"market_ms":500})"},
      {R"({"preset":"custom","watch_ms":4000,"still_ms":0,"market_ms":60000,"all_ms":10001,"same_for_all":true})",
       R"({"preset":"custom","continuous":true,"watch_ms":1000,"same_for_all":true,"all_ms":10000,"still_ms":0,"animated_ms":1000,"market_ms":10000})"},
      {R"({"preset":"fast","watch_ms":999,"same_for_all":true})",
       R"({"preset":"fast","continuous":true,"watch_ms":50,"same_for_all":false,"all_ms":600,"still_ms":50,"animated_ms":600,"market_ms":300})"},
      {R"({"preset":"max"})",
       R"({"preset":"max","continuous":true,"watch_ms":16,"same_for_all":false,"all_ms":300,"still_ms":0,"animated_ms":300,"market_ms":200})"},
      {R"({"preset":"light","continuous":true})",
       R"({"preset":"light","continuous":false,"watch_ms":250,"same_for_all":false,"all_ms":2000,"still_ms":300,"animated_ms":2000,"market_ms":800})"},
      {R"({})",
       R"({"preset":"auto","continuous":true,"watch_ms":100,"same_for_all":false,"all_ms":1000,"still_ms":150,"animated_ms":1000,"market_ms":500})"},
      // A name outside the table behaves like custom, under its own name.
      {R"({"preset":"turbo","watch_ms":1,"animated_ms":20000})",
       R"({"preset":"turbo","continuous":true,"watch_ms":16,"same_for_all":false,"all_ms":1000,"still_ms":150,"animated_ms":10000,"market_ms":500})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    // effective_tracking_prefs fills absent fields, clamps and applies the preset table; its
    // output is the record that gets stored.
    const TrackingPrefs stored = effective_tracking_prefs(read(c.given), cache);
    EXPECT_EQ(json::to_string(stored), c.stored);
    // A second pass over the stored record must change nothing, which holds only if each clamp and
    // each preset row already lies inside every range.
    EXPECT_EQ(effective_tracking_prefs(stored, cache), stored) << "stored values are in force as they stand";
  }
}

// Each text breaks one rule of the record: a negative, fractional or 2^32 number for a u32 field,
// null for a number, a number for the preset name, a number for a bool, a non-object, and a key
// given twice; the reader must refuse the whole text rather than skip the field.
TEST(Speed, TheReaderRefusesWhatIsNotATrackingRecord) {
  for (const char* bad : {R"({"watch_ms":-1})", R"({"watch_ms":1.5})", R"({"watch_ms":4294967296})",
                          R"({"still_ms":null})", R"({"preset":7})", R"({"continuous":1})", "[]", "null",
                          R"({"watch_ms":1,"watch_ms":2})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(json::read_text<TrackingPrefs>(bad).has_value());
  }
}

// ram_bytes becomes whole GiB rounded half up: 15.5 GiB gives 16, 7.5 gives 8, 7.4 gives 7. With
// 12 threads, 16 GiB picks fast, 8 balanced and 7 light; with 4 threads the choice is light
// whatever the memory. On battery the choice drops one step, so 16 threads with 16 GiB give
// balanced, 8 threads with 32 GiB give light, and light stays light.
TEST(Speed, AutomaticChoice) {
  struct Case {
    u32 threads;
    u64 ram_bytes;
    bool battery;
    u32 ram_gb;
    const char* choice;
  };
  constexpr u64 gib = u64{1} << 30;
  const Case cases[] = {
      {4, 32 * gib, false, 32, "light"},  {8, 32 * gib, false, 32, "balanced"},
      {16, 16 * gib, false, 16, "fast"},  {16, 16 * gib, true, 16, "balanced"},
      {8, 32 * gib, true, 32, "light"},   {4, 32 * gib, true, 32, "light"},
      {12, 15 * gib + gib / 2, false, 16, "fast"},  // 15.5 GiB counts as 16
      {12, 7 * gib + gib / 2, false, 8, "balanced"},
      {12, 7 * gib + gib * 4 / 10, false, 7, "light"},
      {0, 0, false, 0, "light"},  // no processor count: 4
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.ram_bytes << " bytes");
    const auto s = specs_from(c.threads, c.ram_bytes, c.battery);
    EXPECT_EQ(s.ram_gb, c.ram_gb);
    EXPECT_EQ(s.recommended, c.choice);
  }
}

// AutoSpeedCache calls its probe on first use and reuses the answer until a minute has passed on
// the clock; TestClock lets advance() move that clock without waiting.
TEST(Speed, TheAutomaticChoiceProbesAtMostOnceAMinute) {
  TestClock clock;
  int probes = 0;
  bool battery = false;
  AutoSpeedCache cache([&] {
    ++probes;
    return specs_from(16, u64{16} << 30, battery);
  });
  const TrackingPrefs automatic = default_tracking_prefs();
  // default_tracking_prefs carries preset auto, so the values come from the cached probe: 16
  // threads and 16 GiB on mains.
  EXPECT_EQ(effective_tracking_prefs(automatic, cache).watch_ms, 50u);  // fast
  battery = true;  // the plug is pulled
  clock.advance(std::chrono::seconds(59));
  // At 59 seconds the cached answer still stands, so the pulled plug is not yet seen and only one
  // probe has run.
  EXPECT_EQ(effective_tracking_prefs(automatic, cache).watch_ms, 50u);
  EXPECT_EQ(probes, 1);
  // The sixtieth second reaches the minute, so the next call probes again and now sees the
  // battery, dropping fast to balanced; the record's preset name stays auto.
  clock.advance(std::chrono::seconds(1));
  const auto now_in_force = effective_tracking_prefs(automatic, cache);
  EXPECT_EQ(now_in_force.watch_ms, 100u);  // balanced
  EXPECT_EQ(now_in_force.preset, "auto");
  EXPECT_EQ(probes, 2);
}

// A machine as files: /proc/meminfo, power supplies, display adapters and the PCI id list.
class ProbeTree {
 public:
  // The PCI id list follows the file's layout: a vendor line starts with four hex digits, its
  // devices are indented by one tab and subsystems by two, and a C line opens the class section.
  // The leading comment holds a vendor-like id that must not be read, and the comment and blank
  // line inside the second vendor's block must not end it, since the first case looks up that
  // vendor's last device.
  ProbeTree() {
    put("usr/share/misc/pci.ids",
        "# comment 10de  not a vendor\n"
        "1002  Advanced Micro Devices, Inc. [AMD/ATI]\n"
        "\t73bf  Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]\n"
        "10de  NVIDIA Corporation\n"
        "\t1c82  GP107 [GeForce GTX 1050 Ti]\n"
        "\t\t1043 8613  PH-GTX1050TI-4G\n"
        "# comments stand inside a vendor's devices too\n"
        "\n"
        "\t2206  GA102 [GeForce RTX 3080]\n"
        "8086  Intel Corporation\n"
        "\t9a49  TigerLake-LP GT2 [Iris Xe Graphics]\n"
        "C 03  Display controller\n");
  }
  void put(const std::string& rel, const std::string& text) {
    // Parents are made first so any nested path under the root can be written in one call.
    std::filesystem::create_directories((dir.path() / rel).parent_path());
    spit(dir.path() / rel, text);
  }
  // MemFree comes first so the probe must pick the MemTotal line; the size is in kB, so 32'768'000
  // kB is 31.25 GiB.
  void memory_kb(u64 kb) { put("proc/meminfo", "MemFree:  1000 kB\nMemTotal:       " + std::to_string(kb) + " kB\n"); }
  // The online and scope files are written only when given, so the probe also meets supplies
  // without them.
  void supply(const std::string& name, const std::string& type, std::optional<std::string> online,
              std::optional<std::string> scope = std::nullopt) {
    const std::string base = "sys/class/power_supply/" + name + "/";
    put(base + "type", type + "\n");
    if (online) put(base + "online", *online + "\n");
    if (scope) put(base + "scope", *scope + "\n");
  }
  // The default class 0x030000 marks a display controller, per the list's class section; boot_vga
  // is written only when given.
  void card(const std::string& name, const std::string& vendor, const std::string& device,
            std::optional<bool> boot, const std::string& cls = "0x030000") {
    const std::string base = "sys/class/drm/" + name + "/device/";
    put(base + "vendor", vendor + "\n");
    put(base + "device", device + "\n");
    put(base + "class", cls + "\n");
    if (boot) put(base + "boot_vga", *boot ? "1\n" : "0\n");
  }
  // probe_hardware reads every file under this tree's root and takes the processor count from the
  // callback.
  HardwareSpecs probe(long threads) const {
    return probe_hardware(ProbeSources{dir.path(), [threads] { return threads; }});
  }
  TempDir dir;
};

TEST(Probe, ReadsTheMachineFromItsFiles) {
  {
    SCOPED_TRACE("desktop: two adapters, the boot one named; no battery");
    ProbeTree t;
    // 32'768'000 kB rounds to 31 GiB, and with 16 threads on mains that still chooses fast.
    t.memory_kb(32'768'000);
    t.card("card0", "0x8086", "0x9a49", false);
    t.put("sys/class/drm/card0-HDMI-A-1/status", "connected\n");
    // boot_vga 1 picks card1 even though card0 has a connected output, and the name joins the
    // vendor and device lines of the list.
    t.card("card1", "0x10de", "0x2206", true);
    t.supply("hidpp_battery_0", "Battery", std::nullopt, "Device");  // a wireless mouse
    // A battery whose scope is Device does not count as running on battery.
    const auto s = t.probe(16);
    EXPECT_EQ(json::to_string(s),
              R"({"threads":16,"ram_gb":31,"gpu":"NVIDIA Corporation GA102 [GeForce RTX 3080]","on_battery":false,"recommended":"fast"})");
  }
  {
    SCOPED_TRACE("laptop on mains");
    ProbeTree t;
    t.memory_kb(16'000'000);
    t.card("card0", "0x8086", "0x9a49", true);
    // A mains supply reading 1 rules out battery use although a battery is present.
    t.supply("AC", "Mains", "1");
    t.supply("BAT0", "Battery", std::nullopt);
    const auto s = t.probe(12);
    EXPECT_FALSE(s.on_battery);
    EXPECT_EQ(s.gpu, "Intel Corporation TigerLake-LP GT2 [Iris Xe Graphics]");
    EXPECT_EQ(s.recommended, "balanced");  // 15 GiB
  }
  {
    SCOPED_TRACE("laptop on battery, a USB-C supply present but not delivering");
    ProbeTree t;
    t.memory_kb(33'554'432);
    // Every external supply reads 0 and the battery's scope is System, so the machine is on
    // battery and 16 threads with 32 GiB drop from fast to balanced.
    t.supply("AC", "Mains", "0");
    t.supply("ucsi-source-psy-USBC000:001", "USB", "0");
    t.supply("BAT1", "Battery", std::nullopt, "System");
    t.card("card0", "0x1002", "0x1234", std::nullopt);  // a device the list does not know
    const auto s = t.probe(16);
    EXPECT_TRUE(s.on_battery);
    EXPECT_EQ(s.recommended, "balanced");
    // An id missing from the list falls back to the vendor name, the word device and the id
    // without its 0x.
    EXPECT_EQ(s.gpu, "Advanced Micro Devices, Inc. [AMD/ATI] device 1234");
  }
  {
    SCOPED_TRACE("only a controller's battery; nothing else readable");
    ProbeTree t;
    t.supply("sony_controller_battery_00:11:22:33:44:55", "Battery", std::nullopt, "Device");
    t.card("card0", "0xabcd", "0x0001", true, "0x020000");  // not a display controller
    // With 0 threads the probe counts 4, with no meminfo it takes 8 GiB, and the only card is not
    // a display controller, so gpu is null.
    const auto s = t.probe(0);
    EXPECT_EQ(json::to_string(s), R"({"threads":4,"ram_gb":8,"gpu":null,"on_battery":false,"recommended":"light"})");
  }
}

// set_tracking_speed runs the given record through the same rules, stores it in ui.json, appends a
// line to tracking.log and answers with the stored prefs, the values in force and the specs from
// app.hardware_probe.
TEST(SpeedCommands, SetStoresLogsSavesAndAnswersTheStatus) {
  TempDir dir;
  fake::FakeDesktop desktop;
  lib::AppState::Init init;
  init.data_dir = dir.path();
  lib::AppState app(desktop, std::move(init));
  int probes = 0;
  app.hardware_probe = [&] {
    ++probes;
    return specs_from(8, u64{16} << 30, false);
  };
  auto call = [&](std::string name, std::string args) { return kvtest::call_command(app, name, args); };
  // The unknown key x is dropped and the balanced preset overrides same_for_all, so the stored and
  // in-force records below are the plain balanced row.
  const auto reply = call("set_tracking_speed", R"({"prefs":{"preset":"balanced","same_for_all":true,"x":1}})");
  ASSERT_TRUE(reply) << reply.error();
  const std::string balanced =
      R"({"preset":"balanced","continuous":true,"watch_ms":100,"same_for_all":false,"all_ms":1000,"still_ms":150,"animated_ms":1000,"market_ms":500})";
  EXPECT_EQ(*reply, R"({"prefs":)" + balanced + R"(,"effective":)" + balanced +
                        R"(,"specs":{"threads":8,"ram_gb":16,"gpu":null,"on_battery":false,"recommended":"balanced"}})");
  EXPECT_NE(slurp(dir / "ui.json").find("\"preset\": \"balanced\""), std::string::npos);
  EXPECT_TRUE(slurp(dir / "tracking.log")
                  .ends_with(" speed: balanced \u00B7 continuous true \u00B7 look every 100 ms \u00B7 still 150 / "
                             "moving 1000 / market 500 ms\n"));

  // With custom and same_for_all, the log line keeps the per-kind values and adds the shared
  // interval at its end; the in-force all_ms follows it.
  ASSERT_TRUE(call("set_tracking_speed", R"({"prefs":{"preset":"custom","same_for_all":true,"all_ms":700}})"));
  EXPECT_TRUE(slurp(dir / "tracking.log").ends_with("market 500 ms (same for all: 700 ms)\n"));
  EXPECT_EQ(app.effective_tracking_prefs().all_ms, 700u);

  const int before = probes;
  const std::string log = slurp(dir / "tracking.log");
  // A string for watch_ms is refused with the field named; the log and the probe count stay as
  // they were, so nothing runs before the record is checked.
  EXPECT_EQ(call("set_tracking_speed", R"({"prefs":{"watch_ms":"fast"}})").error(),
            "invalid args `prefs` for command `set_tracking_speed`: watch_ms: expected an unsigned 32-bit integer");
  EXPECT_EQ(slurp(dir / "tracking.log"), log) << "nothing logged for a refused record";
  EXPECT_EQ(probes, before);
  ASSERT_TRUE(call("tracking_speed", "{}"));
  EXPECT_EQ(probes, before + 1) << "the status probes afresh";
}

}  // namespace
}  // namespace kv::speed

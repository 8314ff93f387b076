// The hardware probe behind the automatic speed choice, from the files Linux keeps:
// /proc/meminfo, /sys/class/power_supply, /sys/class/drm and the PCI id list.
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

#include "base/fs.hpp"
#include "speed/speed.hpp"

namespace kv::speed {

namespace {

namespace fs = std::filesystem;

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

// The first line of a small file, trimmed; none when it cannot be read.
std::optional<std::string> read_line(const fs::path& path) {
  auto text = read_file(path);
  if (!text) return std::nullopt;
  std::string_view view(*text);
  view = view.substr(0, view.find('\n'));
  return std::string(trim(view));
}

std::optional<u64> parse_u64(std::string_view text, int base = 10) {
  u64 value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

std::optional<u64> mem_total_bytes(const fs::path& root) {
  const auto text = read_file(root / "proc/meminfo");
  if (!text) return std::nullopt;
  std::string_view rest(*text);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.starts_with("MemTotal:")) continue;
    const auto kb = parse_u64(trim(line.substr(9)));
    if (!kb || *kb > (~u64{0} >> 10)) return std::nullopt;
    return *kb << 10;
  }
  return std::nullopt;
}

// A system battery (a device's own battery, such as a controller's, has scope "Device") and no
// mains or USB supply online.
bool on_battery(const fs::path& root) {
  std::error_code ec;
  bool battery = false;
  bool mains_online = false;
  for (const auto& entry : fs::directory_iterator(root / "sys/class/power_supply", ec)) {
    const fs::path dir = entry.path();
    const auto type = read_line(dir / "type");
    if (!type) continue;
    if (*type == "Battery") {
      if (read_line(dir / "scope").value_or("System") == "Device") continue;
      if (read_line(dir / "present").value_or("1") == "0") continue;
      battery = true;
    } else if (*type == "Mains" || type->starts_with("USB")) {
      if (read_line(dir / "online").value_or("0") == "1") mains_online = true;
    }
  }
  return battery && !mains_online;
}

// "0x10de" -> 0x10de
std::optional<u64> hex_id(const fs::path& path) {
  auto line = read_line(path);
  if (!line) return std::nullopt;
  std::string_view s(*line);
  if (s.starts_with("0x")) s.remove_prefix(2);
  return parse_u64(s, 16);
}

std::string hex4(u64 id) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(4, '0');
  for (int i = 3; i >= 0; --i, id >>= 4) out[static_cast<std::size_t>(i)] = digits[id & 15];
  return out;
}

// The name of a PCI device from the id list: "Vendor Device", or what is known of it.
std::string pci_name(const fs::path& root, u64 vendor, u64 device) {
  const std::string v = hex4(vendor), d = hex4(device);
  const auto ids = read_file(root / "usr/share/misc/pci.ids");
  std::string_view text = ids ? std::string_view(*ids) : std::string_view();
  auto line_after = [&](std::size_t at) {
    const auto end = text.find('\n', at);
    return trim(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
  };
  // Vendor lines start a line with the id and two blanks; its devices follow, one tab in.
  std::size_t at = text.starts_with(v + "  ") ? 0 : text.find("\n" + v + "  ");
  if (at == std::string_view::npos) return "PCI device " + v + ":" + d;
  if (at != 0) ++at;
  const std::string vendor_name(line_after(at + v.size()));
  // Its devices end at the next line that is neither indented, a comment nor empty.
  for (std::size_t next = text.find('\n', at); next != std::string_view::npos && next + 1 < text.size();
       next = text.find('\n', next + 1)) {
    const char first = text[next + 1];
    if (first == '#' || first == '\n') continue;
    if (first != '\t') break;
    const std::size_t line = next + 2;
    if (text.compare(line, 4, d) == 0 && text.compare(line + 4, 2, "  ") == 0)
      return vendor_name + " " + std::string(line_after(line + 4));
  }
  return vendor_name + " device " + d;
}

std::optional<std::string> display_adapter(const fs::path& root) {
  struct Card {
    bool boot = false;
    u64 number = 0;
    u64 vendor = 0, device = 0;
  };
  std::vector<Card> cards;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root / "sys/class/drm", ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("card")) continue;
    const auto number = parse_u64(std::string_view(name).substr(4));
    if (!number || std::to_string(*number) != name.substr(4)) continue;  // connectors: card0-HDMI-A-1
    const fs::path dev = entry.path() / "device";
    const auto cls = hex_id(dev / "class");
    const auto vendor = hex_id(dev / "vendor");
    const auto device = hex_id(dev / "device");
    // Display controllers are PCI class 0x03 (VGA, XGA, 3D, other).
    if (!cls || (*cls >> 16) != 0x03 || !vendor || !device) continue;
    cards.push_back({read_line(dev / "boot_vga").value_or("0") == "1", *number, *vendor, *device});
  }
  if (cards.empty()) return std::nullopt;
  const auto best = std::ranges::min_element(
      cards, [](const Card& a, const Card& b) { return std::pair(!a.boot, a.number) < std::pair(!b.boot, b.number); });
  std::string name(trim(pci_name(root, best->vendor, best->device)));
  if (name.empty()) return std::nullopt;
  return name;
}

}  // namespace

HardwareSpecs probe_hardware(const ProbeSources& sources) {
  const long online = sources.online_processors ? sources.online_processors() : ::sysconf(_SC_NPROCESSORS_ONLN);
  const u32 threads = online > 0 ? static_cast<u32>(std::min<long>(online, 0xFFFF'FFFF)) : 4;
  const auto ram = mem_total_bytes(sources.root);
  HardwareSpecs s = specs_from(threads, ram.value_or(u64{8} << 30), on_battery(sources.root));
  s.gpu = display_adapter(sources.root);
  return s;
}

}  // namespace kv::speed

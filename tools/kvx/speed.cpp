// kvx speed store|effective JSON [--hw THREADS:RAM_BYTES:mains|battery]: the tracking speed record
// that set_tracking_speed stores for JSON, or the one in force for JSON as stored;
// kvx speed probe [--hw ...]: the hardware specs. --hw stands in for this machine's probe.
#include <charconv>

#include "kvx.hpp"
#include "speed/speed.hpp"

namespace {

int run(kvx::Args args);
const kvx::Subcommand command{"speed", "store|effective JSON [--hw THREADS:RAM_BYTES:mains|battery] | probe [--hw ...]",
                              "print the tracking speed stored or in force for JSON, or the hardware specs", run};

std::optional<kv::speed::HardwareSpecs> given_hardware(std::string_view text) {
  const auto first = text.find(':');
  const auto second = text.find(':', first == std::string_view::npos ? first : first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  unsigned long long threads = 0, ram = 0;
  if (!kvx::parse_u64(text.substr(0, first), threads) || threads > 0xFFFF'FFFF ||
      !kvx::parse_u64(text.substr(first + 1, second - first - 1), ram))
    return std::nullopt;
  const std::string_view power = text.substr(second + 1);
  if (power != "mains" && power != "battery") return std::nullopt;
  return kv::speed::specs_from(static_cast<kv::u32>(threads), ram, power == "battery");
}

int run(kvx::Args args) {
  std::vector<std::string> rest(args.begin(), args.end());
  std::optional<kv::speed::HardwareSpecs> hardware;
  if (rest.size() >= 2 && rest[rest.size() - 2] == "--hw") {
    hardware = given_hardware(rest.back());
    if (!hardware) return kvx::usage_error(command);
    rest.resize(rest.size() - 2);
  }
  auto probe = [&] { return hardware ? *hardware : kv::speed::probe_hardware(); };
  if (rest.size() == 1 && rest[0] == "probe") {
    kvx::print_line(kv::json::to_string(probe()));
    return 0;
  }
  if (rest.size() != 2 || (rest[0] != "store" && rest[0] != "effective")) return kvx::usage_error(command);
  const auto prefs = kv::json::read_text<kv::TrackingPrefs>(rest[1]);
  if (!prefs) return kvx::fail(prefs.error());
  // What is stored is what is in force; both answer through the automatic choice's cache.
  kv::speed::AutoSpeedCache cache(probe);
  kvx::print_line(kv::json::to_string(kv::speed::effective_tracking_prefs(*prefs, cache)));
  return 0;
}

}  // namespace

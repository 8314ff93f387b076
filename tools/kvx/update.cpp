// kvx update ...: the updater's pieces from outside: version order, release signatures, the
// setting form of a public key, and a check against a manifest address.
#include <filesystem>

#include "base/fs.hpp"
#include "json/json.hpp"
#include "kvx.hpp"
#include "updates/minisign.hpp"
#include "updates/updater.hpp"
#include "updates/version.hpp"

namespace {

namespace up = kv::updates;

int run(kvx::Args args);
const kvx::Subcommand command{
    "update",
    "newer RUNNING OFFERED | verify FILE SIG PUBKEY [--version V] | pubkey FILE | check URL --running V [--ca FILE]",
    "newer: true when OFFERED comes after RUNNING; verify: ok when SIG (a .minisig file) is PUBKEY's (a .pub file "
    "or its setting form) signature of FILE, with --version the release signature of V for this platform; pubkey: "
    "the setting form of a .pub file; check: null or {\"current\",\"version\"} from the manifest at URL",
    run};

// A public key given as a file, else in its setting form.
std::expected<up::PublicKey, std::string> load_key(const std::string& arg) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(arg, ec)) {
    auto text = kv::read_file(arg);
    if (!text) return std::unexpected(arg + ": " + text.error());
    return up::parse_public_key(*text);
  }
  return up::parse_public_key_setting(arg);
}

int newer(kvx::Args args) {
  if (args.size() != 2) return kvx::usage_error(command);
  auto result = up::is_newer(args[0], args[1]);
  if (!result) return kvx::fail(result.error());
  kvx::print_line(*result ? "true" : "false");
  return 0;
}

int verify(kvx::Args args) {
  // Accepts exactly three arguments, or five with --version fourth, as in FILE SIG KEY --version
  // 1.2.3.
  if (args.size() != 3 && !(args.size() == 5 && args[3] == "--version")) return kvx::usage_error(command);
  auto data = kv::read_file(args[0]);
  if (!data) return kvx::fail(args[0] + ": " + data.error());
  auto sig_text = kv::read_file(args[1]);
  if (!sig_text) return kvx::fail(args[1] + ": " + sig_text.error());
  auto sig = up::parse_signature(*sig_text);
  if (!sig) return kvx::fail(sig.error());
  auto key = load_key(args[2]);
  if (!key) return kvx::fail(key.error());
  // With --version, the release signature of that version for the running platform is checked;
  // otherwise the plain signature over the file's bytes is checked.
  auto ok = args.size() == 5 ? up::verify_release(*data, *sig, *key, args[4], up::current_platform())
                             : up::verify_signature(*data, *sig, *key);
  if (!ok) return kvx::fail(ok.error());
  kvx::print_line("ok");
  return 0;
}

int pubkey(kvx::Args args) {
  if (args.size() != 1) return kvx::usage_error(command);
  auto text = kv::read_file(args[0]);
  if (!text) return kvx::fail(args[0] + ": " + text.error());
  auto setting = up::public_key_setting(*text);
  if (!setting) return kvx::fail(setting.error());
  kvx::print_line(*setting);
  return 0;
}

int check(kvx::Args args) {
  up::UpdaterSettings settings;
  if (args.empty()) return kvx::usage_error(command);
  settings.endpoint = args[0];
  bool has_running = false;
  // Options come in flag-value pairs after the URL, in any order. A flag without a value, or an
  // unknown flag, is a usage error, and a repeated flag keeps its last value.
  for (std::size_t i = 1; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return kvx::usage_error(command);
    if (args[i] == "--running") {
      settings.running_version = args[i + 1];
      has_running = true;
    } else if (args[i] == "--ca") {
      settings.ca_file = args[i + 1];
    } else {
      return kvx::usage_error(command);
    }
  }
  if (!has_running) return kvx::usage_error(command);
  // A check needs no key: the manifest alone decides.
  auto offer = up::find_newer_release(settings);
  if (!offer) return kvx::fail("update_failed:" + offer.error());
  // No newer release is a success and prints null; only a failed lookup exits 1.
  if (!*offer) {
    kvx::print_line("null");
    return 0;
  }
  // Prints the running version with the offered one.
  kvx::print_line(kv::json::to_string(up::UpdateInfo{settings.running_version, (*offer)->version}));
  return 0;
}

int run(kvx::Args args) {
  if (args.empty()) return kvx::usage_error(command);
  const std::string& what = args[0];
  // Each action sees only the arguments after its name.
  const kvx::Args rest = args.subspan(1);
  if (what == "newer") return newer(rest);
  if (what == "verify") return verify(rest);
  if (what == "pubkey") return pubkey(rest);
  if (what == "check") return check(rest);
  return kvx::usage_error(command);
}

}  // namespace

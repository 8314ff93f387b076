/*
 * Shared helpers and the entry point of kvx. Subcommand and HelpTopic objects defined at namespace
 * scope in other files add themselves to function-local static lists during static initialisation.
 * main sorts a copy of the subcommand list by name, then prints help or dispatches the first
 * argument to the matching run with the remaining arguments. The helpers give subcommands common
 * exit statuses: 2 for usage errors on stderr, 1 for failures printed as "error: ..." on stdout.
 */
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "base/fatal.hpp"
#include "base/fs.hpp"
#include "json/json.hpp"
#include "gallery/observations.hpp"
#include "gallery_sets/load_checks.hpp"
#include "platform/tesseract/tesseract_ocr.hpp"
#include "store/load.hpp"
#include "store/snapshot_json.hpp"
#include "kvx.hpp"

namespace kvx {

namespace {
// A function-local static is built on first use, so registrations from other files' static objects
// work whatever order those files are initialised in.
std::vector<const Subcommand*>& registry() {
  static std::vector<const Subcommand*> list;
  return list;
}
}  // namespace

Subcommand::Subcommand(std::string_view n, std::string_view u, std::string_view s, Run r)
    : name(n), usage(u), summary(s), run(r) {
  // The list keeps `this`, so a registered Subcommand must live for the whole run; namespace-scope
  // objects do.
  registry().push_back(this);
}

const std::vector<const Subcommand*>& subcommands() { return registry(); }

namespace {
std::vector<const HelpTopic*>& topic_registry() {
  static std::vector<const HelpTopic*> list;
  return list;
}
}  // namespace

HelpTopic::HelpTopic(std::string_view t, std::string_view x) : title(t), text(x) { topic_registry().push_back(this); }

const std::vector<const HelpTopic*>& help_topics() { return topic_registry(); }

int usage_error(const Subcommand& cmd) {
  std::fprintf(stderr, "usage: kvx %.*s %.*s\n", static_cast<int>(cmd.name.size()), cmd.name.data(),
               static_cast<int>(cmd.usage.size()), cmd.usage.data());
  return 2;
}

bool parse_u64(std::string_view text, unsigned long long& out) {
  if (text.empty()) return false;
  // A sign, a trailing suffix (parsing of "12x" stops at 'x') and values above the unsigned 64-bit
  // range are all rejected.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

void print_line(std::string_view line) {
  // fwrite uses the view's length, so the view needs no terminating NUL and embedded NULs are
  // written too.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

int fail(std::string_view error) {
  // Errors go to stdout so that scripts capturing output see them in order with results.
  std::printf("error: %.*s\n", static_cast<int>(error.size()), error.data());
  return 1;
}

std::vector<ScriptLine> script_lines(std::string_view script) {
  std::vector<ScriptLine> lines;
  std::size_t number = 0;
  while (!script.empty()) {
    const std::size_t end = script.find('\n');
    const std::string_view text = script.substr(0, end);
    script = end == std::string_view::npos ? std::string_view() : script.substr(end + 1);
    ++number;
    if (text.find_first_not_of(" \t\r") != std::string_view::npos) lines.push_back({number, text});
  }
  return lines;
}

std::string line_error(std::string_view error, std::size_t line) {
  kv::json::Value v = kv::json::Value::object();
  v["error"] = error;
  v["line"] = line;
  return kv::json::dump(v);
}

std::expected<kv::store::Snapshot, std::string> read_snapshot(const std::string& dir) {
  const auto text = kv::read_file(std::filesystem::path(dir) / "snapshot.json");
  if (!text) return std::unexpected(text.error());
  auto snapshot = kv::store::parse_snapshot_text(*text);
  // An old record is judged as the program judges it after its start-up upgrade.
  if (snapshot) kv::store::upgrade_snapshot(*snapshot);
  return snapshot;
}

kv::store::StoreHandle load_club_record(const std::string& dir) {
  std::error_code ec;
  // A failure to create the folder is ignored; the load below runs either way.
  std::filesystem::create_directories(std::filesystem::path(dir) / "captures", ec);
  kv::store::LoadOptions options;
  options.hooks = kv::gallery_sets::load_check_hooks();
  kv::gallery::add_first_owner_hook(options.hooks);
  const char* home = std::getenv("HOME");
  // An unset HOME is passed as an empty string.
  options.local_app_data = kv::store::find_local_app_data(std::getenv("LOCALAPPDATA"), home ? home : "");
  return kv::store::load_club_record(dir, options);
}

}  // namespace kvx

int main(int argc, char** argv) {
  kv::platform::ensure_openmp_single_thread();
  kv::install_fatal_handlers();
  auto list = kvx::subcommands();
  // Registration order follows static initialisation across files, which is unspecified; sorting a
  // copy makes help output and lookup order stable.
  std::sort(list.begin(), list.end(), [](auto* a, auto* b) { return a->name < b->name; });
  if (argc < 2 || std::string_view(argv[1]) == "help" || std::string_view(argv[1]) == "--help") {
    std::printf("kvx: developer tool over the Kestavo core\n\n");
    for (const auto* cmd : list) {
      std::printf("  kvx %.*s %.*s\n      %.*s\n", static_cast<int>(cmd->name.size()), cmd->name.data(),
                  static_cast<int>(cmd->usage.size()), cmd->usage.data(), static_cast<int>(cmd->summary.size()),
                  cmd->summary.data());
    }
    for (const auto* topic : kvx::help_topics()) {
      std::printf("\n%.*s\n%.*s", static_cast<int>(topic->title.size()), topic->title.data(),
                  static_cast<int>(topic->text.size()), topic->text.data());
    }
    // A bare `kvx` prints the help as an error (status 2), while an explicit help request
    // succeeds.
    return argc < 2 ? 2 : 0;
  }
  const std::string_view name = argv[1];
  for (const auto* cmd : list) {
    if (cmd->name == name) {
      // argv + 2 skips the program name and the subcommand name; the vector owns the strings the
      // span sees.
      std::vector<std::string> args(argv + 2, argv + argc);
      return cmd->run(args);
    }
  }
  std::fprintf(stderr, "kvx: unknown subcommand \"%s\" (see kvx help)\n", argv[1]);
  return 2;
}

// kvx: the developer tool. Each subcommand lives in its own file and registers itself:
//
//   static kvx::Subcommand json_check{"json-check", "FILE", "check a JSON file with the strict reader", run};
//
// A subcommand gets the arguments after its name and returns the exit status. Output is stable:
// tests and issues rely on it.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/records.hpp"
#include "store/store.hpp"

namespace kvx {

using Args = std::span<const std::string>;
using Run = int (*)(Args args);

struct Subcommand {
  Subcommand(std::string_view name, std::string_view usage, std::string_view summary, Run run);
  std::string_view name;
  std::string_view usage;
  std::string_view summary;
  Run run;
};

const std::vector<const Subcommand*>& subcommands();

// A text that `kvx help` prints after the subcommands (a file format, say), in registration order.
struct HelpTopic {
  HelpTopic(std::string_view title, std::string_view text);
  std::string_view title;
  std::string_view text;
};

const std::vector<const HelpTopic*>& help_topics();

// Prints "usage: kvx NAME USAGE" to stderr and returns 2.
int usage_error(const Subcommand& cmd);

// Parses a decimal unsigned 64-bit number; false when it is not one.
bool parse_u64(std::string_view text, unsigned long long& out);

// Writes the line and a line feed to the standard output.
void print_line(std::string_view line);

// Prints "error: TEXT" to the standard output and returns 1.
int fail(std::string_view error);

// The lines of a script that hold more than blanks, with their numbers (from 1).
struct ScriptLine {
  std::size_t number = 0;
  std::string_view text;
};
std::vector<ScriptLine> script_lines(std::string_view script);
// The line a script prints for a line it cannot run: {"error":E,"line":N}.
std::string line_error(std::string_view error, std::size_t line);

// DIR/snapshot.json through the strict reader, brought up to the current versions in memory as
// the start-up does (store::upgrade_snapshot); nothing else of the start-up load runs, and nothing
// is written.
std::expected<kv::store::Snapshot, std::string> read_snapshot(const std::string& dir);

// The club record of data folder DIR as the start-up loads it (captures folder first, the set
// database's checks, the first-owner hook, packaged copies under LOCALAPPDATA).
kv::store::StoreHandle load_club_record(const std::string& dir);

// The tracking.log lines written since the file held `from` bytes, without their time. A file
// that shrank was started again (it is cut at its size limit): all of it is new.
std::vector<std::string> new_log_lines(const std::filesystem::path& path, std::size_t from);
// The file's size; 0 when it does not exist.
std::size_t file_size_or_zero(const std::filesystem::path& path);

}  // namespace kvx

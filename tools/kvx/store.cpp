// kvx store: the club record over a data folder, without the desktop.
//
//   kvx store load DIR [--now MS]         start-up load; prints the sync summary
//   kvx store run DIR SCRIPT [--now MS]   load, then one operation per script line:
//     {"op":"capture","url":U,"body":B[,"at":MS]}  merge as the bridge does (at: now when absent)
//     {"op":"sync_start"}                           the record's side of starting a sync
//     {"op":"sync_done"[,"at":MS]}                  close the sync, with its save
//     {"op":"save"}                                 save snapshot.json
//     {"op":"clock","now":MS}                       fix the wall clock at MS
//     {"op":"set_first_owner","defId":D,"value":V}  the command's work with its save; result null
//     {"op":"mark_swap_done","setKey":K,"outDefId":O,"outSlot":S,"intoDefId":I}
//                                                   the command's work; result true or false
//     (the two commands read their members as the commands read their arguments, ids also as
//     decimal text, and fail with the same argument errors)
//   Each operation prints one line {"change_counter":C,"op":O,"result":R}; a line that is not an
//   operation prints {"error":E,"line":N} and makes the exit status 1.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "base/clock.hpp"
#include "base/fs.hpp"
#include "gallery/observations.hpp"
#include "gallery/user_edits.hpp"
#include "gallery_sets/load_checks.hpp"
#include "json/json.hpp"
#include "kvx.hpp"
#include "lib/commands/command.hpp"
#include "store/capture.hpp"
#include "store/sync.hpp"
#include "store/sync_summary.hpp"

namespace {

using namespace kv;

int run(kvx::Args args);
const kvx::Subcommand command{"store", "load DIR [--now MS] | run DIR SCRIPT [--now MS]",
                              "load the club record of data folder DIR (and run a script of operations on it); "
                              "print the sync summary and one line per operation",
                              run};

std::string summary_text(const store::Store& s) {
  std::string out;
  store::sync_summary_json(store::build_sync_summary(s), out);
  return out;
}

void print_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string result_line(const store::Store& s, std::string_view op, std::string_view result_json) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.member("change_counter", s.change_counter.load());
  w.member("op", op);
  w.key("result");
  w.raw(result_json);
  w.end_object();
  return out;
}

// A u64 member, absent, or an error.
std::expected<std::optional<u64>, std::string> optional_u64(const json::Value& op, const char* name) {
  const auto it = op.find(name);
  if (it == op.end()) return std::nullopt;
  if (!it->is_number_unsigned()) return std::unexpected(std::string("invalid_op:") + name);
  return it->get<u64>();
}

// A command's arguments from the operation's members, read as the dispatcher reads them.
std::expected<std::vector<lib::ArgValue>, std::string> command_args(std::string_view name, const json::Value& op) {
  const lib::CommandInfo* info = lib::find_command_info(name);
  if (!info) return std::unexpected("invalid_op:unknown command " + std::string(name));
  return lib::read_args(*info, op);
}

std::optional<u64> id_arg(const lib::ArgValue& v) {
  if (const u64* id = std::get_if<u64>(&v)) return *id;
  return std::nullopt;
}

// Runs one operation; the result line, or an error text.
std::expected<std::string, std::string> run_op(store::SharedStore& shared, const json::Value& op) {
  if (!op.is_object()) return std::unexpected(std::string("invalid_op:not an object"));
  const auto name_it = op.find("op");
  if (name_it == op.end() || !name_it->is_string()) return std::unexpected(std::string("invalid_op:op"));
  const std::string name = name_it->get<std::string>();
  if (name == "set_first_owner" || name == "mark_swap_done") {
    // Every argument is read before the record is touched, as the commands do.
    const auto args = command_args(name, op);
    if (!args) return std::unexpected(args.error());
    const auto& a = *args;
    auto s = shared.lock();
    if (name == "set_first_owner") {
      const bool* value = std::get_if<bool>(&a[1]);
      gallery::set_first_owner(*s, *id_arg(a[0]), value ? std::optional<bool>(*value) : std::nullopt);
      return result_line(*s, name, "null");
    }
    const bool recorded =
        gallery::apply_swap_done(*s, std::get<std::string>(a[0]), *id_arg(a[1]), id_arg(a[2]), *id_arg(a[3]));
    return result_line(*s, name, recorded ? "true" : "false");
  }

  const auto at = optional_u64(op, "at");
  if (!at) return std::unexpected(at.error());
  auto s = shared.lock();

  if (name == "capture") {
    const auto url = op.find("url");
    const auto body = op.find("body");
    if (url == op.end() || !url->is_string() || body == op.end()) return std::unexpected(std::string("invalid_op:capture"));
    const u64 n = store::merge_capture(*s, url->get<std::string>(), *body, at->value_or(now_ms()));
    return result_line(*s, name, std::to_string(n));
  }
  if (name == "sync_start") {
    store::begin_sync(*s);
    return result_line(*s, name, summary_text(*s));
  }
  if (name == "sync_done") {
    store::finish_sync(*s, at->value_or(now_ms()));
    return result_line(*s, name, summary_text(*s));
  }
  if (name == "save") {
    const auto saved = store::save_snapshot(*s);
    return result_line(*s, name, saved ? "null" : json::to_string(saved.error()));
  }
  if (name == "clock") {
    const auto now = optional_u64(op, "now");
    if (!now || !*now) return std::unexpected(std::string("invalid_op:now"));
    set_fixed_wall_clock(**now);
    return result_line(*s, name, std::to_string(**now));
  }
  return std::unexpected("invalid_op:unknown op " + json::to_string(name));
}

int run_script(store::SharedStore& shared, const std::string& script_path) {
  const auto script = read_file(script_path);
  if (!script) {
    std::fprintf(stderr, "kvx store: cannot read %s: %s\n", script_path.c_str(), script.error().c_str());
    return 1;
  }
  int status = 0;
  for (const auto& [number, line] : kvx::script_lines(*script)) {
    const auto op = json::parse(line);
    auto result = op ? run_op(shared, *op) : std::unexpected("invalid_json:" + op.error());
    if (result) {
      print_line(*result);
    } else {
      print_line(kvx::line_error(result.error(), number));
      status = 1;
    }
  }
  return status;
}

int run(kvx::Args args) {
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--now") {
      unsigned long long ms = 0;
      if (i + 1 >= args.size() || !kvx::parse_u64(args[i + 1], ms)) return kvx::usage_error(command);
      set_fixed_wall_clock(ms);
      ++i;
      continue;
    }
    positional.push_back(args[i]);
  }
  if (positional.empty()) return kvx::usage_error(command);
  const std::string& action = positional[0];
  if (!((action == "load" && positional.size() == 2) || (action == "run" && positional.size() == 3)))
    return kvx::usage_error(command);

  const store::StoreHandle handle = kvx::load_club_record(positional[1]);
  {
    auto s = handle->lock();
    print_line(summary_text(*s));
  }
  return action == "run" ? run_script(*handle, positional[2]) : 0;
}

}  // namespace

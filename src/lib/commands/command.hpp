// The command interface: the 43 named commands that the web views call, how their arguments are
// read, where each runs and how it answers.
//
// A command's work is a function `Reply cmd_<name>(Ctx&, args...)` declared in handlers.hpp and
// defined in the file of the part it belongs to; the argument kinds come from its parameter
// types, the argument keys from the table in dispatcher.cpp. Arguments are read in order and the
// first one that cannot be read ends the call with its error, before any work is done.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/types.hpp"
#include "json/json.hpp"
#include "platform/desktop.hpp"

namespace kv::lib {

class AppState;

using Reply = platform::CommandReply;

// What a command is given besides its JSON arguments.
struct Ctx {
  AppState& app;
  std::string window;  // label of the calling window
};

enum class ArgKind : u8 { text, text_or_null, flag, flag_or_null, id, id_or_null, object };
// Where a command runs: on the main thread; as a task of the task runtime; or on a thread of its
// own named after it ("install_update" on "install-update"), for work that may wait for minutes.
enum class Runs : u8 { main, task, thread };

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
};

// One argument as read: none (an optional argument absent or null), text, flag, id, or an object.
using ArgValue = std::variant<std::monostate, std::string, bool, u64, json::Value>;

// Reads one argument by key from the arguments value (which has no members unless it is an
// object). Fails with "invalid args `key` for command `command`: reason".
std::expected<ArgValue, std::string> read_arg(std::string_view command, const ArgSpec& spec, const json::Value& args);

// The error text of an argument that could not be read.
std::string arg_error(std::string_view command, std::string_view key, std::string_view reason);

// Replies.
Reply reply_null();
Reply reply_bool(bool b);
Reply reply_value(const json::Value& v);  // objects in ascending member order
template <class T>
Reply reply_record(const T& record) {
  return json::to_string(record);
}
// A command of the table: name, where it runs, its arguments in reading order, and the call
// that reads them and does the work.
struct CommandInfo {
  std::string_view name;
  Runs runs;
  std::span<const ArgSpec> args;
};

// The 43 commands, ordered by name.
std::span<const CommandInfo> command_list();
const CommandInfo* find_command_info(std::string_view name);

// Reads all arguments of a command in order; the first that cannot be read decides the error.
std::expected<std::vector<ArgValue>, std::string> read_args(const CommandInfo& command, const json::Value& args);

// Hands one call to its command. Answers false, without touching respond, when no command has
// exactly that name; otherwise every call is answered once through respond (a task command
// from its task thread, later).
bool invoke_handler(AppState& app, std::string_view window, std::string_view name, std::string_view args_json,
                    platform::Respond& respond);

// invoke_handler, and "Command {name} not found" for a name that is not a command.
void dispatch(AppState& app, std::string_view window, std::string_view name, std::string_view args_json,
              platform::Respond respond);

}  // namespace kv::lib

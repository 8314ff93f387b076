// The command table and the dispatcher. Synchronous commands run on the calling (main) thread
// and have answered before invoke_handler returns; the others read their arguments and work on
// the task runtime or on a thread of their own, and answer from there.
#include <algorithm>
#include <array>
#include <tuple>
#include <utility>

#include "base/thread.hpp"
#include "lib/app_state.hpp"
#include "lib/commands/command.hpp"
#include "lib/commands/handlers.hpp"
#include "lib/task_pool.hpp"

namespace kv::lib {

// ---------------------------------------------------------------------------------------------
// Reading arguments

namespace {

// The three _or_null kinds accept an absent key or a null value, and both give an empty ArgValue.
constexpr bool is_optional(ArgKind k) {
  return k == ArgKind::text_or_null || k == ArgKind::flag_or_null || k == ArgKind::id_or_null;
}

// Names the kind the caller should have sent, for the "expected …" half of an error. The last
// return is reached only when k holds none of the listed enumerators.
const char* expected_text(ArgKind k) {
  switch (k) {
    case ArgKind::text:
    case ArgKind::text_or_null: return "a string";
    case ArgKind::flag:
    case ArgKind::flag_or_null: return "true or false";
    case ArgKind::id:
    case ArgKind::id_or_null: return "an id (an integer from 0 to 18446744073709551615)";
    case ArgKind::object: return "an object";
  }
  return "a value";
}

// Describes what was actually sent. Numbers carry their JSON text, so 3.5 gives "the number 3.5";
// strings, arrays and objects are named but not quoted.
std::string found_text(const json::Value& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number()) return "the number " + json::dump(v);
  if (v.is_string()) return "a string";
  if (v.is_array()) return "an array";
  return "an object";
}

}  // namespace

// For example, ("follow_set", "key", "expected a string, found null") gives "invalid args `key`
// for command `follow_set`: expected a string, found null".
std::string arg_error(std::string_view command, std::string_view key, std::string_view reason) {
  std::string e = "invalid args `";
  e += key;
  e += "` for command `";
  e += command;
  e += "`: ";
  e += reason;
  return e;
}

// Keys are looked up only when args is an object, so any other args value counts as having no
// members, and every required key is then reported as missing. An optional kind that is absent or
// null yields the monostate alternative.
std::expected<ArgValue, std::string> read_arg(std::string_view command, const ArgSpec& spec, const json::Value& args) {
  const json::Value* v = nullptr;
  if (args.is_object()) {
    auto it = args.find(spec.key);
    if (it != args.end()) v = &*it;
  }
  const bool optional = is_optional(spec.kind);
  if (!v) {
    if (optional) return ArgValue{};
    std::string reason = "command ";
    reason += command;
    reason += " missing required key ";
    reason += spec.key;
    return std::unexpected(arg_error(command, spec.key, reason));
  }
  // A null sent for a required kind is not caught here; it falls through to the type check and is
  // reported as "found null".
  if (v->is_null() && optional) return ArgValue{};
  auto wrong = [&] {
    return std::unexpected(
        arg_error(command, spec.key, std::string("expected ") + expected_text(spec.kind) + ", found " + found_text(*v)));
  };
  switch (spec.kind) {
    case ArgKind::text:
    case ArgKind::text_or_null:
      if (!v->is_string()) return wrong();
      return ArgValue(std::in_place_type<std::string>, v->get<std::string>());
    case ArgKind::flag:
    case ArgKind::flag_or_null:
      if (!v->is_boolean()) return wrong();
      return ArgValue(std::in_place_type<bool>, v->get<bool>());
    case ArgKind::id:
    case ArgKind::id_or_null:
      // Only non-negative JSON integers pass here. -1 or 2.0 moves on to the string check and ends
      // as "expected an id …, found the number -1".
      if (v->is_number_unsigned()) return ArgValue(std::in_place_type<u64>, v->get<u64>());
      // Ids above 2^53 do not survive a JavaScript number, so the interface may send them as
      // decimal text.
      if (v->is_string()) {
        // A string is accepted only when parse_id_key returns a value; any other string is
        // reported as wrong.
        if (auto id = json::parse_id_key(v->get_ref<const std::string&>())) return ArgValue(std::in_place_type<u64>, *id);
      }
      return wrong();
    case ArgKind::object:
      if (!v->is_object()) return wrong();
      // Objects are copied unchanged; turning them into the handler's record type happens later,
      // in convert.
      return ArgValue(std::in_place_type<json::Value>, *v);
  }
  return wrong();
}

// ---------------------------------------------------------------------------------------------
// Replies

Reply reply_null() { return std::string("null"); }
Reply reply_bool(bool b) { return std::string(b ? "true" : "false"); }
Reply reply_value(const json::Value& v) { return json::dump(v); }

// ---------------------------------------------------------------------------------------------
// Binding typed handlers to the table

namespace {

// Maps a handler parameter type to the kind read for it. Any type without a specialisation is read
// as an object and then passed to json::read<T>.
template <class T>
struct Kind {
  static constexpr ArgKind value = ArgKind::object;
};
template <>
struct Kind<std::string> {
  static constexpr ArgKind value = ArgKind::text;
};
template <>
struct Kind<std::optional<std::string>> {
  static constexpr ArgKind value = ArgKind::text_or_null;
};
template <>
struct Kind<bool> {
  static constexpr ArgKind value = ArgKind::flag;
};
template <>
struct Kind<std::optional<bool>> {
  static constexpr ArgKind value = ArgKind::flag_or_null;
};
template <>
struct Kind<u64> {
  static constexpr ArgKind value = ArgKind::id;
};
template <>
struct Kind<std::optional<u64>> {
  static constexpr ArgKind value = ArgKind::id_or_null;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Converts a read argument to the handler's parameter type.
template <class T>
bool convert(std::string_view command, const ArgSpec& spec, ArgValue&& in, std::optional<T>& out, std::string& error) {
  // T here is the parameter type and out is std::optional<T>, so for an optional parameter
  // emplace(std::nullopt) still engages out with an empty inner value. An engaged out means that
  // the read succeeded. std::get relies on read_arg having produced the alternative that Kind<T>
  // asks for.
  if constexpr (IsOptional<T>::value) {
    using Inner = typename T::value_type;
    if (std::holds_alternative<std::monostate>(in)) out.emplace(std::nullopt);
    else out.emplace(std::get<Inner>(std::move(in)));
    return true;
  } else if constexpr (Kind<T>::value == ArgKind::object) {
    // A reader failure gets the command and key in front of it, like any other argument error.
    auto record = json::read<T>(std::get<json::Value>(in));
    if (!record) {
      error = arg_error(command, spec.key, record.error());
      return false;
    }
    out.emplace(std::move(*record));
    return true;
  } else {
    out.emplace(std::get<T>(std::move(in)));
    return true;
  }
}

// Runs read_arg and then convert. On failure out stays empty and error holds the message.
template <class T>
bool read_one(std::string_view command, const ArgSpec& spec, const json::Value& args, std::optional<T>& out,
              std::string& error) {
  auto value = read_arg(command, spec, args);
  if (!value) {
    error = std::move(value.error());
    return false;
  }
  return convert(command, spec, std::move(*value), out, error);
}

// One row of the table. call is a plain function pointer, one per handler, generated by
// Signature::call.
struct Command {
  CommandInfo info;
  Reply (*call)(Ctx&, const json::Value& args);
};

template <auto Fn, const auto& Specs, class... A, std::size_t... I>
Reply call_handler(Ctx& ctx, [[maybe_unused]] std::string_view name, [[maybe_unused]] const json::Value& args,
                   std::index_sequence<I...>) {
  // Each parameter is held in an optional so that the arguments can be filled one at a time in key
  // order before the call. decay_t drops const and references from the parameter types.
  std::tuple<std::optional<std::decay_t<A>>...> values;
  std::string error;
  // && stops at the first argument that cannot be read: later ones are not looked at.
  const bool ok = (read_one(name, Specs[I], args, std::get<I>(values), error) && ...);
  if (!ok) return std::unexpected(std::move(error));
  // ok held, so every optional is engaged, and each value is moved into the handler's parameters.
  return Fn(ctx, std::move(*std::get<I>(values))...);
}

// Pairs keys[i] with the kind of the i-th parameter after Ctx. For mark_swap_done this gives
// setKey→text, outDefId→id, outSlot→id_or_null, intoDefId→id. The array's size is the arity, so a
// row with more keys than parameters does not compile.
template <class... A>
constexpr std::array<ArgSpec, sizeof...(A)> specs_for(std::array<std::string_view, sizeof...(A)> keys) {
  std::array<ArgKind, sizeof...(A)> kinds{Kind<std::decay_t<A>>::value...};
  std::array<ArgSpec, sizeof...(A)> out{};
  for (std::size_t i = 0; i < sizeof...(A); ++i) out[i] = ArgSpec{keys[i], kinds[i]};
  return out;
}

// Only the specialisation for Reply(*)(Ctx&, A...) is defined, so a handler of any other shape
// fails to compile at its row.
template <class F>
struct Signature;
template <class... A>
struct Signature<Reply (*)(Ctx&, A...)> {
  // Fn, Specs and Name are template arguments, which turns each handler into a separate function
  // that fits Command::call. Specs and Name must have static storage, and the static constexpr
  // locals in KVX_COMMAND give them that.
  template <auto Fn, const auto& Specs, const std::string_view& Name>
  static Reply call(Ctx& ctx, const json::Value& args) {
    return call_handler<Fn, Specs, A...>(ctx, Name, args, std::index_sequence_for<A...>{});
  }
  static constexpr std::size_t arity = sizeof...(A);
  static constexpr auto specs(std::array<std::string_view, sizeof...(A)> keys) { return specs_for<A...>(keys); }
};

// One table row: the handler, its name and its argument keys in reading order.
#define KVX_COMMAND(NAME, RUNS, ...)                                                                    \
  [] {                                                                                                  \
    using Sig = Signature<decltype(&cmd_##NAME)>;                                                       \
    static constexpr std::string_view name = #NAME;                                                     \
    static constexpr auto specs = Sig::specs({__VA_ARGS__});                                            \
    return Command{{name, RUNS, std::span<const ArgSpec>(specs)}, &Sig::call<&cmd_##NAME, specs, name>}; \
  }()

// Built once, on the first call, as a function-local static. Lookup is a linear scan, so the order
// of the rows does not matter to it. The count 43 also appears in command_list, and both must
// match the number of rows.
const std::array<Command, 43>& table() {
  static const std::array<Command, 43> commands = {
      KVX_COMMAND(auto_scan, Runs::main),
      KVX_COMMAND(autostart, Runs::main),
      KVX_COMMAND(bridge_info, Runs::main),
      KVX_COMMAND(cancel_sync, Runs::main),
      KVX_COMMAND(check_update, Runs::thread),
      KVX_COMMAND(controller, Runs::main),
      KVX_COMMAND(current_page, Runs::main),
      KVX_COMMAND(diagnostics_status, Runs::main),
      KVX_COMMAND(dismiss_sync_suggestion, Runs::main),
      KVX_COMMAND(follow_set, Runs::main, "key"),
      KVX_COMMAND(gallery_overview, Runs::task),
      KVX_COMMAND(gallery_status, Runs::main),
      KVX_COMMAND(game_running, Runs::main),
      KVX_COMMAND(game_session, Runs::main),
      KVX_COMMAND(hide_overlay, Runs::main),
      KVX_COMMAND(install_update, Runs::thread),
      KVX_COMMAND(launch_game, Runs::main),
      KVX_COMMAND(mark_swap_done, Runs::main, "setKey", "outDefId", "outSlot", "intoDefId"),
      KVX_COMMAND(missing_list_visible, Runs::main),
      KVX_COMMAND(open_data_dir, Runs::main),
      KVX_COMMAND(open_diagnostics, Runs::main),
      KVX_COMMAND(open_help, Runs::main, "topic"),
      KVX_COMMAND(open_site, Runs::main, "path"),
      KVX_COMMAND(set_after_play, Runs::main, "mode"),
      KVX_COMMAND(set_auto_scan, Runs::main, "enabled"),
      KVX_COMMAND(set_autostart, Runs::main, "on"),
      KVX_COMMAND(set_borderless, Runs::main),
      KVX_COMMAND(set_diagnostics, Runs::main, "on"),
      KVX_COMMAND(set_first_owner, Runs::main, "defId", "value"),
      KVX_COMMAND(set_locale, Runs::main, "locale"),
      KVX_COMMAND(set_missing_side, Runs::main, "side"),
      KVX_COMMAND(set_overlay_mode, Runs::main, "mode"),
      KVX_COMMAND(set_tracking_speed, Runs::main, "prefs"),
      KVX_COMMAND(setup_status, Runs::main),
      KVX_COMMAND(shopping_list, Runs::task, "key"),
      KVX_COMMAND(start_sync, Runs::main),
      KVX_COMMAND(sync_and_launch, Runs::main),
      KVX_COMMAND(sync_suggested, Runs::main),
      KVX_COMMAND(sync_summary, Runs::main),
      KVX_COMMAND(toggle_missing_list, Runs::main),
      KVX_COMMAND(tracking_speed, Runs::main),
      KVX_COMMAND(ui_prefs, Runs::main),
      KVX_COMMAND(unpair, Runs::main),
  };
  return commands;
}

#undef KVX_COMMAND

// Compares names exactly and returns the first match; an unknown name gives nullptr.
const Command* find_command(std::string_view name) {
  for (const auto& c : table())
    if (c.info.name == name) return &c;
  return nullptr;
}

}  // namespace

// Copies each row's info once into a static array, so the span stays valid for the rest of the
// run. The names and argument spans inside each CommandInfo point at the static constexpr data of
// the rows.
std::span<const CommandInfo> command_list() {
  static const auto infos = [] {
    std::array<CommandInfo, 43> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = table()[i].info;
    return out;
  }();
  return infos;
}

const CommandInfo* find_command_info(std::string_view name) {
  const Command* c = find_command(name);
  return c ? &c->info : nullptr;
}

// Reads every argument in key order without converting records to their types, and stops at the
// first error. An absent or null optional becomes monostate, so the vector has exactly one entry
// per spec.
std::expected<std::vector<ArgValue>, std::string> read_args(const CommandInfo& command, const json::Value& args) {
  std::vector<ArgValue> out;
  for (const auto& spec : command.args) {
    auto v = read_arg(command.name, spec, args);
    if (!v) return std::unexpected(std::move(v.error()));
    out.push_back(std::move(*v));
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Dispatching

bool invoke_handler(AppState& app, std::string_view window, std::string_view name, std::string_view args_json,
                    platform::Respond& respond) {
  const Command* command = find_command(name);
  // An unknown name returns false so that dispatch can answer with its own error.
  if (!command) return false;
  // The web views send what JSON.stringify writes; anything else has no members.
  auto parsed = json::parse(args_json);
  // If args_json cannot be parsed, args is a default Value, which is not an object, so required
  // keys report as missing and optional ones read as absent.
  json::Value args = parsed ? std::move(*parsed) : json::Value();
  // Main-thread commands answer before this function returns, so ctx can live on the stack.
  if (command->info.runs == Runs::main) {
    Ctx ctx{app, std::string(window)};
    respond(command->call(ctx, args));
    return true;
  }
  // The work keeps its own copies of the window name, the args and respond, because the caller's
  // string_views and respond may be gone before it runs. app is captured by reference and command
  // points into the static table. mutable lets window be moved into Ctx.
  auto work = [&app, command, window = std::string(window), args = std::move(args), respond]() mutable {
    Ctx ctx{app, std::move(window)};
    respond(command->call(ctx, args));
  };
  // The function returns at once, and a worker of the pool sends the answer later.
  if (command->info.runs == Runs::task) {
    task_pool().submit(std::move(work));
    return true;
  }
  // The thread takes the command's name with hyphens in place of underscores, so check_update runs
  // on "check-update".
  std::string thread_name(command->info.name);
  std::ranges::replace(thread_name, '_', '-');
  auto thread = spawn_thread(std::move(thread_name), std::move(work));
  // When the thread cannot be started the work never runs, so the answer "thread_failed:" plus the
  // reason is sent here. The result is still true, because the command was found.
  if (!thread) {
    respond(std::unexpected("thread_failed:" + thread.error()));
    return true;
  }
  // The thread is never joined; it answers through its own copy of respond.
  thread->detach();
  return true;
}

void dispatch(AppState& app, std::string_view window, std::string_view name, std::string_view args_json,
              platform::Respond respond) {
  // respond is passed by reference, and invoke_handler copies it only for commands that answer
  // later.
  if (invoke_handler(app, window, name, args_json, respond)) return;
  std::string error = "Command ";
  error += name;
  error += " not found";
  // For example, an unknown name "foo" is answered with "Command foo not found".
  respond(std::unexpected(std::move(error)));
}

}  // namespace kv::lib

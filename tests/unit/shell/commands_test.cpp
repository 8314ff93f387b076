/*
 * Tests for the command table, argument reading and dispatch. `command_list` yields one
 * `CommandInfo` per command, holding its name, its `ArgSpec` list and how it `Runs`.
 * `find_command_info` looks one up by name. `read_args` turns a JSON value into one value per
 * spec, in spec order, and stops at the first failure. `dispatch` routes a named call on an
 * `AppState` to its handler and hands the reply to a callback: synchronously for plain commands,
 * later from the task runtime for task commands. The `FakeDesktop` records the events a command
 * emits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "lib/app_state.hpp"
#include "lib/commands/command.hpp"
#include "platform/fake/fake_desktop.hpp"

namespace kv::lib {
namespace {

using platform::CommandReply;

// Checks that the table has exactly 43 entries, sorted by name, and checks the argument list and
// run mode of each entry against the expectations below.
TEST(Commands, TableHoldsTheFortyThreeCommandsWithTheirArgumentsAndThreads) {
  const auto list = command_list();
  ASSERT_EQ(list.size(), 43u);
  EXPECT_TRUE(std::ranges::is_sorted(list, {}, &CommandInfo::name));
  // Because the list is sorted, finding no two equal neighbours proves that every name is unique.
  EXPECT_EQ(std::ranges::adjacent_find(list, {}, &CommandInfo::name), list.end());

  // Commands with arguments: keys and kinds in reading order.
  using K = ArgKind;
  // Any command not listed here must take no arguments at all. Specs are compared index by index,
  // so their order counts as well as their keys and kinds.
  const std::vector<std::pair<std::string_view, std::vector<ArgSpec>>> with_args = {
      {"follow_set", {{"key", K::text}}},
      {"mark_swap_done", {{"setKey", K::text}, {"outDefId", K::id}, {"outSlot", K::id_or_null}, {"intoDefId", K::id}}},
      {"open_help", {{"topic", K::text_or_null}}},
      {"open_site", {{"path", K::text}}},
      {"set_after_play", {{"mode", K::text}}},
      {"set_auto_scan", {{"enabled", K::flag}}},
      {"set_autostart", {{"on", K::flag}}},
      {"set_diagnostics", {{"on", K::flag}}},
      {"set_first_owner", {{"defId", K::id}, {"value", K::flag_or_null}}},
      {"set_locale", {{"locale", K::text}}},
      {"set_missing_side", {{"side", K::text}}},
      {"set_overlay_mode", {{"mode", K::text}}},
      {"set_tracking_speed", {{"prefs", K::object}}},
      {"shopping_list", {{"key", K::text_or_null}}},
  };
  // Both flags are compared against list membership, so every command named in neither list must
  // run neither as a task nor on its own thread.
  const std::vector<std::string_view> tasks = {"gallery_overview", "shopping_list"};
  const std::vector<std::string_view> own_threads = {"check_update", "install_update"};
  for (const auto& c : list) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_GE(c.name.size(), 6u);
    EXPECT_LE(c.name.size(), 23u);
    EXPECT_EQ(c.runs == Runs::task, std::ranges::find(tasks, c.name) != tasks.end());
    EXPECT_EQ(c.runs == Runs::thread, std::ranges::find(own_threads, c.name) != own_threads.end());
    // Looks up the expected specs by the pair's first member, the command name.
    auto it = std::ranges::find(with_args, c.name, &decltype(with_args)::value_type::first);
    const std::vector<ArgSpec> expected = it == with_args.end() ? std::vector<ArgSpec>{} : it->second;
    ASSERT_EQ(c.args.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(c.args[i].key, expected[i].key);
      EXPECT_EQ(c.args[i].kind, expected[i].kind);
    }
  }
}

// Builds the expected text through `arg_error` itself, so these cases match whatever framing
// `arg_error` adds around the message.
std::string missing(std::string_view cmd, std::string_view key) {
  return arg_error(cmd, key, "command " + std::string(cmd) + " missing required key " + std::string(key));
}

// Among the cases, `{"outDefId":5}` reports the missing `setKey` and not the later keys. An array
// is read as if `setKey` were missing. A top-level null is accepted when every spec allows null.
// Unknown extra keys are ignored. Ids accept only plain non-negative integer literals or their
// decimal text: `5.0`, `1e3`, `-1`, a leading zero and 2^64 are all rejected.
TEST(Commands, ArgumentsAreReadInOrderAndTheFirstFailureWins) {
  struct Case {
    std::string command;
    std::string args;
    std::string error;  // empty: read; otherwise the error text, or its start when it ends with '*'
  };
  const std::vector<Case> cases = {
      {"mark_swap_done", R"({"setKey":"s1","outDefId":5,"outSlot":2,"intoDefId":7})", ""},
      {"mark_swap_done", R"({"setKey":"s1","outDefId":18446744073709551615,"intoDefId":0})", ""},
      {"mark_swap_done", R"({"setKey":"s1","outDefId":5,"outSlot":null,"intoDefId":7})", ""},
      // Ids as decimal text survive the interface's numbers above 2^53.
      {"mark_swap_done", R"({"setKey":"s1","outDefId":"9007199254740993","intoDefId":"0"})", ""},
      {"mark_swap_done", R"({"setKey":"s1","outDefId":"042","intoDefId":7})", "invalid args `outDefId` for command `mark_swap_done`: *"},
      {"mark_swap_done", R"({"setKey":"s1","outDefId":"-1","intoDefId":7})", "invalid args `outDefId` for command `mark_swap_done`: *"},
      {"mark_swap_done", R"({"setKey":"s1","outDefId":5.0,"outSlot":1,"intoDefId":7})", "invalid args `outDefId` for command `mark_swap_done`: *"},
      {"mark_swap_done", R"({"setKey":"s1","outDefId":-1,"intoDefId":7})", "invalid args `outDefId` for command `mark_swap_done`: *"},
      {"mark_swap_done", R"({"setKey":"s1","outDefId":18446744073709551616,"intoDefId":7})", "invalid args `outDefId` for command `mark_swap_done`: *"},
      {"mark_swap_done", R"({"setKey":"s1","outDefId":1e3,"intoDefId":7})", "invalid args `outDefId` for command `mark_swap_done`: *"},
      {"mark_swap_done", R"({"setKey":"s1","outDefId":5,"outSlot":2.5,"intoDefId":7})", "invalid args `outSlot` for command `mark_swap_done`: *"},
      {"mark_swap_done", R"({"outDefId":5})", missing("mark_swap_done", "setKey")},
      {"mark_swap_done", R"({"setKey":"s1","outDefId":5.0})", "invalid args `outDefId` for command `mark_swap_done`: *"},
      {"mark_swap_done", R"([1,2])", missing("mark_swap_done", "setKey")},
      {"mark_swap_done", R"({"setKey":null,"outDefId":5,"intoDefId":7})", "invalid args `setKey` for command `mark_swap_done`: expected a string, found null"},
      {"set_first_owner", R"({"value":true})", missing("set_first_owner", "defId")},
      {"set_first_owner", R"({"defId":12})", ""},
      {"set_first_owner", R"({"defId":12,"value":null})", ""},
      {"set_first_owner", R"({"defId":12,"value":"yes"})", "invalid args `value` for command `set_first_owner`: *"},
      {"set_auto_scan", R"({"enabled":"true"})", "invalid args `enabled` for command `set_auto_scan`: expected true or false, found a string"},
      {"set_auto_scan", R"({"enabled":false,"extra":1})", ""},
      {"follow_set", R"({"key":null})", "invalid args `key` for command `follow_set`: expected a string, found null"},
      {"follow_set", R"({"key":7})", "invalid args `key` for command `follow_set`: expected a string, found the number 7"},
      {"shopping_list", R"({"key":null})", ""},
      {"shopping_list", R"({})", ""},
      {"open_help", R"(null)", ""},
      {"set_tracking_speed", R"({"prefs":{}})", ""},
      {"set_tracking_speed", R"({"prefs":[]})", "invalid args `prefs` for command `set_tracking_speed`: expected an object, found an array"},
      {"set_tracking_speed", R"({})", missing("set_tracking_speed", "prefs")},
      {"game_running", R"({"anything":[1]})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args);
    const CommandInfo* info = find_command_info(c.command);
    ASSERT_NE(info, nullptr);
    auto args = json::parse(c.args);
    ASSERT_TRUE(args.has_value());
    auto read = read_args(*info, *args);
    if (c.error.empty()) {
      EXPECT_TRUE(read.has_value()) << read.error();
    } else if (c.error.ends_with('*')) {
      // A trailing '*' makes the case a prefix match. The star is dropped before `starts_with`, so
      // the exact wording after the colon is free.
      ASSERT_FALSE(read.has_value());
      EXPECT_TRUE(read.error().starts_with(c.error.substr(0, c.error.size() - 1))) << read.error();
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), c.error);
    }
  }
}

// Read values come back positionally, one variant per spec: text as `std::string`, an id as `u64`
// (even when given as decimal text, up to the full 64-bit maximum), and an absent or null optional
// id as `std::monostate`.
TEST(Commands, ReadValuesKeepTheirKinds) {
  const auto* info = find_command_info("mark_swap_done");
  ASSERT_NE(info, nullptr);
  auto read = read_args(*info, *json::parse(R"({"setKey":"k","outDefId":"18446744073709551615","outSlot":null,"intoDefId":3})"));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(std::get<std::string>((*read)[0]), "k");
  EXPECT_EQ(std::get<u64>((*read)[1]), 18446744073709551615ULL);
  EXPECT_TRUE(std::holds_alternative<std::monostate>((*read)[2]));
  EXPECT_EQ(std::get<u64>((*read)[3]), 3u);
}

// The fixture runs synchronous commands. `call` captures the reply through the callback and, if
// none arrived before `dispatch` returned, records a failure and yields a "no answer" error.
class Dispatch : public ::testing::Test {
 protected:
  CommandReply call(std::string name, std::string args) {
    std::optional<CommandReply> out;
    dispatch(app, "main", name, args, [&](CommandReply r) { out = std::move(r); });
    EXPECT_TRUE(out.has_value()) << "a synchronous command answers before dispatch returns";
    return out.value_or(std::unexpected(std::string("no answer")));
  }
  fake::FakeDesktop desktop;
  // Members are initialised in declaration order, so `desktop` already exists when `app` is built
  // from it.
  AppState app{desktop, {}};
};

// Name lookup is exact and case-sensitive, and the unknown name, trailing space included, is
// echoed verbatim. Argument errors are answered before any handler runs, which the empty event
// list confirms.
TEST_F(Dispatch, NamesMatchExactlyAndArgumentErrorsComeBeforeAnyWork) {
  EXPECT_EQ(call("Unpair", "{}").error(), "Command Unpair not found");
  EXPECT_EQ(call("unpair ", "{}").error(), "Command unpair  not found");
  EXPECT_EQ(call("", "{}").error(), "Command  not found");
  // `5.0` is refused even though its value is integral; the message repeats the number as written.
  EXPECT_EQ(call("mark_swap_done", R"({"setKey":"s","outDefId":5.0,"outSlot":1,"intoDefId":2})").error(),
            "invalid args `outDefId` for command `mark_swap_done`: expected an id (an integer from 0 to "
            "18446744073709551615), found the number 5.0");
  EXPECT_EQ(call("set_first_owner", R"({"value":true})").error(), missing("set_first_owner", "defId"));
  EXPECT_TRUE(desktop.events().empty());
}

// The key is stored and the change is announced once as a "missing-set" event whose payload is the
// key as a JSON string. Repeating the same key changes nothing and emits no second event.
TEST_F(Dispatch, FollowSetKeepsTheKeyAndAnnouncesOnlyAChange) {
  EXPECT_EQ(call("follow_set", R"({"key":"set-30"})"), CommandReply("null"));
  EXPECT_EQ(call("follow_set", R"({"key":"set-30"})"), CommandReply("null"));
  EXPECT_EQ(app.followed_set.get(), "set-30");
  const auto events = desktop.events();
  ASSERT_EQ(events.size(), 1u) << "the same key again announces nothing";
  EXPECT_EQ(events[0].name, "missing-set");
  EXPECT_EQ(events[0].payload, "\"set-30\"");
}

// A task command replies from another thread, so the reply is passed through a promise and the
// test blocks on its future. Argument errors still arrive this way.
TEST_F(Dispatch, TaskCommandsAnswerFromTheTaskRuntime) {
  std::promise<CommandReply> answer;
  dispatch(app, "overlay", "shopping_list", R"({"key":5})", [&](CommandReply r) { answer.set_value(std::move(r)); });
  auto future = answer.get_future();
  // `rfind` at position 0 returns 0 only when the error starts with the given prefix.
  EXPECT_EQ(future.get().error().rfind("invalid args `key` for command `shopping_list`", 0), 0u);
}

}  // namespace
}  // namespace kv::lib

// kvx call [--raw] NAME [JSON]: runs one command in the running test build of Kestavo, as the main
// window would, and prints its JSON reply (with --raw exactly as the program wrote it, members
// in its own order), or "error: " and its error text (exit status 1).
#include <cstdio>

#include "hooks_client.hpp"
#include "json/json.hpp"
#include "kvx.hpp"

namespace {

int run(kvx::Args args);
const kvx::Subcommand command{"call", "[--raw] NAME [JSON]",
                              "run command NAME with arguments JSON in the running test build; print its reply", run};

int run(kvx::Args args) {
  const bool raw = !args.empty() && args[0] == "--raw";
  if (raw) args = args.subspan(1);
  if (args.empty() || args.size() > 2) return kvx::usage_error(command);
  kv::json::Value arguments = kv::json::Value::object();
  if (args.size() == 2) {
    auto parsed = kv::json::parse(args[1]);
    if (!parsed) {
      std::printf("error: %s\n", parsed.error().c_str());
      return 2;
    }
    arguments = std::move(*parsed);
  }
  const auto reply = kvx::call_hook(args[0], std::move(arguments));
  if (!reply.value) return kvx::report_failure(reply);
  const auto as_written = raw ? kv::json::compact_member_text(reply.text, "ok") : std::nullopt;
  std::printf("%s\n", as_written ? std::string(*as_written).c_str() : kv::json::dump(*reply.value).c_str());
  return 0;
}

}  // namespace

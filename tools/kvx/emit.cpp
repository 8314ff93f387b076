// kvx emit EVENT [JSON] [--window LABEL]: sends an event to the running test build's views as the
// core does (to every window, or to one), and prints "sent".
#include <cstdio>

#include "hooks_client.hpp"
#include "json/json.hpp"
#include "kvx.hpp"

namespace {

int run(kvx::Args args);
const kvx::Subcommand command{"emit", "EVENT [JSON] [--window LABEL]",
                              "send event EVENT with payload JSON (default null) as the core does; print \"sent\"", run};

int run(kvx::Args args) {
  std::vector<std::string> rest;
  std::string window;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--window") {
      if (i + 1 >= args.size() || !window.empty()) return kvx::usage_error(command);
      window = args[++i];
    } else {
      rest.push_back(args[i]);
    }
  }
  if (rest.empty() || rest.size() > 2 || rest[0].empty()) return kvx::usage_error(command);
  kv::json::Value payload;  // null
  if (rest.size() == 2) {
    auto parsed = kv::json::parse(rest[1]);
    if (!parsed) {
      std::printf("error: %s\n", parsed.error().c_str());
      return 2;
    }
    payload = std::move(*parsed);
  }
  kv::json::Value call = kv::json::Value::object();
  call["event"] = rest[0];
  call["payload"] = std::move(payload);
  if (!window.empty()) call["window"] = window;
  const auto reply = kvx::call_hook("__test_emit", std::move(call));
  if (!reply.value) return kvx::report_failure(reply);
  kvx::print_line("sent");
  return 0;
}

}  // namespace

// kvx call [--raw] NAME [JSON]: runs one command in the running test build of Kestavo, as the main
// window would, and prints its JSON reply (with --raw exactly as the program wrote it, members
// in its own order), or "error: " and its error text (exit status 1).
#include <unistd.h>

#include <cstdio>

#include "base/fs.hpp"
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
  auto fd = kvx::connect_test_socket();
  if (!fd) {
    std::fprintf(stderr, "kvx: %s\n", fd.error().c_str());
    return 2;
  }
  kv::json::Value request = kv::json::Value::object();
  request["call"] = args[0];
  request["args"] = std::move(arguments);
  std::string line = kv::json::dump(request) + "\n";
  std::string reply;
  if (kv::write_all(*fd, line)) {
    char buf[4096];
    for (ssize_t n; (n = ::read(*fd, buf, sizeof buf)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
  }
  ::close(*fd);
  auto value = kv::json::parse(reply);
  if (!value || !value->is_object()) {
    std::fprintf(stderr, "kvx: the program gave no answer\n");
    return 2;
  }
  if (auto ok = value->find("ok"); ok != value->end()) {
    const auto as_written = raw ? kv::json::compact_member_text(reply, "ok") : std::nullopt;
    std::printf("%s\n", as_written ? std::string(*as_written).c_str() : kv::json::dump(*ok).c_str());
    return 0;
  }
  return kvx::fail(value->value("error", std::string()));
}

}  // namespace

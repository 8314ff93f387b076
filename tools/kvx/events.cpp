// kvx events [COUNT]: prints the events of the running test build of Kestavo as they are sent,
// one JSON line each ({"event", "payload", "window"}); ends after COUNT events when given.
#include <unistd.h>

#include <cstdio>

#include "base/fs.hpp"
#include "hooks_client.hpp"
#include "kvx.hpp"

namespace {

int run(kvx::Args args);
const kvx::Subcommand command{"events", "[COUNT]", "print the running test build's events as they are sent", run};

int run(kvx::Args args) {
  unsigned long long limit = 0;
  if (args.size() > 1 || (args.size() == 1 && (!kvx::parse_u64(args[0], limit) || limit == 0)))
    return kvx::usage_error(command);
  auto fd = kvx::connect_test_socket();
  if (!fd) {
    std::fprintf(stderr, "kvx: %s\n", fd.error().c_str());
    return 2;
  }
  if (!kv::write_all(*fd, "{\"events\":true}\n")) return 2;
  // The first line confirms the subscription; "listening" tells a caller it may make events happen.
  bool confirmed = false;
  unsigned long long seen = 0;
  std::string pending;
  char buf[4096];
  for (ssize_t n; (n = ::read(*fd, buf, sizeof buf)) > 0;) {
    pending.append(buf, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      std::printf("%s\n", confirmed ? pending.substr(0, end).c_str() : "listening");
      std::fflush(stdout);
      pending.erase(0, end + 1);
      if (!confirmed) {
        confirmed = true;
        continue;
      }
      if (limit != 0 && ++seen == limit) {
        ::close(*fd);
        return 0;
      }
    }
  }
  ::close(*fd);
  return 0;
}

}  // namespace

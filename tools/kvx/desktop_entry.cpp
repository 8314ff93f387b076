// kvx desktop-entry url|autostart EXE: the desktop entry the program writes for an executable at
// EXE (the kestavo: address handler, or the start at log-in), byte for byte.
#include <cstdio>

#include "kvx.hpp"
#include "platform/xdg_registration.hpp"

namespace {

int run(kvx::Args args);
const kvx::Subcommand command{"desktop-entry", "url|autostart EXE",
                              "print the desktop entry written for the program at EXE", run};

int run(kvx::Args args) {
  if (args.size() != 2 || (args[0] != "url" && args[0] != "autostart")) return kvx::usage_error(command);
  const auto text = args[0] == "url" ? kv::platform::url_handler_entry(args[1]) : kv::platform::autostart_entry(args[1]);
  if (!text) return kvx::fail(text.error());
  std::fwrite(text->data(), 1, text->size(), stdout);
  return 0;
}

}  // namespace

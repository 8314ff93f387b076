// kvx json-check FILE: reads a JSON file through the strict reader; prints "ok" or the error.
#include <cstdio>

#include "base/fs.hpp"
#include "json/json.hpp"
#include "kvx.hpp"

namespace {

int run(kvx::Args args);
const kvx::Subcommand command{"json-check", "FILE", "read FILE with the strict JSON reader; print ok or the error",
                              run};

int run(kvx::Args args) {
  if (args.size() != 1) return kvx::usage_error(command);
  const auto text = kv::read_file(args[0]);
  if (!text) return kvx::fail(text.error());
  const auto value = kv::json::parse(*text);
  if (!value) return kvx::fail(value.error());
  std::printf("ok\n");
  return 0;
}

}  // namespace

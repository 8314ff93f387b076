// kvx shot WINDOW FILE.png: writes the window's page as WebKitGTK paints it in the running test
// build to FILE.png, and prints its size as WxH.
#include <cstdio>
#include <filesystem>

#include "hooks_client.hpp"
#include "json/json.hpp"
#include "kvx.hpp"

namespace {

int run(kvx::Args args);
const kvx::Subcommand command{"shot", "WINDOW FILE.png", "save the window's page as the program paints it; print WxH",
                              run};

int run(kvx::Args args) {
  if (args.size() != 2 || args[1].empty()) return kvx::usage_error(command);
  // The program writes the file: it gets the path as this command was given it.
  std::error_code ec;
  const auto file = std::filesystem::absolute(args[1], ec);
  if (ec) return kvx::fail(ec.message());
  kv::json::Value call = kv::json::Value::object();
  call["window"] = args[0];
  call["file"] = file.string();
  const auto reply = kvx::call_hook("__test_shot", std::move(call));
  if (!reply.value) return kvx::report_failure(reply);
  const auto& size = *reply.value;
  if (!size.is_object() || !size.contains("width") || !size.contains("height"))
    return kvx::fail("unexpected answer " + kv::json::dump(size));
  kvx::print_line(kv::json::dump(size["width"]) + "x" + kv::json::dump(size["height"]));
  return 0;
}

}  // namespace

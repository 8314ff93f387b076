// kvx fit WINDOW: runs the browser tests' fit check in the page of the running test build's
// window. Prints "ok", or one line `clipped "TEXT" WxH in WxH` per text that does not fit (exit 1).
#include <cstdio>

#include "fit_check.hpp"
#include "hooks_client.hpp"
#include "json/json.hpp"
#include "kvx.hpp"

namespace {

int run(kvx::Args args);
const kvx::Subcommand command{"fit", "WINDOW",
                              "check that every text of the window's page fits; print \"ok\" or each clipped text", run};

int run(kvx::Args args) {
  if (args.size() != 1) return kvx::usage_error(command);
  // The module's function, called as the body of the page-side function the hook runs.
  std::string script(kvx::fit_check_script());
  if (const auto at = script.find("export function"); at != std::string::npos) script.erase(at, 7);
  script += "\nawait document.fonts.ready;\nreturn fitProblems();\n";
  kv::json::Value call = kv::json::Value::object();
  call["window"] = args[0];
  call["script"] = std::move(script);
  const auto reply = kvx::call_hook("__test_eval", std::move(call));
  if (!reply.value) return kvx::report_failure(reply);
  if (!reply.value->is_array()) return kvx::fail("unexpected answer " + kv::json::dump(*reply.value));
  if (reply.value->empty()) {
    kvx::print_line("ok");
    return 0;
  }
  for (const auto& problem : *reply.value) kvx::print_line(problem.is_string() ? problem.get<std::string>() : kv::json::dump(problem));
  return 1;
}

}  // namespace

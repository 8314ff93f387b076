// The client side of the running program's test hooks (test builds only): a connection to the
// Unix socket in the data folder, and one call over it.
#pragma once

#include <expected>
#include <string>

#include "json/json.hpp"

namespace kvx {

// Connects to the running program's test socket; the error says why not.
std::expected<int, std::string> connect_test_socket();

// The answer to one call: the reply, or the program's error text; `reached` is false when no
// program answered at all (then `error` says why).
struct HookReply {
  bool reached = false;
  std::expected<kv::json::Value, std::string> value = std::unexpected(std::string());
  std::string text;  // the reply line as the program wrote it
};

// Runs call NAME with ARGS in the running test build.
HookReply call_hook(const std::string& name, kv::json::Value args);

// Prints a reply that did not reach the program ("kvx: ..." on the error stream) and answers 2;
// prints a failed call as "error: TEXT" and answers 1.
int report_failure(const HookReply& reply);

}  // namespace kvx

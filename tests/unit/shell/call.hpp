// Runs one synchronous command as a window's page would, on the calling (main) thread.
#pragma once

#include <optional>
#include <string>

#include "lib/app_state.hpp"
#include "lib/commands/command.hpp"

namespace kvtest {

inline kv::platform::CommandReply call_command(kv::lib::AppState& app, const std::string& name,
                                               const std::string& args = "{}") {
  std::optional<kv::platform::CommandReply> out;
  kv::lib::dispatch(app, "main", name, args, [&](kv::platform::CommandReply r) { out = std::move(r); });
  return out.value_or(std::unexpected(std::string("no answer")));
}

}  // namespace kvtest

// The application state of the shell's command tests: a club record in a temporary data folder
// on the fake desktop, and the calls and events of the web views.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/pairing.hpp"
#include "lib/app_config.hpp"
#include "lib/app_state.hpp"
#include "lib/commands/command.hpp"
#include "platform/fake/fake_desktop.hpp"
#include "support/temp_dir.hpp"

namespace kv::lib {

class ShellRig {
 public:
  // The state over an empty record, with the four windows.
  ShellRig() { start(); }

  // A new state over record (its data folder the rig's unless it names one); the windows are
  // created once, when asked the first time.
  void start(store::Store record = {}, bool windows = true) {
    if (windows && !desktop.has_window("main"))
      for (const auto& w : generated_context().windows) (void)desktop.create_window(w);
    if (record.data_dir.empty()) record.data_dir = dir.path();
    AppState::Init init;
    init.data_dir = record.data_dir;
    init.bridge = bridge::make_bridge_handle(bridge::load_bridge_state(record.data_dir));
    init.store = store::make_store_handle(std::move(record));
    app = std::make_unique<AppState>(desktop, std::move(init));
  }

  // A call from a window; a synchronous command has answered when this returns.
  platform::CommandReply call(std::string_view name, std::string_view args = "{}", std::string_view window = "main") {
    std::optional<platform::CommandReply> out;
    dispatch(*app, window, name, args, [&](platform::CommandReply r) { out = std::move(r); });
    return out.value_or(std::unexpected(std::string("no answer")));
  }
  std::vector<std::string> events_named(std::string_view name) const {
    std::vector<std::string> payloads;
    for (const auto& e : desktop.events())
      if (e.name == name) payloads.push_back(e.payload);
    return payloads;
  }

  kvtest::TempDir dir;
  fake::FakeDesktop desktop;
  std::unique_ptr<AppState> app;
};

}  // namespace kv::lib

// The start-up's bridge step: pairing.json read, the listener bound, requests served only once
// the application state exists, and a port in use reported through bridge_info.
#include <gtest/gtest.h>

#include "bridge/server.hpp"
#include "lib/app_config.hpp"
#include "lib/app_state.hpp"
#include "lib/commands/command.hpp"
#include "lib/startup.hpp"
#include "platform/fake/fake_desktop.hpp"
#include "support/env_var.hpp"
#include "support/raw_http.hpp"
#include "support/temp_dir.hpp"

namespace kv::lib {
namespace {

using kvtest::EnvVar;
using kvtest::TempDir;

// Points XDG_DATA_HOME at a temporary folder so the data folder is dir/app.kestavo; dir is
// declared before xdg because xdg reads its path, and the destructor unregisters the global state
// setup_app leaves behind.
class StartupBridge : public ::testing::Test {
 protected:
  ~StartupBridge() override { unregister_app_state(); }

  TempDir dir;
  EnvVar xdg{"XDG_DATA_HOME", dir.path().c_str()};
  fake::FakeDesktop desktop;
};

TEST_F(StartupBridge, ServesTheExtensionOnceTheStateExists) {
  std::filesystem::create_directories(dir / "app.kestavo");
  // The pairing token here is what the ping below must present to be authorized.
  kvtest::spit(dir / "app.kestavo" / "pairing.json", R"({"token":")" + std::string(64, 'e') + R"(","extension_version":"0.10.4"})");
  ASSERT_TRUE(setup_app(desktop, generated_context(), {}).has_value());
  AppState& app = app_state();
  EXPECT_FALSE(app.bridge_error());
  ASSERT_NE(app.bridge_server(), nullptr);
  EXPECT_EQ(app.bridge()->with([](bridge::BridgeState& s) { return s.extension_version; }), "0.10.4");

  const u16 port = app.bridge_server()->port();
  kvtest::RawConnection c(port);
  // The Host header names the loopback address and the bound port.
  auto r = c.exchange(kvtest::http_request("GET", "/ping", "X-KVX-Token: " + std::string(64, 'e') + "\r\n", "",
                                           "127.0.0.1:" + std::to_string(port)));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_NE(r->body.find(R"("authorized":true)"), std::string::npos) << r->body;
}

TEST_F(StartupBridge, APortInUseLeavesTheProgramRunningWithoutTheBridge) {
  // Port 0 binds any free port; holding taken keeps it busy while KVX_TEST_BRIDGE_PORT sends the
  // bridge to the same one.
  auto taken = bridge::bind_listener(0);
  ASSERT_TRUE(taken);
  const std::string port = std::to_string(taken->port());
  EnvVar bridge_port("KVX_TEST_BRIDGE_PORT", port.c_str());
  // Setup still succeeds: the bind failure is kept on the state and bridge_info answers it as an
  // error naming the port.
  ASSERT_TRUE(setup_app(desktop, generated_context(), {}).has_value());
  AppState& app = app_state();
  EXPECT_EQ(app.bridge_server(), nullptr);
  std::optional<platform::CommandReply> out;
  dispatch(app, "main", "bridge_info", "{}", [&](platform::CommandReply reply) { out = std::move(reply); });
  EXPECT_EQ(out->error(), "bridge_port_in_use:" + port + " (Address already in use (os error 98))");
}

}  // namespace
}  // namespace kv::lib

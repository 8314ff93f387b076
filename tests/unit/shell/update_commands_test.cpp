// The update commands run on threads of their own and answer from there.
#include <gtest/gtest.h>
#include <pthread.h>

#include <future>

#include "lib/app_state.hpp"
#include "lib/commands/command.hpp"
#include "platform/fake/fake_desktop.hpp"
#include "support/env_var.hpp"
#include "support/temp_dir.hpp"

namespace kv::lib {
namespace {

TEST(UpdateCommands, EachCallAnswersFromAThreadNamedForIt) {
  kvtest::TempDir dir;
  fake::FakeDesktop desktop;
  AppState::Init init;
  init.data_dir = dir.path();
  AppState app(desktop, std::move(init));
  // No key: the updater cannot be built, which every call answers without a request.
  const kvtest::EnvVar no_key("KVX_TEST_UPDATE_PUBKEY", nullptr);

  for (const std::string command : {"check_update", "install_update"}) {
    SCOPED_TRACE(command);
    std::promise<std::pair<std::string, platform::CommandReply>> answered;
    dispatch(app, "main", command, "{}", [&](platform::CommandReply reply) {
      char name[16] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      answered.set_value({name, std::move(reply)});
    });
    auto [thread, reply] = answered.get_future().get();
    std::string expected_thread = command;
    std::ranges::replace(expected_thread, '_', '-');
    EXPECT_EQ(thread, expected_thread);
    ASSERT_FALSE(reply);
    // An installation is refused first of all while a game runs on this machine.
    if (command == "install_update" && reply.error() == "update_game_running") continue;
    EXPECT_EQ(reply.error(), "update_failed:this build has no release public key");
  }
}

}  // namespace
}  // namespace kv::lib

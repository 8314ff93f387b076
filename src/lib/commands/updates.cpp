// Update checks and installation. Each call runs on a thread of its own ("check-update",
// "install-update"), since a download can take minutes and must not hold up the task runtime.
#include <cstdlib>
#include <future>

#include "base/program_file.hpp"
#include "game/game_process.hpp"
#include "lib/app_config.hpp"
#include "lib/app_state.hpp"
#include "lib/commands/handlers.hpp"
#include "lib/startup.hpp"
#include "updates/updater.hpp"

namespace kv::lib {

namespace {

// The updater's settings: constants of the configuration; test builds alone may point them at a
// local server, its certificate authority and a throwaway key, and shorten the downloads' deadline.
updates::UpdaterSettings settings_of_run() {
  const UpdaterConfig config = generated_context().updater;
  updates::UpdaterSettings s;
  s.endpoint = config.endpoints.empty() ? std::string() : config.endpoints.front();
  s.pubkey = config.pubkey;
  s.running_version = std::string(app_version);
#if KVX_TEST_HOOKS
  if (const char* url = std::getenv("KVX_TEST_UPDATE_URL")) s.endpoint = url;
  if (const char* ca = std::getenv("KVX_TEST_UPDATE_CA")) s.ca_file = ca;
  if (const char* key = std::getenv("KVX_TEST_UPDATE_PUBKEY")) s.pubkey = key;
  // A deadline in milliseconds for both downloads, so that a test of a slow server ends soon.
  if (const char* ms = std::getenv("KVX_TEST_UPDATE_DEADLINE_MS"))
    s.manifest_limits.deadline = s.package_limits.deadline = std::chrono::milliseconds(std::atoll(ms));
#endif
  return s;
}

// What the orderly exit saves, done on the main thread where the orderly exit runs; waits for it.
void save_unsaved(AppState& app) {
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  const bool posted = app.post_main([&app, done] {
    save_before_exit(app);
    done->set_value();
  });
  if (posted) finished.wait();
}

}  // namespace

Reply cmd_check_update(Ctx&) {
  auto info = updates::check_for_update(settings_of_run());
  if (!info) return std::unexpected(std::move(info.error()));
  return *info ? reply_record(**info) : reply_null();
}

Reply cmd_install_update(Ctx& ctx) {
  updates::InstallContext install;
  install.settings = settings_of_run();
  install.running = noted_program_file();
  install.seams.game_running = [] { return game::game_process_running(); };
  install.save_unsaved = [&app = ctx.app] { save_unsaved(app); };
  auto outcome = updates::install_update(install);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return reply_null();
}

}  // namespace kv::lib

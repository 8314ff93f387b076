// kvx setup [--borderless]: the game's display settings as setup_status answers them, or after
// set_borderless: {"path":P,"exists":B,"mode":M}, or "error: TEXT" (exit 1).
#include "game/display_settings.hpp"
#include "kvx.hpp"

namespace {

int run(kvx::Args args);
const kvx::Subcommand command{"setup", "[--borderless]",
                              "the game's display mode in fcsetup.ini; --borderless switches it", run};

int run(kvx::Args args) {
  if (args.size() > 1 || (args.size() == 1 && args[0] != "--borderless")) return kvx::usage_error(command);
  const auto status = args.empty() ? kv::game::read_setup_status() : kv::game::set_borderless();
  if (!status) return kvx::fail(status.error());
  kvx::print_line(kv::json::to_string(*status));
  return 0;
}

}  // namespace

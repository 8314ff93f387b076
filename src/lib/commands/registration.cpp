// Starting with the desktop session. Nothing is cached: each command asks the session afresh.
#include "lib/app_state.hpp"
#include "lib/commands/handlers.hpp"

namespace kv::lib {

Reply cmd_autostart(Ctx& ctx) { return reply_bool(ctx.app.desktop().autostart_enabled()); }

Reply cmd_set_autostart(Ctx& ctx, bool on) {
  if (auto set = ctx.app.desktop().set_autostart(on); !set) return std::unexpected(set.error());
  return reply_bool(ctx.app.desktop().autostart_enabled());
}

}  // namespace kv::lib

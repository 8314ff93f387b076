// Sync and bridge commands.
#include "lib/commands/handlers.hpp"

namespace kv::lib {

Reply cmd_bridge_info(Ctx&) { return not_available(); }

Reply cmd_cancel_sync(Ctx&) { return not_available(); }

Reply cmd_dismiss_sync_suggestion(Ctx&) { return not_available(); }

Reply cmd_set_locale(Ctx&, std::string) { return not_available(); }

Reply cmd_start_sync(Ctx&) { return not_available(); }

Reply cmd_sync_and_launch(Ctx&) { return not_available(); }

Reply cmd_sync_suggested(Ctx&) { return not_available(); }

Reply cmd_sync_summary(Ctx&) { return not_available(); }

Reply cmd_unpair(Ctx&) { return not_available(); }

}  // namespace kv::lib

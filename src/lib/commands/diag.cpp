// The diagnostics mode.
#include "lib/commands/handlers.hpp"

namespace kv::lib {

Reply cmd_diagnostics_status(Ctx&) { return not_available(); }

Reply cmd_open_diagnostics(Ctx&) { return not_available(); }

Reply cmd_set_diagnostics(Ctx&, bool) { return not_available(); }

}  // namespace kv::lib

// Starting with the desktop session.
#include "lib/commands/handlers.hpp"

namespace kv::lib {

Reply cmd_autostart(Ctx&) { return not_available(); }

Reply cmd_set_autostart(Ctx&, bool) { return not_available(); }

}  // namespace kv::lib

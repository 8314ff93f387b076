// Update checks and installation; both run as tasks.
#include "lib/commands/handlers.hpp"

namespace kv::lib {

Reply cmd_check_update(Ctx&) { return not_available(); }

Reply cmd_install_update(Ctx&) { return not_available(); }

}  // namespace kv::lib

// Game display mode, launch and the product site.
#include "lib/commands/handlers.hpp"

namespace kv::lib {

Reply cmd_game_running(Ctx&) { return not_available(); }

Reply cmd_launch_game(Ctx&) { return not_available(); }

Reply cmd_open_site(Ctx&, std::string) { return not_available(); }

Reply cmd_set_borderless(Ctx&) { return not_available(); }

Reply cmd_setup_status(Ctx&) { return not_available(); }

}  // namespace kv::lib

// Interface preferences: ui.json and the overlay window modes.
#include "lib/commands/handlers.hpp"

namespace kv::lib {

Reply cmd_set_after_play(Ctx&, std::string) { return not_available(); }

Reply cmd_set_missing_side(Ctx&, std::string) { return not_available(); }

Reply cmd_set_overlay_mode(Ctx&, std::string) { return not_available(); }

Reply cmd_ui_prefs(Ctx&) { return not_available(); }

}  // namespace kv::lib

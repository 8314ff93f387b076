// Tracking speed settings and presets.
#include "lib/commands/handlers.hpp"

namespace kv::lib {

Reply cmd_set_tracking_speed(Ctx&, TrackingPrefsArg) { return not_available(); }

Reply cmd_tracking_speed(Ctx&) { return not_available(); }

}  // namespace kv::lib

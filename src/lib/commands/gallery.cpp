// Gallery overview and "Buy next" list; both run as tasks.
#include "lib/commands/handlers.hpp"

namespace kv::lib {

Reply cmd_gallery_overview(Ctx&) { return not_available(); }

Reply cmd_shopping_list(Ctx&, std::optional<std::string>) { return not_available(); }

}  // namespace kv::lib

// The program's icon: a 256 x 256 PNG, the windows' icon and the tray's.
#pragma once

#include <string_view>

namespace kv::lib {

std::string_view app_icon_png();

}  // namespace kv::lib

// Opening a web address, a launcher's address or a folder with the desktop's default handler.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/desktop.hpp"

namespace kv::lib {

// Success, or "browser_failed:{detail}": a local path (one starting with "/") that does not
// exist gives the system's text for it; otherwise the handler could not be started. The handler
// runs without a shell. Any thread.
std::expected<void, std::string> open_url(platform::Desktop& desktop, std::string_view target);

}  // namespace kv::lib

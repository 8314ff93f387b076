// Whether a browser that can run the extension is running: the launcher tells "not responding"
// from "browser not open" with it.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/processes.hpp"

namespace kv::bridge {

// Whether an executable file name is one of the browsers that count (ASCII case ignored):
// Chrome, Edge and Chromium, also under their Windows names.
bool is_browser_executable(std::string_view name);

// Whether any running process of the list under proc_root is such a browser, by its executable
// name (platform/processes.hpp); a list that cannot be read counts as no browser.
bool browser_running(const std::filesystem::path& proc_root = platform::proc_root());

}  // namespace kv::bridge

// Whether a browser that can run the extension is running: the launcher tells "not responding"
// from "browser not open" with it. The process list is read from /proc.
#pragma once

#include <filesystem>
#include <string_view>

namespace kv::bridge {

// Whether an executable file name is one of the browsers that count (ASCII case ignored):
// Chrome, Edge and Chromium, also under their Windows names.
bool is_browser_executable(std::string_view name);

// Whether any process of the list under proc_root runs such a browser. Processes whose
// executable cannot be read are judged by their command name; a list that cannot be read
// counts as no browser.
bool browser_running(const std::filesystem::path& proc_root = "/proc");

}  // namespace kv::bridge

/*
 * Recognises a browser process by comparing its executable name, ASCII case ignored, with a fixed
 * list of six names, and hands that test to the platform's process scan.
 */
#include "bridge/browser.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "platform/processes.hpp"

namespace kv::bridge {

bool is_browser_executable(std::string_view name) {
  static constexpr std::string_view browsers[] = {"chrome", "msedge", "chromium",
                                                  "chrome.exe", "msedge.exe", "chromium.exe"};
  return std::ranges::any_of(browsers, [&](std::string_view b) { return ascii_iequals(name, b); });
}

bool browser_running(const std::filesystem::path& proc_root) {
  return platform::any_process(proc_root, is_browser_executable);
}

}  // namespace kv::bridge

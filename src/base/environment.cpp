#include "base/environment.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

extern char** environ;

namespace kv {

namespace {

// Written only before other threads start, read afterwards.
std::vector<std::string>& preferred_names() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

void prefer_environment(const char* name, const char* value) {
  if (std::getenv(name)) return;
  if (::setenv(name, value, 0) == 0) preferred_names().emplace_back(name);
}

std::vector<char*> environment_for_children() {
  const auto& names = preferred_names();
  std::vector<char*> out;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const auto eq = text.find('=');
    const bool ours = eq != std::string_view::npos && std::ranges::find(names, text.substr(0, eq)) != names.end();
    if (!ours) out.push_back(*entry);
  }
  out.push_back(nullptr);
  return out;
}

}  // namespace kv

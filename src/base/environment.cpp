#include "base/environment.hpp"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>

extern char** environ;

namespace kv {

namespace {

// The variables this process set for itself, and the entries ("NAME=value") the overridden ones
// had before. Written only before other threads start, read afterwards; a deque keeps each
// entry's text where it is as others are added.
struct OwnVariables {
  std::vector<std::string> names;
  std::deque<std::string> before;
};

OwnVariables& own() {
  static OwnVariables variables;
  return variables;
}

}  // namespace

void prefer_environment(const char* name, const char* value) {
  if (std::getenv(name)) return;
  if (::setenv(name, value, 0) == 0) own().names.emplace_back(name);
}

void override_environment(const char* name, const char* value) {
  OwnVariables& vars = own();
  if (std::ranges::find(vars.names, name) != vars.names.end()) {
    ::setenv(name, value, 1);
    return;
  }
  const char* was = std::getenv(name);
  if (was) vars.before.push_back(std::string(name) + "=" + was);
  if (::setenv(name, value, 1) == 0) vars.names.emplace_back(name);
  else if (was) vars.before.pop_back();
}

std::vector<char*> environment_for_children() {
  const OwnVariables& vars = own();
  std::vector<char*> out;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const auto eq = text.find('=');
    const bool ours = eq != std::string_view::npos && std::ranges::find(vars.names, text.substr(0, eq)) != vars.names.end();
    if (!ours) out.push_back(*entry);
  }
  for (const std::string& entry : vars.before) out.push_back(const_cast<char*>(entry.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace kv

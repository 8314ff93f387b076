// Environment variables the program sets for itself and for the helper processes its libraries
// start (WebKit's web processes read their settings from the environment they inherit), kept out
// of the programs it starts for the user (browser, game, desktop tools).
#pragma once

#include <vector>

namespace kv {

// Sets name=value unless the environment names it already: a value the user chose wins. Call
// before any other thread runs (setenv is not safe beside a concurrent getenv).
void prefer_environment(const char* name, const char* value);

// Sets name=value whatever the environment held, for a library of this process that must read
// that value; the programs it starts get the variable as the process found it. Call before any
// other thread runs.
void override_environment(const char* name, const char* value);

// The environment for a program started for the user (posix_spawn) or for the next image of this
// one (execve, which sets its own again): the process's own, without the variables
// prefer_environment set and with those override_environment set as they were before. The
// pointers stay valid until the environment next changes.
std::vector<char*> environment_for_children();

}  // namespace kv

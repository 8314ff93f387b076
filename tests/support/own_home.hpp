// Whole-program tests give each run of the program folders of its own below a test folder, so
// that nothing of the user's (nor of another run) is read or written, and a stand-in for the
// desktop's opener that records what the program asks it to open.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/env_var.hpp"
#include "support/temp_dir.hpp"

namespace kvtest {

// HOME = dir, XDG_DATA_HOME = dir/data, XDG_CACHE_HOME = dir/cache, XDG_RUNTIME_DIR = dir/run
// (mode 0700), each made; a session bus address where no bus listens; and an empty process list
// (dir/proc), so that stand-in games of other test runs on the machine are not taken for the game
// (a test that runs one shows the program a list of its own). Without any bus address, libdbus
// (under SDL's controller start) forks to launch a bus; in a sanitized program that child can hang
// on the allocator's lock before it runs anything, keeping every socket of the program open (the
// extension's port, the test socket) after the program is gone.
inline void use_own_home(const std::filesystem::path& dir) {
  for (const char* sub : {"data", "cache", "run", "proc"}) std::filesystem::create_directories(dir / sub);
  ::chmod((dir / "run").c_str(), 0700);
  ::setenv("HOME", dir.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "run" / "no-bus").string()).c_str(), 1);
  ::setenv("KVX_TEST_PROC_ROOT", (dir / "proc").c_str(), 1);
}

// The folders and variables of use_own_home (and XDG_CONFIG_HOME = dir/config) for one test of a
// suite whose other tests keep the process's own: each variable is put back when this goes. The
// program sees the process list at proc_root.
class ScopedOwnHome {
 public:
  ScopedOwnHome(const std::filesystem::path& dir, const std::filesystem::path& proc_root)
      : home_("HOME", dir.c_str()),
        data_("XDG_DATA_HOME", (dir / "data").c_str()),
        cache_("XDG_CACHE_HOME", (dir / "cache").c_str()),
        config_("XDG_CONFIG_HOME", (dir / "config").c_str()),
        runtime_("XDG_RUNTIME_DIR", (dir / "run").c_str()),
        bus_("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "run" / "no-bus").string()).c_str()),
        proc_root_("KVX_TEST_PROC_ROOT", proc_root.c_str()) {
    for (const char* sub : {"data", "cache", "config", "run"}) std::filesystem::create_directories(dir / sub);
    ::chmod((dir / "run").c_str(), 0700);
  }

 private:
  EnvVar home_, data_, cache_, config_, runtime_, bus_, proc_root_;
};

// An xdg-open in dir/bin, first on PATH, that appends each of its arguments and a line feed to
// $HOME/opened.txt instead of opening anything.
inline void use_recording_opener(const std::filesystem::path& dir) {
  static const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  std::filesystem::create_directories(dir / "bin");
  spit(dir / "bin" / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$HOME/opened.txt\"\n");
  ::chmod((dir / "bin" / "xdg-open").c_str(), 0755);
  ::setenv("PATH", ((dir / "bin").string() + ":" + path).c_str(), 1);
}

}  // namespace kvtest

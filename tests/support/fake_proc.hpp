// A process list of a test's own making, laid out as /proc lays it out: one folder per process
// with cmdline, comm, stat, environ and the exe link, each only when the test gives it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace kvtest {

struct FakeProcess {
  std::vector<std::string> args;         // cmdline: each argument NUL-terminated; none: no file
  std::optional<std::string> exe;        // the link's target text (need not exist)
  std::optional<std::string> comm;       // written with its line feed
  char state = 'S';                      // stat's state letter; 0: no stat file
  unsigned parent = 1;                   // stat's parent process id
  std::vector<std::string> environment;  // NAME=VALUE entries; none: no file
};

class FakeProc {
 public:
  const std::filesystem::path& path() const { return dir_.path(); }

  void add(unsigned pid, const FakeProcess& p) {
    const auto folder = dir_.path() / std::to_string(pid);
    std::filesystem::create_directories(folder);
    if (!p.args.empty()) {
      std::string text;
      for (const auto& a : p.args) text += a + '\0';
      spit(folder / "cmdline", text);
    }
    if (p.exe) std::filesystem::create_symlink(*p.exe, folder / "exe");
    if (p.comm) spit(folder / "comm", *p.comm + "\n");
    if (p.state) spit(folder / "stat", std::to_string(pid) + " (" + p.comm.value_or("x") + ") " + p.state + " " + std::to_string(p.parent) + " 1 1\n");
    if (!p.environment.empty()) {
      std::string text;
      for (const auto& e : p.environment) text += e + '\0';
      spit(folder / "environ", text);
    }
  }

  void remove(unsigned pid) { std::filesystem::remove_all(dir_.path() / std::to_string(pid)); }

 private:
  TempDir dir_;
};

}  // namespace kvtest

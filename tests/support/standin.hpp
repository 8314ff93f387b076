// Copies of the stand-in game (tests/support/standin_game.cpp) run under the names that matter,
// and a view of the process list that holds only the test's own processes, so that stand-ins
// of other test runs on the machine never count.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace kvtest {

class Standin {
 public:
  struct Options {
    std::vector<std::string> args;         // standin_game's options
    std::optional<std::string> argv0;      // default: the copy's path
    std::vector<std::string> environment;  // NAME=VALUE added to the test's own
  };

  // Copies the stand-in to dir/name and starts it; `window()` is 0 when it did not come up.
  Standin(const std::filesystem::path& dir, const std::string& name, const Options& options) {
    path_ = dir / name;
    std::error_code ec;
    if (!std::filesystem::exists(path_, ec))
      std::filesystem::copy_file(KVX_STANDIN_GAME, path_, ec);
    int fds[2];
    if (::pipe(fds) != 0) return;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<std::string> argv{options.argv0.value_or(path_.string())};
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    env_text.insert(env_text.end(), options.environment.begin(), options.environment.end());
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    const int err = posix_spawn(&pid_, path_.c_str(), &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (err != 0) pid_ = -1;
    const std::string line = pid_ > 0 ? read_line(fds[0]) : std::string();
    ::close(fds[0]);
    if (!line.empty()) window_ = std::stoull(line);
  }
  ~Standin() {
    kill();
    reap();
  }
  Standin(const Standin&) = delete;
  Standin& operator=(const Standin&) = delete;

  pid_t pid() const { return pid_; }
  std::uint64_t window() const { return window_; }
  // Ends it at once; it stays a zombie until reaped.
  void kill() {
    if (pid_ > 0 && !killed_) ::kill(pid_, SIGKILL);
    killed_ = true;
  }
  void reap() {
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  std::filesystem::path path_;
  pid_t pid_ = -1;
  std::uint64_t window_ = 0;
  bool killed_ = false;
};

// A process list holding only the processes the test adds: links to their /proc folders.
class ProcView {
 public:
  void add(pid_t pid) {
    std::filesystem::create_symlink("/proc/" + std::to_string(pid), dir_.path() / std::to_string(pid));
  }
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
};

}  // namespace kvtest

// A virtual X display of the test's own (Xvfb on a free display number), with the openbox window
// manager on it when asked; DISPLAY points at it while it lives. Needs support/window_manager.cpp.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/process.hpp"
#include "support/window_manager.hpp"

namespace kvtest {

class XSession {
 public:
  explicit XSession(const std::string& screen = "1920x1080x24", bool window_manager = true) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    server_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp",
                     "-noreset"},
                    "/dev/null");
    ::close(fds[1]);
    const std::string number = server_ > 0 ? read_line(fds[0]) : std::string();
    ::close(fds[0]);
    if (number.empty()) return;
    display_ = ":" + number;
    ::setenv("DISPLAY", display_.c_str(), 1);
    if (window_manager) {
      wm_ = spawn({"openbox", "--sm-disable"}, "/dev/null");
      if (!window_manager_manages_windows(display_)) return;
    }
    ok_ = true;
  }
  ~XSession() {
    for (pid_t pid : {wm_, server_}) {
      if (pid <= 0) continue;
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  bool ok() const { return ok_; }
  const std::string& display() const { return display_; }
  pid_t server_pid() const { return server_; }

 private:
  pid_t server_ = -1;
  pid_t wm_ = -1;
  std::string display_;
  bool ok_ = false;
};

}  // namespace kvtest

// Whole-program tests on a virtual display (xvfb-run gives it): the window manager they run
// under, and what the X server says of a window. Needs Xlib.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/process.hpp"
#include "support/run.hpp"
#include "support/x_session.hpp"

namespace kvtest {

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool mapped = false;
};

// The window's place and size on the root window and whether it is viewable; none when the X
// server does not know it.
inline std::optional<Geometry> geometry(std::uint64_t xid) {
  const auto r = run_program("/usr/bin/xwininfo", {"-id", std::to_string(xid)});
  if (r.status != 0) return std::nullopt;
  Geometry g;
  auto number = [&](std::string_view label) {
    const auto at = r.out.find(label);
    return at == std::string::npos ? -1 : std::atoi(r.out.c_str() + at + label.size());
  };
  g.x = number("Absolute upper-left X:");
  g.y = number("Absolute upper-left Y:");
  g.width = number("Width:");
  g.height = number("Height:");
  g.mapped = r.out.find("Map State: IsViewable") != std::string::npos;
  return g;
}

// openbox on the test's display, from start() until the object goes.
class WindowManager {
 public:
  WindowManager() = default;
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;
  ~WindowManager() { stop(); }

  // Starts it on $DISPLAY and waits until it manages windows.
  bool start() {
    log_ = std::filesystem::temp_directory_path() / ("kvx-openbox-" + std::to_string(::getpid()) + ".log");
    pid_ = spawn({"openbox", "--sm-disable"}, log_);
    const char* display = std::getenv("DISPLAY");
    return pid_ > 0 && display && window_manager_manages_windows(display);
  }
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
      std::error_code ec;
      std::filesystem::remove(log_, ec);
    }
  }

 private:
  pid_t pid_ = -1;
  std::filesystem::path log_;
};

}  // namespace kvtest

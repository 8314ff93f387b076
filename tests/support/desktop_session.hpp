// Whole-program tests that look at the program's windows on the X server: the suite's window
// manager, a fresh run per test (KestavoSession), and the windows read back with xwininfo.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/kestavo_session.hpp"

namespace kvtest {

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool mapped = false;
};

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

inline bool mapped(std::uint64_t xid) {
  const auto g = geometry(xid);
  return g && g->mapped;
}

// xdotool's answer without its closing line feed.
inline std::string xdotool(std::vector<std::string> args) {
  auto out = run_program("/usr/bin/xdotool", std::move(args)).out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

inline std::string window_name(std::uint64_t xid) {
  auto out = run_program("/usr/bin/xdotool", {"getwindowname", std::to_string(xid)}).out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class DesktopSession : public ::testing::Test, public KestavoSession {
 protected:
  static void SetUpTestSuite() { WindowManager::start(); }
  static void TearDownTestSuite() { WindowManager::stop(); }

  ~DesktopSession() override { ::unsetenv("KVX_TEST_FAIL_WINDOW"); }

  std::filesystem::path instance_folder() const { return dir / "run" / "app.kestavo"; }
  // The address of the socket on which the running instance takes a second start's message.
  sockaddr_un instance_socket() const {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = (instance_folder() / "instance.sock").string();
    std::memcpy(addr.sun_path, path.c_str(), std::min(path.size() + 1, sizeof addr.sun_path - 1));
    return addr;
  }

  std::uint64_t xid(const std::string& label) {
    auto ids = call("__test_windows");
    EXPECT_TRUE(ids.has_value()) << ids.error();
    return ids && ids->contains(label) ? (*ids)[label].get<std::uint64_t>() : 0;
  }

  std::optional<int> wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    std::optional<int> code;
    wait_for([&] { return (code = exited(pid)).has_value(); }, limit);
    if (code) pid = -1;
    return code;
  }
};

// A desktop session whose suite also runs a compositor: the program's transparent windows blend
// (on screen and in screenshots) as on a desktop only with one.
class CompositedDesktopSession : public DesktopSession {
 protected:
  static void SetUpTestSuite() {
    DesktopSession::SetUpTestSuite();
    compositor_ = spawn({"xcompmgr"}, "/dev/null");
  }
  static void TearDownTestSuite() {
    if (compositor_ > 0) {
      ::kill(compositor_, SIGTERM);
      ::waitpid(compositor_, nullptr, 0);
      compositor_ = -1;
    }
    DesktopSession::TearDownTestSuite();
  }

 private:
  static inline pid_t compositor_ = -1;
};

}  // namespace kvtest

// Whole-program tests of the real Kestavo under a virtual display with openbox: a
// window manager for the suite, and per test a fresh folder (HOME, XDG_DATA_HOME, XDG_CACHE_HOME,
// XDG_RUNTIME_DIR), the program started in it and driven through its test hooks (`kvx call`).
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "json/json.hpp"
#include "support/own_home.hpp"
#include "support/process.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"
#include "support/window_manager.hpp"

namespace kvtest {

// The window manager of a suite: started once, ended with the suite.
class WindowManager {
 public:
  static void start() {
    log_ = std::filesystem::temp_directory_path() / ("kvx-openbox-" + std::to_string(::getpid()) + ".log");
    pid_ = spawn({"openbox", "--sm-disable"}, log_);
    ASSERT_GT(pid_, 0) << "openbox could not start";
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display && window_manager_manages_windows(display)) << "openbox manages no window";
  }
  static void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    std::error_code ec;
    std::filesystem::remove(log_, ec);
  }

 private:
  static inline pid_t pid_ = -1;
  static inline std::filesystem::path log_;
};

// One run of the program in a folder of its own.
class KestavoSession {
 public:
  KestavoSession() { use_own_home(dir.path()); }
  ~KestavoSession() {
    if (pid > 0 && !exited(pid)) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
  KestavoSession(const KestavoSession&) = delete;
  KestavoSession& operator=(const KestavoSession&) = delete;

  std::filesystem::path data() const { return dir / "data" / "app.kestavo"; }
  std::filesystem::path log() const { return dir / "kestavo.log"; }

  // Starts the program; its standard output and error (the views' console too) go to log().
  void start(std::vector<std::string> args = {}) {
    args.insert(args.begin(), KVX_KESTAVO_PATH);
    pid = spawn(args, log());
    ASSERT_GT(pid, 0);
  }

  // Runs a call through the test socket; the reply, or the error text.
  std::expected<kv::json::Value, std::string> call(const std::string& name, const kv::json::Value& args = kv::json::Value::object()) {
    const auto reply = kvx_call(name, kv::json::dump(args));
    if (!reply) return std::unexpected(reply.error());
    auto v = kv::json::parse(*reply);
    if (v) return *v;
    return std::unexpected("unreadable reply: " + *reply);
  }

  // Runs a script (a function body; its awaited result) in a window's page.
  std::expected<kv::json::Value, std::string> eval(const std::string& window, const std::string& script) {
    return call("__test_eval", {{"window", window}, {"script", script}});
  }

  // Ready once the hooks answer (set-up has finished) and the window's page has loaded (hidden
  // windows start with an empty page and load theirs after the main window's). A loaded machine
  // (parallel test programs, each with its web processes) may take a while.
  void wait_ready(const std::string& window = "main") {
    ASSERT_TRUE(wait_for([&] {
      auto r = eval(window, "return location.protocol + document.readyState");
      return r && *r == "kestavo:complete";
    }, std::chrono::seconds(180))) << slurp(log());
  }

  TempDir dir;
  pid_t pid = -1;
};

}  // namespace kvtest

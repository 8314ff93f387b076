// An in-process single-instance guard for tests: the first acquire of a guard is the first
// instance; a guard made with `handing_over` plays a later start and hands its arguments to the
// first one, whose handler runs when the test delivers them.
#pragma once

#include <mutex>

#include "platform/desktop.hpp"

namespace kv::fake {

class FakeInstanceGuard : public platform::InstanceGuard {
 public:
  std::expected<Role, std::string> acquire(std::span<const std::string> args, const std::string& cwd) override {
    std::lock_guard lock(mutex_);
    if (!taken_) {
      taken_ = true;
      return Role::first;
    }
    pending_.push_back({std::vector<std::string>(args.begin(), args.end()), cwd});
    return Role::handed_over;
  }
  void on_second_start(std::function<void(std::vector<std::string>, std::string)> handler) override {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  // Delivers the hand-overs received so far, as the main loop would.
  void deliver() {
    std::vector<std::pair<std::vector<std::string>, std::string>> pending;
    std::function<void(std::vector<std::string>, std::string)> handler;
    {
      std::lock_guard lock(mutex_);
      pending.swap(pending_);
      handler = handler_;
    }
    for (auto& [args, cwd] : pending)
      if (handler) handler(std::move(args), std::move(cwd));
  }

 private:
  std::mutex mutex_;
  bool taken_ = false;
  std::vector<std::pair<std::vector<std::string>, std::string>> pending_;
  std::function<void(std::vector<std::string>, std::string)> handler_;
};

}  // namespace kv::fake

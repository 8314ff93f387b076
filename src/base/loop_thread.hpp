// A long-lived thread that does one pass of work, waits an interval, and goes again, for the
// whole run. Dropping its handle (only tests drop an application state) stops it: the wait ends
// at once and the thread is joined after its current pass.
#pragma once

#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/clock.hpp"
#include "base/thread.hpp"

namespace kv {

class LoopThread {
 public:
  // Starts the thread `name`: pass, wait `interval`, pass, ... Fails with the system's text.
  static std::expected<std::unique_ptr<LoopThread>, std::string> start(std::string name, MonoClock::duration interval,
                                                                       std::function<void()> pass);
  ~LoopThread();
  LoopThread(const LoopThread&) = delete;
  LoopThread& operator=(const LoopThread&) = delete;

 private:
  LoopThread() = default;
  void run(MonoClock::duration interval, const std::function<void()>& pass);

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  Thread thread_;
};

}  // namespace kv

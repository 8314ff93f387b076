// Main-thread tasks for the fakes: posted from any thread, run when a test calls pump().
#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace kv::fake {

class TaskQueue {
 public:
  void post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  // Runs the posted tasks (and those they post) on the calling thread; returns how many ran.
  std::size_t pump() {
    std::size_t ran = 0;
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return ran;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
      ++ran;
    }
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace kv::fake

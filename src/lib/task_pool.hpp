// The asynchronous task runtime: a few worker threads that run the task commands (gallery
// computations, update checks) off the main thread. Started on first use.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "base/thread.hpp"

namespace kv::lib {

class TaskPool {
 public:
  explicit TaskPool(std::size_t workers);
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;
  // Runs the queued tasks to the end, then stops the workers.
  ~TaskPool();

  void submit(std::function<void()> task);

 private:
  void work();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<Thread> threads_;
};

// The process's runtime; a worker that cannot be started is a fatal error.
TaskPool& task_pool();

}  // namespace kv::lib

/*
 * Runs submitted tasks on a fixed set of worker threads that share one mutex-guarded queue: submit
 * wakes one worker, and the destructor sets stopping_, wakes every worker and joins them once the
 * queue has drained.
 */
#include "lib/task_pool.hpp"

#include "base/fatal.hpp"

namespace kv::lib {

TaskPool::TaskPool(std::size_t workers) {
  for (std::size_t i = 0; i < workers; ++i) {
    auto t = spawn_thread("task", [this] { work(); });
    if (!t) fatal("failed to spawn thread: " + t.error());
    threads_.push_back(std::move(*t));
  }
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void TaskPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void TaskPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // A worker exits only when stopping_ is set and nothing is queued, so tasks queued before
      // destruction still run.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

TaskPool& task_pool() {
  // Never destroyed: tasks may still run while the process ends.
  static TaskPool* pool = new TaskPool(2);
  return *pool;
}

}  // namespace kv::lib

/*
 * Runs the caller's pass on its own thread, then waits on a condition variable for the interval or
 * until the destructor sets stop_, and repeats.
 */
#include "base/loop_thread.hpp"

namespace kv {

std::expected<std::unique_ptr<LoopThread>, std::string> LoopThread::start(std::string name,
                                                                          MonoClock::duration interval,
                                                                          std::function<void()> pass) {
  std::unique_ptr<LoopThread> loop(new LoopThread());
  auto thread = spawn_thread(std::move(name), [self = loop.get(), interval, pass = std::move(pass)] {
    self->run(interval, pass);
  });
  if (!thread) return std::unexpected(thread.error());
  loop->thread_ = std::move(*thread);
  return loop;
}

void LoopThread::run(MonoClock::duration interval, const std::function<void()>& pass) {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    // The mutex is released during the pass, so the destructor can set stop_ at once; the wait's
    // predicate then sees it and returns without sleeping.
    lock.unlock();
    pass();
    lock.lock();
    wake_.wait_for(lock, interval, [this] { return stop_; });
  }
}

LoopThread::~LoopThread() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

}  // namespace kv

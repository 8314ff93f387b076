// A value behind its own lock. The lock is held only inside `get`, `set` and `with`, so callers
// cannot keep it while they take another one.
#pragma once

#include <mutex>
#include <utility>

namespace kv::lib {

template <class T>
class Locked {
 public:
  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}

  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  // Runs f(T&) under the lock and returns its result. f must not take another lock.
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace kv::lib

// Threads with names. The name given to the operating system is cut to 15 bytes (the kernel's
// limit); failing to set it is not an error.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace kv {

class Thread {
 public:
  Thread() = default;
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // A thread still joinable at destruction is detached, never joined or killed.
  ~Thread();

  bool joinable() const { return running_; }
  void join();
  void detach();

 private:
  friend std::expected<Thread, std::string> spawn_thread(std::string, std::function<void()>, std::size_t);
  pthread_t handle_{};
  bool running_ = false;
};

// Starts body on a new thread named name (empty: no name) with the given stack size in bytes
// (0: the platform default). Fails with the system's error text when the thread cannot start.
std::expected<Thread, std::string> spawn_thread(std::string name, std::function<void()> body,
                                                std::size_t stack_size = 0);

// The name as the operating system takes it: at most 15 bytes.
std::string os_thread_name(std::string_view name);

}  // namespace kv

/*
 * Starts pthreads with an optional stack size and a name, and wraps the handle in a movable Thread
 * that joins or detaches it at most once. The name and body reach the new thread in a heap Start
 * record, which the thread frees before running the body.
 */
#include "base/thread.hpp"

#include <memory>
#include <utility>

#include "base/fs.hpp"

namespace kv {

namespace {

struct Start {
  std::string name;
  std::function<void()> body;
};

void* thread_entry(void* arg) {
  std::unique_ptr<Start> start(static_cast<Start*>(arg));
  if (!start->name.empty()) (void)pthread_setname_np(pthread_self(), os_thread_name(start->name).c_str());
  auto body = std::move(start->body);
  // The record is freed before the body runs, so a body that never returns does not keep it alive.
  start.reset();
  body();
  return nullptr;
}

}  // namespace

// pthread names are limited to 16 bytes with the terminator, so the first 15 bytes are kept; the
// setname call's failure is ignored.
std::string os_thread_name(std::string_view name) { return std::string(name.substr(0, 15)); }

Thread::Thread(Thread&& other) noexcept
    : handle_(other.handle_), running_(std::exchange(other.running_, false)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    if (running_) detach();
    handle_ = other.handle_;
    running_ = std::exchange(other.running_, false);
  }
  return *this;
}

Thread::~Thread() {
  if (running_) detach();
}

void Thread::join() {
  if (!running_) return;
  pthread_join(handle_, nullptr);
  running_ = false;
}

void Thread::detach() {
  if (!running_) return;
  pthread_detach(handle_);
  running_ = false;
}

std::expected<Thread, std::string> spawn_thread(std::string name, std::function<void()> body,
                                                std::size_t stack_size) {
  pthread_attr_t attr;
  if (int err = pthread_attr_init(&attr); err != 0) return std::unexpected(os_error_text(err));
  if (stack_size != 0) {
    if (int err = pthread_attr_setstacksize(&attr, stack_size); err != 0) {
      pthread_attr_destroy(&attr);
      return std::unexpected(os_error_text(err));
    }
  }
  auto* start = new Start{std::move(name), std::move(body)};
  Thread thread;
  const int err = pthread_create(&thread.handle_, &attr, thread_entry, start);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    delete start;
    return std::unexpected(os_error_text(err));
  }
  thread.running_ = true;
  return thread;
}

}  // namespace kv

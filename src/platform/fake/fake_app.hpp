// A recording application handle for tests: events and notices are kept in order, main-thread
// tasks wait until pump() runs them. Thread-safe.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "base/app_handle.hpp"
#include "platform/fake/task_queue.hpp"

namespace kv::fake {

struct RecordedEvent {
  std::string window;  // empty: every web view
  std::string name;
  std::string payload;
};

struct RecordedNotice {
  json::Value notice;
  std::optional<u64> seconds;  // none: without expiry
};

class FakeApp : public AppHandle {
 public:
  explicit FakeApp(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}

  const std::filesystem::path& data_dir() const override { return data_dir_; }
  void emit(std::string_view event, std::string payload_json) override;
  void emit_to(std::string_view window, std::string_view event, std::string payload_json) override;
  bool post_main(std::function<void()> task) override;
  void show_notice(const json::Value& notice, u64 seconds) override;
  void show_notice_sticky(const json::Value& notice) override;
  bool exchange_sync_suggested(bool value) override { return sync_suggested.exchange(value); }

  std::atomic<bool> sync_suggested{false};

  // Runs the posted tasks (and those they post) on the calling thread; returns how many ran.
  std::size_t pump();

  std::vector<RecordedEvent> events() const;
  std::vector<RecordedEvent> events_named(std::string_view name) const;
  std::vector<RecordedNotice> notices() const;
  void clear();

 private:
  std::filesystem::path data_dir_;
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
  std::vector<RecordedNotice> notices_;
  TaskQueue tasks_;
};

}  // namespace kv::fake

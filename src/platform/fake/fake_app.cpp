#include "platform/fake/fake_app.hpp"

namespace kv::fake {

void FakeApp::emit(std::string_view event, std::string payload_json) {
  std::lock_guard lock(mutex_);
  events_.push_back({"", std::string(event), std::move(payload_json)});
}

void FakeApp::emit_to(std::string_view window, std::string_view event, std::string payload_json) {
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(window), std::string(event), std::move(payload_json)});
}

bool FakeApp::post_main(std::function<void()> task) {
  tasks_.post(std::move(task));
  return true;
}

void FakeApp::show_notice(const json::Value& notice, u64 seconds) {
  std::lock_guard lock(mutex_);
  notices_.push_back({notice, seconds});
}

void FakeApp::show_notice_sticky(const json::Value& notice) {
  std::lock_guard lock(mutex_);
  notices_.push_back({notice, std::nullopt});
}

std::size_t FakeApp::pump() { return tasks_.pump(); }

std::vector<RecordedEvent> FakeApp::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<RecordedEvent> FakeApp::events_named(std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedEvent> out;
  for (const auto& e : events_)
    if (e.name == name) out.push_back(e);
  return out;
}

std::vector<RecordedNotice> FakeApp::notices() const {
  std::lock_guard lock(mutex_);
  return notices_;
}

void FakeApp::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
  notices_.clear();
}

}  // namespace kv::fake

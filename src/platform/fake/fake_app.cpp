/*
 * Records what the code under test asks of the application and answers its role queries from plain
 * fields, with every method except pump and post_main under one mutex. Main-thread tasks wait in a
 * TaskQueue until pump() runs them. Notices of every kind share one list in call order, and
 * clear() empties events and notices but keeps opened addresses and the save count.
 */
#include "platform/fake/fake_app.hpp"

#include <algorithm>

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
  // The task never runs here; it waits in the queue until pump(), so posting always answers true.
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

void FakeApp::hide_toast_unless_timed() {
  std::lock_guard lock(mutex_);
  // A hide is stored as an entry with a null notice and no seconds, so it keeps its place among
  // the shown notices.
  notices_.push_back({nullptr, std::nullopt, true});
}

u64 FakeApp::notice_counter() const {
  std::lock_guard lock(mutex_);
  // Counts only entries whose hide flag is false: after show_notice, hide_toast_unless_timed and
  // show_notice_sticky the count is 2.
  return static_cast<u64>(std::ranges::count(notices_, false, &RecordedNotice::hide));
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

TrackingPrefs FakeApp::effective_tracking_prefs() {
  std::lock_guard lock(mutex_);
  return tracking_in_force;
}

std::expected<void, std::string> FakeApp::open_url(std::string_view target) {
  std::lock_guard lock(mutex_);
  // A set open_failure refuses the call before anything is recorded, so failed opens never appear
  // in opened().
  if (open_failure) return std::unexpected("browser_failed:" + *open_failure);
  opened_.emplace_back(target);
  return {};
}

std::string FakeApp::missing_side() {
  std::lock_guard lock(mutex_);
  return prefs_missing_side;
}

std::string FakeApp::after_play() {
  std::lock_guard lock(mutex_);
  return prefs_after_play;
}

std::optional<std::string> FakeApp::game_exe() {
  std::lock_guard lock(mutex_);
  return prefs_game_exe;
}

bool FakeApp::set_game_exe(std::string path) {
  std::lock_guard lock(mutex_);
  // Setting the same path again answers false; an empty optional never equals a string, so the
  // first set answers true.
  if (prefs_game_exe == path) return false;
  prefs_game_exe = std::move(path);
  return true;
}

void FakeApp::save_ui_prefs() {
  std::lock_guard lock(mutex_);
  ++ui_saves_;
}

std::vector<std::string> FakeApp::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

int FakeApp::ui_saves() const {
  std::lock_guard lock(mutex_);
  return ui_saves_;
}

void FakeApp::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
  notices_.clear();
}

}  // namespace kv::fake

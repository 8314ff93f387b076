// A recording application handle for tests: events and notices are kept in order, main-thread
// tasks wait until pump() runs them. It plays the shell's small roles as well: the tracking speed
// in force and the preferences are plain fields, the diagnostics state is the real one (start it
// with diagnostics.start), opened addresses and saves of the preferences are recorded. Thread-safe.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "base/app_handle.hpp"
#include "base/diagnostics.hpp"
#include "base/preferences.hpp"
#include "base/tracking_speed.hpp"
#include "base/url_opener.hpp"
#include "diag/diagnostics.hpp"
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
  bool hide = false;           // a hide of the strip unless a timed notice runs (no notice)
};

class FakeApp : public AppHandle,
                public TrackingSpeed,
                public Diagnostics,
                public UrlOpener,
                public Preferences {
 public:
  explicit FakeApp(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}

  const std::filesystem::path& data_dir() const override { return data_dir_; }
  void emit(std::string_view event, std::string payload_json) override;
  void emit_to(std::string_view window, std::string_view event, std::string payload_json) override;
  bool post_main(std::function<void()> task) override;
  void show_notice(const json::Value& notice, u64 seconds) override;
  void show_notice_sticky(const json::Value& notice) override;
  // Recorded among the notices, in call order.
  void hide_toast_unless_timed() override;
  // The number of notices shown.
  u64 notice_counter() const override;
  bool exchange_sync_suggested(bool value) override { return sync_suggested.exchange(value); }

  std::atomic<bool> sync_suggested{false};

  TrackingPrefs effective_tracking_prefs() override;
  DiagnosticsCheck diagnostics_active() override { return diagnostics.active(); }
  std::optional<std::filesystem::path> diagnostics_folder() override { return diagnostics.folder(); }
  std::optional<DiagnosticPicture> next_diagnostic_picture() override { return diagnostics.next_picture(); }
  std::expected<void, std::string> open_url(std::string_view target) override;
  std::string missing_side() override;
  std::string after_play() override;
  std::optional<std::string> game_exe() override;
  bool set_game_exe(std::string path) override;
  void save_ui_prefs() override;

  // What the roles answer; change them under no lock before the code under test runs.
  TrackingPrefs tracking_in_force = default_tracking_prefs();
  std::string prefs_missing_side = "left";
  std::string prefs_after_play = "remind";
  std::optional<std::string> prefs_game_exe;
  diag::DiagnosticsState diagnostics;
  // open_url fails with "browser_failed:" and this text.
  std::optional<std::string> open_failure;

  std::vector<std::string> opened() const;
  int ui_saves() const;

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
  std::vector<std::string> opened_;
  int ui_saves_ = 0;
  TaskQueue tasks_;
};

}  // namespace kv::fake

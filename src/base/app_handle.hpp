// The application handle: what the lower layers (club record, gallery, bridge, game, capture,
// tracking, controller) reach of the running application without knowing `AppState`.
// The shell implements it; tests use the recording fake of src/platform/fake.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/types.hpp"
#include "json/json.hpp"

namespace kv {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // The data folder; every tracking.log line goes there.
  virtual const std::filesystem::path& data_dir() const = 0;

  // Sends an event with a JSON payload (already serialised) to every web view.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  // Sends an event to one window by label ("main", "overlay", "missing", "toast").
  virtual void emit_to(std::string_view window, std::string_view event, std::string payload_json) = 0;

  // Hands a task to the main thread's event loop; false when it cannot be posted.
  virtual bool post_main(std::function<void()> task) = 0;

  // Notices in the toast window: timed, and without expiry.
  virtual void show_notice(const json::Value& notice, u64 seconds) = 0;
  virtual void show_notice_sticky(const json::Value& notice) = 0;
  // Hides the notice strip unless a timed notice still runs (a notice without expiry goes).
  virtual void hide_toast_unless_timed() = 0;
  // Raised by one for every notice shown: a caller that showed one can tell later whether another
  // came since.
  virtual u64 notice_counter() const = 0;

  // The application's "sync suggested" flag: sets it to value and answers what it held, in one
  // atomic step (of two callers withdrawing a suggestion, only one sees it set).
  virtual bool exchange_sync_suggested(bool value) = 0;
};

}  // namespace kv

#include "lib/notices.hpp"

#include <chrono>

#include "base/clock.hpp"
#include "lib/app_state.hpp"

namespace kv::lib {

std::atomic<u64> notice_counter{0};

namespace {
constexpr std::string_view toast_window = "toast";
}  // namespace

void show_notice(AppState& app, const json::Value& notice, u64 seconds) {
  // Callers ask for at most 900 s; the clamp keeps any larger value from overflowing the clock.
  const auto secs = std::min<u64>(seconds, u64{1} << 32);
  app.notice_deadline.set(mono_now() + std::chrono::seconds(secs));
  show_toast(app, notice);
  // The hider that closes the window at the deadline comes with the toast window's placement.
}

void show_notice_sticky(AppState& app, const json::Value& notice) {
  app.notice_deadline.set(std::nullopt);
  show_toast(app, notice);
}

void show_toast(AppState& app, const json::Value& notice) {
  notice_counter.fetch_add(1);
  app.emit("toast", json::dump(notice));
  auto& desktop = app.desktop();
  if (!desktop.has_window(toast_window)) return;
  if (window_is_visible(desktop, toast_window)) return;  // the view shows the new notice in place
  desktop.set_click_through(toast_window, true);
  show_window_no_activate(desktop, toast_window);
}

void hide_toast(AppState& app) {
  auto& desktop = app.desktop();
  if (desktop.has_window(toast_window) && window_is_visible(desktop, toast_window)) hide_window(desktop, toast_window);
}

void hide_toast_unless_timed(AppState& app) {
  const auto deadline = app.notice_deadline.get();
  if (deadline && *deadline > mono_now()) return;
  hide_toast(app);
}

bool window_is_visible(platform::Desktop& desktop, std::string_view label) { return desktop.window_visible(label); }

void hide_window(platform::Desktop& desktop, std::string_view label) { desktop.hide_window(label); }

void show_window_no_activate(platform::Desktop& desktop, std::string_view label) {
  desktop.show_window_inactive(label);
  set_topmost(desktop, label);
}

void set_topmost(platform::Desktop& desktop, std::string_view label) { desktop.set_keep_above(label, true); }

std::expected<void, std::string> set_window_position(platform::Desktop& desktop, std::string_view label, i32 x,
                                                     i32 y) {
  return desktop.set_window_position(label, x, y);
}

std::optional<platform::MonitorArea> current_monitor_area(platform::Desktop& desktop, std::string_view label) {
  return desktop.monitor_area(label);
}

}  // namespace kv::lib

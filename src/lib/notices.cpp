#include "lib/notices.hpp"

#include <chrono>

#include "base/fatal.hpp"
#include "base/thread.hpp"
#include "lib/app_state.hpp"
#include "platform/placement.hpp"

namespace kv::lib {

std::atomic<u64> notice_counter{0};

namespace {

constexpr std::string_view toast_window = "toast";

enum class DeadlineChange { keep, set, clear };

// The window step of a notice, on the main thread: a hidden toast is placed, made click-through
// and shown without the focus; a visible one only shows the new content, in place.
void bring_up_toast(platform::Desktop& desktop) {
  if (!desktop.has_window(toast_window) || window_is_visible(desktop, toast_window)) return;
  platform::place_toast_window(desktop);
  desktop.set_click_through(toast_window, true);
  show_window_no_activate(desktop, toast_window);
}

void hide_now(platform::Desktop& desktop) {
  if (desktop.has_window(toast_window) && window_is_visible(desktop, toast_window)) hide_window(desktop, toast_window);
}

// The deadline, the counter and the posting of the window step change together under the
// deadline's lock: a hider that clears a deadline then always finds the notice's window step
// queued before its own hide, and the counter telling whether another notice came since.
void present(AppState& app, const json::Value& notice, DeadlineChange change, MonoTime deadline = {}) {
  std::string payload = json::dump(notice);
  app.shown_notice.set(payload);
  app.emit("toast", std::move(payload));
  auto& desktop = app.desktop();
  app.notice_deadline.with([&](std::optional<MonoTime>& d) {
    if (change == DeadlineChange::set) d = deadline;
    else if (change == DeadlineChange::clear) d.reset();
    notice_counter.fetch_add(1);
    (void)desktop.post_main([&desktop] { bring_up_toast(desktop); });
  });
}

}  // namespace

void show_notice(AppState& app, const json::Value& notice, u64 seconds) {
  // Callers ask for at most 900 s; the clamp keeps any larger value from overflowing the clock.
  const auto secs = std::min<u64>(seconds, u64{1} << 32);
  present(app, notice, DeadlineChange::set, mono_now() + std::chrono::seconds(secs));
  app.toast_hider.ensure_running(app);
}

void show_notice_sticky(AppState& app, const json::Value& notice) { present(app, notice, DeadlineChange::clear); }

void show_toast(AppState& app, const json::Value& notice) { present(app, notice, DeadlineChange::keep); }

void hide_toast(AppState& app) {
  auto& desktop = app.desktop();
  (void)desktop.post_main([&desktop] { hide_now(desktop); });
}

void hide_toast_unless_timed(AppState& app) {
  (void)app.desktop().post_main([&app] {
    const auto deadline = app.notice_deadline.get();
    if (deadline && *deadline > mono_now()) return;
    hide_now(app.desktop());
  });
}

std::optional<std::string> notice_for_new_listener(AppState& app) {
  if (!window_is_visible(app.desktop(), toast_window)) return std::nullopt;
  std::string shown = app.shown_notice.get();
  if (shown.empty()) return std::nullopt;
  return shown;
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

// ---------------------------------------------------------------------------------------------
// The hider

void ToastHider::ensure_running(AppState& app) {
  if (running_.exchange(true)) {
    // The running hider sees an earlier deadline at once rather than after its current wait.
    std::lock_guard lock(mutex_);
    woken_ = true;
    cv_.notify_all();
    return;
  }
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    ++alive_;
  }
  auto thread = spawn_thread("", [this, &app] { run(app); });
  if (!thread) fatal("failed to spawn thread: " + thread.error());
  thread->detach();
}

void ToastHider::stop() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  woken_ = true;
  cv_.notify_all();
  cv_.wait(lock, [this] { return alive_ == 0; });
}

bool ToastHider::idle() {
  std::lock_guard lock(mutex_);
  return alive_ == 0;
}

void ToastHider::pause(MonoClock::duration d) {
  if (wait) {
    wait(d);
    return;
  }
  std::unique_lock lock(mutex_);
  cv_.wait_for(lock, d, [this] { return woken_; });
  woken_ = false;
}

void ToastHider::run(AppState& app) {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    const auto looked = app.notice_deadline.get();
    if (!looked) {
      running_.store(false);
      // A deadline stored by a notice that still found the flag set must not go without a hider.
      if (!app.notice_deadline.get() || running_.exchange(true)) break;
      continue;
    }
    const MonoTime now = mono_now();
    if (*looked > now) {
      pause(std::min<MonoClock::duration>(*looked - now, std::chrono::seconds(1)));
      continue;
    }
    if (between_look_and_clear) between_look_and_clear();
    // Only the deadline this hider waited for is cleared; one stored meanwhile stays.
    const auto counted = app.notice_deadline.with([&](std::optional<MonoTime>& d) -> std::optional<u64> {
      if (d != looked) return std::nullopt;
      d.reset();
      return notice_counter.load();
    });
    if (!counted) continue;
    // Hidden unless another notice came after the clear (it keeps the window up).
    (void)app.desktop().post_main([&app, shown = *counted] {
      if (notice_counter.load() == shown) hide_now(app.desktop());
    });
  }
  std::lock_guard lock(mutex_);
  --alive_;
  cv_.notify_all();
}

}  // namespace kv::lib

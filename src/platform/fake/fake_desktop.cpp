/*
 * Stands in for the desktop shell. Windows, the tray icon, global shortcuts, the command bridge
 * and the quit code are plain state under one mutex, and test methods either script failures or
 * play the user's actions. Callbacks registered by the code under test are copied out under the
 * lock and called after it is released, so a handler may call back into this object. run() calls
 * ready, then pumps posted tasks until quit sets a code or a pump runs nothing. invoke() posts
 * each command to the main-thread queue, so no reply arrives until tasks are pumped.
 */
#include "platform/fake/fake_desktop.hpp"

#include <algorithm>

namespace kv::fake {

// The constructing thread counts as the main thread for on_main_thread.
FakeDesktop::FakeDesktop() : main_thread_(std::this_thread::get_id()) {}

void FakeDesktop::set_command_sink(platform::CommandSink sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

void FakeDesktop::open_bridge() {
  std::lock_guard lock(mutex_);
  bridge_open_ = true;
}

int FakeDesktop::run(std::function<void()> ready) {
  ready();
  // Stops on a quit code or on the first pump that runs no task, so run returns instead of waiting
  // for work posted later; without a quit it answers 0.
  while (!quit_code()) {
    if (pump() == 0) break;
  }
  return quit_code().value_or(0);
}

void FakeDesktop::quit(int code) {
  std::lock_guard lock(mutex_);
  quit_code_ = code;
}

bool FakeDesktop::post_main(std::function<void()> task) {
  tasks_.post(std::move(task));
  return true;
}

bool FakeDesktop::on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

std::expected<void, std::string> FakeDesktop::create_window(const platform::WindowConfig& config) {
  std::lock_guard lock(mutex_);
  // A scripted failure for the label wins over the duplicate check; both leave the window list and
  // the order unchanged.
  if (auto it = failures_.find(config.label); it != failures_.end()) return std::unexpected(it->second);
  if (windows_.contains(config.label)) return std::unexpected("a window " + config.label + " exists already");
  FakeWindow w;
  w.config = config;
  w.visible = config.visible;
  // A window starts focused only when it is both visible and asked to take focus.
  w.focused = config.visible && config.focus;
  w.keep_above = config.always_on_top;
  w.x = config.x.value_or(0);
  w.y = config.y.value_or(0);
  w.width = static_cast<std::uint32_t>(config.width);
  w.height = static_cast<std::uint32_t>(config.height);
  windows_.emplace(config.label, std::move(w));
  order_.push_back(config.label);
  return {};
}

// Takes no lock itself; callers hold mutex_ while they use the pointer.
FakeWindow* FakeDesktop::find(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

bool FakeDesktop::has_window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  return windows_.contains(label);
}

bool FakeDesktop::window_visible(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it != windows_.end() && it->second.visible;
}

void FakeDesktop::show_window(std::string_view label) {
  change(label, [](FakeWindow& w) {
    w.visible = true;
    w.shown_inactive = false;
  });
}

void FakeDesktop::show_window_inactive(std::string_view label) {
  change(label, [](FakeWindow& w) {
    w.visible = true;
    w.shown_inactive = true;
  });
}

void FakeDesktop::hide_window(std::string_view label) {
  change(label, [](FakeWindow& w) {
    w.visible = false;
    w.focused = false;
  });
}

void FakeDesktop::unminimize_window(std::string_view label) {
  change(label, [](FakeWindow& w) { w.minimized = false; });
}

void FakeDesktop::focus_window(std::string_view label) {
  change(label, [](FakeWindow& w) {
    // A window that is not focusable keeps its focus state unchanged.
    if (w.focusable) w.focused = true;
  });
}

void FakeDesktop::set_keep_above(std::string_view label, bool on) {
  change(label, [on](FakeWindow& w) { w.keep_above = on; });
}

void FakeDesktop::set_focusable(std::string_view label, bool on) {
  change(label, [on](FakeWindow& w) { w.focusable = on; });
}

void FakeDesktop::set_click_through(std::string_view label, bool on) {
  change(label, [on](FakeWindow& w) { w.click_through = on; });
}

void FakeDesktop::set_window_size(std::string_view label, std::uint32_t width, std::uint32_t height) {
  change(label, [=, this](FakeWindow& w) {
    const double scale = monitor_ ? monitor_->scale : 1.0;
    const auto least = [&](std::optional<int> min) {
      // A minimum counts only while min_size is on and the config gives one, scaled by the monitor
      // factor, or 1.0 without a monitor. Example: min_width 300 at scale 1.5 turns a width
      // request of 400 into 450.
      return w.min_size && min ? static_cast<std::uint32_t>(std::max(0.0, *min * scale)) : 0u;
    };
    w.width = std::max(width, least(w.config.min_width));
    w.height = std::max(height, least(w.config.min_height));
  });
}

void FakeDesktop::set_min_size_enabled(std::string_view label, bool on) {
  change(label, [on](FakeWindow& w) { w.min_size = on; });
}

std::expected<void, std::string> FakeDesktop::set_window_position(std::string_view label, std::int32_t x,
                                                                  std::int32_t y) {
  std::lock_guard lock(mutex_);
  FakeWindow* w = find(label);
  if (!w) return std::unexpected(std::string("no window"));
  w->x = x;
  w->y = y;
  return {};
}

std::optional<platform::MonitorArea> FakeDesktop::monitor_area(std::string_view label) {
  std::lock_guard lock(mutex_);
  // Every window shares the one scripted monitor; an unknown label answers none.
  return find(label) ? monitor_ : std::nullopt;
}

std::optional<std::uint64_t> FakeDesktop::native_handle(std::string_view label) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < order_.size(); ++i)
    if (order_[i] == label) return 0x400000 + i;
  return std::nullopt;
}

void FakeDesktop::emit(std::string_view event, std::string payload_json) {
  std::lock_guard lock(mutex_);
  events_.push_back({"", std::string(event), std::move(payload_json)});
}

void FakeDesktop::emit_to(std::string_view window, std::string_view event, std::string payload_json) {
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(window), std::string(event), std::move(payload_json)});
}

std::expected<void, std::string> FakeDesktop::open_external(std::string_view target) {
  std::lock_guard lock(mutex_);
  // Failed opens are not recorded among the opened targets.
  if (open_failure_) return std::unexpected(*open_failure_);
  opened_.emplace_back(target);
  return {};
}

void FakeDesktop::fail_open(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  open_failure_ = std::move(error);
}

void FakeDesktop::on_close_requested(std::function<void(std::string_view)> handler) {
  std::lock_guard lock(mutex_);
  close_handler_ = std::move(handler);
}

void FakeDesktop::test_run_script(std::string_view, std::string, platform::Respond respond) {
  // The script, address and snapshot hooks always answer not_available; script and snapshot answer
  // through the respond callback before returning.
  respond(std::unexpected(std::string("not_available")));
}

std::expected<void, std::string> FakeDesktop::test_load_address(std::string_view, std::string_view) {
  return std::unexpected(std::string("not_available"));
}

void FakeDesktop::test_snapshot(std::string_view, std::string, platform::Respond respond) {
  respond(std::unexpected(std::string("not_available")));
}

std::expected<void, std::string> FakeDesktop::create_tray(std::string_view title, std::vector<platform::TrayItem> menu,
                                                          platform::TrayHandlers handlers) {
  std::lock_guard lock(mutex_);
  if (tray_failure_) return std::unexpected(*tray_failure_);
  // A new tray replaces any earlier one and starts connected.
  tray_ = FakeTray{std::string(title), std::move(menu), std::move(handlers), true};
  return {};
}

std::expected<void, std::string> FakeDesktop::set_tray_menu(std::vector<platform::TrayItem> menu) {
  std::lock_guard lock(mutex_);
  if (!tray_) return std::unexpected(std::string("no tray icon"));
  tray_->menu = std::move(menu);
  return {};
}

platform::TrayStatus FakeDesktop::tray_status() {
  std::lock_guard lock(mutex_);
  platform::TrayStatus status;
  if (!tray_) return status;
  status.exists = true;
  status.connected = tray_->connected;
  // Items with an empty id are listed as "-", whatever their label.
  for (const auto& item : tray_->menu) status.labels.push_back(item.id.empty() ? "-" : item.label);
  return status;
}

std::expected<void, std::string> FakeDesktop::test_activate_tray_item(std::string_view id) {
  {
    std::lock_guard lock(mutex_);
    if (!tray_) return std::unexpected(std::string("no tray icon"));
    // Items with empty ids never match, so an item without an id cannot be activated.
    if (std::ranges::none_of(tray_->menu, [&](const platform::TrayItem& i) { return !i.id.empty() && i.id == id; }))
      return std::unexpected("no tray item " + std::string(id));
  }
  // Called after the lock is released, since choose_tray_item locks again.
  choose_tray_item(id);
  return {};
}

void FakeDesktop::fail_tray(std::string error) {
  std::lock_guard lock(mutex_);
  tray_failure_ = std::move(error);
}

void FakeDesktop::choose_tray_item(std::string_view id) {
  std::function<void(std::string_view)> handler;
  {
    std::lock_guard lock(mutex_);
    if (tray_) handler = tray_->handlers.on_item;
  }
  if (handler) handler(id);
}

void FakeDesktop::click_tray() {
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex_);
    if (tray_) handler = tray_->handlers.on_activate;
  }
  if (handler) handler();
}

void FakeDesktop::report_tray_failure(std::string reason) {
  std::function<void(std::string)> handler;
  {
    std::lock_guard lock(mutex_);
    // Without a tray nothing changes and no handler runs.
    if (!tray_) return;
    tray_->connected = false;
    handler = tray_->handlers.on_failed;
  }
  if (handler) handler(std::move(reason));
}

std::optional<FakeTray> FakeDesktop::tray() const {
  std::lock_guard lock(mutex_);
  return tray_;
}

std::expected<void, std::string> FakeDesktop::register_shortcut(std::string_view shortcut,
                                                                std::function<void(platform::KeyState)> handler) {
  std::lock_guard lock(mutex_);
  // A scripted failure keeps the handler from being stored; registering the same shortcut again
  // replaces the earlier handler.
  if (auto it = shortcut_failures_.find(shortcut); it != shortcut_failures_.end()) return std::unexpected(it->second);
  shortcuts_[std::string(shortcut)] = std::move(handler);
  return {};
}

void FakeDesktop::fail_shortcut(std::string shortcut, std::string error) {
  std::lock_guard lock(mutex_);
  shortcut_failures_[std::move(shortcut)] = std::move(error);
}

void FakeDesktop::key(std::string_view shortcut, platform::KeyState state) {
  std::function<void(platform::KeyState)> handler;
  {
    std::lock_guard lock(mutex_);
    if (auto it = shortcuts_.find(shortcut); it != shortcuts_.end()) handler = it->second;
  }
  if (handler) handler(state);
}

std::vector<std::string> FakeDesktop::shortcuts() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [name, handler] : shortcuts_) out.push_back(name);
  return out;
}

void FakeDesktop::on_page_listening(ListenerGreeting handler) {
  std::lock_guard lock(mutex_);
  listening_handler_ = std::move(handler);
}

std::optional<std::string> FakeDesktop::page_listens(std::string_view label, std::string_view event) {
  ListenerGreeting handler;
  {
    std::lock_guard lock(mutex_);
    handler = listening_handler_;
  }
  // Without a registered greeting handler every query answers none.
  return handler ? handler(label, event) : std::nullopt;
}

void FakeDesktop::on_window_changed(std::function<void(std::string_view)> handler) {
  std::lock_guard lock(mutex_);
  changed_handler_ = std::move(handler);
}

std::optional<platform::WindowGeometry> FakeDesktop::window_geometry(std::string_view label) {
  std::lock_guard lock(mutex_);
  const FakeWindow* w = find(label);
  // Geometry failures and frame failures are scripted per label and separately, so one can fail
  // while the other still answers.
  if (!w || geometry_failures_.contains(label)) return std::nullopt;
  return platform::WindowGeometry{w->x, w->y, w->width, w->height};
}

std::optional<platform::CursorPosition> FakeDesktop::cursor_position() {
  std::lock_guard lock(mutex_);
  return cursor_;
}

std::optional<platform::WindowFrame> FakeDesktop::window_frame(std::string_view label) {
  std::lock_guard lock(mutex_);
  const FakeWindow* w = find(label);
  if (!w || frame_failures_.contains(label)) return std::nullopt;
  return platform::WindowFrame{w->x, w->y, w->width, w->height, monitor_ ? monitor_->scale : 1.0};
}

void FakeDesktop::move_cursor(std::optional<platform::CursorPosition> at) {
  std::lock_guard lock(mutex_);
  cursor_ = at;
}

void FakeDesktop::fail_window_frame(std::string label) {
  std::lock_guard lock(mutex_);
  frame_failures_.insert(std::move(label));
}

void FakeDesktop::user_places_window(std::string_view label, platform::WindowGeometry r) {
  std::function<void(std::string_view)> handler;
  {
    std::lock_guard lock(mutex_);
    FakeWindow* w = find(label);
    // An unknown label changes nothing, and the change handler is not called.
    if (!w) return;
    w->x = r.x;
    w->y = r.y;
    w->width = r.width;
    w->height = r.height;
    handler = changed_handler_;
  }
  if (handler) handler(label);
}

void FakeDesktop::fail_window_geometry(std::string label) {
  std::lock_guard lock(mutex_);
  geometry_failures_.insert(std::move(label));
}

void FakeDesktop::register_url_handler() {
  std::lock_guard lock(mutex_);
  ++url_registrations_;
}

bool FakeDesktop::autostart_enabled() {
  std::lock_guard lock(mutex_);
  return autostart_;
}

std::expected<void, std::string> FakeDesktop::set_autostart(bool on) {
  std::lock_guard lock(mutex_);
  // A scripted failure only blocks turning autostart on; turning it off always succeeds.
  if (on && autostart_failure_) return std::unexpected(*autostart_failure_);
  autostart_ = on;
  return {};
}

int FakeDesktop::url_handler_registrations() const {
  std::lock_guard lock(mutex_);
  return url_registrations_;
}

void FakeDesktop::fail_autostart(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  autostart_failure_ = std::move(error);
}

std::size_t FakeDesktop::pump() { return tasks_.pump(); }

std::future<platform::CommandReply> FakeDesktop::invoke(std::string_view window, std::string_view name,
                                                        std::string args_json) {
  auto promise = std::make_shared<std::promise<platform::CommandReply>>();
  auto future = promise->get_future();
  // The promise is shared so the respond callback can be copied along with the posted task while
  // the one future gets the reply.
  platform::Respond respond = [promise](platform::CommandReply r) { promise->set_value(std::move(r)); };
  // Commands reach the sink on the main thread, as a page's messages do.
  post_main([this, window = std::string(window), name = std::string(name), args = std::move(args_json),
             respond = std::move(respond)]() mutable {
    platform::CommandSink sink;
    bool open = false;
    {
      std::lock_guard lock(mutex_);
      sink = sink_;
      open = bridge_open_;
    }
    // The bridge state and sink are read when the task runs, not when invoke is called, so opening
    // the bridge before pumping is enough.
    if (!open || !sink) {
      respond(std::unexpected(std::string("not_ready")));
      return;
    }
    sink(window, name, args, std::move(respond));
  });
  return future;
}

void FakeDesktop::request_close(std::string_view label) {
  std::function<void(std::string_view)> handler;
  {
    std::lock_guard lock(mutex_);
    handler = close_handler_;
  }
  if (handler) handler(label);
}

void FakeDesktop::fail_window(std::string label, std::string error) {
  std::lock_guard lock(mutex_);
  failures_[std::move(label)] = std::move(error);
}

void FakeDesktop::set_monitor(std::optional<platform::MonitorArea> area) {
  std::lock_guard lock(mutex_);
  monitor_ = area;
}

std::optional<FakeWindow> FakeDesktop::window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> FakeDesktop::window_order() const {
  std::lock_guard lock(mutex_);
  return order_;
}

std::vector<FakeEvent> FakeDesktop::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> FakeDesktop::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

std::optional<int> FakeDesktop::quit_code() const {
  std::lock_guard lock(mutex_);
  return quit_code_;
}

}  // namespace kv::fake

// A desktop for tests: windows are records of their state, events are recorded, main-thread
// tasks wait until pump() runs them on the calling thread, and commands sent "from a window"
// answer through futures. Thread-safe.
#pragma once

#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/desktop.hpp"
#include "platform/fake/task_queue.hpp"

namespace kv::fake {

struct FakeWindow {
  platform::WindowConfig config;
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  bool keep_above = false;
  bool focusable = true;
  bool click_through = false;
  bool shown_inactive = false;  // the last show did not activate it
  bool min_size = true;         // the configuration's minimum size bounds the sizes set
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct FakeTray {
  std::string title;
  std::vector<platform::TrayItem> menu;
  platform::TrayHandlers handlers;
  bool connected = true;
};

struct FakeEvent {
  std::string window;  // empty: every window
  std::string name;
  std::string payload;
};

class FakeDesktop : public platform::Desktop {
 public:
  FakeDesktop();

  void set_command_sink(platform::CommandSink sink) override;
  void open_bridge() override;
  // Runs ready, then the posted tasks, until quit.
  int run(std::function<void()> ready) override;
  void quit(int code) override;
  bool post_main(std::function<void()> task) override;
  bool on_main_thread() const override;

  std::expected<void, std::string> create_window(const platform::WindowConfig& config) override;
  bool has_window(std::string_view label) const override;
  bool window_visible(std::string_view label) const override;
  void show_window(std::string_view label) override;
  void show_window_inactive(std::string_view label) override;
  void hide_window(std::string_view label) override;
  void unminimize_window(std::string_view label) override;
  void focus_window(std::string_view label) override;
  void set_keep_above(std::string_view label, bool on) override;
  void set_focusable(std::string_view label, bool on) override;
  void set_click_through(std::string_view label, bool on) override;
  // Raised to the configuration's minimum (scaled by the monitor's) while that holds, as a
  // toolkit does.
  void set_window_size(std::string_view label, std::uint32_t width, std::uint32_t height) override;
  void set_min_size_enabled(std::string_view label, bool on) override;
  std::expected<void, std::string> set_window_position(std::string_view label, std::int32_t x, std::int32_t y) override;
  std::optional<platform::MonitorArea> monitor_area(std::string_view label) override;
  std::optional<std::uint64_t> native_handle(std::string_view label) override;
  void emit(std::string_view event, std::string payload_json) override;
  void emit_to(std::string_view window, std::string_view event, std::string payload_json) override;
  std::expected<void, std::string> open_external(std::string_view target) override;
  void on_close_requested(std::function<void(std::string_view)> handler) override;
  void test_run_script(std::string_view label, std::string script, platform::Respond respond) override;
  std::expected<void, std::string> test_load_address(std::string_view label, std::string_view address) override;
  void test_snapshot(std::string_view label, std::string png_path, platform::Respond respond) override;
  std::expected<void, std::string> create_tray(std::string_view title, std::vector<platform::TrayItem> menu,
                                               platform::TrayHandlers handlers) override;
  std::expected<void, std::string> set_tray_menu(std::vector<platform::TrayItem> menu) override;
  platform::TrayStatus tray_status() override;
  std::expected<void, std::string> register_shortcut(std::string_view shortcut,
                                                     std::function<void(platform::KeyState)> handler) override;
  void on_page_listening(ListenerGreeting handler) override;
  void on_window_changed(std::function<void(std::string_view)> handler) override;
  std::optional<platform::WindowGeometry> window_geometry(std::string_view label) override;
  std::optional<platform::CursorPosition> cursor_position() override;
  // The window's rectangle with the monitor's scale (1 without a monitor).
  std::optional<platform::WindowFrame> window_frame(std::string_view label) override;
  void register_url_handler() override;
  bool autostart_enabled() override;
  std::expected<void, std::string> set_autostart(bool on) override;
  std::expected<void, std::string> test_activate_tray_item(std::string_view id) override;

  // --- Test controls

  // Runs the posted tasks (and those they post) on the calling thread; returns how many ran.
  std::size_t pump();
  // A command sent by a window's page; the future holds its answer once it is given (pump() to
  // let main-thread work run). Before open_bridge the answer is "not_ready".
  std::future<platform::CommandReply> invoke(std::string_view window, std::string_view name,
                                             std::string args_json = "{}");
  // The user closes a window (title-bar button).
  void request_close(std::string_view label);
  // create_window fails for this label with this text.
  void fail_window(std::string label, std::string error);
  void set_monitor(std::optional<platform::MonitorArea> area);
  // open_external fails with this text (none: it succeeds again).
  void fail_open(std::optional<std::string> error);

  // The tray: creation fails with this text; the user chooses an item or clicks the icon; the
  // notification area reports a failure.
  void fail_tray(std::string error);
  void choose_tray_item(std::string_view id);
  void click_tray();
  void report_tray_failure(std::string reason);
  std::optional<FakeTray> tray() const;
  // Shortcuts: registering this one fails with the text; the user presses or releases one.
  void fail_shortcut(std::string shortcut, std::string error);
  void key(std::string_view shortcut, platform::KeyState state);
  std::vector<std::string> shortcuts() const;
  // A window's page adds a listener for an event, which hears at once what this answers.
  std::optional<std::string> page_listens(std::string_view label, std::string_view event);
  // The user (or the window manager) moves or resizes a window; window_geometry then fails for a
  // window named here.
  void user_places_window(std::string_view label, platform::WindowGeometry r);
  void fail_window_geometry(std::string label);
  // The pointer moves (none: its position cannot be told); window_frame fails for a window named
  // in fail_window_frame.
  void move_cursor(std::optional<platform::CursorPosition> at);
  void fail_window_frame(std::string label);
  // Registration: how often the address handler was registered; set_autostart fails with this.
  int url_handler_registrations() const;
  void fail_autostart(std::optional<std::string> error);

  std::optional<FakeWindow> window(std::string_view label) const;
  std::vector<std::string> window_order() const;
  std::vector<FakeEvent> events() const;
  std::vector<std::string> opened() const;
  std::optional<int> quit_code() const;

 private:
  FakeWindow* find(std::string_view label);
  template <class F>
  void change(std::string_view label, F&& f) {
    std::lock_guard lock(mutex_);
    if (FakeWindow* w = find(label)) f(*w);
  }

  mutable std::mutex mutex_;
  std::map<std::string, FakeWindow, std::less<>> windows_;
  std::vector<std::string> order_;
  std::map<std::string, std::string, std::less<>> failures_;
  std::vector<FakeEvent> events_;
  std::vector<std::string> opened_;
  std::optional<std::string> open_failure_;
  TaskQueue tasks_;
  std::optional<platform::MonitorArea> monitor_ = platform::MonitorArea{0, 0, 1920, 1080, 1.0};
  platform::CommandSink sink_;
  bool bridge_open_ = false;
  std::function<void(std::string_view)> close_handler_;
  std::optional<int> quit_code_;
  std::optional<FakeTray> tray_;
  std::optional<std::string> tray_failure_;
  std::map<std::string, std::function<void(platform::KeyState)>, std::less<>> shortcuts_;
  std::map<std::string, std::string, std::less<>> shortcut_failures_;
  std::function<void(std::string_view)> changed_handler_;
  ListenerGreeting listening_handler_;
  std::set<std::string, std::less<>> geometry_failures_;
  std::set<std::string, std::less<>> frame_failures_;
  std::optional<platform::CursorPosition> cursor_;
  int url_registrations_ = 0;
  bool autostart_ = false;
  std::optional<std::string> autostart_failure_;
  std::thread::id main_thread_;
};

}  // namespace kv::fake

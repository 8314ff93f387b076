// The desktop: the program's windows with their web views, the events sent to them, the commands
// that come back from them, and the main thread that owns all of it.
//
// Threads: every window and web-view call runs on the main thread (the one that runs `run`).
// Calls made elsewhere are posted there and carried out in arrival order; the queries that must
// answer at once (`window_visible`) read a cached value, the others (`monitor_area`,
// `native_handle`) wait for the main thread. `emit`, `emit_to` and `post_main` may be called from
// any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv::platform {

// One window of the interface, as the application configuration describes it. Sizes and
// positions are logical pixels; a position is the top-left corner of the window's frame.
struct WindowConfig {
  std::string label;  // "main", "overlay", "missing", "toast"
  std::string url;    // relative to the interface root: "index.html?view=overlay"
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<int> min_width;
  std::optional<int> min_height;
  std::optional<int> x;  // none: placed by the window manager, or centred
  std::optional<int> y;
  bool center = false;
  bool visible = true;
  bool focus = true;  // takes the focus when it is shown at creation
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool shadow = true;
  // Placed and kept above by the program itself rather than by a window manager. Windows that
  // let clicks pass through need it where a manager's frame would swallow those clicks.
  bool self_managed = false;
};

// A monitor in physical pixels, with its scale factor.
struct MonitorArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale = 1.0;
  bool operator==(const MonitorArea&) const = default;
};

// The outer geometry of one of the program's windows in physical pixels: top-left corner, size.
struct WindowGeometry {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const WindowGeometry&) const = default;
};

// Where the mouse pointer is on the screen, in physical pixels.
struct CursorPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const CursorPosition&) const = default;
};

// One of the program's windows as the screen shows it right now: the outer rectangle in physical
// pixels (a window manager's frame included) and the scale factor of its monitor.
struct WindowFrame {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale = 1.0;
  bool operator==(const WindowFrame&) const = default;
};

// One entry of the tray menu: an item with its id and label, or a separator (empty id).
struct TrayItem {
  std::string id;
  std::string label;
  bool operator==(const TrayItem&) const = default;
};

// What the tray icon reports back, on the main thread.
struct TrayHandlers {
  std::function<void(std::string_view id)> on_item;  // a menu item was chosen
  std::function<void()> on_activate;                 // the icon itself was clicked
  std::function<void(std::string reason)> on_failed;  // no notification area took the icon (at most once)
};

// The tray as it stands: whether a notification area shows it, and the menu's labels ("-" for a
// separator).
struct TrayStatus {
  bool exists = false;
  bool connected = false;
  std::vector<std::string> labels;
};

enum class KeyState { pressed, released };

// The answer to one command: a JSON text, or an error text.
using CommandReply = std::expected<std::string, std::string>;
// Answers a command; called exactly once, from any thread.
using Respond = std::function<void(CommandReply)>;
// Receives the commands of the web views on the main thread: the window's label, the command
// name as sent, its arguments as JSON text, and the reply channel.
using CommandSink = std::function<void(std::string_view window, std::string_view name, std::string_view args_json,
                                       Respond respond)>;

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Where commands go. Until it is set, and until `open_bridge` is called, web views get the
  // error "not_ready" for every command.
  virtual void set_command_sink(CommandSink sink) = 0;
  // Lets the web views' commands through to the sink (after the application state exists).
  virtual void open_bridge() = 0;

  // Runs the event loop on the calling thread, which becomes the main thread. `ready` runs on it
  // once, first thing. Returns the exit code given to `quit`; a termination signal (SIGTERM,
  // SIGINT, SIGHUP) quits with 0.
  virtual int run(std::function<void()> ready) = 0;
  // Ends the event loop; `run` returns code. Any thread.
  virtual void quit(int code) = 0;
  // Hands a task to the main thread; false when it cannot be posted. Any thread.
  virtual bool post_main(std::function<void()> task) = 0;
  virtual bool on_main_thread() const = 0;

  // Creates a window with its web view from its configuration, hidden or shown as it says.
  virtual std::expected<void, std::string> create_window(const WindowConfig& config) = 0;
  virtual bool has_window(std::string_view label) const = 0;
  // Whether the window is shown; false for a window that does not exist. Any thread, never waits.
  virtual bool window_visible(std::string_view label) const = 0;
  virtual void show_window(std::string_view label) = 0;
  // Shows the window without giving it the focus.
  virtual void show_window_inactive(std::string_view label) = 0;
  virtual void hide_window(std::string_view label) = 0;
  virtual void unminimize_window(std::string_view label) = 0;
  virtual void focus_window(std::string_view label) = 0;
  virtual void set_keep_above(std::string_view label, bool on) = 0;
  virtual void set_focusable(std::string_view label, bool on) = 0;
  // Lets mouse input pass through the window to what lies below.
  virtual void set_click_through(std::string_view label, bool on) = 0;
  // Outer size and position in physical pixels.
  virtual void set_window_size(std::string_view label, std::uint32_t width, std::uint32_t height) = 0;
  // Whether the minimum size of the window's configuration bounds it (as it does from its
  // creation); off, the window takes any size it is given. Sizes set later obey the new state.
  virtual void set_min_size_enabled(std::string_view label, bool on) = 0;
  virtual std::expected<void, std::string> set_window_position(std::string_view label, std::int32_t x,
                                                               std::int32_t y) = 0;
  // The monitor the window is on, else the primary one; none when neither can be found.
  virtual std::optional<MonitorArea> monitor_area(std::string_view label) = 0;
  // The native window id (an X11 window on Linux), for keeping own windows out of screen copies.
  virtual std::optional<std::uint64_t> native_handle(std::string_view label) = 0;

  // Sends an event with a JSON payload to every web view, or to one window. Any thread.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  virtual void emit_to(std::string_view window, std::string_view event, std::string payload_json) = 0;

  // Opens an address or a folder with the desktop's default handler, without a shell.
  virtual std::expected<void, std::string> open_external(std::string_view target) = 0;

  // The tray icon with its menu; the desktop's default window icon is its icon. An error when it
  // cannot be made at all; a notification area that never takes it is reported to on_failed.
  virtual std::expected<void, std::string> create_tray(std::string_view title, std::vector<TrayItem> menu,
                                                       TrayHandlers handlers) = 0;
  // Replaces the tray's menu (a new language); an error when there is no tray.
  virtual std::expected<void, std::string> set_tray_menu(std::vector<TrayItem> menu) = 0;
  virtual TrayStatus tray_status() = 0;

  // A global shortcut such as "Ctrl+Shift+F" (modifiers and key, compared whole); the handler
  // runs on the main thread. An error when another program holds the keys.
  virtual std::expected<void, std::string> register_shortcut(std::string_view shortcut,
                                                             std::function<void(KeyState)> handler) = 0;

  // Called on the main thread when a window's page has a new listener for an event (the views'
  // listeners come after their page has loaded); answers the payload (JSON text) that this
  // listener alone is to hear at once, or none. Events sent later reach it after that payload.
  using ListenerGreeting = std::function<std::optional<std::string>(std::string_view label, std::string_view event)>;
  virtual void on_page_listening(ListenerGreeting handler) = 0;
  // Called on the main thread when a window was moved or resized, by the user or the program.
  virtual void on_window_changed(std::function<void(std::string_view label)> handler) = 0;
  // The window's outer rectangle in physical pixels; none when it cannot be told. Main thread.
  virtual std::optional<WindowGeometry> window_geometry(std::string_view label) = 0;

  // The pointer's position; none when it cannot be told (no display, or it is on another screen).
  // Any thread, never waits for the main thread: each thread asks on a connection of its own.
  virtual std::optional<CursorPosition> cursor_position() = 0;
  // The window as the screen shows it now; none for a window that does not exist or cannot be
  // looked at. Any thread, never waits for the main thread.
  virtual std::optional<WindowFrame> window_frame(std::string_view label) = 0;

  // The desktop session's registration of this program, for the current user only: the handler
  // of kestavo: addresses (done on a thread of its own; the call returns at once and failures are
  // silent) and starting at log-in with "--autostart".
  // set_autostart fails with "autostart_failed:{}" (the program's path cannot be written into an
  // entry) or "registry_failed:{}" (the entry cannot be written). Any thread.
  virtual void register_url_handler() = 0;
  virtual bool autostart_enabled() = 0;
  virtual std::expected<void, std::string> set_autostart(bool on) = 0;

  // The desktop never closes a window on its own: a close request (title-bar button, window
  // manager) goes to this handler, on the main thread.
  virtual void on_close_requested(std::function<void(std::string_view label)> handler) = 0;

  // Test builds only (the real backend refuses otherwise): runs a script in a window's page and
  // answers its result as JSON text, and loads any address into a window past the navigation lock.
  virtual void test_run_script(std::string_view label, std::string script, Respond respond) = 0;
  virtual std::expected<void, std::string> test_load_address(std::string_view label, std::string_view address) = 0;
  // Test builds only: writes the window's page as the web view paints it to a PNG file and
  // answers {"width", "height"} of the picture.
  virtual void test_snapshot(std::string_view label, std::string png_path, Respond respond) = 0;
  // Test builds only: chooses a tray menu item as the user would.
  virtual std::expected<void, std::string> test_activate_tray_item(std::string_view id) = 0;
};

// The guard that keeps one instance of the program per user.
class InstanceGuard {
 public:
  virtual ~InstanceGuard() = default;
  enum class Role { first, handed_over };
  // Becomes the first instance, or hands args and cwd to the running one (which has then
  // received them) and answers handed_over.
  virtual std::expected<Role, std::string> acquire(std::span<const std::string> args, const std::string& cwd) = 0;
  // Where the first instance receives later starts, on the main thread once the loop runs.
  virtual void on_second_start(std::function<void(std::vector<std::string> args, std::string cwd)> handler) = 0;
};

class ControllerEvents;

// What main hands to the core: one real backend, or fakes in tests.
struct Platform {
  Desktop& desktop;
  InstanceGuard& instance;
  // The game controllers; none: the run has no controller input.
  ControllerEvents* controllers = nullptr;
};

}  // namespace kv::platform

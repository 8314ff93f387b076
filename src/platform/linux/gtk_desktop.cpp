// GTK3 + WebKitGTK 4.1 desktop. Every GTK and WebKit call happens on the main thread; calls from
// other threads are posted there as idle tasks, which run in the order they were posted. The
// four views share one web context (one cookie jar and one local storage) and, through
// "related-view", one web process.
#include "platform/linux/gtk_desktop.hpp"
#include "platform/linux/global_keys.hpp"
#include "platform/linux/x11/connection.hpp"

#include <fcntl.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libsoup/soup.h>
#include <spawn.h>
#include <sys/random.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "base/environment.hpp"
#include "base/fatal.hpp"
#include "base/fs.hpp"
#include "base/thread.hpp"
#include "json/json.hpp"
#include "platform/web_content.hpp"
#include "platform/xdg_registration.hpp"

namespace kv::gtk {

namespace {

using platform::CommandReply;
using platform::MonitorArea;
using platform::Respond;
using platform::WindowConfig;

struct Task {
  std::function<void()> fn;
};

gboolean run_task(gpointer data) {
  std::unique_ptr<Task> task(static_cast<Task*>(data));
  task->fn();
  return G_SOURCE_REMOVE;
}

void post_task(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new Task{std::move(fn)}, nullptr);
}

void pin_size(GtkWindow* win, int width, int height) {
  GdkGeometry geometry{};
  geometry.min_width = geometry.max_width = width;
  geometry.min_height = geometry.max_height = height;
  gtk_window_set_geometry_hints(win, nullptr, &geometry, static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

// The smallest size of a window that may be resized, in logical pixels.
void set_min_size(GtkWindow* win, int width, int height) {
  GdkGeometry geometry{};
  geometry.min_width = width;
  geometry.min_height = height;
  gtk_window_set_geometry_hints(win, nullptr, &geometry, GDK_HINT_MIN_SIZE);
}

// What an opaque window and its view show before the page paints: the page's own colour.
GdkRGBA page_colour() {
  GdkRGBA colour{0, 0, 0, 1};
  gdk_rgba_parse(&colour, std::string(platform::first_page_colour).c_str());
  return colour;
}

std::string random_token() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      fatal("no random bytes for the bridge token: " + os_error_text(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// A script message waiting for the core's answer. It is answered exactly once; one that is
// dropped unanswered fails the page's call rather than leaving it pending for ever.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if (!answered_) answer(std::unexpected(std::string("no_reply")));
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }

  // Main thread only: JavaScriptCore values are not thread-safe.
  void answer(const CommandReply& r) {
    if (answered_) return;
    answered_ = true;
    if (r) {
      JSCValue* value = jsc_value_new_string(context_, r->c_str());
      webkit_script_message_reply_return_value(reply_, value);
      g_object_unref(value);
    } else {
      webkit_script_message_reply_return_error_message(reply_, r.error().c_str());
    }
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  bool answered_ = false;
};

class GtkDesktop;

struct Window {
  GtkDesktop* desktop = nullptr;
  WindowConfig config;
  GtkWidget* widget = nullptr;
  WebKitWebView* view = nullptr;
  std::atomic<bool> visible{false};
  // The native window and the monitor's scale, for the queries other threads make on their own
  // display connection.
  std::atomic<std::uint64_t> xid{0};
  std::atomic<int> scale{1};
  // The last mouse press on the page, where a window drag starts from.
  guint press_button = 0;
  gdouble press_x = 0;
  gdouble press_y = 0;
  guint32 press_time = 0;
  // Test builds: one address that may load past the navigation lock.
  std::string test_address;
  // A transparent view whose page waits for the shown window's: the painting it gets back when
  // that page has loaded.
  std::optional<WebKitHardwareAccelerationPolicy> deferred_acceleration;
};

class GtkDesktop final : public platform::Desktop {
 public:
  explicit GtkDesktop(DesktopOptions options) : options_(std::move(options)), token_(random_token()) {}

  void set_command_sink(platform::CommandSink sink) override { sink_ = std::move(sink); }
  void open_bridge() override { bridge_open_.store(true); }

  int run(std::function<void()> ready) override {
    main_thread_ = std::this_thread::get_id();
    g_set_prgname("kestavo");
    g_set_application_name("Kestavo");
    // Exact placement, keep-above and click-through need X11; Wayland sessions go through XWayland.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) fatal("error while starting kestavo: cannot open the display");
    // GDK has set its X error handlers; ours keep our own connections' errors and pass it the rest.
    x11::install_error_handlers();
    set_window_icon();
    // SIGTERM, SIGINT and SIGHUP end the loop like a quit, so the core's orderly exit runs.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
      g_unix_signal_add(sig, +[](gpointer self) -> gboolean {
        // A window moved or sized just before the signal may have its news still on the way:
        // take in what the server has sent, so the places saved on the way out are the last ones.
        gdk_display_sync(gdk_display_get_default());
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        static_cast<GtkDesktop*>(self)->quit(0);
        return G_SOURCE_CONTINUE;
      }, this);
    }
    post_task(std::move(ready));
    running_ = true;
    gtk_main();
    return exit_code_;
  }

  void quit(int code) override {
    on_main([this, code] {
      exit_code_ = code;
      gtk_main_quit();
    });
  }

  bool post_main(std::function<void()> task) override {
    post_task(std::move(task));
    return true;
  }

  bool on_main_thread() const override { return running_ && std::this_thread::get_id() == main_thread_; }

  std::expected<void, std::string> create_window(const WindowConfig& config) override;

  bool has_window(std::string_view label) const override { return find(label) != nullptr; }

  bool window_visible(std::string_view label) const override {
    const Window* w = find(label);
    return w && w->visible.load();
  }

  void show_window(std::string_view label) override {
    with_window(label, [](Window& w) { gtk_widget_show(w.widget); });
  }

  void show_window_inactive(std::string_view label) override {
    with_window(label, [](Window& w) {
      GtkWindow* win = GTK_WINDOW(w.widget);
      const bool focus_on_map = gtk_window_get_focus_on_map(win);
      gtk_window_set_focus_on_map(win, FALSE);
      gtk_widget_show(w.widget);
      gtk_window_set_focus_on_map(win, focus_on_map);
    });
  }

  void hide_window(std::string_view label) override {
    with_window(label, [](Window& w) { gtk_widget_hide(w.widget); });
  }

  void unminimize_window(std::string_view label) override {
    with_window(label, [](Window& w) { gtk_window_deiconify(GTK_WINDOW(w.widget)); });
  }

  void focus_window(std::string_view label) override {
    with_window(label, [](Window& w) {
      GdkWindow* gw = gtk_widget_get_window(w.widget);
      // A request stamped with the server's time passes the window manager's focus-stealing guard.
      const guint32 time = gw ? gdk_x11_get_server_time(gw) : GDK_CURRENT_TIME;
      gtk_window_present_with_time(GTK_WINDOW(w.widget), time);
    });
  }

  void set_keep_above(std::string_view label, bool on) override {
    with_window(label, [on](Window& w) {
      gtk_window_set_keep_above(GTK_WINDOW(w.widget), on);
      // A window that places itself has no manager to keep it above: it raises itself.
      if (on && w.config.self_managed) {
        if (GdkWindow* gw = gtk_widget_get_window(w.widget)) gdk_window_raise(gw);
      }
    });
  }

  void set_focusable(std::string_view label, bool on) override {
    with_window(label, [on](Window& w) {
      gtk_window_set_accept_focus(GTK_WINDOW(w.widget), on);
      gtk_window_set_focus_on_map(GTK_WINDOW(w.widget), on && w.config.focus);
    });
  }

  void set_click_through(std::string_view label, bool on) override {
    with_window(label, [on](Window& w) {
      if (on) {
        cairo_region_t* empty = cairo_region_create();
        gtk_widget_input_shape_combine_region(w.widget, empty);
        cairo_region_destroy(empty);
      } else {
        gtk_widget_input_shape_combine_region(w.widget, nullptr);
      }
    });
  }

  void set_window_size(std::string_view label, std::uint32_t width, std::uint32_t height) override {
    with_window(label, [width, height](Window& w) {
      const int scale = std::max(1, gtk_widget_get_scale_factor(w.widget));
      const int logical_width = std::max<int>(1, static_cast<int>(width / static_cast<unsigned>(scale)));
      const int logical_height = std::max<int>(1, static_cast<int>(height / static_cast<unsigned>(scale)));
      if (!w.config.resizable) pin_size(GTK_WINDOW(w.widget), logical_width, logical_height);
      gtk_window_resize(GTK_WINDOW(w.widget), logical_width, logical_height);
    });
  }

  void set_min_size_enabled(std::string_view label, bool on) override {
    with_window(label, [on](Window& w) {
      const WindowConfig& c = w.config;
      if (!c.resizable || !(c.min_width || c.min_height)) return;
      // One pixel rather than no hint: without one GTK takes the web view's own minimum.
      if (on) set_min_size(GTK_WINDOW(w.widget), c.min_width.value_or(0), c.min_height.value_or(0));
      else set_min_size(GTK_WINDOW(w.widget), 1, 1);
    });
  }

  std::expected<void, std::string> set_window_position(std::string_view label, std::int32_t x,
                                                       std::int32_t y) override {
    if (!has_window(label)) return std::unexpected(std::string("no window ") + std::string(label));
    with_window(label, [x, y](Window& w) {
      const int scale = std::max(1, gtk_widget_get_scale_factor(w.widget));
      gtk_window_move(GTK_WINDOW(w.widget), x / scale, y / scale);
    });
    return {};
  }

  std::optional<MonitorArea> monitor_area(std::string_view label) override {
    return on_main_sync<std::optional<MonitorArea>>([this, label = std::string(label)]() -> std::optional<MonitorArea> {
      GdkDisplay* display = gdk_display_get_default();
      if (!display) return std::nullopt;
      GdkMonitor* monitor = nullptr;
      if (Window* w = find(label)) {
        if (GdkWindow* gw = gtk_widget_get_window(w->widget)) monitor = gdk_display_get_monitor_at_window(display, gw);
      }
      if (!monitor) monitor = gdk_display_get_primary_monitor(display);
      // X servers without a RandR primary output (Xvfb among them) report none: take the first.
      if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
      if (!monitor) return std::nullopt;
      GdkRectangle g;
      gdk_monitor_get_geometry(monitor, &g);
      const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
      return MonitorArea{g.x * scale, g.y * scale, static_cast<std::uint32_t>(std::max(0, g.width * scale)),
                         static_cast<std::uint32_t>(std::max(0, g.height * scale)), static_cast<double>(scale)};
    });
  }

  std::optional<std::uint64_t> native_handle(std::string_view label) override {
    return on_main_sync<std::optional<std::uint64_t>>([this, label = std::string(label)]() -> std::optional<std::uint64_t> {
      Window* w = find(label);
      if (!w) return std::nullopt;
      GdkWindow* gw = gtk_widget_get_window(w->widget);
      if (!gw || !GDK_IS_X11_WINDOW(gw)) return std::nullopt;
      return static_cast<std::uint64_t>(gdk_x11_window_get_xid(gw));
    });
  }

  void emit(std::string_view event, std::string payload_json) override {
    on_main([this, script = platform::event_script(event, payload_json)] {
      for (Window* w : order_) deliver(*w, script);
    });
  }

  void emit_to(std::string_view window, std::string_view event, std::string payload_json) override {
    on_main([this, label = std::string(window), script = platform::event_script(event, payload_json)] {
      if (Window* w = find(label)) deliver(*w, script);
    });
  }

  std::expected<void, std::string> open_external(std::string_view target) override;

  std::expected<void, std::string> create_tray(std::string_view title, std::vector<platform::TrayItem> menu,
                                               platform::TrayHandlers handlers) override;
  std::expected<void, std::string> set_tray_menu(std::vector<platform::TrayItem> menu) override;
  platform::TrayStatus tray_status() override;
  std::expected<void, std::string> register_shortcut(std::string_view shortcut,
                                                     std::function<void(platform::KeyState)> handler) override;

  void on_page_listening(ListenerGreeting handler) override { listening_handler_ = std::move(handler); }
  void on_window_changed(std::function<void(std::string_view)> handler) override { changed_handler_ = std::move(handler); }

  std::optional<platform::WindowGeometry> window_geometry(std::string_view label) override {
    return on_main_sync<std::optional<platform::WindowGeometry>>(
        [this, label = std::string(label)]() -> std::optional<platform::WindowGeometry> {
          Window* w = find(label);
          if (!w) return std::nullopt;
          GtkWindow* win = GTK_WINDOW(w->widget);
          int x = 0, y = 0, width = 0, height = 0;
          gtk_window_get_position(win, &x, &y);
          gtk_window_get_size(win, &width, &height);
          const int scale = std::max(1, gtk_widget_get_scale_factor(w->widget));
          return platform::WindowGeometry{x * scale, y * scale, static_cast<std::uint32_t>(std::max(0, width * scale)),
                                      static_cast<std::uint32_t>(std::max(0, height * scale))};
        });
  }

  std::optional<platform::CursorPosition> cursor_position() override;
  std::optional<platform::WindowFrame> window_frame(std::string_view label) override;

  void register_url_handler() override {
    auto thread = spawn_thread("", [] {
      const auto exe = platform::running_executable();
      if (exe) (void)platform::register_url_handler(platform::xdg_home_from_env(), *exe);
    });
    if (!thread) fatal("failed to spawn thread: " + thread.error());
    thread->detach();
  }
  bool autostart_enabled() override { return platform::autostart_enabled(platform::xdg_home_from_env()); }
  std::expected<void, std::string> set_autostart(bool on) override {
    return platform::set_autostart(platform::xdg_home_from_env(), on, platform::running_executable());
  }

  void on_close_requested(std::function<void(std::string_view)> handler) override { close_handler_ = std::move(handler); }

  void test_run_script(std::string_view label, std::string script, Respond respond) override;
  std::expected<void, std::string> test_load_address(std::string_view label, std::string_view address) override;
  void test_snapshot(std::string_view label, std::string png_path, Respond respond) override;
  std::expected<void, std::string> test_activate_tray_item(std::string_view id) override;

 private:
  Window* find(std::string_view label) const {
    std::lock_guard lock(windows_mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
  }

  template <class F>
  void on_main(F&& f) {
    if (on_main_thread()) f();
    else post_task(std::forward<F>(f));
  }

  template <class F>
  void with_window(std::string_view label, F&& f) {
    on_main([this, label = std::string(label), f = std::forward<F>(f)]() mutable {
      if (Window* w = find(label)) f(*w);
    });
  }

  // Answers a query from the main thread; another thread waits for it.
  template <class R>
  R on_main_sync(std::function<R()> f) {
    if (on_main_thread() || !running_) return f();
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    post_task([promise, f = std::move(f)] { promise->set_value(f()); });
    return future.get();
  }

  void make_context();
  WebKitWebView* make_view(Window& w);
  void deliver(Window& w, const std::string& script) {
    // Only the interface's own pages hear the core.
    const char* uri = webkit_web_view_get_uri(w.view);
    if (!uri || !platform::is_app_address(uri)) return;
    webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  // A hidden window's page waits while the shown window's first page loads.
  bool load_waits(const Window& w) const { return !w.config.visible && first_shown_loading_ != nullptr; }

  static void load_page(Window& w) {
    if (auto policy = std::exchange(w.deferred_acceleration, std::nullopt))
      webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(w.view), *policy);
    const std::string address = std::string(platform::app_origin) + "/" + w.config.url;
    webkit_web_view_load_uri(w.view, address.c_str());
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data);
  gboolean handle_message(Window& w, JSCValue* value, WebKitScriptMessageReply* reply);

  // The tray icon: an indicator (StatusNotifierItem) with its menu.
  struct Tray {
    GtkDesktop* desktop = nullptr;
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;
    std::vector<std::pair<std::string, GtkWidget*>> items;
    platform::TrayHandlers handlers;
    bool was_connected = false;
    bool failure_reported = false;
  };
  std::expected<GtkWidget*, std::string> make_tray_menu(const std::vector<platform::TrayItem>& items);
  void report_tray_failure(std::string reason);
  std::filesystem::path icon_dir() const;
  void set_window_icon();

  DesktopOptions options_;
  const std::string token_;
  std::unique_ptr<Tray> tray_;
  // The global shortcuts. A held key repeats its press; a handler hears one press and, once the
  // key is up, one release.
  GlobalKeys global_keys_;
  platform::CommandSink sink_;
  std::atomic<bool> bridge_open_{false};
  std::function<void(std::string_view)> close_handler_;
  std::function<void(std::string_view)> changed_handler_;
  ListenerGreeting listening_handler_;
  std::thread::id main_thread_;
  std::atomic<bool> running_{false};
  int exit_code_ = 0;

  mutable std::mutex windows_mutex_;  // guards the map itself; the windows are main-thread objects
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
  std::vector<Window*> order_;  // main thread
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* first_view_ = nullptr;
  WebKitWebView* first_shown_loading_ = nullptr;
  std::vector<Window*> waiting_loads_;
};

// ---------------------------------------------------------------------------------------------
// Web context and the interface's scheme

void GtkDesktop::make_context() {
  WebKitWebsiteDataManager* data = nullptr;
  if (options_.storage_dir.empty()) {
    data = webkit_website_data_manager_new_ephemeral();
  } else {
    const auto storage = (options_.storage_dir / "webview").string();
    const auto cache = (options_.cache_dir / "webview").string();
    data = webkit_website_data_manager_new("base-data-directory", storage.c_str(), "base-cache-directory",
                                           cache.c_str(), nullptr);
  }
  // The web process looks at its own memory once a minute and, above a small share of the limit
  // given here, drops its caches and collects its script garbage in full. Left to itself it does
  // so only near a limit taken from the machine's memory (gigabytes), and its script engine
  // collects in full only once its heap has grown well past the last full collection: the
  // overlay and the panel, drawn again as the game's pages go by, leave old garbage slowly
  // enough that over a session of hours the process grows by tens of MiB before either. No kill
  // threshold is set, so the process is never ended for its size.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, 256);  // MiB
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.3);
  webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.4);
  webkit_memory_pressure_settings_set_poll_interval(pressure, 60);  // seconds
  context_ = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  g_object_unref(data);
  // Every file comes from memory, so nothing is written to disk for it; the web process keeps
  // what it has fetched (a document viewer's cache keeps nothing), so a font the page asks for
  // early is used by its style sheet, and the other windows reuse the script and style sheet.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  webkit_web_context_set_spell_checking_enabled(context_, FALSE);
  const std::string scheme(platform::app_scheme);
  webkit_web_context_register_uri_scheme(context_, scheme.c_str(), on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void GtkDesktop::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* d = static_cast<GtkDesktop*>(self);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const auto path = uri ? platform::asset_path_of(uri) : std::nullopt;
  auto body = path && d->options_.load_asset ? d->options_.load_asset(*path) : std::nullopt;

  const bool found = body.has_value();
  auto* bytes_owner = new std::string(found ? std::move(*body) : std::string("not found"));
  GBytes* bytes = g_bytes_new_with_free_func(bytes_owner->data(), bytes_owner->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, bytes_owner);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));

  std::vector<std::string> hashes;
  if (found && d->options_.script_hashes) hashes = d->options_.script_hashes(*path);
  const std::string type(found ? platform::content_type_for(*path) : "text/plain");
  // With headers of its own a response takes its type from them, not from set_content_type.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", platform::content_security_policy(hashes).c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  const std::string cache(found ? platform::cache_control_for(*path) : "no-cache");
  soup_message_headers_append(headers, "Cache-Control", cache.c_str());
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers over
  if (found) webkit_uri_scheme_response_set_status(response, 200, "OK");
  else webkit_uri_scheme_response_set_status(response, 404, "Not Found");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// ---------------------------------------------------------------------------------------------
// Windows and their views

WebKitWebView* GtkDesktop::make_view(Window& w) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string source = platform::bridge_script(token_);
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // One content manager per window: the message tells nothing of the view that sent it.
  const std::string signal = "script-message-with-reply-received::" + std::string(platform::bridge_handler);
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), &w);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content, std::string(platform::bridge_handler).c_str(), nullptr);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
#if KVX_TEST_HOOKS
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#endif
  // Transparent views need the accelerated path (without it old paint stays behind); the
  // opaque main window is as good without it and saves the memory. A transparent view whose page
  // waits for the shown window's takes the accelerated path only when that page has loaded: the
  // shared web process would otherwise set up its GL painting for it first, ahead of the page the
  // user is waiting for.
  if (!w.config.transparent) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  } else if (load_waits(w)) {
    w.deferred_acceleration = webkit_settings_get_hardware_acceleration_policy(settings);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  GObject* view = nullptr;
  if (first_view_) {
    // Related views share the first view's web process and context.
    view = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first_view_, "user-content-manager", content,
                                 "settings", settings, nullptr));
  } else {
    // The context is made with the first view, after the first window has shown.
    if (!context_) make_context();
    view = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                                 "settings", settings, nullptr));
  }
  g_object_unref(settings);
  g_object_unref(content);
  auto* web_view = WEBKIT_WEB_VIEW(view);
  if (w.config.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(web_view, &clear);
  } else {
    const GdkRGBA page = page_colour();
    webkit_web_view_set_background_color(web_view, &page);
  }

  g_signal_connect(web_view, "decide-policy", G_CALLBACK(on_decide_policy), &w);
  g_signal_connect(web_view, "permission-request", G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* r, gpointer) {
                     webkit_permission_request_deny(r);
                     return TRUE;
                   }),
                   nullptr);
  g_signal_connect(web_view, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
                     // Text fields keep their cut, copy and paste; the page itself has no menu.
                     return webkit_hit_test_result_context_is_editable(hit) ? FALSE : TRUE;
                   }),
                   nullptr);
  g_signal_connect(web_view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason, gpointer) {
                     webkit_web_view_reload(v);
                   }),
                   nullptr);
  g_signal_connect(web_view, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer data) {
                     auto* win = static_cast<Window*>(data);
                     win->press_button = e->button;
                     win->press_x = e->x_root;
                     win->press_y = e->y_root;
                     win->press_time = e->time;
                     return FALSE;
                   }),
                   &w);
  return web_view;
}

std::expected<void, std::string> GtkDesktop::create_window(const WindowConfig& c) {
  if (!on_main_thread()) return std::unexpected(std::string("windows are made on the main thread"));
#if KVX_TEST_HOOKS
  if (const char* fail = std::getenv("KVX_TEST_FAIL_WINDOW"); fail && c.label == fail)
    return std::unexpected(std::string("refused by the test environment"));
#endif
  if (find(c.label)) return std::unexpected("a window " + c.label + " exists already");

  auto window = std::make_unique<Window>();
  Window& w = *window;
  w.desktop = this;
  w.config = c;
  GtkWidget* widget = gtk_window_new(c.self_managed ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
  if (!widget) return std::unexpected(std::string("the toolkit made no window"));
  w.widget = widget;
  GtkWindow* win = GTK_WINDOW(widget);
  gtk_window_set_title(win, c.title.c_str());
  gtk_window_set_default_size(win, c.width, c.height);
  // GTK sizes a window that is not resizable by its content's natural size, which a web view
  // does not know; such windows stay resizable for GTK and are pinned by equal size limits.
  if (c.resizable) {
    if (c.min_width || c.min_height) set_min_size(win, c.min_width.value_or(0), c.min_height.value_or(0));
  } else {
    pin_size(win, c.width, c.height);
  }
  gtk_window_set_decorated(win, c.decorations);
  gtk_window_set_keep_above(win, c.always_on_top);
  gtk_window_set_skip_taskbar_hint(win, c.skip_taskbar);
  gtk_window_set_skip_pager_hint(win, c.skip_taskbar);
  gtk_window_set_focus_on_map(win, c.focus);
  if (c.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget)))
      gtk_widget_set_visual(widget, visual);
    gtk_widget_set_app_paintable(widget, TRUE);
  } else {
    // The theme's light window colour would show until the view first draws.
    GtkCssProvider* css = gtk_css_provider_new();
    const std::string rule = "window { background-color: " + std::string(platform::first_page_colour) + "; }";
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    // The X server fills the window with the page colour wherever GTK has not drawn yet (else with
    // whatever lay beneath it). GDK sets an X window's background only through its deprecated call.
    g_signal_connect_after(widget, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                             const GdkRGBA page = page_colour();
                             G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                             gdk_window_set_background_rgba(gtk_widget_get_window(widget), &page);
                             G_GNUC_END_IGNORE_DEPRECATIONS
                           }),
                           nullptr);
  }
  if (c.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  else if (c.x && c.y) gtk_window_move(win, *c.x, *c.y);

  g_signal_connect(widget, "show", G_CALLBACK(+[](GtkWidget*, gpointer data) { static_cast<Window*>(data)->visible = true; }), &w);
  g_signal_connect(widget, "hide", G_CALLBACK(+[](GtkWidget*, gpointer data) { static_cast<Window*>(data)->visible = false; }), &w);
  // A window shown at creation maps now, in its page colour, while its view and the web process
  // start: the user sees it at once rather than after them. (A hidden one is sized with its view
  // as it is realized below.)
  if (c.visible) {
    gtk_widget_show(widget);
    if (c.focus) gtk_window_present(win);
    gdk_display_flush(gtk_widget_get_display(widget));
  }

  w.view = make_view(w);
  if (!first_view_) first_view_ = w.view;
  gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(w.view));
  gtk_widget_show(GTK_WIDGET(w.view));
  // Shown without a child, the window gave the focus to none: the view takes it, as GTK gives it
  // to a window's first child when it shows.
  if (c.visible && !gtk_window_get_focus(win)) gtk_widget_grab_focus(GTK_WIDGET(w.view));

  // Bare modifier keys stay out of the page, which needs none. WebKit answers a key the page left
  // alone by sending it through the window once more, marked to skip the page; when the window
  // hides before that answer (Ctrl+Shift+F hides the overlay: its Ctrl and Shift go to the page
  // first), the mark stays and swallows the first key after the next show.
  for (const char* signal : {"key-press-event", "key-release-event"}) {
    g_signal_connect(widget, signal, G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer) -> gboolean {
      return e->is_modifier ? TRUE : FALSE;
    }), nullptr);
  }
  g_signal_connect(widget, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) {
                     auto* ww = static_cast<Window*>(data);
                     if (ww->desktop->changed_handler_) ww->desktop->changed_handler_(ww->config.label);
                     return FALSE;
                   }),
                   &w);
  g_signal_connect(widget, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) {
                     auto* ww = static_cast<Window*>(data);
                     if (ww->desktop->close_handler_) ww->desktop->close_handler_(ww->config.label);
                     return TRUE;  // never destroyed: every window lives for the whole run
                   }),
                   &w);
  // The native window exists from here on, shown or not.
  gtk_widget_realize(widget);
  if (GdkWindow* gw = gtk_widget_get_window(widget); gw && GDK_IS_X11_WINDOW(gw))
    w.xid = static_cast<std::uint64_t>(gdk_x11_window_get_xid(gw));
  w.scale = std::max(1, gtk_widget_get_scale_factor(widget));
  g_signal_connect(widget, "notify::scale-factor", G_CALLBACK(+[](GtkWidget* widget, GParamSpec*, gpointer data) {
                     static_cast<Window*>(data)->scale = std::max(1, gtk_widget_get_scale_factor(widget));
                   }),
                   &w);

  // The views share one web process: hidden windows load their page once the shown one has
  // its own, so the window the user sees is ready first.
  if (c.visible && !first_shown_loading_) {
    first_shown_loading_ = w.view;
    g_signal_connect(w.view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
                       auto* d = static_cast<GtkDesktop*>(self);
                       if (event != WEBKIT_LOAD_FINISHED || d->first_shown_loading_ != view) return;
                       d->first_shown_loading_ = nullptr;
                       for (Window* waiting : std::exchange(d->waiting_loads_, {})) load_page(*waiting);
                     }),
                     this);
  }
  if (load_waits(w)) waiting_loads_.push_back(&w);
  else load_page(w);
  {
    std::lock_guard lock(windows_mutex_);
    windows_.emplace(c.label, std::move(window));
  }
  order_.push_back(&w);
  return {};
}

// ---------------------------------------------------------------------------------------------
// Pointer and frame queries, on the calling thread's own display connection

std::optional<platform::CursorPosition> GtkDesktop::cursor_position() {
  auto conn = x11::thread_connection();
  if (!conn) return std::nullopt;
  x11::Connection& c = **conn;
  ::Window root = 0, child = 0;
  int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
  unsigned int mask = 0;
  x11::ErrorTrap trap(c);
  const Bool same_screen =
      XQueryPointer(c.display(), c.root(), &root, &child, &root_x, &root_y, &win_x, &win_y, &mask);
  if (trap.check() || !same_screen) return std::nullopt;
  return platform::CursorPosition{root_x, root_y};
}

std::optional<platform::WindowFrame> GtkDesktop::window_frame(std::string_view label) {
  const Window* w = find(label);
  if (!w) return std::nullopt;
  const std::uint64_t xid = w->xid.load();
  const int scale = w->scale.load();
  if (xid == 0) return std::nullopt;
  auto conn = x11::thread_connection();
  if (!conn) return std::nullopt;
  x11::Connection& c = **conn;
  x11::ErrorTrap trap(c);
  // A managed window lies in the window manager's frame: the frame is what the screen shows.
  ::Window top = static_cast<::Window>(xid);
  for (int depth = 0; depth < 4; ++depth) {
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(c.display(), top, &root, &parent, &children, &count)) return std::nullopt;
    if (children) XFree(children);
    if (parent == root || parent == 0) break;
    top = parent;
  }
  ::Window root = 0;
  int x = 0, y = 0;
  unsigned int width = 0, height = 0, border = 0, depth = 0;
  if (!XGetGeometry(c.display(), top, &root, &x, &y, &width, &height, &border, &depth)) return std::nullopt;
  if (trap.check()) return std::nullopt;
  return platform::WindowFrame{x, y, width + 2 * border, height + 2 * border, static_cast<double>(scale)};
}

// ---------------------------------------------------------------------------------------------
// The bridge

gboolean GtkDesktop::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                       gpointer data) {
  auto* w = static_cast<Window*>(data);
  return w->desktop->handle_message(*w, value, reply);
}

gboolean GtkDesktop::handle_message(Window& w, JSCValue* value, WebKitScriptMessageReply* reply) {
  // Only the top frame of an interface page holds the token; the page's address settles that
  // the top frame is the interface's.
  const char* uri = webkit_web_view_get_uri(w.view);
  std::optional<platform::BridgeMessage> message;
  if (uri && platform::is_app_address(uri) && jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    message = platform::read_bridge_message(text ? text : "", token_);
    g_free(text);
  }
  if (!message) {
    webkit_script_message_reply_return_error_message(reply, "forbidden");
    return TRUE;
  }
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  switch (message->kind) {
    case platform::BridgeMessage::Kind::version: {
      std::string version;
      json::append_string(version, options_.app_version);
      pending->answer(version);
      return TRUE;
    }
    case platform::BridgeMessage::Kind::drag:
      if (w.press_button != 0)
        gtk_window_begin_move_drag(GTK_WINDOW(w.widget), static_cast<gint>(w.press_button),
                                   static_cast<gint>(w.press_x), static_cast<gint>(w.press_y), w.press_time);
      pending->answer(std::string("null"));
      return TRUE;
    case platform::BridgeMessage::Kind::listen: {
      std::optional<std::string> greeting;
      if (listening_handler_) greeting = listening_handler_(w.config.label, message->event);
      pending->answer(greeting.value_or(std::string()));
      return TRUE;
    }
    case platform::BridgeMessage::Kind::invoke:
      break;
  }
  if (!bridge_open_.load() || !sink_) {
    pending->answer(std::unexpected(std::string("not_ready")));
    return TRUE;
  }
  sink_(w.config.label, message->command, message->args_json, [this, pending](CommandReply r) mutable {
    // The last reference must go on the main thread too: the reply touches JavaScriptCore.
    on_main([pending = std::move(pending), r = std::move(r)] { pending->answer(r); });
  });
  return TRUE;
}

gboolean GtkDesktop::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* w = static_cast<Window*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string address = uri ? uri : "";
  const bool clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                       webkit_navigation_action_is_user_gesture(action);
  auto verdict = platform::decide_navigation(address, clicked);
  // No page opens a window of its own.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && verdict == platform::Navigation::allow)
    verdict = platform::Navigation::refuse;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !w->test_address.empty() && address == w->test_address) {
    w->test_address.clear();
    verdict = platform::Navigation::allow;
  }
  switch (verdict) {
    case platform::Navigation::allow:
      webkit_policy_decision_use(decision);
      break;
    case platform::Navigation::open_external:
      webkit_policy_decision_ignore(decision);
      (void)w->desktop->open_external(address);
      break;
    case platform::Navigation::refuse:
      webkit_policy_decision_ignore(decision);
      break;
  }
  return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Opening addresses

std::expected<void, std::string> GtkDesktop::open_external(std::string_view target) {
  // xdg-open would read a leading "-" as an option.
  if (target.empty() || target.front() == '-') return std::unexpected(std::string("invalid_target"));
  const std::string arg(target);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  char program[] = "xdg-open";
  char* argv[] = {program, const_cast<char*>(arg.c_str()), nullptr};
  pid_t pid = -1;
  auto env = environment_for_children();
  const int err = posix_spawnp(&pid, program, &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return std::unexpected(os_error_text(err));
  // The main loop reaps the child when it ends.
  on_main([pid] { g_child_watch_add(pid, [](GPid p, gint, gpointer) { g_spawn_close_pid(p); }, nullptr); });
  return {};
}

// ---------------------------------------------------------------------------------------------
// The program's icon, the tray and the global shortcuts

// The menu's items by id, in order (separators have none).
std::vector<std::pair<std::string, GtkWidget*>> menu_items(GtkWidget* menu) {
  std::vector<std::pair<std::string, GtkWidget*>> items;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* i = children; i; i = i->next) {
    if (auto* id = static_cast<std::string*>(g_object_get_data(G_OBJECT(i->data), "kvx-id")))
      items.emplace_back(*id, GTK_WIDGET(i->data));
  }
  g_list_free(children);
  return items;
}

void GtkDesktop::set_window_icon() {
  if (options_.icon_png.empty()) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return;
  const bool loaded =
      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(options_.icon_png.data()),
                              options_.icon_png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr);
  if (GdkPixbuf* icon = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) gtk_window_set_default_icon(icon);
  g_object_unref(loader);
}

std::filesystem::path GtkDesktop::icon_dir() const {
  // The notification area reads the icon from a file: the program's cache, else the session's
  // runtime folder.
  if (!options_.cache_dir.empty()) return options_.cache_dir / "icons";
  return std::filesystem::path(g_get_user_runtime_dir()) / "app.kestavo-icons";
}

std::expected<GtkWidget*, std::string> GtkDesktop::make_tray_menu(const std::vector<platform::TrayItem>& items) {
  GtkWidget* menu = gtk_menu_new();
  if (!menu) return std::unexpected(std::string("the toolkit made no menu"));
  for (const auto& item : items) {
    GtkWidget* widget = item.id.empty() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item.label.c_str());
    if (!widget) {
      gtk_widget_destroy(menu);
      return std::unexpected(std::string("the toolkit made no menu item"));
    }
    if (!item.id.empty()) {
      auto* id = new std::string(item.id);
      g_object_set_data_full(G_OBJECT(widget), "kvx-id", id, [](gpointer p) { delete static_cast<std::string*>(p); });
      g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* w, gpointer self) {
                         auto* d = static_cast<GtkDesktop*>(self);
                         const auto* chosen = static_cast<std::string*>(g_object_get_data(G_OBJECT(w), "kvx-id"));
                         if (d->tray_ && d->tray_->handlers.on_item && chosen) d->tray_->handlers.on_item(*chosen);
                       }),
                       this);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  gtk_widget_show_all(menu);
  return menu;
}

void GtkDesktop::report_tray_failure(std::string reason) {
  if (!tray_ || tray_->failure_reported) return;
  tray_->failure_reported = true;
  if (tray_->handlers.on_failed) tray_->handlers.on_failed(std::move(reason));
}

std::expected<void, std::string> GtkDesktop::create_tray(std::string_view title, std::vector<platform::TrayItem> items,
                                                         platform::TrayHandlers handlers) {
  if (!on_main_thread()) return std::unexpected(std::string("the tray is made on the main thread"));
  if (tray_) return std::unexpected(std::string("a tray icon exists already"));
  // The indicator speaks to the notification area over the session bus, and without one it
  // fails later in ways of its own: no bus, no tray.
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::string reason = "no session bus";
    if (error) {
      reason += std::string(" (") + error->message + ")";
      g_error_free(error);
    }
    return std::unexpected(std::move(reason));
  }
  g_object_unref(bus);
  const auto dir = icon_dir();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected("cannot make the icon folder: " + os_error_text(ec));
  if (auto written = write_file_atomic(dir / "kestavo.png", options_.icon_png); !written)
    return std::unexpected("cannot write the icon: " + written.error());
  auto menu = make_tray_menu(items);
  if (!menu) return std::unexpected(menu.error());

  tray_ = std::make_unique<Tray>();
  tray_->desktop = this;
  tray_->handlers = std::move(handlers);
  tray_->menu = *menu;
  tray_->items = menu_items(*menu);
  const std::string name(title);
  tray_->indicator = app_indicator_new_with_path("kestavo", "kestavo", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                 dir.c_str());
  if (!tray_->indicator) {
    gtk_widget_destroy(*menu);
    tray_.reset();
    return std::unexpected(std::string("the tray icon could not be made"));
  }
  // The title stands for the tooltip; there is no primary click, so the middle click (the
  // secondary activation) opens the main window as a left click would.
  app_indicator_set_title(tray_->indicator, name.c_str());
  app_indicator_set_menu(tray_->indicator, GTK_MENU(*menu));
  if (!tray_->items.empty()) app_indicator_set_secondary_activate_target(tray_->indicator, tray_->items.front().second);
  app_indicator_set_status(tray_->indicator, APP_INDICATOR_STATUS_ACTIVE);
  g_signal_connect(tray_->indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                   G_CALLBACK(+[](AppIndicator*, gboolean connected, gpointer self) {
                     auto* d = static_cast<GtkDesktop*>(self);
                     if (connected) d->tray_->was_connected = true;
                     else if (d->tray_->was_connected) d->report_tray_failure("the notification area went away");
                     else d->report_tray_failure("no notification area (StatusNotifierWatcher) on the session bus");
                   }),
                   this);
  // Making an indicator never fails, even with no notification area: its connection tells.
  g_timeout_add_seconds(2, +[](gpointer self) -> gboolean {
    auto* d = static_cast<GtkDesktop*>(self);
    if (!d->tray_status().connected) d->report_tray_failure("no notification area took the icon within 2 s");
    return G_SOURCE_REMOVE;
  }, this);
  return {};
}

std::expected<void, std::string> GtkDesktop::set_tray_menu(std::vector<platform::TrayItem> items) {
  if (!on_main_thread()) return std::unexpected(std::string("the tray is changed on the main thread"));
  if (!tray_) return std::unexpected(std::string("no tray icon"));
  auto menu = make_tray_menu(items);
  if (!menu) return std::unexpected(menu.error());
  auto made = menu_items(*menu);
  app_indicator_set_menu(tray_->indicator, GTK_MENU(*menu));
  if (!made.empty()) app_indicator_set_secondary_activate_target(tray_->indicator, made.front().second);
  tray_->menu = *menu;
  tray_->items = std::move(made);
  return {};
}

platform::TrayStatus GtkDesktop::tray_status() {
  return on_main_sync<platform::TrayStatus>([this] {
    platform::TrayStatus status;
    if (!tray_) return status;
    status.exists = true;
    gboolean connected = FALSE;
    g_object_get(tray_->indicator, "connected", &connected, nullptr);
    status.connected = connected;
    GList* children = gtk_container_get_children(GTK_CONTAINER(tray_->menu));
    for (GList* i = children; i; i = i->next) {
      if (GTK_IS_SEPARATOR_MENU_ITEM(i->data)) status.labels.emplace_back("-");
      else if (const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(i->data))) status.labels.emplace_back(label);
    }
    g_list_free(children);
    return status;
  });
}

std::expected<void, std::string> GtkDesktop::register_shortcut(std::string_view shortcut,
                                                               std::function<void(platform::KeyState)> handler) {
  if (!on_main_thread()) return std::unexpected(std::string("shortcuts are registered on the main thread"));
  return global_keys_.add(shortcut, std::move(handler));
}

std::expected<void, std::string> GtkDesktop::test_activate_tray_item(std::string_view id) {
#if KVX_TEST_HOOKS
  if (!tray_) return std::unexpected(std::string("no tray icon"));
  for (const auto& [item_id, widget] : tray_->items) {
    if (item_id == id) {
      gtk_menu_item_activate(GTK_MENU_ITEM(widget));
      return {};
    }
  }
  return std::unexpected("no tray item " + std::string(id));
#else
  (void)id;
  return std::unexpected(std::string("not_available"));
#endif
}

// ---------------------------------------------------------------------------------------------
// Test builds

void GtkDesktop::test_run_script(std::string_view label, std::string script, Respond respond) {
#if KVX_TEST_HOOKS
  Window* w = find(label);
  if (!w || !on_main_thread()) {
    respond(std::unexpected(std::string("no window")));
    return;
  }
  auto* pending = new Respond(std::move(respond));
  webkit_web_view_call_async_javascript_function(
      w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Respond> r(static_cast<Respond*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          (*r)(std::unexpected(std::string(error ? error->message : "script failed")));
          if (error) g_error_free(error);
          return;
        }
        char* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
        (*r)(std::string(text ? text : "null"));
        g_free(text);
        g_object_unref(value);
      },
      pending);
#else
  (void)label;
  (void)script;
  respond(std::unexpected(std::string("not_available")));
#endif
}

std::expected<void, std::string> GtkDesktop::test_load_address(std::string_view label, std::string_view address) {
#if KVX_TEST_HOOKS
  Window* w = find(label);
  if (!w || !on_main_thread()) return std::unexpected(std::string("no window"));
  w->test_address = std::string(address);
  webkit_web_view_load_uri(w->view, w->test_address.c_str());
  return {};
#else
  (void)label;
  (void)address;
  return std::unexpected(std::string("not_available"));
#endif
}

void GtkDesktop::test_snapshot(std::string_view label, std::string png_path, Respond respond) {
#if KVX_TEST_HOOKS
  Window* w = find(label);
  if (!w || !on_main_thread()) {
    respond(std::unexpected(std::string("no window")));
    return;
  }
  struct Job {
    Respond respond;
    std::string path;
  };
  webkit_web_view_get_snapshot(
      w->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Job> job(static_cast<Job*>(data));
        GError* error = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!surface) {
          job->respond(std::unexpected(std::string(error ? error->message : "no snapshot")));
          if (error) g_error_free(error);
          return;
        }
        const int width = cairo_image_surface_get_width(surface);
        const int height = cairo_image_surface_get_height(surface);
        const cairo_status_t status = cairo_surface_write_to_png(surface, job->path.c_str());
        cairo_surface_destroy(surface);
        if (status != CAIRO_STATUS_SUCCESS) {
          job->respond(std::unexpected(std::string(cairo_status_to_string(status))));
          return;
        }
        job->respond("{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) + "}");
      },
      new Job{std::move(respond), std::move(png_path)});
#else
  (void)label;
  (void)png_path;
  respond(std::unexpected(std::string("not_available")));
#endif
}

}  // namespace

void prepare_environment() {
  // "0" in the user's environment keeps WebKit's GPU painting.
  prefer_environment("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1");
}

std::unique_ptr<platform::Desktop> make_desktop(DesktopOptions options) {
  return std::make_unique<GtkDesktop>(std::move(options));
}

}  // namespace kv::gtk

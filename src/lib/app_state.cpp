/*
 * Keeps the one AppState of the run in a process-wide atomic pointer and builds it from its Init,
 * taking ownership of the store, bridge and server handles. The AppHandle calls are forwarded to
 * the desktop or to the notice functions, and each event is first copied to the test tap when one
 * is set. Preference reads and writes each run inside a single prefs.with call, under the
 * preferences lock.
 */
#include "lib/app_state.hpp"

#include "base/fatal.hpp"
#include "bridge/sync.hpp"
#include "lib/notices.hpp"
#include "lib/open_url.hpp"

namespace kv::lib {

namespace {
// Null until register_app_state succeeds; the compare-exchange lets only the first registration
// win.
std::atomic<AppState*> registered{nullptr};
}  // namespace

AppState::AppState(platform::Desktop& desktop, Init init)
    : session(init.session),
      prefs(std::move(init.prefs)),
      desktop_(desktop),
      data_dir_(std::move(init.data_dir)),
      bridge_error_(std::move(init.bridge_error)),
      store_(std::move(init.store)),
      bridge_(std::move(init.bridge)),
      bridge_server_(std::move(init.bridge_server)) {
  // The watchdog's start result is discarded; it gets this state, the store handle and the sync
  // generation.
  start_extension_watchdog = [this](u64 generation) { (void)bridge::start_extension_watchdog(*this, store_, generation); };
  game_links = real_game_links(*this);
}

AppState::~AppState() {
  toast_hider.stop();
  focus_waiter.stop();
  if (bridge_server_) bridge_server_->stop();
}

void AppState::emit(std::string_view event, std::string payload_json) {
  // The tap is loaded as a shared_ptr copy, so a concurrent set_event_tap cannot free it during
  // the call; an empty window label marks a broadcast.
  if (auto tap = tap_.load()) (*tap)("", event, payload_json);
  desktop_.emit(event, std::move(payload_json));
}

void AppState::emit_to(std::string_view window, std::string_view event, std::string payload_json) {
  if (auto tap = tap_.load()) (*tap)(window, event, payload_json);
  desktop_.emit_to(window, event, std::move(payload_json));
}

bool AppState::post_main(std::function<void()> task) { return desktop_.post_main(std::move(task)); }

void AppState::show_notice(const json::Value& notice, u64 seconds) { lib::show_notice(*this, notice, seconds); }

void AppState::show_notice_sticky(const json::Value& notice) { lib::show_notice_sticky(*this, notice); }

void AppState::hide_toast_unless_timed() { lib::hide_toast_unless_timed(*this); }

TrackingPrefs AppState::effective_tracking_prefs() {
  return prefs.with([this](UiPrefs& p) { return speed::effective_tracking_prefs(p.tracking, speed_cache); });
}

std::expected<void, std::string> AppState::open_url(std::string_view target) { return lib::open_url(desktop_, target); }

std::string AppState::missing_side() {
  return prefs.with([](UiPrefs& p) { return p.missing_side; });
}

std::string AppState::after_play() {
  return prefs.with([](UiPrefs& p) { return p.after_play; });
}

std::optional<std::string> AppState::game_exe() {
  return prefs.with([](UiPrefs& p) { return p.game_exe; });
}

// Answers whether the path changed; an equal path leaves the preferences untouched and answers
// false.
bool AppState::set_game_exe(std::string path) {
  return prefs.with([&](UiPrefs& p) {
    if (p.game_exe == path) return false;
    p.game_exe = std::move(path);
    return true;
  });
}

// A failed save is ignored; the in-memory preferences stay as they are.
void AppState::save_ui_prefs() { (void)prefs.save(data_dir_); }

void AppState::set_event_tap(EventTap tap) {
  // An empty function stores null, so emit and emit_to skip the tap.
  tap_.store(tap ? std::make_shared<const EventTap>(std::move(tap)) : nullptr);
}

AppState& register_app_state(std::unique_ptr<AppState> state) {
  AppState* expected = nullptr;
  AppState* raw = state.get();
  if (!registered.compare_exchange_strong(expected, raw)) fatal("the application state is registered twice");
  // Lives until the process ends: threads keep references to it for the whole run.
  (void)state.release();
  return *raw;
}

AppState& app_state() {
  AppState* s = registered.load();
  if (!s) fatal("the application state is used before it is registered");
  return *s;
}

AppState* find_app_state() { return registered.load(); }

// Answers an empty pointer when nothing is registered.
std::unique_ptr<AppState> unregister_app_state() { return std::unique_ptr<AppState>(registered.exchange(nullptr)); }

}  // namespace kv::lib

// Notices in the toast window, and the small window functions that the notices, the overlay
// modes and the side panel share. Every function may be called from any thread: the window
// requests are carried out on the main thread in the order they arrive.
//
// A notice is sent as the event "toast" to all windows (members in ascending name order) and
// brings the toast window up without taking the focus.
#pragma once

#include <atomic>
#include <optional>
#include <string_view>

#include "base/types.hpp"
#include "json/json.hpp"
#include "platform/desktop.hpp"

namespace kv::lib {

class AppState;

// Raised by one for every notice shown. A caller that showed a notice can tell later whether
// anybody showed another since.
extern std::atomic<u64> notice_counter;

// A notice for the given number of seconds.
void show_notice(AppState& app, const json::Value& notice, u64 seconds);
// A notice without expiry: it stays until another notice or a hide replaces it.
void show_notice_sticky(AppState& app, const json::Value& notice);
// Sends the notice and brings the window up; used by the two above.
void show_toast(AppState& app, const json::Value& notice);
void hide_toast(AppState& app);
// Hides the toast unless a timed notice still runs (a notice without expiry is hidden).
void hide_toast_unless_timed(AppState& app);

bool window_is_visible(platform::Desktop& desktop, std::string_view label);
void hide_window(platform::Desktop& desktop, std::string_view label);
// Shows the window without activating it, then keeps it above the others.
void show_window_no_activate(platform::Desktop& desktop, std::string_view label);
void set_topmost(platform::Desktop& desktop, std::string_view label);
std::expected<void, std::string> set_window_position(platform::Desktop& desktop, std::string_view label, i32 x,
                                                     i32 y);
std::optional<platform::MonitorArea> current_monitor_area(platform::Desktop& desktop, std::string_view label);

}  // namespace kv::lib

// The game session: what the player is doing in the game, as one value (closed, not yet known,
// main menu, main menu with Ultimate Team selected, another mode, inside Ultimate Team, a match).
// The tracking loop moves it between closed and unknown from process checks; the rest comes from
// the words read on the game's pages: `detect_game_mode` says what one page shows,
// `apply_detected_mode` turns that into a change (some changes need a second detection), and
// `set_game_session` makes every change together with what follows from it: the log line, the
// "game-session" event, the windows cleared for a match and brought back after it, the notices
// about a running sync, a sync stopped when the player enters Ultimate Team, the welcome notice,
// and the sync suggested or started after play.
//
// Threads: the tracking thread, and the thread of the command that starts a sync (through
// `probe_game_mode`). Each lock (session, club record, preferences, bridge state) is taken alone;
// the session flags are atomic and exchanged in one step, so a welcome notice or an after-play
// action happens at most once per change even when two threads change the session.
#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <string>

#include "base/app_handle.hpp"
#include "base/game_session.hpp"
#include "base/overlay_toggles.hpp"
#include "base/preferences.hpp"
#include "base/types.hpp"
#include "base/url_opener.hpp"
#include "scan/ocr.hpp"
#include "store/store.hpp"

namespace kv::tracking {

// What one page shows of the game's mode.
enum class DetectedMode { MenuPage, MenuUtSelected, UtPage, MatchPage, NoUtNavigation };

std::string_view detected_mode_name(DetectedMode mode);

// The page's mode from its OCR words and height, and whether the read made from the same page
// recognised one of the Ultimate Team pages (false: the read kind Other, or no read made).
DetectedMode detect_game_mode(const scan::OcrPage& page, bool ut_page_recognised);

// What the session machine touches of the running program.
struct SessionHost {
  AppHandle& app;
  Preferences& prefs;
  UrlOpener& opener;
  // Runs on the main thread (through app.post_main).
  OverlayToggles& windows;
  store::StoreHandle store;
  // The session under its lock: read, and replaced answering the value it held.
  std::function<GameSession()> session;
  std::function<GameSession(GameSession)> exchange_session;
  std::atomic<bool>& welcome_shown;
  std::atomic<bool>& was_in_ultimate_team;
  // Whether the bridge reports the extension as paired (under the bridge state's lock).
  std::function<bool()> extension_paired;
  // Starts the extension watchdog of the sync of that generation.
  std::function<void(u64 generation)> start_watchdog;
  // Starts the game-executable learner on a thread of its own; false when it could not start.
  std::function<bool()> start_learner;
  // One frame of the game window (never a screen copy), halved and read with OCR.
  std::function<std::expected<scan::OcrPage, std::string>()> probe_page;
};

// Changes the session and does what follows from the change; nothing when it holds that value.
void set_game_session(const SessionHost& host, GameSession next);

// Applies a detection by the transition rules; `confirmations` is the caller's count of
// consecutive detections that needed a confirmation.
void apply_detected_mode(const SessionHost& host, DetectedMode mode, u8& confirmations);

// One probe of the game window: the mode it shows applied with the caller's counter. Capture and
// OCR errors end it without a change.
void probe_with(const SessionHost& host, u8& confirmations);

// One look at the game to settle an unknown session (nothing otherwise); from unknown every
// change is immediate.
void probe_game_mode(const SessionHost& host);

// The notices of the session machine.
json::Value sync_running_notice();
json::Value sync_suggest_notice();
json::Value sync_aborted_notice();
json::Value welcome_notice(u64 players);

}  // namespace kv::tracking

/*
 * Follows the game session from OCR words and carries out what each change entails.
 * detect_game_mode classifies one page; transition maps the current session and that mode to a
 * target and says whether it needs confirming. apply_detected_mode counts confirmations in the
 * caller's counter, and set_game_session swaps the session, then logs, moves the overlay windows,
 * shows sync notices and runs the close and enter-Ultimate-Team steps. The store lock is held only
 * in short scopes and released before notices go out.
 */
#include "tracking/session.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "base/fatal.hpp"
#include "base/tracking_log.hpp"
#include "bridge/sync.hpp"
#include "store/sync_summary.hpp"

namespace kv::tracking {

namespace {

// Display times, in seconds, passed to show_notice.
constexpr u64 sync_running_seconds = 600;
constexpr u64 sync_login_seconds = 900;
constexpr u64 sync_suggest_seconds = 20;
constexpr u64 sync_aborted_seconds = 10;
constexpr u64 welcome_seconds = 6;

bool has_word(const scan::OcrPage& page, std::string_view text) {
  return std::ranges::any_of(page.words, [&](const auto& w) { return w.text == text; });
}

bool has_prefixed_word(const scan::OcrPage& page, std::string_view prefix, std::size_t min_bytes) {
  return std::ranges::any_of(page.words,
                             [&](const auto& w) { return w.text.size() >= min_bytes && w.text.starts_with(prefix); });
}

json::Value sync_notice(std::string_view state) {
  json::Value n = json::Value::object();
  n["kind"] = "sync";
  n["state"] = state;
  return n;
}

// The target of a detection from the current session, and whether it needs a confirmation.
struct Target {
  GameSession session;
  bool confirm = false;
};

// Moves that might come from a misread page need confirming. From main menu, a match page or a
// page without Ultimate Team navigation moves only on the second such detection. From closed,
// unknown, other mode or a match, every move is immediate. Inside Ultimate Team, a page without
// navigation keeps the session.
Target transition(GameSession current, DetectedMode mode) {
  using S = GameSession;
  using M = DetectedMode;
  switch (current) {
    case S::main_menu:
      switch (mode) {
        case M::MenuPage: return {current};
        case M::MenuUtSelected: return {S::ut_selected};
        case M::UtPage: return {S::in_ultimate_team};
        case M::MatchPage: return {S::in_match, true};
        case M::NoUtNavigation: return {S::other_mode, true};
      }
      break;
    case S::ut_selected:
      switch (mode) {
        case M::MenuPage: return {S::main_menu};
        case M::MenuUtSelected: return {current};
        case M::UtPage: return {S::in_ultimate_team};
        case M::MatchPage: return {S::in_match, true};
        case M::NoUtNavigation: return {S::in_ultimate_team, true};
      }
      break;
    case S::in_ultimate_team:
      switch (mode) {
        case M::MenuPage: return {S::main_menu, true};
        case M::MenuUtSelected: return {S::ut_selected, true};
        case M::UtPage: return {current};
        case M::MatchPage: return {S::in_match};
        case M::NoUtNavigation: return {current};
      }
      break;
    case S::closed:
    case S::unknown:
    case S::other_mode:
    case S::in_match:
      switch (mode) {
        case M::MenuPage: return {S::main_menu};
        case M::MenuUtSelected: return {S::ut_selected};
        case M::UtPage: return {S::in_ultimate_team};
        case M::MatchPage: return {S::in_match};
        case M::NoUtNavigation: return {current};
      }
      break;
  }
  // Reached only for values outside the listed cases.
  return {current};
}

void after_play(const SessionHost& host) {
  const auto& dir = host.app.data_dir();
  const std::string setting = host.prefs.after_play();
  // The flag is cleared before the setting and pairing checks, so a later close without a new
  // Ultimate Team visit does nothing.
  if (!host.was_in_ultimate_team.exchange(false)) return;
  if (setting == "off") return;
  if (!host.extension_paired()) return;
  if (host.store->lock()->sync_active) return;
  if (setting == "auto") {
    // The same start as the sync command's: a new generation for the watchdog to carry.
    u64 generation = 0;
    {
      auto record = host.store->lock();
      // Checked again under the lock that begins the sync, so two callers cannot both start one.
      if (record->sync_active) return;
      store::begin_sync(*record);
      // The generation is read under the same lock as begin_sync and handed to the watchdog.
      generation = record->sync_generation;
    }
    if (auto opened = host.opener.open_url(bridge::web_app_url); opened) {
      append_tracking_log(dir, "sync after play: Web App opened");
      host.start_watchdog(generation);
    } else {
      // When the web app cannot be opened, the sync begun above is marked inactive again and no
      // watchdog starts.
      host.store->lock()->sync_active = false;
      append_tracking_log(dir, "sync after play failed: " + opened.error());
    }
    return;
  }
  // Any setting other than "off" and "auto" gets the reminder: flag, event and a 20 s notice.
  host.app.exchange_sync_suggested(true);
  host.app.emit("sync-suggested", "true");
  host.app.show_notice(sync_suggest_notice(), sync_suggest_seconds);
  append_tracking_log(dir, "sync after play: reminder shown (Sync only in the launcher)");
}

void entered_ultimate_team(const SessionHost& host) {
  host.was_in_ultimate_team.store(true);
  bool stopped = false;
  {
    auto record = host.store->lock();
    // A running sync is reset and told to abort under the lock; the notice and event go out after
    // release.
    if (record->sync_active) {
      bridge::reset_sync_session(*record);
      record->sync_abort = true;
      stopped = true;
    }
  }
  if (stopped) {
    append_tracking_log(host.app.data_dir(), "sync stopped: the user entered Ultimate Team");
    host.app.show_notice(sync_aborted_notice(), sync_aborted_seconds);
    host.app.emit("sync-aborted", "null");
    return;
  }
  // The welcome shows once until the game closes, where welcome_shown is cleared.
  if (host.welcome_shown.exchange(true)) return;
  const u64 players = store::build_sync_summary(*host.store->lock()).player_count;
  host.app.show_notice(welcome_notice(players), welcome_seconds);
}

}  // namespace

std::string_view detected_mode_name(DetectedMode mode) {
  switch (mode) {
    case DetectedMode::MenuPage: return "MenuPage";
    case DetectedMode::MenuUtSelected: return "MenuUtSelected";
    case DetectedMode::UtPage: return "UtPage";
    case DetectedMode::MatchPage: return "MatchPage";
    case DetectedMode::NoUtNavigation: return "NoUtNavigation";
  }
  return "NoUtNavigation";
}

// The order of checks decides the mode: match cues first, then a recognised Ultimate Team page,
// then at least 3 of the 6 menu words, then navigation names near the top.
DetectedMode detect_game_mode(const scan::OcrPage& page, bool ut_page_recognised) {
  const bool opponent = has_prefixed_word(page, "Opponent", 8);
  if (opponent && has_word(page, "Searching")) return DetectedMode::MatchPage;
  if (opponent && has_word(page, "Kit")) return DetectedMode::MatchPage;
  // Exact, case-sensitive matches: "Select" together with lowercase "kit" and "opponent".
  if (has_word(page, "Select") && has_word(page, "kit") && has_word(page, "opponent")) return DetectedMode::MatchPage;
  if (ut_page_recognised) return DetectedMode::UtPage;

  constexpr std::array<std::string_view, 6> menu_words{"ULTIMATE", "MANAGER", "CAREER", "KICK", "PLAYER", "GROUNDS"};
  const auto menu_count = std::ranges::count_if(menu_words, [&](auto w) { return has_word(page, w); });
  if (menu_count >= 3) {
    const auto& words = page.words;
    // Looks for three consecutive words "Enter", "Ultimate", "Team…"; i + 2 < size keeps the
    // lookahead in range.
    for (std::size_t i = 0; i + 2 < words.size(); ++i) {
      if (words[i].text == "Enter" && words[i + 1].text == "Ultimate" && words[i + 2].text.size() >= 4 &&
          words[i + 2].text.starts_with("Team"))
        return DetectedMode::MenuUtSelected;
    }
    return DetectedMode::MenuPage;
  }

  constexpr std::array<std::string_view, 12> nav_words{"Club",   "Gallery", "Squad",      "Squads",     "Transfer", "Transfers",
                                                       "Market", "Store",   "Objectives", "Evolutions", "Home",     "SBC"};
  // For example, a page 540 high gives a limit of 86.4, so only words with y below that count.
  const float top_limit = 0.16f * static_cast<float>(page.height);
  // Distinct names are counted, so two "Club" words count once.
  const auto nav_count = std::ranges::count_if(nav_words, [&](auto name) {
    return std::ranges::any_of(page.words,
                               [&](const auto& w) { return w.text == name && static_cast<float>(w.y) < top_limit; });
  });
  return nav_count >= 2 ? DetectedMode::UtPage : DetectedMode::NoUtNavigation;
}

json::Value sync_running_notice() { return sync_notice("running"); }
json::Value sync_suggest_notice() { return sync_notice("suggest"); }
json::Value sync_aborted_notice() { return sync_notice("aborted"); }

json::Value welcome_notice(u64 players) {
  json::Value n = json::Value::object();
  n["kind"] = "welcome";
  n["players"] = players;
  return n;
}

void set_game_session(const SessionHost& host, GameSession next) {
  using S = GameSession;
  // The exchange returns the old value, so a repeated detection of the same session does nothing
  // beyond the swap.
  const GameSession old = host.exchange_session(next);
  if (old == next) return;
  const auto& dir = host.app.data_dir();
  append_tracking_log(dir, "session: " + std::string(game_session_log_name(old)) + " \u2192 " +
                               std::string(game_session_log_name(next)));

  // Leaving closed starts the learner; failing to start it is fatal.
  if (old == S::closed && !host.start_learner()) fatal("failed to start the game executable learner");

  OverlayToggles& windows = host.windows;
  if (next == S::in_match) {
    (void)host.app.post_main([&windows] { windows.hide_windows_for_match(); });
  } else if (next == S::main_menu || next == S::ut_selected || next == S::in_ultimate_team) {
    (void)host.app.post_main([&windows] { windows.restore_missing_after_match(); });
  }

  bool sync_active = false;
  std::optional<std::string> block_reason;
  {
    auto record = host.store->lock();
    sync_active = record->sync_active;
    block_reason = record->block_reason;
  }
  // Sync notices are shown only when a sync runs and the new session is outside Ultimate Team and
  // matches: the login notice for 900 s when a block reason exists, else the running notice for
  // 600 s.
  if (sync_active && (next == S::unknown || next == S::main_menu || next == S::ut_selected || next == S::other_mode)) {
    if (block_reason) host.app.show_notice(bridge::sync_login_notice(*block_reason), sync_login_seconds);
    else host.app.show_notice(sync_running_notice(), sync_running_seconds);
  }

  // On close, the welcome flag is reset before the after-play step.
  if (next == S::closed) {
    host.welcome_shown.store(false);
    after_play(host);
  }
  if (next == S::in_ultimate_team) entered_ultimate_team(host);

  // The session name is sent as a JSON string.
  host.app.emit("game-session", json::to_string(std::string(game_session_name(next))));
}

// The counter does not record which target it counted. For example, from main menu with MatchPage
// twice: the first call raises it to 1 and returns, the second reaches 2, resets it and moves to
// in_match. Any detection that needs no confirming resets it.
void apply_detected_mode(const SessionHost& host, DetectedMode mode, u8& confirmations) {
  const GameSession current = host.session();
  const Target target = transition(current, mode);
  if (target.confirm) {
    ++confirmations;
    if (confirmations < 2) return;
    confirmations = 0;
  } else {
    confirmations = 0;
  }
  if (target.session != current) set_game_session(host, target.session);
}

void probe_with(const SessionHost& host, u8& confirmations) {
  const auto page = host.probe_page();
  if (!page) return;
  // A probe has no page read behind it, so no Ultimate Team page counts as recognised.
  apply_detected_mode(host, detect_game_mode(*page, false), confirmations);
}

void probe_game_mode(const SessionHost& host) {
  if (host.session() != GameSession::unknown) return;
  // A fresh counter suffices because, from unknown, the transitions need no confirmation.
  u8 confirmations = 0;
  probe_with(host, confirmations);
}

}  // namespace kv::tracking

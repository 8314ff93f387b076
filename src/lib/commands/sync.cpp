// Sync and bridge commands: start, follow and stop a Web App sync; the bridge's status, the
// pairing and the language the extension is told. All run on the main thread, one lock at a time.
#include "bridge/browser.hpp"
#include "bridge/pairing.hpp"
#include "bridge/sync.hpp"
#include "game/game_process.hpp"
#include "lib/app_state.hpp"
#include "lib/commands/handlers.hpp"
#include "lib/notices.hpp"
#include "lib/tracking_thread.hpp"
#include "lib/tray.hpp"
#include "store/sync_summary.hpp"

namespace kv::lib {

namespace {

Reply reply_summary(const store::SyncSummary& summary) {
  std::string out;
  store::sync_summary_json(summary, out);
  return out;
}


// The common start of start_sync and sync_and_launch.
std::expected<store::SyncSummary, std::string> begin_sync(Ctx& ctx) {
  AppState& app = ctx.app;
  bridge::emit_sync_suggested(app);
  if (game::game_process_running()) {
    // While the session is not yet known, one look at the game window may settle it.
    tracking::probe_game_mode(session_host(app));
    // Entering Ultimate Team closes the Web App, so a sync cannot run beside it.
    const GameSession session = app.session.get();
    if (session == GameSession::closed || session == GameSession::unknown)
      return std::unexpected(std::string("game_state_unknown"));
    if (session == GameSession::in_ultimate_team) return std::unexpected(std::string("game_in_ut"));
  }
  store::SyncSummary summary;
  u64 generation = 0;
  {
    auto record = app.store()->lock();
    store::begin_sync(*record);
    generation = record->sync_generation;
    summary = store::build_sync_summary(*record);
  }
  // On failure the sync stays marked active without a watchdog: the user may open the Web App
  // by hand, and cancel_sync ends it.
  if (auto opened = app.open_url(bridge::web_app_url); !opened) return std::unexpected(opened.error());
  app.start_extension_watchdog(generation);
  return summary;
}

}  // namespace

Reply cmd_start_sync(Ctx& ctx) {
  const auto summary = begin_sync(ctx);
  if (!summary) return std::unexpected(summary.error());
  return reply_summary(*summary);
}

Reply cmd_sync_and_launch(Ctx& ctx) {
  const auto summary = begin_sync(ctx);
  if (!summary) return std::unexpected(summary.error());
  if (!game::game_process_running()) {
    // A failed launch is answered as such; the sync started above keeps running.
    if (Reply launched = cmd_launch_game(ctx); !launched) return launched;
  }
  return reply_summary(*summary);
}

Reply cmd_cancel_sync(Ctx& ctx) {
  AppState& app = ctx.app;
  app.notice_deadline.set(std::nullopt);
  hide_toast(app);
  auto record = app.store()->lock();
  bridge::reset_sync_session(*record);
  return reply_summary(store::build_sync_summary(*record));
}

Reply cmd_sync_summary(Ctx& ctx) { return reply_summary(store::build_sync_summary(*ctx.app.store()->lock())); }

Reply cmd_sync_suggested(Ctx& ctx) { return reply_bool(ctx.app.sync_suggested.load()); }

Reply cmd_dismiss_sync_suggestion(Ctx& ctx) {
  bridge::emit_sync_suggested(ctx.app);
  return reply_null();
}

Reply cmd_bridge_info(Ctx& ctx) {
  AppState& app = ctx.app;
  if (const auto& error = app.bridge_error()) return std::unexpected(*error);
  bridge::BridgeInfo info = app.bridge()->with([](bridge::BridgeState& state) { return bridge::bridge_status(state); });
  info.browser_running = bridge::browser_running();
  return reply_record(info);
}

Reply cmd_unpair(Ctx& ctx) {
  return reply_record(ctx.app.bridge()->with([](bridge::BridgeState& state) {
    bridge::unpair(state);
    return bridge::bridge_status(state);
  }));
}

Reply cmd_set_locale(Ctx& ctx, std::string locale) {
  const bool accepted =
      ctx.app.bridge()->with([&](bridge::BridgeState& state) { return bridge::set_locale(state, locale); });
  rebuild_tray_menu(ctx.app);
  return reply_bool(accepted);
}

}  // namespace kv::lib

// Club, set and window commands: first-owner facts and swaps done in game (saved at once), the
// Gallery status, the last page report and the game session, the overlay's tracking switch, the
// followed set and the side panel, help and the data folder. All run on the main thread and
// take one lock at a time.
#include <optional>
#include <string>
#include <string_view>

#include "base/tracking_log.hpp"
#include "gallery/user_edits.hpp"
#include "gamepad/pad_machine.hpp"
#include "lib/app_state.hpp"
#include "lib/commands/handlers.hpp"
#include "lib/startup.hpp"
#include "model/set_cards.hpp"
#include "scan/focus.hpp"
#include "store/snapshot_json.hpp"

namespace kv::lib {

namespace {

// The reply of gallery_status.
struct GalleryStatus {
  std::optional<store::SummaryObs> summary;
  u64 collected = 0;
  u64 first_owner_known = 0;
};

void put(json::Writer& w, const GalleryStatus& x) {
  w.begin_object();
  w.member("summary", x.summary);
  w.member("collected", x.collected);
  w.member("first_owner_known", x.first_owner_known);
  w.end_object();
}

}  // namespace

Reply cmd_set_first_owner(Ctx& ctx, u64 def_id, std::optional<bool> value) {
  gallery::set_first_owner(*ctx.app.store()->lock(), def_id, value);
  return reply_null();
}

Reply cmd_mark_swap_done(Ctx& ctx, std::string set_key, u64 out_def_id, std::optional<u64> out_slot,
                         u64 into_def_id) {
  const bool recorded =
      gallery::apply_swap_done(*ctx.app.store()->lock(), set_key, out_def_id, out_slot, into_def_id);
  return reply_bool(recorded);
}

Reply cmd_gallery_status(Ctx& ctx) {
  GalleryStatus status;
  {
    const auto record = ctx.app.store()->lock();
    const store::Snapshot& s = record->snapshot;
    const auto facts = model::FirstOwnerFacts::of(s);
    status.summary = s.summary;
    for (const auto& [def_id, card] : s.gallery) {
      if (!card.collected) continue;
      ++status.collected;
      if (model::is_first_owner(facts, def_id)) ++status.first_owner_known;
    }
  }
  return reply_record(status);
}

Reply cmd_current_page(Ctx& ctx) {
  const std::optional<gallery::PageChanged> report = ctx.app.page_report.get();
  return reply_record(report);
}

Reply cmd_game_session(Ctx& ctx) { return reply_record(game_session_name(ctx.app.session.get())); }

Reply cmd_auto_scan(Ctx& ctx) { return reply_bool(ctx.app.auto_scan.load()); }

Reply cmd_set_auto_scan(Ctx& ctx, bool enabled) {
  ctx.app.auto_scan.store(enabled);
  append_tracking_log(ctx.app.data_dir(),
                      enabled ? "tracking: switched ON in the overlay" : "tracking: switched OFF in the overlay");
  return reply_null();
}

Reply cmd_follow_set(Ctx& ctx, std::string key) {
  AppState& app = ctx.app;
  scan::set_missing_set(scan::FocusDeps{app, app.followed_set, app.store(), app.desktop()}, key);
  return reply_null();
}

Reply cmd_toggle_missing_list(Ctx& ctx) {
  ctx.app.toggle_missing_window();
  return reply_null();
}

Reply cmd_missing_list_visible(Ctx& ctx) { return reply_bool(ctx.app.desktop().window_visible("missing")); }

Reply cmd_hide_overlay(Ctx& ctx) {
  vanish_overlay(ctx.app);
  return reply_null();
}

Reply cmd_open_help(Ctx& ctx, std::optional<std::string> topic) {
  AppState& app = ctx.app;
  if (!app.desktop().has_window("main")) return reply_null();
  show_main_window(app.desktop());
  app.emit("open-help", json::to_string(topic.value_or("controls")));
  return reply_null();
}

Reply cmd_controller(Ctx&) { return gamepad::controller_json(gamepad::current_controller()); }

Reply cmd_open_data_dir(Ctx& ctx) {
  std::filesystem::path dir;
  {
    const auto record = ctx.app.store()->lock();
    dir = record->data_dir;
  }
  // A Linux path is bytes: it goes to the opener as it stands, since a replacement character
  // would name another folder.
  auto opened = ctx.app.open_url(dir.native());
  if (opened) return reply_null();
  // The opener's failure, told as the folder's.
  std::string error = std::move(opened.error());
  constexpr std::string_view from = "browser_failed", to = "open_folder_failed";
  for (auto at = error.find(from); at != std::string::npos; at = error.find(from, at + to.size()))
    error.replace(at, from.size(), to);
  return std::unexpected(std::move(error));
}

}  // namespace kv::lib

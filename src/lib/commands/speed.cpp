// Tracking speed settings and presets.
#include "base/tracking_log.hpp"
#include "lib/app_state.hpp"
#include "lib/commands/handlers.hpp"

namespace kv::lib {

namespace {

// The stored settings, those in force (through the cache) and a fresh probe, which runs
// without any lock held.
speed::TrackingSpeedStatus tracking_speed_status(AppState& app) {
  speed::TrackingSpeedStatus status;
  status.prefs = app.prefs.get().tracking;
  status.effective = speed::effective_tracking_prefs(status.prefs, app.speed_cache);
  status.specs = app.hardware_probe();
  return status;
}

}  // namespace

Reply cmd_set_tracking_speed(Ctx& ctx, TrackingPrefs prefs) {
  AppState& app = ctx.app;
  app.prefs.with([&](UiPrefs& p) {
    // What is stored is what is in force: a preset its own values, "auto" the current
    // choice's, anything else its values clamped, always under the given name. Stored values
    // are in force as they stand, so the log line describes them.
    p.tracking = speed::effective_tracking_prefs(prefs, app.speed_cache);
    append_tracking_log(app.data_dir(), speed::speed_log_line(speed::effective_tracking_prefs(p.tracking, app.speed_cache)));
  });
  app.save_ui_prefs();
  return reply_record(tracking_speed_status(app));
}

Reply cmd_tracking_speed(Ctx& ctx) { return reply_record(tracking_speed_status(ctx.app)); }

}  // namespace kv::lib

// The launcher's states as mock-host replies, shared by the browser tests, the fit and glyph
// checks and the screenshots. Each state: replies for the mock host, and what to do once the
// page shows (a page to open, events to send).

export const NOW = Date.UTC(2026, 9, 14, 18, 30);

export const SUMMARY = { synced_at: NOW - 42 * 60_000, item_count: 1934, player_count: 1207, endpoint_count: 14, sync_active: false };
export const PAIRED = {
  port: 47827,
  paired: true,
  pairing_code: '482913',
  extension_version: '0.10.10',
  extension_latest: '0.10.10',
  needs_pairing: false,
  extension_live: true,
  browser_running: true,
};
export const TRACKING = {
  prefs: { preset: 'auto', continuous: true, watch_ms: 100, same_for_all: false, all_ms: 600, still_ms: 450, animated_ms: 1200, market_ms: 250 },
  effective: { preset: 'balanced', continuous: true, watch_ms: 100, same_for_all: false, all_ms: 600, still_ms: 450, animated_ms: 1200, market_ms: 250 },
  specs: { threads: 16, ram_gb: 32, gpu: 'NVIDIA GeForce RTX 4070', on_battery: false, recommended: 'balanced' },
};

/** Replies of a paired, idle program; every command the launcher calls answers. */
export function baseReplies() {
  return {
    setup_status: { ok: { path: '/games/fcsetup.ini', exists: true, mode: 'borderless' } },
    game_running: { ok: false },
    sync_summary: { ok: SUMMARY },
    game_session: { ok: 'closed' },
    bridge_info: { ok: PAIRED },
    sync_suggested: { ok: false },
    dismiss_sync_suggestion: { ok: null },
    autostart: { ok: false },
    set_autostart: { ok: true },
    ui_prefs: { ok: { mode: 'panel', missing_side: 'left', after_play: 'remind', game_exe: null, tracking: TRACKING.prefs } },
    set_after_play: { ok: { mode: 'panel', missing_side: 'left', after_play: 'auto', game_exe: null, tracking: TRACKING.prefs } },
    set_missing_side: { ok: { mode: 'panel', missing_side: 'right', after_play: 'remind', game_exe: null, tracking: TRACKING.prefs } },
    set_locale: { ok: true },
    check_update: { ok: null },
    install_update: { ok: null },
    sync_and_launch: { ok: { ...SUMMARY, sync_active: true } },
    start_sync: { ok: { ...SUMMARY, sync_active: true } },
    cancel_sync: { ok: SUMMARY },
    launch_game: { ok: null },
    set_borderless: { ok: { path: '/games/fcsetup.ini', exists: true, mode: 'borderless' } },
    unpair: { ok: { ...PAIRED, paired: false } },
    open_site: { ok: null },
    open_data_dir: { ok: null },
    diagnostics_status: { ok: { remaining: null } },
    set_diagnostics: { ok: { remaining: 1800 } },
    open_diagnostics: { ok: null },
    tracking_speed: { ok: TRACKING },
    set_tracking_speed: { ok: TRACKING },
    controller: { ok: null },
  };
}

const withReplies = (extra) => ({ ...baseReplies(), ...extra });

/**
 * name -> { replies, page ('home', 'help', 'settings', 'speed'), events: [[event, payload]] }.
 * Every hero row, both settings tabs and the banner appear in at least one state.
 */
export const LAUNCHER_STATES = {
  pair: {
    replies: withReplies({ bridge_info: { ok: { ...PAIRED, paired: false, extension_version: null, extension_live: false } } }),
  },
  ready: { replies: withReplies({ sync_suggested: { ok: true }, check_update: { ok: { version: '0.2.0' } } }) },
  'ready-never': {
    replies: withReplies({
      sync_summary: { ok: { ...SUMMARY, synced_at: null } },
      setup_status: { ok: { path: null, exists: false, mode: 'unknown' } },
      bridge_info: { ok: { ...PAIRED, extension_version: '0.10.5', extension_live: false } },
    }),
  },
  syncing: {
    replies: withReplies({ sync_summary: { ok: { ...SUMMARY, sync_active: true, item_count: 0 } }, game_running: { ok: true }, game_session: { ok: 'main_menu' } }),
    events: [['sync-blocked', 'no_extension']],
  },
  'sync-reading': {
    replies: withReplies({ sync_summary: { ok: { ...SUMMARY, sync_active: true, item_count: 812 } } }),
  },
  running: {
    replies: withReplies({
      game_running: { ok: true },
      game_session: { ok: 'in_ultimate_team' },
      setup_status: { ok: { path: '/games/fcsetup.ini', exists: true, mode: 'fullscreen' } },
      bridge_info: { ok: { ...PAIRED, extension_live: false } },
      check_update: { ok: { version: '0.2.0' } },
    }),
  },
  match: { replies: withReplies({ game_running: { ok: true }, game_session: { ok: 'in_match' } }) },
  error: {
    replies: withReplies({
      bridge_info: { error: 'bridge_port_in_use:47827 (Address already in use)' },
      setup_status: { error: 'setup_no_localappdata' },
    }),
    events: [['sync-blocked', 'webapp_not_ready']],
  },
  settings: { replies: withReplies({ autostart: { ok: true }, diagnostics_status: { ok: { remaining: 1500 } } }), page: 'settings' },
  speed: { replies: withReplies({ tracking_speed: { ok: { ...TRACKING, specs: { ...TRACKING.specs, on_battery: true } } } }), page: 'speed' },
  help: { replies: withReplies({}), page: 'help' },
};

/** The window sizes every view is checked at: the main window's own and its smallest. */
export const LAUNCHER_SIZES = [
  { width: 1120, height: 720 },
  { width: 880, height: 600 },
];

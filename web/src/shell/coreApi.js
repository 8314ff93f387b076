// One method per core command; the views reach the core through nothing else. Argument keys
// are the camelCase names the commands read; commands without arguments get an empty object.
// Ids (defId, outDefId, intoDefId) go back exactly as replies gave them: a number, or the
// decimal text of one too large for a number (see exactJson.js).

import { appVersion, invoke } from './bridge.js';

const call = (command) => () => invoke(command, {});

/** @type {import('./coreTypes').CoreApi} */
export const coreApi = Object.freeze({
  galleryStatus: call('gallery_status'),
  gameSession: call('game_session'),
  currentPage: call('current_page'),
  autoScan: call('auto_scan'),
  setAutoScan: (enabled) => invoke('set_auto_scan', { enabled }),
  // The interface always asks for the followed set's list.
  shoppingList: () => invoke('shopping_list', { key: null }),
  followSet: (key) => invoke('follow_set', { key }),
  toggleMissingList: call('toggle_missing_list'),
  missingListVisible: call('missing_list_visible'),
  uiPrefs: call('ui_prefs'),
  setOverlayMode: (mode) => invoke('set_overlay_mode', { mode }),
  setMissingSide: (side) => invoke('set_missing_side', { side }),
  trackingSpeed: call('tracking_speed'),
  setTrackingSpeed: (prefs) => invoke('set_tracking_speed', { prefs }),
  autostart: call('autostart'),
  setAutostart: (on) => invoke('set_autostart', { on }),
  openSite: (path) => invoke('open_site', { path }),
  setAfterPlay: (mode) => invoke('set_after_play', { mode }),
  syncSuggested: call('sync_suggested'),
  dismissSyncSuggestion: call('dismiss_sync_suggestion'),
  galleryOverview: call('gallery_overview'),
  setupStatus: call('setup_status'),
  setBorderless: call('set_borderless'),
  gameRunning: call('game_running'),
  launchGame: call('launch_game'),
  hideOverlay: call('hide_overlay'),
  bridgeInfo: call('bridge_info'),
  unpair: call('unpair'),
  setLocale: (locale) => invoke('set_locale', { locale }),
  markSwapDone: (setKey, outDefId, outSlot, intoDefId) =>
    invoke('mark_swap_done', { setKey, outDefId, outSlot: outSlot ?? null, intoDefId }),
  setFirstOwner: (defId, value) => invoke('set_first_owner', { defId, value }),
  syncSummary: call('sync_summary'),
  startSync: call('start_sync'),
  syncAndLaunch: call('sync_and_launch'),
  cancelSync: call('cancel_sync'),
  checkUpdate: call('check_update'),
  installUpdate: call('install_update'),
  controller: call('controller'),
  openHelp: (topic = 'controls') => invoke('open_help', { topic }),
  appVersion: () => appVersion(),
  openDataDir: call('open_data_dir'),
  diagnosticsStatus: call('diagnostics_status'),
  setDiagnostics: (on) => invoke('set_diagnostics', { on }),
  openDiagnostics: call('open_diagnostics'),
});

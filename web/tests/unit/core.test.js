import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { coreApi } from '../../src/shell/coreApi.js';
import { coreEvents } from '../../src/shell/coreEvents.js';
import { installMockKvx, removeMockKvx } from '../support/mockKvx.js';

let mock;
beforeEach(() => {
  mock = installMockKvx();
});
afterEach(removeMockKvx);

const BIG = '18446744073709551615';

// method, arguments given, command, arguments sent
const COMMANDS = [
  ['galleryStatus', [], 'gallery_status', {}],
  ['gameSession', [], 'game_session', {}],
  ['currentPage', [], 'current_page', {}],
  ['autoScan', [], 'auto_scan', {}],
  ['setAutoScan', [false], 'set_auto_scan', { enabled: false }],
  ['shoppingList', [], 'shopping_list', { key: null }],
  ['followSet', ['set-7'], 'follow_set', { key: 'set-7' }],
  ['toggleMissingList', [], 'toggle_missing_list', {}],
  ['missingListVisible', [], 'missing_list_visible', {}],
  ['uiPrefs', [], 'ui_prefs', {}],
  ['setOverlayMode', ['half'], 'set_overlay_mode', { mode: 'half' }],
  ['setMissingSide', ['right'], 'set_missing_side', { side: 'right' }],
  ['trackingSpeed', [], 'tracking_speed', {}],
  ['setTrackingSpeed', [{ preset: 'fast' }], 'set_tracking_speed', { prefs: { preset: 'fast' } }],
  ['autostart', [], 'autostart', {}],
  ['setAutostart', [true], 'set_autostart', { on: true }],
  ['openSite', ['/support'], 'open_site', { path: '/support' }],
  ['setAfterPlay', ['auto'], 'set_after_play', { mode: 'auto' }],
  ['syncSuggested', [], 'sync_suggested', {}],
  ['dismissSyncSuggestion', [], 'dismiss_sync_suggestion', {}],
  ['galleryOverview', [], 'gallery_overview', {}],
  ['setupStatus', [], 'setup_status', {}],
  ['setBorderless', [], 'set_borderless', {}],
  ['gameRunning', [], 'game_running', {}],
  ['launchGame', [], 'launch_game', {}],
  ['hideOverlay', [], 'hide_overlay', {}],
  ['bridgeInfo', [], 'bridge_info', {}],
  ['unpair', [], 'unpair', {}],
  ['setLocale', ['da'], 'set_locale', { locale: 'da' }],
  ['markSwapDone', ['set-2', BIG, 0, 101], 'mark_swap_done', { setKey: 'set-2', outDefId: BIG, outSlot: 0, intoDefId: 101 }],
  ['markSwapDone', ['set-2', 5, undefined, 6], 'mark_swap_done', { setKey: 'set-2', outDefId: 5, outSlot: null, intoDefId: 6 }],
  ['setFirstOwner', [BIG, false], 'set_first_owner', { defId: BIG, value: false }],
  ['syncSummary', [], 'sync_summary', {}],
  ['startSync', [], 'start_sync', {}],
  ['syncAndLaunch', [], 'sync_and_launch', {}],
  ['cancelSync', [], 'cancel_sync', {}],
  ['checkUpdate', [], 'check_update', {}],
  ['installUpdate', [], 'install_update', {}],
  ['controller', [], 'controller', {}],
  ['openHelp', [], 'open_help', { topic: 'controls' }],
  ['openHelp', ['pad'], 'open_help', { topic: 'pad' }],
  ['openDataDir', [], 'open_data_dir', {}],
  ['diagnosticsStatus', [], 'diagnostics_status', {}],
  ['setDiagnostics', [true], 'set_diagnostics', { on: true }],
  ['openDiagnostics', [], 'open_diagnostics', {}],
];

describe('coreApi', () => {
  it('has one method per command and the version query, nothing else', () => {
    const methods = new Set([...COMMANDS.map(([method]) => method), 'appVersion']);
    expect(Object.keys(coreApi).sort()).toEqual([...methods].sort());
    expect(new Set(COMMANDS.map(([, , command]) => command)).size).toBe(43);
  });

  it.each(COMMANDS)('%s(%j) calls %s with %j', async (method, given, command, sent) => {
    mock.setReply(command, { ok: null });
    await coreApi[method](...given);
    expect(mock.calls).toEqual([{ cmd: command, args: sent }]);
  });

  it('asks the host for the version', async () => {
    await expect(coreApi.appVersion()).resolves.toBe('0.1.51');
    expect(mock.calls).toEqual([]);
  });
});

// method, event, whether the handler gets the payload
const EVENTS = [
  ['onPaired', 'bridge-paired', false],
  ['onSyncUpdate', 'sync-update', true],
  ['onSyncDone', 'sync-done', true],
  ['onPageChanged', 'page-changed', true],
  ['onGalleryUpdated', 'gallery-updated', false],
  ['onFocusSet', 'focus-set', true],
  ['onMissingSet', 'missing-set', true],
  ['onGameSession', 'game-session', true],
  ['onSyncAborted', 'sync-aborted', false],
  ['onSyncBlocked', 'sync-blocked', true],
  ['onSyncResumed', 'sync-resumed', false],
  ['onSyncSuggested', 'sync-suggested', true],
  ['onPad', 'pad', true],
  ['onPadScroll', 'pad-scroll', true],
  ['onController', 'controller', true],
  ['onOpenHelp', 'open-help', true],
  ['onToast', 'toast', true],
  ['onOverlayVanish', 'overlay-vanish', true],
  ['onOverlayPassive', 'overlay-passive', true],
  ['onMissingVisible', 'missing-visible', true],
  ['onLauncherChanged', 'launcher-changed', false],
];

describe('coreEvents', () => {
  it('has one subscribe method per event', () => {
    expect(Object.keys(coreEvents).sort()).toEqual(EVENTS.map(([method]) => method).sort());
  });

  it.each(EVENTS)('%s follows "%s"', async (method, event, withPayload) => {
    const handler = vi.fn();
    const unsubscribe = await coreEvents[method](handler);
    mock.emit(event, 42);
    mock.emit('some-other-event', 1);
    unsubscribe();
    mock.emit(event, 43);
    expect(handler.mock.calls).toEqual([withPayload ? [42] : []]);
  });
});

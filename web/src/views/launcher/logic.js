// The launcher's rules that need no page: what the core's answers mean for the buttons, and the
// arithmetic of the tracking-speed and diagnostics rows.

/** @typedef {import('../../shell/coreTypes').BridgeInfo} BridgeInfo */
/** @typedef {import('../../shell/coreTypes').GameSession} GameSession */

/**
 * Whether version a is older than b, part by part ("0.10.5" < "0.10.10"); a missing part counts
 * as 0, so "1.2" equals "1.2.0".
 */
export function isVersionOlder(a, b) {
  const left = String(a).split('.').map((part) => Number.parseInt(part, 10) || 0);
  const right = String(b).split('.').map((part) => Number.parseInt(part, 10) || 0);
  for (let i = 0; i < Math.max(left.length, right.length); i += 1) {
    const x = left[i] ?? 0;
    const y = right[i] ?? 0;
    if (x !== y) return x < y;
  }
  return false;
}

/** Sessions in which the Web App can run beside the game (the game has let go of Ultimate Team). */
const SYNC_SESSIONS = new Set(['closed', 'main_menu', 'ut_selected', 'other_mode', 'unknown']);

/**
 * What the launcher derives from its state.
 * @param {{ bridge: BridgeInfo | null, summary: { sync_active: boolean } | null, setup: { exists: boolean, mode: string } | null,
 *           gameRunning: boolean, session: GameSession | string }} s
 */
export function derive(s) {
  const paired = Boolean(s.bridge?.paired) && !s.bridge?.needs_pairing;
  return {
    paired,
    syncActive: Boolean(s.summary?.sync_active),
    borderless: Boolean(s.setup?.exists) && s.setup?.mode === 'borderless',
    canSync: paired && (!s.gameRunning || SYNC_SESSIONS.has(s.session)),
    outdated:
      paired &&
      typeof s.bridge?.extension_version === 'string' &&
      s.bridge.extension_version !== '' &&
      isVersionOlder(s.bridge.extension_version, s.bridge.extension_latest),
  };
}

/** Which hero row shows: the first that matches. */
export function heroKind({ bridgeError, bridge, paired, syncActive, gameRunning, session }) {
  if (bridgeError) return 'error';
  if (bridge && !paired) return 'pair';
  if (syncActive) return 'sync';
  if (gameRunning && session === 'in_match') return 'match';
  if (gameRunning) return 'running';
  return 'ready';
}

/** Sessions whose hint shows under "Sync club" while the game runs. */
export const HINTED_SESSIONS = new Set(['unknown', 'in_ultimate_team', 'in_match']);

/** The text of the sync-blocked message for a block reason. */
export function blockedKey(reason) {
  if (reason === 'no_extension') return 'sync.noExtension';
  if (reason === 'webapp_not_ready') return 'sync.notReady';
  return 'sync.notSignedIn';
}

/** Minutes shown for the seconds diagnostics mode has left: rounded up, at least 1. */
export function diagnosticsMinutes(remaining) {
  return Math.max(1, Math.ceil(remaining / 60));
}

/** Lowest and highest look interval, and its step at a value. */
export function watchLimits(continuous) {
  return { min: continuous ? 16 : 50, max: 1000 };
}
export const watchStep = (ms) => (ms < 100 ? 1 : 10);

/** A typed look interval, rounded and clamped to what the mode allows. */
export function clampWatch(value, continuous) {
  const { min, max } = watchLimits(continuous);
  const number = Number(value);
  if (!Number.isFinite(number)) return min;
  return Math.min(max, Math.max(min, Math.round(number)));
}

/**
 * A seconds box's text as milliseconds: a comma counts as a decimal point, text that is no
 * number as 0, clamped to 0–10 s.
 */
export function secondsToMs(text) {
  const number = Number(String(text).trim().replace(',', '.'));
  const seconds = Number.isFinite(number) ? Math.min(10, Math.max(0, number)) : 0;
  return Math.round(seconds * 1000);
}

/** Looks per second at a look interval (at most one every 16 ms). */
export function looksPerSecond(watchMs) {
  return Math.round(1000 / Math.max(16, watchMs));
}

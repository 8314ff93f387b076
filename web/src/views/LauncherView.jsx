// The main window: a rail with Home, Help and Settings, a top bar, the update banner, and on Home
// a hero panel that follows the program's state, the last action's result and three status
// tiles. It reads the core again when the core says that what Home shows has changed ("launcher-changed",
// sent while the window is shown), on its other events, and when the window is shown again; the age
// of the last sync is drawn again when its text changes. It computes no club data itself.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { relativeTimeChangesIn, translate as t } from '../i18n/index.js';
import { BrandMark } from '../shared/BrandMark.jsx';
import { Icon } from '../shared/Icon.jsx';
import { SupportPopover } from '../shared/SupportPopover.jsx';
import { coreApi } from '../shell/coreApi.js';
import { coreEvents } from '../shell/coreEvents.js';
import { useCoreEvent, useSetting } from '../shell/hooks.js';
import { LOCALE } from '../shell/settings.js';
import { HelpPage } from './launcher/HelpPage.jsx';
import { Home } from './launcher/Home.jsx';
import { blockedKey, derive } from './launcher/logic.js';
import { SettingsPage } from './launcher/SettingsPage.jsx';

/** @typedef {import('../shell/coreTypes').BridgeInfo} BridgeInfo */
/** @typedef {import('../shell/coreTypes').SetupStatus} SetupStatus */
/** @typedef {import('../shell/coreTypes').SyncSummary} SyncSummary */
/** @typedef {import('../shell/coreTypes').UpdateInfo} UpdateInfo */
/** @typedef {{ kind: 'ok' | 'error', key?: string, values?: object, error?: unknown }} Message */

export const UPDATE_CHECK_MS = 6 * 60 * 60 * 1000;
export const FIRST_FULL_RENDER = 'kvx-launcher-first-full-render';

const PAGES = ['home', 'help', 'settings'];

/** Asks the core for what Home shows: bridge_info beside the four reads. */
function askLauncherReads() {
  const bridge = coreApi.bridgeInfo();
  bridge.catch(() => {});
  const rest = Promise.allSettled([
    coreApi.setupStatus(),
    coreApi.gameRunning(),
    coreApi.syncSummary(),
    coreApi.gameSession(),
  ]);
  return { bridge, rest };
}

// Home's first reads go out as soon as the page's script runs (see startLauncherReads), so the
// answers are usually in before the window's first paint and the first frame shows them.
let firstReads = /** @type {ReturnType<typeof askLauncherReads> | null} */ (null);

/** Starts Home's first reads before the view renders; the view's first refresh takes them over. */
export function startLauncherReads() {
  firstReads ??= askLauncherReads();
}

function takeFirstReads() {
  const reads = firstReads;
  firstReads = null;
  return reads;
}

export function LauncherView() {
  const [page, setPage] = useState('home');
  const [setup, setSetup] = useState(/** @type {SetupStatus | null} */ (null));
  const [setupError, setSetupError] = useState(/** @type {unknown} */ (null));
  const [gameRunning, setGameRunning] = useState(false);
  const [bridge, setBridge] = useState(/** @type {BridgeInfo | null} */ (null));
  const [bridgeError, setBridgeError] = useState(/** @type {unknown} */ (null));
  const [summary, setSummary] = useState(/** @type {SyncSummary | null} */ (null));
  const [session, setSession] = useState('unknown');
  const [message, setMessage] = useState(/** @type {Message | null} */ (null));
  const [busy, setBusy] = useState(false);
  const [launchRequested, setLaunchRequested] = useState(false);
  const [update, setUpdate] = useState(/** @type {UpdateInfo | null} */ (null));
  const [installing, setInstalling] = useState(false);
  const [version, setVersion] = useState('');
  const [syncSuggested, setSyncSuggested] = useState(false);
  const [autostart, setAutostart] = useState(/** @type {boolean | undefined} */ (undefined));
  const [afterPlay, setAfterPlay] = useState('remind');
  const [missingSide, setMissingSide] = useState('left');
  const [locale] = useSetting(LOCALE);

  const live = useRef(true);
  useEffect(
    () => () => {
      live.current = false;
    },
    [],
  );

  // Each of the four reads that answers is stored and one that fails keeps its old value;
  // bridge_info is asked every time, alongside them. A failed setup_status shows in the
  // display-mode tile.
  const refresh = useCallback(async (first = false) => {
    const asked = (first && takeFirstReads()) || askLauncherReads();
    const bridgeAnswer = asked.bridge;
    const [s, g, sum, sess] = await asked.rest;
    if (!live.current) return;
    if (s.status === 'fulfilled') {
      setSetup(s.value);
      setSetupError(null);
    } else {
      setSetupError(s.reason);
    }
    if (g.status === 'fulfilled') setGameRunning(g.value === true);
    if (sum.status === 'fulfilled') setSummary(sum.value);
    if (sess.status === 'fulfilled' && typeof sess.value === 'string') setSession(sess.value);
    const failed = [g, sum, sess].find((result) => result.status === 'rejected');
    if (first && failed && failed.status === 'rejected') setMessage({ kind: 'error', error: failed.reason });
    try {
      const info = await bridgeAnswer;
      if (!live.current) return;
      setBridge(info);
      setBridgeError(null);
    } catch (error) {
      if (live.current) setBridgeError(error);
    }
  }, []);

  // The reads start as soon as the view is mounted, not after its first paint: a fresh window's
  // first paint can take longer than the core takes to answer.
  useLayoutEffect(() => {
    coreApi.syncSuggested().then((flag) => live.current && setSyncSuggested(flag === true), () => {});
    coreApi.autostart().then((on) => live.current && setAutostart(on === true), () => {});
    coreApi.uiPrefs().then((prefs) => {
      if (!live.current || !prefs) return;
      if (prefs.after_play) setAfterPlay(prefs.after_play);
      if (prefs.missing_side) setMissingSide(prefs.missing_side);
    }, () => {});
    coreApi.appVersion().then((text) => live.current && setVersion(text), () => {});
    const checkUpdate = () => coreApi.checkUpdate().then((info) => live.current && setUpdate(info ?? null), () => {});
    checkUpdate();
    refresh(true);
    // The core tells of changes while the window is shown; shown again, the page reads at once.
    let shown = document.visibilityState === 'visible';
    const onVisibility = () => {
      const now = document.visibilityState === 'visible';
      if (now && !shown) refresh();
      shown = now;
    };
    document.addEventListener('visibilitychange', onVisibility);
    const updates = setInterval(checkUpdate, UPDATE_CHECK_MS);
    return () => {
      clearInterval(updates);
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, [refresh]);

  // The sync's age ("42 min ago") is drawn again when its text changes, with no read of the core.
  const syncedAt = summary?.synced_at;
  const [ageTick, setAgeTick] = useState(0);
  useEffect(() => {
    const wait = relativeTimeChangesIn(syncedAt);
    if (wait === null) return undefined;
    const timer = setTimeout(() => setAgeTick((n) => n + 1), wait);
    return () => clearTimeout(timer);
  }, [syncedAt, ageTick]);

  // The first render with the core's answers in place, for the start-up figures (scripts/measure-launcher).
  const firstFull = useRef(false);
  useEffect(() => {
    if (firstFull.current || (!bridge && !bridgeError)) return;
    firstFull.current = true;
    performance.mark(FIRST_FULL_RENDER);
  }, [bridge, bridgeError]);

  // The core tells the extension and the tray which language the interface speaks.
  useEffect(() => {
    coreApi.setLocale(locale).catch(() => {});
  }, [locale]);

  useCoreEvent(coreEvents.onSyncSuggested, (flag) => setSyncSuggested(flag === true));
  useCoreEvent(coreEvents.onPaired, () => {
    setMessage({ kind: 'ok', key: 'pair.done' });
    refresh();
  });
  useCoreEvent(coreEvents.onSyncUpdate, (payload) => setSummary(payload));
  useCoreEvent(coreEvents.onSyncDone, (payload) => {
    setLaunchRequested(false);
    setSummary(payload);
    setMessage({ kind: 'ok', key: 'ln.done', values: { count: payload?.player_count ?? 0 } });
  });
  useCoreEvent(coreEvents.onSyncAborted, () => {
    setLaunchRequested(false);
    setMessage({ kind: 'error', key: 'sync.aborted' });
    refresh();
  });
  useCoreEvent(coreEvents.onSyncBlocked, (reason) => setMessage({ kind: 'error', key: blockedKey(reason) }));
  useCoreEvent(coreEvents.onSyncResumed, () => setMessage(null));
  useCoreEvent(coreEvents.onGameSession, (name) => {
    if (typeof name === 'string') setSession(name);
  });
  useCoreEvent(coreEvents.onOpenHelp, () => setPage('help'));
  useCoreEvent(coreEvents.onLauncherChanged, () => refresh());

  const runAction = useCallback(
    async (run, successKey) => {
      setBusy(true);
      setMessage(null);
      try {
        await run();
        if (successKey && live.current) setMessage({ kind: 'ok', key: successKey });
      } catch (error) {
        if (live.current) setMessage({ kind: 'error', error });
      } finally {
        if (live.current) setBusy(false);
        refresh();
      }
    },
    [refresh],
  );

  const installUpdate = async () => {
    setInstalling(true);
    setMessage(null);
    try {
      await coreApi.installUpdate();
    } catch (error) {
      // Success ends with the program restarting.
      if (live.current) {
        setMessage({ kind: 'error', error });
        setInstalling(false);
      }
    }
  };

  const derived = derive({ bridge, summary, setup, gameRunning, session });
  const state = {
    setup, setupError, gameRunning, bridge, bridgeError, summary, session, message, busy, launchRequested,
    syncSuggested, ...derived,
  };

  return (
    <main class="view-root launcher">
      <nav class="rail" aria-label="Kestavo">
        <div class="rail-brand" aria-hidden="true">
          <BrandMark />
        </div>
        {PAGES.map((name) => (
          <button
            type="button"
            key={name}
            class={`rail-item${page === name ? ' is-current' : ''}`}
            aria-current={page === name ? 'page' : undefined}
            onClick={() => setPage(name)}
          >
            <Icon name={name} />
            <span>{t(`nav.${name}`)}</span>
          </button>
        ))}
      </nav>
      <div class="launcher-main">
        <header class="topbar">
          <div class="topbar-title">
            <span class="product">Kestavo</span>
            <span class="eyebrow">{t('ln.eyebrow')}</span>
          </div>
          <span class={`pill${gameRunning ? ' is-live' : ''}`} data-session={gameRunning ? session : 'off'}>
            <span class="dot" aria-hidden="true" />
            {gameRunning ? t(`session.${session}`) : t('ln.game.off')}
          </span>
          <SupportPopover />
        </header>
        {update && (
          <section class="update-banner" aria-live="polite">
            <div>
              <strong>{t('update.available', { version: update.version })}</strong>{' '}
              <span>{gameRunning ? t('update.closeGame') : t('update.text')}</span>
            </div>
            <button type="button" class="button primary" disabled={installing || gameRunning} onClick={installUpdate}>
              {installing ? t('update.installing') : t('update.install')}
            </button>
          </section>
        )}
        <div class="launcher-page">
          {page === 'home' && (
            <Home
              state={state}
              runAction={runAction}
              setLaunchRequested={setLaunchRequested}
              onDismissSuggestion={() =>
                coreApi.dismissSyncSuggestion().then(() => live.current && setSyncSuggested(false), () => {})
              }
            />
          )}
          {page === 'help' && <HelpPage />}
          {page === 'settings' && (
            <SettingsPage
              bridge={bridge}
              paired={derived.paired}
              busy={busy}
              runAction={runAction}
              version={version}
              message={message}
              prefs={{ autostart, setAutostart, afterPlay, setAfterPlay, missingSide, setMissingSide }}
            />
          )}
        </div>
      </div>
    </main>
  );
}

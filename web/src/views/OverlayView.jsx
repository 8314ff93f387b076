// The overlay above the game: the Gallery as the core computes it, category tabs, the sets of the
// chosen category and one set's detail, steered alike by mouse, keys and the controller's "pad"
// events. It writes back only the followed set, first-owner facts, swaps done, its size and the
// auto-scan switch. The page lives as long as the program; hiding the window keeps its state.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { currentLocale, translate as t, relativeTime } from '../i18n/index.js';
import { GradeDiamond } from '../shared/GradeDiamond.jsx';
import { PadGlyph } from '../shared/PadGlyph.jsx';
import { usePadLayout, useInputMode } from '../shared/padLayout.js';
import { startDragging } from '../shell/bridge.js';
import { coreApi } from '../shell/coreApi.js';
import { coreEvents } from '../shell/coreEvents.js';
import { keepSame } from '../shell/sameData.js';
import { useCoreEvent, useSetting, useSteady } from '../shell/hooks.js';
import { THEME } from '../shell/settings.js';
import { Points } from './overlay/Cards.jsx';
import { Footer } from './overlay/Footer.jsx';
import { Header, MODES } from './overlay/Header.jsx';
import {
  categoryName,
  decideAction,
  findWanted,
  keyAction,
  MENU_ITEMS,
  menuStart,
  moveToNearest,
  opensLeft,
  opensMenu,
  padScrollPixels,
  pickShown,
  shownCategories,
  stepCategory,
  stepSet,
} from './overlay/logic.js';
import { SetDetail } from './overlay/SetDetail.jsx';
import { SetList } from './overlay/SetList.jsx';

/** @typedef {import('../shell/coreTypes').GalleryOverview} GalleryOverview */
/** @typedef {import('../shell/coreTypes').SetCard} SetCard */
/** @typedef {{ key: string, card: SetCard, index: number, left: boolean }} OpenMenu */
/** @typedef {{ key: string, left: boolean }} OpenInfo */

export const KEY_TO_FRAME = 'kvx-overlay-key-to-frame';

const ignore = () => {};
const visible = () => document.visibilityState === 'visible';

/** Makes the whole page transparent at once (no transition) or shows it again. */
function setVanished(on) {
  document.body.classList.toggle('is-vanished', on);
}

export function OverlayView() {
  const [overview, setOverview] = useState(/** @type {GalleryOverview | null} */ (null));
  const [loading, setLoading] = useState(true);
  const [summary, setSummary] = useState(/** @type {import('../shell/coreTypes').SyncSummary | null} */ (null));
  const [status, setStatus] = useState(/** @type {import('../shell/coreTypes').GalleryStatus | null} */ (null));
  const [page, setPage] = useState(/** @type {import('../shell/coreTypes').PageChanged | null} */ (null));
  const [session, setSession] = useState('unknown');
  const [autoScan, setAutoScan] = useState(true);
  const [mode, setMode] = useState('panel');
  const [missingVisible, setMissingVisible] = useState(false);
  const [passive, setPassive] = useState(false);
  const [chosen, setChosen] = useState(/** @type {{ category: string | null, set: string | null } | null} */ (null));
  const [wanted, setWanted] = useState(/** @type {string | null} */ (null));
  const [zone, setZone] = useState(/** @type {'list' | 'cards'} */ ('list'));
  const [focused, setFocused] = useState(/** @type {string | null} */ (null));
  const [menu, setMenu] = useState(/** @type {OpenMenu | null} */ (null));
  const [info, setInfo] = useState(/** @type {OpenInfo | null} */ (null));
  const [theme, setTheme] = useSetting(THEME);
  const { controller, layout } = usePadLayout();
  const inputMode = useInputMode(controller !== null);

  const live = useRef(true);
  const detailArea = useRef(/** @type {HTMLDivElement | null} */ (null));
  const setList = useRef(/** @type {HTMLDivElement | null} */ (null));
  const tabBar = useRef(/** @type {HTMLDivElement | null} */ (null));
  useEffect(
    () => () => {
      live.current = false;
    },
    [],
  );

  const refresh = useCallback(() => {
    coreApi.syncSummary().then((value) => live.current && setSummary(keepSame(value)), ignore);
    coreApi
      .galleryOverview()
      .then((value) => live.current && setOverview(keepSame(Array.isArray(value) ? value : [])), ignore)
      .finally(() => live.current && setLoading(false));
    coreApi.galleryStatus().then((value) => live.current && setStatus(keepSame(value)), ignore);
  }, []);

  useEffect(() => {
    refresh();
    coreApi.gameSession().then((value) => live.current && typeof value === 'string' && setSession(value), ignore);
    coreApi.currentPage().then((value) => live.current && setPage(value ?? null), ignore);
    coreApi.autoScan().then((value) => live.current && setAutoScan(value === true), ignore);
    coreApi.uiPrefs().then((prefs) => live.current && MODES.includes(prefs?.mode) && setMode(prefs.mode), ignore);
    coreApi.missingListVisible().then((value) => live.current && setMissingVisible(value === true), ignore);
    // Shown again (or focused): fresh data, and never a page left transparent by a vanish.
    const onVisibility = () => {
      if (!visible()) return;
      setVanished(false);
      refresh();
    };
    const onFocus = () => refresh();
    document.addEventListener('visibilitychange', onVisibility);
    window.addEventListener('focus', onFocus);
    return () => {
      document.removeEventListener('visibilitychange', onVisibility);
      window.removeEventListener('focus', onFocus);
      setVanished(false);
    };
  }, [refresh]);

  useCoreEvent(coreEvents.onSyncUpdate, (value) => setSummary(keepSame(value)));
  useCoreEvent(coreEvents.onSyncDone, (value) => {
    if (value) setSummary(keepSame(value));
    refresh();
  });
  // Every read of a page reports it, the same page many times over: only a new report draws.
  useCoreEvent(coreEvents.onPageChanged, (value) => setPage(keepSame(value ?? null)));
  useCoreEvent(coreEvents.onGalleryUpdated, () => {
    if (visible()) refresh();
  });
  useCoreEvent(coreEvents.onFocusSet, (key) => {
    if (typeof key === 'string' && key !== '') setWanted(key);
    refresh();
  });
  useCoreEvent(coreEvents.onMissingVisible, (value) => setMissingVisible(value === true));
  useCoreEvent(coreEvents.onGameSession, (value) => typeof value === 'string' && setSession(value));
  useCoreEvent(coreEvents.onOverlayVanish, (value) => setVanished(value === true));
  useCoreEvent(coreEvents.onOverlayPassive, (value) => setPassive(value === true));

  const categories = useMemo(() => shownCategories(overview), [overview]);
  const { category, set } = pickShown(categories, chosen?.category ?? null, chosen?.set ?? null);
  const shownKey = set?.key ?? null;

  // A set asked for by the core: its category (shown first, else any) and the set itself.
  useEffect(() => {
    if (wanted === null || overview === null) return;
    const place = findWanted(categories, overview, wanted);
    setWanted(null);
    if (place) setChosen(place);
  }, [wanted, overview, categories]);

  // The shown set is followed once the user (or the core) chose something.
  const followed = useRef(/** @type {string | null} */ (null));
  useEffect(() => {
    if (chosen === null || shownKey === null || shownKey === followed.current) return;
    followed.current = shownKey;
    coreApi.followSet(shownKey).catch(ignore);
  }, [chosen, shownKey]);

  // Another set or category closes what was open on the old one and gives the list the focus.
  // A key that brought the change is measured from its handler to the first frame that shows it
  // (scripts/measure-overlay adds the way from the X server to the handler).
  const shownCategory = category?.key ?? null;
  const keyAt = useRef(/** @type {number | null} */ (null));
  useLayoutEffect(() => {
    const start = keyAt.current;
    keyAt.current = null;
    if (start !== null && shownKey !== null) {
      requestAnimationFrame(() => setTimeout(() => performance.measure(KEY_TO_FRAME, { start, end: performance.now(), detail: shownKey })));
    }
    setMenu(null);
    setInfo(null);
    setZone('list');
    setFocused(null);
    if (detailArea.current) detailArea.current.scrollTop = 0;
    setList.current?.querySelector('.set-row.is-active')?.scrollIntoView?.({ block: 'nearest' });
    tabBar.current?.querySelector('[aria-selected="true"]')?.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
  }, [shownKey, shownCategory]);

  /** @returns {HTMLElement[]} */
  const detailElements = () => [...(detailArea.current?.querySelectorAll('[data-focus-key]') ?? [])].map((e) => /** @type {HTMLElement} */ (e));
  const detailElement = (key) => detailElements().find((element) => element.dataset.focusKey === key) ?? null;
  const focusOn = (key) => {
    setZone('cards');
    setFocused(key);
  };
  const showFocused = (key) => {
    requestAnimationFrame(() => detailElement(key)?.scrollIntoView?.({ block: 'nearest', behavior: 'smooth' }));
  };

  // An opened card menu or card info is brought whole into the detail's view, as a focused card is.
  const openPopup = menu ? `menu ${menu.key}` : info ? `info ${info.key}` : null;
  useEffect(() => {
    if (openPopup === null) return;
    requestAnimationFrame(() => detailArea.current?.querySelector('.card-popup')?.scrollIntoView?.({ block: 'nearest', behavior: 'smooth' }));
  }, [openPopup]);

  const chooseCategory = (key) => setChosen({ category: key, set: null });
  const chooseSet = (key) => {
    setChosen({ category: shownCategory, set: key });
    setZone('list');
  };

  const openInfo = (key, element) => {
    setMenu(null);
    focusOn(key);
    setInfo((open) => (open?.key === key ? null : { key, left: opensLeft(element.getBoundingClientRect().right, window.innerWidth) }));
  };

  const openCard = (key, card, element, ghost = false) => {
    focusOn(key);
    setInfo(null);
    if (ghost || !opensMenu(card)) {
      setMenu(null);
      return;
    }
    setMenu({ key, card, index: menuStart(card.first_owner), left: opensLeft(element.getBoundingClientRect().right, window.innerWidth) });
  };

  const chooseMenuItem = (item) => {
    const open = menu;
    setMenu(null);
    if (!open || item === 'back') return;
    coreApi
      .setFirstOwner(open.card.def_id, item === 'first_owner')
      .catch(ignore)
      .finally(refresh);
  };

  const markAllDone = async () => {
    if (!set) return;
    for (const swap of set.swaps) {
      // A swap the core refuses does not stop the others.
      await coreApi.markSwapDone(set.key, swap.out.def_id, swap.out.slot, swap.into.def_id).catch(ignore);
    }
    refresh();
  };

  const enterCards = () => {
    const elements = detailElements();
    const first = elements.find((element) => element.classList.contains('mini-card')) ?? elements[0];
    if (!first) return;
    focusOn(first.dataset.focusKey);
    showFocused(first.dataset.focusKey);
  };

  const move = (direction) => {
    const elements = detailElements();
    const from = elements.findIndex((element) => element.dataset.focusKey === focused);
    if (from < 0) {
      enterCards();
      return;
    }
    const boxes = elements.map((element) => element.getBoundingClientRect());
    const to = moveToNearest(boxes, from, direction);
    if (to === null) {
      if (direction === 'left') setZone('list');
      return;
    }
    const key = elements[to].dataset.focusKey;
    setFocused(key);
    showFocused(key);
  };

  // Every action of the keys and the controller goes through here, on the latest state.
  const act = (action) => {
    const decision = decideAction({ menuOpen: menu !== null, infoOpen: info !== null, zone, focused }, action);
    if (decision.closeInfo) setInfo(null);
    switch (decision.do) {
      case 'category': {
        const key = stepCategory(categories, shownCategory, decision.step);
        if (key !== null) chooseCategory(key);
        setMenu(null);
        setZone('list');
        break;
      }
      case 'menu-move':
        setMenu((open) => open && { ...open, index: (open.index + decision.step + MENU_ITEMS.length) % MENU_ITEMS.length });
        break;
      case 'menu-choose':
        if (menu) chooseMenuItem(MENU_ITEMS[menu.index].item);
        break;
      case 'menu-close':
        setMenu(null);
        break;
      case 'info-close':
        setInfo(null);
        break;
      case 'info-open': {
        const element = detailElement(focused);
        if (element) setInfo({ key: focused, left: opensLeft(element.getBoundingClientRect().right, window.innerWidth) });
        break;
      }
      case 'zone-list':
        setZone('list');
        break;
      case 'click':
        detailElement(focused)?.click();
        break;
      case 'move':
        move(decision.direction);
        break;
      case 'set': {
        const key = category ? stepSet(category.sets, shownKey, decision.step) : null;
        if (key !== null) chooseSet(key);
        break;
      }
      case 'enter-cards':
        enterCards();
        break;
      case 'hide':
        coreApi.hideOverlay().catch(ignore);
        break;
      default:
        break;
    }
  };
  // Handlers that stay the same from render to render and call the latest ones: the key
  // listener's, and the list's and the detail's, which are drawn again only when what they show
  // changed, not at every page report.
  const steady = useSteady({ act, chooseSet, openCard, openInfo, chooseMenuItem, markAllDone });

  useEffect(() => {
    const onKey = (event) => {
      if (event.ctrlKey || event.altKey || event.metaKey) return;
      const action = keyAction(event.key);
      if (!action) return;
      event.preventDefault();
      // Not event.timeStamp: WebKitGTK stamps key events on the X server's clock, which can run
      // tens of milliseconds away from the page's.
      keyAt.current = performance.now();
      steady.act(action);
      // A key that changed nothing is not measured against a later change.
      requestAnimationFrame(() => {
        keyAt.current = null;
      });
    };
    // A button that has the focus would take Space's release as a click of its own.
    const onKeyUp = (event) => {
      if (keyAction(event.key)) event.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('keyup', onKeyUp);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('keyup', onKeyUp);
    };
  }, []);
  useCoreEvent(coreEvents.onPad, (action) => typeof action === 'string' && steady.act(action));
  useCoreEvent(coreEvents.onPadScroll, (value) => {
    if (typeof value !== 'number' || !Number.isFinite(value) || !detailArea.current) return;
    detailArea.current.scrollBy({ top: padScrollPixels(value), behavior: 'instant' });
  });

  // In panel mode the header is the window's handle; its controls keep their clicks.
  const onHeaderPointer = (event) => {
    if (mode !== 'panel' || event.button !== 0) return;
    if (event.target instanceof Element && event.target.closest('button, a, input, [role="dialog"]')) return;
    startDragging().catch(ignore);
  };

  const changeMode = (next) => {
    setMode(next);
    coreApi.setOverlayMode(next).catch(ignore);
  };
  const toggleScan = () => {
    const next = !autoScan;
    setAutoScan(next);
    coreApi.setAutoScan(next).catch(ignore);
  };
  const nextTheme = () => {
    const themes = THEME.values;
    setTheme(themes[(themes.indexOf(theme) + 1) % themes.length]);
  };

  // A click in the body closes the card menu, unless it opened one or chose in it.
  const closeMenuOutside = (event) => {
    if (event.target instanceof Element && event.target.closest('.mini-card, .card-menu')) return;
    setMenu(null);
  };

  const galleryLine = status?.summary;
  const locale = currentLocale();
  return (
    <section class="view-root overlay" data-mode={mode} data-zone={zone}>
      <div class="overlay-panel">
        <header class="overlay-header" onPointerDown={onHeaderPointer}>
          <Header
            mode={mode}
            autoScan={autoScan}
            session={session}
            page={page}
            passive={passive}
            missingVisible={missingVisible}
            theme={theme}
            onToggleScan={toggleScan}
            onToggleMissing={() => coreApi.toggleMissingList().catch(ignore)}
            onTheme={nextTheme}
            onHelp={() => coreApi.openHelp('controls').catch(ignore)}
            onClose={() => coreApi.hideOverlay().catch(ignore)}
            onMode={changeMode}
          />
        </header>
        {!category || !set ? (
          <div class="overlay-empty">
            <GradeDiamond grade={null} size={64} />
            <p>{loading ? t('progress.calculating') : t('overlay.galleryEmpty')}</p>
          </div>
        ) : (
          <>
            <div class="tab-row">
              <div class="tab-bar" ref={tabBar}>
                {inputMode === 'pad' ? <PadGlyph button="l1" layout={layout} size={22} /> : <kbd>Q</kbd>}
                <div class="tabs" role="tablist" aria-label={t('overlay.gallery')}>
                  {categories.map((c) => (
                    <button
                      type="button"
                      role="tab"
                      key={c.key}
                      class={`tab${c.key === category.key ? ' is-current' : ''}`}
                      aria-selected={c.key === category.key ? 'true' : 'false'}
                      onClick={() => chooseCategory(c.key)}
                    >
                      {categoryName(c)}
                    </button>
                  ))}
                </div>
                {inputMode === 'pad' ? <PadGlyph button="r1" layout={layout} size={22} /> : <kbd>E</kbd>}
              </div>
              <div class="gallery-facts">
                {galleryLine && (
                  <span class="gallery-summary" title={t('overlay.summaryHint', { age: relativeTime(galleryLine.at) })}>
                    {typeof galleryLine.level === 'number' && <span>{t('overlay.level', { level: galleryLine.level })}</span>}
                    {typeof galleryLine.score === 'number' && <Points value={galleryLine.score} />}
                    {typeof galleryLine.first_owner === 'number' && typeof galleryLine.items === 'number' && (
                      <span>{t('overlay.foTotal', { fo: galleryLine.first_owner, items: galleryLine.items })}</span>
                    )}
                  </span>
                )}
                {(summary?.player_count ?? 0) > 0 && <span>{t('overlay.clubPlayers', { count: summary.player_count })}</span>}
                <span class="muted">{summary?.synced_at ? t('overlay.synced', { age: relativeTime(summary.synced_at) }) : t('overlay.notSynced')}</span>
              </div>
            </div>
            <div class="overlay-body" onClick={closeMenuOutside}>
              <div class="set-list-area" ref={setList}>
                <SetList sets={category.sets} shownKey={set.key} onChoose={steady.chooseSet} locale={locale} />
              </div>
              <div class="detail-area" ref={detailArea}>
                <SetDetail
                  set={set}
                  focus={zone === 'cards' ? focused : null}
                  menu={menu}
                  info={info}
                  onCard={steady.openCard}
                  onCardInfo={steady.openInfo}
                  onMenuChoose={steady.chooseMenuItem}
                  onAllDone={steady.markAllDone}
                  locale={locale}
                />
              </div>
            </div>
          </>
        )}
        <Footer inputMode={inputMode} layout={layout} />
      </div>
    </section>
  );
}

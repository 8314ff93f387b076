// The "Buy next" side panel beside the game: for the followed set, the best selection from the
// user's club with the swaps that raise the in-game score, or the cards worth buying. Only the
// panel's top strip takes the mouse, so the side switch and both tabs live there; the rest only
// shows and cannot be scrolled: when a set holds more than the window, the panel tightens its
// spacing, sets the cards in two columns and steps its type down until everything fits, and only
// past its smallest type draws fewer cards, with a line saying how many more there are. The list
// is kept between showings and loaded again when the core says it changed.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { currentLocale, formatCompact, formatNumber, translate as t } from '../i18n/index.js';
import { fitSteps } from '../shared/fitSteps.js';
import { cardClasses, rarityInfo } from '../shared/rarityTable.js';
import { coreApi } from '../shell/coreApi.js';
import { coreEvents } from '../shell/coreEvents.js';
import { keepSame } from '../shell/sameData.js';
import { useCoreEvent } from '../shell/hooks.js';
import {
  bestHeadline,
  buyTab,
  cardsToPutIn,
  DENSE_CARDS,
  FOOTER_TAGS,
  firstOwnerKnown,
  orderedBestCards,
  otherSide,
  shownTab,
  signedGain,
  SPLIT_ROWS,
} from './missing/logic.js';
import { cardName, Gem, Points } from './overlay/Cards.jsx';

/** @typedef {import('../shell/coreTypes').ShoppingList} ShoppingList */
/** @typedef {import('../shell/coreTypes').SetCard} SetCard */

const ratingText = (card) => (typeof card.rating === 'number' ? String(card.rating) : '?');

function RatingBadge({ card }) {
  return (
    <span class={`rating-badge ${cardClasses(card)}`} title={rarityInfo(card.rareflag).name ?? undefined}>
      {ratingText(card)}
    </span>
  );
}

/** Points with the gem, compact as a card's points and gains are written; the set's total is written whole (Points). */
function GemPoints({ value, sign = '' }) {
  return (
    <span class="points">
      <Gem />
      {sign}
      {formatCompact(value)}
    </span>
  );
}

/** The line that ends a list drawn short: how many cards the window had no room for. */
function MoreCards({ count }) {
  return <li class="more-cards">{t('missing.more', { count })}</li>;
}

function SideSwitch({ side, onSwitch }) {
  return (
    <div class="side-switch" role="group" title={t('missing.sideHint')} aria-label={t('missing.sideHint')}>
      {['left', 'right'].map((name) => (
        <button
          type="button"
          key={name}
          class={`side-button${side === name ? ' is-current' : ''}`}
          aria-pressed={side === name ? 'true' : 'false'}
          data-side={name}
          onClick={onSwitch}
        >
          {t(`settings.${name}`)}
        </button>
      ))}
    </div>
  );
}

function SwapCard({ card }) {
  return (
    <span class="swap-card">
      <RatingBadge card={card} />
      <span class="swap-name">{cardName(card)}</span>
    </span>
  );
}

/** The best tab; `limit`: how many of its cards there is room for (null: all). */
export function BestSelectionTab({ list, best, limit = null }) {
  const out = cardsToPutIn(best);
  const dense = best.cards.length >= DENSE_CARDS;
  const headline = bestHeadline(best);
  const tags = best.tags.slice(0, FOOTER_TAGS);
  const cards = orderedBestCards(best);
  const shown = limit === null ? cards : cards.slice(0, limit);
  return (
    <div class={`missing-tab best-tab${dense ? ' is-dense' : ''}`}>
      <div class="missing-head">
        <span class="kicker">{t('best.tab')}</span>
        <h2>{list.name}</h2>
        <div class="missing-total">
          <Points value={best.total} />
          <span class="missing-split">{t('best.split', { base: best.base, bonus: best.bonus })}</span>
        </div>
      </div>
      <p class={`best-headline tone-${headline.tone}`}>{t(headline.key, headline.values)}</p>
      {best.swaps.length > 0 && (
        <section class="best-swaps">
          <h3>{best.swaps.length === 1 ? t('best.swapsTitleOne') : t('best.swapsTitle', { count: best.swaps.length })}</h3>
          <ul>
            {best.swaps.map((swap, index) => (
              <li key={index} class="swap-line">
                {swap.out ? <SwapCard card={swap.out} /> : <span class="swap-open">{t('best.swapOpen')}</span>}
                <span class="swap-arrow" aria-hidden="true">
                  →
                </span>
                <SwapCard card={swap.into} />
                <span class={`swap-gain${swap.gain > 0 ? ' is-up' : swap.gain < 0 ? ' is-down' : ''}`}>
                  {signedGain(swap.gain, formatNumber)}
                </span>
              </li>
            ))}
          </ul>
          <p class="missing-hint">{t('best.swapsHow')}</p>
        </section>
      )}
      <ul class={`best-cards fit-list${dense ? ' can-split' : ''}`}>
        {shown.map(({ card, in_selection: inSelection }, index) => {
          // Both marks need the in-game selection: without it (null) a card has neither.
          const putIn = inSelection === false;
          return (
            <li key={index} class={`best-card${putIn ? ' is-put-in' : ''}`} style={{ '--i': index }}>
              <RatingBadge card={card} />
              <span class="best-name">{cardName(card)}</span>
              {!dense && card.position && <span class="best-position">{card.position}</span>}
              {firstOwnerKnown(card.first_owner) && (
                <span class="fo-one" title={t('best.firstOwner')}>
                  1
                </span>
              )}
              <GemPoints value={card.score} />
              {dense ? (
                putIn && (
                  <span class="best-mark" aria-label={t('best.putIn')}>
                    ▶
                  </span>
                )
              ) : putIn ? (
                <span class="best-mark">{t('best.putIn')}</span>
              ) : (
                inSelection === true && (
                  <span class="best-mark is-in" aria-hidden="true">
                    ✓
                  </span>
                )
              )}
            </li>
          );
        })}
        {shown.length < cards.length && <MoreCards count={cards.length - shown.length} />}
      </ul>
      <footer class="missing-foot">
        {tags.length > 0 && (
          <ul class="best-tags">
            {tags.map((tag) => {
              const key = `tag.${tag.id}`;
              const label = t(key);
              return (
                <li key={tag.id}>
                  {label === key ? tag.name : label} +{formatCompact(tag.bonus)}
                </li>
              );
            })}
          </ul>
        )}
        {dense && out > 0 && <p class="missing-hint">{t('best.denseKey', { count: out })}</p>}
        <p class="missing-hint">{out > 0 ? t('best.howTo') : t('best.note', { slots: list.slots })}</p>
      </footer>
    </div>
  );
}

/** The buy tab; `limit`: how many of its rows there is room for (null: all it lists). */
export function BuyNextTab({ list, limit = null }) {
  const { rows, anyGot, sub, isBest } = buyTab(list);
  const shown = limit === null ? rows : rows.slice(0, limit);
  return (
    <div class="missing-tab buy-tab">
      <div class="missing-head">
        <span class="kicker">{t('missing.title')}</span>
        <h2>{list.name}</h2>
        <p class="missing-sub">{t('missing.sub', sub)}</p>
        {isBest && <p class="best-headline tone-fine">{t('best.isBest')}</p>}
      </div>
      {rows.length === 0 ? (
        <p class="missing-complete">{t('missing.complete')}</p>
      ) : (
        <ul class={`buy-rows fit-list${rows.length >= SPLIT_ROWS ? ' can-split' : ''}`}>
          {shown.map((entry, index) => (
            <li
              key={index}
              class={`buy-row${entry.got ? ' is-got' : ''}${entry.gain > 0 ? '' : ' is-flat'}`}
              style={{ '--i': index }}
            >
              <RatingBadge card={entry.card} />
              <span class="buy-name">{cardName(entry.card)}</span>
              {entry.card.position && <span class="best-position">{entry.card.position}</span>}
              {entry.gain > 0 ? <GemPoints value={entry.gain} sign="+" /> : <span class="buy-flat">–</span>}
              {entry.got && (
                <span class="buy-got">✓ {entry.got_source === 'pack' ? t('missing.gotPack') : t('missing.got')}</span>
              )}
            </li>
          ))}
          {shown.length < rows.length && <MoreCards count={rows.length - shown.length} />}
        </ul>
      )}
      <footer class="missing-foot">
        {anyGot && <p class="missing-hint">✓ {t('missing.gotHint')}</p>}
        <p class="missing-hint">{t('missing.note')}</p>
      </footer>
    </div>
  );
}

/** How many steps the panel may tighten by (spacing, two columns for a long list, smaller type twice). */
export const PANEL_FIT_STEPS = 4;

/**
 * Fits the panel's body to its window (see the top of the file). Answers the body's ref and how
 * many cards of the shown list there is room for (null: all).
 */
function usePanelFit(list, tab) {
  const body = useRef(/** @type {HTMLDivElement | null} */ (null));
  // A new window size, or faces that finished loading, measure again from the full list.
  const [measure, setMeasure] = useState(0);
  useEffect(() => {
    const again = () => setMeasure((n) => n + 1);
    window.addEventListener('resize', again);
    document.fonts?.addEventListener('loadingdone', again);
    return () => {
      window.removeEventListener('resize', again);
      document.fonts?.removeEventListener('loadingdone', again);
    };
  }, []);
  const locale = currentLocale();
  const [limit, setLimit] = useState(/** @type {{ list: object, tab: string, locale: string, measure: number, count: number } | null} */ (null));
  const count = limit && limit.list === list && limit.tab === tab && limit.locale === locale && limit.measure === measure ? limit.count : null;

  useLayoutEffect(() => {
    const element = body.current;
    if (!element) return;
    const overflows = () => element.scrollHeight > element.clientHeight + 1;
    // A list drawn short is already at the smallest type.
    if (count === null) fitSteps(element, PANEL_FIT_STEPS, overflows);
    else element.dataset.fit = String(PANEL_FIT_STEPS);
    const cards = [...(element.querySelector('.fit-list')?.children ?? [])].filter((item) => !item.classList.contains('more-cards'));
    if (!list || !overflows() || cards.length === 0) return;
    // Drop as many lines of cards as the overflow (and the line that says so) take.
    const grid = getComputedStyle(/** @type {HTMLElement} */ (cards[0].parentElement));
    const columns = grid.gridTemplateColumns.split(' ').length;
    const line = cards[0].getBoundingClientRect().height + (parseFloat(grid.rowGap) || 0);
    const over = element.scrollHeight - element.clientHeight + (count === null ? line : 0);
    const lines = Math.max(1, Math.ceil(over / line));
    setLimit({ list, tab, locale, measure, count: Math.max(0, cards.length - lines * columns) });
  });
  return { body, limit: count };
}

export function MissingView() {
  const [list, setList] = useState(/** @type {ShoppingList | null} */ (null));
  const [loading, setLoading] = useState(true);
  const [side, setSide] = useState('left');
  const [choice, setChoice] = useState(/** @type {{ key: string, tab: string } | null} */ (null));
  const live = useRef(true);

  // A failed call keeps the list shown; either way the loading ends.
  const load = useCallback(() => {
    coreApi.shoppingList().then(
      (answer) => live.current && setList(keepSame(answer ?? null)),
      () => {},
    ).finally(() => live.current && setLoading(false));
  }, []);

  useEffect(() => {
    live.current = true;
    load();
    coreApi.uiPrefs().then((prefs) => live.current && prefs?.missing_side && setSide(prefs.missing_side), () => {});
    const onVisible = () => document.visibilityState === 'visible' && load();
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      live.current = false;
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [load]);

  useCoreEvent(coreEvents.onMissingSet, load);
  useCoreEvent(coreEvents.onGalleryUpdated, () => document.visibilityState === 'visible' && load());
  useCoreEvent(coreEvents.onSyncDone, load);
  useCoreEvent(coreEvents.onMissingVisible, (visible) => {
    if (visible !== true) return;
    setChoice(null);
    load();
  });

  const switchSide = () => {
    coreApi.setMissingSide(otherSide(side)).then(
      (prefs) => live.current && prefs?.missing_side && setSide(prefs.missing_side),
      () => {},
    );
  };

  const tab = shownTab(list, choice);
  const choose = (next) => list && setChoice({ key: list.key, tab: next });
  const fit = usePanelFit(list, tab);

  let body;
  if (!list) {
    body = <p class="missing-empty">{loading ? t('progress.calculating') : t('missing.empty')}</p>;
  } else if (tab === 'best' && list.best) {
    body = <BestSelectionTab list={list} best={list.best} limit={fit.limit} />;
  } else {
    body = <BuyNextTab list={list} limit={fit.limit} />;
  }

  return (
    <aside class="view-root missing" data-side={side} data-tab={list ? tab : 'none'}>
      <div class="missing-panel">
        <div class="missing-top">
          <div class="missing-bar">
            <span class="missing-brand">Kestavo</span>
            <SideSwitch side={side} onSwitch={switchSide} />
          </div>
          <div class="missing-tabs" role="tablist" aria-label={t('best.tabs')}>
            <button
              type="button"
              role="tab"
              class={`missing-tab-button${tab === 'best' && list ? ' is-current' : ''}`}
              aria-selected={tab === 'best' && list ? 'true' : 'false'}
              disabled={!list?.best}
              onClick={() => choose('best')}
            >
              {t('best.tab')}
            </button>
            <button
              type="button"
              role="tab"
              class={`missing-tab-button${tab === 'buy' && list ? ' is-current' : ''}`}
              aria-selected={tab === 'buy' && list ? 'true' : 'false'}
              disabled={!list}
              onClick={() => choose('buy')}
            >
              {t('missing.title')}
            </button>
          </div>
        </div>
        <div class="missing-body" ref={fit.body}>
          {body}
        </div>
      </div>
    </aside>
  );
}

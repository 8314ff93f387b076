// Cards as the overlay draws them: the lineup's and the missing cards' mini cards, the small
// chips of a selection, and the menu and info a card opens. Names come from the Web App and
// from the game's screen: they are only ever text (attributes and text nodes), never markup.
import { translate as t, formatNumber } from '../../i18n/index.js';
import { cardClasses, rarityInfo } from '../../shared/rarityTable.js';
import { foMark, MENU_ITEMS, menuCurrent } from './logic.js';

/** @typedef {import('../../shell/coreTypes').SetCard} SetCard */

/** The points symbol: a cut gem, drawn inline. */
export function Gem() {
  return (
    <svg class="gem" viewBox="0 0 16 16" aria-hidden="true">
      <path d="M4 2.5h8l3 4-7 8-7-8z" class="gem-body" />
      <path d="M1 6.5h14M6 2.5 5 6.5l3 8 3-8-1-4" class="gem-cut" />
    </svg>
  );
}

/** Points with the gem, after `sign` ("+" for a gain). */
export function Points({ value, sign = '', class: className = '' }) {
  return (
    <span class={`points ${className}`}>
      <Gem />
      {sign}
      {formatNumber(value)}
    </span>
  );
}

/** A card's name, or the slot it fills when only its slot is known, or "?". */
export function cardName(/** @type {SetCard} */ card) {
  if (card.name) return card.name;
  if (typeof card.slot === 'number') return t('swaps.slot', { n: card.slot + 1 });
  return '?';
}

const rating = (card) => (typeof card.rating === 'number' ? String(card.rating) : '?');

/** The tooltip of a card: its version's name and its first-owner state. */
function cardTitle(card, ghost) {
  const parts = [rarityInfo(card.rareflag).name, ghost ? t('overlay.info.missing') : t(`overlay.fo.${card.first_owner}`)];
  return parts.filter(Boolean).join(' · ');
}

/**
 * A card of the lineup or of the most valuable missing ones (ghost), with what it has open
 * (`children`), for a cell of a card grid. `onOpen` runs on a click, `onInfo` on a right click;
 * both get the card's element.
 */
export function MiniCard({ card, ghost = false, focusKey, focused, onOpen, onInfo, children }) {
  const mark = ghost ? '' : foMark(card.first_owner);
  const label = [
    cardName(card),
    [rating(card), card.position].filter(Boolean).join(' '),
    t('overlay.cardPoints', { points: card.score }),
    ghost ? t('overlay.info.missing') : t(`overlay.fo.${card.first_owner}`),
  ].join(', ');
  return (
    <>
      <button
        type="button"
        class={`mini-card ${cardClasses(card)}${ghost ? ' is-ghost' : ''}${focused ? ' is-focused' : ''}`}
        data-focus-key={focusKey}
        title={cardTitle(card, ghost)}
        aria-label={label}
        onClick={(event) => onOpen?.(event.currentTarget)}
        onContextMenu={(event) => {
          event.preventDefault();
          event.stopPropagation();
          onInfo?.(event.currentTarget);
        }}
      >
        <span class="mini-top">
          <span class="mini-rating">{rating(card)}</span>
          <span class="mini-position">{card.position ?? ''}</span>
          {mark && <span class={`fo-mark fo-${card.first_owner}`}>{mark}</span>}
        </span>
        <span class="mini-name">{cardName(card)}</span>
        <Points value={card.score} class="mini-points" />
      </button>
      {children}
    </>
  );
}

/** A small chip of a card in a selection, marked when the card goes in. */
export function CardChip({ card, putIn = false }) {
  const mark = foMark(card.first_owner);
  return (
    <span class={`card-chip ${cardClasses(card)}${putIn ? ' is-put-in' : ''}`}>
      <span class="chip-rating">{rating(card)}</span>
      <span class="chip-name">{cardName(card)}</span>
      <Points value={card.score} />
      {mark && <span class={`fo-mark fo-${card.first_owner}`}>{mark}</span>}
      {putIn && <span class="chip-put-in">{t('best.putIn')}</span>}
    </span>
  );
}

/** The card menu: first owner, purchased or back, with the focused item lit. */
export function CardMenu({ card, focusedIndex, left, onChoose }) {
  const current = menuCurrent(card.first_owner);
  return (
    <div class={`card-popup card-menu${left ? ' opens-left' : ''}`} role="menu" aria-label={cardName(card)}>
      <div class="popup-title">{cardName(card)}</div>
      {MENU_ITEMS.map(({ item, mark }, index) => (
        <button
          type="button"
          role="menuitem"
          key={item}
          class={`menu-item${index === focusedIndex ? ' is-focused' : ''}${current === item ? ' is-current' : ''}`}
          aria-current={current === item ? 'true' : undefined}
          onClick={(event) => {
            event.stopPropagation();
            onChoose(item);
          }}
        >
          <span class="menu-mark" aria-hidden="true">
            {mark}
          </span>
          {t(`overlay.menu.${item}`)}
        </button>
      ))}
    </div>
  );
}

const LEGEND = ['scanned', 'known', 'manual', 'manual_no'];

/** What a card is: its name, version, first-owner state and the legend of the marks. */
export function CardInfo({ card, ghost, left }) {
  const rarity = rarityInfo(card.rareflag).name;
  return (
    <div class={`card-popup card-info${left ? ' opens-left' : ''}`} role="dialog" aria-label={cardName(card)}>
      <div class="popup-title">{cardName(card)}</div>
      {(rarity || card.holo) && (
        <div class="info-rarity">{[rarity, card.holo ? t('overlay.info.holo') : null].filter(Boolean).join(' · ')}</div>
      )}
      <div class="info-state">{ghost ? t('overlay.info.missing') : t(`overlay.fo.${card.first_owner}`)}</div>
      {!ghost && (
        <ul class="info-legend">
          {LEGEND.map((state) => (
            <li key={state} class={state === card.first_owner ? 'is-own' : ''}>
              <span class={`fo-mark fo-${state}`}>{foMark(state) || '–'}</span>
              <span>{t(`overlay.fo.${state}`)}</span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

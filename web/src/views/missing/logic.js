// The rules of the "Buy next" side panel as plain functions: which tab a set opens on, the best
// tab's headline, the order of its cards, the swaps' signed gains, and what the buy tab lists.

/** @typedef {import('../../shell/coreTypes').ShoppingList} ShoppingList */
/** @typedef {import('../../shell/coreTypes').BestSelection} BestSelection */

/** The buy tab lists at most this many entries. */
export const BUY_ROWS = 18;
/** A best selection of this many cards or more is drawn dense. */
export const DENSE_CARDS = 16;
/**
 * A buy list of this many rows may be set in two columns when the window is short of room (a
 * best selection may when it is drawn dense); shorter lists, and rows that carry positions and
 * "Put in", stay in one column, where their names have room.
 */
export const SPLIT_ROWS = 10;
/** The best tab's footer lists at most this many bonus tags. */
export const FOOTER_TAGS = 6;

/** The tab a set opens on: "best" or "buy". */
export function defaultMissingTab(/** @type {ShoppingList} */ list) {
  const best = list?.best;
  if (!best || !best.cards?.length) return 'buy';
  if (typeof best.gain === 'number') return best.gain > 0 ? 'best' : 'buy';
  return list.collected >= list.slots ? 'best' : 'buy';
}

/** The tab shown: the user's choice when it was made for this set, else the set's default. */
export function shownTab(list, choice) {
  if (!list) return 'buy';
  const tab = choice && choice.key === list.key ? choice.tab : defaultMissingTab(list);
  // Without a best selection only the buy tab can be drawn.
  return tab === 'best' && list.best ? 'best' : 'buy';
}

/** The cards to put in: those of the best selection that are not in the selection in-game. */
export function cardsToPutIn(/** @type {BestSelection} */ best) {
  return best.cards.filter((entry) => entry.in_selection === false).length;
}

/**
 * The best tab's headline as {key, values, tone}: tone "gain" (an improvement), "fine" or
 * "plain".
 */
export function bestHeadline(/** @type {BestSelection} */ best) {
  const out = cardsToPutIn(best);
  const ingame = typeof best.ingame === 'number' ? best.ingame : null;
  if (typeof best.gain === 'number' && best.gain > 0) {
    return { key: 'best.gain', values: { gain: best.gain, ingame: ingame ?? 0, count: out }, tone: 'gain' };
  }
  if (best.gain === 0) return { key: 'best.isBest', values: {}, tone: 'fine' };
  if (ingame !== null) {
    return best.total > ingame
      ? { key: 'best.estimate', values: { ingame, gain: best.total - ingame }, tone: 'plain' }
      : { key: 'best.unproven', values: { ingame }, tone: 'fine' };
  }
  if (out > 0) return { key: 'best.fillIn', values: { count: out }, tone: 'plain' };
  return { key: 'best.openSet', values: {}, tone: 'plain' };
}

/**
 * A swap's gain with its sign: "+35", "−120" (a minus sign), "±0".
 * @param {number} gain
 * @param {(value: number) => string} [format]
 */
export function signedGain(gain, format = String) {
  const sign = gain > 0 ? '+' : gain < 0 ? '−' : '±';
  return sign + format(Math.abs(gain));
}

/** The best selection's cards, those to put in first, each keeping its order otherwise. */
export function orderedBestCards(/** @type {BestSelection} */ best) {
  const putIn = best.cards.filter((entry) => entry.in_selection === false);
  const rest = best.cards.filter((entry) => entry.in_selection !== false);
  return [...putIn, ...rest];
}

/** Whether a card's first-owner state is known (seen in the club, marked by the user or read in-game). */
export function firstOwnerKnown(state) {
  return state === 'known' || state === 'manual' || state === 'scanned';
}

/** The buy tab's rows, whether any entry (not only those shown) was got, and the set's count line. */
export function buyTab(/** @type {ShoppingList} */ list) {
  return {
    rows: list.entries.slice(0, BUY_ROWS),
    anyGot: list.entries.some((entry) => entry.got),
    sub: { collected: Math.min(list.collected, list.slots), slots: list.slots, missing: list.missing },
    isBest: list.best?.gain === 0,
  };
}

/** The other side of the screen. */
export const otherSide = (side) => (side === 'right' ? 'left' : 'right');

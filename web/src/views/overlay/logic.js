// The overlay's rules that need no page: which categories and sets show, what a set's detail
// says, and how an action (a key or a controller button) moves through the view. The view
// carries the decisions out; the rules stay here so they can be tested as tables.

import { translate as t } from '../../i18n/index.js';
import { sameId } from '../../shell/exactJson.js';

/** @typedef {import('../../shell/coreTypes').GalleryCategory} GalleryCategory */
/** @typedef {import('../../shell/coreTypes').SetSummary} SetSummary */
/** @typedef {import('../../shell/coreTypes').SetCard} SetCard */

const CATEGORY_NAMES = { leagues: 'overlay.leagues', rarities: 'overlay.rarities' };

/** A category's tab name: the leagues and the rarities in the language in force, any other (a league's own) by its name. */
export const categoryName = (/** @type {GalleryCategory} */ category) =>
  CATEGORY_NAMES[category.key] ? t(CATEGORY_NAMES[category.key]) : category.name;

/** Whether a set shows: it has cards the club could hold, or it is not tracked (yet). */
export const setShows = (set) => set.total > 0 || !set.tracked;

/**
 * The categories that show, each with only its showing sets, in the overview's order: those
 * with at least one showing set (so a category of untracked sets alone still shows).
 */
export function shownCategories(/** @type {GalleryCategory[] | null | undefined} */ overview) {
  if (!Array.isArray(overview)) return [];
  return overview
    .map((category) => ({ ...category, sets: (category.sets ?? []).filter(setShows) }))
    .filter((category) => category.sets.length > 0);
}

/**
 * The category and set on show: the chosen ones where they show, else the first category and
 * the shown category's first set. Both null when nothing shows.
 */
export function pickShown(categories, chosenCategory, chosenSet) {
  const category = categories.find((c) => c.key === chosenCategory) ?? categories[0] ?? null;
  if (!category) return { category: null, set: null };
  const set = category.sets.find((s) => s.key === chosenSet) ?? category.sets[0] ?? null;
  return { category, set };
}

/**
 * Where a wanted set is: its category among the shown ones first, else among all. Null when no
 * category holds it.
 */
export function findWanted(shown, overview, key) {
  const holds = (category) => (category.sets ?? []).some((set) => set.key === key);
  const category = shown.find(holds) ?? (Array.isArray(overview) ? overview.find(holds) : null);
  return category ? { category: category.key, set: key } : null;
}

const capped = (set) => Math.min(set.collected, set.slots);

/**
 * What the game's set list showed that the set can still gain after a regrade in game: cards
 * that can still be placed and points above the listed score. Null when there is nothing.
 */
export function regradeHint(/** @type {SetSummary} */ set) {
  if (!set.tracked || !set.listed) return null;
  const filled = set.listed.filled?.[0];
  const cards = typeof filled === 'number' ? Math.max(0, capped(set) - filled) : 0;
  const listed = set.listed.score;
  const points = typeof listed === 'number' ? Math.max(0, set.score - listed) : 0;
  return cards > 0 || points > 0 ? { cards, points } : null;
}

/** The score panel's label and tooltip keys. */
export function scoreLabel(/** @type {SetSummary} */ set) {
  const total = set.ingame?.total;
  const label =
    typeof total === 'number' && set.score > total
      ? 'overlay.scoreBest'
      : set.ingame?.verified
        ? 'overlay.scoreIngame'
        : 'overlay.totalScore';
  return { label, hint: set.from_ingame ? 'overlay.fromIngame' : 'overlay.bestNote' };
}

/** The note under the score: what the set still needs. {key, values}. */
export function scoreNote(/** @type {SetSummary} */ set) {
  if (!set.tracked) return { key: 'overlay.notTracked' };
  if (capped(set) < set.slots) return { key: 'overlay.toComplete', values: { count: set.slots - capped(set), slots: set.slots } };
  if (!set.grade) return { key: 'overlay.gradeUnknown' };
  if (set.grade.next) return { key: 'overlay.toNextGrade', values: { points: set.grade.points_to_next, grade: set.grade.next.grade } };
  return { key: 'overlay.maxGrade' };
}

/** Points the best selection adds to what the game shows (0 when the game's total is unknown). */
export function gap(/** @type {SetSummary} */ set) {
  const total = set.ingame?.total;
  return typeof total === 'number' ? Math.max(0, set.score - total) : 0;
}

/**
 * The steps of "Read in-game", each {state: 'done' | 'warn' | 'todo', key, values}; null when
 * the set shows none (untracked, or nothing collected).
 */
export function inGameSteps(/** @type {SetSummary} */ set) {
  if (!set.tracked || set.collected <= 0) return null;
  const steps = [];
  const ingame = set.ingame;
  const points = gap(set);
  if (!ingame) steps.push({ state: 'todo', key: 'ingame.step.open', values: { set: set.name } });
  else if (ingame.verified) steps.push({ state: 'done', key: 'ingame.step.read', values: { points: ingame.total ?? '–' } });
  else steps.push({ state: 'warn', key: 'ingame.step.unclear' });
  if (ingame?.user_swapped) steps.push({ state: 'warn', key: 'ingame.step.userSwapped', values: { set: set.name } });
  if (ingame?.verified) {
    if (set.swaps.length > 0) {
      const values = { count: set.swaps.length, points };
      steps.push(ingame.exact ? { state: 'done', key: 'ingame.step.swapsReady', values } : { state: 'warn', key: 'ingame.step.swapsLikely', values });
    } else if (points > 0) {
      steps.push({ state: 'warn', key: 'ingame.step.unmatched' });
    } else {
      steps.push({ state: 'done', key: 'ingame.best' });
    }
  }
  return steps;
}

/** The def ids that go in with the swaps, each once. */
export function intoIds(/** @type {SetSummary} */ set) {
  const ids = [];
  for (const swap of set.swaps) if (!ids.some((id) => sameId(id, swap.into.def_id))) ids.push(swap.into.def_id);
  return ids;
}

/** The lineup for the best selection: the cards that go in first, the rest in lineup order. */
export function bestSelectionCards(/** @type {SetSummary} */ set) {
  const into = intoIds(set);
  const goesIn = (card) => into.some((id) => sameId(id, card.def_id));
  return [...set.lineup.filter(goesIn), ...set.lineup.filter((card) => !goesIn(card))].map((card) => ({ card, putIn: goesIn(card) }));
}

/** The ladder's steps with which are reached and which one is next. */
export function rewardSteps(/** @type {SetSummary} */ set) {
  const at = set.ladder.findIndex((step) => step.grade === set.grade?.grade);
  return set.ladder.map((step, index) => ({ step, reached: at >= 0 && index <= at, next: index === at + 1 }));
}

/** Empty lineup cells after the cards: the open slots, at most 30. */
export function emptyCells(/** @type {SetSummary} */ set) {
  return Math.min(30, Math.max(0, set.slots - set.lineup.length));
}

const MARKS = { known: '1', manual: '1', scanned: '1', unknown: '?', manual_no: '×' };

/** The first-owner mark drawn on a card ("" for none). */
export const foMark = (state) => MARKS[state] ?? '';

const TONE_IDS = {
  gold: [1, 7],
  position: [5, 10, 20, 21, 22, 23],
  special: [2, 12, 18, 19],
  silver: [11],
  bronze: [4],
};
const TONES = new Map(Object.entries(TONE_IDS).flatMap(([tone, ids]) => ids.map((id) => [id, tone])));

/** The colour family of a bonus tag's chip. */
export const tagTone = (id) => TONES.get(id) ?? 'composition';

/** The card menu's items, in order, with their marks. */
export const MENU_ITEMS = Object.freeze([
  { item: 'first_owner', mark: '1' },
  { item: 'purchased', mark: '×' },
  { item: 'back', mark: '‹' },
]);

const SAYS_NO = new Set(['manual_no', 'scanned_no', 'club_no']);
const SAYS_YES = new Set(['known', 'manual', 'scanned']);

/** The menu item that matches a card's state (null for none). */
export function menuCurrent(state) {
  if (SAYS_YES.has(state)) return 'first_owner';
  if (SAYS_NO.has(state)) return 'purchased';
  return null;
}

/** The menu item focused when the menu opens (an index into MENU_ITEMS). */
export const menuStart = (state) => (SAYS_NO.has(state) ? 1 : 0);

/** The width a card menu or card info takes beside its card. */
export const POPUP_ROOM = 170;

/** Whether a menu or info beside a card opens to its left: no room to its right. */
export const opensLeft = (cardRight, windowWidth) => cardRight + POPUP_ROOM > windowWidth;

/** The focus keys of a detail's elements. */
export const lineupKey = (card) => `l:${card.def_id}:${card.slot ?? ''}`;
export const missingKey = (card) => `m:${card.def_id}`;
export const ALL_DONE_KEY = 's:all';

/** Whether a lineup card opens the card menu: only a card the club record identifies. */
export const opensMenu = (card) => card.slot === null || card.slot === undefined;

/** The pixels the detail scrolls by for a "pad-scroll" value (a positive value scrolls up). */
export const padScrollPixels = (value) => -Math.sign(value) * value * value * 30;

/** The overlay's actions by key (keys compared in lower case). */
const KEY_ACTIONS = {
  q: 'prev_category',
  e: 'next_category',
  arrowup: 'up',
  arrowdown: 'down',
  arrowleft: 'left',
  arrowright: 'right',
  enter: 'select',
  ' ': 'select',
  escape: 'back',
  backspace: 'back',
  i: 'info',
};

/** The action of a key, or null for a key the overlay leaves alone. */
export const keyAction = (key) => KEY_ACTIONS[String(key).toLowerCase()] ?? null;

/**
 * What an action does, by the first rule that applies. `s`: {menuOpen, infoOpen, zone
 * ('list' | 'cards'), focused (a focus key or null)}. Answers one of
 *   {do: 'category', step: ±1}            {do: 'menu-move', step: ±1}   {do: 'menu-choose'}
 *   {do: 'menu-close'}                    {do: 'info-close'}            {do: 'info-open'}
 *   {do: 'zone-list'}                     {do: 'click'}                 {do: 'move', direction}
 *   {do: 'set', step: ±1}                 {do: 'enter-cards'}           {do: 'hide'}
 *   {do: 'none'}
 * with closeInfo: true where an open card info closes first.
 */
export function decideAction(s, action) {
  if (action === 'prev_category' || action === 'next_category') return { do: 'category', step: action === 'prev_category' ? -1 : 1 };
  if (s.menuOpen) {
    if (action === 'up' || action === 'down') return { do: 'menu-move', step: action === 'up' ? -1 : 1 };
    if (action === 'select') return { do: 'menu-choose' };
    if (action === 'back' || action === 'left') return { do: 'menu-close' };
    return { do: 'none' };
  }
  if (s.zone === 'cards' && action === 'info') {
    if (s.focused === ALL_DONE_KEY) return { do: 'none' };
    return s.infoOpen || s.focused === null ? { do: 'info-close' } : { do: 'info-open' };
  }
  const closeInfo = s.infoOpen;
  if (closeInfo && action === 'back') return { do: 'info-close' };
  const then = (decision) => (closeInfo ? { ...decision, closeInfo } : decision);
  if (s.zone === 'cards') {
    if (action === 'back') return then({ do: 'zone-list' });
    if (action === 'select') return then({ do: 'click' });
    if (action === 'up' || action === 'down' || action === 'left' || action === 'right') return then({ do: 'move', direction: action });
    return then({ do: 'none' });
  }
  if (action === 'up' || action === 'down') return then({ do: 'set', step: action === 'up' ? -1 : 1 });
  if (action === 'select' || action === 'right') return then({ do: 'enter-cards' });
  if (action === 'back') return then({ do: 'hide' });
  return then({ do: 'none' });
}

/**
 * The element the focus moves to from `from` (an index into `boxes`, each {left, top, width,
 * height}) in a direction: the index of the cheapest candidate, or null when there is none.
 * Left and right stay in the focused element's row (centres less than half its height apart);
 * up and down take elements whose centres lie more than half a height above or below, at 4
 * times the vertical distance plus the horizontal one. Ties go to the first in document order.
 */
export function moveToNearest(boxes, from, direction) {
  const origin = boxes[from];
  const cx = origin.left + origin.width / 2;
  const cy = origin.top + origin.height / 2;
  const half = origin.height / 2;
  let best = null;
  let bestCost = Infinity;
  boxes.forEach((box, index) => {
    if (index === from) return;
    const x = box.left + box.width / 2;
    const y = box.top + box.height / 2;
    const dx = Math.abs(x - cx);
    const dy = Math.abs(y - cy);
    let cost;
    if (direction === 'left' || direction === 'right') {
      if (dy >= half) return;
      if (direction === 'left' ? x >= cx : x <= cx) return;
      cost = dx;
    } else {
      if (direction === 'up' ? !(y < cy - half) : !(y > cy + half)) return;
      cost = 4 * dy + dx;
    }
    if (cost < bestCost) {
      best = index;
      bestCost = cost;
    }
  });
  return best;
}

/** The shown category `step` places away, wrapping around. */
export function stepCategory(categories, currentKey, step) {
  if (categories.length === 0) return null;
  const at = Math.max(0, categories.findIndex((c) => c.key === currentKey));
  return categories[(at + step + categories.length) % categories.length].key;
}

/** The set `step` places away in the category, stopping at either end. */
export function stepSet(sets, currentKey, step) {
  if (sets.length === 0) return null;
  const at = Math.max(0, sets.findIndex((s) => s.key === currentKey));
  return sets[Math.min(sets.length - 1, Math.max(0, at + step))].key;
}

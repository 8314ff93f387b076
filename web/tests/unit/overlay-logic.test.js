// The overlay's rules as tables: what shows, what a set's detail says, and where an action goes.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { translate } from '../../src/i18n/index.js';
import { parseExactJson } from '../../src/shell/exactJson.js';
import {
  bestSelectionCards,
  decideAction,
  emptyCells,
  findWanted,
  foMark,
  inGameSteps,
  keyAction,
  lineupKey,
  menuCurrent,
  menuStart,
  moveToNearest,
  opensLeft,
  opensMenu,
  padScrollPixels,
  pickShown,
  regradeHint,
  rewardSteps,
  scoreLabel,
  scoreNote,
  shownCategories,
  stepCategory,
  stepSet,
  tagTone,
} from '../../src/views/overlay/logic.js';
import { setCard, setSummary } from '../support/overlaySets.js';

const set = setSummary;
const keys = (categories) => categories.map((c) => [c.key, c.sets.map((s) => s.key)]);

describe('shown categories and sets', () => {
  const category = (key, sets) => ({ key, name: key, sets });
  it.each([
    ['a set with cards shows, tracked sets without cards do not', [category('a', [set({ key: 'x', total: 0 }), set({ key: 'y', total: 2 })])], [['a', ['y']]]],
    ['every set tracked and without cards: nothing', [category('a', [set({ key: 'x', total: 0 })]), category('b', [set({ key: 'y', total: 0 })])], []],
    ['a category of untracked sets alone still shows', [category('a', [set({ key: 'x', total: 0, tracked: false })])], [['a', ['x']]]],
    ['order kept', [category('b', [set({ key: 'y' })]), category('a', [set({ key: 'x' })])], [['b', ['y']], ['a', ['x']]]],
    ['no overview yet', null, []],
  ])('%s', (_, overview, shown) => {
    expect(keys(shownCategories(overview))).toEqual(shown);
  });

  it('falls back to the first category and set, and finds a wanted set among all categories', () => {
    const hidden = set({ key: 'h', total: 0 });
    const overview = [category('a', [set({ key: 'x' }), set({ key: 'y' })]), category('b', [set({ key: 'z' }), hidden])];
    const shown = shownCategories(overview);
    const pick = (c, s) => {
      const { category: cat, set: st } = pickShown(shown, c, s);
      return [cat?.key, st?.key];
    };
    expect(pick(null, null)).toEqual(['a', 'x']);
    expect(pick('b', null)).toEqual(['b', 'z']);
    expect(pick('a', 'y')).toEqual(['a', 'y']);
    expect(pick('a', 'z')).toEqual(['a', 'x']);
    expect(pick('gone', 'y')).toEqual(['a', 'y']);
    expect(pickShown([], 'a', 'x')).toEqual({ category: null, set: null });
    expect(findWanted(shown, overview, 'z')).toEqual({ category: 'b', set: 'z' });
    // A set the filter hides: its category is chosen; the view then shows that category's first set.
    expect(findWanted(shown, overview, 'h')).toEqual({ category: 'b', set: 'h' });
    expect(pick('b', 'h')).toEqual(['b', 'z']);
    expect(findWanted(shown, overview, 'nowhere')).toBeNull();
  });

  it.each([
    [['a', 'b', 'c'], 'a', -1, 'c'],
    [['a', 'b', 'c'], 'c', 1, 'a'],
    [['a', 'b', 'c'], 'b', 1, 'c'],
  ])('categories %o from %s by %i: %s', (names, from, step, to) => {
    expect(stepCategory(names.map((key) => ({ key })), from, step)).toBe(to);
  });

  it.each([
    ['x', 1, 'y'],
    ['z', 1, 'z'],
    ['x', -1, 'x'],
  ])('sets from %s by %i: %s (no wrapping)', (from, step, to) => {
    expect(stepSet([{ key: 'x' }, { key: 'y' }, { key: 'z' }], from, step)).toBe(to);
  });
});

describe("a set's detail", () => {
  const listed = (score, filled) => ({ score, filled, at: 0 });
  it.each([
    ['untracked', { tracked: false, listed: listed(100, [1, 15]) }, null],
    ['no listed reading', { listed: null }, null],
    ['cards to place', { collected: 5, listed: listed(null, [3, 15]) }, { cards: 2, points: 0 }],
    ['collected capped at slots', { collected: 40, slots: 15, listed: listed(null, [14, 15]) }, { cards: 1, points: 0 }],
    ['points above the listed score', { score: 900, listed: listed(700, null) }, { cards: 0, points: 200 }],
    ['both', { collected: 6, score: 900, listed: listed(700, [4, 15]) }, { cards: 2, points: 200 }],
    ['nothing more', { collected: 3, score: 300, listed: listed(300, [3, 15]) }, null],
    ['the list shows more', { collected: 3, score: 300, listed: listed(500, [9, 15]) }, null],
  ])('regradeHint: %s', (_, over, hint) => {
    expect(regradeHint(set(over))).toEqual(hint);
  });

  const ingame = (over) => ({ total: 800, base: 800, bonus: 0, verified: true, slots: 5, identified: 5, ambiguous: 0, in_box: 0, user_swapped: false, seen_at: 0, exact: true, ...over });
  it.each([
    ['the best above the game', { score: 900, ingame: ingame({}) }, 'overlay.scoreBest', 'overlay.bestNote'],
    ['as the game read it', { score: 800, ingame: ingame({}) }, 'overlay.scoreIngame', 'overlay.bestNote'],
    ['from the game', { score: 800, from_ingame: true, ingame: ingame({ verified: false, total: null }) }, 'overlay.totalScore', 'overlay.fromIngame'],
    ['no reading', { score: 800 }, 'overlay.totalScore', 'overlay.bestNote'],
  ])('score label: %s', (_, over, label, hint) => {
    expect(scoreLabel(set(over))).toEqual({ label, hint });
  });

  const grade = (letter, next, points) => ({ grade: letter, next: next ? { grade: next, score: 0, tokens: 0 } : null, points_to_next: points });
  it.each([
    [{ tracked: false }, 'This set is not tracked yet.'],
    [{ collected: 12, slots: 15 }, '3 more of 15 to complete the set'],
    [{ collected: 15, slots: 15, grade: null }, 'Grade thresholds not verified for this set yet.'],
    [{ collected: 20, slots: 15, grade: grade('C', 'B', 1234) }, '1,234 pts to B'],
    [{ collected: 15, slots: 15, grade: grade('S', null, 0) }, 'Top grade reached'],
  ])('score note of %o', (over, text) => {
    const note = scoreNote(set(over));
    expect(translate(note.key, note.values, 'en')).toBe(text);
  });

  const swap = (into) => ({ out: setCard({ def_id: 1 }), into: setCard({ def_id: into }) });
  const steps = (over) => inGameSteps(set({ name: 'Heroes', ...over }))?.map((s) => `${s.state} ${translate(s.key, s.values, 'en')}`);
  it.each([
    ['untracked', { tracked: false }, undefined],
    ['nothing collected', { collected: 0 }, undefined],
    ['not read yet', {}, ['todo Open Heroes in the Gallery in-game – it is read automatically']],
    ['read, nothing better', { ingame: ingame({}), score: 800 }, ['done Set page read: 800 – same as in-game', 'done Your in-game lineup is already the best']],
    ['read without a total', { ingame: ingame({ total: null }) }, ['done Set page read: – – same as in-game', 'done Your in-game lineup is already the best']],
    ['unclear', { ingame: ingame({ verified: false }) }, ['warn Set page unclear (cards were moving) – stay on it a few seconds']],
    [
      'swaps, exact',
      { ingame: ingame({}), score: 950, swaps: [swap(2), swap(3)] },
      ['done Set page read: 800 – same as in-game', 'done Best selection below: put in 2 · +150'],
    ],
    [
      'swaps, not exact, marked done',
      { ingame: ingame({ exact: false, user_swapped: true }), score: 950, swaps: [swap(2)] },
      [
        'done Set page read: 800 – same as in-game',
        'warn Swaps marked as done – checked the next time you open Heroes in-game',
        'warn Probably better: put in 1 · about +150',
      ],
    ],
    [
      'better without swaps',
      { ingame: ingame({}), score: 950 },
      ['done Set page read: 800 – same as in-game', "warn A better selection exists, but a card on the set page isn't in your synced club yet – sync, then open the set again"],
    ],
  ])('InGameSteps: %s', (_, over, expected) => {
    expect(steps(over)).toEqual(expected);
  });

  it('puts the cards that go in first, matching large ids exactly', () => {
    const big = '18446744073709551614';
    const lineup = [setCard({ def_id: 5 }), setCard({ def_id: big, slot: 1, name: null }), setCard({ def_id: 7 }), setCard({ def_id: '18446744073709551613' })];
    const swaps = [{ out: setCard(), into: lineup[2] }, { out: setCard(), into: setCard({ def_id: big }) }, { out: setCard(), into: lineup[2] }];
    const order = bestSelectionCards(set({ lineup, swaps })).map(({ card, putIn }) => [String(card.def_id), putIn]);
    expect(order).toEqual([
      [big, true],
      ['7', true],
      ['5', false],
      ['18446744073709551613', false],
    ]);
    expect(lineupKey(lineup[1])).toBe(`l:${big}:1`);
    expect(lineupKey(lineup[0])).toBe('l:5:');
    expect(opensMenu(lineup[1])).toBe(false);
    expect(opensMenu(lineup[0])).toBe(true);
  });

  it.each([
    ['C', [true, true, false, false, false], 2],
    ['S', [true, true, true, true, true], -1],
    [null, [false, false, false, false, false], 0],
    ['X', [false, false, false, false, false], 0],
  ])('rewards with grade %s', (letter, reached, next) => {
    const ladder = ['D', 'C', 'B', 'A', 'S'].map((g, i) => ({ grade: g, score: i * 1000, tokens: i * 5 }));
    const steps = rewardSteps(set({ ladder, grade: letter ? { grade: letter, next: null, points_to_next: 0 } : null }));
    expect(steps.map((s) => s.reached)).toEqual(reached);
    expect(steps.findIndex((s) => s.next)).toBe(next);
  });

  it.each([
    [30, 12, 18],
    [60, 20, 30],
    [5, 5, 0],
    [5, 7, 0],
  ])('%i slots with %i cards: %i empty cells', (slots, cards, empty) => {
    expect(emptyCells(set({ slots, lineup: Array.from({ length: cards }, (_, i) => setCard({ def_id: i })) }))).toBe(empty);
  });

  it.each([
    ['known', '1', 'first_owner', 0],
    ['manual', '1', 'first_owner', 0],
    ['scanned', '1', 'first_owner', 0],
    ['unknown', '?', null, 0],
    ['manual_no', '×', 'purchased', 1],
    ['scanned_no', '', 'purchased', 1],
    ['club_no', '', 'purchased', 1],
    ['none', '', null, 0],
  ])('first owner %s: mark %j, menu item %s, focus starts at %i', (state, mark, current, start) => {
    expect(foMark(state)).toBe(mark);
    expect(menuCurrent(state)).toBe(current);
    expect(menuStart(state)).toBe(start);
  });

  it.each([
    [[1, 7], 'gold'],
    [[5, 10, 20, 21, 22, 23], 'position'],
    [[2, 12, 18, 19], 'special'],
    [[11], 'silver'],
    [[4], 'bronze'],
    [[3, 6, 8, 14, 15, 16, 17, 99], 'composition'],
  ])('tags %o are %s', (ids, tone) => {
    for (const id of ids) expect(tagTone(id)).toBe(tone);
  });
});

describe('actions', () => {
  it.each([
    ['q', 'prev_category'],
    ['E', 'next_category'],
    ['ArrowUp', 'up'],
    ['ArrowLeft', 'left'],
    ['Enter', 'select'],
    [' ', 'select'],
    ['Escape', 'back'],
    ['Backspace', 'back'],
    ['I', 'info'],
    ['x', null],
  ])('key %j is %s', (key, action) => {
    expect(keyAction(key)).toBe(action);
  });

  const list = { menuOpen: false, infoOpen: false, zone: 'list', focused: null };
  const cards = { ...list, zone: 'cards', focused: 'l:5:' };
  const menu = { ...cards, menuOpen: true };
  it.each([
    // 1: categories, whatever is open
    ['next_category', menu, { do: 'category', step: 1 }],
    ['prev_category', list, { do: 'category', step: -1 }],
    // 2: an open card menu takes every action
    ['up', menu, { do: 'menu-move', step: -1 }],
    ['down', menu, { do: 'menu-move', step: 1 }],
    ['select', menu, { do: 'menu-choose' }],
    ['back', menu, { do: 'menu-close' }],
    ['left', menu, { do: 'menu-close' }],
    ['right', menu, { do: 'none' }],
    ['info', menu, { do: 'none' }],
    // 3: info in the cards zone
    ['info', { ...cards, focused: 's:all' }, { do: 'none' }],
    ['info', cards, { do: 'info-open' }],
    ['info', { ...cards, infoOpen: true }, { do: 'info-close' }],
    ['info', { ...cards, focused: null }, { do: 'info-close' }],
    // 4: an open info closes first; back stops there
    ['back', { ...cards, infoOpen: true }, { do: 'info-close' }],
    ['back', { ...list, infoOpen: true }, { do: 'info-close' }],
    ['right', { ...cards, infoOpen: true }, { do: 'move', direction: 'right', closeInfo: true }],
    // 5: the cards zone
    ['back', cards, { do: 'zone-list' }],
    ['select', cards, { do: 'click' }],
    ['down', cards, { do: 'move', direction: 'down' }],
    // 6: the list zone
    ['up', list, { do: 'set', step: -1 }],
    ['down', list, { do: 'set', step: 1 }],
    ['select', list, { do: 'enter-cards' }],
    ['right', list, { do: 'enter-cards' }],
    ['back', list, { do: 'hide' }],
    ['left', list, { do: 'none' }],
    ['info', list, { do: 'none' }],
  ])('%s in %o', (action, state, decision) => {
    expect(decideAction(state, action)).toEqual(decision);
  });

  // Two rows of three 100x140 cards, a wider button above, a lone card below.
  const box = (left, top, width = 100, height = 140) => ({ left, top, width, height });
  const boxes = [
    box(0, 0, 300, 30), // 0 the button
    box(0, 60), box(110, 60), box(220, 60), // 1 2 3
    box(0, 210), box(110, 210), box(220, 210), // 4 5 6
    box(300, 360), // 7 below, off to the right
  ];
  it.each([
    [2, 'right', 3],
    [3, 'right', null],
    [1, 'left', null],
    [2, 'left', 1],
    [5, 'up', 2],
    [2, 'down', 5],
    [1, 'up', 0],
    [6, 'down', 7],
    [4, 'down', 7],
    [0, 'down', 2],
    [4, 'right', 5],
  ])('from %i %s: %s', (from, direction, to) => {
    expect(moveToNearest(boxes, from, direction)).toBe(to);
  });

  it('takes the first in document order on a tie', () => {
    const tie = [box(100, 0), box(0, 200), box(200, 200)];
    expect(moveToNearest(tie, 0, 'down')).toBe(1);
  });

  it.each([
    [0.5, -7.5],
    [-1, 30],
    [0, 0],
    [1, -30],
  ])('pad-scroll %d scrolls by %d px', (value, pixels) => {
    expect(padScrollPixels(value) + 0).toBe(pixels);
  });

  it.each([
    [500, 1180, false],
    [1011, 1180, true],
    [1010, 1180, false],
  ])('a card whose right edge is at %i in a %i window opens left: %s', (right, width, left) => {
    expect(opensLeft(right, width)).toBe(left);
  });
});

describe('the fixture overview', () => {
  it('keeps the slot card id of the core exact', () => {
    const overview = parseExactJson(readFileSync(join(process.cwd(), 'tests/fixtures/overview.json'), 'utf8'));
    const heroes = overview.flatMap((c) => c.sets).find((s) => s.key === 'set-102');
    expect(heroes.swaps.map((s) => [s.out.def_id, s.out.slot, s.into.def_id])).toEqual([['18446744073709551614', 1, 5002]]);
    expect(keys(shownCategories(overview)).map(([key]) => key)).toEqual(['rarities', 'premier-league', 'ligue-1', 'leagues']);
  });
});

// The side panel's lists and the notice strip's notices as mock-host replies and events, shared by
// the browser tests, the fit and glyph checks and the screenshots. The fixture lists are what
// `kvx shopping` prints for the fixture club's followed set (web/tests/fixtures/shopping.json)
// and its 30-slot set (shopping-set-108.json); the others are made by hand for the cases the
// fixture does not hold.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { setCard } from './overlaySets.js';

export { setCard };

const fixture = (name) => readFileSync(fileURLToPath(new URL(`../fixtures/${name}`, import.meta.url)), 'utf8').trim();

/** The fixture club's "Buy next" list of its followed set, as the core writes it. */
export const SHOPPING_JSON = fixture('shopping.json');
export const SHOPPING = JSON.parse(SHOPPING_JSON);
/** The fixture club's list of its 30-slot set (Premier League), whose best selection fills 30 slots. */
export const THIRTY = JSON.parse(fixture('shopping-set-108.json'));

export const LONG_NAME = 'Maximiliano Hernández-Oyelaran Castellanos de la Fuente';

/** A hand-made "Buy next" list: `entries` cards to buy, `best` a best selection or null. */
export function shoppingList({ key = 'set-7', name = 'Northbridge', slots = 5, collected = 3, missing = 2, entries = [], best = null } = {}) {
  return { key, name, slots, collected, missing, score: 900, entries, best };
}

export const entry = (id, gain, { card = {}, ...rest } = {}) => ({
  card: setCard({ def_id: id, name: `Buy ${id}`, ...card }),
  gain,
  got: false,
  got_source: null,
  ...rest,
});

/** A best selection of `count` cards, the first `out` of them to put in. */
export function bestSelection({ count = 5, out = 2, gain = 120, ingame = 880, total = 1000, swaps = [], tags = [] } = {}) {
  return {
    total,
    base: total - 200,
    bonus: 200,
    ingame,
    gain,
    cards: Array.from({ length: count }, (_, i) => ({
      card: setCard({ def_id: 5000 + i, name: `Pick ${i + 1}`, score: 300 - i, first_owner: i % 3 === 0 ? 'scanned' : 'unknown' }),
      in_selection: i < out ? false : true,
    })),
    tags,
    swaps,
  };
}

const tag = (id, bonus, name = `Tag ${id}`) => ({ id, name, count: 2, pct: 5, bonus, counts: true });

/** The lists the panel is checked with. */
export const LISTS = {
  fixture: SHOPPING,
  thirty: THIRTY,
  gain: shoppingList({
    entries: [entry(1, 420), entry(2, 90, { got: true, got_source: 'pack' }), entry(3, 0)],
    best: bestSelection({
      swaps: [
        { out: setCard({ def_id: 1, name: 'Old One' }), into: setCard({ def_id: 2, name: 'New One' }), gain: 35 },
        { out: null, into: setCard({ def_id: 3, name: 'Filler' }), gain: 0 },
        { out: setCard({ def_id: '18446744073709551614', name: null, slot: 1 }), into: setCard({ def_id: 4, name: 'Swapped In' }), gain: -120 },
      ],
      tags: [tag(1, 60), tag(3, 40), tag(99, 30, 'Brand New Tag'), tag(8, 20), tag(12, 10), tag(16, 5), tag(17, 3)],
    }),
  }),
  isBest: shoppingList({ entries: [entry(1, 300), entry(2, 0)], best: bestSelection({ gain: 0, out: 0 }) }),
  unknownComplete: shoppingList({ collected: 5, missing: 0, best: bestSelection({ gain: null, ingame: null, out: 0 }) }),
  unknownOpen: shoppingList({ collected: 4, missing: 1, entries: [entry(1, 50)], best: bestSelection({ gain: null, ingame: 700 }) }),
  many: shoppingList({
    slots: 30,
    collected: 12,
    missing: 18,
    entries: Array.from({ length: 25 }, (_, i) => entry(100 + i, 2500 - i * 90, i === 19 ? { got: true, got_source: null } : {})),
    best: null,
  }),
  dense: shoppingList({ slots: 20, collected: 20, missing: 0, best: bestSelection({ count: 20, out: 6, gain: 1400, ingame: 20_000, total: 21_400, tags: [tag(1, 900), tag(7, 400)] }) }),
  complete: shoppingList({ collected: 5, missing: 0, entries: [], best: null }),
  longNames: shoppingList({
    name: 'Brighton & Hove Albion Women and Men Heritage Collection',
    entries: [entry(1, 1_234_567, { card: { name: LONG_NAME, position: 'CAM' } }), entry(2, 12, { card: { name: '<b>not bold</b>' } })],
    best: bestSelection({
      swaps: [{ out: setCard({ def_id: 9, name: LONG_NAME }), into: setCard({ def_id: 10, name: LONG_NAME }), gain: 123_456 }],
    }),
  }),
};

const PREFS = { mode: 'panel', missing_side: 'left', after_play: 'remind', game_exe: null };

/** Replies of the side panel over `list` (null: no followed set). */
export function missingReplies(list = LISTS.gain, extra = {}) {
  return {
    shopping_list: list && typeof list === 'object' && 'json' in list ? list : { ok: list },
    ui_prefs: { ok: PREFS },
    set_missing_side: { ok: { ...PREFS, missing_side: 'right' } },
    ...extra,
  };
}

const impact = (id, extra = {}) => ({
  def_id: id, name: `Player ${id}`, rating: 84, new: false, set: 'Heroes', gain: 0, first_owner: false, upgraded: false, new_first_owner: false, fills: null, ...extra,
});

/** Every notice kind and state, long names included: name -> payload. */
export const NOTICES = {
  better: { kind: 'better', set_key: 'set-102', set_name: 'Heroes', better: { best: 2140, ingame: 1980, gain: 160 } },
  optimized: { kind: 'optimized', set_key: 'set-102', set_name: 'Heroes', total: 2140 },
  autocomplete: { kind: 'autocomplete', set_name: 'Heroes' },
  autocompleteNoSet: { kind: 'autocomplete', set_name: '' },
  fill: { kind: 'fill', set_name: 'Heroes', count: 2, names: ['Player 3', 'Player 4'], points: 310 },
  fillOne: { kind: 'fill', set_name: 'Heroes', count: 1, names: [], points: null },
  welcome: { kind: 'welcome', players: 1207 },
  recording: { kind: 'recording' },
  progressSet: { kind: 'progress', what: 'set', name: 'Heroes' },
  progressSwap: { kind: 'progress', what: 'swap', name: 'Heroes' },
  progressBidding: { kind: 'progress', what: 'bidding', name: 'Player 7' },
  progressNewItems: { kind: 'progress', what: 'new_items', name: null },
  readBest: { kind: 'read', state: 'best', set_name: 'Heroes', cards: 5, identified: 5, total: 2140 },
  readUnclear: { kind: 'read', state: 'unclear', set_name: 'Heroes', cards: 5, identified: 3, total: null },
  readNothingNew: { kind: 'read', state: 'nothing_new', set_name: '', cards: 0, identified: 0, total: null },
  readSwap: { kind: 'read', state: 'swap', set_name: 'Heroes', cards: 9, identified: 9, total: null },
  readSet: { kind: 'read', state: 'ok', set_name: 'Heroes', cards: 5, identified: 5, total: null },
  syncLogin: { kind: 'sync', state: 'login', reason: 'not_signed_in' },
  syncNoExtension: { kind: 'sync', state: 'login', reason: 'no_extension' },
  syncNotReady: { kind: 'sync', state: 'login', reason: 'webapp_not_ready' },
  syncSuggest: { kind: 'sync', state: 'suggest' },
  syncRunning: { kind: 'sync', state: 'running' },
  syncClub: { kind: 'sync', state: 'running', phase: 'club', count: 812 },
  syncGallery: { kind: 'sync', state: 'running', phase: 'gallery', set: 'Brighton & Hove Albion', done: 14, total: 128 },
  syncDone: { kind: 'sync', state: 'done', count: 1207 },
  syncAborted: { kind: 'sync', state: 'aborted' },
  packUpgraded: { kind: 'pack', cards: [impact(1, { upgraded: true, gain: 1500 }), impact(2, { new: true, gain: 200 })], first_owner: true, regrade: false },
  packNewFo: { kind: 'pack', cards: [impact(1, { new_first_owner: true, new: true, gain: 300 })], first_owner: true, regrade: false },
  packFills: { kind: 'pack', cards: [impact(1, { new: true, fills: [4, 5], gain: 90 })], first_owner: false, regrade: true },
  packThree: { kind: 'pack', cards: [1, 2, 3, 4].map((id) => impact(id, { gain: id * 40, set: 'Premier League' })), first_owner: true, regrade: true },
  unknownKind: { kind: 'mystery', cards: [impact(1, { gain: 10 })] },
  longBetter: { kind: 'better', set_key: 'set-26', set_name: 'Brighton & Hove Albion Women and Men Heritage Collection', better: { best: 123_456, ingame: 99_999, gain: 23_457 } },
  longPack: {
    kind: 'pack',
    cards: [impact(1, { name: LONG_NAME, upgraded: true, gain: 12_345, set: 'Brighton & Hove Albion' }), impact(2, { name: LONG_NAME, new: true, set: 'Brighton & Hove Albion Women' }), impact(3, { name: LONG_NAME, set: 'Montpellier Hérault SC' })],
    first_owner: true,
    regrade: true,
  },
  longFill: { kind: 'fill', set_name: 'Brighton & Hove Albion Women', count: 3, names: [LONG_NAME, LONG_NAME, 'Player 3'], points: 1_234_567 },
  markup: { kind: 'pack', cards: [impact(1, { name: '<img src=x onerror="window.__pwned=1">', gain: 5 })] },
};

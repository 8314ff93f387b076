// Sample data for the Help page's demos: a small Gallery overview and a "Buy next" list in the
// shapes the core sends, with invented players. It is its own chunk of the bundle, fetched the
// first time a demo starts.

const FIRST = ['Tomas', 'Ilan', 'Mateo', 'Kofi', 'Lars', 'Ruben', 'Noah', 'Eliot', 'Yusuf', 'Dario', 'Felix', 'Anouk', 'Sami', 'Jonas', 'Levi', 'Marek'];
const LAST = ['Varga', 'Okoro', 'Lindqvist', 'Moreau', 'Castell', 'Brandt', 'Oyelaran', 'Petrov', 'Kessler', 'Duarte', 'Halden', 'Novak', 'Ferrant', 'Aydin', 'Rask', 'Bellini'];
const POSITIONS = ['GK', 'CB', 'LB', 'RB', 'CDM', 'CM', 'CAM', 'LM', 'RM', 'LW', 'RW', 'ST', 'CF'];
const FO = ['known', 'scanned', 'unknown', 'manual', 'club_no'];

function card(n) {
  const rating = 68 + ((n * 7) % 24);
  return {
    def_id: 900000 + n,
    name: `${FIRST[n % FIRST.length]} ${LAST[(n * 5 + 3) % LAST.length]}`,
    rating,
    position: POSITIONS[n % POSITIONS.length],
    score: 40 + ((n * 37) % 260),
    rareflag: n % 4 === 0 ? 3 : n % 5 === 0 ? 72 : 1,
    holo: n % 9 === 0,
    first_owner: FO[n % FO.length],
    price: 1000 + n * 450,
    price_at: null,
  };
}

const TAG = (id, name, bonus) => ({ id, name, count: 3, pct: 5, bonus, counts: true });

function set(key, name, slots, seed) {
  const lineup = Array.from({ length: slots }, (_, i) => card(seed + i));
  const collected = Math.max(3, slots - (seed % 5));
  const base = lineup.reduce((sum, c) => sum + c.score, 0);
  const bonus = Math.round(base * 0.18);
  return {
    best_model: base + bonus,
    key,
    name,
    kind: 'club',
    slots,
    tracked: true,
    total: base + bonus + 400,
    collected,
    missing: slots - collected,
    complete: collected >= slots,
    base,
    bonus,
    score: base + bonus,
    from_ingame: false,
    tags: [TAG(1, 'First Owner', Math.round(bonus * 0.4)), TAG(8, 'Same Club', Math.round(bonus * 0.35)), TAG(12, 'Holographic', Math.round(bonus * 0.25))],
    grade: { grade: 'B', next: { grade: 'A', score: base + bonus + 300, tokens: 2 }, points_to_next: 300 },
    ladder: [],
    tokens: 1,
    max_tokens: 4,
    verified: true,
    lineup,
    top_missing: [card(seed + 40), card(seed + 41), card(seed + 42)],
    ingame: null,
    listed: null,
    swaps: [],
  };
}

const CLUBS = [
  'Northbridge', 'Valdoria', 'Harrowgate', 'Port Esker', 'Lindenfeld', 'Corvale', 'Ashby Town', 'San Teodoro',
  'Rivermouth', 'Kestrel Park', 'Old Mardon', 'Fennick', 'Brightwell', 'Olmenar',
];

/**
 * The sample Gallery: three categories as the core sends them, a league's club sets (named by
 * the league, which stays as it is in every language), the rarities and the leagues (which the
 * tabs name in the language in force). The first has more sets than the demo lists.
 */
export const SAMPLE_OVERVIEW = [
  { key: 'nordia-league', name: 'Nordia League', sets: CLUBS.map((name, i) => set(`demo-${i}`, name, i % 3 === 0 ? 20 : 15, i * 3)) },
  { key: 'rarities', name: 'Rarities', sets: ['Heroes', 'Moments', 'Icons'].map((name, i) => set(`demo-r${i}`, name, 10, 60 + i)) },
  { key: 'leagues', name: 'Leagues', sets: ['North League', 'Coast League'].map((name, i) => set(`demo-l${i}`, name, 30, 90 + i)) },
];

/** The sample "Buy next" list of the first set. */
export const SAMPLE_SHOPPING = {
  key: 'demo-0',
  name: CLUBS[0],
  slots: 20,
  collected: 17,
  missing: 3,
  score: 4210,
  entries: Array.from({ length: 12 }, (_, i) => ({
    card: card(120 + i),
    gain: 260 - i * 18,
    got: i === 4,
    got_source: i === 4 ? 'pack' : null,
  })),
  best: null,
};

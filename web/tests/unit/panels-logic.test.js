// The side panel's and the notice strip's rules: the tab a set opens on, the best tab's headline,
// the swaps' signs, the buy tab's rows, and each notice's texts, tone, role and identity.
import { afterEach, describe, expect, it } from 'vitest';
import { setCurrentLocale, translate } from '../../src/i18n/index.js';
import { bestHeadline, buyTab, defaultMissingTab, orderedBestCards, shownTab, signedGain } from '../../src/views/missing/logic.js';
import { noticeIdentity, noticeLayout } from '../../src/views/toast/logic.js';

afterEach(() => setCurrentLocale('en'));

const card = (id, extra = {}) => ({ def_id: id, name: `Card ${id}`, rating: 80, position: 'ST', score: 100, rareflag: 1, holo: false, first_owner: 'known', price: null, price_at: null, ...extra });
const best = (extra = {}) => ({ total: 1000, base: 800, bonus: 200, ingame: 900, gain: 100, cards: [{ card: card(1), in_selection: false }, { card: card(2), in_selection: true }], tags: [], swaps: [], ...extra });
const list = (extra = {}) => ({ key: 'set-1', name: 'Heroes', slots: 5, collected: 3, missing: 2, score: 900, entries: [], best: best(), ...extra });

describe('the tab a set opens on', () => {
  it.each([
    ['no best selection', list({ best: null }), 'buy'],
    ['a best selection without cards', list({ best: best({ cards: [] }) }), 'buy'],
    ['a known gain above 0', list({ best: best({ gain: 1 }) }), 'best'],
    ['a gain of 0', list({ best: best({ gain: 0 }) }), 'buy'],
    ['a negative gain', list({ best: best({ gain: -5 }) }), 'buy'],
    ['unknown gain, every slot collected', list({ collected: 5, best: best({ gain: null }) }), 'best'],
    ['unknown gain, more collected than slots', list({ collected: 7, best: best({ gain: null }) }), 'best'],
    ['unknown gain, slots still open', list({ collected: 4, best: best({ gain: null }) }), 'buy'],
  ])('%s: %s', (_, shopping, tab) => {
    expect(defaultMissingTab(shopping)).toBe(tab);
  });

  it('keeps the user choice for its own set only, and never draws a best tab without a selection', () => {
    const shopping = list({ best: best({ gain: 0 }) });
    expect(shownTab(shopping, { key: 'set-1', tab: 'best' })).toBe('best');
    expect(shownTab(shopping, { key: 'set-2', tab: 'best' })).toBe('buy');
    expect(shownTab(list({ best: best({ gain: 50 }) }), { key: 'set-1', tab: 'buy' })).toBe('buy');
    expect(shownTab(list({ best: null }), { key: 'set-1', tab: 'best' })).toBe('buy');
  });
});

describe("the best tab's headline", () => {
  it.each([
    ['gain above 0', best({ gain: 120, ingame: 880 }), 'gain', '+120 over your selection in-game (880) – put in 1'],
    ['gain above 0 without an in-game value', best({ gain: 40, ingame: null }), 'gain', '+40 over your selection in-game (0) – put in 1'],
    ['gain 0', best({ gain: 0 }), 'fine', '✓ Your selection in-game is already the best'],
    ['unknown gain below the total', best({ gain: null, ingame: 700, total: 1_250 }), 'plain', 'In-game 700 – about +550 by our count (not every card there is known yet)'],
    ['unknown gain at the total', best({ gain: null, ingame: 1000 }), 'fine', '✓ Nothing proven beats your selection in-game (1,000)'],
    ['no in-game value, cards to put in', best({ gain: null, ingame: null }), 'plain', "Put 1 card from your club in – the set page in-game doesn't have it yet"],
    ['nothing known', best({ gain: null, ingame: null, cards: [{ card: card(1), in_selection: null }] }), 'plain', 'Open the set page in-game to compare it with your selection'],
  ])('%s', async (_, selection, tone, text) => {
    const { translate } = await import('../../src/i18n/index.js');
    const headline = bestHeadline(selection);
    expect(headline.tone).toBe(tone);
    expect(translate(headline.key, headline.values)).toBe(text);
  });

  it('lists the cards to put in first, each group in its order', () => {
    const cards = [1, 2, 3, 4].map((id) => ({ card: card(id), in_selection: id % 2 === 0 ? false : id === 3 ? null : true }));
    expect(orderedBestCards(best({ cards })).map((entry) => entry.card.def_id)).toEqual([2, 4, 1, 3]);
  });
});

describe('signed gains', () => {
  it.each([
    [-120, '−120'],
    [0, '±0'],
    [35, '+35'],
    [1_500, '+1500'],
  ])('%d → %s', (gain, text) => {
    expect(signedGain(gain)).toBe(text);
  });
});

describe('the buy tab', () => {
  const entries = Array.from({ length: 25 }, (_, i) => ({ card: card(i), gain: 25 - i, got: i === 19, got_source: null }));

  it('shows 18 of 25 entries and the got hint for a got 20th entry', () => {
    const tab = buyTab(list({ entries }));
    expect(tab.rows).toHaveLength(18);
    expect(tab.anyGot).toBe(true);
  });

  it('caps collected at the slots and marks a best selection of gain 0', () => {
    expect(buyTab(list({ collected: 7 })).sub).toEqual({ collected: 5, slots: 5, missing: 2 });
    expect(buyTab(list({ best: best({ gain: 0 }) })).isBest).toBe(true);
    expect(buyTab(list({ best: null })).isBest).toBe(false);
  });
});

// A notice's title and line as the strip writes them (bold names between asterisks, gems as <+n>).
function texts(notice) {
  const write = (pieces) =>
    pieces
      .map((piece) => ('bold' in piece ? `*${piece.bold}*` : 'gem' in piece ? `<${piece.gem}>` : 'check' in piece ? '✓' : piece.label ?? piece.aside ?? piece.text))
      .join(' ');
  const layout = noticeLayout(notice);
  return { title: write(layout.title), line: write(layout.line), tone: layout.tone, role: layout.role };
}

const impact = (id, extra = {}) => ({ def_id: id, name: `Player ${id}`, rating: 84, new: false, set: 'Heroes', gain: 0, first_owner: false, upgraded: false, new_first_owner: false, fills: null, ...extra });

describe('the notices', () => {
  it.each([
    ['better', { kind: 'better', set_key: 'set-1', set_name: 'Heroes', better: { best: 1200, ingame: 1100, gain: 100 } },
      'Better selection found · Heroes <+100>', '1,200 instead of 1,100 · double-tap View / Create (Ctrl+Shift+M) for the cards', 'better', null],
    ['optimized', { kind: 'optimized', set_key: 'set-1', set_name: 'Heroes', total: 1500 },
      'Optimize found the best selection · Heroes ✓', '1,500 – the best your club can do. Confirm the changes.', 'optimized', null],
    ['autocomplete with a set', { kind: 'autocomplete', set_name: 'Heroes' },
      'Auto-Complete fills by points', 'It can replace first owners – the side panel (double-tap View / Create) shows the best selection for Heroes', 'autocomplete', null],
    ['autocomplete with an empty set name', { kind: 'autocomplete', set_name: '' },
      'Auto-Complete fills by points', 'It can replace first owners – the side panel (double-tap View / Create) shows the best selection', 'autocomplete', null],
    ['autocomplete without a set', { kind: 'autocomplete', set_name: null },
      'Auto-Complete fills by points', 'It can replace first owners – the side panel (double-tap View / Create) shows the best selection', 'autocomplete', null],
    ['fill of one with names', { kind: 'fill', set_name: 'Heroes', count: 1, names: ['A', 'B'], points: 40 },
      'Heroes · 1 more card in your club', 'Open slots – add A, B via Swap Player · +40', 'fill', null],
    ['fill without points', { kind: 'fill', set_name: 'Heroes', count: 3, names: ['A'], points: null },
      'Heroes · 3 more cards in your club', 'Open slots – add them via Swap Player', 'fill', null],
    ['welcome', { kind: 'welcome', players: 1207 },
      'Welcome to Ultimate Team', 'Kestavo is running · 1,207 players · it follows your Gallery – hold View / Create for the overlay', 'welcome', 'status'],
    ['recording', { kind: 'recording' },
      "Recording: Kestavo can't see the game", "Reads pause so your recording isn't disturbed – keep the game in front; they resume by themselves", 'recording', 'status'],
    ['progress of a set', { kind: 'progress', what: 'set', name: 'Heroes' },
      'Reading Heroes…', 'Checking your selection and calculating the best one', 'progress', null],
    ['progress of a set without a name', { kind: 'progress', what: 'set', name: null },
      'Reading …', 'Checking your selection and calculating the best one', 'progress', null],
    ['progress of a swap page', { kind: 'progress', what: 'swap', name: 'Heroes' },
      'Reading Swap Player · Heroes…', 'Checking your selection and calculating the best one', 'progress', null],
    ['progress of a bid', { kind: 'progress', what: 'bidding', name: 'Player 7' },
      'Checking Player 7…', 'What the card would add to your Gallery', 'progress', null],
    ['progress of new items', { kind: 'progress', what: 'new_items', name: null },
      'Reading New Items…', 'Checking what the cards add to your Gallery', 'progress', null],
    ['read best', { kind: 'read', state: 'best', set_name: 'Heroes', cards: 5, total: 1900 },
      'Heroes read ✓', '1,900 – your selection in-game is the best', 'read-ok', null],
    ['read best without a total', { kind: 'read', state: 'best', set_name: 'Heroes', cards: 5, total: null },
      'Heroes read ✓', '0 – your selection in-game is the best', 'read-ok', null],
    ['read unclear', { kind: 'read', state: 'unclear', set_name: 'Heroes', cards: 5 },
      'Heroes read', 'Not every card could be read – it is read again when the page is calm', 'read-unclear', null],
    ['read nothing new', { kind: 'read', state: 'nothing_new', set_name: '' },
      'New Items read ✓', 'Nothing new for your Gallery', 'read-ok', null],
    ['read swap', { kind: 'read', state: 'swap', set_name: 'Heroes', cards: 1 },
      'Swap Player read · Heroes ✓', '1 card on this page', 'read-ok', null],
    ['read set', { kind: 'read', state: 'ok', set_name: 'Heroes', cards: 12 },
      'Heroes read ✓', '12 cards checked – nothing to change right now', 'read-ok', null],
    ['sync login', { kind: 'sync', state: 'login', reason: 'not_signed_in' },
      'Action needed: Sign in to the EA Web App', 'Sign in in the browser (Alt+Tab) – the sync then starts by itself.', 'sync-login', 'alert'],
    ['sync login without the extension', { kind: 'sync', state: 'login', reason: 'no_extension' },
      'Action needed: No answer from the Kestavo extension', 'The Web App must open in Chrome or Edge with Kestavo connected', 'sync-login', 'alert'],
    ['sync login, Web App not ready', { kind: 'sync', state: 'login', reason: 'webapp_not_ready' },
      'Action needed: Sign in to the EA Web App', "Your club didn't load in the Web App – check in the browser that you are signed in.", 'sync-login', 'alert'],
    ['sync suggested', { kind: 'sync', state: 'suggest' },
      'A sync is a good idea', 'Your club changed while you played – click Sync only in Kestavo', 'sync-suggest', 'status'],
    ['sync running without a phase', { kind: 'sync', state: 'running' },
      'Club sync running – stay out of Ultimate Team', 'Menus are fine. You get a notice here when it is done.', 'sync-running', null],
    ['sync running, club', { kind: 'sync', state: 'running', phase: 'club', count: 312 },
      'Club sync running – stay out of Ultimate Team', 'Reading your club · 312 players so far', 'sync-running', null],
    ['sync running, Gallery', { kind: 'sync', state: 'running', phase: 'gallery', set: 'Heroes', done: 3, total: 9 },
      'Club sync running – stay out of Ultimate Team', 'Reading Gallery · Heroes (3/9)', 'sync-running', null],
    ['sync running, Gallery without a set', { kind: 'sync', state: 'running', phase: 'gallery', set: null },
      'Club sync running – stay out of Ultimate Team', 'Reading Gallery ·  (0/0)', 'sync-running', null],
    ['sync done', { kind: 'sync', state: 'done', count: 1207 },
      'Club synced ✓', '1,207 players – Ultimate Team is ready.', 'sync-done', null],
    ['sync aborted', { kind: 'sync', state: 'aborted' },
      'Sync stopped', 'You entered Ultimate Team. Sync again from the main menu.', 'sync-aborted', null],
  ])('%s', (_, notice, title, line, tone, role) => {
    expect(texts(notice)).toEqual({ title, line, tone, role });
  });

  it.each([
    ['two cards, one upgraded', { kind: 'pack', cards: [impact(1, { upgraded: true, gain: 1500 }), impact(2, { new: true })], first_owner: true, regrade: true },
      'Player 1 is now first owner', '*Player 1* upgraded to first owner ▼ <+1.5K> · *Player 2* new for Heroes', 'upgrade'],
    ['two upgraded', { kind: 'pack', cards: [impact(1, { upgraded: true }), impact(2, { upgraded: true })] },
      '2 cards are now first owner', '*Player 1* upgraded to first owner ▼ · *Player 2* upgraded to first owner ▼', 'upgrade'],
    ['one new first owner', { kind: 'pack', cards: [impact(1, { new_first_owner: true, new: true })], first_owner: true },
      'New first owner collected · Heroes', '*Player 1* new for Heroes', 'pack'],
    ['several new first owners', { kind: 'pack', cards: [impact(1, { new_first_owner: true }), impact(2, { new_first_owner: true })] },
      '2 new first owners collected', '*Player 1* → Heroes · *Player 2* → Heroes', 'pack'],
    ['one card that fills', { kind: 'pack', cards: [impact(1, { new: true, fills: [4, 5], gain: 90 })], first_owner: false, regrade: true },
      'New card for Heroes · 4/5 – without first-owner bonus, then Confirm Changes on the set', '*Player 1* new for Heroes <+90>', 'pack'],
    ['one card that improves', { kind: 'pack', cards: [impact(1, { gain: 90 })], first_owner: true },
      'Player 1 improves Heroes – as first owner', '*Player 1* → Heroes <+90>', 'pack'],
    ['four cards', { kind: 'pack', cards: [1, 2, 3, 4].map((id) => impact(id)), first_owner: false },
      'Gallery: 4 cards add points – without first-owner bonus', '*Player 1* → Heroes · *Player 2* → Heroes · *Player 3* → Heroes', 'pack'],
    ['an unknown kind', { kind: 'surprise', cards: [impact(1)] },
      'Gallery: 1 card adds points – without first-owner bonus', '*Player 1* → Heroes', 'pack'],
    ['an unknown kind without cards', { kind: 'surprise' }, 'Gallery: 0 cards add points – without first-owner bonus', '', 'pack'],
  ])('pack: %s', (_, notice, title, line, tone) => {
    const shown = texts(notice);
    expect([shown.title, shown.line, shown.tone]).toEqual([title, line, tone]);
  });

  it('keeps names from outside as text, never as markup', () => {
    const name = '<img src=x onerror=alert(1)>';
    const layout = noticeLayout({ kind: 'pack', cards: [impact(1, { name })] });
    expect(layout.line[0]).toEqual({ bold: name });
    expect(noticeLayout({ kind: 'better', set_name: name, better: { best: 1, ingame: 0, gain: 1 } }).title[0]).toEqual({ text: `Better selection found · ${name}` });
  });

  it('speaks the language in force', () => {
    setCurrentLocale('de');
    expect(texts({ kind: 'progress', what: 'new_items', name: null }).title).toBe('Neue Objekte werden gelesen…');
  });

  it.each(['en', 'es', 'fr', 'de', 'da'])('keeps the parts of a title apart in %s', (locale) => {
    setCurrentLocale(locale);
    const colon = locale === 'fr' ? '\u00a0:' : ':';
    expect(texts({ kind: 'sync', state: 'login', reason: 'not_signed_in' }).title).toBe(`${translate('toast.actionNeeded')}${colon} ${translate('toast.syncLogin')}`);
    const fills = { kind: 'pack', cards: [impact(1, { new: true, fills: [4, 5] })], first_owner: false, regrade: true };
    expect(texts(fills).title).toBe(
      `${translate('toast.fillsOne', { set: 'Heroes', n: 4, slots: 5 })} – ${translate('toast.notFirstOwner')}, ${translate('toast.regrade')}`,
    );
  });

  const same = (a, b) => noticeIdentity(a) === noticeIdentity(b);
  it.each([
    ['better, same set and best', { kind: 'better', set_key: 'a', better: { best: 9, gain: 1 } }, { kind: 'better', set_key: 'a', better: { best: 9, gain: 2 } }, true],
    ['better, another best', { kind: 'better', set_key: 'a', better: { best: 9 } }, { kind: 'better', set_key: 'a', better: { best: 10 } }, false],
    ['optimized, same total', { kind: 'optimized', set_key: 'a', total: 5, set_name: 'x' }, { kind: 'optimized', set_key: 'a', total: 5, set_name: 'y' }, true],
    ['optimized, another set', { kind: 'optimized', set_key: 'a', total: 5 }, { kind: 'optimized', set_key: 'b', total: 5 }, false],
    ['autocomplete by kind alone', { kind: 'autocomplete', set_name: 'a' }, { kind: 'autocomplete', set_name: 'b' }, true],
    ['welcome by kind alone', { kind: 'welcome', players: 1 }, { kind: 'welcome', players: 2 }, true],
    ['recording against welcome', { kind: 'recording' }, { kind: 'welcome' }, false],
    ['fill by set name', { kind: 'fill', set_name: 'a', count: 1 }, { kind: 'fill', set_name: 'a', count: 2 }, true],
    ['progress, same what and name', { kind: 'progress', what: 'set', name: 'a' }, { kind: 'progress', what: 'set', name: 'a' }, true],
    ['progress, another name', { kind: 'progress', what: 'set', name: 'a' }, { kind: 'progress', what: 'set', name: 'b' }, false],
    ['read, same state and set', { kind: 'read', state: 'best', set_name: 'a', cards: 1 }, { kind: 'read', state: 'best', set_name: 'a', cards: 2 }, true],
    ['read, another state', { kind: 'read', state: 'best', set_name: 'a' }, { kind: 'read', state: 'unclear', set_name: 'a' }, false],
    ['sync login by itself', { kind: 'sync', state: 'login', reason: 'a' }, { kind: 'sync', state: 'login', reason: 'b' }, true],
    ['sync running by state', { kind: 'sync', state: 'running', phase: 'club', count: 1 }, { kind: 'sync', state: 'running', phase: 'gallery' }, true],
    ['sync running against done', { kind: 'sync', state: 'running' }, { kind: 'sync', state: 'done' }, false],
    ['pack, same first three cards', { kind: 'pack', cards: [impact(1), impact(2), impact(3), impact(4)] }, { kind: 'pack', cards: [impact(1), impact(2), impact(3)] }, true],
    ['pack, other cards', { kind: 'pack', cards: [impact(1)] }, { kind: 'pack', cards: [impact(2)] }, false],
    ['pack ids above 2^53 compared exactly', { kind: 'pack', cards: [impact('18446744073709551614')] }, { kind: 'pack', cards: [impact('18446744073709551615')] }, false],
  ])('identity: %s', (_, a, b, equal) => {
    expect(same(a, b)).toBe(equal);
  });
});

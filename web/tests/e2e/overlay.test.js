// The overlay's view on the page clock, over the mock host, with the fixture club's overview or a
// small hand-made one.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startWeb } from '../support/harness.js';
import { emit, flush, openView } from '../support/launcherPage.js';
import { overlayReplies, setCard, setSummary } from '../support/overlayStates.js';

let web;
before(async () => {
  web = await startWeb();
});
after(async () => {
  await web?.stop();
});

const open = (replies = overlayReplies(), options = {}) => openView(web, 'overlay', replies, options);
const close = (page) => page.context().close();
/** The overlay over the fixture club with Heroes chosen: a best selection, swaps and rewards. */
const openHeroes = async () => {
  const page = await open();
  await page.getByRole('button', { name: /^Heroes/ }).click();
  await flush(page);
  return page;
};
const calls = (page, cmd) => page.evaluate((c) => window.__kvxMock.calls.filter((call) => call.cmd === c).map((call) => call.args), cmd);
const count = (page, cmd) => page.evaluate((c) => window.__kvxMock.count(c), cmd);
const press = async (page, key) => {
  await page.keyboard.press(key);
  await flush(page, 50);
};
const pad = (page, action) => emit(page, 'pad', action);
const selectedTab = (page) => page.locator('[role=tab][aria-selected=true]').textContent();
const shownSet = (page) => page.locator('.set-detail h2').textContent();
const focusedKey = (page) => page.evaluate(() => document.querySelector('.is-focused[data-focus-key]')?.dataset.focusKey ?? null);
const zone = (page) => page.locator('.overlay').getAttribute('data-zone');
const overviewOf = (...categories) => ({ ok: categories });
const category = (key, sets, name = key) => ({ key, name, sets });

// Sets to move around in: two categories, the first with three sets.
const SMALL = overviewOf(
  category('rarities', [setSummary({ key: 's1', name: 'One' }), setSummary({ key: 's2', name: 'Two' }), setSummary({ key: 's3', name: 'Three' })]),
  category('premier-league', [setSummary({ key: 's4', name: 'Four' }), setSummary({ key: 's6', name: 'Six', total: 0 })], 'Premier League'),
  category('laliga', [setSummary({ key: 's5', name: 'Five', total: 0 })], 'LALIGA'),
);

describe('what the overlay shows', () => {
  it('shows the shown categories as tabs, the first set of the first, and the core figures', async () => {
    const page = await open();
    assert.deepEqual(await page.getByRole('tab').allTextContents(), ['Rarities', 'Premier League / Barclays WSL', "Ligue 1 McDonald's / Arkema PL", 'Leagues']);
    assert.equal(await selectedTab(page), 'Rarities');
    assert.equal(await shownSet(page), 'TOTW');
    assert.match(await page.locator('.gallery-facts').textContent(), /Gallery Level 14.*48,210.*First owner 118\/412.*1,207 players.*Synced 42 min ago/);
    assert.equal(await page.locator('.track-pill').textContent(), 'Following: Heroes');
    await page.getByRole('button', { name: /^Heroes/ }).click();
    await flush(page);
    assert.equal(await shownSet(page), 'Heroes');
    assert.equal(await page.locator('.lineup .mini-card.is-empty').count(), 0);
    assert.deepEqual(page.problems, []);
    await close(page);
  });

  it('shows "calculating" while the first overview is on its way and the empty Gallery after it', async () => {
    const page = await open(overlayReplies({ gallery_overview: { ok: [category('a', [setSummary({ total: 0 })])], hold: true } }));
    assert.equal(await page.locator('.overlay-empty p').textContent(), 'Calculating your Gallery …');
    await page.evaluate(() => window.__kvxMock.release('gallery_overview'));
    await flush(page);
    assert.equal(await page.locator('.overlay-empty p').textContent(), 'Run a sync to load your Gallery.');
    assert.equal(await page.getByRole('tab').count(), 0);
    await close(page);
  });

  it('shows a category of untracked sets, and 18 empty cells for 12 cards in 30 slots', async () => {
    const lineup = Array.from({ length: 12 }, (_, i) => setCard({ def_id: 100 + i, name: `Card ${i}` }));
    const page = await open(
      overlayReplies({
        gallery_overview: overviewOf(
          category('rarities', [setSummary({ key: 't', total: 0 })]),
          category('leagues', [setSummary({ key: 'u', name: 'Untracked', tracked: false, total: 0, slots: 30, lineup })]),
        ),
      }),
    );
    assert.deepEqual(await page.getByRole('tab').allTextContents(), ['Leagues']);
    assert.equal(await page.locator('.lineup .mini-card.is-empty').count(), 18);
    assert.equal(await page.locator('.score-note').textContent(), 'This set is not tracked yet.');
    await close(page);
  });

  it('keeps names as text, in tooltips too; a card known by its slot shows the slot and opens no menu', async () => {
    const name = '<img src=x onerror="window.hit=1">Bad';
    const slotCard = setCard({ def_id: '18446744073709551614', slot: 1, name: null, rating: 83, position: 'LM', score: 95 });
    const page = await open(
      overlayReplies({
        gallery_overview: overviewOf(category('rarities', [setSummary({ name, lineup: [setCard({ name, rareflag: 3 }), slotCard], swaps: [] })])),
      }),
    );
    assert.equal(await shownSet(page), name);
    assert.equal(await page.locator('.set-detail img, .set-list img').count(), 0);
    await page.locator('.lineup button.mini-card').first().click({ button: 'right' });
    await flush(page);
    assert.equal(await page.locator('.card-info .popup-title').textContent(), name);
    assert.equal(await page.evaluate(() => window.hit ?? null), null);
    await press(page, 'Escape');
    const slot = page.getByRole('button', { name: /^Slot 2, 83 LM, 95 points/ });
    await slot.click();
    await flush(page);
    assert.equal(await page.locator('.card-menu').count(), 0);
    assert.equal(await focusedKey(page), 'l:18446744073709551614:1');
    await close(page);
  });
});

describe('keys and the controller', () => {
  it('moves through categories and sets with keys and pad events alike, wrapping categories only', async () => {
    const page = await open(overlayReplies({ gallery_overview: SMALL }));
    await press(page, 'q');
    assert.equal(await selectedTab(page), 'Premier League');
    await pad(page, 'next_category');
    assert.equal(await selectedTab(page), 'Rarities');
    await press(page, 'ArrowDown');
    await pad(page, 'down');
    assert.equal(await shownSet(page), 'Three');
    await press(page, 'ArrowDown');
    assert.equal(await shownSet(page), 'Three');
    await pad(page, 'up');
    assert.equal(await shownSet(page), 'Two');
    await close(page);
  });

  it('enters the cards, moves by geometry, leaves them left and back, and hides from the list', async () => {
    const page = await openHeroes();
    await press(page, 'Enter');
    assert.equal(await zone(page), 'cards');
    // The lineup comes after the all-done button: the first card takes the focus.
    assert.match(await focusedKey(page), /^l:/);
    const first = await focusedKey(page);
    await press(page, 'ArrowRight');
    assert.notEqual(await focusedKey(page), first);
    await press(page, 'ArrowLeft');
    assert.equal(await focusedKey(page), first);
    await press(page, 'ArrowDown');
    assert.match(await focusedKey(page), /^m:/, 'down from the last lineup row reaches the missing cards');
    await press(page, 'ArrowUp');
    await press(page, 'ArrowLeft');
    assert.equal(await zone(page), 'list');
    await pad(page, 'right');
    await pad(page, 'back');
    assert.equal(await zone(page), 'list');
    assert.equal(await count(page, 'hide_overlay'), 0);
    await press(page, 'Escape');
    assert.equal(await count(page, 'hide_overlay'), 1);
    await close(page);
  });

  it('heads the best selection with its signed gap over the score in-game', async () => {
    const page = await openHeroes();
    // Heroes: 2,450 by the best selection against 915 read in-game.
    assert.equal(await page.locator('.best .section-head .best-gain').textContent(), '+1,535');
    await close(page);
  });

  it('brings an opened card info whole into view, at the end of a lineup too', async () => {
    const page = await openHeroes();
    await press(page, 'Enter');
    for (let i = 0; i < 4; i += 1) await press(page, 'ArrowRight');
    await press(page, 'i');
    await flush(page, 100);
    // The smooth scrolling runs on the browser's own clock: wait until it ends.
    const place = () =>
      ['.card-info', '.detail-area'].map((selector) => {
        const { top, bottom } = document.querySelector(selector).getBoundingClientRect();
        return { top, bottom };
      });
    const inView = () => {
      const info = document.querySelector('.card-info').getBoundingClientRect();
      const area = document.querySelector('.detail-area').getBoundingClientRect();
      return info.top >= area.top && info.bottom <= area.bottom + 1;
    };
    await page.waitForFunction(inView, null, { polling: 100, timeout: 10_000 }).catch(() => {});
    const [info, area] = await page.evaluate(place);
    assert.ok(info.top >= area.top && info.bottom <= area.bottom + 1, JSON.stringify({ info, area }));
    await close(page);
  });

  it('opens card info with i and a right click, and back then only closes it', async () => {
    const page = await open();
    await press(page, 'ArrowDown');
    await press(page, 'Enter');
    await press(page, 'i');
    assert.equal(await page.locator('.card-info').count(), 1);
    await press(page, 'Escape');
    assert.equal(await page.locator('.card-info').count(), 0);
    assert.equal(await zone(page), 'cards');
    const card = page.locator('.lineup .mini-card').nth(1);
    await card.click({ button: 'right' });
    await flush(page);
    assert.equal(await page.locator('.card-info').count(), 1);
    assert.equal(await focusedKey(page), await card.getAttribute('data-focus-key'));
    assert.deepEqual(await page.locator('.info-legend li').allTextContents(), [
      '1First owner – verified in-game',
      '1First owner (seen in your club)',
      '1First owner (marked by you)',
      '×Not first owner (marked by you)',
    ]);
    await card.click({ button: 'right' });
    await flush(page);
    assert.equal(await page.locator('.card-info').count(), 0);
    await close(page);
  });

  it('shows the hints of the keys, and of the controller once a button is pressed', async () => {
    const page = await open(overlayReplies({ controller: { ok: { name: 'Pad', kind: 'xbox' } } }));
    const hints = () => page.locator('.overlay-footer').getAttribute('data-input');
    assert.equal(await hints(page), 'pad', 'a known controller starts in pad mode');
    assert.deepEqual(await page.locator('.overlay-footer [data-button]').evaluateAll((g) => g.map((e) => e.getAttribute('aria-label'))), [
      'LB', 'RB', '↑', '↓', 'A', 'B', 'X', 'View', 'View',
    ]);
    await press(page, 'ArrowDown');
    assert.equal(await hints(page), 'keyboard');
    assert.equal(
      await page.locator('.overlay-footer').textContent(),
      'QECategory↑↓SetEnterOpenEscBackIInfoCtrl+Shift+FShow / hideCtrl+Shift+MBuy next',
    );
    await pad(page, 'down');
    assert.equal(await hints(page), 'pad');
    await close(page);
  });

  it('scrolls the detail by pad-scroll at once, up for a positive value', async () => {
    const page = await open(overlayReplies(), { size: { width: 760, height: 480 } });
    await page.evaluate(() => {
      document.querySelector('.detail-area').scrollTop = 100;
    });
    const top = () => page.evaluate(() => document.querySelector('.detail-area').scrollTop);
    // The page may snap the offset to a whole device pixel.
    await emit(page, 'pad-scroll', 0.5);
    assert.ok(Math.abs((await top()) - 92.5) <= 0.5, String(await top()));
    await emit(page, 'pad-scroll', -1);
    assert.ok(Math.abs((await top()) - 122.5) <= 0.5, String(await top()));
    await close(page);
  });
});

describe('what the overlay writes back', () => {
  it('follows a set only once the user chose one, and each shown set after', async () => {
    const page = await open(overlayReplies({ gallery_overview: SMALL }));
    await emit(page, 'gallery-updated');
    assert.deepEqual(await calls(page, 'follow_set'), []);
    await press(page, 'ArrowDown');
    await page.getByRole('tab', { name: 'Premier League' }).click();
    await flush(page);
    assert.deepEqual(await calls(page, 'follow_set'), [{ key: 's2' }, { key: 's4' }]);
    await close(page);
  });

  it('shows the set the core asks for, with its category, and follows it', async () => {
    const page = await open(overlayReplies({ gallery_overview: SMALL }));
    const before = await count(page, 'gallery_overview');
    await emit(page, 'focus-set', 's4');
    await flush(page);
    assert.equal(await selectedTab(page), 'Premier League');
    assert.equal(await shownSet(page), 'Four');
    assert.deepEqual(await calls(page, 'follow_set'), [{ key: 's4' }]);
    assert.equal(await count(page, 'gallery_overview'), before + 1);
    // A set the filter hides: its category's first shown set.
    await emit(page, 'focus-set', 's6');
    await flush(page);
    assert.equal(await shownSet(page), 'Four');
    await close(page);
  });

  it('marks first owners from the card menu and refreshes; back sends nothing', async () => {
    const page = await openHeroes();
    const orsos = page.getByRole('button', { name: /^Benedek Orsós/ }).last();
    await orsos.click();
    await flush(page);
    // Scanned as first owner: the menu's current item, focused first.
    assert.equal(await page.locator('.menu-item.is-current').textContent(), '1First owner');
    assert.equal(await page.locator('.menu-item.is-focused').textContent(), '1First owner');
    await page.getByRole('menuitem', { name: 'Back' }).click();
    await flush(page);
    assert.equal(await page.locator('.card-menu').count(), 0);
    assert.deepEqual(await calls(page, 'set_first_owner'), []);

    const refreshes = await count(page, 'gallery_overview');
    await orsos.click();
    await flush(page);
    await press(page, 'ArrowDown');
    await press(page, 'Enter');
    assert.deepEqual(await calls(page, 'set_first_owner'), [{ defId: 5002, value: false }]);
    assert.equal(await count(page, 'gallery_overview'), refreshes + 1);
    assert.equal(await page.locator('.card-menu').count(), 0);
    await close(page);
  });

  it('marks every swap done in order, the slot card by its exact id and slot, going on after a failure', async () => {
    const swaps = [
      { out: setCard({ def_id: 11 }), into: setCard({ def_id: 21 }) },
      { out: setCard({ def_id: 12 }), into: setCard({ def_id: 22 }) },
    ];
    const page = await open(
      overlayReplies({
        mark_swap_done: { error: 'not_found' },
        gallery_overview: overviewOf(category('rarities', [setSummary({ key: 'k', lineup: [setCard()], swaps })])),
      }),
    );
    const refreshes = await count(page, 'gallery_overview');
    await page.getByRole('button', { name: /All done/ }).click();
    await flush(page);
    assert.deepEqual(await calls(page, 'mark_swap_done'), [
      { setKey: 'k', outDefId: 11, outSlot: null, intoDefId: 21 },
      { setKey: 'k', outDefId: 12, outSlot: null, intoDefId: 22 },
    ]);
    assert.equal(await count(page, 'gallery_overview'), refreshes + 1);
    await close(page);

    // The fixture's Heroes, by the keys: the swap's out card is known only by slot 1.
    const heroes = await open();
    await press(heroes, 'ArrowDown');
    await press(heroes, 'Enter');
    await press(heroes, 'ArrowUp');
    assert.equal(await focusedKey(heroes), 's:all');
    await press(heroes, 'Enter');
    assert.deepEqual(await calls(heroes, 'mark_swap_done'), [{ setKey: 'set-102', outDefId: '18446744073709551614', outSlot: 1, intoDefId: 5002 }]);
    await close(heroes);
  });

  it('switches auto-scan, size and theme, and toggles the side panel', async () => {
    const page = await open();
    await page.locator('.track-pill').click();
    await flush(page);
    assert.equal(await page.locator('.track-pill').textContent(), 'Auto-tracking off');
    assert.deepEqual(await calls(page, 'set_auto_scan'), [{ enabled: false }]);
    await page.getByRole('button', { name: /^Full/ }).click();
    await flush(page);
    assert.deepEqual(await calls(page, 'set_overlay_mode'), [{ mode: 'full' }]);
    assert.equal(await page.locator('.overlay').getAttribute('data-mode'), 'full');
    const themes = [];
    for (let i = 0; i < 4; i += 1) {
      await page.getByRole('button', { name: /^(Midnight|Pitch|Gold|Glass)$/ }).click();
      await flush(page);
      themes.push(await page.evaluate(() => document.documentElement.dataset.theme));
    }
    assert.deepEqual(themes, ['pitch', 'gold', 'glass', 'midnight']);
    await page.getByRole('button', { name: 'Buy next' }).click();
    await flush(page);
    assert.equal(await count(page, 'toggle_missing_list'), 1);
    await emit(page, 'missing-visible', true);
    assert.equal(await page.getByRole('button', { name: 'Buy next' }).getAttribute('aria-pressed'), 'true');
    await close(page);
  });

  it('drags the window only from the header in panel mode', async () => {
    const page = await open();
    await page.locator('.overlay-brand').click();
    await page.locator('.overlay-header .head-button').first().click();
    await page.locator('.set-row').first().click();
    await flush(page);
    assert.equal(await count(page, 'startDragging'), 1);
    await page.getByRole('button', { name: /^Half/ }).click();
    await page.locator('.overlay-brand').click();
    await flush(page);
    assert.equal(await count(page, 'startDragging'), 1);
    await close(page);
  });
});

describe('the window around the view', () => {
  it('vanishes at once and comes back, and shows the recording pill while passive', async () => {
    const page = await open();
    const opacity = () => page.evaluate(() => getComputedStyle(document.body).opacity);
    await emit(page, 'overlay-vanish', true);
    assert.equal(await opacity(), '0');
    await emit(page, 'overlay-vanish', false);
    assert.equal(await opacity(), '1');
    await emit(page, 'overlay-passive', true);
    assert.equal(await page.locator('.recording-pill').textContent(), 'Recording');
    await emit(page, 'overlay-passive', false);
    assert.equal(await page.locator('.recording-pill').count(), 0);
    await close(page);
  });

  it('refreshes on "gallery-updated" only while visible, and when shown again', async () => {
    const page = await open();
    const setVisibility = (state) =>
      page.evaluate((s) => {
        Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => s });
        document.dispatchEvent(new Event('visibilitychange'));
      }, state);
    const overviews = () => count(page, 'gallery_overview');
    const start = await overviews();
    await emit(page, 'gallery-updated');
    assert.equal(await overviews(), start + 1);
    await setVisibility('hidden');
    await emit(page, 'overlay-vanish', true);
    await emit(page, 'gallery-updated');
    assert.equal(await overviews(), start + 1);
    await setVisibility('visible');
    await flush(page);
    assert.equal(await overviews(), start + 2);
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).opacity), '1', 'shown again, never left transparent');
    await close(page);
  });
});

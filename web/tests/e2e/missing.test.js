// The "Buy next" side panel on the page clock over the mock host: its tabs, its two lists, its
// load triggers and its side switch.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startWeb, WINDOW_SIZES } from '../support/harness.js';
import { emit, flush, LANGUAGES, openView, setLocale } from '../support/launcherPage.js';
import { LISTS, missingReplies, SHOPPING, shoppingList } from '../support/panelStates.js';

let web;
before(async () => {
  web = await startWeb();
});
after(async () => {
  await web?.stop();
});

const open = (replies = missingReplies(), options = {}) => openView(web, 'missing', replies, options);
const close = (page) => page.context().close();
const count = (page, cmd) => page.evaluate((c) => window.__kvxMock.count(c), cmd);
const setReply = (page, cmd, reply) => page.evaluate(([c, r]) => window.__kvxMock.setReply(c, r), [cmd, reply]);
const shownTab = (page) => page.locator('.missing').getAttribute('data-tab');
const selectedTab = (page) => page.locator('[role=tab][aria-selected=true]').textContent();
const headline = (page) => page.locator('.best-headline').first().textContent();
const clickTab = async (page, name) => {
  await page.getByRole('tab', { name }).click();
  await flush(page, 50);
};
/** Sets what document.visibilityState answers, and tells the page when it becomes visible. */
const setVisibility = (page, state) =>
  page.evaluate((value) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => value });
    document.dispatchEvent(new Event('visibilitychange'));
  }, state);

describe('what the panel shows', () => {
  it("shows the fixture club's followed set as `kvx shopping` gives it", async () => {
    const page = await open(missingReplies({ json: JSON.stringify(SHOPPING) }));
    assert.equal(await page.locator('.missing-head h2').textContent(), SHOPPING.name);
    assert.deepEqual(page.problems, []);
    await close(page);
  });

  it('opens a gain on the best tab with its headline, swaps, cards and footer', async () => {
    const page = await open();
    assert.equal(await shownTab(page), 'best');
    assert.equal(await selectedTab(page), 'Best selection');
    assert.equal(await headline(page), '+120 over your selection in-game (880) – put in 2');
    assert.equal(await page.locator('.best-swaps h3').textContent(), '3 swaps');
    assert.deepEqual(await page.locator('.swap-gain').allTextContents(), ['+35', '±0', '−120']);
    assert.deepEqual(await page.locator('.swap-line').allInnerTexts(), [
      '80\nOld One\n→\n80\nNew One\n+35',
      'Open slot\n→\n80\nFiller\n±0',
      '80\nSlot 2\n→\n80\nSwapped In\n−120',
    ]);
    // The cards to put in first; the first-owner mark only where the state is known.
    assert.deepEqual(await page.locator('.best-card .best-name').allTextContents(), ['Pick 1', 'Pick 2', 'Pick 3', 'Pick 4', 'Pick 5']);
    assert.deepEqual(await page.locator('.best-card .best-mark').allTextContents(), ['Put in', 'Put in', '✓', '✓', '✓']);
    assert.equal(await page.locator('.best-card .fo-one').count(), 2);
    // Six tags: a tag without a text shows its name.
    assert.deepEqual(await page.locator('.best-tags li').allTextContents(), [
      'First Owner +60', 'Same Nation +40', 'Brand New Tag +30', 'Same Club +20', 'Holographic +10', 'Same League +5',
    ]);
    assert.match(await page.locator('.missing-foot').textContent(), /Marked cards: in-game set → Swap Player/);
    await close(page);
  });

  it('opens a gain of 0 on the buy tab with the best-selection line, and the best tab says so too', async () => {
    const page = await open(missingReplies(LISTS.isBest));
    assert.equal(await shownTab(page), 'buy');
    assert.equal(await page.locator('.missing-head .best-headline').textContent(), '✓ Your selection in-game is already the best');
    await clickTab(page, 'Best selection');
    assert.equal(await headline(page), '✓ Your selection in-game is already the best');
    assert.match(await page.locator('.missing-foot').textContent(), /The 5 cards from your club that score the most/);
    await close(page);
  });

  it('opens an unknown gain on the best tab when every slot is collected, else on the buy tab', async () => {
    const page = await open(missingReplies(LISTS.unknownComplete));
    assert.equal(await shownTab(page), 'best');
    assert.equal(await headline(page), 'Open the set page in-game to compare it with your selection');
    await setReply(page, 'shopping_list', { ok: LISTS.unknownOpen });
    await emit(page, 'missing-set', 'set-8');
    assert.equal(await shownTab(page), 'buy');
    await clickTab(page, 'Best selection');
    assert.equal(await headline(page), 'In-game 700 – about +300 by our count (not every card there is known yet)');
    await close(page);
  });

  it('lists 18 of 25 entries, with the got hint for a got 20th entry and flat rows apart', async () => {
    const page = await open(missingReplies(LISTS.many));
    assert.equal(await page.locator('.buy-row').count(), 18);
    assert.equal(await page.locator('.missing-sub').textContent(), '12/30 in the set · 18 missing');
    assert.equal(await page.locator('.buy-row.is-got').count(), 0);
    assert.match(await page.locator('.missing-foot').textContent(), /^✓ Bought or packed – put it in this set \(Swap Player\)/);
    assert.equal(await page.getByRole('tab', { name: 'Best selection' }).isDisabled(), true);
    await close(page);
  });

  it('marks got entries by their source and shows "–" for an entry without gain', async () => {
    const page = await open(missingReplies(LISTS.gain));
    await clickTab(page, 'Buy next');
    assert.deepEqual(await page.locator('.buy-row').allInnerTexts(), [
      '80\nBuy 1\nST\n+420',
      '80\nBuy 2\nST\n+90\n✓ Packed · first owner',
      '80\nBuy 3\nST\n–',
    ]);
    assert.equal(await page.locator('.buy-row.is-flat').count(), 1);
    await close(page);
  });

  it('draws 16 cards and more dense: no positions, ▶ for the cards to put in and its key', async () => {
    const page = await open(missingReplies(LISTS.dense));
    assert.equal(await page.locator('.best-tab.is-dense').count(), 1);
    assert.equal(await page.locator('.best-card .best-position').count(), 0);
    assert.equal(await page.locator('.best-card .best-mark').count(), 6);
    assert.match(await page.locator('.missing-foot').textContent(), /▶ = put in \(6\)/);
    await close(page);
  });

  it('marks neither ✓ nor "Put in" while the selection in-game is unknown, and writes the total whole', async () => {
    for (const [locale, total] of [
      ['en', '2,450'],
      ['da', '2.450'],
    ]) {
      const page = await open(missingReplies(LISTS.fixture), { locale });
      assert.equal(await shownTab(page), 'best');
      assert.equal(await page.locator('.best-card').count(), 5);
      assert.deepEqual(await page.locator('.best-card .best-mark').allTextContents(), []);
      assert.equal(await page.locator('.missing-total .points').textContent(), total);
      await close(page);
    }
  });

  it('draws every card of a 30-slot set and the footer inside the window in five languages', async () => {
    // What the window holds: every text's box, and the cards drawn or counted by the closing line.
    const shown = (page) =>
      page.evaluate(() => {
        const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
        const outside = [];
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          if (!node.textContent.trim()) continue;
          const range = document.createRange();
          range.selectNodeContents(node);
          const box = range.getBoundingClientRect();
          if (box.bottom > innerHeight || box.right > innerWidth) outside.push(node.textContent);
        }
        const more = document.querySelector('.more-cards')?.textContent ?? '';
        return { cards: document.querySelectorAll('.best-card').length, more: Number(/\d+/.exec(more)?.[0] ?? 0), outside };
      });
    for (const size of WINDOW_SIZES.missing) {
      const page = await open(missingReplies(LISTS.thirty), { size });
      for (const locale of LANGUAGES) {
        await setLocale(page, locale);
        const where = `${locale} ${size.width}x${size.height}`;
        const { cards, more, outside } = await shown(page);
        assert.deepEqual(outside, [], where);
        assert.equal(cards + more, 30, where);
        // The panel's own size on a 1920 x 1080 screen has room for all.
        if (size.height === 799) assert.equal(cards, 30, where);
        assert.equal(await page.locator('.missing-foot .missing-hint').count(), 1, where);
      }
      await close(page);
    }
  });

  it('shows "complete" for a list without entries, "calculating" while loading and "empty" without a set', async () => {
    let page = await open(missingReplies(LISTS.complete));
    assert.equal(await page.locator('.missing-complete').textContent(), 'Nothing missing – every card collected.');
    await close(page);
    page = await open(missingReplies(LISTS.gain, { shopping_list: { ok: null, hold: true } }));
    assert.equal(await page.locator('.missing-empty').textContent(), 'Calculating your Gallery …');
    await page.evaluate(() => window.__kvxMock.release('shopping_list'));
    await flush(page);
    assert.equal(await page.locator('.missing-empty').textContent(), 'Open a Gallery set in-game, or pick one in the overlay.');
    await close(page);
  });

  it('keeps names from outside as text', async () => {
    const page = await open(missingReplies(LISTS.longNames));
    await clickTab(page, 'Buy next');
    assert.equal(await page.locator('.buy-name').nth(1).textContent(), '<b>not bold</b>');
    assert.equal(await page.locator('.buy-name b').count(), 0);
    await close(page);
  });
});

describe('tabs and loads', () => {
  it('keeps the chosen tab for its set only, and forgets it when the panel shows again', async () => {
    const page = await open();
    await clickTab(page, 'Buy next');
    assert.equal(await shownTab(page), 'buy');
    // Another list for the same set keeps the choice; another set opens on its own default.
    await emit(page, 'gallery-updated');
    assert.equal(await shownTab(page), 'buy');
    await setReply(page, 'shopping_list', { ok: { ...LISTS.gain, key: 'set-9', name: 'Other' } });
    await emit(page, 'missing-set', 'set-9');
    assert.equal(await shownTab(page), 'best');
    await clickTab(page, 'Buy next');
    await emit(page, 'missing-visible', false);
    assert.equal(await shownTab(page), 'buy');
    await emit(page, 'missing-visible', true);
    assert.equal(await shownTab(page), 'best');
    await close(page);
  });

  it('loads at start, when shown again, on "missing-set", "sync-done", "missing-visible" true, and on "gallery-updated" only while visible', async () => {
    const page = await open();
    const loads = () => count(page, 'shopping_list');
    assert.equal(await loads(), 1);
    assert.deepEqual(await page.evaluate(() => window.__kvxMock.calls.find((c) => c.cmd === 'shopping_list').args), { key: null });
    const steps = [
      [() => emit(page, 'missing-set', 'set-7'), 2],
      [() => emit(page, 'sync-done', { player_count: 1 }), 3],
      [() => emit(page, 'missing-visible', true), 4],
      [() => emit(page, 'missing-visible', false), 4],
      [() => emit(page, 'gallery-updated'), 5],
      [() => setVisibility(page, 'hidden'), 5],
      [() => emit(page, 'gallery-updated'), 5],
      [() => setVisibility(page, 'visible'), 6],
    ];
    for (const [step, expected] of steps) {
      await step();
      await flush(page, 50);
      assert.equal(await loads(), expected);
    }
    await close(page);
  });

  it('keeps the last list when a load fails', async () => {
    const page = await open();
    await setReply(page, 'shopping_list', { error: 'boom' });
    await emit(page, 'missing-set', 'set-9');
    assert.equal(await page.locator('.missing-head h2').textContent(), 'Northbridge');
    assert.deepEqual(page.problems, []);
    await close(page);
  });
});

describe('the side switch', () => {
  it("starts on the stored side, asks for the other and shows the core's answer", async () => {
    const page = await open(missingReplies(LISTS.gain, { ui_prefs: { ok: { mode: 'panel', missing_side: 'left' } } }));
    const current = () => page.locator('.side-button.is-current').textContent();
    assert.equal(await current(), 'Left');
    await page.locator('.side-button[data-side=right]').click();
    await flush(page, 50);
    assert.deepEqual(await page.evaluate(() => window.__kvxMock.calls.filter((c) => c.cmd === 'set_missing_side').map((c) => c.args)), [{ side: 'right' }]);
    assert.equal(await current(), 'Right');
    // A refused switch changes nothing.
    await setReply(page, 'set_missing_side', { error: 'invalid_side' });
    await page.locator('.side-button[data-side=left]').click();
    await flush(page, 50);
    assert.equal(await current(), 'Right');
    assert.equal(await page.locator('.side-switch').getAttribute('title'), 'Which side of the screen the panel sits on');
    await close(page);
  });

  it('keeps the switch and both tabs inside the top 52 px that take the mouse', async () => {
    const page = await open(missingReplies(shoppingList({ best: LISTS.gain.best })), { locale: 'de' });
    const bottoms = await page.evaluate(() =>
      [...document.querySelectorAll('.side-button, [role=tab]')].map((element) => element.getBoundingClientRect().bottom),
    );
    assert.equal(bottoms.length, 4);
    for (const bottom of bottoms) assert.ok(bottom <= 52, `${bottom}`);
    await close(page);
  });
});

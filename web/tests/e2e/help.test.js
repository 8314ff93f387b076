// The launcher's Help page over the mock host: the controller line, the layout switch, moving
// through the controls, each control's demo on the page clock, and the sample data fetched once.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startWeb } from '../support/harness.js';
import { emit, flush, openView } from '../support/launcherPage.js';
import { baseReplies } from '../support/launcherStates.js';

let web;
before(async () => {
  web = await startWeb();
});
after(async () => {
  await web?.stop();
});

const close = (page) => page.context().close();

/** The launcher on its Help page (shown by "open-help"), with its sample-data requests counted. */
async function openHelp(replies = baseReplies(), options = {}) {
  const page = await openView(web, 'launcher', replies, options);
  page.sampleRequests = 0;
  page.on('request', (request) => {
    if (/\/assets\/sampleData-[^/]+\.js$/.test(new URL(request.url()).pathname)) page.sampleRequests += 1;
  });
  return page;
}
async function showHelp(page) {
  await emit(page, 'open-help', 'controls');
  await waitForDemo(page);
}
/** Lets the page clock run until the demo has its sample data. */
async function waitForDemo(page) {
  for (let i = 0; i < 100 && (await page.locator('.demo-overlay').count()) === 0; i += 1) await flush(page, 10);
  assert.equal(await page.locator('.demo-overlay').count(), 1, 'the demo drew its sample data');
}
/** Sets what document.visibilityState answers and tells the page. */
const setVisibility = (page, state) =>
  page.evaluate((value) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => value });
    document.dispatchEvent(new Event('visibilitychange'));
  }, state);
const layoutStored = (page) => page.evaluate(() => localStorage.getItem('kvx.padLayout'));
const selected = (page) => page.locator('.help-control.is-current').getAttribute('data-control');

describe('the Help page', () => {
  it('shows on "open-help", says no controller is connected and shows PlayStation glyphs under auto', async () => {
    const page = await openHelp();
    assert.equal(page.sampleRequests, 0);
    await showHelp(page);
    assert.equal(await page.locator('.rail-item.is-current').textContent(), 'Help');
    assert.equal(await page.locator('.help-controller').textContent(), 'No controller connected – pick yours to see its buttons.');
    assert.equal(await page.locator('.layout-button.is-current').textContent(), 'PlayStation');
    assert.equal(await page.locator('.help-control[data-control=open] .pad-glyph').getAttribute('aria-label'), '✕');
    assert.deepEqual(await page.locator('.help-group h2').allTextContents(), ['Show and hide', 'In the overlay']);
    assert.equal(await page.locator('.help-control[data-control=overlay] .help-gesture').textContent(), 'Hold');
    assert.equal(await page.locator('.help-control[data-control=move] .pad-glyph').count(), 1);
    assert.equal(await page.locator('.help-note').textContent(), 'In a match Kestavo steps aside – these buttons only do what the game does there.');
    assert.equal(await page.locator('.help-keys').textContent(), 'Keyboard: Ctrl+Shift+F');
    await close(page);
  });

  it('names the connected controller and follows its kind under auto', async () => {
    const page = await openHelp({ ...baseReplies(), controller: { ok: { name: 'Xbox Wireless Controller', kind: 'xbox' } } });
    await showHelp(page);
    assert.equal(await page.locator('.help-controller').textContent(), 'Connected: Xbox Wireless Controller');
    assert.equal(await page.locator('.layout-button.is-current').textContent(), 'Xbox');
    await emit(page, 'controller', null);
    assert.equal(await page.locator('.help-controller').textContent(), 'No controller connected – pick yours to see its buttons.');
    assert.equal(await page.locator('.layout-button.is-current').textContent(), 'PlayStation');
    await close(page);
  });

  it('stores the side pressed, returns to auto when the stored side is pressed again, and offers auto', async () => {
    const page = await openHelp();
    await showHelp(page);
    assert.equal(await page.locator('.help-auto').count(), 0);
    await page.locator('.layout-button[data-layout=xbox]').click();
    await flush(page, 50);
    assert.equal(await layoutStored(page), 'xbox');
    assert.equal(await page.locator('.help-control[data-control=open] .pad-glyph').getAttribute('aria-label'), 'A');
    await page.locator('.layout-button[data-layout=playstation]').click();
    await flush(page, 50);
    assert.equal(await layoutStored(page), 'playstation');
    assert.equal(await page.locator('.help-auto').textContent(), 'Follow the connected controller');
    await page.locator('.layout-button[data-layout=playstation]').click();
    await flush(page, 50);
    assert.equal(await layoutStored(page), 'auto');
    await page.locator('.layout-button[data-layout=xbox]').click();
    await flush(page, 50);
    await page.locator('.help-auto').click();
    await flush(page, 50);
    assert.equal(await layoutStored(page), 'auto');
    await close(page);
  });

  it('moves through the controls with the arrow keys, wrapping around', async () => {
    const page = await openHelp();
    await showHelp(page);
    assert.equal(await selected(page), 'overlay');
    await page.keyboard.press('ArrowUp');
    await flush(page, 20);
    assert.equal(await selected(page), 'scroll');
    assert.equal(await page.locator('.help-keys').textContent(), 'Keyboard: none – use the mouse wheel');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await flush(page, 20);
    assert.equal(await selected(page), 'category');
    assert.equal(await page.locator('.help-keys').textContent(), 'Keyboard: Q, E');
    assert.deepEqual(await page.locator('.help-title .help-word').allTextContents(), ['Change ', 'category ']);
    await close(page);
  });

  // Each control's first step: its prompt while pressed, then what has changed. The demo starts
  // once the page has painted (up to 100 ms on), so each look leaves that much room.
  const DEMOS = [
    ['overlay', 1100, 'Create Hold opens the overlay', 850, '.demo-overlay.is-shown', 1],
    ['missing', 1100, 'Create Double-tap shows Buy next', 520, '.demo-list.is-shown', 1],
    ['category', 900, 'R1 Press next category', 80, '.demo-tab.is-current:text("Rarities")', 1],
    ['move', 800, 'Press next set', 80, '.demo-set.is-current:has-text("Valdoria")', 1],
    ['open', 900, 'Press opens the set', 80, '.demo-card.is-focused', 1],
    ['info', 900, 'Press card info', 80, '.demo-info', 1],
    ['back', 900, 'Press back', 80, '.demo-card.is-focused', 0],
    ['scroll', 900, 'R3 Tilt scrolls down', 150, '.demo-overlay.is-shown', 1],
  ];

  it("plays each control's demo on the page clock, fetching the sample data once", async () => {
    const page = await openHelp();
    await showHelp(page);
    const problems = [];
    for (const [control, first, prompt, change, selector, count] of DEMOS) {
      await page.locator(`.help-control[data-control=${control}]`).click();
      await flush(page, first + 120);
      const shown = (await page.locator('.demo-prompt').innerText()).replace(/\s+/g, ' ').trim();
      if (shown !== prompt) problems.push(`${control}: prompt "${shown}"`);
      await flush(page, change + 30);
      const found = await page.locator(selector).count();
      if (found !== count) problems.push(`${control}: ${selector} ${found}`);
    }
    // The scroll demo has scrolled the miniature detail down.
    assert.ok(await page.locator('.demo-detail').evaluate((box) => box.scrollTop) > 0);
    assert.deepEqual(problems, []);
    assert.equal(page.sampleRequests, 1);
    // The layout in force is drawn in the demo, and the demo starts again on a change.
    await page.locator('.layout-button[data-layout=xbox]').click();
    await flush(page, 900 + 200);
    assert.match(await page.locator('.demo-prompt').innerText(), /^RS/);
    assert.equal(await page.locator('.controls-demo').getAttribute('data-step'), '0');
    assert.deepEqual(page.problems, []);
    await close(page);
  });

  it("names the miniature overlay's tabs as the overlay does, in the language in force", async () => {
    for (const [locale, tabs] of [
      ['en', ['Nordia League', 'Rarities', 'Leagues']],
      ['fr', ['Nordia League', 'Raretés', 'Championnats']],
      ['da', ['Nordia League', 'Sjældenheder', 'Ligaer']],
    ]) {
      const page = await openHelp(baseReplies(), { locale });
      await showHelp(page);
      assert.deepEqual(await page.locator('.demo-tab').allTextContents(), tabs, locale);
      await close(page);
    }
  });

  it('starts over after the rewind, and stops while the window is hidden or another page shows', async () => {
    const page = await openHelp();
    await showHelp(page);
    // overlay: 1,100 + 850 + 2,300 + 850 + 1,500, then the 380 ms rewind.
    await flush(page, 1100 + 850 + 2300 + 850 + 1500 + 150);
    assert.equal(await page.locator('.controls-demo').getAttribute('data-rewind'), 'true');
    await flush(page, 380);
    assert.equal(await page.locator('.controls-demo').getAttribute('data-rewind'), 'false');
    assert.equal(await page.locator('.controls-demo').getAttribute('data-step'), '-1');
    // A hidden window runs no demo; shown again, it starts over.
    await flush(page, 1100 + 100);
    assert.equal(await page.locator('.controls-demo').getAttribute('data-step'), '0');
    await setVisibility(page, 'hidden');
    await flush(page, 20_000);
    assert.equal(await page.locator('.controls-demo').getAttribute('data-step'), '0');
    await setVisibility(page, 'visible');
    await flush(page, 200);
    assert.equal(await page.locator('.controls-demo').getAttribute('data-step'), '-1');
    await page.locator('.rail-item').first().click();
    await flush(page, 10_000);
    assert.equal(await page.locator('.controls-demo').count(), 0);
    assert.deepEqual(page.problems, []);
    await close(page);
  });
});

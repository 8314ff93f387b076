// The notice strip over the mock host: nothing before the first notice, every kind and state as
// the core sends them, updates in place for the same identity and a new entrance otherwise.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startWeb } from '../support/harness.js';
import { emit, openView } from '../support/launcherPage.js';
import { NOTICES } from '../support/panelStates.js';

let web;
let page;
before(async () => {
  web = await startWeb();
  page = await openView(web, 'toast', {});
});
after(async () => {
  await page?.context().close();
  await web?.stop();
});

const strip = () => page.locator('.toast-strip');
const title = () => page.locator('.toast-title').innerText();
const line = () => page.locator('.toast-line').innerText();

describe('the notice strip', () => {
  it('shows nothing until the first notice', async () => {
    assert.equal(await strip().count(), 0);
    assert.equal(await page.evaluate(() => document.body.innerText.trim()), '');
  });

  // Title, line (innerText) and role of each notice as the strip draws it.
  const SHOWN = [
    ['better', 'Better selection found · Heroes +160', '2,140 instead of 1,980 · double-tap View / Create (Ctrl+Shift+M) for the cards', null],
    ['optimized', 'Optimize found the best selection · Heroes ✓', '2,140 – the best your club can do. Confirm the changes.', null],
    ['autocomplete', 'Auto-Complete fills by points', 'It can replace first owners – the side panel (double-tap View / Create) shows the best selection for Heroes', null],
    ['autocompleteNoSet', 'Auto-Complete fills by points', 'It can replace first owners – the side panel (double-tap View / Create) shows the best selection', null],
    ['fill', 'Heroes · 2 more cards in your club', 'Open slots – add Player 3, Player 4 via Swap Player · +310', null],
    ['fillOne', 'Heroes · 1 more card in your club', 'Open slots – add them via Swap Player', null],
    ['welcome', 'Welcome to Ultimate Team', 'Kestavo is running · 1,207 players · it follows your Gallery – hold View / Create for the overlay', 'status'],
    ['recording', "Recording: Kestavo can't see the game", "Reads pause so your recording isn't disturbed – keep the game in front; they resume by themselves", 'status'],
    ['progressNewItems', 'Reading New Items…', 'Checking what the cards add to your Gallery', null],
    ['progressBidding', 'Checking Player 7…', 'What the card would add to your Gallery', null],
    ['readUnclear', 'Heroes read', 'Not every card could be read – it is read again when the page is calm', null],
    ['readBest', 'Heroes read ✓', '2,140 – your selection in-game is the best', null],
    ['syncLogin', 'Action needed: Sign in to the EA Web App', 'Sign in in the browser (Alt+Tab) – the sync then starts by itself.', 'alert'],
    ['syncSuggest', 'A sync is a good idea', 'Your club changed while you played – click Sync only in Kestavo', 'status'],
    ['syncRunning', 'Club sync running – stay out of Ultimate Team', 'Menus are fine. You get a notice here when it is done.', null],
    ['syncGallery', 'Club sync running – stay out of Ultimate Team', 'Reading Gallery · Brighton & Hove Albion (14/128)', null],
    ['syncAborted', 'Sync stopped', 'You entered Ultimate Team. Sync again from the main menu.', null],
    ['packUpgraded', 'Player 1 is now first owner', 'Player 1 upgraded to first owner ▼ +1.5K · Player 2 new for Heroes +200', null],
    ['packFills', 'New card for Heroes · 4/5 – without first-owner bonus, then Confirm Changes on the set', 'Player 1 new for Heroes +90', null],
    ['unknownKind', 'Player 1 improves Heroes – without first-owner bonus', 'Player 1 → Heroes +10', null],
  ];

  it('draws each notice kind and state with its texts and role', async () => {
    const problems = [];
    for (const [name, expectedTitle, expectedLine, role] of SHOWN) {
      await emit(page, 'toast', NOTICES[name]);
      const shown = [await title(), await line(), await strip().getAttribute('role')];
      const wanted = [expectedTitle, expectedLine, role];
      if (JSON.stringify(shown.map((text) => (typeof text === 'string' ? text.replace(/\s+/g, ' ') : text))) !== JSON.stringify(wanted)) {
        problems.push(`${name}: ${JSON.stringify(shown)}`);
      }
    }
    assert.deepEqual(problems, []);
    assert.deepEqual(page.problems, []);
  });

  it('draws names from outside as text only, the pack names bold', async () => {
    await emit(page, 'toast', NOTICES.markup);
    assert.equal(await page.locator('.toast-line strong').textContent(), '<img src=x onerror="window.__pwned=1">');
    assert.equal(await page.locator('.toast-strip img').count(), 0);
    assert.equal(await page.evaluate(() => window.__pwned ?? null), null);
  });

  it('updates a notice of the same identity in place and enters any other anew', async () => {
    const mark = () => page.evaluate(() => {
      document.querySelector('.toast-strip').dataset.seen = 'yes';
    });
    const marked = () => page.evaluate(() => document.querySelector('.toast-strip').dataset.seen === 'yes');
    await emit(page, 'toast', { kind: 'sync', state: 'running', phase: 'club', count: 10 });
    await mark();
    await emit(page, 'toast', { kind: 'sync', state: 'running', phase: 'club', count: 400 });
    assert.equal(await marked(), true);
    assert.equal(await line(), 'Reading your club · 400 players so far');
    await emit(page, 'toast', { kind: 'sync', state: 'running', phase: 'gallery', set: 'Heroes', done: 1, total: 9 });
    assert.equal(await marked(), true);
    await emit(page, 'toast', { kind: 'sync', state: 'done', count: 400 });
    assert.equal(await marked(), false);
    assert.equal(await title(), 'Club synced ✓');
    // The same notice again after another keeps its new element.
    await mark();
    await emit(page, 'toast', NOTICES.progressSet);
    assert.equal(await marked(), false);
  });

  it('steps the type down until a long notice fits the strip', async () => {
    await emit(page, 'toast', NOTICES.progressSet);
    assert.equal(await strip().getAttribute('data-fit'), '0');
    await page.setViewportSize({ width: 533, height: 92 });
    await emit(page, 'toast', NOTICES.longPack);
    const fit = Number(await strip().getAttribute('data-fit'));
    assert.ok(fit > 0, `data-fit ${fit}`);
    assert.equal(await page.evaluate(() => {
      const element = document.querySelector('.toast-strip');
      return element.scrollHeight <= element.clientHeight + 1;
    }), true);
    await page.setViewportSize({ width: 640, height: 92 });
  });
});

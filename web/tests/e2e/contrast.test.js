// Every text that carries information reaches 4.5:1 against its ground (WCAG AA) in every theme:
// the overlay's set detail (rewards not yet reached, tags that do not count, first-owner marks),
// the launcher's buttons and choices, and the side panel's marks and switch.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { lowContrast } from '../support/contrast.js';
import { startWeb } from '../support/harness.js';
import { flush, openView, showPage } from '../support/launcherPage.js';
import { LAUNCHER_STATES } from '../support/launcherStates.js';
import { overlayReplies } from '../support/overlayStates.js';
import { LISTS, missingReplies } from '../support/panelStates.js';

const THEMES = ['midnight', 'pitch', 'gold', 'glass'];
const AA = 4.5;

let web;
before(async () => {
  web = await startWeb();
});
after(async () => {
  await web?.stop();
});

/** A view in a theme, without motion (the entrances would be caught half faded in). */
async function openThemed(view, replies, theme) {
  const context = await web.context({ replies }, undefined);
  await context.addInitScript((name) => localStorage.setItem('kvx.theme', name), theme);
  const page = await openView(web, view, replies, { context });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await flush(page, 500);
  return page;
}

describe('contrast', () => {
  it("the overlay's set details, rewards not yet reached included", async () => {
    const low = [];
    for (const theme of THEMES) {
      const page = await openThemed('overlay', overlayReplies(), theme);
      for (const [tab, set] of [
        ['Rarities', /^Heroes/],
        ['Leagues', /^Premier League/],
      ]) {
        await page.getByRole('tab', { name: tab, exact: true }).click();
        await flush(page, 100);
        await page.getByRole('button', { name: set }).first().click();
        await flush(page, 500);
        assert.ok((await page.locator('.reward:not(.is-reached)').count()) > 0);
        for (const text of await page.evaluate(lowContrast, { selector: '.set-detail', minimum: AA })) low.push(`${theme} ${set.source}: ${text}`);
      }
      await page.context().close();
    }
    assert.deepEqual(low, []);
  });

  it("the launcher's home and settings and the side panel", async () => {
    const low = [];
    for (const theme of THEMES) {
      const launcher = await openThemed('launcher', LAUNCHER_STATES.ready.replies, theme);
      for (const name of ['home', 'settings']) {
        await showPage(launcher, name);
        for (const text of await launcher.evaluate(lowContrast, { selector: 'body', minimum: AA })) low.push(`${theme} launcher ${name}: ${text}`);
      }
      await launcher.context().close();
      const panel = await openThemed('missing', missingReplies(LISTS.gain), theme);
      for (const text of await panel.evaluate(lowContrast, { selector: 'body', minimum: AA })) low.push(`${theme} panel: ${text}`);
      await panel.context().close();
    }
    assert.deepEqual(low, []);
  });
});

// Every state of the overlay in every language at every size it takes: every text fits, every
// character comes from a bundled face, and each is photographed into the build's artefacts.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fitProblems } from '../support/fit.js';
import { foreignFonts, startWeb, WINDOW_SIZES } from '../support/harness.js';
import { emit, flush, LANGUAGES, openView, setLocale } from '../support/launcherPage.js';
import { OVERLAY_STATES, overlayReplies } from '../support/overlayStates.js';

let web;
before(async () => {
  web = await startWeb();
});
after(async () => {
  await web?.stop();
});

/** Runs a state's steps: keys, "pad:ACTION" events. */
async function perform(page, actions = []) {
  for (const action of actions) {
    if (action.startsWith('pad:')) await emit(page, 'pad', action.slice(4));
    else await page.keyboard.press(action);
    await flush(page, 50);
  }
  // Smooth scrolling into view and the cards' entrance end.
  await flush(page, 1000);
}

describe('fit, fonts and screenshots', () => {
  const artefacts = process.env.KVX_ARTEFACTS_DIR ? join(process.env.KVX_ARTEFACTS_DIR, 'interface') : null;
  if (artefacts) mkdirSync(artefacts, { recursive: true });

  it('every state fits in five languages at every size, drawn with bundled fonts only', async () => {
    const problems = [];
    for (const [index, size] of WINDOW_SIZES.overlay.entries()) {
      // One page per size, loaded again for each state, which then speaks each language in turn.
      const page = await openView(web, 'overlay', overlayReplies(), { size });
      for (const [name, state] of Object.entries(OVERLAY_STATES)) {
        await page.evaluate((replies) => {
          sessionStorage.setItem('kvx.mock', JSON.stringify({ replies }));
          localStorage.setItem('kvx.locale', 'en');
        }, state.replies);
        page.problems.length = 0;
        await page.reload();
        await flush(page);
        for (const [event, payload] of state.events ?? []) await emit(page, event, payload);
        await perform(page, state.actions);
        for (const locale of LANGUAGES) {
          await setLocale(page, locale);
          const where = `${name} ${locale} ${size.width}x${size.height}`;
          for (const problem of await page.evaluate(fitProblems)) problems.push(`${where}: ${problem}`);
          if (index === 0) for (const font of await foreignFonts(page)) problems.push(`${where}: system font ${font}`);
          if (artefacts) {
            await page.screenshot({ path: join(artefacts, `overlay-${name}-${locale}-${size.width}x${size.height}.png`), animations: 'disabled' });
          }
        }
        for (const problem of page.problems) problems.push(`${name} ${size.width}x${size.height}: ${problem}`);
      }
      await page.context().close();
    }
    assert.deepEqual(problems, []);
  });
});

// Every state of the launcher in every language at both window sizes: every text fits, every
// character comes from a bundled face, and each is photographed into the build's artefacts.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fitProblems } from '../support/fit.js';
import { foreignFonts, startWeb, WINDOW_SIZES } from '../support/harness.js';
import { emit, flush, LANGUAGES, launcherPages, setLocale, showPage } from '../support/launcherPage.js';
import { baseReplies, LAUNCHER_STATES } from '../support/launcherStates.js';

let web;
before(async () => {
  web = await startWeb();
});
after(async () => {
  await web?.stop();
});

describe('fit, fonts and screenshots', () => {
  const artefacts = process.env.KVX_ARTEFACTS_DIR ? join(process.env.KVX_ARTEFACTS_DIR, 'interface') : null;
  if (artefacts) mkdirSync(artefacts, { recursive: true });

  it('every state fits in five languages at both sizes, drawn with bundled fonts only', async () => {
    const problems = [];
    for (const [index, size] of WINDOW_SIZES.launcher.entries()) {
      // One page per size, loaded again for each state, which then speaks each language in turn:
      // far cheaper than a page each.
      const page = await launcherPages(web).openLauncher(baseReplies(), { size });
      for (const [name, state] of Object.entries(LAUNCHER_STATES)) {
        await page.evaluate((replies) => {
          sessionStorage.setItem('kvx.mock', JSON.stringify({ replies }));
          localStorage.setItem('kvx.locale', 'en');
        }, state.replies);
        page.problems.length = 0;
        await page.reload();
        await flush(page);
        for (const [event, payload] of state.events ?? []) await emit(page, event, payload);
        await showPage(page, state.page ?? 'home');
        if (name === 'ready' && index === 0) {
          await page.locator('.support-button').click();
          await flush(page, 20);
        }
        for (const locale of LANGUAGES) {
          await setLocale(page, locale);
          const where = `${name} ${locale} ${size.width}x${size.height}`;
          for (const problem of await page.evaluate(fitProblems)) problems.push(`${where}: ${problem}`);
          if (index === 0) for (const font of await foreignFonts(page)) problems.push(`${where}: system font ${font}`);
          if (artefacts) await page.screenshot({ path: join(artefacts, `launcher-${name}-${locale}-${size.width}x${size.height}.png`) });
        }
        for (const problem of page.problems) problems.push(`${name} ${size.width}x${size.height}: ${problem}`);
      }
      await page.context().close();
    }
    assert.deepEqual(problems, []);
  });
});

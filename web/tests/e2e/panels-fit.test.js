// The side panel in every state, the notice strip with every notice and the Help page, in five
// languages at the sizes their windows take: every text fits, every character comes from a
// bundled face, the panel's controls stay in its top strip, and each is photographed into the
// build's artefacts (with a contact sheet of the notices). `make test` checks the Help page with
// two of its controls; KVX_FIT_FULL=1 (scripts/panels-fit) checks it with all eight.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fitProblems } from '../support/fit.js';
import { foreignFonts, startWeb, WINDOW_SIZES } from '../support/harness.js';
import { emit, flush, LANGUAGES, openView, setLocale } from '../support/launcherPage.js';
import { baseReplies } from '../support/launcherStates.js';
import { LISTS, missingReplies, NOTICES } from '../support/panelStates.js';

const FULL = process.env.KVX_FIT_FULL === '1';
const artefacts = process.env.KVX_ARTEFACTS_DIR ? join(process.env.KVX_ARTEFACTS_DIR, 'interface') : null;
if (artefacts) mkdirSync(artefacts, { recursive: true });

let web;
before(async () => {
  web = await startWeb();
});
after(async () => {
  await web?.stop();
});

async function check(page, where, problems, { fonts, shot }) {
  for (const problem of await page.evaluate(fitProblems)) problems.push(`${where}: ${problem}`);
  if (fonts) for (const font of await foreignFonts(page)) problems.push(`${where}: system font ${font}`);
  if (artefacts && shot) await page.screenshot({ path: join(artefacts, `${shot}.png`), animations: 'disabled' });
}

// The panel's states: a list and the tab to choose (null: the one it opens on).
const MISSING_STATES = [
  ['fixture', LISTS.fixture, null],
  ['fixture-buy', LISTS.fixture, 'buy'],
  ['thirty', LISTS.thirty, null],
  ['thirty-buy', LISTS.thirty, 'buy'],
  ['gain', LISTS.gain, null],
  ['gain-buy', LISTS.gain, 'buy'],
  ['best', LISTS.isBest, 'best'],
  ['many', LISTS.many, null],
  ['dense', LISTS.dense, null],
  ['complete', LISTS.complete, null],
  ['long-names', LISTS.longNames, null],
  ['long-names-buy', LISTS.longNames, 'buy'],
  ['empty', null, null],
];

describe('fit, fonts and screenshots', () => {
  it('the side panel fits in every state, its controls in the top 52 px', async () => {
    const problems = [];
    for (const [index, size] of WINDOW_SIZES.missing.entries()) {
      const page = await openView(web, 'missing', missingReplies(), { size });
      for (const [name, list, tab] of MISSING_STATES) {
        await page.evaluate((replies) => {
          sessionStorage.setItem('kvx.mock', JSON.stringify({ replies }));
          localStorage.setItem('kvx.locale', 'en');
        }, missingReplies(list));
        page.problems.length = 0;
        await page.reload();
        await flush(page);
        if (tab) await page.locator('[role=tab]').nth(tab === 'best' ? 0 : 1).click();
        await flush(page, 1000);
        for (const locale of LANGUAGES) {
          await setLocale(page, locale);
          const where = `missing ${name} ${locale} ${size.width}x${size.height}`;
          const low = await page.evaluate(() =>
            [...document.querySelectorAll('.side-button, [role=tab]')].filter((element) => element.getBoundingClientRect().bottom > 52).length,
          );
          if (low) problems.push(`${where}: ${low} controls below the top strip`);
          await check(page, where, problems, { fonts: index === 0, shot: `missing-${name}-${locale}-${size.width}x${size.height}` });
        }
        for (const problem of page.problems) problems.push(`missing ${name}: ${problem}`);
      }
      await page.context().close();
    }
    assert.deepEqual(problems, []);
  });

  it('the notice strip fits every notice', async () => {
    const problems = [];
    const sheet = [];
    for (const [index, size] of WINDOW_SIZES.toast.entries()) {
      const page = await openView(web, 'toast', {}, { size });
      for (const locale of LANGUAGES) {
        await setLocale(page, locale);
        for (const [name, notice] of Object.entries(NOTICES)) {
          await emit(page, 'toast', notice);
          await page.evaluate(() => document.fonts.ready);
          const where = `toast ${name} ${locale} ${size.width}x${size.height}`;
          await check(page, where, problems, { fonts: index === 0 && (locale === 'en' || locale === 'fr'), shot: null });
          if (artefacts && index === 0 && (locale === 'en' || locale === 'de')) {
            sheet.push({ name: `${name} ${locale}`, png: (await page.screenshot({ animations: 'disabled' })).toString('base64') });
          }
        }
      }
      for (const problem of page.problems) problems.push(`toast ${size.width}: ${problem}`);
      await page.context().close();
    }
    if (artefacts) {
      // The contact sheet: every notice of the first size, in English and German, on one page.
      const context = await web.context({}, { width: 1320, height: 800 });
      const page = await context.newPage();
      await page.setContent(
        `<body style="margin:0;background:#2b3448;display:grid;grid-template-columns:repeat(2,656px);gap:8px;padding:4px;font:11px sans-serif;color:#cfd6ea">${sheet
          .map((entry) => `<figure style="margin:0"><img src="data:image/png;base64,${entry.png}" width="640" height="92"><figcaption>${entry.name}</figcaption></figure>`)
          .join('')}</body>`,
      );
      writeFileSync(join(artefacts, 'toast-notices.png'), await page.screenshot({ fullPage: true }));
      await context.close();
    }
    assert.deepEqual(problems, []);
  });

  it('the Help page fits with its demo', async () => {
    const controls = FULL ? ['overlay', 'missing', 'category', 'move', 'open', 'info', 'back', 'scroll'] : ['overlay', 'scroll'];
    const problems = [];
    for (const [index, size] of WINDOW_SIZES.launcher.entries()) {
      const page = await openView(web, 'launcher', { ...baseReplies(), controller: { ok: { name: 'DualSense Wireless Controller', kind: 'playstation' } } }, { size });
      await emit(page, 'open-help', 'controls');
      for (let i = 0; i < 100 && (await page.locator('.demo-overlay').count()) === 0; i += 1) await flush(page, 10);
      for (const control of controls) {
        await page.locator(`.help-control[data-control=${control}]`).click();
        // Into the first press, where the demo shows the most.
        await flush(page, 1250);
        for (const locale of LANGUAGES) {
          await setLocale(page, locale);
          const where = `help ${control} ${locale} ${size.width}x${size.height}`;
          await check(page, where, problems, { fonts: index === 0 && control === 'overlay', shot: `help-${control}-${locale}-${size.width}x${size.height}` });
        }
      }
      for (const problem of page.problems) problems.push(`help ${size.width}: ${problem}`);
      await page.context().close();
    }
    assert.deepEqual(problems, []);
  });
});

// The fit check itself (tests/support/fit.js, also `kvx fit`), over small pages in a 300 x 200
// window: which texts it calls cut.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { fitProblems } from '../support/fit.js';
import { startWeb } from '../support/harness.js';

let web;
let page;
before(async () => {
  web = await startWeb();
  page = await (await web.context({}, { width: 300, height: 200 })).newPage();
});
after(async () => {
  await web?.stop();
});

const PAGE = 'html, body { margin: 0; height: 100%; overflow: hidden; font: 16px sans-serif; } p { margin: 0; height: 40px; }';
const lines = (count, last) => `${'<p>line</p>'.repeat(count)}<p>${last}</p>`;

// name, style, body, the texts the check calls cut.
const CASES = [
  ['a page that fits', '', lines(2, 'last'), []],
  ['text below the bottom edge of a page that does not scroll', '', lines(5, 'last'), ['last']],
  ['text cut sideways by a box that clips', '.box { width: 40px; overflow: hidden; white-space: nowrap; }', '<div class="box">a long line of text</div>', ['a long line of text']],
  ['text below a box that the user scrolls', '.box { height: 120px; overflow-y: auto; }', `<div class="box">${lines(6, 'last')}</div>`, []],
  [
    'text below a scrolling box that takes no mouse (a window that lets clicks through)',
    '.box { height: 120px; overflow-y: auto; pointer-events: none; }',
    `<div class="box">${lines(6, 'last')}</div>`,
    ['line', 'last'],
  ],
  [
    'text that scrolls into the part of a box below the window',
    '.box { height: 320px; overflow-y: auto; }',
    `<div class="box">${lines(10, 'last')}</div>`,
    ['line', 'last'],
  ],
  ['a box that scrolls sideways', '.box { height: 120px; overflow: auto; white-space: nowrap; } span { display: inline-block; width: 600px; }', '<div class="box"><span>wide</span></div>', ['wide']],
];

describe('the fit check', () => {
  for (const [name, style, body, cut] of CASES) {
    it(name, async () => {
      await page.setContent(`<style>${PAGE} ${style}</style><body>${body}</body>`);
      const problems = await page.evaluate(fitProblems);
      assert.deepEqual(
        problems.map((problem) => /^clipped "([^"]*)"/.exec(problem)?.[1]),
        cut,
        problems.join('\n'),
      );
    });
  }
});

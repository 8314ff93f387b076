import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startWeb } from '../support/harness.js';

let web;
before(async () => {
  web = await startWeb();
});
after(async () => {
  await web?.stop();
});

const rootAttributes = (page) =>
  page.evaluate(() => ({
    view: document.documentElement.dataset.view,
    theme: document.documentElement.dataset.theme,
    root: document.querySelector('#root > *')?.className ?? null,
    background: getComputedStyle(document.documentElement).backgroundColor,
    overflow: getComputedStyle(document.body).overflow,
  }));

describe('view selection', () => {
  for (const [view, expected] of [
    ['overlay', 'overlay'],
    ['missing', 'missing'],
    ['toast', 'toast'],
    [null, 'launcher'],
    ['settings', 'launcher'],
  ]) {
    it(`?view=${view} shows the ${expected} root`, async () => {
      const page = await web.open(view);
      const seen = await rootAttributes(page);
      assert.equal(seen.view, expected);
      assert.equal(seen.root, `view-root ${expected}`);
      if (expected === 'launcher') {
        assert.notEqual(seen.background, 'rgba(0, 0, 0, 0)');
      } else {
        assert.equal(seen.background, 'rgba(0, 0, 0, 0)');
        assert.equal(seen.overflow, 'hidden');
      }
      assert.deepEqual(page.problems, []);
      await page.context().close();
    });
  }
});

describe('themes', () => {
  it('starts with the stored theme and falls back to midnight', async () => {
    const context = await web.context();
    const first = await web.open('overlay', {}, context);
    assert.equal((await rootAttributes(first)).theme, 'midnight');
    await first.evaluate(() => localStorage.setItem('kvx.theme', 'gold'));
    const second = await web.open('toast', {}, context);
    assert.equal((await rootAttributes(second)).theme, 'gold');
    await context.close();
  });

  it('reaches the other windows through the storage event', async () => {
    const context = await web.context();
    const launcher = await web.open(null, {}, context);
    const overlay = await web.open('overlay', {}, context);
    await launcher.evaluate(() => {
      localStorage.setItem('kvx.theme', 'pitch');
      window.dispatchEvent(new CustomEvent('kvx-theme-change'));
    });
    assert.equal((await rootAttributes(launcher)).theme, 'pitch');
    await overlay.waitForFunction(() => document.documentElement.dataset.theme === 'pitch');
    const accent = await overlay.evaluate(() =>
      getComputedStyle(document.documentElement).getPropertyValue('--accent').trim(),
    );
    assert.equal(accent, '#5df08f');
    await context.close();
  });
});

describe('the bundle under the page policy', () => {
  it('loads its fonts from the build, and nothing from elsewhere', async () => {
    const context = await web.context();
    const requests = [];
    context.on('request', (request) => requests.push(request.url()));
    const page = await web.open(null, {}, context);
    const faces = await page.evaluate(async () => {
      const loaded = await Promise.all([
        document.fonts.load('700 16px "Barlow Condensed"', 'Kestavo'),
        document.fonts.load('400 16px Manrope', 'Kestavo'),
        document.fonts.load('800 16px Manrope', 'Ελλάδα'),
      ]);
      return loaded.map((list) => list.length);
    });
    assert.deepEqual(faces, [1, 1, 1]);
    assert.ok(requests.some((url) => /\/assets\/manrope-greek-800-normal-[\w-]{8}\.woff2$/.test(url)));
    assert.deepEqual(requests.filter((url) => !url.startsWith(web.origin)), []);
    assert.deepEqual(page.problems, []);
    await context.close();
  });

  it('refuses inline script, as the program serves it', async () => {
    const page = await web.open('toast');
    const ran = await page.evaluate(async () => {
      const violation = new Promise((resolve) =>
        document.addEventListener('securitypolicyviolation', (event) => resolve(event.violatedDirective)),
      );
      const script = document.createElement('script');
      script.textContent = 'window.inlineRan = true';
      document.head.append(script);
      return { violated: await violation, ran: window.inlineRan === true };
    });
    assert.deepEqual(ran, { violated: 'script-src-elem', ran: false });
    await page.context().close();
  });
});

describe('the mock host', () => {
  it('answers commands and delivers events as the program does', async () => {
    const page = await web.open('overlay', {
      replies: { game_session: { ok: 'in_match' }, current_page: { json: '{"def_id":18446744073709551615}' } },
    });
    const answers = await page.evaluate(async () => {
      const kvx = window.__KVX__;
      const seen = [];
      const id = await kvx.listen('toast', (message) => seen.push(message));
      window.__kvxMock.emit('toast', { kind: 'welcome' });
      await kvx.unlisten(id);
      window.__kvxMock.emit('toast', { kind: 'late' });
      return {
        session: await kvx.invoke('game_session', {}),
        page: await kvx.invoke('current_page', {}),
        unknown: await kvx.invoke('Unpair', {}).catch((error) => error),
        version: await kvx.appVersion(),
        seen,
      };
    });
    assert.deepEqual(answers, {
      session: '"in_match"',
      page: '{"def_id":18446744073709551615}',
      unknown: 'Command Unpair not found',
      version: '0.1.51',
      seen: [{ event: 'toast', payload: '{"kind":"welcome"}' }],
    });
    await page.context().close();
  });
});

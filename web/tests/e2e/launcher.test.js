// The main window's view on the page clock, over the mock host.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import jsQR from 'jsqr';
import { decodePng, startWeb, WINDOW_SIZES } from '../support/harness.js';
import { emit, flush, launcherPages, showPage } from '../support/launcherPage.js';
import { baseReplies, PAIRED, SUMMARY, TRACKING } from '../support/launcherStates.js';

let web;
let openLauncher;
let openState;
before(async () => {
  web = await startWeb();
  ({ openLauncher, openState } = launcherPages(web));
});
after(async () => {
  await web?.stop();
});

const calls = (page, cmd) => page.evaluate((c) => window.__kvxMock.calls.filter((call) => call.cmd === c), cmd);
const heroTitle = (page) => page.locator('.hero h1').textContent();
const messageLine = (page) => page.locator('.home .message, .settings .message').first().textContent();
const close = (page) => page.context().close();

describe('the hero panel', () => {
  it('asks for pairing with the code, also when a pairing wants renewing', async () => {
    for (const bridge of [{ ...PAIRED, paired: false }, { ...PAIRED, needs_pairing: true }]) {
      const page = await openLauncher({ ...baseReplies(), bridge_info: { ok: bridge } });
      assert.equal(await heroTitle(page), 'Connect the extension');
      assert.equal(await page.locator('.pair-code').textContent(), '482913');
      await page.getByRole('button', { name: /download page/ }).click();
      await flush(page);
      assert.deepEqual((await calls(page, 'open_site')).map((c) => c.args), [{ path: '/download' }]);
      assert.deepEqual(page.problems, []);
      await close(page);
    }
  });

  it('shows the sync steps, even with the game running, and hides the tiles', async () => {
    const page = await openState('syncing');
    assert.equal(await heroTitle(page), 'Syncing your club');
    assert.deepEqual(await page.locator('.step').evaluateAll((steps) => steps.map((s) => [s.className, s.textContent])), [
      ['step is-done', 'Web App opened'],
      ['step is-active', 'Waiting for the Web App – sign in if asked'],
      ['step is-todo', 'Done – the browser closes'],
    ]);
    assert.match(await page.locator('.callout.warn').textContent(), /^Stay out of Ultimate Team\./);
    assert.equal(await page.locator('.tiles').count(), 0);
    await emit(page, 'sync-update', { ...SUMMARY, sync_active: true, item_count: 1 });
    assert.equal(await page.locator('.step.is-active').textContent(), 'Reading your club1 item received');
    await page.getByRole('button', { name: 'Stop sync' }).click();
    await flush(page);
    assert.equal((await calls(page, 'cancel_sync')).length, 1);
    await close(page);
  });

  it('warns during a sync only while the game runs or a launch was asked for', async () => {
    const replies = { ...baseReplies(), sync_and_launch: { ok: { ...SUMMARY, sync_active: true } } };
    const page = await openLauncher(replies);
    await page.evaluate(() => window.__kvxMock.setReply('sync_summary', { ok: { synced_at: null, item_count: 0, player_count: 0, endpoint_count: 0, sync_active: true } }));
    await page.getByRole('button', { name: 'Sync & launch FC 27' }).click();
    await flush(page);
    assert.equal(await heroTitle(page), 'Syncing your club');
    assert.equal(await page.locator('.callout.warn').count(), 1);
    await emit(page, 'sync-done', { ...SUMMARY, player_count: 1 });
    assert.equal(await messageLine(page), 'Club synced – 1 player. Ultimate Team is ready.');
    await close(page);

    const plain = await openLauncher({ ...baseReplies(), sync_summary: { ok: { ...SUMMARY, sync_active: true } } });
    assert.equal(await plain.locator('.callout.warn').count(), 0);
    await close(plain);
  });

  it('enables Sync club in the sessions that allow it, with the session hint', async () => {
    for (const [session, enabled, hint] of [
      ['unknown', true, 'Go to the FC 27 main menu once – Kestavo sees it and enables Sync.'],
      ['in_ultimate_team', false, 'The game uses your Ultimate Team session. Go back to the main menu to sync – no need to close the game.'],
      ['main_menu', true, null],
    ]) {
      const page = await openLauncher({ ...baseReplies(), game_running: { ok: true }, game_session: { ok: session } });
      assert.equal(await heroTitle(page), 'FC 27 is running');
      assert.equal(await page.getByRole('button', { name: 'Sync club' }).isEnabled(), enabled, session);
      assert.equal(await page.locator('.hero .hint').count(), hint ? 1 : 0);
      if (hint) assert.equal(await page.locator('.hero .hint').textContent(), hint);
      await close(page);
    }
  });

  it('steps aside in a match, and shows the bridge error above all', async () => {
    const match = await openState('match');
    assert.equal(await heroTitle(match), 'In a match');
    assert.equal(await match.locator('.pill').textContent(), 'In a match – Kestavo steps aside');
    await close(match);
    const error = await openState('error');
    assert.equal(await heroTitle(error), 'Something is blocking Kestavo');
    assert.equal(await error.locator('.hero-text').textContent(), 'Port 47827 (Address already in use) is in use – is Kestavo already running?');
    await close(error);
  });

  it('offers the sync suggestion until it is dismissed, and follows "sync-suggested"', async () => {
    const page = await openLauncher({ ...baseReplies(), sync_suggested: { ok: true } });
    assert.match(await page.locator('.hero .callout').textContent(), /^A sync is a good idea\./);
    await page.getByRole('button', { name: 'Not now' }).click();
    await flush(page);
    assert.equal(await page.locator('.hero .callout').count(), 0);
    await emit(page, 'sync-suggested', true);
    assert.equal(await page.locator('.hero .callout').count(), 1);
    await emit(page, 'sync-suggested', false);
    assert.equal(await page.locator('.hero .callout').count(), 0);
    assert.match(await page.locator('.hero > .hint').textContent(), /^Already synced\? Last sync 42 min ago\./);
    await close(page);
  });

  it("draws its notices with the icon beside the text's first line, untouched by the overlay's styles", async () => {
    for (const [state, selector] of [
      ['ready', '.hero .callout'],
      ['syncing', '.hero .callout.warn'],
    ]) {
      const page = await openState(state);
      const layout = await page.locator(selector).evaluate((callout) => {
        const icon = callout.querySelector('.icon').getBoundingClientRect();
        const line = callout.querySelector('strong').getClientRects()[0];
        return { beside: icon.right <= line.left, sameRow: icon.top < line.bottom && icon.bottom > line.top, border: getComputedStyle(callout).borderTopColor };
      });
      const border = await page.evaluate(() => {
        const probe = document.createElement('div');
        probe.style.setProperty('color', 'var(--border)');
        document.body.append(probe);
        const colour = getComputedStyle(probe).color;
        probe.remove();
        return colour;
      });
      assert.deepEqual(layout, { beside: true, sameRow: true, border }, state);
      await close(page);
    }
  });

  it('shows outside texts as text, never as markup', async () => {
    const page = await openLauncher({
      ...baseReplies(),
      bridge_info: { error: 'bridge_port_in_use:<img src=x onerror=alert(1)>' },
      check_update: { ok: { version: '<b>9</b>' } },
    });
    assert.equal(await page.locator('.hero img, .update-banner b').count(), 0);
    assert.match(await page.locator('.hero-text').textContent(), /<img src=x onerror=alert\(1\)>/);
    assert.match(await page.locator('.update-banner').textContent(), /Kestavo <b>9<\/b> is ready\./);
    await close(page);
  });
});

describe('events', () => {
  const cases = [
    ['bridge-paired', null, 'Extension connected ✓', 'ok'],
    ['sync-aborted', null, 'Sync stopped – you entered Ultimate Team, so the Web App was closed. Nothing is lost; sync again from the main menu.', 'error'],
    ['sync-blocked', 'no_extension', /^Action needed: no answer from the Kestavo extension\./, 'error'],
    ['sync-blocked', 'webapp_not_ready', /^Action needed: the Web App didn't load your club/, 'error'],
    ['sync-blocked', 'not_signed_in', 'Action needed: sign in to the EA Web App in the browser – the sync then starts by itself.', 'error'],
    ['sync-blocked', 'weird', 'Action needed: sign in to the EA Web App in the browser – the sync then starts by itself.', 'error'],
    ['sync-done', { ...SUMMARY, player_count: 1207 }, 'Club synced – 1,207 players. Ultimate Team is ready.', 'ok'],
  ];
  it('each sets the message it should, and "sync-resumed" clears it', async () => {
    const page = await openLauncher();
    for (const [event, payload, text, kind] of cases) {
      const before = (await calls(page, 'bridge_info')).length;
      await emit(page, event, payload);
      const line = page.locator('.home .message');
      if (text instanceof RegExp) assert.match(await line.textContent(), text);
      else assert.equal(await line.textContent(), text);
      assert.equal(await line.getAttribute('class'), `message is-${kind}`);
      const refreshed = (await calls(page, 'bridge_info')).length > before;
      assert.equal(refreshed, event === 'bridge-paired' || event === 'sync-aborted', event);
      await emit(page, 'sync-resumed');
      assert.equal(await line.textContent(), '');
    }
    await emit(page, 'game-session', 'in_match');
    await page.evaluate(() => window.__kvxMock.setReply('game_running', { ok: true }));
    await page.evaluate(() => window.__kvxMock.setReply('game_session', { ok: 'in_match' }));
    await emit(page, 'launcher-changed');
    await flush(page);
    assert.equal(await heroTitle(page), 'In a match');
    await emit(page, 'open-help', 'controls');
    assert.equal(await page.locator('.page.help [role=tab]').textContent(), 'Controls');
    assert.deepEqual(page.problems, []);
    await close(page);
  });
});

describe('actions', () => {
  it('disable the buttons while one runs, then show the error text and refresh', async () => {
    const page = await openLauncher({ ...baseReplies(), start_sync: { hold: true, error: 'browser_failed:xdg-open is missing' } });
    const polls = (await calls(page, 'setup_status')).length;
    await page.getByRole('button', { name: 'Sync only' }).click();
    await flush(page, 10);
    for (const name of ['Sync & launch FC 27', 'Sync only', 'Launch FC 27 without syncing']) {
      assert.equal(await page.getByRole('button', { name }).isDisabled(), true, name);
    }
    await page.evaluate(() => window.__kvxMock.release('start_sync'));
    await flush(page, 10);
    assert.equal(await page.locator('.home .message').textContent(), 'Could not open the browser: xdg-open is missing');
    assert.equal(await page.getByRole('button', { name: 'Sync only' }).isEnabled(), true);
    assert.equal((await calls(page, 'setup_status')).length, polls + 1);

    await page.getByRole('button', { name: 'Launch FC 27 without syncing' }).click();
    await flush(page, 10);
    assert.equal(await page.locator('.home .message').textContent(), 'Starting FC 27 via the EA app …');
    await close(page);
  });

  it('read the core again when it tells of a change and only then, and look for updates every 6 h', async () => {
    const page = await openLauncher();
    const count = (cmd) => page.evaluate((c) => window.__kvxMock.count(c), cmd);
    assert.equal(await count('setup_status'), 1);
    assert.equal(await count('bridge_info'), 1, 'the reads started before the first render are not asked again');
    await flush(page, 29_000);
    assert.equal(await count('setup_status'), 1, 'no read while nothing changes');
    await emit(page, 'launcher-changed');
    await flush(page);
    assert.equal(await count('setup_status'), 2);
    assert.equal(await count('bridge_info'), 2);
    await flush(page, 5 * 60_000);
    assert.equal(await count('setup_status'), 2, 'no periodic read');
    assert.equal(await count('check_update'), 1);
    await page.clock.runFor(6 * 60 * 60 * 1000);
    assert.equal(await count('check_update'), 2);
    assert.equal(await count('setup_status'), 2);
    assert.deepEqual((await calls(page, 'set_locale')).map((c) => c.args), [{ locale: 'en' }]);
    await close(page);
  });

  it('read the core at once when shown again, once for a show', async () => {
    const page = await openLauncher();
    const count = (cmd) => page.evaluate((c) => window.__kvxMock.count(c), cmd);
    const setVisibility = (state) =>
      page.evaluate((s) => {
        Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => s });
        document.dispatchEvent(new Event('visibilitychange'));
      }, state);
    await setVisibility('hidden');
    await flush(page, 90_000);
    assert.equal(await count('setup_status'), 1, 'no read while hidden');
    await setVisibility('visible');
    await flush(page);
    assert.equal(await count('setup_status'), 2, 'shown again: one read at once');
    // Shown twice in a row reads once.
    await setVisibility('visible');
    await flush(page);
    assert.equal(await count('setup_status'), 2);
    await close(page);
  });

  it('keep each answer of a refresh, ask bridge_info whatever fails, and show a failed setup_status in its tile', async () => {
    const page = await openLauncher({
      ...baseReplies(),
      setup_status: { error: 'setup_no_localappdata' },
      game_session: { error: 'not_available' },
      bridge_info: { ok: { ...PAIRED, paired: false } },
    });
    assert.equal(await page.locator('.pair-code').textContent(), '482913');
    assert.equal(await page.locator('.home .message').textContent(), 'Something went wrong: not_available');
    const tile = page.locator('.tile').nth(1);
    assert.equal(await tile.locator('.tile-text').textContent(), "FC 27's settings folder was not found – Steam (Proton) has not run the game yet.");
    assert.equal(await tile.locator('.tile-value').textContent(), 'Unknown');
    // A later failure keeps the value read before; a refresh on the core's word of a change sets
    // no message.
    await page.evaluate(() => {
      window.__kvxMock.setReply('setup_status', { ok: { path: '/x/fcsetup.ini', exists: true, mode: 'windowed' } });
      window.__kvxMock.setReply('sync_summary', { error: 'not_available' });
    });
    await emit(page, 'launcher-changed');
    await flush(page);
    assert.equal(await tile.locator('.tile-value').textContent(), 'Windowed');
    await page.evaluate(() => window.__kvxMock.setReply('setup_status', { error: 'setup_read_failed:permission denied' }));
    await emit(page, 'launcher-changed');
    await flush(page);
    assert.equal(await tile.locator('.tile-value').textContent(), 'Windowed');
    assert.equal(await tile.locator('.tile-text').textContent(), 'Could not read fcsetup.ini: permission denied');
    assert.equal(await page.locator('.home .message').textContent(), 'Something went wrong: not_available');
    await close(page);
  });
});

describe('tiles and the update banner', () => {
  const tileTexts = (page) =>
    page.locator('.tile').evaluateAll((tiles) =>
      tiles.map((t) => [t.querySelector('.tile-value').textContent, t.querySelector('.dot').classList.contains('is-good'), t.querySelector('button')?.textContent ?? null]),
    );

  for (const [name, bridge, setup, running, expected] of [
    ['live and borderless', PAIRED, { exists: true, mode: 'borderless' }, false, [['Connected', true, null], ['Borderless', true, null]]],
    ['outdated', { ...PAIRED, extension_version: '0.10.5' }, { exists: true, mode: 'fullscreen' }, false, [['Update to v0.10.10', false, 'Download'], ['Fullscreen', false, 'Switch to borderless']]],
    ['silent', { ...PAIRED, extension_live: false }, { exists: false, mode: 'unknown' }, true, [['Not responding', false, 'Download'], ['fcsetup.ini not found', false, null]]],
    ['waiting', { ...PAIRED, extension_live: false, browser_running: false }, { exists: true, mode: 'windowed' }, true, [['Paired – Chrome not open', false, null], ['Windowed', false, 'Close FC 27 first.']]],
  ]) {
    it(`show the extension and display mode: ${name}`, async () => {
      const page = await openLauncher({
        ...baseReplies(),
        bridge_info: { ok: bridge },
        setup_status: { ok: { path: '/x', ...setup } },
        game_running: { ok: running },
        game_session: { ok: 'main_menu' },
      });
      assert.deepEqual((await tileTexts(page)).slice(0, 2), expected);
      await close(page);
    });
  }

  it('show the club with its plural and age, "…" before the first answer, and the fix of the display mode', async () => {
    const page = await openLauncher({ ...baseReplies(), setup_status: { hold: true, ok: { path: '/x', exists: true, mode: 'fullscreen' } }, sync_summary: { ok: { ...SUMMARY, player_count: 1 } } });
    assert.equal(await page.locator('.tile-value').nth(1).textContent(), '…');
    assert.equal(await page.locator('.tile-value').nth(2).textContent(), 'Not synced yet');
    await page.evaluate(() => window.__kvxMock.release('setup_status'));
    await flush(page);
    assert.equal(await page.locator('.tile-value').nth(2).textContent(), '1 player · 42 min ago');
    // The age is drawn again as it grows, without reading the core.
    const reads = (await calls(page, 'sync_summary')).length;
    await flush(page, 60_000);
    assert.equal(await page.locator('.tile-value').nth(2).textContent(), '1 player · 43 min ago');
    assert.equal((await calls(page, 'sync_summary')).length, reads);
    await page.evaluate(() => window.__kvxMock.setReply('setup_status', { ok: { path: '/x', exists: true, mode: 'fullscreen' } }));
    await page.getByRole('button', { name: 'Switch to borderless' }).click();
    await flush(page);
    assert.equal(await page.locator('.home .message').textContent(), 'Switched to borderless (backup saved)');
    await close(page);
  });

  it('install an update: "Updating …", then the failure and the button again', async () => {
    const page = await openLauncher({ ...baseReplies(), check_update: { ok: { version: '0.2.0' } }, install_update: { hold: true, error: 'update_failed:signature mismatch' } });
    assert.equal(await page.locator('.update-banner').textContent(), 'Kestavo 0.2.0 is ready. Installs in a few seconds and restarts the app.Update now');
    await page.getByRole('button', { name: 'Update now' }).click();
    await flush(page, 10);
    assert.equal(await page.locator('.update-banner button').textContent(), 'Updating …');
    assert.equal(await page.locator('.update-banner button').isDisabled(), true);
    await page.evaluate(() => window.__kvxMock.release('install_update'));
    await flush(page, 10);
    assert.equal(await page.locator('.home .message').textContent(), 'The update could not be installed (signature mismatch). Try again later, or download Kestavo from its website.');
    assert.equal(await page.locator('.update-banner button').textContent(), 'Update now');
    await page.evaluate(() => window.__kvxMock.setReply('game_running', { ok: true }));
    await emit(page, 'launcher-changed');
    await flush(page);
    assert.match(await page.locator('.update-banner').textContent(), /Close FC 27 to install it\./);
    assert.equal(await page.locator('.update-banner button').isDisabled(), true);
    await close(page);
  });
});

describe('settings', () => {
  it('send theme and language to a second page and the language to the core', async () => {
    const context = await web.context({ replies: baseReplies() });
    const page = await openLauncher(undefined, { context });
    const other = await context.newPage();
    await other.goto(`${web.origin}/index.html?view=toast`);
    await showPage(page, 'settings');
    await page.getByRole('button', { name: 'Gold' }).click();
    await page.getByRole('button', { name: 'Deutsch' }).click();
    await flush(page);
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'de');
    assert.equal(await page.locator('.tab').first().textContent(), 'Allgemein');
    await other.waitForFunction(() => document.documentElement.lang === 'de' && document.documentElement.dataset.theme === 'gold');
    await page.getByRole('button', { name: 'Dansk' }).click();
    await flush(page);
    assert.deepEqual((await calls(page, 'set_locale')).map((c) => c.args.locale), ['en', 'de', 'da']);
    await context.close();
  });

  it('switch start at login, sync after playing, the side and diagnostics with the answers', async () => {
    const page = await openState('settings');
    const toggle = page.getByRole('switch', { name: 'Start at login' });
    assert.equal(await toggle.getAttribute('aria-checked'), 'true');
    await page.evaluate(() => window.__kvxMock.setReply('set_autostart', { ok: false }));
    await toggle.click();
    await flush(page);
    assert.deepEqual((await calls(page, 'set_autostart')).map((c) => c.args), [{ on: false }]);
    assert.equal(await toggle.getAttribute('aria-checked'), 'false');
    await page.getByRole('button', { name: 'Automatically' }).click();
    await page.getByRole('button', { name: 'Right' }).click();
    await flush(page);
    assert.equal(await page.getByRole('button', { name: 'Automatically' }).getAttribute('aria-pressed'), 'true');
    assert.equal(await page.getByRole('button', { name: 'Right' }).getAttribute('aria-pressed'), 'true');
    // 1,500 s left: 25 minutes; the row asks again every 5 s.
    assert.match(await page.locator('.row', { hasText: 'Diagnostics' }).textContent(), /25 minutes left/);
    const asked = await page.evaluate(() => window.__kvxMock.count('diagnostics_status'));
    await page.evaluate(() => window.__kvxMock.setReply('diagnostics_status', { ok: { remaining: 61 } }));
    await flush(page, 5000);
    assert.equal(await page.evaluate(() => window.__kvxMock.count('diagnostics_status')), asked + 1);
    assert.match(await page.locator('.row', { hasText: 'Diagnostics' }).textContent(), /2 minutes left/);
    await page.getByRole('button', { name: 'Disconnect extension' }).click();
    await flush(page);
    assert.equal(await page.locator('.settings .message').textContent(), 'Extension disconnected');
    await close(page);
  });

  it('send three tracking-speed changes within 400 ms once, and a preset at once', async () => {
    const page = await openState('speed');
    const sent = () => calls(page, 'set_tracking_speed');
    await page.getByRole('switch', { name: 'Same wait for every screen' }).click();
    await flush(page, 100);
    await page.getByRole('switch', { name: 'Continuous watching' }).click();
    await flush(page, 100);
    const box = page.getByRole('textbox', { name: 'Look interval' });
    await box.fill('10');
    await box.press('Enter');
    await flush(page, 150);
    assert.equal((await sent()).length, 0);
    await flush(page, 400);
    const [{ args }] = await sent();
    assert.deepEqual(args.prefs, { ...TRACKING.effective, preset: 'custom', same_for_all: true, continuous: false, watch_ms: 50 });
    assert.equal(await page.getByRole('textbox', { name: 'Look interval' }).inputValue(), '100');

    await page.getByRole('button', { name: 'Fast' }).click();
    await flush(page, 10);
    assert.deepEqual((await sent())[1].args.prefs, { ...TRACKING.prefs, preset: 'fast' });
    await close(page);
  });

  it('send seconds boxes committed with Enter 400 ms after the last, three in a row once', async () => {
    const page = await openState('speed');
    const sent = () => calls(page, 'set_tracking_speed');
    for (const [name, seconds] of [
      ['Still screens', '2.5'],
      ['Animated screens', '1.5'],
      ['Transfer Market', '0.75'],
    ]) {
      const box = page.getByRole('textbox', { name });
      await box.fill(seconds);
      await box.press('Enter');
      await flush(page, 150);
    }
    await flush(page, 249);
    assert.equal((await sent()).length, 0);
    await flush(page, 1);
    const [{ args }] = await sent();
    assert.deepEqual(args.prefs, { ...TRACKING.effective, preset: 'custom', still_ms: 2500, animated_ms: 1500, market_ms: 750 });
    await flush(page, 1000);
    assert.equal((await sent()).length, 1);
    await close(page);
  });

  it('take seconds with a comma, show them with two decimals, and count looks per second', async () => {
    const page = await openState('speed', { locale: 'de' });
    const box = page.getByRole('textbox', { name: 'Ruhige Bildschirme' });
    assert.equal(await box.inputValue(), '0,45');
    await box.fill('2,5');
    await box.press('Enter');
    await flush(page, 500);
    assert.equal((await calls(page, 'set_tracking_speed'))[0].args.prefs.still_ms, 2500);
    assert.match(await page.locator('.speed > .hint').last().textContent(), /^≈ 10 Blicke pro Sekunde\. Ein Lesevorgang dauert ≈ 0,3 s/);
    await close(page);
  });
});

describe('the support popover', () => {
  it('opens below its button within the window, closes three ways, and holds the support address as a 37 × 37 code', async () => {
    for (const size of WINDOW_SIZES.launcher) {
      const page = await openLauncher(baseReplies(), { size });
      const button = page.getByRole('button', { name: 'Support', exact: true });
      await button.click();
      await flush(page, 20);
      const [b, p] = await Promise.all([button.boundingBox(), page.locator('.support-panel').boundingBox()]);
      assert.ok(Math.abs(p.y - (b.y + b.height + 10)) < 1, `top ${p.y}`);
      const right = Math.min(b.x + b.width, size.width - 8);
      assert.ok(Math.abs(p.x + p.width - right) < 1, `right ${p.x + p.width} against ${right}`);

      const qr = page.locator('.support-qr');
      const shot = await decodePng(page, await qr.screenshot());
      const code = jsQR(shot.data, shot.width, shot.height);
      assert.equal(code?.data, 'https://kestavo.app/support');
      assert.equal(code.version * 4 + 17, 37);
      await page.getByRole('button', { name: 'Open the support page' }).click();
      await flush(page, 20);
      assert.deepEqual((await calls(page, 'open_site')).map((c) => c.args), [{ path: '/support' }]);

      // Escape is taken first and goes no further.
      await page.evaluate(() => {
        window.keysSeen = 0;
        window.addEventListener('keydown', () => (window.keysSeen += 1));
      });
      await page.keyboard.press('Escape');
      await flush(page, 20);
      assert.equal(await page.locator('.support-panel').count(), 0);
      assert.equal(await page.evaluate(() => window.keysSeen), 0);
      await button.click();
      await flush(page, 20);
      await page.mouse.click(300, size.height - 20);
      await flush(page, 20);
      assert.equal(await page.locator('.support-panel').count(), 0);
      await button.click();
      await button.click();
      await flush(page, 20);
      assert.equal(await page.locator('.support-panel').count(), 0);
      await close(page);
    }
  });
});

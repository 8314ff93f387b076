// The launcher opened in the browser tests: on a clock that stands still between steps, in a
// state of launcherStates.js, on one of its pages.
import { WINDOW_SIZES } from './harness.js';
import { baseReplies, LAUNCHER_STATES, NOW } from './launcherStates.js';

export const LANGUAGES = ['en', 'es', 'fr', 'de', 'da'];

/** Runs the page clock on, letting replies, renders and effects through. */
export const flush = (page, ms = 200) => page.clock.runFor(ms);

/** Switches the page's language as the settings do, and lets it draw with its faces loaded. */
export async function setLocale(page, code) {
  await page.evaluate((locale) => {
    localStorage.setItem('kvx.locale', locale);
    window.dispatchEvent(new CustomEvent('kvx-locale-change'));
  }, code);
  await flush(page, 20);
  await page.evaluate(() => document.fonts.ready);
}

/** Sends a core event through the mock host and lets the page take it. */
export async function emit(page, event, payload) {
  await page.evaluate(([e, p]) => window.__kvxMock.emit(e, p), [event, payload ?? null]);
  await flush(page, 50);
}

/** Goes to the launcher's page "home", "help", "settings" or "speed" (the Tracking speed tab). */
export async function showPage(page, name) {
  if (name === 'settings' || name === 'speed') await page.locator('.rail-item').nth(2).click();
  if (name === 'help') await page.locator('.rail-item').nth(1).click();
  if (name === 'speed') await page.getByRole('tab').nth(1).click();
  await flush(page);
}

/**
 * Opens a window's view ("launcher", "overlay", …) with the mock host answering `replies`, on a
 * clock that stands still but for runFor: timers fire only when a test lets time pass. Pages
 * record console errors in page.problems.
 */
export async function openView(web, view, replies, { locale = 'en', size = WINDOW_SIZES[view][0], context = null } = {}) {
  const ctx = context ?? (await web.context({ replies }, size));
  if (locale !== 'en') await ctx.addInitScript((code) => localStorage.setItem('kvx.locale', code), locale);
  const page = await ctx.newPage();
  page.problems = [];
  page.on('console', (message) => message.type() === 'error' && page.problems.push(message.text()));
  page.on('pageerror', (error) => page.problems.push(String(error)));
  // The installed clock runs until it is paused, and pausing cannot go back: on a busy machine the
  // two calls can be more than a second apart, so the clock starts a minute early (no page is
  // loaded yet, so no timer fires on the way).
  await page.clock.install({ time: NOW - 60_000 });
  await page.clock.pauseAt(NOW);
  await page.goto(`${web.origin}/index.html${view === 'launcher' ? '' : `?view=${view}`}`);
  await flush(page);
  return page;
}

/** Openers bound to a startWeb() server. */
export function launcherPages(web) {
  const openLauncher = (replies = baseReplies(), options = {}) => openView(web, 'launcher', replies, options);

  async function openState(name, options = {}) {
    const state = LAUNCHER_STATES[name];
    const page = await openLauncher(state.replies, options);
    for (const [event, payload] of state.events ?? []) await emit(page, event, payload);
    await showPage(page, state.page ?? 'home');
    return page;
  }

  return { openLauncher, openState };
}

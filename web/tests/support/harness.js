// Browser tests of the built interface: serves the build on 127.0.0.1 the way the program's
// kestavo:// scheme does (same files, content types and content-security policy, 404 for a
// missing file), drives Debian's Chromium through playwright-core, and puts a mock of the
// host's window.__KVX__ (mockKvx.js) into every page before the page's own scripts run.
//
// A test file:
//   const web = await startWeb();            // once per file (before)
//   const page = await web.open('overlay', { replies: { game_session: { ok: 'closed' } } });
//   await page.evaluate(() => window.__kvxMock.emit('toast', { kind: 'welcome' }));
//   await web.stop();                        // after

import { readFile, realpath } from 'node:fs/promises';
import { createServer } from 'node:http';
import { extname, join, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { installMockKvx } from './mockKvx.js';

const here = fileURLToPath(new URL('.', import.meta.url));
export const DIST = resolve(process.env.KVX_WEB_DIST ?? join(here, '../../dist'));
export const CHROMIUM = process.env.KVX_CHROMIUM ?? '/usr/bin/chromium';

// The policy the program sends with every page (no script hashes: the pages have no inline script).
export const CSP =
  "default-src 'self'; script-src 'self'; img-src 'self' data:; object-src 'none'; base-uri 'none'; " +
  "form-action 'none'; frame-ancestors 'self'";

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.json': 'application/json',
};

async function serveDist(root) {
  const base = await realpath(root);
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = resolve(base, `.${path === '/' ? '/index.html' : path}`);
    try {
      if (!file.startsWith(base + sep)) throw new Error('outside');
      const body = await readFile(file);
      response.writeHead(200, {
        'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream',
        'Content-Security-Policy': CSP,
      });
      response.end(body);
    } catch {
      response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
    }
  });
  await new Promise((ready) => server.listen(0, '127.0.0.1', ready));
  return server;
}

/** The sizes each window is checked at (CSS pixels): its own size and the smallest it takes. */
export const WINDOW_SIZES = Object.freeze({
  launcher: [
    { width: 1120, height: 720 },
    { width: 880, height: 600 },
  ],
  overlay: [
    { width: 1180, height: 760 },
    { width: 760, height: 480 },
    { width: 960, height: 1080 },
    { width: 1920, height: 1080 },
    { width: 1280, height: 720 },
    { width: 640, height: 720 },
    { width: 480, height: 540 },
  ],
  missing: [
    { width: 340, height: 532 },
    { width: 340, height: 799 },
  ],
  toast: [
    { width: 640, height: 92 },
    { width: 533, height: 92 },
  ],
});

const BROWSER_FLAGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

export async function startWeb() {
  const server = await serveDist(DIST);
  const origin = `http://127.0.0.1:${server.address().port}`;
  let browser;
  try {
    // Each launch runs on a fresh profile folder of its own, removed when the browser closes.
    browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: BROWSER_FLAGS });
  } catch (error) {
    server.close();
    throw error;
  }

  return {
    origin,

    /**
     * A new browser context (its own local storage, shared by its pages like the program's
     * four windows share theirs) with the mock host installed with `mock` options, its pages
     * `viewport` in size (the main window's by default).
     */
    async context(mock = {}, viewport = WINDOW_SIZES.launcher[0]) {
      const context = await browser.newContext({ viewport });
      await context.addInitScript(installMockKvx, mock);
      return context;
    },

    /**
     * Opens a view ("launcher", "overlay", "missing", "toast", or null for no parameter) in
     * `context` (a new one when absent) and waits until the shell has rendered. The page
     * records console errors and policy violations in page.problems.
     */
    async open(view, mock = {}, context = null) {
      const ctx = context ?? (await this.context(mock));
      const page = await ctx.newPage();
      page.problems = [];
      page.on('console', (message) => {
        if (message.type() === 'error') page.problems.push(message.text());
      });
      page.on('pageerror', (error) => page.problems.push(String(error)));
      const query = view === null ? '' : `?view=${encodeURIComponent(view)}`;
      await page.goto(`${origin}/index.html${query}`);
      await page.waitForSelector('#root > *', { state: 'attached' });
      return page;
    },

    async stop() {
      await browser.close();
      await new Promise((done) => server.close(done));
    },
  };
}

/**
 * The fonts Chromium drew the page's texts with that are not the page's own web fonts: one
 * "family (text)" entry each; empty when every character came from a bundled face.
 */
export async function foreignFonts(page) {
  const cdp = await page.context().newCDPSession(page);
  try {
    await cdp.send('DOM.enable');
    await cdp.send('CSS.enable');
    // Only the elements that hold text of their own are asked about.
    await page.evaluate(() => {
      for (const element of document.querySelectorAll('[data-kvx-text]')) delete element.dataset.kvxText;
      for (const element of document.body.querySelectorAll('*')) {
        if ([...element.childNodes].some((node) => node.nodeType === Node.TEXT_NODE && node.textContent.trim())) {
          element.dataset.kvxText = '';
        }
      }
    });
    const { root } = await cdp.send('DOM.getDocument', { depth: -1 });
    const { nodeIds } = await cdp.send('DOM.querySelectorAll', { nodeId: root.nodeId, selector: '[data-kvx-text]' });
    const found = new Set();
    for (const nodeId of nodeIds) {
      const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
      for (const font of fonts) {
        if (font.isCustomFont) continue;
        const { outerHTML } = await cdp.send('DOM.getOuterHTML', { nodeId });
        found.add(`${font.familyName} (${outerHTML.replace(/<[^>]*>/g, ' ').replace(/\s+/g, ' ').trim().slice(0, 60)})`);
      }
    }
    return [...found];
  } finally {
    await cdp.detach();
  }
}

/** A PNG (a screenshot) as {width, height, data: RGBA bytes}, decoded by the page's own browser. */
export async function decodePng(page, png) {
  const { width, height, bytes } = await page.evaluate(async (base64) => {
    const raw = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([raw], { type: 'image/png' }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    const data = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
    return { width: bitmap.width, height: bitmap.height, bytes: Array.from(data) };
  }, png.toString('base64'));
  return { width, height, data: Uint8ClampedArray.from(bytes) };
}

// The five catalogues against each other and against the code that names their keys.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { CATALOGUES, translate } from '../../src/i18n/index.js';

// The tests run in web/ (npm test, ctest).
const SRC = join(process.cwd(), 'src');
const base = (key) => key.split('#')[0];
const placeholders = (text) => [...text.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]).sort();
const { en } = CATALOGUES;
const OTHERS = ['es', 'fr', 'de', 'da'];

describe('the catalogues', () => {
  it('have the same keys and placeholders in every language, plural forms aside', () => {
    const keys = new Set(Object.keys(en).map(base));
    for (const [language, catalogue] of Object.entries(CATALOGUES)) {
      expect(new Set(Object.keys(catalogue).map(base)), language).toEqual(keys);
      for (const [key, text] of Object.entries(catalogue)) {
        expect(placeholders(text), `${language} ${key}`).toEqual(placeholders(en[base(key)]));
        expect(key.includes('#') ? key.split('#')[1] : 'other', key).toMatch(/^(zero|one|two|few|many|other)$/);
      }
    }
  });

  // Names that stay as they are in every language (product and game names, version lines).
  const SAME = {
    'settings.version': ['es', 'fr', 'de', 'da'],
    'status.extension': ['fr'],
    'speed.p.auto': ['fr', 'de'],
    'speed.p.max': ['fr', 'de'],
    'session.in_ultimate_team': ['de'],
    'theme.gold': ['de'],
    'support.button': ['da'],
    'settings.general': ['es'],
    'overlay.sets': ['es', 'de'],
    'overlay.base': ['es', 'fr'],
    'overlay.bonus': ['de'],
    'overlay.cardPoints': ['fr'],
    'overlay.hintInfo': ['es', 'da'],
    'overlay.tokens': ['da'],
    'overlay.keyEnter': ['da'],
    'overlay.keyEsc': ['es', 'de', 'da'],
    'tag.4': ['fr', 'de', 'da'],
    'tag.18': ['de', 'da'],
    'pad.hold': ['da'],
    'help.hold': ['da'],
    'toast.alreadyIn': ['es', 'fr', 'de', 'da'],
  };

  it('translate every text but the listed names', () => {
    const untranslated = [];
    for (const language of OTHERS) {
      for (const [key, text] of Object.entries(CATALOGUES[language])) {
        if (text === en[key] && !(SAME[base(key)] ?? []).includes(language)) untranslated.push(`${language} ${key}`);
      }
    }
    expect(untranslated).toEqual([]);
  });

  it('write French with its spaces before punctuation and inside quotation marks', () => {
    for (const text of Object.values(CATALOGUES.fr)) {
      expect(text).not.toMatch(/ [:;!?»]|« /);
    }
    expect(CATALOGUES.fr['error.unknown']).toBe('Un problème est survenu\u00a0: {{detail}}');
  });
});

describe('the English texts', () => {
  it.each([
    ['status.players', { count: 12 }, '12 players'],
    ['time.minutesAgo', { count: 5 }, '5 min ago'],
    ['session.in_match', undefined, 'In a match – Kestavo steps aside'],
    ['session.hint.in_ultimate_team', undefined, 'The game uses your Ultimate Team session. Go back to the main menu to sync – no need to close the game.'],
    ['pair.done', undefined, 'Extension connected ✓'],
    ['ln.eyebrow', undefined, 'FC 27 · Ultimate Team Gallery'],
    ['ln.ready.text', undefined, 'Syncs your club in the browser while FC 27 starts. Takes 2–3 minutes.'],
    ['ln.launch', undefined, 'Sync & launch FC 27'],
    ['ln.done', { count: 1207 }, 'Club synced – 1,207 players. Ultimate Team is ready.'],
    ['ln.alreadySynced', { age: '42 min ago' }, 'Already synced? Last sync 42 min ago.'],
    ['ln.sync.step.items', { count: 812 }, '812 items received'],
    ['ln.running.text', undefined, 'Hold View / Create in the game to open the overlay.'],
    ['ln.suggest.text', undefined, 'Your club changed while you played – click Sync only so your Gallery is up to date.'],
    ['sync.notSignedIn', undefined, 'Action needed: sign in to the EA Web App in the browser – the sync then starts by itself.'],
    ['sync.noExtension', undefined, 'Action needed: no answer from the Kestavo extension. The Web App opened in your default browser – it has to be Chrome or Edge with Kestavo added and connected. Open the Web App there, or stop the sync.'],
    ['game.launching', undefined, 'Starting FC 27 via the EA app …'],
    ['tile.extension.outdated', { version: '0.10.10' }, 'Update to v0.10.10'],
    ['tile.extension.silentText', undefined, 'Chrome or Edge is open, but the extension doesn\'t answer – it may have been removed or turned off.'],
    ['settings.autostartText', undefined, 'Kestavo starts quietly in the tray when you log in – tracking and syncs are ready before you open FC 27.'],
    ['settings.syncAfterPlayText', undefined, 'When you close FC 27 after Ultimate Team your club has changed. Remind me: a notice and a hint here – you click Sync only. Automatically: the browser opens, syncs and closes by itself.'],
    ['settings.version', { version: '0.1.51' }, 'Kestavo 0.1.51'],
    ['update.installing', undefined, 'Updating …'],
    ['diag.text', undefined, 'For 30 minutes, save every picture the tracking reads and what it made of it – to send when something was missed. Stays on this PC.'],
    ['speed.pc', { threads: 16, ram: 32 }, 'Your PC: 16 threads · 32 GB RAM'],
    ['speed.autoHint', { preset: 'Balanced' }, 'Auto uses Balanced on this PC (one step lighter on battery). Changing a value below switches to Custom.'],
    ['speed.cost', { looks: 10, read: 0.3 }, '≈ 10 looks per second. A read takes ≈ 0.3 s, so reads never come closer than that.'],
    ['speed.match', { seconds: 5 }, 'In a match only a small check every 5 s runs.'],
    ['error.game_not_found', undefined, 'FC 27 was not found on this PC. Start it once yourself (Steam, EA app or Epic) – Kestavo then remembers where it is and starts it from then on.'],
  ])('%s', (key, values, text) => {
    expect(translate(key, values, 'en')).toBe(text);
  });
});

// Every key the code names, literally or as a family spelled out here, has a text.
function sources(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return name === 'i18n' ? [] : sources(path);
    return /\.(js|jsx)$/.test(name) ? [readFileSync(path, 'utf8')] : [];
  });
}
const GROUPS = new Set(Object.keys(en).map((key) => key.split('.')[0]));
const FAMILIES = [
  ...['home', 'help', 'settings'].map((page) => `nav.${page}`),
  ...['closed', 'unknown', 'main_menu', 'ut_selected', 'other_mode', 'in_ultimate_team', 'in_match'].map((s) => `session.${s}`),
  ...['unknown', 'in_ultimate_team', 'in_match'].map((s) => `session.hint.${s}`),
  ...['fullscreen', 'borderless', 'windowed', 'unknown'].map((m) => `mode.${m}`),
  ...['midnight', 'pitch', 'gold', 'glass'].map((name) => `theme.${name}`),
  ...['auto', 'light', 'balanced', 'fast', 'max', 'custom'].map((name) => `speed.p.${name}`),
  ...['all', 'still', 'animated', 'market'].flatMap((name) => [`speed.${name}`, `speed.${name}Text`]),
  ...['known', 'manual', 'manual_no', 'scanned', 'scanned_no', 'club_no', 'unknown', 'none'].map((s) => `overlay.fo.${s}`),
  ...['first_owner', 'purchased', 'back'].map((item) => `overlay.menu.${item}`),
  ...['panel', 'half', 'full'].map((size) => `overlay.mode.${size}`),
  ...[1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23].map((id) => `tag.${id}`),
  ...['left', 'right'].map((side) => `settings.${side}`),
  ...['Running', 'Done', 'Aborted'].map((state) => `toast.sync${state}Line`),
  ...['show', 'overlay'].map((group) => `help.group.${group}`),
  ...['overlay', 'missing', 'category', 'move', 'open', 'info', 'back', 'scroll'].flatMap((id) => [`help.c.${id}.title`, `help.c.${id}.desc`]),
  ...['open', 'close', 'show', 'hide', 'next', 'prev', 'down', 'up', 'openSet', 'right', 'info', 'back', 'scrollDown', 'scrollUp'].map((action) => `help.a.${action}`),
];

describe('the keys the code names', () => {
  it('all have texts', () => {
    const named = new Set(FAMILIES);
    for (const text of sources(SRC)) {
      for (const [, key] of text.matchAll(/'([a-z]+(?:\.[A-Za-z_]+)+)'/g)) {
        if (GROUPS.has(key.split('.')[0]) && !/\.(js|jsx|css|woff2?)$/.test(key)) named.add(key);
      }
    }
    expect([...named].filter((key) => !Object.prototype.hasOwnProperty.call(en, key))).toEqual([]);
    expect(named.size).toBeGreaterThan(60);
  });
});

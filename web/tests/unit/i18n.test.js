import { afterEach, describe, expect, it } from 'vitest';
import {
  currentLocale,
  errorText,
  formatCompact,
  formatNumber,
  LANGUAGES,
  relativeTime,
  relativeTimeChangesIn,
  setCurrentLocale,
  translate,
} from '../../src/i18n/index.js';
import { en } from '../../src/i18n/en/index.js';

afterEach(() => setCurrentLocale('en'));

describe('errorText', () => {
  it.each([
    ['launch_failed:file not found', 'Could not start FC 27: file not found'],
    ['bridge_port_in_use:47827 (Address already in use)', 'Port 47827 (Address already in use) is in use – is Kestavo already running?'],
    ['game_already_running', 'FC 27 is already running.'],
    ['browser_failed:a:b', 'Could not open the browser: a:b'],
    ['invalid_side', 'Something went wrong: invalid_side'],
    ['Command Unpair not found', 'Something went wrong: Command Unpair not found'],
    ['invalid args `defId` for command `set_first_owner`: command set_first_owner missing required key defId',
      'Something went wrong: invalid args `defId` for command `set_first_owner`: command set_first_owner missing required key defId'],
    ['constructor:x', 'Something went wrong: constructor:x'],
    ['__proto__', 'Something went wrong: __proto__'],
    ['', 'Something went wrong: '],
  ])('%o reads %o', (error, text) => {
    expect(errorText(error)).toBe(text);
  });

  it('takes an Error by its message', () => {
    expect(errorText(new Error('launch_failed:denied'))).toBe('Could not start FC 27: denied');
  });

  it("says that the game's settings folder was not found, never a Windows variable", () => {
    for (const { code } of LANGUAGES) {
      const text = errorText('setup_no_localappdata', code);
      expect(text, code).not.toMatch(/LOCALAPPDATA/);
      expect(text, code).toMatch(/FC 27.*Steam \(Proton\)/);
    }
  });

  it('has a text for every error code a command can answer', () => {
    for (const code of ['game_running_setup', 'setup_no_localappdata', 'setup_read_failed', 'setup_unknown_format',
      'setup_backup_failed', 'setup_write_failed', 'open_folder_failed', 'game_not_found', 'game_in_ut',
      'game_state_unknown', 'update_failed', 'update_game_running']) {
      expect(en).toHaveProperty([`error.${code}`]);
    }
  });
});

describe('translate', () => {
  it('looks up the language in force, and shows a key no language has as itself', () => {
    setCurrentLocale('da');
    expect(currentLocale()).toBe('da');
    expect(translate('theme.gold')).toBe('Guld');
    expect(translate('nothing.here')).toBe('nothing.here');
  });

  it('keeps the language in force when asked for one it does not know', () => {
    setCurrentLocale('de');
    setCurrentLocale('sv');
    expect(currentLocale()).toBe('de');
  });

  it('fills placeholders, leaving missing values empty', () => {
    expect(translate('error.launch_failed', { detail: 0 })).toBe('Could not start FC 27: 0');
    expect(translate('error.launch_failed', {})).toBe('Could not start FC 27: ');
    expect(translate('error.launch_failed', { detail: null })).toBe('Could not start FC 27: ');
    expect(translate('error.launch_failed')).toBe('Could not start FC 27: {{detail}}');
  });
});

describe('plural forms and numbers in texts', () => {
  it.each([
    ['en', 1, '1 player'],
    ['en', 0, '0 players'],
    ['en', 1207, '1,207 players'],
    ['de', 1, '1 Spieler'],
    ['de', 1207, '1.207 Spieler'],
    ['fr', 0, '0 joueur'],
    ['fr', 1, '1 joueur'],
    ['fr', 1207, '1\u202f207 joueurs'],
    ['es', 1, '1 jugador'],
    ['es', 2, '2 jugadores'],
    ['da', 1, '1 spiller'],
    ['da', 12345, '12.345 spillere'],
  ])('%s: %d → %o', (locale, count, text) => {
    expect(translate('status.players', { count }, locale)).toBe(text);
  });

  it('takes the plural of the first number when a text has no count', () => {
    expect(translate('speed.cost', { looks: 1, read: 0.3 }, 'en')).toBe(
      '≈ 1 look per second. A read takes ≈ 0.3 s, so reads never come closer than that.',
    );
    expect(translate('speed.cost', { looks: 63, read: 0.3 }, 'de')).toMatch(/^≈ 63 Blicke .* ≈ 0,3 s,/);
    expect(translate('speed.cost', { looks: 10, read: 0.3 }, 'fr')).toMatch(/≈\u00a00,3\u00a0s/);
  });

  it('falls back to the English plural form of a key a language lacks', () => {
    expect(translate('no.such#one', { count: 1 }, 'de')).toBe('no.such#one');
  });
});

describe('formatNumber and formatCompact', () => {
  it.each([
    ['en', '12,345.5', '1.2K', '1.3M'],
    ['es', '12.345,5', '1,2\u00a0mil', '1,3\u00a0M'],
    ['fr', '12\u202f345,5', '1,2\u00a0k', '1,3\u00a0M'],
    ['de', '12.345,5', '1234', '1,3\u00a0Mio.'],
    ['da', '12.345,5', '1,2\u00a0t', '1,3\u00a0mio.'],
  ])('%s', (locale, number, thousands, millions) => {
    expect(formatNumber(12345.5, locale)).toBe(number);
    expect(formatCompact(1234, locale)).toBe(thousands);
    expect(formatCompact(1250000, locale)).toBe(millions);
  });
});

describe('relativeTime', () => {
  const now = Date.UTC(2026, 9, 14, 18, 30);
  const ago = (minutes) => now - minutes * 60_000;
  it.each([
    [null, 'Never'],
    [ago(29 / 60), 'Just now'],
    [ago(1.5), '2 min ago'],
    [ago(59.4), '59 min ago'],
    [ago(59.6), '1 h ago'],
    [ago(23.4 * 60), '23 h ago'],
  ])('%o → %o', (at, text) => {
    expect(relativeTime(at, now, 'en')).toBe(text);
  });

  it('gives the short date and time from 23.6 hours on, in the language in force', () => {
    const at = ago(23.6 * 60);
    expect(relativeTime(at, now, 'de')).toBe(new Intl.DateTimeFormat('de', { dateStyle: 'short', timeStyle: 'short' }).format(at));
    expect(relativeTime(ago(5), now, 'da')).toBe('for 5 min. siden');
  });

  // The wait is exact: the text holds until one millisecond before it ends and changes at its end.
  it.each([
    [ago(-0.2), 0.7 * 60_000],
    [ago(0), 30_000],
    [ago(29 / 60), 1000],
    [ago(1.5), 60_000],
    [ago(42.2), 18_000],
    [ago(59.4), 6000],
    [ago(60), 29.5 * 60_000],
    [ago(22 * 60 + 40), 49.5 * 60_000],
    [ago(23.4 * 60), 5.5 * 60_000],
  ])('the text of %o changes in %o ms', (at, wait) => {
    expect(relativeTimeChangesIn(at, now)).toBeCloseTo(wait, -1);
    const held = relativeTimeChangesIn(at, now);
    expect(relativeTime(at, now + held - 1, 'en')).toBe(relativeTime(at, now, 'en'));
    expect(relativeTime(at, now + held, 'en')).not.toBe(relativeTime(at, now, 'en'));
  });

  it('never changes once it shows "Never" or a date', () => {
    expect(relativeTimeChangesIn(null, now)).toBeNull();
    expect(relativeTimeChangesIn(ago(23.6 * 60), now)).toBeNull();
  });
});

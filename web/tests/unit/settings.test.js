import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  followSetting,
  LOCALE,
  PAD_LAYOUT,
  readSetting,
  THEME,
  writeSetting,
} from '../../src/shell/settings.js';
import { failingStorage } from '../support/storage.js';

function storageEvent(key, newValue) {
  window.dispatchEvent(new StorageEvent('storage', { key, newValue }));
}

beforeEach(() => window.localStorage.clear());
afterEach(() => vi.restoreAllMocks());

describe('readSetting', () => {
  it.each([
    [LOCALE, null, 'en'],
    [LOCALE, 'da', 'da'],
    [LOCALE, 'sv', 'en'],
    [LOCALE, 'EN', 'en'],
    [THEME, null, 'midnight'],
    [THEME, 'glass', 'glass'],
    [THEME, 'neon', 'midnight'],
    [PAD_LAYOUT, null, 'auto'],
    [PAD_LAYOUT, 'xbox', 'xbox'],
    [PAD_LAYOUT, 'switch', 'auto'],
  ].map(([setting, stored, expected]) => [setting.key, stored, expected, setting]))(
    '%s stored as %o reads %o',
    (_, stored, expected, setting) => {
      if (stored !== null) window.localStorage.setItem(setting.key, stored);
      expect(readSetting(setting)).toBe(expected);
    },
  );

  it('falls back to the default when storage cannot be read', () => {
    window.localStorage.setItem('kvx.theme', 'gold');
    failingStorage({ getItem: 'SecurityError' });
    expect(readSetting(THEME)).toBe('midnight');
  });
});

describe('writeSetting', () => {
  it('stores the value and tells this window', () => {
    const seen = vi.fn();
    window.addEventListener('kvx-theme-change', seen);
    expect(writeSetting(THEME, 'gold')).toBe(true);
    window.removeEventListener('kvx-theme-change', seen);
    expect(window.localStorage.getItem('kvx.theme')).toBe('gold');
    expect(seen).toHaveBeenCalledTimes(1);
  });

  it('refuses a value the setting does not list', () => {
    expect(writeSetting(LOCALE, 'sv')).toBe(false);
    expect(window.localStorage.getItem('kvx.locale')).toBeNull();
  });

  it('still announces the change when storage refuses it', () => {
    failingStorage({ setItem: 'QuotaExceededError' });
    const seen = vi.fn();
    const stop = followSetting(PAD_LAYOUT, seen);
    expect(writeSetting(PAD_LAYOUT, 'xbox')).toBe(true);
    stop();
    // Re-read from storage, which never got the value.
    expect(seen).toHaveBeenCalledWith('auto');
  });
});

describe('followSetting', () => {
  it('re-reads on the same-window event, except for the writer itself', () => {
    const writer = Symbol('writer');
    const mine = vi.fn();
    const other = vi.fn();
    const stopMine = followSetting(THEME, mine, writer);
    const stopOther = followSetting(THEME, other);
    writeSetting(THEME, 'pitch', writer);
    stopMine();
    stopOther();
    expect(mine).not.toHaveBeenCalled();
    expect(other).toHaveBeenCalledWith('pitch');
  });

  it('takes a language from another window only when it is one of the five', () => {
    const seen = vi.fn();
    const stop = followSetting(LOCALE, seen);
    storageEvent('kvx.locale', 'fr');
    storageEvent('kvx.locale', 'sv');
    storageEvent(null, null);
    storageEvent('kvx.theme', 'gold');
    stop();
    expect(seen.mock.calls).toEqual([['fr']]);
  });

  it('re-reads a theme from another window through the defaults', () => {
    const seen = vi.fn();
    const stop = followSetting(THEME, seen);
    window.localStorage.setItem('kvx.theme', 'neon');
    storageEvent('kvx.theme', 'neon');
    window.localStorage.setItem('kvx.theme', 'gold');
    storageEvent('kvx.theme', 'gold');
    window.localStorage.clear();
    storageEvent(null, null);
    stop();
    expect(seen.mock.calls).toEqual([['midnight'], ['gold'], ['midnight']]);
  });

  it('leaves the controller layout to its own window', () => {
    const seen = vi.fn();
    const stop = followSetting(PAD_LAYOUT, seen);
    window.localStorage.setItem('kvx.padLayout', 'xbox');
    storageEvent('kvx.padLayout', 'xbox');
    expect(seen).not.toHaveBeenCalled();
    window.dispatchEvent(new CustomEvent('kvx-pad-layout'));
    expect(seen).toHaveBeenCalledWith('xbox');
    stop();
  });

  it('stops following once stopped', () => {
    const seen = vi.fn();
    followSetting(LOCALE, seen)();
    writeSetting(LOCALE, 'de');
    storageEvent('kvx.locale', 'de');
    expect(seen).not.toHaveBeenCalled();
  });
});

// A language that lacks a key: its text comes from English, in English's plural form.
import { describe, expect, it, vi } from 'vitest';
import { translate } from '../../src/i18n/index.js';

vi.mock('../../src/i18n/da/index.js', () => ({ catalogue: { 'theme.gold': 'Guld', 'status.players': '{{count}} spillere' } }));

describe('translate with a key missing from the language', () => {
  it.each([
    ['theme.gold', undefined, 'Guld'],
    ['theme.midnight', undefined, 'Midnight'],
    ['status.players', { count: 1 }, '1 spillere'],
    ['ln.done', { count: 1 }, 'Club synced – 1 player. Ultimate Team is ready.'],
    ['ln.done', { count: 1234 }, 'Club synced – 1,234 players. Ultimate Team is ready.'],
    ['no.key', { count: 1 }, 'no.key'],
  ])('%s %o → %o', (key, values, text) => {
    expect(translate(key, values, 'da')).toBe(text);
  });
});

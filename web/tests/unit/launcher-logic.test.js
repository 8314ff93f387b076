import { describe, expect, it } from 'vitest';
import {
  blockedKey,
  clampWatch,
  derive,
  diagnosticsMinutes,
  heroKind,
  isVersionOlder,
  looksPerSecond,
  secondsToMs,
} from '../../src/views/launcher/logic.js';

describe('isVersionOlder', () => {
  it.each([
    ['0.10.5', '0.10.10', true],
    ['1.2', '1.2.0', false],
    ['1.2.0', '1.2', false],
    ['1.2', '1.2.1', true],
    ['2.0.0', '1.9.9', false],
    ['0.9', '0.10', true],
  ])('%s against %s: %s', (a, b, older) => {
    expect(isVersionOlder(a, b)).toBe(older);
  });
});

describe('the tracking-speed fields', () => {
  it.each([
    ['2,5', 2500],
    ['2.5', 2500],
    ['12', 10000],
    ['letters', 0],
    ['2abc', 0],
    ['', 0],
    ['-1', 0],
    ['0,456', 456],
  ])('a seconds box holding %o sets %d ms', (text, ms) => {
    expect(secondsToMs(text)).toBe(ms);
  });

  it.each([
    [10, false, 50],
    [10, true, 16],
    [1234, true, 1000],
    [49.6, true, 50],
    ['abc', true, 16],
  ])('a look interval of %o (continuous %s) becomes %d', (value, continuous, ms) => {
    expect(clampWatch(value, continuous)).toBe(ms);
  });

  it.each([
    [16, 63],
    [8, 63],
    [100, 10],
    [1000, 1],
  ])('%d ms gives %d looks per second', (ms, looks) => {
    expect(looksPerSecond(ms)).toBe(looks);
  });
});

describe('diagnostics minutes', () => {
  it.each([
    [61, 2],
    [5, 1],
    [60, 1],
    [1800, 30],
  ])('%d s left shows %d minutes', (seconds, minutes) => {
    expect(diagnosticsMinutes(seconds)).toBe(minutes);
  });
});

describe('what the launcher derives and shows', () => {
  const bridge = { paired: true, needs_pairing: false, extension_version: '0.10.5', extension_latest: '0.10.10' };
  const state = (over = {}) => ({ bridge, summary: null, setup: null, gameRunning: false, session: 'closed', ...over });

  it('counts a pairing the bridge wants renewed as not paired', () => {
    const d = derive(state({ bridge: { ...bridge, needs_pairing: true } }));
    expect(d.paired).toBe(false);
    expect(heroKind({ ...d, bridge, bridgeError: null, gameRunning: false, session: 'closed' })).toBe('pair');
  });

  it.each([
    ['closed', false, true],
    ['unknown', true, true],
    ['main_menu', true, true],
    ['in_ultimate_team', true, false],
    ['in_match', true, false],
    ['in_ultimate_team', false, true],
  ])('session %s with the game running %s: can sync %s', (session, gameRunning, canSync) => {
    expect(derive(state({ session, gameRunning })).canSync).toBe(canSync);
  });

  it('takes an extension older than the latest as outdated, only when paired', () => {
    expect(derive(state()).outdated).toBe(true);
    expect(derive(state({ bridge: { ...bridge, extension_version: '0.10.10' } })).outdated).toBe(false);
    expect(derive(state({ bridge: { ...bridge, paired: false } })).outdated).toBe(false);
    expect(derive(state({ bridge: { ...bridge, extension_version: null } })).outdated).toBe(false);
  });

  it.each([
    [{ bridgeError: 'x', bridge: null, paired: false, syncActive: true }, 'error'],
    [{ bridge: null, paired: false, syncActive: false }, 'ready'],
    [{ bridge, paired: true, syncActive: true, gameRunning: true, session: 'in_match' }, 'sync'],
    [{ bridge, paired: true, gameRunning: true, session: 'in_match' }, 'match'],
    [{ bridge, paired: true, gameRunning: true, session: 'unknown' }, 'running'],
    [{ bridge, paired: true, gameRunning: false, session: 'in_match' }, 'ready'],
  ])('hero %o → %s', (s, kind) => {
    expect(heroKind(s)).toBe(kind);
  });

  it.each([
    ['no_extension', 'sync.noExtension'],
    ['webapp_not_ready', 'sync.notReady'],
    ['not_signed_in', 'sync.notSignedIn'],
    ['weird', 'sync.notSignedIn'],
    [null, 'sync.notSignedIn'],
  ])('sync-blocked %o shows %s', (reason, key) => {
    expect(blockedKey(reason)).toBe(key);
  });
});

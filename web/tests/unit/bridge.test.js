import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  appVersion,
  decodeJson,
  invoke,
  listen,
  NO_HOST,
  startDragging,
  unsubscribeLater,
} from '../../src/shell/bridge.js';
import { installMockKvx, removeMockKvx } from '../support/mockKvx.js';

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

let mock;
beforeEach(() => {
  mock = installMockKvx();
});
afterEach(removeMockKvx);

describe('invoke', () => {
  it('sends the command with its arguments and decodes the reply exactly', async () => {
    mock.setReply('current_page', { json: '{"impacts":[{"def_id":18446744073709551615,"gain":3}]}' });
    await expect(invoke('current_page')).resolves.toEqual({
      impacts: [{ def_id: '18446744073709551615', gain: 3 }],
    });
    await invoke('current_page', { key: 'set-3' }).catch(() => {});
    expect(mock.calls).toEqual([
      { cmd: 'current_page', args: {} },
      { cmd: 'current_page', args: { key: 'set-3' } },
    ]);
  });

  it.each([
    ['a rejected text', (kvx) => (kvx.invoke = () => Promise.reject('invalid_side')), 'invalid_side'],
    ['a rejected Error', (kvx) => (kvx.invoke = () => Promise.reject(new Error('launch_failed:x'))), 'launch_failed:x'],
    ['a host that throws', (kvx) => (kvx.invoke = () => { throw new Error('boom'); }), 'boom'],
    ['no host', () => delete globalThis.__KVX__, NO_HOST],
  ])('fails with a plain error text for %s', async (_, breakHost, text) => {
    breakHost(globalThis.__KVX__);
    const failure = await invoke('launch_game').catch((error) => error);
    expect(failure).toBe(text);
  });

  it('answers an unknown command with the core\'s text', async () => {
    await expect(invoke('Unpair')).rejects.toBe('Command Unpair not found');
  });
});

describe('decodeJson', () => {
  it.each([
    ['JSON text', '"in_match"', 'in_match'],
    ['JSON null', 'null', null],
    ['a decoded text', 'in_match', 'in_match'],
    ['a decoded set key', 'set-12', 'set-12'],
    ['a decoded object', { a: 1 }, { a: 1 }],
    ['a decoded flag', false, false],
    ['nothing', undefined, null],
  ])('takes %s', (_, raw, value) => {
    expect(decodeJson(raw)).toEqual(value);
  });
});

describe('listen', () => {
  it('delivers {event, payload} until unsubscribed, then unlistens once', async () => {
    const seen = vi.fn();
    const unsubscribe = await listen('page-changed', seen);
    mock.emitJson('page-changed', '{"set_key":"set-1","impacts":[{"def_id":18446744073709551615}]}');
    mock.emit('sync-done', { item_count: 1 });
    expect(seen.mock.calls).toEqual([
      [{ event: 'page-changed', payload: { set_key: 'set-1', impacts: [{ def_id: '18446744073709551615' }] } }],
    ]);
    const unlisten = vi.spyOn(globalThis.__KVX__, 'unlisten');
    unsubscribe();
    unsubscribe();
    expect(unlisten).toHaveBeenCalledTimes(1);
    mock.emit('page-changed', null);
    expect(seen).toHaveBeenCalledTimes(1);
  });

  it('is silent after unsubscribing even if the host still delivers', async () => {
    let deliver;
    globalThis.__KVX__.listen = (_, handler) => {
      deliver = handler;
      return Promise.resolve(7);
    };
    globalThis.__KVX__.unlisten = () => {};
    const seen = vi.fn();
    (await listen('toast', seen))();
    deliver({ event: 'toast', payload: '{"kind":"sync"}' });
    expect(seen).not.toHaveBeenCalled();
  });

  it('fails with the error text when there is no host', async () => {
    delete globalThis.__KVX__;
    await expect(listen('toast', () => {})).rejects.toBe(NO_HOST);
  });
});

describe('unsubscribeLater', () => {
  it('ends a subscription made after the view was removed', async () => {
    const stop = unsubscribeLater(listen('toast', () => {}));
    stop();
    await flush();
    await flush();
    expect(mock.listenerCount('toast')).toBe(0);
  });

  it('ends a live subscription at once', async () => {
    const stop = unsubscribeLater(listen('toast', () => {}));
    await flush();
    await flush();
    expect(mock.listenerCount('toast')).toBe(1);
    stop();
    expect(mock.listenerCount('toast')).toBe(0);
  });

  it('ignores a subscription that failed', async () => {
    delete globalThis.__KVX__;
    const stop = unsubscribeLater(listen('toast', () => {}));
    await flush();
    expect(() => stop()).not.toThrow();
  });
});

describe('appVersion and startDragging', () => {
  it('pass through to the host', async () => {
    await expect(appVersion()).resolves.toBe('0.1.51');
    await expect(startDragging()).resolves.toBeUndefined();
    expect(mock.calls).toEqual([{ cmd: 'startDragging', args: {} }]);
  });
});

import { describe, expect, it } from 'vitest';
import { keepSame, shareSame } from '../../src/shell/sameData.js';

const fresh = (value) => JSON.parse(JSON.stringify(value));

describe('shareSame', () => {
  it.each([
    [null, null],
    [1, 1],
    ['18446744073709551615', '18446744073709551615'],
    [{ a: 1, b: [1, { c: 'x' }] }, { b: [1, { c: 'x' }], a: 1 }],
    [[], []],
    [{}, {}],
  ])('keeps %j for equal data', (held, next) => {
    expect(shareSame(held, fresh(next))).toBe(held);
  });

  it.each([
    [null, {}],
    [0, null],
    [0, '0'],
    [[1, 2], [2, 1]],
    [[1], { 0: 1 }],
    [{ a: 1 }, { a: 1, b: null }],
    [{ a: 1, b: null }, { a: 1 }],
    [{ a: null }, { b: null }],
    [{ a: { b: [1, 2] } }, { a: { b: [1, 3] } }],
  ])('takes %j -> %j as new data', (held, next) => {
    const value = fresh(next);
    expect(shareSame(held, value)).toBe(value);
    expect(value).toEqual(next);
  });

  it('takes the parts that changed and keeps every other part held', () => {
    const held = [
      { key: 'rarities', sets: [{ key: 'set-99', listed: { at: 1 } }, { key: 'set-102', lineup: [{ def_id: 5001 }] }] },
      { key: 'premier-league', sets: [{ key: 'set-30', lineup: [] }] },
    ];
    const next = fresh(held);
    next[0].sets[0].listed.at = 2;
    const shared = shareSame(held, next);
    expect(shared).toEqual(next);
    expect(shared).not.toBe(held);
    expect(shared[0]).not.toBe(held[0]);
    expect(shared[0].sets[0]).not.toBe(held[0].sets[0]);
    expect(shared[0].sets[1]).toBe(held[0].sets[1]);
    expect(shared[1]).toBe(held[1]);
  });
});

describe('keepSame', () => {
  it('is shareSame as a state update', () => {
    const held = { set_key: 'set-102', cards: [{ def_id: 5001 }] };
    expect(keepSame(fresh(held))(held)).toBe(held);
    expect(keepSame(null)(held)).toBeNull();
  });
});

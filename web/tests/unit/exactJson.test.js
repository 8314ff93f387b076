import { describe, expect, it } from 'vitest';
import { parseExactJson, sameId } from '../../src/shell/exactJson.js';

describe('parseExactJson', () => {
  it.each([
    ['18446744073709551615', '18446744073709551615'],
    ['9007199254740993', '9007199254740993'],
    ['-9007199254740993', '-9007199254740993'],
    ['9007199254740991', 9007199254740991],
    ['-9007199254740991', -9007199254740991],
    ['1234567890123456', 1234567890123456],
    ['0', 0],
    ['12.5', 12.5],
    ['1e21', 1e21],
    ['18446744073709551615.0', 18446744073709551615],
    ['"18446744073709551615"', '18446744073709551615'],
    ['"say \\"18446744073709551615\\" 9"', 'say "18446744073709551615" 9'],
    ['null', null],
  ])('%s decodes to %o', (text, value) => {
    expect(parseExactJson(text)).toEqual(value);
  });

  it('keeps every large id of a nested reply exact and leaves the rest alone', () => {
    const text =
      '{"cards":[{"def_id":18446744073709551614,"slot":1,"score":250,"name":"A \\\\ 99999999999999999"},' +
      '{"def_id":50331648,"slot":null,"price_at":1767225600000}],"at":1767225600000}';
    expect(parseExactJson(text)).toEqual({
      cards: [
        { def_id: '18446744073709551614', slot: 1, score: 250, name: 'A \\ 99999999999999999' },
        { def_id: 50331648, slot: null, price_at: 1767225600000 },
      ],
      at: 1767225600000,
    });
  });

  it.each(['', '{', '[1,]', '00000000000000000001', '01', 'closed'])('refuses %o as JSON.parse does', (text) => {
    expect(() => parseExactJson(text)).toThrow(SyntaxError);
  });
});

describe('sameId', () => {
  it.each([
    [5, 5, true],
    [5, '5', true],
    ['18446744073709551615', '18446744073709551615', true],
    ['18446744073709551615', '18446744073709551614', false],
    [5, 6, false],
    [null, null, false],
    [undefined, 0, false],
  ])('%o and %o: %o', (a, b, same) => {
    expect(sameId(a, b)).toBe(same);
  });
});

import { describe, expect, it } from 'vitest';
import { chooseView } from '../../src/shell/view.js';

describe('chooseView', () => {
  it.each([
    ['?view=overlay', 'overlay'],
    ['?view=missing', 'missing'],
    ['?view=toast', 'toast'],
    ['', 'launcher'],
    [undefined, 'launcher'],
    ['?view=', 'launcher'],
    ['?view=Toast', 'launcher'],
    ['?view=launcher', 'launcher'],
    ['?view=help', 'launcher'],
    ['?other=toast', 'launcher'],
    ['?view=toast&view=overlay', 'toast'],
  ])('%s selects %s', (search, view) => {
    expect(chooseView(search)).toBe(view);
  });
});

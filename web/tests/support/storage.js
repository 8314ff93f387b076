// Local storage that refuses: for the Vitest tests of what happens when the web view's
// storage is denied or full.

import { vi } from 'vitest';

/**
 * Until vi.restoreAllMocks(), window.localStorage throws a DOMException of the given name from
 * each method named in `failures` ({getItem: 'SecurityError'}); the other methods still work.
 */
export function failingStorage(failures) {
  const real = window.localStorage;
  const storage = {
    getItem: (key) => real.getItem(key),
    setItem: (key, value) => real.setItem(key, value),
  };
  for (const [method, name] of Object.entries(failures)) {
    storage[method] = () => {
      throw new DOMException('refused', name);
    };
  }
  vi.spyOn(window, 'localStorage', 'get').mockReturnValue(storage);
}

// This language's catalogue: the same keys as English, one section per view.
import { launcher } from './launcher.js';
import { shared } from './shared.js';

export const catalogue = Object.freeze({ ...shared, ...launcher });

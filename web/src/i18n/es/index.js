// This language's catalogue: the same keys as English, one section per view.
import { help } from './help.js';
import { launcher } from './launcher.js';
import { overlay } from './overlay.js';
import { panels } from './panels.js';
import { shared } from './shared.js';

export const catalogue = Object.freeze({ ...shared, ...launcher, ...overlay, ...panels, ...help });

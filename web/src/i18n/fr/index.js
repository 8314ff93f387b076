// This language's catalogue: the same keys as English, one section per view. The sections are
// written with plain spaces; French typography is applied here once for all of them.
import { frenchSpacing } from '../typography.js';
import { help } from './help.js';
import { launcher } from './launcher.js';
import { overlay } from './overlay.js';
import { panels } from './panels.js';
import { shared } from './shared.js';

export const catalogue = Object.freeze(frenchSpacing({ ...shared, ...launcher, ...overlay, ...panels, ...help }));

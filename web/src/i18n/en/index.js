// The English catalogue, which every other language falls back to. Keys are flat,
// "group.member"; {{name}} marks a placeholder; "key#one" (and the other plural categories of
// Intl.PluralRules) is the form of "key" for that count.
import { help } from './help.js';
import { launcher } from './launcher.js';
import { overlay } from './overlay.js';
import { panels } from './panels.js';
import { shared } from './shared.js';

export const en = Object.freeze({ ...shared, ...launcher, ...overlay, ...panels, ...help });

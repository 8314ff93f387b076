// The four windows load one style sheet: a view's rules must be scoped to its own page, or a
// class name two views share (.callout, .tab, .hint …) styles both.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const STYLES = join(dirname(fileURLToPath(import.meta.url)), '../../src/styles');
const sheet = (name) => readFileSync(join(STYLES, name), 'utf8').replace(/\/\*[\s\S]*?\*\//g, '');

/** The file's top-level blocks as their preludes ("@keyframes x", "@scope (…)", ".callout"). */
function topLevelPreludes(text) {
  const preludes = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < text.length; i += 1) {
    if (text[i] === '{') {
      if (depth === 0) preludes.push(text.slice(start, i).trim());
      depth += 1;
    } else if (text[i] === '}') {
      depth -= 1;
      if (depth === 0) start = i + 1;
    }
  }
  return preludes;
}

describe('style sheets of the views', () => {
  it.each([
    ['launcher.css', ['launcher']],
    ['help.css', ['launcher']],
    ['overlay.css', ['overlay']],
    ['panels.css', ['missing', 'toast']],
  ])('%s styles only the pages of %j', (name, views) => {
    const preludes = topLevelPreludes(sheet(name));
    const stray = preludes.filter((prelude) => !prelude.startsWith('@keyframes ') && !prelude.startsWith('@scope '));
    expect(stray).toEqual([]);
    const scopes = preludes.filter((prelude) => prelude.startsWith('@scope '));
    expect(scopes.length).toBeGreaterThan(0);
    for (const scope of scopes) {
      const view = /^@scope \(:root\[data-view='(\w+)'\]\)$/.exec(scope)?.[1];
      expect(views).toContain(view);
    }
  });
});

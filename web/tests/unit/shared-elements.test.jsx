import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { GradeDiamond } from '../../src/shared/GradeDiamond.jsx';
import { PAD_BUTTONS, PadGlyph, padLabel } from '../../src/shared/PadGlyph.jsx';
import { layoutInForce } from '../../src/shared/padLayout.js';
import { pure } from '../../src/shared/pure.js';
import { qrPath } from '../../src/shared/qr.js';
import { cardClasses, cardTier, RARITY_FAMILIES, rarityInfo } from '../../src/shared/rarityTable.js';
import { SUPPORT_ADDRESS } from '../../src/shell/site.js';

let container;
afterEach(() => {
  if (container) render(null, container);
  container?.remove();
});
const mount = (element) => {
  container = document.createElement('div');
  document.body.append(container);
  act(() => render(element, container));
  return container;
};

describe('card tiers and versions', () => {
  it.each([
    [{ rareflag: 1, rating: 75 }, 'gold', 'card tier-gold'],
    [{ rareflag: 0, rating: 74 }, 'silver', 'card tier-silver'],
    [{ rareflag: null, rating: 65 }, 'silver', 'card tier-silver'],
    [{ rating: 64 }, 'bronze', 'card tier-bronze'],
    [{}, 'bronze', 'card tier-bronze'],
    [{ rareflag: 3, rating: 50 }, 'special', 'card tier-special rarity-totw'],
    [{ rareflag: 29, rating: 90, holo: true }, 'special', 'card tier-special rarity-special holo'],
  ])('%o is %s', (card, tier, classes) => {
    expect(cardTier(card)).toBe(tier);
    expect(cardClasses(card)).toBe(classes);
  });

  it.each([
    [3, 'Team of the Week', 'totw'],
    [12, 'Base Icon', 'icon'],
    [158, 'FIFA WORLD CUP™', 'special'],
    [171, 'UEFA Heroes (Mens)', 'hero'],
    [29, null, 'special'],
    [undefined, null, 'special'],
  ])('rareflag %o: %o of %s', (rareflag, name, family) => {
    expect(rarityInfo(rareflag)).toEqual({ name, family });
  });

  it('knows the 28 colour families, each styled', () => {
    expect(RARITY_FAMILIES).toHaveLength(28);
  });
});

describe('controller glyphs', () => {
  it.each([
    ['auto', null, 'playstation'],
    ['auto', { name: 'Pad', kind: 'other' }, 'playstation'],
    ['auto', { name: 'Xbox Wireless', kind: 'xbox' }, 'xbox'],
    ['playstation', { name: 'Xbox Wireless', kind: 'xbox' }, 'playstation'],
    ['xbox', null, 'xbox'],
  ])('choice %s with %o shows %s glyphs', (choice, controller, layout) => {
    expect(layoutInForce(choice, controller)).toBe(layout);
  });

  it('labels every button in both layouts, as accessible text', () => {
    const labels = (layout) => PAD_BUTTONS.map((button) => padLabel(button, layout));
    expect(labels('playstation')).toEqual(['✕', '○', '□', '△', 'L1', 'R1', 'Create', 'R3', '↑', '↓', '←', '→']);
    expect(labels('xbox')).toEqual(['A', 'B', 'X', 'Y', 'LB', 'RB', 'View', 'RS', '↑', '↓', '←', '→']);
    const root = mount(<PadGlyph button="south" layout="playstation" size={30} />);
    const glyph = root.querySelector('[role=img]');
    expect(glyph.getAttribute('aria-label')).toBe('✕');
    expect(glyph.querySelector('svg')).not.toBeNull();
    expect(glyph.textContent).toBe('');
  });
});

describe('GradeDiamond', () => {
  it.each([
    ['S', 'grade-s', 'S'],
    ['b', 'grade-b', 'b'],
    [null, null, '–'],
  ])('%o', (grade, className, letter) => {
    const root = mount(<GradeDiamond grade={grade} size={40} />);
    const badge = root.firstElementChild;
    expect(badge.textContent).toBe(letter);
    if (className) expect(badge.classList.contains(className)).toBe(true);
    else expect(badge.className).toBe('grade-diamond');
    expect(badge.style.getPropertyValue('--diamond')).toBe('40px');
  });
});

describe('the support QR code', () => {
  it('has 37 × 37 modules', () => {
    const { size, path } = qrPath(SUPPORT_ADDRESS);
    expect(size).toBe(37);
    expect(path.length).toBeGreaterThan(1000);
  });
});

describe('pure components', () => {
  it('draw again only the items whose props are no longer the same values', () => {
    const drawn = [];
    const Row = pure(function Row({ item, mark }) {
      drawn.push(item.name);
      return <li>{mark ? `${item.name} ${mark}` : item.name}</li>;
    });
    const List = ({ items, mark, locale }) => (
      <ul>
        {items.map((item) => (
          <Row key={item.name} item={item} locale={locale} {...(mark ? { mark } : {})} />
        ))}
      </ul>
    );
    const a = { name: 'a' };
    const b = { name: 'b' };
    const again = (props) => {
      drawn.length = 0;
      act(() => render(<List {...props} />, container));
      return [...drawn];
    };
    mount(<List items={[a, b]} locale="en" />);
    expect(again({ items: [a, b], locale: 'en' })).toEqual([]);
    expect(again({ items: [a, { name: 'b' }], locale: 'en' })).toEqual(['b']);
    expect(again({ items: [a, b], locale: 'de' })).toEqual(['a', 'b']);
    expect(again({ items: [a, b], locale: 'de', mark: '!' })).toEqual(['a', 'b']);
    expect(again({ items: [a, b], locale: 'de' })).toEqual(['a', 'b']);
    expect(container.textContent).toBe('ab');
  });
});

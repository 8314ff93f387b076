// A controller button as the controller shows it: PlayStation shapes as outlines, Xbox letters,
// shoulder buttons and the right stick as pills, the View / Create button as a rounded badge, and
// the D-pad as a cross with the pressed direction lit ("dpad": the cross alone). Every shape is
// inline SVG or text of the bundled faces; the button's name is its accessible text.
import { useLayoutEffect, useRef } from 'preact/hooks';

export const PAD_BUTTONS = Object.freeze([
  'south', 'east', 'west', 'north', 'l1', 'r1', 'view', 'rstick', 'up', 'down', 'left', 'right',
]);

const LABELS = {
  playstation: { south: '✕', east: '○', west: '□', north: '△', l1: 'L1', r1: 'R1', view: 'Create', rstick: 'R3' },
  xbox: { south: 'A', east: 'B', west: 'X', north: 'Y', l1: 'LB', r1: 'RB', view: 'View', rstick: 'RS' },
};
const ARROWS = { up: '↑', down: '↓', left: '←', right: '→', dpad: '↑ ↓ ← →' };

/** The label of a button in a layout ("✕", "A", "L1", "↑" …). */
export function padLabel(button, layout) {
  return ARROWS[button] ?? LABELS[layout === 'xbox' ? 'xbox' : 'playstation'][button] ?? button;
}

const SHAPES = {
  south: 'M7 7l10 10M17 7 7 17',
  east: 'M12 5.5a6.5 6.5 0 1 1 0 13 6.5 6.5 0 0 1 0-13z',
  west: 'M6.5 6.5h11v11h-11z',
  north: 'M12 5.5 18.5 17h-13z',
};
const DPAD = 'M9 3h6v6h6v6h-6v6H9v-6H3V9h6z';
const DPAD_LIT = { up: 'M9 3h6v6H9z', down: 'M9 15h6v6H9z', left: 'M3 9h6v6H3z', right: 'M15 9h6v6h-6z' };

/**
 * @param {{ button: string, layout: 'playstation' | 'xbox', size?: number }} props
 */
export function PadGlyph({ button, layout, size = 22 }) {
  const root = useRef(null);
  useLayoutEffect(() => {
    root.current?.style.setProperty('--glyph', `${size}px`);
  }, [size]);
  const label = padLabel(button, layout);
  const common = { ref: root, role: /** @type {'img'} */ ('img'), 'aria-label': label, 'data-button': button, 'data-layout': layout };

  if (button in DPAD_LIT || button === 'dpad') {
    return (
      <span {...common} class="pad-glyph pad-dpad">
        <svg viewBox="0 0 24 24" aria-hidden="true">
          <path d={DPAD} class="dpad-body" />
          {button in DPAD_LIT && <path d={DPAD_LIT[button]} class="dpad-lit" />}
        </svg>
      </span>
    );
  }
  if (button in SHAPES) {
    const kind = layout === 'xbox' ? 'xbox' : 'ps';
    return (
      <span {...common} class={`pad-glyph pad-face pad-${kind}-${button}`}>
        {kind === 'ps' ? (
          <svg viewBox="0 0 24 24" aria-hidden="true">
            <path d={SHAPES[button]} />
          </svg>
        ) : (
          <span aria-hidden="true">{label}</span>
        )}
      </span>
    );
  }
  const shape = button === 'view' ? 'pad-view' : 'pad-pill';
  return (
    <span {...common} class={`pad-glyph ${shape}`}>
      <span aria-hidden="true">{label}</span>
    </span>
  );
}

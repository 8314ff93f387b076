// The footer's hints: the controller's buttons in pad mode, the keys in keyboard mode (the
// keys with a name of their own in the language's words).
import { translate as t } from '../../i18n/index.js';
import { PadGlyph } from '../../shared/PadGlyph.jsx';

const PAD_HINTS = [
  { buttons: ['l1', 'r1'], text: 'overlay.hintCategory' },
  { buttons: ['up', 'down'], text: 'overlay.hintSet' },
  { buttons: ['south'], text: 'overlay.hintOpen' },
  { buttons: ['east'], text: 'overlay.hintBack' },
  { buttons: ['west'], text: 'overlay.hintInfo' },
  { prefix: 'pad.hold', buttons: ['view'], text: 'overlay.hintToggle' },
  { prefix: 'pad.doubleTap', buttons: ['view'], text: 'overlay.hintMissing' },
];

const KEY_HINTS = [
  { keys: ['Q', 'E'], text: 'overlay.hintCategory' },
  { keys: ['↑', '↓'], text: 'overlay.hintSet' },
  { keys: ['overlay.keyEnter'], text: 'overlay.hintOpen' },
  { keys: ['overlay.keyEsc'], text: 'overlay.hintBack' },
  { keys: ['I'], text: 'overlay.hintInfo' },
  { keys: ['overlay.keyOverlay'], text: 'overlay.hintToggle' },
  { keys: ['overlay.keyMissing'], text: 'overlay.hintMissing' },
];

export function Footer({ inputMode, layout }) {
  return (
    <footer class="overlay-footer" data-input={inputMode}>
      {inputMode === 'pad'
        ? PAD_HINTS.map((hint) => (
            <span class="hint" key={hint.text}>
              {hint.prefix && <span class="muted">{t(hint.prefix)}</span>}
              {hint.buttons.map((button) => (
                <PadGlyph key={button} button={button} layout={layout} size={20} />
              ))}
              <span>{t(hint.text)}</span>
            </span>
          ))
        : KEY_HINTS.map((hint) => (
            <span class="hint" key={hint.text}>
              {hint.keys.map((key) => (
                <kbd key={key}>{key.includes('.') ? t(key) : key}</kbd>
              ))}
              <span>{t(hint.text)}</span>
            </span>
          ))}
    </footer>
  );
}

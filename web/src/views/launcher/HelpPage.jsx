// The launcher's Help page: how the overlay is driven. The connected controller (or how to pick
// one), the PlayStation / Xbox switch, the controls grouped as the overlay uses them with their
// gestures and glyphs, and the selected control shown large with its animated demo. The up and
// down arrow keys move through the controls, wrapping around.
import { useEffect, useState } from 'preact/hooks';
import { translate as t } from '../../i18n/index.js';
import { PadGlyph } from '../../shared/PadGlyph.jsx';
import { usePadLayout } from '../../shared/padLayout.js';
import { ControlsDemo } from '../help/ControlsDemo.jsx';
import { CONTROLS } from '../help/controls.js';

const GROUPS = ['show', 'overlay'];
const LAYOUTS = [
  { id: 'playstation', name: 'PlayStation' },
  { id: 'xbox', name: 'Xbox' },
];

/** The choice a press on a side of the layout switch stores: pressing the stored side again returns to auto. */
export const layoutChoiceAfter = (stored, pressed) => (stored === pressed ? 'auto' : pressed);

/** The selection after an arrow key: one step through the controls, wrapping around. */
export const stepControl = (index, step) => (index + step + CONTROLS.length) % CONTROLS.length;

/** A control's keys as the keyboard line writes them. */
function keysText(control) {
  return control.keys.map((key) => (key.includes('.') ? t(key) : key)).join(control.id === 'category' ? ', ' : ' ');
}

function Glyphs({ control, layout }) {
  const buttons = control.id === 'move' ? ['dpad'] : control.buttons;
  return (
    <span class="help-glyphs">
      {buttons.map((button) => (
        <PadGlyph key={button} button={button} layout={layout} size={22} />
      ))}
    </span>
  );
}

export function HelpPage() {
  const { choice, controller, layout, setChoice } = usePadLayout();
  const [selected, setSelected] = useState(0);

  useEffect(() => {
    const onKey = (event) => {
      if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
      if (event.target instanceof HTMLElement && event.target.closest('input, select, textarea')) return;
      event.preventDefault();
      setSelected((index) => stepControl(index, event.key === 'ArrowDown' ? 1 : -1));
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const control = CONTROLS[selected];
  return (
    <section class="page help">
      <div class="help-tabs" role="tablist">
        <button type="button" role="tab" class="tab is-current" aria-selected="true">
          {t('help.cat.controls')}
        </button>
      </div>
      <div class="help-top">
        <p class="help-controller">
          {controller ? t('help.detected', { name: controller.name }) : t('help.noController')}
          {choice !== 'auto' && (
            <button type="button" class="link-button help-auto" onClick={() => setChoice('auto')}>
              {t('help.auto')}
            </button>
          )}
        </p>
        <div class="layout-switch" role="group" aria-label={t('help.layout')}>
          {LAYOUTS.map(({ id, name }) => (
            <button
              type="button"
              key={id}
              class={`layout-button${layout === id ? ' is-current' : ''}`}
              aria-pressed={layout === id ? 'true' : 'false'}
              data-layout={id}
              onClick={() => setChoice(layoutChoiceAfter(choice, id))}
            >
              {name}
            </button>
          ))}
        </div>
      </div>
      <div class="help-body">
        <div class="help-list">
          {GROUPS.map((group) => (
            <section key={group} class="help-group">
              <h2 class="kicker">{t(`help.group.${group}`)}</h2>
              <ul>
                {CONTROLS.map((entry, index) =>
                  entry.group !== group ? null : (
                    <li key={entry.id}>
                      <button
                        type="button"
                        class={`help-control${index === selected ? ' is-current' : ''}`}
                        aria-current={index === selected ? 'true' : undefined}
                        data-control={entry.id}
                        onClick={() => setSelected(index)}
                      >
                        <span class="help-control-title">{t(`help.c.${entry.id}.title`)}</span>
                        {entry.gesture && <span class="help-gesture">{t(entry.gesture === 'hold' ? 'help.hold' : 'help.double')}</span>}
                        <Glyphs control={entry} layout={layout} />
                      </button>
                    </li>
                  ),
                )}
              </ul>
            </section>
          ))}
          <p class="help-note">{t('help.matchNote')}</p>
        </div>
        <article class="help-detail" data-control={control.id}>
          <span class="kicker">{t(`help.group.${control.group}`)}</span>
          <h1 class="help-title">
            {t(`help.c.${control.id}.title`)
              .split(' ')
              .map((word, index) => (
                <span key={index} class="help-word" style={{ '--i': index }}>
                  {word}{' '}
                </span>
              ))}
          </h1>
          <ControlsDemo control={control.id} layout={layout} />
          <p class="help-desc">{t(`help.c.${control.id}.desc`)}</p>
          <p class="help-keys">{control.id === 'scroll' ? t('help.wheel') : t('help.keyboard', { keys: keysText(control) })}</p>
        </article>
      </div>
    </section>
  );
}

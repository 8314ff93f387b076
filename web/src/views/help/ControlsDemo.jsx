// One control's animated demo: a schematic game screen with a miniature overlay and "Buy next"
// list drawn from the sample data, the controller of the layout in force with the pressed button
// lit, and the prompt of the step being played. Drawn on a 1200-unit stage scaled to the demo's
// width; its timers live only while it is shown (and its window visible) and start over when the
// control or layout changes.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { formatCompact, translate as t } from '../../i18n/index.js';
import { PadGlyph } from '../../shared/PadGlyph.jsx';
import { cardClasses } from '../../shared/rarityTable.js';
import { Points } from '../overlay/Cards.jsx';
import { categoryName } from '../overlay/logic.js';
import { playDemo, PROMPT_KEYS, startState } from './controls.js';

/** The stage the demo is drawn on, scaled to the demo's width. */
export const STAGE_WIDTH = 1200;
export const STAGE_HEIGHT = 640;
/** The miniature overlay lists at most this many sets, the miniature list this many cards. */
const LIST_SETS = 12;
const LIST_CARDS = 9;
/** How far the miniature detail scrolls when the demo scrolls it. */
export const SCROLLED_PX = 420;

let sample = null;
/** The sample data, fetched once for every demo of the page's life. */
export function loadSample() {
  sample ??= import('./sampleData.js').then((module) => ({ overview: module.SAMPLE_OVERVIEW, shopping: module.SAMPLE_SHOPPING }));
  return sample;
}

const prefersReducedMotion = () => typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;

function distinctEntries(shopping) {
  const seen = new Set();
  const rows = [];
  for (const entry of shopping.entries) {
    if (seen.has(entry.card.name)) continue;
    seen.add(entry.card.name);
    rows.push(entry);
    if (rows.length === LIST_CARDS) break;
  }
  return rows;
}

function MiniOverlay({ overview, state }) {
  const category = overview[Math.min(state.tab, overview.length - 1)];
  const sets = category.sets.slice(0, LIST_SETS);
  const shown = sets[Math.min(state.row, sets.length - 1)];
  const detail = useRef(/** @type {HTMLDivElement | null} */ (null));
  useLayoutEffect(() => {
    const box = detail.current;
    if (!box) return;
    if (state.scrolled) {
      box.scrollTop = SCROLLED_PX;
      return;
    }
    const focused = state.setOpen ? box.querySelector('.demo-card.is-focused') : null;
    box.scrollTop = focused ? Math.max(0, /** @type {HTMLElement} */ (focused).offsetTop - 60) : 0;
  });
  return (
    <div class={`demo-overlay${state.overlay ? ' is-shown' : ''}`}>
      <div class="demo-tabs">
        {overview.map((entry, index) => (
          <span key={entry.key} class={`demo-tab${index === state.tab ? ' is-current' : ''}`}>
            {categoryName(entry)}
          </span>
        ))}
      </div>
      <div class="demo-columns">
        <ul class="demo-sets">
          {sets.map((entry, index) => (
            <li key={entry.key} class={`demo-set${index === state.row ? ' is-current' : ''}`}>
              <span>{entry.name}</span>
              <span class="demo-count">
                {entry.collected}/{entry.slots}
              </span>
            </li>
          ))}
        </ul>
        <div class="demo-detail" ref={detail}>
          <div class="demo-detail-head">
            <strong>{shown.name}</strong>
            <Points value={shown.score} />
          </div>
          <div class="demo-cards">
            {shown.lineup.map((card, index) => (
              <div
                key={index}
                class={`demo-card ${cardClasses(card)}${state.setOpen && index === state.card ? ' is-focused' : ''}`}
              >
                <span class="demo-rating">{card.rating}</span>
                <span class="demo-name">{card.name}</span>
                {state.setOpen && state.info && index === state.card && (
                  <span class="demo-info">{card.position}</span>
                )}
              </div>
            ))}
          </div>
        </div>
      </div>
    </div>
  );
}

function MiniList({ shopping, shown }) {
  return (
    <div class={`demo-list${shown ? ' is-shown' : ''}`}>
      <strong class="demo-list-title">{t('missing.title')}</strong>
      <ul>
        {distinctEntries(shopping).map((entry) => (
          <li key={String(entry.card.def_id)}>
            <span class="demo-rating">{entry.card.rating}</span>
            <span class="demo-name">{entry.card.name}</span>
            <span class="demo-position">{entry.card.position}</span>
            <span class="demo-gain">+{formatCompact(entry.gain)}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}

const PAD_BUTTONS = ['l1', 'r1', 'view', 'north', 'west', 'east', 'south', 'rstick'];
const DPAD = new Set(['up', 'down', 'left', 'right']);

function Controller({ layout, press }) {
  const pressed = press?.button ?? null;
  const dpad = pressed && DPAD.has(pressed) ? pressed : null;
  return (
    <div class={`demo-pad pad-${layout}`} aria-hidden="true">
      <span class={`demo-pad-button at-dpad${dpad ? ' is-pressed' : ''}`}>
        <PadGlyph button={dpad ?? 'dpad'} layout={layout} size={52} />
      </span>
      {PAD_BUTTONS.map((button) => (
        <span key={button} class={`demo-pad-button at-${button}${pressed === button ? ` is-pressed press-${press?.kind}` : ''}`}>
          <PadGlyph button={button} layout={layout} size={26} />
        </span>
      ))}
    </div>
  );
}

export function ControlsDemo({ control, layout }) {
  const [data, setData] = useState(/** @type {{ overview: any[], shopping: any } | null} */ (null));
  const [frame, setFrame] = useState(() => ({ state: startState(control), step: -1, press: null, rewind: false }));
  const root = useRef(/** @type {HTMLDivElement | null} */ (null));
  const [scale, setScale] = useState(0.5);
  // A hidden window (the launcher closed to the tray) runs no demo.
  const [visible, setVisible] = useState(() => document.visibilityState !== 'hidden');
  useEffect(() => {
    const follow = () => setVisible(document.visibilityState !== 'hidden');
    document.addEventListener('visibilitychange', follow);
    return () => document.removeEventListener('visibilitychange', follow);
  }, []);

  useEffect(() => {
    let live = true;
    loadSample().then((loaded) => live && setData(loaded), () => {});
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (!data || !visible) return undefined;
    const player = playDemo(control, { reducedMotion: prefersReducedMotion(), onFrame: setFrame });
    return () => player.stop();
  }, [control, layout, data, visible]);

  useLayoutEffect(() => {
    const element = root.current;
    if (!element) return undefined;
    const measure = () => setScale(element.clientWidth / STAGE_WIDTH);
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  const { state, press } = frame;
  return (
    <div class="controls-demo" ref={root} style={{ height: `${Math.round(STAGE_HEIGHT * scale)}px` }} data-step={frame.step} data-rewind={frame.rewind ? 'true' : 'false'}>
      <div class="demo-stage" style={{ transform: `scale(${scale})` }}>
        <div class="demo-game">
          <span class="demo-game-bar" />
          <span class="demo-game-tile" />
          <span class="demo-game-tile" />
          <span class="demo-game-tile" />
        </div>
        {data && <MiniOverlay overview={data.overview} state={state} />}
        {data && <MiniList shopping={data.shopping} shown={state.list} />}
        <Controller layout={layout} press={press} />
        <div class={`demo-prompt${press ? ' is-live' : ''}`}>
          {press ? (
            <>
              <PadGlyph button={press.button} layout={layout} size={34} />
              <span class="demo-prompt-kind">{t(PROMPT_KEYS[press.kind])}</span>
              <span class="demo-prompt-action">{t(`help.a.${press.action}`)}</span>
            </>
          ) : (
            <span class="demo-prompt-rest">{''}</span>
          )}
        </div>
      </div>
    </div>
  );
}

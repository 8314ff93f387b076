// The controls the Help page explains and the script each one's demo plays, with the player that
// runs a script on timers it is given (the page's own, or a test's fake clock).

/** The controls in the order the page lists them. */
export const CONTROLS = Object.freeze([
  { id: 'overlay', group: 'show', buttons: ['view'], gesture: 'hold', keys: ['overlay.keyOverlay'] },
  { id: 'missing', group: 'show', buttons: ['view'], gesture: 'double', keys: ['overlay.keyMissing'] },
  { id: 'category', group: 'overlay', buttons: ['l1', 'r1'], gesture: null, keys: ['Q', 'E'] },
  { id: 'move', group: 'overlay', buttons: ['up', 'down', 'left', 'right'], gesture: null, keys: ['↑', '↓', '←', '→'] },
  { id: 'open', group: 'overlay', buttons: ['south'], gesture: null, keys: ['overlay.keyEnter'] },
  { id: 'info', group: 'overlay', buttons: ['west'], gesture: null, keys: ['I'] },
  { id: 'back', group: 'overlay', buttons: ['east'], gesture: null, keys: ['overlay.keyEsc'] },
  { id: 'scroll', group: 'overlay', buttons: ['rstick'], gesture: null, keys: [] },
]);

/** How long a press of each kind lasts (ms). */
export const PRESS_MS = Object.freeze({ tap: 200, double: 520, hold: 850, tilt: 1300 });
/** When the demo's state changes after a press starts (ms); double and hold change at the press's end. */
const CHANGE_MS = Object.freeze({ tap: 80, tilt: 150 });
/** The prompt word of each kind. */
export const PROMPT_KEYS = Object.freeze({ tap: 'help.press', double: 'help.double', hold: 'help.hold', tilt: 'help.tilt' });
/** The wait between the end of a script and its new start. */
export const REWIND_MS = 380;
/** Under reduced motion no timer is shorter. */
export const REDUCED_MOTION_FLOOR_MS = 500;

/**
 * @typedef {{ overlay: boolean, list: boolean, tab: number, row: number, setOpen: boolean, card: number, info: boolean, scrolled: boolean }} DemoState
 * @typedef {{ button: string, kind: 'tap' | 'double' | 'hold' | 'tilt', action: string, change: Partial<DemoState>, pause: number, direction?: string }} DemoStep
 */

/** @type {DemoState} */
export const START_STATE = Object.freeze({
  overlay: false, list: false, tab: 0, row: 0, setOpen: false, card: 0, info: false, scrolled: false,
});

const step = (button, kind, action, change, pause, direction) => ({ button, kind, action, change, pause, direction });

/** Each control's script: the state it starts from, the pause before its first step, its steps. */
export const SCRIPTS = Object.freeze({
  overlay: {
    start: {},
    first: 1100,
    steps: [step('view', 'hold', 'open', { overlay: true }, 2300), step('view', 'hold', 'close', { overlay: false }, 1500)],
  },
  missing: {
    start: {},
    first: 1100,
    steps: [step('view', 'double', 'show', { list: true }, 2600), step('view', 'double', 'hide', { list: false }, 1500)],
  },
  category: {
    start: { overlay: true },
    first: 900,
    steps: [
      step('r1', 'tap', 'next', { tab: 1 }, 1300),
      step('r1', 'tap', 'next', { tab: 2 }, 1300),
      step('l1', 'tap', 'prev', { tab: 1 }, 1100),
      step('l1', 'tap', 'prev', { tab: 0 }, 1400),
    ],
  },
  move: {
    start: { overlay: true },
    first: 800,
    steps: [
      step('down', 'tap', 'down', { row: 1 }, 750),
      step('down', 'tap', 'down', { row: 2 }, 750),
      step('down', 'tap', 'down', { row: 3 }, 1000),
      step('up', 'tap', 'up', { row: 2 }, 1500),
    ],
  },
  open: {
    start: { overlay: true },
    first: 900,
    steps: [
      step('south', 'tap', 'openSet', { setOpen: true, card: 0 }, 1300),
      step('right', 'tap', 'right', { card: 1 }, 700),
      step('right', 'tap', 'right', { card: 2 }, 1600),
    ],
  },
  info: {
    start: { overlay: true, setOpen: true, card: 1 },
    first: 900,
    steps: [step('west', 'tap', 'info', { info: true }, 2400), step('east', 'tap', 'back', { info: false }, 1300)],
  },
  back: {
    start: { overlay: true, setOpen: true, card: 2 },
    first: 900,
    steps: [step('east', 'tap', 'back', { setOpen: false }, 1200), step('east', 'tap', 'close', { overlay: false }, 1500)],
  },
  scroll: {
    start: { overlay: true },
    first: 900,
    steps: [
      step('rstick', 'tilt', 'scrollDown', { scrolled: true }, 1200, 'down'),
      step('rstick', 'tilt', 'scrollUp', { scrolled: false }, 1300, 'up'),
    ],
  },
});

/** The state a control's demo starts from. */
export const startState = (id) => ({ ...START_STATE, ...(SCRIPTS[id]?.start ?? {}) });

/**
 * @typedef {{ state: DemoState, step: number, press: DemoStep | null, rewind: boolean }} DemoFrame
 * @typedef {{ set: (run: () => void, ms: number) => unknown, clear: (handle: unknown) => void }} Timers
 */

/**
 * Plays a control's script over and over: each step presses its button, changes the state (80 ms
 * into a tap, 150 ms into a tilt, at the end of a double or a hold), lets go, and waits its
 * pause; after the last step the rewind shows for 380 ms and the script starts again from its
 * first state. `onFrame` gets every new frame; `stop` cancels the pending timer.
 * @param {string} id
 * @param {{ timers?: Timers, reducedMotion?: boolean, onFrame: (frame: DemoFrame) => void }} options
 */
export function playDemo(id, { timers = { set: (run, ms) => setTimeout(run, ms), clear: (h) => clearTimeout(/** @type {any} */ (h)) }, reducedMotion = false, onFrame }) {
  const script = SCRIPTS[id];
  const pending = new Set();
  let stopped = false;
  const wait = (ms, run) => {
    const handle = timers.set(() => {
      pending.delete(handle);
      if (!stopped) run();
    }, reducedMotion ? Math.max(ms, REDUCED_MOTION_FLOOR_MS) : ms);
    pending.add(handle);
  };

  /** @type {DemoFrame} */
  let frame = { state: startState(id), step: -1, press: null, rewind: false };
  const show = (next) => {
    frame = { ...frame, ...next };
    onFrame(frame);
  };

  const run = (index) => {
    if (index >= script.steps.length) {
      show({ rewind: true, press: null });
      wait(REWIND_MS, restart);
      return;
    }
    const current = script.steps[index];
    show({ step: index, press: current });
    const apply = () => show({ state: { ...frame.state, ...current.change } });
    const length = PRESS_MS[current.kind];
    const change = CHANGE_MS[current.kind];
    if (change !== undefined) wait(change, apply);
    wait(length, () => {
      if (change === undefined) apply();
      show({ press: null });
      wait(current.pause, () => run(index + 1));
    });
  };

  const restart = () => {
    show({ state: startState(id), step: -1, press: null, rewind: false });
    wait(script.first, () => run(0));
  };

  restart();
  return {
    stop() {
      stopped = true;
      for (const handle of pending) timers.clear(handle);
      pending.clear();
    },
  };
}

// The controls demo's player on a fake clock: when each press kind changes the state, the
// pauses, the rewind and its new start, and the 500 ms floor under reduced motion; and the Help
// page's layout switch and control stepping.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CONTROLS, playDemo, startState } from '../../src/views/help/controls.js';
import { layoutChoiceAfter, stepControl } from '../../src/views/launcher/HelpPage.jsx';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

/** Plays a control and answers what its frames were at each of the given times (ms from the start). */
function framesAt(id, times, reducedMotion = false) {
  let frame = null;
  const player = playDemo(id, { reducedMotion, onFrame: (next) => (frame = next) });
  let now = 0;
  const seen = times.map((at) => {
    vi.advanceTimersByTime(at - now);
    now = at;
    return frame;
  });
  player.stop();
  return seen;
}

describe('the demo player', () => {
  it('changes the state 80 ms into a tap and lets go at 200 ms', () => {
    // move: 800 ms before the first press, a tap down to row 1.
    const [before, at79, at80, at199, at200] = framesAt('move', [799, 879, 880, 999, 1000]);
    expect(before.press).toBeNull();
    expect(at79.press?.button).toBe('down');
    expect(at79.state.row).toBe(0);
    expect(at80.state.row).toBe(1);
    expect(at199.press?.kind).toBe('tap');
    expect(at200.press).toBeNull();
  });

  it('changes the state 150 ms into a tilt, which lasts 1,300 ms', () => {
    const [at149, at150, atEnd] = framesAt('scroll', [900 + 149, 900 + 150, 900 + 1300]);
    expect(at149.state.scrolled).toBe(false);
    expect(at150.state.scrolled).toBe(true);
    expect(at150.press?.kind).toBe('tilt');
    expect(atEnd.press).toBeNull();
  });

  it.each([
    ['hold', 'overlay', 1100, 850, 'overlay'],
    ['double', 'missing', 1100, 520, 'list'],
  ])('changes the state at the end of a %s', (_, id, first, length, member) => {
    const [before, atEnd] = framesAt(id, [first + length - 1, first + length]);
    expect(before.state[member]).toBe(false);
    expect(before.press).not.toBeNull();
    expect(atEnd.state[member]).toBe(true);
    expect(atEnd.press).toBeNull();
  });

  it("waits each step's pause after its press, rewinds for 380 ms and starts again", () => {
    // overlay: 1,100; hold (850) then 2,300; hold (850) then 1,500; rewind 380; again from 1,100.
    const secondPress = 1100 + 850 + 2300;
    const lastPauseEnd = secondPress + 850 + 1500;
    const [beforeSecond, atSecond, beforeRewind, rewinding, restarted, pressedAgain] = framesAt('overlay', [
      secondPress - 1, secondPress, lastPauseEnd - 1, lastPauseEnd, lastPauseEnd + 380, lastPauseEnd + 380 + 1100,
    ]);
    expect(beforeSecond.press).toBeNull();
    expect(beforeSecond.state.overlay).toBe(true);
    expect(atSecond.step).toBe(1);
    expect(atSecond.press?.action).toBe('close');
    expect(beforeRewind.rewind).toBe(false);
    expect(beforeRewind.state.overlay).toBe(false);
    expect(rewinding.rewind).toBe(true);
    expect(restarted).toMatchObject({ rewind: false, step: -1, state: startState('overlay') });
    expect(pressedAgain.step).toBe(0);
  });

  it('puts every timer at 500 ms at least under reduced motion', () => {
    // move under reduced motion: first pause 800; the tap's change waits 500, its end 500; pause 750.
    const [at1299, at1300, at2049, at2050] = framesAt('move', [800 + 499, 800 + 500, 800 + 500 + 749, 800 + 500 + 750], true);
    expect(at1299.state.row).toBe(0);
    expect(at1300.state.row).toBe(1);
    expect(at1300.press).toBeNull();
    expect(at2049.step).toBe(0);
    expect(at2050.step).toBe(1);
    // The 380 ms rewind lasts 500 ms.
    let frame = null;
    const player = playDemo('info', { reducedMotion: true, onFrame: (next) => (frame = next) });
    vi.advanceTimersByTime(900 + 500 + 2400 + 500 + 1300);
    expect(frame.rewind).toBe(true);
    vi.advanceTimersByTime(499);
    expect(frame.rewind).toBe(true);
    vi.advanceTimersByTime(1);
    expect(frame.rewind).toBe(false);
    player.stop();
  });

  it('starts each script from its own state and stops for good', () => {
    expect(startState('info')).toMatchObject({ overlay: true, setOpen: true, card: 1 });
    expect(startState('back')).toMatchObject({ overlay: true, setOpen: true, card: 2 });
    expect(startState('overlay')).toMatchObject({ overlay: false, list: false });
    const frames = [];
    const player = playDemo('category', { onFrame: (frame) => frames.push(frame) });
    player.stop();
    vi.advanceTimersByTime(60_000);
    expect(frames).toHaveLength(1);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('the Help page', () => {
  it.each([
    ['playstation', 'playstation', 'auto'],
    ['auto', 'playstation', 'playstation'],
    ['auto', 'xbox', 'xbox'],
    ['playstation', 'xbox', 'xbox'],
    ['xbox', 'xbox', 'auto'],
  ])('stored %s, pressed %s → %s', (stored, pressed, next) => {
    expect(layoutChoiceAfter(stored, pressed)).toBe(next);
  });

  it('steps through the controls, wrapping around', () => {
    const last = CONTROLS.length - 1;
    expect(CONTROLS[last].id).toBe('scroll');
    expect(stepControl(last, 1)).toBe(0);
    expect(stepControl(0, -1)).toBe(last);
    expect(stepControl(2, 1)).toBe(3);
  });
});

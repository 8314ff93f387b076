// Which controller's glyphs the interface shows, and whether the user is on keyboard or pad.
import { useEffect, useRef, useState } from 'preact/hooks';
import { coreApi } from '../shell/coreApi.js';
import { coreEvents } from '../shell/coreEvents.js';
import { useCoreEvent, useSetting } from '../shell/hooks.js';
import { PAD_LAYOUT } from '../shell/settings.js';

/** @typedef {import('../shell/coreTypes').ControllerInfo} ControllerInfo */

/** The layout in force: the stored choice, or under "auto" the connected controller's kind (PlayStation without one). */
export function layoutInForce(choice, controller) {
  if (choice === 'playstation' || choice === 'xbox') return choice;
  return controller?.kind === 'xbox' ? 'xbox' : 'playstation';
}

/**
 * The stored choice, the connected controller (null until known or without one), the layout in
 * force, and the change of the choice.
 */
export function usePadLayout() {
  const [choice, setChoice] = useSetting(PAD_LAYOUT);
  const [controller, setController] = useState(/** @type {ControllerInfo | null} */ (null));
  useEffect(() => {
    let live = true;
    coreApi.controller().then(
      (info) => live && setController(info ?? null),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  useCoreEvent(coreEvents.onController, (info) => setController(info ?? null));
  return { choice, controller, layout: layoutInForce(choice, controller), setChoice };
}

const MODIFIERS = new Set(['Shift', 'Control', 'Alt', 'Meta']);

/**
 * "keyboard", or "pad" once a controller button was pressed: starts as pad when a controller is
 * known, switches to keyboard on any key but a modifier and back to pad on any "pad" event.
 */
export function useInputMode(controllerKnown) {
  const [mode, setMode] = useState(controllerKnown ? 'pad' : 'keyboard');
  // The controller is known only once the core answered: until a key or button was pressed,
  // the mode follows it.
  const used = useRef(false);
  useEffect(() => {
    if (!used.current) setMode(controllerKnown ? 'pad' : 'keyboard');
  }, [controllerKnown]);
  useEffect(() => {
    const onKey = (event) => {
      if (MODIFIERS.has(event.key)) return;
      used.current = true;
      setMode('keyboard');
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
  useCoreEvent(coreEvents.onPad, () => {
    used.current = true;
    setMode('pad');
  });
  return mode;
}

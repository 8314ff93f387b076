// Hooks through which views use the shell: local settings and core events.

import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { unsubscribeLater } from './bridge.js';
import { followSetting, readSetting, writeSetting } from './settings.js';

/**
 * A local setting (settings.js) as [value, change]. `change` stores the value and holds it in
 * this view at once, even where storage refuses it.
 */
export function useSetting(setting) {
  const [value, setValue] = useState(() => readSetting(setting));
  const [origin] = useState(() => Symbol(setting.key));
  useEffect(() => {
    // A change between the first render and this subscription would otherwise go unseen.
    setValue(readSetting(setting));
    return followSetting(setting, setValue, origin);
  }, [setting, origin]);
  const change = useCallback(
    (next) => {
      if (writeSetting(setting, next, origin)) setValue(next);
    },
    [setting, origin],
  );
  return [value, change];
}

/**
 * Follows a core event while the view is shown: `subscribe` is a coreEvents method, `handler`
 * may change from render to render.
 */
export function useCoreEvent(subscribe, handler) {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => unsubscribeLater(subscribe((...payload) => latest.current(...payload))), [subscribe]);
}

/**
 * Functions that stay the same from render to render and call the latest of `handlers` (given
 * anew at every render): for what a listener or a pure component (shared/pure.js) holds on to.
 * @template {Record<string, (...args: any[]) => any>} H
 * @param {H} handlers
 * @returns {H}
 */
export function useSteady(handlers) {
  const latest = useRef(handlers);
  latest.current = handlers;
  return useMemo(
    () => /** @type {H} */ (Object.fromEntries(Object.keys(handlers).map((name) => [name, (...args) => latest.current[name](...args)]))),
    [],
  );
}

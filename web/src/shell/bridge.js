// The interface's only way to the core: the host program defines window.__KVX__ in every
// window before the page runs, with
//   invoke(command, args) -> Promise   resolves with the reply's JSON text, rejects with the error text
//   listen(event, handler) -> Promise<id>   handler({event, payload}), payload as JSON text
//   unlisten(id), appVersion() -> Promise<string>, startDragging() -> Promise<void>.
// Replies and payloads are decoded here with large ids kept exact (exactJson.js); a test host
// that hands over values it already decoded works too, minus that exactness. Failures always
// reach callers as a plain error text ("code" or "code:detail").

import { parseExactJson } from './exactJson.js';

/** The error text of a call made where no host program is present (a page opened by hand). */
export const NO_HOST = 'bridge_unavailable';

function host() {
  return globalThis.__KVX__ ?? null;
}

/** A reply or payload as the views use it: JSON text decoded exactly, a decoded value as is. */
export function decodeJson(raw) {
  if (raw === undefined) return null;
  if (typeof raw !== 'string') return raw;
  try {
    return parseExactJson(raw);
  } catch {
    // Not JSON text: a host that passes decoded values sent a plain text reply.
    return raw;
  }
}

/** The error text of a failed call, whatever shape the failure came in. */
export function errorValue(reason) {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

function rejected(reason) {
  return Promise.reject(errorValue(reason));
}

/** Runs `use(host)`; a missing host or a host that throws becomes a rejected error text. */
function withHost(use) {
  const kvx = host();
  if (!kvx) return rejected(NO_HOST);
  try {
    return Promise.resolve(use(kvx)).catch(rejected);
  } catch (error) {
    return rejected(error);
  }
}

/** Calls a core command; resolves with its reply, rejects with its error text. */
export function invoke(command, args = {}) {
  return withHost((kvx) => kvx.invoke(command, args)).then(decodeJson);
}

/**
 * Subscribes to a core event; resolves with the function that ends the subscription. The
 * handler gets {event, payload} and is never called once that function has run.
 */
export function listen(event, handler) {
  let live = true;
  const deliver = (message) => {
    if (live) handler({ event: message?.event ?? event, payload: decodeJson(message?.payload) });
  };
  return withHost(async (kvx) => {
    const id = await kvx.listen(event, deliver);
    return () => {
      if (!live) return;
      live = false;
      // A failure here means the window is going away: nothing is left to unsubscribe from.
      try {
        Promise.resolve(kvx.unlisten(id)).catch(() => {});
      } catch {
        /* see above */
      }
    };
  });
}

/**
 * Turns a pending unsubscribe into one that can be called at once, as a view's clean-up must
 * be: a subscription that is made after the view was removed ends as soon as it is made.
 */
export function unsubscribeLater(pending) {
  let stop = null;
  let removed = false;
  pending.then(
    (unsubscribe) => {
      if (removed) unsubscribe();
      else stop = unsubscribe;
    },
    () => {},
  );
  return () => {
    removed = true;
    stop?.();
    stop = null;
  };
}

/** The program's version text. */
export function appVersion() {
  return withHost((kvx) => kvx.appVersion()).then(String);
}

/** Starts moving the window with the pointer (for a view's drag region). */
export function startDragging() {
  return withHost((kvx) => kvx.startDragging()).then(() => undefined);
}

// Replies and event payloads arrive as new values every time, also when they hold what a view
// already shows, or all of it but a timestamp. A view takes them with `setX(keepSame(next))`:
// every part of the new value that holds the same data as the matching part of the value held
// is that part of the value held. A reply that changes nothing is then the value held itself and
// draws nothing, and one that changes a set leaves every other set's object (and a row drawn
// from it) as it was. Over a long session this matters: each value replaced outright, with the
// view drawn from it, becomes old garbage that the web process keeps until its collector's rare
// full collection, and the process grows.

/**
 * `next` with its parts that equal those of `held` (objects member by member, arrays item by
 * item) taken from `held`; `held` itself when all of it is equal. `next` must be the caller's
 * own fresh value: its objects are changed in place.
 */
export function shareSame(held, next) {
  if (held === next) return held;
  if (typeof held !== 'object' || typeof next !== 'object' || held === null || next === null) return next;
  if (Array.isArray(held) !== Array.isArray(next)) return next;
  const keys = Object.keys(next);
  let same = keys.length === Object.keys(held).length;
  for (const key of keys) {
    if (!Object.hasOwn(held, key)) {
      same = false;
      continue;
    }
    const part = shareSame(held[key], next[key]);
    if (part !== held[key]) same = false;
    next[key] = part;
  }
  return same ? held : next;
}

/** A state update that keeps of the value held what `next` leaves unchanged (see shareSame). */
export const keepSame = (next) => (held) => shareSame(held, next);

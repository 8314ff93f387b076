// A stand-in for the host program's window.__KVX__, shared by the Vitest tests (called
// directly) and the browser tests (injected before the page's own scripts). It must stay
// self-contained: the browser tests send its source text to the page.
//
// Replies are given per command as {ok: value}, {json: "exact JSON text"} or {error: "text"};
// a command without one fails as the core fails an unknown name. A reply with hold: true waits
// until release(cmd) answers the calls held so far. Like the real host it hands
// replies and payloads over as JSON text. What the page did is in globalThis.__kvxMock:
//   calls            [{cmd, args}] in call order, args as the host would send them on
//   setReply(cmd, reply), release(cmd), count(cmd), emit(event, payload), emitJson(event, text),
//   listenerCount(event)

export function installMockKvx(options = {}) {
  // A test that reloads one page for many states leaves that state's replies in the page's
  // session storage ("kvx.mock"): they stand in for the options' replies.
  let stored = null;
  try {
    stored = JSON.parse(globalThis.sessionStorage?.getItem('kvx.mock') ?? 'null');
  } catch {
    stored = null;
  }
  const replies = { ...(stored?.replies ?? options.replies ?? {}) };
  const listeners = new Map();
  const calls = [];
  const held = [];
  let nextId = 1;
  const has = (object, key) => Object.prototype.hasOwnProperty.call(object, key);
  // Answered on a microtask, not a timer: pages under a fake clock still get their replies.
  const later = (work) => new Promise((resolve, reject) => queueMicrotask(() => work(resolve, reject)));

  const dispatch = (event, text) => {
    for (const [, entry] of listeners) {
      if (entry.event === event) entry.handler({ event, payload: text });
    }
  };

  globalThis.__KVX__ = {
    invoke(cmd, args) {
      calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) });
      const reply = has(replies, cmd) ? replies[cmd] : { error: `Command ${cmd} not found` };
      const answer = (resolve, reject) => {
        if (has(reply, 'error')) reject(reply.error);
        else resolve(has(reply, 'json') ? reply.json : JSON.stringify(reply.ok ?? null));
      };
      if (reply.hold) return new Promise((resolve, reject) => held.push({ cmd, run: () => answer(resolve, reject) }));
      return later(answer);
    },
    listen(event, handler) {
      const id = nextId++;
      listeners.set(id, { event, handler });
      return later((resolve) => resolve(id));
    },
    unlisten(id) {
      listeners.delete(id);
    },
    appVersion() {
      return later((resolve) => resolve(options.version ?? '0.1.51'));
    },
    startDragging() {
      calls.push({ cmd: 'startDragging', args: {} });
      return later((resolve) => resolve());
    },
  };

  globalThis.__kvxMock = {
    calls,
    setReply(cmd, reply) {
      replies[cmd] = reply;
    },
    release(cmd) {
      for (const call of held.filter((entry) => entry.cmd === cmd)) {
        held.splice(held.indexOf(call), 1);
        call.run();
      }
    },
    count(cmd) {
      return calls.filter((call) => call.cmd === cmd).length;
    },
    emit(event, payload) {
      dispatch(event, JSON.stringify(payload ?? null));
    },
    emitJson(event, text) {
      dispatch(event, text);
    },
    listenerCount(event) {
      let count = 0;
      for (const [, entry] of listeners) if (entry.event === event) count += 1;
      return count;
    },
  };
  return globalThis.__kvxMock;
}

/** Takes the mock host away again (the Vitest tests share one global scope). */
export function removeMockKvx() {
  delete globalThis.__KVX__;
  delete globalThis.__kvxMock;
}

// A stand-in for the host program's window.__KVX__, shared by the Vitest tests (called
// directly) and the browser tests (injected before the page's own scripts). It must stay
// self-contained: the browser tests send its source text to the page.
//
// Replies are given per command as {ok: value}, {json: "exact JSON text"} or {error: "text"};
// a command without one fails as the core fails an unknown name. Like the real host it hands
// replies and payloads over as JSON text. What the page did is in globalThis.__kvxMock:
//   calls            [{cmd, args}] in call order, args as the host would send them on
//   setReply(cmd, reply), emit(event, payload), emitJson(event, text), listenerCount(event)

export function installMockKvx(options = {}) {
  const replies = { ...(options.replies ?? {}) };
  const listeners = new Map();
  const calls = [];
  let nextId = 1;
  const has = (object, key) => Object.prototype.hasOwnProperty.call(object, key);
  const later = (work) => new Promise((resolve, reject) => setTimeout(() => work(resolve, reject), 0));

  const dispatch = (event, text) => {
    for (const [, entry] of listeners) {
      if (entry.event === event) entry.handler({ event, payload: text });
    }
  };

  globalThis.__KVX__ = {
    invoke(cmd, args) {
      calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) });
      const reply = has(replies, cmd) ? replies[cmd] : { error: `Command ${cmd} not found` };
      return later((resolve, reject) => {
        if (has(reply, 'error')) reject(reply.error);
        else resolve(has(reply, 'json') ? reply.json : JSON.stringify(reply.ok ?? null));
      });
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

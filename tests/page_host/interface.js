// The page interface of the page test host, installed before the page loads
// (Playwright's addInitScript). The same shape as the window's own
// (app/shell/page_interface.js), so the page never knows which one it runs in:
//
//   window.__VESSORA__.invoke(name, args): a promise of the command's JSON
//     answer, or a rejection whose value is the error text itself.
//   window.__VESSORA__.listen(event, handler): handler({event, payload}) for
//     each event of that name; a promise of a function that stops listening.
//
// Calls go to the host as POST /invoke {cmd, args}, answered {ok: answer} or
// {error: text}. Events come from the
// host's stream /events, each message {event, payload}.
(() => {
  'use strict';
  const listeners = new Map();
  let stream = null;

  const asText = (e) => (typeof e === 'string' ? e : String(e && e.message ? e.message : e));

  function invoke(name, args) {
    let text;
    try {
      text = JSON.stringify(args === undefined ? {} : args);
    } catch (e) {
      return Promise.reject(asText(e));
    }
    return fetch('/invoke', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ cmd: String(name), args: text }),
    }).then(
      async (res) => {
        const body = JSON.parse(await res.text());
        if (!res.ok) throw body;
        if ('error' in body) throw body.error;
        return body.ok;
      },
      (e) => { throw asText(e); });
  }

  function deliver(name, payloadJson) {
    const set = listeners.get(name);
    if (!set) return;
    const payload = JSON.parse(payloadJson);
    for (const handler of [...set]) {
      try {
        handler({ event: name, payload });
      } catch (e) {
        console.error(e);
      }
    }
  }

  function listen(event, handler) {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    const entry = (e) => handler(e);
    listeners.get(name).add(entry);
    if (!stream) {
      stream = new EventSource('/events');
      stream.onmessage = (m) => {
        const { event: n, payload } = JSON.parse(m.data);
        deliver(n, JSON.stringify(payload));
      };
    }
    // Resolved once the stream is open, so an event sent after it arrives.
    return new Promise((resolve) => {
      const done = () => resolve(() => { listeners.get(name).delete(entry); });
      if (stream.readyState === EventSource.OPEN) done();
      else stream.addEventListener('open', done, { once: true });
    });
  }

  const fixed = { writable: false, configurable: false, enumerable: false };
  Object.defineProperty(window, '__VESSORA__', { value: Object.freeze({ invoke, listen }), ...fixed });
  Object.defineProperty(window, '__vessoraEvent', { value: deliver, ...fixed });
})();

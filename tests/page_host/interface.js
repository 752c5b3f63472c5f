// The page test host's stand-in for the window's message channel, installed
// before the page loads (Playwright's addInitScript) and followed by the
// window's own page interface (app/shell/page_interface.js), so the page
// talks to the host through the very code it uses in the window.
//
// window.webkit.messageHandlers.vessora.postMessage({cmd, args}) goes to the
// host as POST /invoke and resolves with the answer's JSON text, or rejects
// with the error text as the window's reply does. The host's event stream
// (/events, each message {event, payload}) is handed to
// window.__vessoraEvent(name, payloadJson), as the window hands its events.
// window.__vessoraHost.ready resolves once the stream is open: an event sent
// after it reaches the page.
(() => {
  'use strict';
  const asText = (e) => (typeof e === 'string' ? e : String(e && e.message ? e.message : e));

  function postMessage(message) {
    return fetch('/invoke', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ cmd: message.cmd, args: message.args }),
    }).then(
      async (res) => {
        const body = await res.text();
        if (!res.ok) throw new Error(asText(JSON.parse(body)));
        if (res.headers.get('X-Vessora-Outcome') === 'error') throw new Error(JSON.parse(body));
        return body;
      },
      (e) => { throw new Error(asText(e)); });
  }

  const stream = new EventSource('/events');
  stream.onmessage = (m) => {
    const { event, payload } = JSON.parse(m.data);
    if (window.__vessoraEvent) window.__vessoraEvent(event, JSON.stringify(payload));
  };
  const ready = new Promise((resolve) => {
    if (stream.readyState === EventSource.OPEN) resolve();
    else stream.addEventListener('open', () => resolve(), { once: true });
  });

  window.webkit = Object.freeze({ messageHandlers: Object.freeze({ vessora: Object.freeze({ postMessage }) }) });
  Object.defineProperty(window, '__vessoraHost', { value: Object.freeze({ ready }), enumerable: false });
})();

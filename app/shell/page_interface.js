// The shell's page interface, injected at document start into the page's top
// frame. The page reaches the back end through this one global object:
//
//   window.__VESSORA__.invoke(name, args)
//     Calls the back end's command `name` with `args` (a plain JSON-able
//     object; none means {}). A promise of the command's JSON answer, or a
//     rejection whose value is the error itself: a string, one sentence.
//     "Command {name} not found" for a name the back end does not serve;
//     "Command {name} not allowed by ACL" for a "plugin:…" name or a page not
//     served by the page's own scheme.
//
//   window.__VESSORA__.listen(event, handler)
//     Calls handler({event, payload}) for each event of that name the back
//     end sends, payload its JSON data. A promise of a function that stops
//     the listening.
//
// The page test host installs an object of the same shape, so the page never
// knows which of the two it runs in. Events come in through
// window.__vessoraEvent(name, payloadJson), which the shell calls with both
// as arguments, never as script text.
(() => {
  'use strict';
  const channel = window.webkit.messageHandlers.vessora;
  const listeners = new Map();

  function invoke(name, args) {
    let text;
    try {
      text = JSON.stringify(args === undefined ? {} : args);
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    return channel.postMessage({ cmd: String(name), args: text }).then(
      (answer) => JSON.parse(answer),
      (e) => { throw (e && typeof e.message === 'string') ? e.message : String(e); });
  }

  function listen(event, handler) {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    const entry = (e) => handler(e);
    listeners.get(name).add(entry);
    return Promise.resolve(() => { listeners.get(name).delete(entry); });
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

  const fixed = { writable: false, configurable: false, enumerable: false };
  Object.defineProperty(window, '__VESSORA__', { value: Object.freeze({ invoke, listen }), ...fixed });
  Object.defineProperty(window, '__vessoraEvent', { value: deliver, ...fixed });
})();

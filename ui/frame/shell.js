// The shell's calls: the back end's commands and events, through the page
// interface that the window (or the page test host) installs before the
// page's modules run.

import { rememberMarks } from './units.js';

// The shell's page interface is looked up at each call: the window and the
// test host both install it before the page's scripts run.
function shell() {
  const s = window.__VESSORA__;
  if (!s) throw 'The page is not running inside Vessora.';
  return s;
}

// A command of the back end: its JSON answer, or a rejection with its
// sentence (a plain string).
export function invoke(name, args) {
  const call = () => {
    try {
      return shell().invoke(name, args === undefined ? {} : args);
    } catch (e) {
      return Promise.reject(errText(e));
    }
  };
  const answer = intercept ? intercept(name, args, call) : call();
  // The marks of the answer's texts, for every view that shows them; a
  // list answer's items carry their own.
  return Promise.resolve(answer).then((a) => {
    if (a && typeof a === 'object' && a.marks) rememberMarks(a.marks);
    if (Array.isArray(a)) for (const item of a) if (item && typeof item === 'object' && item.marks) rememberMarks(item.marks);
    return a;
  });
}

// In test mode only: what stands between the page and its commands,
// (name, args, call) → the promise the page gets; none in the program.
let intercept = null;

export function interceptCalls(fn) {
  intercept = fn;
}

// Listens to an event of the back end; the handler gets {event, payload}.
export function listen(event, handler) {
  try {
    return Promise.resolve(shell().listen(event, handler));
  } catch (e) {
    return Promise.reject(errText(e));
  }
}

// A rejection or an exception as the sentence to show.
export function errText(e) {
  if (typeof e === 'string') return e;
  if (e && typeof e.message === 'string') return e.message;
  return String(e);
}

// What the page tests of the views share: the display texts the page must
// write, a page of its own with its first analysis on screen, commands
// answered, held or counted by the test, and a preset's case loaded.
import assert from 'node:assert/strict';
import { openPage, presetDesign } from '../page_host/host.mjs';

export const PSI = 6894.757293168;
export const IN = 0.0254;
export const LB = 0.45359237;
export const LBF = 4.4482216152605;

// Display texts as the page must write them, from the units' own factors.
export const UNITS = {
  imperial: {
    pressure: [(v) => v / PSI, 0, 'psi'],
    len: [(v) => v / IN, 3, 'in'],
    mass: [(v) => v / LB, 2, 'lb'],
    force: [(v) => v / LBF, 0, 'lbf'],
    temp: [(v) => ((v - 273.15) * 9) / 5 + 32, 0, '°F'],
  },
  si: {
    pressure: [(v) => v * 1e-6, 2, 'MPa'],
    len: [(v) => v * 1000, 2, 'mm'],
    mass: [(v) => v, 3, 'kg'],
    force: [(v) => v * 1e-3, 2, 'kN'],
    temp: [(v) => v - 273.15, 0, '°C'],
  },
};

export function num(x, d) {
  if (typeof x !== 'number' || !Number.isFinite(x)) return '–';
  return new Intl.NumberFormat('en-US', { minimumFractionDigits: d, maximumFractionDigits: d }).format(x);
}

export function q(sys, kind, v, extra = 0) {
  const [f, d] = UNITS[sys][kind];
  return num(v == null ? null : f(v), d + extra);
}

export function qu(sys, kind, v) {
  return q(sys, kind, v) + ' ' + UNITS[sys][kind][2];
}

// A page of its own, its first analysis on screen.
export async function open(browser, host, opts = {}) {
  const page = await openPage(browser, host, { width: 1400, height: 1000, ...opts });
  recordCalls(page);
  await page.waitForFunction(() => typeof S !== 'undefined' && (S.view !== null || !document.getElementById('error').hidden),
    null, { timeout: 30000 });
  if (await page.evaluate(() => S.view === null)) await loadCase(page, '54mm');
  return page;
}

// The command and arguments of one of the page's calls.
function invoked(request) {
  const body = JSON.parse(request.postData());
  return { name: body.cmd, args: typeof body.args === 'string' ? JSON.parse(body.args) : body.args };
}

// Every call the page makes, in page.calls.
export function recordCalls(page) {
  page.calls = [];
  page.on('request', (r) => {
    if (r.url().endsWith('/invoke') && r.method() === 'POST') page.calls.push(invoked(r));
  });
}

// Answers the page's calls from the test: answerFor(name) gives a function
// for the command, or none to let the call through; fn(args) gives the
// answer, or throws a sentence; a promise holds the answer until it settles.
export async function answerFrom(page, answerFor) {
  await page.route('**/invoke', async (route) => {
    const { name, args } = invoked(route.request());
    const fn = answerFor(name);
    if (!fn) return route.fallback();
    let outcome = 'answer';
    let value;
    try {
      value = await fn(args);
    } catch (e) {
      outcome = 'error';
      value = typeof e === 'string' ? e : String(e);
    }
    await route.fulfill({ status: 200, headers: { 'X-Vessora-Outcome': outcome, 'Content-Type': 'application/json' }, body: JSON.stringify(value) });
  });
}

// Answers one command from the test, as answerFrom does.
export async function answerWith(page, name, fn) {
  await answerFrom(page, (n) => (n === name ? fn : null));
}

export function held() {
  let release;
  const promise = new Promise((ok) => { release = ok; });
  return { promise, release };
}

export const calls = (page, name) => page.calls.filter((c) => c.name === name);

// A preset's case on screen, as New loads it (the design comes from the
// host's template, or from the engine's analysis of the preset while the
// host has no templates), after `change` when one is given.
export async function loadCase(page, key, change) {
  const design = await presetDesign(page, key);
  if (change) change(design);
  await page.evaluate(async (d) => {
    S.design = d;
    S.loads = null;
    S.path = null;
    freshCase();
    setDirty(false);
    await run();
    document.getElementById('error').hidden = true;
  }, design);
  await page.evaluate(() => settled());
}

export function idle(page) {
  return page.evaluate(() => new Promise((done) => setTimeout(done, 0)));
}

export function clean(page) {
  assert.deepEqual(page.errors, []);
}

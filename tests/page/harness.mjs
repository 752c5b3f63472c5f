// The page tests' one harness: the page in Chromium (Playwright), in test
// mode (its test interface is window.vessora), against either back end
// behind one switch:
//
//   const h = harness('host');      // the page test host: the real dispatcher
//   const h = harness('stand-in');  // a stand-in: the page's files as the
//                                   // program packs them (page_dump), and each
//                                   // test's own table of answers (Backend)
//   before(() => h.start());  after(() => h.stop());
//   const page = await h.open({ width, height, scheme, locale, ... });
//
// and what the page tests share: the units' texts, the page's calls recorded
// and answered from the test, held answers, a case put on screen, and the
// check that nothing went wrong.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import http from 'node:http';
import { createRequire } from 'node:module';
import zlib from 'node:zlib';
import { startHost, launchChromium, openPage, presetDesign } from '../page_host/host.mjs';

export { presetDesign };
export const { compare } = createRequire(import.meta.url)('./pictures.js');

// ------------------------------------------------------------------ units and texts

export const PSI = 6894.757293168;
export const IN = 0.0254;
export const LB = 0.45359237;
export const LBF = 4.4482216152605;

// Display texts as the page must write them, from the units' own factors, a
// figure and its unit joined by a no-break space.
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

// A number as the page writes it: rounded as the engine rounds, to the
// nearest on the double's exact value with an exact tie to even (worked here
// in whole numbers from the double's bits), and grouped by threes from five
// digits on.
export function num(x, d) {
  if (typeof x !== 'number' || !Number.isFinite(x)) return '–';
  const bits = new DataView(new ArrayBuffer(8));
  bits.setFloat64(0, x);
  const word = bits.getBigUint64(0);
  const biased = Number((word >> 52n) & 0x7ffn);
  const mantissa = (word & ((1n << 52n) - 1n)) | (biased ? 1n << 52n : 0n);
  const shift = (biased || 1) - 1075; // |x| = mantissa × 2^shift
  // |x| × 10^d = top / bottom, rounded to a whole number.
  let top = mantissa * 10n ** BigInt(d);
  let bottom = 1n;
  if (shift >= 0) top <<= BigInt(shift);
  else bottom <<= BigInt(-shift);
  let n = top / bottom;
  const twice = 2n * (top % bottom);
  if (twice > bottom || (twice === bottom && n % 2n === 1n)) n += 1n;
  const digits = n.toString().padStart(d + 1, '0');
  const whole = digits.slice(0, digits.length - d);
  const t = (x < 0 ? '-' : '') + (whole.length < 5 ? whole : whole.replace(/\B(?=(\d{3})+$)/g, ','));
  return d > 0 ? t + '.' + digits.slice(-d) : t;
}

export function q(sys, kind, v, extra = 0) {
  const [f, d] = UNITS[sys][kind];
  return num(v == null ? null : f(v), d + extra);
}

export function qu(sys, kind, v) {
  return q(sys, kind, v) + '\u00a0' + UNITS[sys][kind][2];
}

export const psi = (pa) => qu('imperial', 'pressure', pa);
export const inch = (m) => qu('imperial', 'len', m);

// ------------------------------------------------------------------ checks and waits

// Nothing the page threw, logged as an error or had refused by its policy.
export function clean(page) {
  assert.deepEqual(page.errors, []);
}

// An answer the test holds until it lets it go, or fails it with a sentence.
export function held() {
  let release;
  let fail;
  const promise = new Promise((ok, no) => {
    release = ok;
    fail = no;
  });
  return { promise, release: (v) => release(v), fail: (text) => fail(text) };
}

// Waits until `probe()` holds on the test's side (a call made, an answer
// held): a loaded machine may take seconds where an idle one takes none.
export async function until(probe, what = 'the condition', ms = 30000) {
  const end = Date.now() + ms;
  while (!probe()) {
    if (Date.now() > end) throw new Error(`waited ${ms} ms for ${what}`);
    await new Promise((done) => setTimeout(done, 20));
  }
}

// Lets the page run its promises and an idle turn.
export function idle(page) {
  return page.evaluate(() => new Promise((done) => setTimeout(done, 0)));
}

// ------------------------------------------------------------------ calls at the page test host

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

export const calls = (page, name) => page.calls.filter((c) => c.name === name);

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

// ------------------------------------------------------------------ the case on screen

// A case on screen as New or Open puts it there, clean, its analysis done:
// a preset's (by key, as New loads it, `change` applied to it) or the design
// given, with the loads and file given.
export async function loadCase(page, what, { loads = null, path = null, change } = {}) {
  const design = typeof what === 'string' ? await presetDesign(page, what) : what;
  if (change) change(design);
  await page.evaluate(async ([d, l, p]) => {
    vessora.showCase(d, { loads: l, path: p });
    vessora.setDirty(false);
    await vessora.run();
  }, [design, loads, path]);
  await page.evaluate(() => vessora.settled());
}

// The case on screen lined with the default EPDM liner, and its analysis
// settled.
export async function lineWithEpdm(page) {
  await page.evaluate(async () => {
    const defs = await vessora.invoke('epdm_defaults', {});
    vessora.S.design.liner.material = 'epdm';
    vessora.S.design.liner.epdm = structuredClone(defs.liner);
    await vessora.run();
  });
  await page.evaluate(() => vessora.settled());
}

// Whether the page has started: its first analysis on screen, or its
// start-up ended with a sentence.
export function started(page, timeout = 30000) {
  return page.waitForFunction(() => window.vessora && (vessora.S.answer !== null || !document.getElementById('error').hidden),
    null, { timeout });
}

// ------------------------------------------------------------------ the stand-in back end

const TYPES = {
  html: 'text/html; charset=utf-8',
  js: 'text/javascript; charset=utf-8',
  css: 'text/css; charset=utf-8',
  png: 'image/png',
  txt: 'text/plain; charset=utf-8',
};

function pageDump() {
  const tool = process.env.VESSORA_PAGE_DUMP || 'build/tests/page_dump';
  const dump = JSON.parse(execFileSync(tool, { maxBuffer: 256 << 20 }));
  const files = new Map(dump.files.map((f) => [f.path, zlib.brotliDecompressSync(Buffer.from(f.stored, 'base64'))]));
  return { files, policy: dump.policy };
}

// Serves the packed files; a test may replace one (bytes) or take it away (null).
async function startServer() {
  const { files, policy } = pageDump();
  const overrides = new Map();
  const server = http.createServer((req, res) => {
    let path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    if (path === '/') path = '/index.html';
    const body = overrides.has(path) ? overrides.get(path) : files.get(path);
    if (body == null) {
      res.writeHead(404, { 'content-type': TYPES.txt });
      res.end('not found');
      return;
    }
    const ext = path.slice(path.lastIndexOf('.') + 1);
    const headers = { 'content-type': TYPES[ext] || 'application/octet-stream', 'cache-control': 'no-store' };
    if (ext === 'html') headers['content-security-policy'] = policy;
    res.writeHead(200, headers);
    res.end(body);
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    policy,
    override: (path, body) => overrides.set(path, body),
    reset: () => overrides.clear(),
    close: () => new Promise((done) => server.close(done)),
  };
}

// The page interface, as the shell's page_interface.js gives it, over a
// Playwright binding. In-page holds (window.__hold[name] = ms) delay an
// answer on the page's own clock; in-page answers (window.__local[name] =
// function) take no trip out, so a test that drives the clock decides alone
// when an answer lands. The page is put in test mode.
const INTERFACE = `(() => {
  const listeners = new Map();
  window.__calls = [];
  window.__hold = {};
  window.__local = {};
  async function invoke(name, args) {
    const text = JSON.stringify(args === undefined ? {} : args);
    window.__calls.push({ name: String(name), args: JSON.parse(text), t: Date.now() });
    const ms = window.__hold[name];
    if (ms) await new Promise((done) => setTimeout(done, ms));
    const local = window.__local[name];
    if (local) return local(JSON.parse(text));
    const r = await window.__hostCall(String(name), text);
    if (r.ok) return JSON.parse(r.answer);
    throw r.error;
  }
  function listen(event, handler) {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name).add(handler);
    return Promise.resolve(() => listeners.get(name).delete(handler));
  }
  window.__vessoraEvent = (name, payloadJson) => {
    for (const h of [...(listeners.get(name) || [])]) h({ event: name, payload: JSON.parse(payloadJson) });
  };
  Object.defineProperty(window, '__VESSORA__', { value: Object.freeze({ invoke, listen }) });
  window.__vessoraTestMode = true;
  document.addEventListener('securitypolicyviolation', (e) => {
    console.error('refused by the policy: ' + e.violatedDirective + ' ' + e.blockedURI);
  });
})();`;

// A small design of the shape the page holds; the tests change what they need.
export function design(over = {}) {
  return {
    name: '54 mm case',
    id: null,
    revision: null,
    hardware: 'imperial',
    tube: { od: 0.05715, wall: 0.003175, length: 0.3048, material: '6061-T6', stock: null, supply: null, winding: null },
    ...over,
  };
}

const PRESETS = [
  ['29mm', '29 mm', 0.03175],
  ['38mm', '38 mm', 0.041275],
  ['54mm', '54 mm', 0.05715],
  ['75mm', '75 mm', 0.0762],
  ['98mm', '98 mm', 0.1016],
  ['4in', '4 in', 0.1143],
].map(([key, label, od]) => ({ key, label, od }));

const REFERENCES = [
  ['loki-38-1', '38 mm', '1 grain', 'Loki Research 38 mm, one grain.'],
  ['loki-38-2', '38 mm', '2 grain', 'Loki Research 38 mm, two grains.'],
  ['loki-76-4', '76 mm', '4 grain', 'Loki Research 76 mm, four grains.'],
];

// An answer of analyze_case's shape that says which design it was for.
export function answerFor(args) {
  const d = args.design;
  return {
    analysis: { ok: true, od: d.tube.od, name: d.name, rating: { meop: 6894757.293168 } },
    interface: {},
    bom: [],
    procedure: '',
    parts: [],
    discs: [],
    thread_refused: null,
    fix_needed: false,
  };
}

// The stand-in's command table, and what the back end's own state would be.
export class Backend {
  constructor() {
    this.calls = [];
    this.dirty = false;
    this.quit = 0;
    this.table = {
      set_dirty: (a) => {
        this.dirty = a.dirty;
        return null;
      },
      close_ack: () => null,
      quit_app: () => {
        this.dirty = false;
        this.quit += 1;
        return null;
      },
      app_version: () => '0.25.0',
      check_update: () => null,
      catalogs: () => ({
        catalog: { tubes: [] },
        pins: [],
        materials: [{ key: '6061-T6', name: 'Aluminium 6061-T6', category: 'metal', family: 'metal' }],
        standard: [],
      }),
      presets: () => PRESETS,
      references: () => REFERENCES,
      template: (a) => design({ name: a.preset + ' case', hardware: a.hardware }),
      analyze_case: answerFor,
    };
  }

  answer(name, fn) {
    this.table[name] = fn;
  }

  async call(name, args) {
    this.calls.push({ name, args });
    const fn = this.table[name];
    if (!fn) throw `Command ${name} not found`;
    return fn(args, this);
  }

  names() {
    return this.calls.map((c) => c.name);
  }
}

// Sends the page an event of the back end, through the stand-in's interface.
export function emit(page, name, payload = null) {
  return page.evaluate(([n, p]) => window.__vessoraEvent(n, p), [name, JSON.stringify(payload)]);
}

// The stand-in's own record of the page's calls, optionally of one command.
export function pageCalls(page, name) {
  return page.evaluate((n) => window.__calls.filter((c) => !n || c.name === n), name || null);
}

// The stand-in: the browser, the server and one page at a time.
class StandIn {
  constructor(chromiumArgs = []) {
    this.chromiumArgs = chromiumArgs;
  }

  async start() {
    this.server = await startServer();
    this.browser = await launchChromium(this.chromiumArgs);
  }

  async stop() {
    if (this.context) await this.context.close();
    if (this.browser) await this.browser.close();
    if (this.server) await this.server.close();
  }

  // The page, loaded afresh. Options: backend (a Backend to answer with),
  // locale, scheme, width and height, clock (install the page clock before
  // loading), storage (a unit choice already kept), wait (for the first
  // analysis), keepFiles (serve the files a test replaced). A page of the
  // default locale, with no clock and nothing kept, is the same page loaded
  // again (a new one costs a second), its storage emptied.
  async open(opts = {}) {
    if (!opts.keepFiles) this.server.reset();
    this.backend = opts.backend || new Backend();
    const fresh = opts.clock || opts.locale || opts.storage !== undefined || !this.page || this.page.special;
    if (fresh) await this.newPage(opts);
    else await this.page.evaluate(() => localStorage.clear());
    const page = this.page;
    page.special = !!(opts.clock || opts.locale || opts.storage !== undefined);
    page.errors = [];
    page.backend = this.backend;
    await page.emulateMedia({ colorScheme: opts.scheme || 'light' });
    await page.setViewportSize({ width: opts.width || 1400, height: opts.height || 900 });
    await page.goto(this.server.url);
    if (opts.wait !== false) await page.waitForFunction(() => window.vessora && vessora.S.answer !== null);
    return page;
  }

  async newPage(opts) {
    if (this.context) await this.context.close();
    this.context = await this.browser.newContext({ locale: opts.locale || 'en-US', deviceScaleFactor: 1 });
    const page = await this.context.newPage();
    page.on('pageerror', (e) => page.errors.push(String(e)));
    page.on('console', (m) => {
      if (m.type() === 'error') page.errors.push(m.text());
    });
    await page.exposeBinding('__hostCall', async (source, name, text) => {
      try {
        const answer = await this.backend.call(name, JSON.parse(text));
        return { ok: true, answer: JSON.stringify(answer === undefined ? null : answer) };
      } catch (e) {
        return { ok: false, error: typeof e === 'string' ? e : String(e && e.message ? e.message : e) };
      }
    });
    if (opts.storage !== undefined) {
      await page.addInitScript((v) => {
        if (!sessionStorage.getItem('seeded')) {
          localStorage.setItem('vessora-units', v);
          sessionStorage.setItem('seeded', '1');
        }
      }, opts.storage);
    }
    await page.addInitScript(INTERFACE);
    if (opts.clock) await page.clock.install({ time: 0 });
    this.page = page;
  }
}

// ------------------------------------------------------------------ the page test host

class AtHost {
  constructor(chromiumArgs = []) {
    this.chromiumArgs = chromiumArgs;
  }

  async start() {
    this.host = await startHost();
    this.browser = await launchChromium(this.chromiumArgs);
  }

  async stop() {
    if (this.browser) await this.browser.close();
    if (this.host) assert.equal(await this.host.stop(), 0);
  }

  // A page of its own (width, height, scheme), its calls recorded in
  // page.calls; with `wait` (the default) started, and on the 54 mm case as
  // New loads it if its start-up ended with a sentence.
  async open(opts = {}) {
    const { wait = true, ...rest } = opts;
    const page = await openPage(this.browser, this.host, { width: 1400, height: 1000, ...rest });
    recordCalls(page);
    if (!wait) return page;
    await started(page);
    if (await page.evaluate(() => vessora.S.answer === null)) {
      await loadCase(page, '54mm');
      await page.evaluate(() => { document.getElementById('error').hidden = true; });
    }
    return page;
  }
}

// The one switch: 'host' or 'stand-in'; `chromium`, more arguments for the
// browser.
export function harness(kind, { chromium = [] } = {}) {
  if (kind === 'host') return new AtHost(chromium);
  if (kind === 'stand-in') return new StandIn(chromium);
  throw new Error(`no back end "${kind}": 'host' or 'stand-in'`);
}

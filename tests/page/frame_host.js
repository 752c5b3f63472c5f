// A stand-in back end for the page's browser tests. It serves the page's
// files exactly as the program carries them (build/tests/page_dump: the
// packed bytes and the served policy, script hashes included) from a
// loopback server, installs a page interface of the shell's shape before the
// page's scripts run, and answers the page's commands from a table that each
// test writes: an answer, a sentence to reject with, or a held answer that
// the test lets go. Every call is recorded, in the page (with the page's own
// clock, which a test may drive) and here.
'use strict';

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const http = require('node:http');
const zlib = require('node:zlib');
const { chromium } = require('playwright-core');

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
// when an answer lands.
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
  document.addEventListener('securitypolicyviolation', (e) => {
    console.error('refused by the policy: ' + e.violatedDirective + ' ' + e.blockedURI);
  });
})();`;

// A small design of the shape the page holds; the tests change what they need.
function design(over = {}) {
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
function answerFor(args) {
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

// A held answer: the call waits until the test lets it go.
function held() {
  let release;
  let fail;
  const promise = new Promise((ok, no) => {
    release = ok;
    fail = no;
  });
  return { promise, release: (v) => release(v), fail: (text) => fail(text) };
}

// The command table, and what the back end's own state would be.
class Backend {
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
        materials: [{ key: '6061-T6', name: 'Aluminium 6061-T6', category: 'metal' }],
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

// The browser, the server and one page at a time.
class Harness {
  async start() {
    this.server = await startServer();
    this.browser = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
    });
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
    if (opts.wait !== false) await page.waitForFunction(() => typeof S !== 'undefined' && S.view !== null);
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

// Sends the page an event of the back end.
function emit(page, name, payload = null) {
  return page.evaluate(([n, p]) => window.__vessoraEvent(n, p), [name, JSON.stringify(payload)]);
}

// The page's own record of its calls, optionally of one command.
function calls(page, name) {
  return page.evaluate((n) => window.__calls.filter((c) => !n || c.name === n), name || null);
}

function clean(page) {
  assert.deepEqual(page.errors, []);
}

module.exports = { Harness, Backend, held, emit, calls, clean, design, answerFor };

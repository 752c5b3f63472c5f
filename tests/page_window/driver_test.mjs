// The page's web view in WebKitGTK itself: page_window (a plain window with
// the web view and a test dispatch function) driven through WebKitWebDriver
// by WebDriver requests from Node's fetch. Run under Xvfb with a session bus:
//   PAGE_WINDOW=build/tests/page_window PAGE_DUMP=build/tests/page_dump \
//     dbus-run-session -- xvfb-run -a node --test tests/page_window/driver_test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import net from 'node:net';

const work = mkdtempSync(join(tmpdir(), 'page-window-'));
const dataFolder = join(work, 'data');
const testScript = join(work, 'after-load.js');
const servedPolicy = JSON.parse(execFileSync(process.env.PAGE_DUMP)).policy;

let driver;
let base;
let output = '';  // the driver's and the window's standard output and error

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

async function webdriver(method, path, body) {
  for (let attempt = 0; ; attempt++) {
    try {
      const r = await fetch(base + path, {
        method,
        headers: { 'content-type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const answer = await r.json();
      if (answer.value && answer.value.error) throw new Error(`${method} ${path}: ${JSON.stringify(answer.value)}`);
      return answer.value;
    } catch (e) {
      // The driver takes a moment to listen.
      if (attempt > 100 || !(e.cause && e.cause.code === 'ECONNREFUSED')) throw e;
      await new Promise((r) => setTimeout(r, 100));
    }
  }
}

async function startWindow() {
  const value = await webdriver('POST', '/session', {
    capabilities: {
      alwaysMatch: {
        'webkitgtk:browserOptions': { binary: process.env.PAGE_WINDOW, args: ['--automation', '--data', dataFolder] },
      },
    },
  });
  return value.sessionId;
}

// Runs `body` in the page as an async function; its result comes back.
function inPage(session, body, args = []) {
  const script = `const done = arguments[arguments.length - 1];
    (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
      .then((v) => done({ ok: v === undefined ? null : v }), (e) => done({ err: String(e) }));`;
  return webdriver('POST', `/session/${session}/execute/async`, { script, args }).then((r) => {
    if ('err' in r) throw new Error(`in the page: ${r.err}`);
    return r.ok;
  });
}

async function waitForOutput(pattern, ms = 5000) {
  const end = Date.now() + ms;
  while (!pattern.test(output)) {
    if (Date.now() > end) assert.fail(`no output matching ${pattern}; output:\n${output}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

before(async () => {
  const port = await freePort();
  base = `http://127.0.0.1:${port}`;
  // The window inherits the driver's environment: the test channel on, and
  // the script it runs after each load.
  const env = { ...process.env, VESSORA_TEST_CHANNEL: '1', VESSORA_TEST_SCRIPT: testScript };
  writeFileSync(testScript, "return { units: localStorage.getItem('vessora-units') };\n");
  driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  driver.stdout.on('data', (d) => { output += d; });
  driver.stderr.on('data', (d) => { output += d; });
});

after(() => {
  driver.kill();
  rmSync(work, { recursive: true, force: true });
});

test('the page in the web view', async (t) => {
  const session = await startWindow();
  const driverPort = new URL(base).port;

  await t.test('loads from its own scheme with no console error', async () => {
    assert.equal(await webdriver('GET', `/session/${session}/url`), 'vessora-page://app/index.html');
    const state = await inPage(session, `
      while (document.readyState !== 'complete') await new Promise((r) => setTimeout(r, 20));
      return { sheets: document.styleSheets.length, title: document.title };`);
    assert.deepEqual(state, { sheets: 3, title: 'Vessora' });
    // The channel's script ran after the load and printed its result.
    await waitForOutput(/vessora-test: \{"units":null\}/);
    assert.doesNotMatch(output, /CONSOLE \w+ ERROR|vessora-test error/);
  });

  await t.test('refuses an inserted inline script, under the served policy', async () => {
    const seen = await inPage(session, `
      window.ranInline = false;
      const refused = new Promise((r) => document.addEventListener('securitypolicyviolation', r, { once: true }));
      const s = document.createElement('script');
      s.textContent = 'window.ranInline = true;';
      document.body.append(s);
      const e = await refused;
      return { ran: window.ranInline, directive: e.effectiveDirective, policy: e.originalPolicy };`);
    assert.deepEqual(seen, { ran: false, directive: 'script-src-elem', policy: servedPolicy });
    await waitForOutput(/Refused to execute a script/);
  });

  await t.test('refuses a fetch to another address', async () => {
    const seen = await inPage(session, `
      const refused = new Promise((r) => document.addEventListener('securitypolicyviolation', r, { once: true }));
      const answer = await fetch(args[0]).then(() => 'fetched', (e) => e.name);
      return { answer, directive: (await refused).effectiveDirective };`, [`http://127.0.0.1:${driverPort}/status`]);
    assert.deepEqual(seen, { answer: 'TypeError', directive: 'connect-src' });
  });

  await t.test('loads the vendored three.js and its orbit controls as modules', async () => {
    const seen = await inPage(session, `
      const three = await import('./vendor/three.module.min.js');
      const controls = await import('./vendor/OrbitControls.js');
      return { revision: three.REVISION, controls: typeof controls.OrbitControls };`);
    assert.deepEqual(seen, { revision: '160', controls: 'function' });
  });

  await t.test('draws the 3-D case in WebGL (Mesa)', async () => {
    // A plain tube, drawn in the case card's viewer; the pixels are read in
    // the task that rendered them, before the frame is handed on.
    const seen = await inPage(session, `
      while (!window.vessora) await new Promise((r) => setTimeout(r, 20));
      await vessora.viewerReady;
      const V = vessora.CaseViewer;
      const host = document.getElementById('case-3d');
      document.getElementById('view-design').hidden = false;
      host.hidden = false;
      V.init(host);
      await new Promise((r) => setTimeout(r, 200));
      const L = 0.3, R = 0.025, ri = 0.021;
      const tube = { key: 'tube', material: '6061-T6', holes: [], profile: [[ri, 0], [R, 0], [R, L], [ri, L]] };
      const analysis = {
        design: { tube: { length: L, od: 2 * R, wall: R - ri }, liner: { clearance: 0 }, nozzle: { material: '6061-T6' }, grains: [] },
        forward: { layout: { face: 0, length: 0.02 } }, aft: { layout: { face: 0, length: 0.02 } }, bore_d: 0.038,
      };
      V.show([tube], analysis, { cutaway: true, refit: true, discs: [] });
      const info = V.info();
      const gl = host.querySelector('canvas');
      const c = document.createElement('canvas');
      c.width = gl.width;
      c.height = gl.height;
      const g = c.getContext('2d');
      g.drawImage(gl, 0, 0);
      const px = g.getImageData(0, 0, c.width, c.height).data;
      const colours = new Set();
      for (let i = 0; i < px.length; i += 4 * 5) if (px[i + 3] > 0) colours.add((px[i] >> 4) * 256 + (px[i + 1] >> 4) * 16 + (px[i + 2] >> 4));
      return { colours: colours.size, parts: info.parts };`);
    assert.deepEqual(seen.parts, ['tube', 'liner']);
    assert.ok(seen.colours > 10, `only ${seen.colours} colours drawn`);
  });

  await t.test('serves a percent-escaped path', async () => {
    const loaded = await inPage(session, `
      const link = document.createElement('link');
      link.rel = 'stylesheet';
      link.href = 'st%79les.css';
      const done = new Promise((r) => { link.onload = () => r('loaded'); link.onerror = () => r('failed'); });
      document.head.append(link);
      return done;`);
    assert.equal(loaded, 'loaded');
  });

  await t.test('answers invoke: the dispatcher, not found, refused facilities', async () => {
    const seen = await inPage(session, `
      const fails = (name) => window.__VESSORA__.invoke(name, {}).then(() => 'answered', (e) => e);
      return {
        echo: await window.__VESSORA__.invoke('echo', { n: 1.5, list: [true, null] }),
        later: await window.__VESSORA__.invoke('echo_later', { from: 'a worker thread' }),
        unknown: await fails('no_such'),
        close: await fails('plugin:window|close'),
        listen: await fails('plugin:event|listen'),
        dropped: await fails('drop'),
        oversized: await window.__VESSORA__.invoke('echo', { s: 'x'.repeat(32 * 1024 * 1024) }).then(() => 'answered', (e) => e),
        long: await fails('n'.repeat(100000)),
      };`);
    assert.deepEqual(seen, {
      echo: { n: 1.5, list: [true, null] },
      later: { from: 'a worker thread' },
      unknown: 'Command no_such not found',
      close: 'Command plugin:window|close not allowed by ACL',
      listen: 'Command plugin:event|listen not allowed by ACL',
      dropped: 'The command drop ended without an answer.',
      oversized: 'The arguments of echo could not be read: they are more than the 32 MiB a call may carry.',
      long: 'Command ' + 'n'.repeat(64) + '… not found',
    });
    // The window is still there.
    assert.equal(typeof (await webdriver('GET', `/session/${session}/window`)), 'string');
  });

  await t.test('hands an event payload in unchanged', async () => {
    const payload = { text: 'a "quoted" \'word\' </script><script>alert(1)</script> \u2028\u2029 \\ end', n: [1, -2.5e-7] };
    const seen = await inPage(session, `
      const got = new Promise((r) => window.__VESSORA__.listen('test-event', r));
      await window.__VESSORA__.invoke('emit', { event: 'test-event', payload: args[0] });
      return await got;`, [payload]);
    assert.deepEqual(seen, { event: 'test-event', payload });
  });

  await t.test('stays on its own page', async () => {
    const seen = await inPage(session, `
      const opened = window.open('https://example.com/');
      location.href = 'http://127.0.0.1:' + args[0] + '/status';
      await new Promise((r) => setTimeout(r, 300));
      return { opened: opened === null, href: location.href };`, [driverPort]);
    assert.deepEqual(seen, { opened: true, href: 'vessora-page://app/index.html' });
  });

  await inPage(session, "localStorage.setItem('vessora-units', 'si');");
  await webdriver('DELETE', `/session/${session}`);
});

test('local storage survives a restart on the same data folder', async () => {
  output = '';
  const session = await startWindow();
  assert.equal(await inPage(session, "return localStorage.getItem('vessora-units');"), 'si');
  await waitForOutput(/vessora-test: \{"units":"si"\}/);
  await webdriver('DELETE', `/session/${session}`);
});

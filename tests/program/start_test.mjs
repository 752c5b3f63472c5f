// The real program under Xvfb with a session bus of its own, the page played
// by the test channel's script (VESSORA_TEST_SCRIPT, run after the load, its
// result printed as "vessora-test: {json}"):
//   VESSORA=build/app/vessora BROKEN_CONTEXT=… PAGE_DUMP=build/tests/page_dump \
//     dbus-run-session -- xvfb-run -a node --test tests/program/start_test.mjs
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const NAME = 'com.kestrelforge.vessora';
const work = mkdtempSync(join(tmpdir(), 'vessora-start-'));
const servedPolicy = JSON.parse(execFileSync(process.env.PAGE_DUMP)).policy;

after(() => {
  chmodSync(join(work, 'locked', 'Documents'), 0o755);
  rmSync(work, { recursive: true, force: true });
});

// What the page does after its load: an inserted inline script, an unknown
// command, and the units kept in local storage (stored as `units`).
function pageScript(units) {
  const file = join(work, `page-${units}.js`);
  writeFileSync(file, `
    const kept = localStorage.getItem('vessora-units');
    localStorage.setItem('vessora-units', ${JSON.stringify(units)});
    window.ranInline = false;
    const refused = new Promise((r) => document.addEventListener('securitypolicyviolation', r, { once: true }));
    const s = document.createElement('script');
    s.textContent = 'window.ranInline = true;';
    document.body.append(s);
    const violation = await refused;
    const invoke = (name) => window.__VESSORA__.invoke(name, {}).then((v) => ({ answer: v }), (e) => ({ error: e }));
    const unknown = await invoke('no_such');
    const answeredAt = performance.timeOrigin + performance.now();
    document.title = 'Vessora — the page names the window';
    return { kept, ran: window.ranInline, policy: violation.originalPolicy, unknown, answeredAt };`);
  return file;
}

// A home of its own: the program's local data and its Documents folder there.
function home(name) {
  const dir = join(work, name);
  mkdirSync(join(dir, 'Documents'), { recursive: true });
  return dir;
}

// A failed test leaves no instance behind for the next one to hand over to.
function launch(t, program, dir, script) {
  const env = {
    ...process.env, HOME: dir, XDG_DATA_HOME: join(dir, 'data'), XDG_CONFIG_HOME: join(dir, 'config'),
    VESSORA_TEST_CHANNEL: '1', VESSORA_TEST_SCRIPT: script,
    // The session has no accessibility bus to bridge to.
    NO_AT_BRIDGE: '1',
  };
  const child = spawn(program, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const run = { child, out: '', err: '', launchedAt: Date.now() };
  child.stdout.on('data', (d) => { run.out += d; });
  child.stderr.on('data', (d) => { run.err += d; });
  run.exit = new Promise((resolve) => child.on('exit', (code, signal) => resolve(signal ?? code)));
  t.after(async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGKILL');
      await run.exit;
    }
  });
  return run;
}

async function pageResult(run, ms = 30000) {
  const end = Date.now() + ms;
  for (;;) {
    const m = /^vessora-test(?: error)?: (.*)$/m.exec(run.out);
    if (m) {
      assert.match(m[0], /^vessora-test: /, m[0]);
      return JSON.parse(m[1]);
    }
    if (Date.now() > end || run.child.exitCode !== null) {
      assert.fail(`no result from the page; output:\n${run.out}\nerrors:\n${run.err}`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
}

// What the program wrote to standard error, less the page's console (the
// test channel's, which holds the refused script) and WebKit's processes
// missing the accessibility bus that this bare session lacks.
function errorLines(run) {
  return run.err.split('\n').filter((l) => l !== '' && !/^vessora-page:\/\/app\/\S*: CONSOLE /.test(l) &&
    !/^\*\* \(WebKit\w*Process:\d+\): WARNING \*\*: [\d:.]+ Can't connect to a11y bus: /.test(l));
}

// The X window whose line in the tree holds `text`, as xwininfo shows it.
async function windowLine(text, ms = 30000) {
  const end = Date.now() + ms;
  for (;;) {
    const line = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' }).split('\n')
      .find((l) => l.includes(text));
    if (line) return line;
    if (Date.now() > end) assert.fail(`no window holds ${text}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

function gdbus(...args) {
  return execFileSync('gdbus', args, { encoding: 'utf8', timeout: 30000 });
}

function closeAction() {
  gdbus('call', '--session', '--dest', NAME, '--object-path', '/com/kestrelforge/vessora',
    '--method', 'org.gtk.Actions.Activate', 'close', '[]', '{}');
}

test('the program starts, answers its page and ends on the close action', async (t) => {
  const dir = home('fresh');
  const run = launch(t, process.env.VESSORA, dir, pageScript('si'));
  gdbus('wait', '--session', '--timeout', '30', NAME);
  const page = await pageResult(run);
  console.log(`launch to the first answered invoke: ${Math.round(page.answeredAt - run.launchedAt)} ms`);
  assert.deepEqual({ ...page, answeredAt: undefined }, {
    kept: null,
    ran: false,
    policy: servedPolicy,
    unknown: { error: 'Command no_such not found' },
    answeredAt: undefined,
  });
  // The window from its record, titled by the page.
  const line = await windowLine('"Vessora — the page names the window"');
  assert.match(line, / 1400x900\+/);
  const hints = execFileSync('xprop', ['-id', line.trim().split(' ')[0], 'WM_NORMAL_HINTS', '_NET_WM_ICON'],
    { encoding: 'utf8' });
  assert.match(hints, /minimum size: 1024 by 680/);
  assert.match(hints, /Icon \(\d+ x \d+\)/);
  // Written once the window stood.
  assert.equal(JSON.parse(readFileSync(join(dir, 'Documents', 'Kestrel Forge', 'Apps', 'Vessora.json'))).app,
    'Vessora');
  closeAction();
  assert.equal(await run.exit, 0);
  assert.deepEqual(errorLines(run), []);

  // The units the page kept are there after a restart.
  const again = launch(t, process.env.VESSORA, dir, pageScript('imperial'));
  assert.equal((await pageResult(again)).kept, 'si');
  closeAction();
  assert.equal(await again.exit, 0);
});

test('a Documents folder that cannot be written still shows the page', async (t) => {
  const dir = home('locked');
  // Read-only, and with a plain file where the shared folder would go, which
  // stops even a user the permissions do not.
  writeFileSync(join(dir, 'Documents', 'Kestrel Forge'), '');
  chmodSync(join(dir, 'Documents'), 0o555);
  const run = launch(t, process.env.VESSORA, dir, pageScript('si'));
  assert.deepEqual((await pageResult(run)).unknown, { error: 'Command no_such not found' });
  closeAction();
  assert.equal(await run.exit, 0);
  const errors = errorLines(run);
  assert.equal(errors.length, 1, run.err);
  assert.match(errors[0], /^Could not write the presence file: /);
});

test('a context that cannot be made ends the start with 101 and one line', async (t) => {
  const run = launch(t, process.env.BROKEN_CONTEXT, home('broken'), pageScript('si'));
  assert.equal(await run.exit, 101);
  assert.equal(run.err, "Vessora's built-in context could not be made: the page's files hold no index.html\n");
  assert.equal(run.out, '');
});

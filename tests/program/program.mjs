// Running the real program in the tests of this folder, under Xvfb with a
// session bus of its own: a home of its own per run, the page played by the
// test channel's script (VESSORA_TEST_SCRIPT, run after the load, its result
// printed as "vessora-test: {json}"), the bus and the X server looked at
// from outside.
import { after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const NAME = 'com.kestrelforge.vessora';
export const OBJECT_PATH = '/com/kestrelforge/vessora';

export const work = mkdtempSync(join(tmpdir(), 'vessora-program-'));
after(() => {
  execFileSync('chmod', ['-R', 'u+rwX', work]);
  rmSync(work, { recursive: true, force: true });
});

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// How long a wait for the program or its page may take. A machine busy with
// builds and other browsers can take half a minute to show the page, so the
// waits are generous; a wait that ends early costs nothing.
export const PATIENCE_MS = 90000;

// The start of a page script that plays with the page's own state: waits
// (PATIENCE_MS at most) until the page's start-up has set its first case, with its
// title and unsaved state, and taken its first analysis, or has stopped with
// an error.
export const AFTER_PAGE_START = `
  for (let i = 0; i < ${PATIENCE_MS / 50} && !(window.vessora && !vessora.analysing &&
      (vessora.S.answer !== null || !document.getElementById('error').hidden)); i++) {
    await new Promise((done) => setTimeout(done, 50));
  }`;

// A file in the work folder holding the page's script.
export function script(name, body) {
  const file = join(work, `${name}.js`);
  writeFileSync(file, body);
  return file;
}

// A home of its own: the program's local data and its Documents folder there.
export function home(name) {
  const dir = join(work, name);
  mkdirSync(join(dir, 'Documents'), { recursive: true });
  return dir;
}

export function homeEnv(dir) {
  return {
    ...process.env, HOME: dir, XDG_DATA_HOME: join(dir, 'data'), XDG_CONFIG_HOME: join(dir, 'config'),
    // The session has no accessibility bus to bridge to.
    NO_AT_BRIDGE: '1',
  };
}

// Starts the program with the page's script. A failed test leaves no
// instance behind for the next one to hand over to.
export function launch(t, program, dir, pageScript, args = []) {
  const env = { ...homeEnv(dir), VESSORA_TEST_CHANNEL: '1', VESSORA_TEST_SCRIPT: pageScript };
  const child = spawn(program, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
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

// Waits until `probe()` is true (or the run ended, or `ms` passed).
export async function until(run, probe, what, ms = PATIENCE_MS) {
  const end = Date.now() + ms;
  for (;;) {
    if (probe()) return;
    if (Date.now() > end || run.child.exitCode !== null) {
      assert.fail(`${what}; output:\n${run.out}\nerrors:\n${run.err}`);
    }
    await sleep(50);
  }
}

// The page script's result.
export async function pageResult(run, ms = PATIENCE_MS) {
  const found = () => /^vessora-test(?: error)?: (.*)$/m.exec(run.out);
  await until(run, () => found(), 'no result from the page', ms);
  const m = found();
  assert.match(m[0], /^vessora-test: /, m[0]);
  return JSON.parse(m[1]);
}

// The lines the page's console wrote that start with `mark`, the mark taken
// off (the test channel writes the console to standard output).
export function consoleLines(run, mark) {
  return `${run.out}\n${run.err}`.split('\n').flatMap((l) => {
    const at = l.indexOf(mark);
    return at < 0 ? [] : [l.slice(at + mark.length).trim()];
  });
}

// What the program wrote to standard error, less the page's console (the
// test channel's) and WebKit's processes missing the accessibility bus that
// this bare session lacks.
// The web process's complaints about the accessibility bus, which the
// session does not have, come before it has its name too.
export function errorLines(run) {
  return run.err.split('\n').filter((l) => l !== '' && !/^vessora-page:\/\/app\/\S*: CONSOLE /.test(l) &&
    !/^\*\* \(WebKit\w*Process:\d+\): WARNING \*\*: [\d:.]+ (Can't connect to a11y bus|Failed to connect to atspi registry): /.test(l) &&
    !/^\*\* \(process:\d+\): WARNING \*\*: [\d:.]+ Failed to connect to bus: /.test(l));
}

export function gdbus(...args) {
  return execFileSync('gdbus', args, { encoding: 'utf8', timeout: PATIENCE_MS });
}

export function waitForName() {
  gdbus('wait', '--session', '--timeout', String(PATIENCE_MS / 1000), NAME);
}

// The process that owns the program's bus name.
export function nameOwnerPid() {
  const out = gdbus('call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
    '--method', 'org.freedesktop.DBus.GetConnectionUnixProcessID', NAME);
  return Number(/\(uint32 (\d+),\)/.exec(out)[1]);
}

// The application's "close" action, as the desktop activates it.
export function closeAction() {
  gdbus('call', '--session', '--dest', NAME, '--object-path', OBJECT_PATH,
    '--method', 'org.gtk.Actions.Activate', 'close', '[]', '{}');
}

// The X window whose line in the tree holds `text`, as xwininfo shows it. A
// loaded machine may take a while to show it.
export async function windowLine(text, ms = PATIENCE_MS) {
  const end = Date.now() + ms;
  for (;;) {
    const line = windowLines().find((l) => l.includes(text));
    if (line) return line;
    if (Date.now() > end) assert.fail(`no window holds ${text}`);
    await sleep(50);
  }
}

export function windowLines() {
  return execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' }).split('\n');
}

export function makeReadOnly(dir) {
  chmodSync(dir, 0o555);
}

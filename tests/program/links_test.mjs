// Links of the vessora:// scheme reaching the real program: the desktop entry
// registered as tools/register_links.sh does it, a link opened through the
// desktop (gio open) while the program runs, and a link given to the first
// launch.
//   VESSORA=build/app/vessora dbus-run-session -- xvfb-run -a node --test tests/program/links_test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, readFileSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  closeAction, consoleLines, home, homeEnv, launch, nameOwnerPid, pageResult, script, sleep, until, waitForName,
  windowLines, work,
} from './program.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const ID = 'vkq_20250307T140509_0a1b2c';
const LINK = `vessora://case-request/${ID}`;
const MARK = 'vessora-mark:';

function register(dir, program) {
  execFileSync(join(root, 'tools', 'register_links.sh'), [program], { env: homeEnv(dir) });
}

function presence(dir) {
  return JSON.parse(readFileSync(join(dir, 'Documents', 'Kestrel Forge', 'Apps', 'Vessora.json'), 'utf8'));
}

// The page's own follower is given no link (it would take them first),
// counts the announcements, and takes the link twice once the test says so
// (`when`: 'now' at once, 'announced' after the first announcement).
function linkScript(name, when) {
  return script(name, `
    while (!window.vessora) await new Promise((r) => setTimeout(r, 20));
    vessora.interceptCalls((name, args, call) => (name === 'take_link' ? Promise.resolve(null) : call()));
    let announced = 0;
    await window.__VESSORA__.listen('vessora-link', (e) => { announced++; console.log('${MARK} link', JSON.stringify(e.payload)); });
    console.log('${MARK} ready');
    if (${JSON.stringify(when)} === 'announced') {
      while (announced === 0) await new Promise((r) => setTimeout(r, 20));
    }
    // Time for a second announcement, were one sent.
    await new Promise((r) => setTimeout(r, 500));
    const take = () => window.__VESSORA__.invoke('take_link', {});
    const first = await take();
    const second = await take();
    return { announced, first, second };`);
}

test('a link opened while the program runs reaches it once, through the one instance', async (t) => {
  const dir = home('forwarding');
  register(dir, process.env.VESSORA);
  const entry = join(dir, 'data', 'applications', 'com.kestrelforge.vessora.desktop');
  assert.equal(execFileSync('desktop-file-validate', [entry], { encoding: 'utf8' }), '');

  const run = launch(t, process.env.VESSORA, dir, linkScript('forwarded', 'announced'));
  waitForName();
  await until(run, () => consoleLines(run, MARK).includes('ready'), 'the page never got ready');
  const owner = nameOwnerPid();
  assert.equal(owner, run.child.pid);
  // The registered entry runs this program file: the presence file says so.
  assert.equal(presence(dir).deep_link_scheme, 'vessora');

  execFileSync('gio', ['open', LINK], { env: homeEnv(dir) });
  assert.deepEqual(await pageResult(run), {
    announced: 1,
    first: { kind: 'case-request', id: ID },
    second: null,
  });
  assert.deepEqual(consoleLines(run, MARK).filter((l) => l.startsWith('link')), ['link null']);
  assert.equal(nameOwnerPid(), owner);

  // A later launch by hand: it hands its link over and ends with 0 within
  // 5 s, with no window and no file of its own.
  const windows = windowLines().filter((l) => l.includes('"Vessora')).length;
  const other = home('second');
  const started = Date.now();
  const second = spawn(process.env.VESSORA, [LINK], { env: homeEnv(other), stdio: 'ignore' });
  const code = await new Promise((resolve) => second.on('exit', (c, s) => resolve(s ?? c)));
  assert.equal(code, 0);
  assert.ok(Date.now() - started < 5000, `the second launch took ${Date.now() - started} ms`);
  assert.deepEqual(readdirSync(other, { recursive: true }), ['Documents']);
  await until(run, () => consoleLines(run, MARK).filter((l) => l.startsWith('link')).length === 2,
    'the second launch was not announced');
  assert.equal(windowLines().filter((l) => l.includes('"Vessora')).length, windows);
  assert.equal(nameOwnerPid(), owner);

  closeAction();
  assert.equal(await run.exit, 0);
});

test('a link given to the first launch waits for the page, unannounced', async (t) => {
  const dir = home('start-link');
  // The desktop's handler is a copy of the program, not this program file.
  const copy = join(work, 'vessora-copy');
  copyFileSync(process.env.VESSORA, copy);
  execFileSync('chmod', ['+x', copy]);
  register(dir, copy);

  const run = launch(t, process.env.VESSORA, dir, linkScript('at-start', 'now'),
    ['--not-a-link', 'vessora://case-request/../x', LINK, `vessora://case-request/vkq_20250308T090000_ffee00`]);
  assert.deepEqual(await pageResult(run), {
    announced: 0,
    first: { kind: 'case-request', id: ID },
    second: null,
  });
  assert.equal(presence(dir).deep_link_scheme, null);
  closeAction();
  assert.equal(await run.exit, 0);
});

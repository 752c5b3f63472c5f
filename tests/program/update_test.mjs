// Updates in the real program: a package signed with minisign, served by a
// loopback HTTPS server that hands it over in four pieces (so the page can
// act while it downloads), installed over a copy of the program, which then
// restarts as the new program; or refused, with nothing replaced.
//   UPDATING_PROGRAM=build/tests/updating_program UPDATE_SERVER=tests/app/update_server.py \
//     dbus-run-session -- xvfb-run -a node --test tests/program/update_test.mjs
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { NAME, closeAction, consoleLines, home, launch, pageResult, script, until, work } from './program.mjs';

const server = join(work, 'server');
mkdirSync(server);
const key = join(work, 'update.key');
execFileSync('minisign', ['-G', '-W', '-p', `${key}.pub`, '-s', key], { stdio: 'ignore' });

// The new program: it asks the bus whether the name is still held, into a
// file beside itself. 1000 bytes, so four pieces of 250 give 25, 50, 75, 100.
let stand_in = '#!/bin/sh\ngdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus ' +
  `--method org.freedesktop.DBus.NameHasOwner ${NAME} > "$0.ran"\n`;
stand_in += `${'#'.repeat(999 - stand_in.length)}\n`;
assert.equal(stand_in.length, 1000);
writeFileSync(join(server, 'package'), stand_in);
execFileSync('minisign', ['-S', '-s', key, '-m', join(server, 'package'), '-x', join(work, 'package.minisig'),
  '-t', 'vessora 0.26.0'], { stdio: 'ignore' });
const b64 = (file) => readFileSync(file).toString('base64');

const serverRun = spawn('/usr/bin/python3', [process.env.UPDATE_SERVER, server], { stdio: ['ignore', 'pipe', 'inherit'] });
after(() => serverRun.kill());
const port = await new Promise((resolve, reject) => {
  let out = '';
  serverRun.stdout.on('data', (d) => {
    out += d;
    if (out.includes('\n')) resolve(Number(out.trim()));
  });
  serverRun.on('exit', () => reject(new Error('the update server ended')));
});
const url = (path) => `https://127.0.0.1:${port}${path}`;
// The manifest offers the package at `path`: /p/package comes in four pieces
// a quarter of a second apart, /p/held is held for a minute after its first,
// /p/gated sends the rest only once the test has written the file `gate`.
function offer(path) {
  writeFileSync(join(server, 'latest.json'), JSON.stringify({
    version: '0.26.0', notes: 'Faster.', pub_date: '2026-01-01T00:00:00Z',
    platforms: { 'linux-x86_64': { url: url(path), signature: b64(join(work, 'package.minisig')) } },
  }));
}
writeFileSync(join(server, 'routes.json'), JSON.stringify({
  '/vessora/latest.json': { file: 'latest.json' },
  '/p/package': { file: 'package', pieces: [250, 250, 250, 250], pause: 0.25 },
  '/p/held': { file: 'package', pieces: [250, 250, 250, 250], pause: 20 },
  '/p/gated': { file: 'package', pieces: [250, 250, 250, 250], pause: 0.05, gate: 'gate' },
}));
// launch() hands the test's environment on.
process.env.VESSORA_TEST_UPDATE_ENDPOINT = url('/vessora/latest.json');
process.env.VESSORA_TEST_UPDATE_KEY = b64(`${key}.pub`);
process.env.VESSORA_TEST_UPDATE_CA = join(server, 'cert.pem');

// A copy of the program of its own, which an update may replace.
function install(name) {
  const dir = join(work, `${name}-install`);
  mkdirSync(dir);
  const file = join(dir, 'vessora');
  copyFileSync(process.env.UPDATING_PROGRAM, file);
  chmodSync(file, 0o755);
  return file;
}

// The page's part: the progress it is sent (on the console), `before` its
// call, and `during` the download after the first piece. A close request
// is answered as the page's "Don't save" does.
function pageScript(name, { before = '', during = '', wait }) {
  return script(`update-${name}`, `
    const invoke = (n, a = {}) => window.__VESSORA__.invoke(n, a);
    // The page's own start ends with its new case, clean.
    while (!window.vessora || !vessora.S.design) await new Promise((r) => setTimeout(r, 50));
    let first = true;
    await window.__VESSORA__.listen('update-progress', (e) => {
      console.log('vessora-progress ' + e.payload);
      if (first) { first = false; ${during} }
    });
    await window.__VESSORA__.listen('close-requested', () => {
      console.log('vessora-close-requested');
      invoke('close_ack').then(() => invoke('quit_app'));
    });
    const offered = await invoke('check_update');
    ${before}
    const install = invoke('install_update');
    ${wait ? 'try { await install; return { offered, answered: true }; } catch (e) { return { offered, refused: e }; }'
    : 'install.then(() => console.log("vessora-answered"), (e) => console.log("vessora-refused " + e)); return { offered };'}`);
}

const offered = { version: '0.26.0', current: '0.25.0', notes: 'Faster.' };
const dirty = (on) => `await invoke('set_dirty', { dirty: ${on} });`;
const refusal = 'The update could not be installed: the case has unsaved changes. Save or discard them, then install again.';

// Homes are named by number: WebKit makes sockets below them, whose paths
// may not be long.
for (const [n, row] of [
  { name: 'clean', installed: true },
  { name: 'dirty, then set_dirty(false)', before: dirty(true) + dirty(false), installed: true },
  { name: 'dirty', before: dirty(true), installed: false },
  // The rest of the package waits until the change is answered: the install
  // can only see a change that reached the program before the download ended.
  { name: 'set_dirty(true) during the download', gated: true, installed: false,
    during: "invoke('set_dirty', { dirty: true }).then(() => console.log('vessora-dirty'));" },
].entries()) {
  test(`install_update, ${row.name}`, async (t) => {
    const gate = join(server, 'gate');
    rmSync(gate, { force: true });
    offer(row.gated ? '/p/gated' : '/p/package');
    const program = install(`install-${n}`);
    const original = readFileSync(program);
    const run = launch(t, program, home(`install-${n}`), pageScript(`install-${n}`, { ...row, wait: !row.installed }));
    if (row.gated) {
      await until(run, () => consoleLines(run, 'vessora-dirty').length > 0, 'set_dirty was not answered');
      writeFileSync(gate, '');
    }
    const page = await pageResult(run);
    assert.deepEqual(page.offered, offered);
    if (row.installed) {
      // Replaced byte for byte, restarted as the new program with the bus
      // name already given up, in the same process.
      assert.equal(await run.exit, 0, run.err);
      assert.equal(readFileSync(program, 'utf8'), stand_in);
      assert.equal(readFileSync(`${program}.ran`, 'utf8'), '(false,)\n');
      assert.deepEqual(readdirSync(join(program, '..')).sort(), ['vessora', 'vessora.ran']);
      assert.deepEqual(consoleLines(run, 'vessora-answered'), []);
      // The process is replaced once the package is in: events the page had
      // not yet run by then go with it, so on a busy machine it may have shown
      // only the first of them, or none (the refused rows see all four).
      const seen = consoleLines(run, 'vessora-progress');
      assert.deepEqual(seen, ['25', '50', '75', '100'].slice(0, seen.length));
    } else {
      assert.equal(page.refused, refusal);
      assert.ok(readFileSync(program).equals(original), 'the program file changed');
      assert.deepEqual(readdirSync(join(program, '..')), ['vessora']);
      assert.equal(run.child.exitCode, null, 'the program ended');
      closeAction();
      assert.equal(await run.exit, 0, run.err);
      assert.ok(!existsSync(`${program}.ran`));
      assert.deepEqual(consoleLines(run, 'vessora-progress'), ['25', '50', '75', '100']);
    }
  });
}

// The close guard while the package is held at the server: a close request
// or quit_app ends the program at once (the download given up, nothing
// installed) unless the case has unsaved changes, when the close is held
// and the page asked.
for (const [n, row] of [
  { name: 'clean, a close request', close: true },
  { name: 'dirty then set_dirty(false), a close request', before: dirty(true) + dirty(false), close: true },
  { name: 'clean, quit_app', during: "invoke('quit_app');" },
  { name: 'dirty, a close request', before: dirty(true), close: true, asked: true },
  { name: 'set_dirty(true) during the download, a close request', during: "invoke('set_dirty', { dirty: true });",
    close: true, asked: true },
  { name: 'dirty, quit_app', before: dirty(true), during: "invoke('quit_app');" },
].entries()) {
  test(`while the package is held: ${row.name}`, async (t) => {
    offer('/p/held');
    const name = `held-${n}`;
    const program = install(name);
    const original = readFileSync(program);
    const run = launch(t, program, home(name), pageScript(name, { ...row, wait: false }));
    assert.deepEqual((await pageResult(run)).offered, offered);
    await until(run, () => consoleLines(run, 'vessora-progress').length > 0, 'no progress');
    const at = Date.now();
    if (row.close) closeAction();
    assert.equal(await run.exit, 0, run.err);
    assert.ok(Date.now() - at < 15000, `the end took ${Date.now() - at} ms`);
    assert.deepEqual(consoleLines(run, 'vessora-close-requested'), row.asked ? [''] : []);
    assert.deepEqual(consoleLines(run, 'vessora-progress'), ['25']);
    assert.ok(readFileSync(program).equals(original), 'the program file changed');
    assert.deepEqual(readdirSync(join(program, '..')), ['vessora']);
  });
}

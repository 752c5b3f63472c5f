// The real program's start, its page and its end:
//   VESSORA=build/app/vessora BROKEN_CONTEXT=… PAGE_DUMP=build/tests/page_dump \
//     dbus-run-session -- xvfb-run -a node --test tests/program/start_test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  AFTER_PAGE_START, closeAction, errorLines, home, launch, makeReadOnly, pageResult, script, waitForName, windowLine,
} from './program.mjs';

const servedPolicy = JSON.parse(execFileSync(process.env.PAGE_DUMP)).policy;

// What the page does after its load: an inserted inline script, a command
// and an unknown one, and the units kept in local storage (stored as `units`).
function pageScript(units) {
  return script(`start-${units}`, `
    const kept = localStorage.getItem('vessora-units');
    localStorage.setItem('vessora-units', ${JSON.stringify(units)});
    window.ranInline = false;
    const refused = new Promise((r) => document.addEventListener('securitypolicyviolation', r, { once: true }));
    const s = document.createElement('script');
    s.textContent = 'window.ranInline = true;';
    document.body.append(s);
    const violation = await refused;
    const invoke = (name) => window.__VESSORA__.invoke(name, {}).then((v) => ({ answer: v }), (e) => ({ error: e }));
    const version = await invoke('app_version');
    const answeredAt = performance.timeOrigin + performance.now();
    const unknown = await invoke('no_such');
    // The page titles the window from its first case when its start ends:
    // name the window after that.${AFTER_PAGE_START}
    document.title = 'Vessora — the page names the window';
    return { kept, ran: window.ranInline, policy: violation.originalPolicy, version, unknown, answeredAt };`);
}

test('the program starts, answers its page and ends on the close action', async (t) => {
  const dir = home('fresh');
  const run = launch(t, process.env.VESSORA, dir, pageScript('si'));
  waitForName();
  const page = await pageResult(run);
  console.log(`launch to the first answered invoke: ${Math.round(page.answeredAt - run.launchedAt)} ms`);
  assert.deepEqual({ ...page, answeredAt: undefined }, {
    kept: null,
    ran: false,
    policy: servedPolicy,
    version: { answer: '0.25.0' },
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
  // Written once the window stood; no handler of vessora:// links here.
  const presence = JSON.parse(readFileSync(join(dir, 'Documents', 'Kestrel Forge', 'Apps', 'Vessora.json')));
  assert.deepEqual([presence.app, presence.deep_link_scheme], ['Vessora', null]);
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
  makeReadOnly(join(dir, 'Documents'));
  const run = launch(t, process.env.VESSORA, dir, pageScript('si'));
  const page = await pageResult(run);
  assert.deepEqual([page.version, page.unknown], [{ answer: '0.25.0' }, { error: 'Command no_such not found' }]);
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

// A case request followed end to end on the real program: a request lies in
// the inbox of a shared folder copied from tests/page/fixtures/shared, its
// vessora:// link is opened through the desktop (gio open) while the program
// runs, and the page then shows that request in the Case request view, the
// case on screen untouched until a candidate is taken.
//   VESSORA=build/app/vessora dbus-run-session -- xvfb-run -a node --test tests/program/request_link_test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cpSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { AFTER_PAGE_START, PATIENCE_MS, closeAction, consoleLines, home, homeEnv, launch, pageResult, script, until, waitForName } from './program.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const ID = 'vkq_20261216T100000_0a1b2c';
const MARK = 'vessora-mark:';

test('a case-request link opens that request in the Case request view and leaves the case on screen alone', async (t) => {
  const dir = home('request-link');
  execFileSync(join(root, 'tools', 'register_links.sh'), [process.env.VESSORA], { env: homeEnv(dir) });
  cpSync(join(root, 'tests', 'page', 'fixtures', 'shared'), join(dir, 'Documents'), { recursive: true });
  const run = launch(t, process.env.VESSORA, dir, script('request-link', `
    ${AFTER_PAGE_START}
    const before = JSON.stringify(vessora.S.design);
    const asked = [];
    vessora.interceptCalls((name, args, call) => {
      if (name === 'design_case_request') asked.push(args.id);
      return call();
    });
    console.log('${MARK} ready');
    for (let i = 0; i < ${PATIENCE_MS / 50} && !(asked.length > 0 && !vessora.request.requestState().designing); i++) {
      await new Promise((done) => setTimeout(done, 50));
    }
    return {
      shown: !document.getElementById('view-request').hidden,
      asked,
      drawn: vessora.S.request && vessora.S.request.id,
      title: document.getElementById('rq-title').textContent,
      cards: document.querySelectorAll('#rq-cands .cand').length > 0,
      untouched: JSON.stringify(vessora.S.design) === before,
    };`));
  waitForName();
  await until(run, () => consoleLines(run, MARK).includes('ready'), 'the page never got ready');
  execFileSync('gio', ['open', `vessora://case-request/${ID}`], { env: homeEnv(dir) });
  assert.deepEqual(await pageResult(run, 2 * PATIENCE_MS), {
    shown: true, asked: [ID], drawn: ID, title: 'Case for Alpha, revision 3', cards: true, untouched: true,
  });
  closeAction();
  assert.equal(await run.exit, 0);
});

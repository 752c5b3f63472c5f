// Closing the real program: the close action as the desktop sends it, the
// page's side played by the test channel's script through the page's test
// interface (its unsaved state and the calls it makes).
//   VESSORA=build/app/vessora dbus-run-session -- xvfb-run -a node --test tests/program/close_test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  AFTER_PAGE_START, closeAction, consoleLines, home, launch, pageResult, script, sleep, until, windowLine, windowLines,
} from './program.mjs';

const MARK = 'vessora-mark:';

// `state`: 'clean', 'dirty' (the user is still answering "Save changes?";
// the second close request plays their "Don't save"), 'quit' (dirty, then
// the page quits at once) or 'hung' (dirty, and the page never acknowledges).
function closeScript(state) {
  return script(`close-${state}`, `${AFTER_PAGE_START}
    const state = ${JSON.stringify(state)};
    const shell = window.__VESSORA__;
    let requests = 0;
    await shell.listen('close-requested', (e) => {
      requests++;
      console.log('${MARK} close-requested', JSON.stringify(e.payload));
      if (state === 'dirty' && requests === 2) shell.invoke('quit_app', {});
    });
    // The page's own question stays on the screen: no answer from the user.
    if (state === 'hung') {
      vessora.interceptCalls(() => new Promise(() => {}));
    } else {
      // Marks each close_ack of the page's own once the shell has it.
      vessora.interceptCalls((name, args, call) => {
        const answer = call();
        if (name === 'close_ack') answer.then(() => console.log('${MARK} close_ack'), () => {});
        return answer;
      });
    }
    vessora.S.dirty = state !== 'clean';
    await shell.invoke('set_dirty', { dirty: vessora.S.dirty });
    if (state === 'quit') await shell.invoke('quit_app', {});
    return { ready: true };`);
}

const requested = (run) => consoleLines(run, MARK).filter((l) => l.startsWith('close-requested'));

test('a clean case closes at once, without a word to the page', async (t) => {
  const run = launch(t, process.env.VESSORA, home('clean'), closeScript('clean'));
  await pageResult(run);
  closeAction();
  assert.equal(await run.exit, 0);
  assert.deepEqual(requested(run), []);
});

// The program with a dirty case in `state`, asked once to close: held back,
// and the page told.
async function heldClose(t, state) {
  const run = launch(t, process.env.VESSORA, home(state), closeScript(state));
  await pageResult(run);
  closeAction();
  await until(run, () => requested(run).length === 1, 'no close-requested');
  return run;
}

test('unsaved changes hold the close until the page quits', async (t) => {
  const run = await heldClose(t, 'dirty');
  // The page acknowledged at once, so the next close is the page's again,
  // however long that one takes to come.
  await until(run, () => consoleLines(run, MARK).includes('close_ack'), 'no close_ack from the page');
  // The page's question is still open: the program keeps running.
  await sleep(1000);
  assert.equal(run.child.exitCode, null);
  assert.deepEqual(requested(run), ['close-requested null']);
  // The next request is the user's "Don't save".
  closeAction();
  assert.equal(await run.exit, 0);
});

test('quit_app ends a dirty case at once, without a word to the page', async (t) => {
  const run = launch(t, process.env.VESSORA, home('quit'), closeScript('quit'));
  assert.equal(await run.exit, 0);
  assert.deepEqual(requested(run), []);
});

test('a page that does not answer: the shell asks itself', async (t) => {
  const run = await heldClose(t, 'hung');
  const main = (await windowLine(' 1400x900+')).trim().split(' ')[0];
  const questions = () => windowLines().filter((l) => l.includes('"Vessora": (') && !l.includes(main));
  await sleep(1600);
  assert.deepEqual(questions(), []);
  closeAction();
  // The question is a window of its own, titled as the program.
  await until(run, () => questions().length === 1, 'no question');
  assert.equal(run.child.exitCode, null);
  assert.equal(requested(run).length, 1);
});

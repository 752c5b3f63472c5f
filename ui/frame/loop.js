// The analysis loop: every edit of the design ends with the change notice,
// the design is analysed 180 ms after the last one, one pass at a time, and
// the views are drawn from the answer.

import { answerIsCurrent, editDesign, S, takeAnswer } from '../state.js';
import { $ } from './dom.js';
import { redrawInputs, renderAll, setDirty } from './page.js';
import { errText, invoke } from './shell.js';
import { forgetSaid, loopStatus, passEnded, say } from './status.js';
import { work } from './work.js';

let timer = null; // the pending 180 ms delay
let running = null; // the loop in flight
let again = false; // a re-run asked for while it flies

// Whether a pass is pending or in flight.
export function analysing() {
  return timer !== null || running !== null;
}

// The loop's moments on the page's performance timeline, the last of each
// kept, for the round-trip benchmark: an edit, a call, an answer taken and
// drawn. Each answer drawn is also announced (the window's "vessora-drawn").
function mark(name) {
  performance.clearMarks(name);
  performance.mark(name);
}

// The change notice: every edit of the design ends with it, `design` a new
// design of the same case when it was replaced whole.
export function changed(design) {
  mark('vessora-edit');
  editDesign(design);
  forgetSaid();
  setDirty(true);
  if (timer !== null) clearTimeout(timer);
  timer = setTimeout(() => {
    timer = null;
    run();
  }, 180);
  redrawInputs();
}

// One analysis at a time; edits made while it runs ask for one more pass of
// the design as it then is. Completes when the loop has ended.
export function run() {
  if (running) {
    again = true;
    return running;
  }
  if (!S.design) return Promise.resolve();
  running = (async () => {
    try {
      do {
        again = false;
        loopStatus('Checking…');
        const design = structuredClone(S.design);
        const loads = S.loads;
        const basis = { design: S.design, revision: S.revision, loads };
        let answer;
        let failed = null;
        mark('vessora-call');
        try {
          answer = await invoke('analyze_case', { design, loads });
        } catch (e) {
          failed = errText(e);
        }
        // An answer overtaken by a newer pass is not drawn; one of a design
        // edited since is, until the pass of the edit lands.
        if (again) continue;
        loopStatus('');
        if (failed !== null) {
          // The fields show the design refused, not the last one analysed.
          redrawInputs();
          passEnded(failed);
          continue;
        }
        takeAnswer(answer, design, loads, basis);
        mark('vessora-taken');
        passEnded(null);
        renderAll();
        mark('vessora-drawn');
        window.dispatchEvent(new Event('vessora-drawn'));
      } while (again);
    } finally {
      running = null;
    }
  })();
  return running;
}

// Waits until the analysis of the design as it is now is on screen: a pending
// delay runs at once, a loop in flight is awaited. Gives true when the answer
// on screen is of this design; otherwise (the last pass failed) says the
// error and gives false, and the caller does nothing.
export async function settled() {
  if (timer !== null) {
    clearTimeout(timer);
    timer = null;
    await run();
  } else if (running) {
    await running;
  } else if (!answerIsCurrent() && $('error').hidden) {
    // Nothing pending, yet the answer is of other loads or another case
    // (loads taken without a pass): analyse what is there now.
    await run();
  }
  if (answerIsCurrent()) return true;
  const e = $('error');
  say(!e.hidden && e.textContent ? e.textContent : 'The checks of this design are not on screen yet.');
  return false;
}

// Reads the linked motor's loads again; runs the analysis when new ones came.
export function recheckLink() {
  work.checkLink().then((took) => {
    if (took) run();
  }, (e) => console.error(e));
}

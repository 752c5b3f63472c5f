// The step layout's pure members and the seven views' step texts, under
// Node with no document.
import test from 'node:test';
import assert from 'node:assert/strict';
import { KfSteps } from '../../ui/steps.js';
import { StepWords } from '../../ui/step-words.js';

// What a settled record says, in one comparable line per step.
function rows(record) {
  return record.steps.map((s) => `${s.n} ${s.state} ${s.title}: ${s.summary}`);
}

test('settle numbers the steps and picks the next one and the line', async (t) => {
  const next = (s) => `do ${s.title}`;
  const cases = [
    {
      name: 'done, done, then the first left is next',
      entries: [{ title: 'a', done: true }, { title: 'b', done: true }, { title: 'c' }, { title: 'd' }, { title: 'e' }],
      words: { next },
      states: ['done', 'done', 'next', 'todo', 'todo'],
      numbers: [1, 2, 3, 4, 5],
      nextId: 3,
      allDone: false,
      line: ['do c', 'next'],
    },
    {
      name: 'plain and optional only: nothing must be done, quiet',
      entries: [{ title: 'a', plain: true }, { title: 'b', optional: true }],
      words: { quiet: 'a remark', done: 'all done' },
      states: ['plain', 'optional'],
      numbers: [1, 2],
      nextId: null,
      allDone: false,
      line: ['a remark', 'quiet'],
    },
    {
      name: 'plain and optional only, with a look',
      entries: [{ title: 'a', plain: true }, { title: 'b', optional: true }],
      words: { look: 'have a look', quiet: 'a remark' },
      states: ['plain', 'optional'],
      numbers: [1, 2],
      nextId: null,
      allDone: false,
      line: ['have a look', 'next'],
    },
    {
      name: 'a hidden second entry takes no number and is never next',
      entries: [{ title: 'a', done: true }, { title: 'b', hidden: true }, { title: 'c' }, { title: 'd' }],
      words: { next },
      states: ['done', 'todo', 'next', 'todo'],
      numbers: [1, 0, 2, 3],
      nextId: 3,
      allDone: false,
      line: ['do c', 'next'],
    },
    {
      name: 'look wins over done',
      entries: [{ title: 'a', done: true }],
      words: { look: 'have a look', done: 'all done' },
      states: ['done'],
      numbers: [1],
      nextId: null,
      allDone: true,
      line: ['have a look', 'next'],
    },
    {
      name: 'every step done: the done line',
      entries: [{ title: 'a', done: true }, { title: 'b', optional: true }, { title: 'c', done: true }],
      words: { done: 'all done', quiet: 'a remark' },
      states: ['done', 'optional', 'done'],
      numbers: [1, 2, 3],
      nextId: null,
      allDone: true,
      line: ['all done', 'done'],
    },
    {
      name: 'a hidden step that is not done does not hold allDone back',
      entries: [{ title: 'a', done: true }, { title: 'b', hidden: true }],
      words: { done: 'all done' },
      states: ['done', 'todo'],
      numbers: [1, 0],
      nextId: null,
      allDone: true,
      line: ['all done', 'done'],
    },
    {
      name: 'next words giving nothing: an empty line, still tone next',
      entries: [{ title: 'a' }],
      words: { next: () => undefined, quiet: 'a remark' },
      states: ['next'],
      numbers: [1],
      nextId: 1,
      allDone: false,
      line: ['', 'next'],
    },
    {
      name: 'no words at all',
      entries: [{ title: 'a', plain: true }],
      words: undefined,
      states: ['plain'],
      numbers: [1],
      nextId: null,
      allDone: false,
      line: ['', 'quiet'],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const r = KfSteps.settle(c.entries, c.words);
      assert.deepEqual(r.steps.map((s) => s.state), c.states);
      assert.deepEqual(r.steps.map((s) => s.n), c.numbers);
      assert.deepEqual(r.steps.map((s) => s.id), c.entries.map((_, i) => i + 1));
      assert.equal(r.next ? r.next.id : null, c.nextId);
      if (r.next) assert.equal(r.next, r.steps[c.nextId - 1]);
      assert.equal(r.allDone, c.allDone);
      assert.deepEqual([r.nextText, r.tone], c.line);
    });
  }
});

test('settle keeps titles and makes an absent summary empty', () => {
  const r = KfSteps.settle([{ title: 'a', summary: 'folds to this' }, { title: 'b', hidden: true }]);
  assert.deepEqual(r.steps[0], { id: 1, n: 1, title: 'a', summary: 'folds to this', state: 'next', hidden: false });
  assert.deepEqual(r.steps[1], { id: 2, n: 0, title: 'b', summary: '', state: 'todo', hidden: true });
});

test('columns: more than six chips go in two rows', () => {
  for (const [count, cols] of [[0, 1], [1, 1], [6, 6], [7, 4], [8, 4], [12, 6], [13, 7]]) {
    assert.equal(KfSteps.columns(count), cols, `columns(${count})`);
  }
});

test('state words, and todo for a state not in the table', () => {
  assert.deepEqual(
    ['done', 'next', 'todo', 'optional', 'plain', 'other'].map(KfSteps.stateWords),
    ['done', 'the next thing to do', 'still to do', 'optional', 'a part of this page', 'still to do'],
  );
});

test('chip and head tooltips', () => {
  const step = { id: 2, n: 2, title: 'The case', summary: 'Not worked out yet', state: 'next', hidden: false };
  const plain = { id: 1, n: 1, title: 'Failure ladder', summary: '', state: 'plain', hidden: false };
  const done = { id: 3, n: 3, title: 'Saved', summary: 'Saved as revision 2', state: 'done', hidden: false };
  const cases = [
    [KfSteps.chipTitle(step), 'Step 2, The case: the next thing to do. Not worked out yet. Click to open it.'],
    [KfSteps.chipTitle(step, 'Click to show this step.'), 'Step 2, The case: the next thing to do. Not worked out yet. Click to show this step.'],
    [KfSteps.chipTitle(plain), 'Failure ladder: Click to open it.'],
    [KfSteps.chipTitle(done), 'Step 3, Saved: done. Saved as revision 2. Click to open it.'],
    [KfSteps.headTitle(step, true), 'Fold step 2 away; this line keeps saying where it stands'],
    [KfSteps.headTitle(step, false), 'Open step 2: The case (the next thing to do)'],
    [KfSteps.headTitle(plain, true), 'Fold "Failure ladder" away; this line keeps saying what is in it'],
    [KfSteps.headTitle(plain, false), 'Open "Failure ladder"'],
  ];
  for (const [got, want] of cases) assert.equal(got, want);
});

// ---------------------------------------------------------------- step texts

// Each case: the facts, then the settled steps as "n state title: line",
// then the line under the bar and its tone.
function checkView(view, cases) {
  return async (t) => {
    for (const c of cases) {
      await t.test(c.name, () => {
        const r = StepWords[view](c.facts);
        assert.deepEqual(rows(r), c.steps);
        assert.deepEqual([r.nextText, r.tone], c.line);
      });
    }
  };
}

const linkBase = {
  requests: 0,
  motor: null,
  verdict: null,
  saved: false,
  dirty: false,
  revision: 1,
  takes: true,
  waiting: null,
  answers: 0,
};
const motor = { name: 'L1000 long burn', revision: 3, loads: true };
const okVerdict = { ok: true, words: 'Rated 1250 psi: it holds the motor.' };

test(
  'link',
  checkView('link', [
    {
      name: 'no motor, two requests waiting',
      facts: { ...linkBase, requests: 2 },
      steps: [
        '1 next The motor: 2 requests from Granulon waiting',
        '2 todo The case: Not worked out yet',
        '3 todo Saved: Not saved yet',
        '4 todo Send to Granulon: Not sent yet',
        "5 todo Granulon's answer: None yet",
      ],
      line: ['Granulon has sent a motor: press Design the case in step 1.', 'next'],
    },
    {
      name: 'one request, and nothing typed: singular count',
      facts: { ...linkBase, requests: 1, takes: false },
      steps: [
        '1 next The motor: 1 request from Granulon waiting',
        '2 todo The case: Not worked out yet',
        '3 todo Saved: Not saved yet',
        '4 todo Send to Granulon: Granulon here cannot take a case yet',
        "5 todo Granulon's answer: None yet",
      ],
      line: ['Granulon has sent a motor: press Design the case in step 1.', 'next'],
    },
    {
      name: 'no motor, no request',
      facts: { ...linkBase },
      steps: [
        '1 next The motor: No Granulon motor: the loads are typed in',
        '2 todo The case: Not worked out yet',
        '3 todo Saved: Not saved yet',
        '4 todo Send to Granulon: Not sent yet',
        "5 todo Granulon's answer: None yet",
      ],
      line: ['Choose the motor in step 1: use its loads, or fit the case to it.', 'next'],
    },
    {
      name: 'a motor without its loads, a verdict that fails',
      facts: {
        ...linkBase,
        motor: { name: 'gnd_0123', revision: null, loads: false },
        verdict: { ok: false, words: '  Short by 120 psi.  ' },
      },
      steps: [
        '1 done The motor: gnd_0123, without its loads',
        '2 next The case: Short by 120 psi',
        '3 todo Saved: Not saved yet',
        '4 todo Send to Granulon: Not sent yet',
        "5 todo Granulon's answer: None yet",
      ],
      line: ['The case does not hold the motor yet. The Design page lists what fails and offers fixes.', 'next'],
    },
    {
      name: 'changed since saved',
      facts: { ...linkBase, motor, verdict: okVerdict, saved: true, dirty: true, revision: 2 },
      steps: [
        '1 done The motor: L1000 long burn, revision 3, its loads in use',
        '2 done The case: Rated 1250 psi: it holds the motor',
        '3 next Saved: Changed since revision 2 was saved',
        '4 todo Send to Granulon: Not sent yet',
        "5 todo Granulon's answer: None yet",
      ],
      line: ['Save the case, here or with Save at the top of the page: Granulon records its id and revision.', 'next'],
    },
    {
      name: 'saved, not sent',
      facts: { ...linkBase, motor, verdict: okVerdict, saved: true, revision: 2 },
      steps: [
        '1 done The motor: L1000 long burn, revision 3, its loads in use',
        '2 done The case: Rated 1250 psi: it holds the motor',
        '3 done Saved: Saved as revision 2',
        '4 next Send to Granulon: Not sent yet',
        "5 todo Granulon's answer: None yet",
      ],
      line: ['Send the case to Granulon in step 4.', 'next'],
    },
    {
      name: 'a stale send: revision 3 sent, the case at 4',
      facts: { ...linkBase, motor, verdict: okVerdict, saved: true, revision: 4, waiting: { revision: 3, when: 'yesterday' } },
      steps: [
        '1 done The motor: L1000 long burn, revision 3, its loads in use',
        '2 done The case: Rated 1250 psi: it holds the motor',
        '3 done Saved: Saved as revision 4',
        '4 next Send to Granulon: Revision 3 was sent; the case is now revision 4',
        "5 todo Granulon's answer: Waiting for Granulon",
      ],
      line: ["The case has moved on since it was sent. Send it again, so that Granulon takes this revision's values.", 'next'],
    },
    {
      name: 'a stale send where Granulon cannot take a case',
      facts: {
        ...linkBase,
        motor,
        verdict: okVerdict,
        saved: true,
        revision: 4,
        takes: false,
        waiting: { revision: 3, when: 'yesterday' },
      },
      steps: [
        '1 done The motor: L1000 long burn, revision 3, its loads in use',
        '2 done The case: Rated 1250 psi: it holds the motor',
        '3 done Saved: Saved as revision 4',
        '4 next Send to Granulon: Revision 3 was sent; the case is now revision 4',
        "5 todo Granulon's answer: Waiting for Granulon",
      ],
      line: ['Granulon on this computer cannot take a case yet: it needs 0.23.0 or later, opened once.', 'next'],
    },
    {
      name: 'sent and waiting',
      facts: { ...linkBase, motor, verdict: okVerdict, saved: true, revision: 4, waiting: { revision: 4, when: 'today at 14:02' } },
      steps: [
        '1 done The motor: L1000 long burn, revision 3, its loads in use',
        '2 done The case: Rated 1250 psi: it holds the motor',
        '3 done Saved: Saved as revision 4',
        '4 done Send to Granulon: Sent today at 14:02, not answered yet',
        "5 next Granulon's answer: Waiting for Granulon",
      ],
      line: ['Granulon has not answered yet. Open the motor there and accept or decline each value on its Case card.', 'next'],
    },
    {
      name: 'every step done',
      facts: { ...linkBase, motor, verdict: okVerdict, saved: true, revision: 4, answers: 2 },
      steps: [
        '1 done The motor: L1000 long burn, revision 3, its loads in use',
        '2 done The case: Rated 1250 psi: it holds the motor',
        '3 done Saved: Saved as revision 4',
        '4 done Send to Granulon: Sent and answered',
        "5 done Granulon's answer: 2 answers to read",
      ],
      line: ['Granulon has answered. File each answer once it is read.', 'done'],
    },
    {
      name: 'one answer',
      facts: { ...linkBase, motor, verdict: okVerdict, saved: true, revision: 4, answers: 1 },
      steps: [
        '1 done The motor: L1000 long burn, revision 3, its loads in use',
        '2 done The case: Rated 1250 psi: it holds the motor',
        '3 done Saved: Saved as revision 4',
        '4 done Send to Granulon: Sent and answered',
        "5 done Granulon's answer: 1 answer to read",
      ],
      line: ['Granulon has answered. File each answer once it is read.', 'done'],
    },
  ]),
);

const proofBase = {
  pressure: '1875 psi',
  hold: 30,
  belowMeop: false,
  fails: 0,
  records: 0,
  passed: 0,
  saved: true,
  dirty: false,
  revision: 3,
  tested: false,
  firings: null,
};

test(
  'proof',
  checkView('proof', [
    {
      name: 'one failing check',
      facts: { ...proofBase, fails: 1 },
      steps: [
        '1 plain The procedure: Proof at 1875 psi, held 30 s',
        '2 next Proof checks: 1 check fails at the proof pressure',
        '3 todo Record the test: No test recorded',
        '4 todo Proof tested: Waits for a passed test',
        "5 plain Firings: Reading Quellbank's firings",
      ],
      line: ['The case would not hold at the proof pressure: see the checks in step 2, and put it right on the Design page.', 'next'],
    },
    {
      name: 'two failing checks, unsaved',
      facts: { ...proofBase, fails: 2, saved: false },
      steps: [
        '1 plain The procedure: Proof at 1875 psi, held 30 s',
        '2 next Proof checks: 2 checks fail at the proof pressure',
        '3 todo Record the test: No test recorded',
        '4 todo Proof tested: Waits for a passed test',
        '5 plain Firings: Save the case first: Quellbank records firings against its id',
      ],
      line: ['The case would not hold at the proof pressure: see the checks in step 2, and put it right on the Design page.', 'next'],
    },
    {
      name: 'below the MEOP',
      facts: { ...proofBase, belowMeop: true, firings: 0 },
      steps: [
        '1 plain The procedure: Proof at 1875 psi, held 30 s',
        "2 next Proof checks: The proof pressure is below the motor's MEOP",
        '3 todo Record the test: No test recorded',
        '4 todo Proof tested: Waits for a passed test',
        '5 plain Firings: No Quellbank firing of this case yet',
      ],
      line: ['The case would not hold at the proof pressure: see the checks in step 2, and put it right on the Design page.', 'next'],
    },
    {
      name: 'rated 0: nothing to proof-test to',
      facts: { ...proofBase, unprovable: true, pressure: '0 psi', fails: 1, firings: 0 },
      steps: [
        '1 plain The procedure: None: the case is rated 0',
        '2 next Proof checks: No pressure to proof-test to',
        '3 todo Record the test: No test recorded',
        '4 todo Proof tested: Waits for a passed test',
        '5 plain Firings: No Quellbank firing of this case yet',
      ],
      line: ['The case is rated 0, so it cannot be proof tested: see why in step 2, and put it right on the Design page.', 'next'],
    },
    {
      name: 'checks pass, saved, nothing recorded',
      facts: { ...proofBase, firings: 1 },
      steps: [
        '1 plain The procedure: Proof at 1875 psi, held 30 s',
        '2 done Proof checks: Every part holds at the proof pressure',
        '3 next Record the test: No test recorded',
        '4 todo Proof tested: Waits for a passed test',
        '5 plain Firings: 1 firing recorded by Quellbank',
      ],
      line: ['Run the test by the procedure, then record it in step 3.', 'next'],
    },
    {
      name: 'records of other revisions, unsaved',
      facts: { ...proofBase, saved: false, records: 2 },
      steps: [
        '1 plain The procedure: Proof at 1875 psi, held 30 s',
        '2 done Proof checks: Every part holds at the proof pressure',
        '3 next Record the test: 2 records, none passed at this revision',
        '4 todo Proof tested: Waits for a passed test',
        '5 plain Firings: Save the case first: Quellbank records firings against its id',
      ],
      line: ['Save the case first: a test is recorded against the revision it was run on.', 'next'],
    },
    {
      name: 'a passed test, not yet saved as proof tested',
      facts: { ...proofBase, records: 1, passed: 1, dirty: true, tested: true },
      steps: [
        '1 plain The procedure: Proof at 1875 psi, held 30 s',
        '2 done Proof checks: Every part holds at the proof pressure',
        '3 done Record the test: Passed at revision 3',
        '4 next Proof tested: Save the case to mark it proof tested',
        "5 plain Firings: Reading Quellbank's firings",
      ],
      line: ['Save the case: the passed test then marks it proof tested for Granulon and Quellbank.', 'next'],
    },
    {
      name: 'proof tested',
      facts: { ...proofBase, records: 1, passed: 1, tested: true, firings: 4 },
      steps: [
        '1 plain The procedure: Proof at 1875 psi, held 30 s',
        '2 done Proof checks: Every part holds at the proof pressure',
        '3 done Record the test: Passed at revision 3',
        '4 done Proof tested: Revision 3 is saved as proof tested',
        '5 plain Firings: 4 firings recorded by Quellbank',
      ],
      line: ['Revision 3 is proof tested, and Granulon and Quellbank can see it.', 'done'],
    },
  ]),
);

const epdmBase = {
  analysed: true,
  blocked: '',
  sheet: '0.125 in',
  needs: '',
  bondlineSet: true,
  binderAssumed: false,
  fails: 0,
  warns: 0,
};

test(
  'epdm',
  checkView('epdm', [
    {
      name: 'blocked, the words with their full stop',
      facts: { ...epdmBase, blocked: 'No zone rates entered.', sheet: '' },
      steps: [
        '1 next Material: No zone rates entered',
        '2 todo Thickness: Waits for the material',
        "3 done Case Bond: The adhesive's bondline limit is entered",
        "4 done Propellant Bond: The propellant's binder is known",
        '5 todo Thermal Results: Blocked: see Material',
        '6 todo Failure Checks: Waits for the thermal results',
      ],
      line: ['No zone rates entered.', 'next'],
    },
    {
      name: 'blocked, the words without a full stop',
      facts: { ...epdmBase, blocked: 'No zone rates entered', sheet: '' },
      steps: [
        '1 next Material: No zone rates entered',
        '2 todo Thickness: Waits for the material',
        "3 done Case Bond: The adhesive's bondline limit is entered",
        "4 done Propellant Bond: The propellant's binder is known",
        '5 todo Thermal Results: Blocked: see Material',
        '6 todo Failure Checks: Waits for the thermal results',
      ],
      line: ['No zone rates entered.', 'next'],
    },
    {
      name: 'being worked out',
      facts: { ...epdmBase, analysed: false, sheet: '', bondlineSet: false, binderAssumed: true },
      steps: [
        '1 next Material: Being worked out',
        '2 todo Thickness: Waits for the material',
        '3 todo Case Bond: Bondline limit not entered: 60 °C (140 °F) placeholder',
        '4 todo Propellant Bond: The binder is assumed: no formulation is linked',
        '5 todo Thermal Results: Being worked out',
        '6 todo Failure Checks: Waits for the thermal results',
      ],
      line: ['The liner is being worked out.', 'next'],
    },
    {
      name: 'thicker than any sheet, one failing finding and two warnings',
      facts: { ...epdmBase, sheet: '', needs: '0.31 in', fails: 1, warns: 2 },
      steps: [
        '1 done Material: The compound and its rate are set',
        '2 next Thickness: Needs 0.31 in, thicker than any stock sheet',
        "3 done Case Bond: The adhesive's bondline limit is entered",
        "4 done Propellant Bond: The propellant's binder is known",
        '5 done Thermal Results: Worked out along the case',
        '6 todo Failure Checks: 1 finding fails, 2 warnings',
      ],
      line: ['No stock sheet is thick enough yet: see Thickness.', 'next'],
    },
    {
      name: 'thicker than any sheet and more than the bore',
      facts: { ...epdmBase, sheet: '', needs: '0.810 in', room: 'That leaves no bore in this tube.', fails: 1 },
      steps: [
        '1 done Material: The compound and its rate are set',
        '2 next Thickness: Needs 0.810 in, thicker than any stock sheet. That leaves no bore in this tube',
        "3 done Case Bond: The adhesive's bondline limit is entered",
        "4 done Propellant Bond: The propellant's binder is known",
        '5 done Thermal Results: Worked out along the case',
        '6 todo Failure Checks: 1 finding fails',
      ],
      line: ['No stock sheet is thick enough yet: see Thickness.', 'next'],
    },
    {
      name: 'no sheet passes, bondline placeholder',
      facts: { ...epdmBase, sheet: '', bondlineSet: false, fails: 2, warns: 1 },
      steps: [
        '1 done Material: The compound and its rate are set',
        '2 next Thickness: No sheet passes every criterion',
        '3 todo Case Bond: Bondline limit not entered: 60 °C (140 °F) placeholder',
        "4 done Propellant Bond: The propellant's binder is known",
        '5 done Thermal Results: Worked out along the case',
        '6 todo Failure Checks: 2 findings fail, 1 warning',
      ],
      line: ['No stock sheet is thick enough yet: see Thickness.', 'next'],
    },
    {
      name: 'bondline not entered',
      facts: { ...epdmBase, bondlineSet: false, fails: 3 },
      steps: [
        '1 done Material: The compound and its rate are set',
        '2 done Thickness: Use 0.125 in sheet',
        '3 next Case Bond: Bondline limit not entered: 60 °C (140 °F) placeholder',
        "4 done Propellant Bond: The propellant's binder is known",
        '5 done Thermal Results: Worked out along the case',
        '6 todo Failure Checks: 3 findings fail',
      ],
      line: ['Enter the adhesive\'s bondline limit in Case Bond: until then it is a 60 °C (140 °F) placeholder.', 'next'],
    },
    {
      name: 'binder assumed, warnings only',
      facts: { ...epdmBase, binderAssumed: true, warns: 1 },
      steps: [
        '1 done Material: The compound and its rate are set',
        '2 done Thickness: Use 0.125 in sheet',
        "3 done Case Bond: The adhesive's bondline limit is entered",
        '4 next Propellant Bond: The binder is assumed: no formulation is linked',
        '5 done Thermal Results: Worked out along the case',
        '6 done Failure Checks: Nothing fails; 1 warning',
      ],
      line: ["Propellant Bond assumes the binder: link Granulon's loads for the motor, which carry the formulation.", 'next'],
    },
    {
      name: 'a failing finding is the last thing left',
      facts: { ...epdmBase, fails: 1 },
      steps: [
        '1 done Material: The compound and its rate are set',
        '2 done Thickness: Use 0.125 in sheet',
        "3 done Case Bond: The adhesive's bondline limit is entered",
        "4 done Propellant Bond: The propellant's binder is known",
        '5 done Thermal Results: Worked out along the case',
        '6 next Failure Checks: 1 finding fails',
      ],
      line: ['Failure Checks lists what fails and why.', 'next'],
    },
    {
      name: 'settled',
      facts: { ...epdmBase },
      steps: [
        '1 done Material: The compound and its rate are set',
        '2 done Thickness: Use 0.125 in sheet',
        "3 done Case Bond: The adhesive's bondline limit is entered",
        "4 done Propellant Bond: The propellant's binder is known",
        '5 done Thermal Results: Worked out along the case',
        '6 done Failure Checks: No findings',
      ],
      line: ["Every step of the liner is settled. Its checks are among the Design page's checks.", 'done'],
    },
  ]),
);

const requestBase = {
  loaded: true,
  designing: false,
  problem: '',
  retention: 'snap rings and radial screws, to compare',
  hardware: 'imperial',
  rateFor: 'the predicted peak',
  candidates: 0,
  recommended: '',
  used: false,
};

test(
  'request',
  checkView('request', [
    {
      name: 'reading the request',
      facts: { ...requestBase, loaded: false, designing: true },
      steps: [
        '1 next What Granulon sent: Reading the request',
        '2 optional What to design: As Granulon asked',
        '3 todo Compare and choose: Designing the cases',
      ],
      line: ['Designing the cases for this motor: a few seconds for each.', 'next'],
    },
    {
      name: 'designing: step 2 is optional and never next',
      facts: { ...requestBase, designing: true },
      steps: [
        '1 done What Granulon sent: Grains, nozzle, pressure and liner exposure',
        '2 optional What to design: snap rings and radial screws, to compare, imperial hardware, rated for the predicted peak',
        '3 next Compare and choose: Designing the cases',
      ],
      line: ['Designing the cases for this motor: a few seconds for each.', 'next'],
    },
    {
      name: 'a failed read: the problem with one full stop',
      facts: { ...requestBase, loaded: false, problem: 'The request names no grains.' },
      steps: [
        '1 next What Granulon sent: Reading the request',
        '2 optional What to design: As Granulon asked',
        '3 todo Compare and choose: The request names no grains',
      ],
      line: ['The request names no grains.', 'next'],
    },
    {
      name: 'no case could be designed',
      facts: { ...requestBase, retention: 'snap rings', hardware: 'metric', rateFor: 'the pressure limit' },
      steps: [
        '1 done What Granulon sent: Grains, nozzle, pressure and liner exposure',
        '2 optional What to design: snap rings, metric hardware, rated for the pressure limit',
        '3 next Compare and choose: No case designed yet',
      ],
      line: ['No case could be designed as asked: change what to design in step 2 and design again.', 'next'],
    },
    {
      name: 'two cases, one recommended',
      facts: { ...requestBase, candidates: 2, recommended: 'Snap rings, carrier' },
      steps: [
        '1 done What Granulon sent: Grains, nozzle, pressure and liner exposure',
        '2 optional What to design: snap rings and radial screws, to compare, imperial hardware, rated for the predicted peak',
        '3 next Compare and choose: 2 cases designed; recommended: Snap rings, carrier',
      ],
      line: ['Compare the cases and press Use this case on the one to build.', 'next'],
    },
    {
      name: 'one case',
      facts: { ...requestBase, candidates: 1 },
      steps: [
        '1 done What Granulon sent: Grains, nozzle, pressure and liner exposure',
        '2 optional What to design: snap rings and radial screws, to compare, imperial hardware, rated for the predicted peak',
        '3 next Compare and choose: 1 case designed',
      ],
      line: ['Compare the cases and press Use this case on the one to build.', 'next'],
    },
    {
      name: 'a case taken',
      facts: { ...requestBase, candidates: 2, used: true },
      steps: [
        '1 done What Granulon sent: Grains, nozzle, pressure and liner exposure',
        '2 optional What to design: snap rings and radial screws, to compare, imperial hardware, rated for the predicted peak',
        '3 done Compare and choose: A case is on the Design page',
      ],
      line: ['The case is on the Design page. Save it, then send it to Granulon from the Kestrel Forge apps page.', 'done'],
    },
  ]),
);

test(
  'heat',
  checkView('heat', [
    {
      name: 'no heat analysis: no line',
      facts: { none: true },
      steps: [
        '1 plain The wall: No heat analysis: check the loads',
        '2 plain Strength and closures: What that heat costs the wall in strength, and how hot the closures get',
      ],
      line: ['', 'quiet'],
    },
    {
      name: 'a heat analysis',
      facts: { none: false, wall: '212 °F', limit: '302 °F' },
      steps: [
        '1 plain The wall: Peaks at 212 °F; the limit is 302 °F',
        '2 plain Strength and closures: What that heat costs the wall in strength, and how hot the closures get',
      ],
      line: ["The wall's hottest station peaks at 212 °F; its limit is 302 °F.", 'quiet'],
    },
  ]),
);

test(
  'failure',
  checkView('failure', [
    {
      name: 'the tube bursts first, hot',
      facts: { has: true, part: 'Tube', name: 'Hoop burst', pressure: '3120 psi', hot: true, modes: 14, notes: 1 },
      steps: [
        '1 plain What fails first: Tube: hoop burst at about 3120 psi, hot',
        '2 plain Failure ladder: Each way the case can fail, lowest first',
        '3 plain Each check: 14 checks, each with its formula and inputs',
        '4 plain Ramp and hole stretch: Strength used, and hole stretch, as the pressure rises',
        '5 plain Notes: 1 note',
      ],
      line: ['Most likely to fail first, hot: tube, hoop burst, at about 3120 psi. No design factor is in that number.', 'quiet'],
    },
    {
      name: 'cold, two notes, one check',
      facts: { has: true, part: 'Aft closure', name: 'Screw Shear', pressure: '21.5 MPa', hot: false, modes: 1, notes: 2 },
      steps: [
        '1 plain What fails first: Aft closure: screw shear at about 21.5 MPa, cold',
        '2 plain Failure ladder: Each way the case can fail, lowest first',
        '3 plain Each check: 1 check, each with its formula and inputs',
        '4 plain Ramp and hole stretch: Strength used, and hole stretch, as the pressure rises',
        '5 plain Notes: 2 notes',
      ],
      line: ['Most likely to fail first, cold: aft closure, screw shear, at about 21.5 MPa. No design factor is in that number.', 'quiet'],
    },
    {
      name: 'nothing limits the case',
      facts: { has: false, hot: false, modes: 0, notes: 0 },
      steps: [
        '1 plain What fails first: Nothing that depends on pressure limits this case',
        '2 plain Failure ladder: Each way the case can fail, lowest first',
        '3 plain Each check: 0 checks, each with its formula and inputs',
        '4 plain Ramp and hole stretch: Strength used, and hole stretch, as the pressure rises',
        '5 plain Notes: None',
      ],
      line: ['', 'quiet'],
    },
  ]),
);

test(
  'parts',
  checkView('parts', [
    {
      name: 'zero lines',
      facts: { units: 'Inches', quantity: 1, finish: 'As machined', lines: 0, parts: 0 },
      steps: [
        '1 plain Make it: Inches, quantity 1, As machined',
        '2 plain Bill of materials: 0 lines',
        '3 plain Parts: 0 parts drawn',
        '4 plain Bought cases: Vezera Motor Parts cases, listed for reference and not rated',
      ],
      line: ['The units, quantity and finish in Make it apply to every file written from this page.', 'quiet'],
    },
    {
      name: 'one line, one part',
      facts: { units: 'Millimetres', quantity: 4, finish: 'Type II anodise, black', lines: 1, parts: 1 },
      steps: [
        '1 plain Make it: Millimetres, quantity 4, Type II anodise, black',
        '2 plain Bill of materials: 1 line',
        '3 plain Parts: 1 part drawn',
        '4 plain Bought cases: Vezera Motor Parts cases, listed for reference and not rated',
      ],
      line: ['The units, quantity and finish in Make it apply to every file written from this page.', 'quiet'],
    },
  ]),
);

test('the step texts and the layout load as modules with no document', () => {
  assert.deepEqual(Object.keys(StepWords).sort(), ['epdm', 'failure', 'heat', 'link', 'parts', 'proof', 'request']);
  assert.equal(StepWords.heat({ none: true }).steps[0].state, 'plain');
  assert.deepEqual(Object.keys(KfSteps).sort(), ['chipTitle', 'columns', 'headTitle', 'page', 'settle', 'stateWords', 'toast']);
});

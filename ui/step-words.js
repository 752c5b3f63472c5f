// What the steps of each laid-out view say: titles, folded lines, which step
// is done and the line under the bar. Plain functions of facts the view has
// already formatted; nothing is worked out again here.

import { KfSteps } from './steps.js';

// "1 request", "2 requests", "0 checks": every noun here takes an "s".
function count(n, noun) {
  return n + ' ' + noun + (n === 1 ? '' : 's');
}

// A sentence the page already wrote, made fit for a folded line.
function line(text) {
  if (text == null) return '';
  const t = String(text).trim();
  return t.endsWith('.') ? t.slice(0, -1) : t;
}

// "1 check fails", "2 checks fail".
function fails(n, noun) {
  return count(n, noun) + (n === 1 ? ' fails' : ' fail');
}

function settle(entries, lines, words) {
  return KfSteps.settle(entries, {
    next: function (step) {
      const f = lines[step.id];
      return typeof f === 'function' ? f() : f;
    },
    look: words.look,
    done: words.done,
    quiet: words.quiet,
  });
}

function link(f) {
  const requests = f.requests || 0;
  const answers = f.answers || 0;
  const motor = f.motor;
  const waiting = f.waiting;
  const stale = !!waiting && waiting.revision !== f.revision;
  const motorLine = motor
    ? motor.name +
      (motor.revision != null ? ', revision ' + motor.revision : '') +
      (motor.loads ? ', its loads in use' : ', without its loads')
    : requests > 0
      ? count(requests, 'request') + ' from Granulon waiting'
      : 'No Granulon motor: the loads are typed in';
  let sent;
  if (stale) sent = 'Revision ' + waiting.revision + ' was sent; the case is now revision ' + f.revision;
  else if (waiting) sent = 'Sent ' + waiting.when + ', not answered yet';
  else if (answers > 0) sent = 'Sent and answered';
  else if (f.takes) sent = 'Not sent yet';
  else sent = 'Granulon here cannot take a case yet';
  return settle(
    [
      { title: 'The motor', summary: motorLine, done: !!motor },
      {
        title: 'The case',
        summary: f.verdict ? line(f.verdict.words) : 'Not worked out yet',
        done: !!f.verdict && !!f.verdict.ok,
      },
      {
        title: 'Saved',
        summary: !f.saved
          ? 'Not saved yet'
          : f.dirty
            ? 'Changed since revision ' + f.revision + ' was saved'
            : 'Saved as revision ' + f.revision,
        done: !!f.saved && !f.dirty,
      },
      { title: 'Send to Granulon', summary: sent, done: (!!waiting && !stale) || answers > 0 },
      {
        title: "Granulon's answer",
        summary: answers > 0 ? count(answers, 'answer') + ' to read' : waiting ? 'Waiting for Granulon' : 'None yet',
        done: answers > 0,
      },
    ],
    {
      1:
        requests > 0
          ? 'Granulon has sent a motor: press Design the case in step 1.'
          : 'Choose the motor in step 1: use its loads, or fit the case to it.',
      2: 'The case does not hold the motor yet. The Design page lists what fails and offers fixes.',
      3: 'Save the case, here or with Save at the top of the page: Granulon records its id and revision.',
      4: !f.takes
        ? 'Granulon on this computer cannot take a case yet: it needs 0.23.0 or later, opened once.'
        : stale
          ? "The case has moved on since it was sent. Send it again, so that Granulon takes this revision's values."
          : 'Send the case to Granulon in step 4.',
      5: 'Granulon has not answered yet. Open the motor there and accept or decline each value on its Case card.',
    },
    { done: 'Granulon has answered. File each answer once it is read.' },
  );
}

function proof(f) {
  const failing = f.fails || 0;
  const records = f.records || 0;
  const passed = f.passed || 0;
  const tested = !!f.tested && !f.dirty;
  let firings;
  if (f.firings == null) {
    firings = f.saved ? "Reading Quellbank's firings" : 'Save the case first: Quellbank records firings against its id';
  } else if (f.firings > 0) {
    firings = count(f.firings, 'firing') + ' recorded by Quellbank';
  } else {
    firings = 'No Quellbank firing of this case yet';
  }
  return settle(
    [
      {
        title: 'The procedure',
        summary: f.unprovable ? 'None: the case is rated 0' : 'Proof at ' + f.pressure + ', held ' + f.hold + ' s',
        plain: true,
      },
      {
        title: 'Proof checks',
        summary: f.unprovable
          ? 'No pressure to proof-test to'
          : failing > 0
            ? fails(failing, 'check') + ' at the proof pressure'
            : f.belowMeop
              ? "The proof pressure is below the motor's MEOP"
              : 'Every part holds at the proof pressure',
        done: failing === 0 && !f.belowMeop && !f.unprovable,
      },
      {
        title: 'Record the test',
        summary:
          passed > 0
            ? 'Passed at revision ' + f.revision
            : records > 0
              ? count(records, 'record') + ', none passed at this revision'
              : 'No test recorded',
        done: passed > 0,
      },
      {
        title: 'Proof tested',
        summary: tested
          ? 'Revision ' + f.revision + ' is saved as proof tested'
          : passed > 0
            ? 'Save the case to mark it proof tested'
            : 'Waits for a passed test',
        done: tested,
      },
      { title: 'Firings', summary: firings, plain: true },
    ],
    {
      2: f.unprovable
        ? 'The case is rated 0, so it cannot be proof tested: see why in step 2, and put it right on the Design page.'
        : 'The case would not hold at the proof pressure: see the checks in step 2, and put it right on the Design page.',
      3: f.saved
        ? 'Run the test by the procedure, then record it in step 3.'
        : 'Save the case first: a test is recorded against the revision it was run on.',
      4: 'Save the case: the passed test then marks it proof tested for Granulon and Quellbank.',
    },
    { done: 'Revision ' + f.revision + ' is proof tested, and Granulon and Quellbank can see it.' },
  );
}

function epdm(f) {
  // The bondline limit's placeholder, in the user's system first when the
  // page gives it.
  const placeholder = f.bondDefault || '60 °C (140 °F)';
  const blocked = line(f.blocked);
  const run = !!f.analysed && !blocked;
  const failing = f.fails || 0;
  const warns = f.warns || 0;
  let findings;
  if (!run) findings = 'Waits for the thermal results';
  else if (failing > 0) findings = fails(failing, 'finding') + (warns > 0 ? ', ' + count(warns, 'warning') : '');
  else if (warns > 0) findings = 'Nothing fails; ' + count(warns, 'warning');
  else findings = 'No findings';
  return settle(
    [
      {
        title: 'Material',
        summary: blocked ? blocked : f.analysed ? 'The compound and its rate are set' : 'Being worked out',
        done: run,
      },
      {
        title: 'Thickness',
        summary: f.sheet
          ? 'Use ' + f.sheet + ' sheet' + (f.room ? '. ' + line(f.room) : '')
          : f.needs
            ? 'Needs ' + f.needs + ', thicker than any stock sheet' + (f.room ? '. ' + line(f.room) : '')
            : run
              ? 'No sheet passes every criterion'
              : 'Waits for the material',
        done: !!f.sheet,
      },
      {
        title: 'Case Bond',
        summary: f.bondlineSet
          ? "The adhesive's bondline limit is entered"
          : 'Bondline limit not entered: ' + placeholder + ' placeholder',
        done: !!f.bondlineSet,
      },
      {
        title: 'Propellant Bond',
        summary: f.binderAssumed
          ? 'The binder is assumed: no formulation is linked'
          : "The propellant's binder is known",
        done: !f.binderAssumed,
      },
      {
        title: 'Thermal Results',
        summary: run ? 'Worked out along the case' : blocked ? 'Blocked: see Material' : 'Being worked out',
        done: run,
      },
      { title: 'Failure Checks', summary: findings, done: run && failing === 0 },
    ],
    {
      1: blocked ? blocked + '.' : 'The liner is being worked out.',
      2: 'No stock sheet is thick enough yet: see Thickness.',
      3: "Enter the adhesive's bondline limit in Case Bond: until then it is a " + placeholder + ' placeholder.',
      4: "Propellant Bond assumes the binder: link Granulon's loads for the motor, which carry the formulation.",
      5: 'The thermal results wait for the material.',
      6: 'Failure Checks lists what fails and why.',
    },
    { done: "Every step of the liner is settled. Its checks are among the Design page's checks." },
  );
}

function request(f) {
  const problem = line(f.problem);
  const candidates = f.candidates || 0;
  let choose;
  if (f.designing) choose = 'Designing the cases';
  else if (problem) choose = problem;
  else if (f.used) choose = 'A case is on the Design page';
  else if (candidates > 0) {
    choose = count(candidates, 'case') + ' designed' + (f.recommended ? '; recommended: ' + f.recommended : '');
  } else choose = 'No case designed yet';
  const designing = 'Designing the cases for this motor: a few seconds for each.';
  return settle(
    [
      {
        title: 'What Granulon sent',
        summary: f.loaded ? 'Grains, nozzle, pressure and liner exposure' : 'Reading the request',
        done: !!f.loaded,
      },
      {
        title: 'What to design',
        summary: f.loaded
          ? f.retention + ', ' + f.hardware + ' hardware, rated for ' + f.rateFor
          : 'As Granulon asked',
        optional: true,
      },
      { title: 'Compare and choose', summary: choose, done: !!f.used },
    ],
    {
      1: problem ? problem + '.' : designing,
      3: f.designing
        ? designing
        : candidates > 0
          ? 'Compare the cases and press Use this case on the one to build.'
          : 'No case could be designed as asked: change what to design in step 2 and design again.',
    },
    {
      done: 'The case is on the Design page. Save it, then send it to Granulon from the Kestrel Forge apps page.',
    },
  );
}

function heat(f) {
  return settle(
    [
      {
        title: 'The wall',
        summary: f.none ? 'No heat analysis: check the loads' : 'Peaks at ' + f.wall + '; the limit is ' + f.limit,
        plain: true,
      },
      {
        title: 'Strength and closures',
        summary: 'What that heat costs the wall in strength, and how hot the closures get',
        plain: true,
      },
    ],
    {},
    { quiet: f.none ? '' : "The wall's hottest station peaks at " + f.wall + '; its limit is ' + f.limit + '.' },
  );
}

function failure(f) {
  const when = f.hot ? 'hot' : 'cold';
  const name = String(f.name == null ? '' : f.name).toLowerCase();
  const notes = f.notes || 0;
  return settle(
    [
      {
        title: 'What fails first',
        summary: f.has
          ? f.part + ': ' + name + ' at about ' + f.pressure + ', ' + when
          : 'Nothing that depends on pressure limits this case',
        plain: true,
      },
      { title: 'Failure ladder', summary: 'Each way the case can fail, lowest first', plain: true },
      { title: 'Each check', summary: count(f.modes || 0, 'check') + ', each with its formula and inputs', plain: true },
      { title: 'Ramp and hole stretch', summary: 'Strength used, and hole stretch, as the pressure rises', plain: true },
      { title: 'Notes', summary: notes > 0 ? count(notes, 'note') : 'None', plain: true },
    ],
    {},
    {
      quiet: f.has
        ? 'Most likely to fail first, ' +
          when +
          ': ' +
          String(f.part).toLowerCase() +
          ', ' +
          name +
          ', at about ' +
          f.pressure +
          '. No design factor is in that number.'
        : '',
    },
  );
}

function parts(f) {
  return settle(
    [
      { title: 'Make it', summary: f.units + ', quantity ' + f.quantity + ', ' + f.finish, plain: true },
      { title: 'Bill of materials', summary: count(f.lines || 0, 'line'), plain: true },
      { title: 'Parts', summary: count(f.parts || 0, 'part') + ' drawn', plain: true },
      { title: 'Bought cases', summary: 'Vezera Motor Parts cases, listed for reference and not rated', plain: true },
    ],
    {},
    { quiet: 'The units, quantity and finish in Make it apply to every file written from this page.' },
  );
}

export const StepWords = {
  link: link,
  proof: proof,
  epdm: epdm,
  request: request,
  heat: heat,
  failure: failure,
  parts: parts,
};

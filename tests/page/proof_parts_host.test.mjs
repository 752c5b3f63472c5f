// The linked motor's notices, the Proof view and the Parts and BOM view in
// Chromium against the page test host (the real dispatcher), with a shared
// folder made of tests/page/fixtures/motor in the host's Documents.
//
// A command the test must hold, fail or count is answered by the test itself
// through Playwright's routing of the page's calls; every other call reaches
// the host.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { PSI, IN, num, psi, inch, harness, presetDesign, answerWith, calls, loadCase as putCase, clean, compare } from './harness.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const FIXTURE = path.join(HERE, 'fixtures', 'motor');
const MOTOR = 'gnd_0123456789abcdef01234567';
const CASE = 'vsc_00112233445566778899aabb';

const h = harness('host');
let shared; // the host's shared folder
let design54; // the 54 mm preset's design
before(async () => {
  await h.start();
  shared = path.join((await h.host.state()).documents, 'Kestrel Forge');
  fs.cpSync(FIXTURE, shared, { recursive: true });
});
after(() => h.stop());

// ------------------------------------------------------------------ helpers

// The fixture's loads file, rewritten with the changes given.
const LOADS_FILE = () => path.join(shared, 'CaseLoads', MOTOR + '.json');
const baseLoads = () => JSON.parse(fs.readFileSync(path.join(FIXTURE, 'CaseLoads', MOTOR + '.json'), 'utf8'));
function writeLoads(change) {
  const l = baseLoads();
  change(l);
  fs.writeFileSync(LOADS_FILE(), JSON.stringify(l));
}

// One page serves every test, as opening one costs seconds: each test
// gets it back with its routes gone, the fields at their start, the 54 mm
// case on screen and the view given.
let shown;
async function open({ view = 'design', scheme = 'light', width = 1400, height = 1000 } = {}) {
  if (!shown) {
    shown = await h.open({ width, height, scheme });
    shown.on('dialog', (d) => {
      shown.errors.push('a dialog opened: ' + d.message());
      d.dismiss();
    });
    design54 = await presetDesign(shown, '54mm');
    await shown.evaluate(() => { window.__catalog = structuredClone(vessora.S.cat); });
  }
  const page = shown;
  await page.unrouteAll({ behavior: 'ignoreErrors' });
  await page.emulateMedia({ colorScheme: scheme });
  await page.setViewportSize({ width, height });
  await page.evaluate(() => {
    vessora.closeDialog('confirm-dialog');
    vessora.KfSteps.toast('');
    vessora.S.cat = structuredClone(window.__catalog);
    for (const [id, v] of [['export-units', 'imperial'], ['export-qty', '1'], ['export-finish', 'as_machined'], ['pr-hold', '60'], ['pr-date', '']]) {
      document.getElementById(id).value = v;
    }
  });
  page.errors.length = 0;
  page.calls.length = 0;
  await loadCase(page, design54);
  await page.click(`button.nav[data-view="${view}"]`);
  return page;
}

// A design on screen as a case opened from the library would be, with the
// loads given (null: typed loads), its first analysis done.
const loadCase = (page, design, loads = null) => putCase(page, design, { loads });

// The message box's text, closed after reading.
async function alertText(page) {
  await page.waitForSelector('#confirm-dialog[open]');
  const text = await page.textContent('#confirm-text');
  await page.click('#confirm-buttons button');
  return text;
}

// The notices box as rows of [class, text, button or null].
function noticeRows(page) {
  return page.evaluate(() => [...document.querySelectorAll('#motor-notices > .notice')].map((n) => {
    const b = n.querySelector('button');
    return [n.className, n.querySelector('span').textContent, b ? b.textContent : null];
  }));
}

const linked = (extra = {}) => ({ id: MOTOR, revision: 4, name: 'Test motor', ...extra });

// ------------------------------------------------------------------ the linked motor

test('link check: the same revision rewritten is taken at once, a new one waits for Re-check, one button for two recorded codes, missing loads', async () => {
  const page = await open();
  await loadCase(page, { ...design54, motor: linked() });
  writeLoads(() => {});
  // A page that holds no loads takes what the answer carries.
  assert.equal(await page.evaluate(() => vessora.notices.checkLink()), true);
  assert.equal(await page.evaluate(() => vessora.S.loads.created_utc), '2026-12-01T10:00:00Z');
  assert.deepEqual(calls(page, 'link_check').at(-1).args.seen, null);

  const cases = [
    {
      name: 'the same revision written again with a higher peak',
      file: (l) => {
        l.created_utc = '2026-12-02T10:00:00Z';
        l.runs[0].pressure[1] = 6101325;
      },
      took: true,
      held: { revision: 4, created: '2026-12-02T10:00:00Z' },
      rows: [['notice info', "Granulon wrote this motor's loads again: the highest peak went from 725 to 870 psi. The checks use them.", null]],
    },
    {
      name: 'a new revision',
      file: (l) => {
        l.created_utc = '2026-12-03T10:00:00Z';
        l.motor.revision = 5;
      },
      took: false,
      held: { revision: 4, created: '2026-12-02T10:00:00Z' },
      rows: [['notice warn', 'The motor is now revision 5; this case was checked against revision 4.', 'Re-check against revision 5']],
    },
  ];
  for (const c of cases) {
    writeLoads(c.file);
    assert.equal(await page.evaluate(() => vessora.notices.checkLink()), c.took, c.name);
    assert.deepEqual(await page.evaluate(() => [vessora.S.loads.motor.revision, vessora.S.loads.created_utc]), [c.held.revision, c.held.created], c.name);
    assert.deepEqual(await noticeRows(page), c.rows, c.name);
  }
  // Re-check records the new revision and takes its loads.
  await page.click('#motor-notices button');
  assert.deepEqual(await page.evaluate(() => [vessora.S.loads.motor.revision, vessora.S.design.motor.revision, vessora.S.dirty]), [5, 5, true]);
  await page.evaluate(() => vessora.settled());
  assert.deepEqual(await noticeRows(page), []);
  assert.equal(await page.isHidden('#motor-notices'), true);

  // Checked against an erosive run, and the motor moved on without one:
  // two recorded notices, one button, on the first.
  await page.evaluate(() => { vessora.S.design.motor.erosive = 'erosive'; });
  writeLoads((l) => { l.motor.revision = 6; });
  await page.evaluate(() => vessora.notices.checkLink());
  const rows = await noticeRows(page);
  assert.deepEqual(rows.map((r) => r[2]), ['Re-check against revision 6', null]);
  assert.match(rows[1][1], /^Granulon's loads for this motor no longer hold an erosive run; this case was last checked against one\./);

  // No loads file: the tail says what the checks use.
  fs.rmSync(LOADS_FILE());
  for (const [loads, tail] of [[true, ' The checks still use the loads read earlier (revision 5).'], [false, ' The checks use the pressure and heat typed in on this page.']]) {
    if (!loads) await page.evaluate(() => { vessora.S.loads = null; });
    await page.evaluate(() => vessora.notices.checkLink());
    assert.deepEqual(await noticeRows(page), [['notice warn', "Granulon's loads for Test motor are not in the shared folder. Save the motor in Granulon to write them." + tail, null]]);
  }
  clean(page);
});

test('link check: an overtaken answer is dropped and asked again, three times at most; a refusal becomes a notice', async () => {
  const page = await open();
  await loadCase(page, { ...design54, motor: linked() });
  const answer = (args) => ({
    motor_id: args.link.id, missing: false, problem: null, revision: 4, created_utc: '', changed: false,
    notices: [{ code: 'loads_changed', level: 'info', text: 'Asked with revision ' + args.link.revision + '.' }], link: linked(), loads: null,
  });
  // Every answer is overtaken by an edit of the link made while it travels.
  await answerWith(page, 'link_check', async (args) => {
    await page.evaluate(() => { vessora.S.design.motor = { ...vessora.S.design.motor, revision: vessora.S.design.motor.revision + 1 }; });
    return answer(args);
  });
  await page.evaluate(() => { vessora.S.link = { motor_id: 'kept', notices: [] }; });
  const before = calls(page, 'link_check').length;
  assert.equal(await page.evaluate(() => vessora.notices.checkLink()), false);
  assert.equal(calls(page, 'link_check').length - before, 3);
  assert.deepEqual(await page.evaluate(() => vessora.S.link), { motor_id: 'kept', notices: [] });

  // Overtaken once: the second answer is used. Calls made meanwhile share it.
  await page.unroute('**/invoke');
  let first = true;
  await answerWith(page, 'link_check', async (args) => {
    if (first) {
      first = false;
      await page.evaluate(() => { vessora.S.design.motor = { ...vessora.S.design.motor, revision: 4 }; });
    }
    return answer(args);
  });
  const n = calls(page, 'link_check').length;
  assert.deepEqual(await page.evaluate(() => Promise.all([vessora.notices.checkLink(), vessora.notices.checkLink()])), [false, false]);
  assert.equal(calls(page, 'link_check').length - n, 2);
  assert.deepEqual(await noticeRows(page), [['notice info', 'Asked with revision 4.', null]]);

  // A link whose answer writes no erosive run, against a design link holding
  // null: nothing to record, no Re-check.
  await page.evaluate(() => { vessora.S.design.motor = { ...vessora.S.design.motor, erosive: null }; });
  await page.evaluate(() => vessora.notices.checkLink());
  assert.deepEqual(await noticeRows(page), [['notice info', 'Asked with revision 4.', null]]);

  await page.unroute('**/invoke');
  await answerWith(page, 'link_check', () => { throw 'Could not find the Documents folder.'; });
  await page.evaluate(() => vessora.notices.checkLink());
  assert.deepEqual(await noticeRows(page), [['notice warn', 'Could not find the Documents folder.', null]]);
  clean(page);
});

test('notices: the under-rated row and the throat row, by their thresholds', async () => {
  const page = await open();
  writeLoads(() => {});
  await loadCase(page, { ...design54, motor: linked() }, baseLoads());
  const draw = (change) => page.evaluate((change) => {
    vessora.S.answer = structuredClone(vessora.S.answer);
    new Function('S', change)(vessora.S);
    vessora.notices.renderMotorNotices();
  }, change);
  const rated = await page.evaluate(() => vessora.S.answer.analysis.rating.meop);
  const under = (peak, label, fix) => ['notice bad',
    `The case is rated ${psi(rated)}; Test motor, revision 4, peaks at ${psi(peak)} (${label}). ` +
      (fix ? 'The suggested fixes below bring the rating up.' : 'Change the case until the rating reaches it.'), null];
  const throat = await page.evaluate(() => vessora.S.design.nozzle.throat_d);
  const cases = [
    ['the rating equal to the peak', `S.answer.interface.meop_provenance = 'calculated'; S.answer.analysis.meops = [{ label: 'Motor MEOP', pressure: S.answer.analysis.rating.meop }];`, []],
    ['a peak just over the rating', `S.answer.interface.meop_provenance = 'calculated'; S.answer.fix_needed = true; S.answer.analysis.meops = [{ label: 'Motor MEOP', pressure: S.answer.analysis.rating.meop * 1.01 }];`,
      [under(rated * 1.01, 'motor meop', true)]],
    ['a higher Request target never counts', `S.answer.interface.meop_provenance = 'calculated'; S.answer.fix_needed = false; S.answer.analysis.meops = [{ label: 'Request target', pressure: S.answer.analysis.rating.meop * 2 }, { label: 'Granulon peak', pressure: S.answer.analysis.rating.meop * 1.5 }];`,
      [under(rated * 1.5, 'granulon peak', false)]],
    ['an assumed rating', `S.answer.interface.meop_provenance = 'assumed'; S.answer.analysis.meops = [{ label: 'Motor MEOP', pressure: S.answer.analysis.rating.meop * 2 }];`, []],
    ['a throat 0.4 % off', `S.answer.interface.meop_provenance = 'assumed'; S.loads = { ...S.loads, nozzle: { throat_d: S.design.nozzle.throat_d * 1.004 } };`, []],
    ['a throat 0.6 % off, eroding', `S.loads = { ...S.loads, nozzle: { throat_d: S.design.nozzle.throat_d * 1.006, throat_d_end: S.design.nozzle.throat_d * 1.1 } };`,
      [['notice warn', `Granulon simulated this motor with a ${inch(throat * 1.006)} throat (${inch(throat * 1.1)} at burnout); this case's nozzle has a ${inch(throat)} throat.`, "Use the motor's throat"]]],
  ];
  for (const [name, change, rows] of cases) {
    await draw(change);
    assert.deepEqual(await noticeRows(page), rows, name);
  }
  // Drawn again with nothing changed: the very same elements stay.
  await page.evaluate(() => { window.__kept = document.querySelector('#motor-notices > .notice'); vessora.notices.renderMotorNotices(); });
  assert.equal(await page.evaluate(() => document.querySelector('#motor-notices > .notice') === window.__kept), true);
  clean(page);
});

test("the motor's throat: taken with one Undo; an edit made while it travels wins", async () => {
  const page = await open();
  const loads = { ...baseLoads(), nozzle: { throat_d: 0.0135, exit_d: 0.033 } };
  await loadCase(page, { ...design54, motor: linked() }, loads);
  let release;
  await answerWith(page, 'motor_nozzle', async (args) => {
    await new Promise((ok) => { release = ok; });
    return { design: { ...args.design, nozzle: { ...args.design.nozzle, throat_d: args.throatD, exit_d: args.exitD } }, notes: ['The carrier and nozzle do not fit the tube.'] };
  });
  // An edit while the call travels: the answer is dropped.
  const pending = page.evaluate(() => vessora.notices.useMotorNozzle());
  while (!release) await new Promise((ok) => setTimeout(ok, 20));
  await page.evaluate(() => { vessora.S.design.name = 'edited'; vessora.changed(); });
  release();
  await pending;
  assert.deepEqual(await page.evaluate(() => [vessora.S.design.nozzle.throat_d, vessora.S.design.name, vessora.S.undo]), [design54.nozzle.throat_d, 'edited', null]);
  // Left alone, the answer becomes the design, with its Undo.
  release = null;
  await page.evaluate(() => vessora.settled());
  const done = page.evaluate(() => vessora.notices.useMotorNozzle());
  while (!release) await new Promise((ok) => setTimeout(ok, 20));
  release();
  await done;
  assert.equal(await alertText(page), 'The carrier and nozzle do not fit the tube. Undo, on the Rating card, puts the nozzle back.');
  assert.equal(await page.textContent('#confirm-title'), 'The nozzle does not fit');
  assert.deepEqual(await page.evaluate(() => [vessora.S.design.nozzle.throat_d, vessora.S.design.nozzle.exit_d, vessora.S.undo.label, vessora.S.undo.design.nozzle.throat_d]),
    [0.0135, 0.033, "the motor's throat and exit", design54.nozzle.throat_d]);
  clean(page);
});

// ------------------------------------------------------------------ Proof

// The page's step words for one view, as the chips show them.
function chips(page, view) {
  return page.evaluate((view) => [...document.querySelectorAll(`#${view}-stepbar .stepchip`)].map((c) =>
    [c.querySelector('.step-t').textContent, c.querySelector('.step-sum').textContent]), view);
}

test('proof: a case never saved, records failed and of an earlier revision, removing the newest', async () => {
  const page = await open({ view: 'proof' });
  assert.equal(await page.textContent('#firings'), 'Save the case first: Quellbank records firings against its id.');
  assert.deepEqual((await chips(page, 'proof'))[4], ['Firings', 'Save the case first: Quellbank records firings against its id']);
  await page.fill('#pr-p', '');
  await page.click('#btn-proof-add');
  assert.equal(await page.textContent('#kf-toast'), 'Enter the pressure held.');
  await page.fill('#pr-p', '1500');
  await page.click('#btn-proof-add');
  assert.equal(await page.textContent('#kf-toast'), 'Save the case first, so the test records which revision was proofed.');
  assert.equal(await page.evaluate(() => (vessora.S.design.proofs || []).length), 0);

  const proofs = [
    { revision: 2, date: '2026-01-05', pressure: 1500 * PSI, hold_s: 60, passed: true, notes: '' },
    { revision: 3, date: '2026-02-07', pressure: 1550 * PSI, hold_s: 90, passed: false, notes: 'Wept at the aft O-ring.' },
  ];
  await loadCase(page, { ...design54, id: CASE, revision: 3, proofs });
  const records = () => page.evaluate(() => [...document.querySelectorAll('#proof-records .entry .grow')].map((e) => e.textContent));
  assert.deepEqual(await records(), [
    '2026-02-07: FAILED at 1550\u00a0psi for 90 s · revision 3Wept at the aft O-ring.',
    '2026-01-05: passed at 1500\u00a0psi for 60 s · revision 2 (an earlier revision)',
  ]);
  assert.deepEqual((await chips(page, 'proof'))[2], ['Record the test', '2 records, none passed at this revision']);
  assert.equal(await page.textContent('#proof-state'), 'No passed test of this revision is recorded yet.');
  // Add one that passed, then take the newest away again.
  await page.fill('#pr-p', '1544');
  await page.fill('#pr-hold', '75');
  await page.fill('#pr-notes', 'No growth.');
  await page.click('#btn-proof-add');
  await page.evaluate(() => vessora.settled());
  const added = await page.evaluate(() => vessora.S.design.proofs.at(-1));
  assert.deepEqual({ ...added, pressure: Math.round(added.pressure / PSI) }, { revision: 3, date: added.date, pressure: 1544, hold_s: 75, passed: true, notes: 'No growth.' });
  assert.match(added.date, /^\d{4}-\d\d-\d\d$/);
  assert.equal(await page.inputValue('#pr-notes'), '');
  assert.equal(await page.textContent('#proof-state'), 'A passed test of this revision is recorded. Save the case to mark it proof tested.');
  await page.click('#proof-records .entry button');
  await page.evaluate(() => vessora.settled());
  assert.deepEqual(await page.evaluate(() => vessora.S.design.proofs.map((p) => p.date)), ['2026-01-05', '2026-02-07']);
  assert.equal(await page.evaluate(() => vessora.S.dirty), true);
  clean(page);
});

test('proof: the procedure Markdown as elements, tables with and without a separator', async () => {
  const page = await open({ view: 'proof' });
  const cases = [
    ['# Proof\n## Why\n> Water only.\n>Never air.', '<h1>Proof</h1><h2>Why</h2><blockquote>Water only.</blockquote><blockquote>Never air.</blockquote>'],
    ['| Item | Value |\n|---|---|\n| Hold | **60 s** |', '<table><tr><th>Item</th><th>Value</th></tr><tr><td>Hold</td><td><strong>60 s</strong></td></tr></table>'],
    ['| Item | Value |\n| Hold | 60 s |', '<table><tr><td>Item</td><td>Value</td></tr><tr><td>Hold</td><td>60 s</td></tr></table>'],
    ['| alone |', '<table><tr><td>alone</td></tr></table>'],
    ['- one\n- **two** and **three**\n\n1. first\n12. second', '<ul><li>one</li><li><strong>two</strong> and <strong>three</strong></li></ul><ol><li>first</li><li>second</li></ol>'],
    ['plain & <b>not bold</b>\n\n', '<p>plain &amp; &lt;b&gt;not bold&lt;/b&gt;</p>'],
  ];
  for (const [text, html] of cases) {
    assert.equal(await page.evaluate((t) => vessora.el('div', {}, vessora.md(t)).innerHTML, text), html, text);
  }
  clean(page);
});

test("proof: Quellbank's firings of the case, graded, with their badges", async () => {
  const page = await open({ view: 'proof' });
  await loadCase(page, { ...design54, id: CASE, revision: 3 });
  await page.evaluate(() => vessora.proof.renderFirings());
  const sent = calls(page, 'firings').at(-1).args.case;
  const face = await page.evaluate(() => vessora.S.answer.interface);
  assert.deepEqual(sent, { id: CASE, revision: 3, meop: face.meop, meop_provenance: face.meop_provenance });
  const rows = await page.evaluate(() => [...document.querySelectorAll('#firings tr')].slice(1).map((tr) => [
    tr.className, ...[...tr.cells].slice(0, 5).map((c) => c.textContent),
    [...tr.cells[5].querySelectorAll('.badge')].map((b) => [b.textContent, b.className, b.title]),
  ]));
  const notGraded = 'Not graded: the revision fired had an assumed rating (stand-in geometry), which is not a limit.';
  const notMeasured = (p) => `Quellbank marks this record "${p}": it is not a measurement, and it is not graded.`;
  assert.deepEqual(rows, [
    ['simulated', '2026-07-01', 'T-10', '3', psi(4e6), 'no case thermocouple', [
      ['not measured', 'badge', notMeasured('not stated')],
      ["by the motor's link", 'badge', 'This record names no case. It is listed because the motor design published with it is linked to this case.']]],
    ['', '2026-06-01', 'T-9', '1', psi(6.5e6), '153\u00a0°F at 6.2 s (from recording start)', [
      ['not graded', 'badge', notGraded],
      ['above a rating on file', 'badge warn', 'Peak above the rating on file']]],
    ['simulated', '2026-05-01', 'SIM-5c5c5c5c', '3', psi(9e6), 'no case thermocouple', [['simulated', 'badge', notMeasured('simulated')]]],
    ['fail', '2026-04-01', 'T-8', '3', psi(7.4e6), 'no case thermocouple', [
      ['over MEOP', 'badge warn', "Quellbank's own advisory: the peak was above the case's calculated MEOP."]]],
    ['', '2026-03-01', 'T-7', '3', psi(5e6), '135\u00a0°F at 3.5 s', []],
  ]);
  assert.equal(await page.getAttribute('#firings tr:nth-child(4) .mono', 'title'), 'SIM-5c5c5c5c5c5c5c5c');
  assert.deepEqual((await chips(page, 'proof'))[4], ['Firings', '5 firings recorded by Quellbank']);

  // None of this case's, and a failing command.
  await loadCase(page, { ...design54, id: 'vsc_ffffffffffffffffffffffff', revision: 1 });
  await page.evaluate(() => vessora.proof.renderFirings());
  assert.equal(await page.textContent('#firings'),
    'No Quellbank firing of this case yet. Quellbank records the case a motor design is linked to: link this case to the motor in Granulon before the firing is armed.');
  await answerWith(page, 'firings', () => { throw 'Could not find the Documents folder.'; });
  await page.evaluate(() => vessora.proof.renderFirings());
  assert.equal(await page.textContent('#firings'), 'Could not find the Documents folder.');
  assert.equal(await page.evaluate(() => vessora.proof.firingsKnown()), 0);
  clean(page);
});

test('proof: a case rated 0 shows no proof pressure and takes no test record', async () => {
  const page = await open({ view: 'proof' });
  const zero = JSON.parse(fs.readFileSync(path.join(HERE, '..', 'fixtures', 'hostile', 'rated-zero-snap-ring-at-the-end.json'), 'utf8'));
  await page.fill('#pr-p', '');
  await loadCase(page, { ...zero, id: CASE, revision: 1 });
  await page.click('button.nav[data-view="proof"]');
  const tiles = await page.evaluate(() => [...document.querySelectorAll('#proof-tiles .tile')].map((t) =>
    [t.querySelector('.k').textContent, t.querySelector('.v').textContent, t.querySelector('.s').textContent]));
  assert.deepEqual(tiles.filter(([k]) => k !== 'Hold' && k !== 'Status'), [
    ['Proof pressure', '–', 'none: the case is rated 0'],
    ['Gauge range', '–', 'no proof pressure'],
  ]);
  assert.deepEqual((await chips(page, 'proof')).slice(0, 2), [
    ['The procedure', 'None: the case is rated 0'],
    ['Proof checks', 'No pressure to proof-test to'],
  ]);
  assert.equal(await page.inputValue('#pr-p'), '');
  await page.fill('#pr-p', '1500');
  await page.click('#btn-proof-add');
  assert.equal(await page.textContent('#kf-toast'),
    'This case is rated 0, so it cannot be proof tested: change the design until every part holds pressure.');
  assert.equal(await page.evaluate(() => (vessora.S.design.proofs || []).length), 0);
  await page.fill('#pr-p', '');
  clean(page);
});

test('proof: the facts handed to the step words', async () => {
  const page = await open({ view: 'proof' });
  const passed = { revision: 3, date: '2026-02-07', pressure: 1550 * PSI, hold_s: 60, passed: true, notes: '' };
  const cases = [
    ['never saved', {}, false, false, null, { saved: false, dirty: false, revision: null, records: 0, passed: 0, tested: false, firings: null }],
    ['saved and dirty', { id: CASE, revision: 3 }, true, false, 2, { saved: true, dirty: true, revision: 3, records: 0, passed: 0, tested: false, firings: 2 }],
    ['a passed record at this revision', { id: CASE, revision: 3, proofs: [passed] }, false, false, null,
      { saved: true, dirty: false, revision: 3, records: 1, passed: 1, tested: false, firings: null }],
    ['tested', { id: CASE, revision: 3, proofs: [passed] }, false, true, 0, { saved: true, dirty: false, revision: 3, records: 1, passed: 1, tested: true, firings: 0 }],
    ['three firings', { id: CASE, revision: 4, proofs: [passed] }, false, false, 3, { saved: true, dirty: false, revision: 4, records: 1, passed: 0, tested: false, firings: 3 }],
  ];
  for (const [name, ids, dirty, tested, count, want] of cases) {
    const f = await page.evaluate(([d, dirty, tested, count]) => {
      vessora.S.design = { ...vessora.S.design, id: null, revision: null, proofs: [], ...d };
      vessora.S.dirty = dirty;
      vessora.S.answer.interface.proof_tested = tested;
      vessora.proof.knowFirings(count);
      return vessora.proof.proofStepFacts();
    }, [ids, dirty, tested, count]);
    assert.deepEqual(Object.fromEntries(Object.keys(want).map((k) => [k, f[k]])), want, name);
    assert.deepEqual([f.pressure, f.hold, f.fails], [psi(await page.evaluate(() => vessora.S.answer.analysis.proof.pressure)), '60', 0], name);
  }
  clean(page);
});

// ------------------------------------------------------------------ Parts & BOM

test('parts: the facts handed to the step words follow the choices', async () => {
  const page = await open({ view: 'parts' });
  const counts = await page.evaluate(() => [vessora.S.answer.bom.length, vessora.S.answer.parts.length]);
  const cases = [
    ['as the page starts', null, { units: 'Inches', quantity: '1', finish: 'As machined' }],
    ['millimetres, 2.6 typed, hard anodise', { 'export-units': 'si', 'export-qty': '2.6', 'export-finish': 'hard_anodize' },
      { units: 'Millimetres', quantity: '2.6', finish: 'Type III hard anodise' }],
  ];
  for (const [name, choices, want] of cases) {
    for (const [id, v] of Object.entries(choices || {})) {
      if (id === 'export-qty') await page.fill('#' + id, v);
      else await page.selectOption('#' + id, v);
      await page.dispatchEvent('#' + id, 'change');
    }
    assert.deepEqual(await page.evaluate(() => vessora.parts.partsStepFacts()), { ...want, lines: counts[0], parts: counts[1] }, name);
    assert.deepEqual((await chips(page, 'parts')).slice(0, 3), [
      ['Make it', `${want.units}, quantity ${want.quantity}, ${want.finish}`],
      ['Bill of materials', `${counts[0]} lines`],
      ['Parts', `${counts[1]} parts drawn`]], name);
  }
  clean(page);
});


test('parts: the quantity sent, what the package answer shows, and single files', async () => {
  const page = await open({ view: 'parts' });
  let answer = null;
  await answerWith(page, 'export_package', () => answer);
  await answerWith(page, 'export_one', (args) => '/tmp/out.' + args.kind);
  const cases = [
    ['0', 1, ['/o/a.pdf', '/o/README.txt', '/o/b.step'], 'Wrote 3 files. Start with /o/README.txt: it says what to upload where.'],
    ['-3', 1, ['C:\\o\\README.txt'], 'Wrote 1 files. Start with C:\\o\\README.txt: it says what to upload where.'],
    ['', 1, ['/o/a.pdf', '/o/NOTREADME.txt'], 'Wrote 2 files. '],
    ['2.6', 3, null, 'Wrote 2 files. '],
  ];
  for (const [typed, sent, paths, first] of cases) {
    answer = paths;
    await page.fill('#export-qty', typed);
    await page.selectOption('#export-finish', 'hard_anodize');
    // Waits for the answer and, when it names files, for the lines it writes
    // (an answer of none leaves the last lines as they are).
    const answered = page.waitForResponse((r) => r.url().endsWith('/invoke') &&
      JSON.parse(r.request().postData()).cmd === 'export_package');
    if (paths) await page.evaluate(() => document.getElementById('export-result').replaceChildren());
    await page.click('#btn-package');
    await answered;
    if (paths) await page.waitForFunction((n) => document.querySelectorAll('#export-result > div').length === n, paths.length + 1);
    else await page.evaluate(() => new Promise((ok) => setTimeout(ok, 50)));
    const args = calls(page, 'export_package').at(-1).args;
    assert.deepEqual([args.quantity, args.finish, args.units], [sent, 'hard_anodize', 'imperial'], typed);
    const lines = await page.evaluate(() => [...document.querySelectorAll('#export-result > div')].map((d) => d.textContent));
    assert.equal(lines[0], first, typed);
    if (paths) assert.deepEqual(lines.slice(1), paths, typed);
  }
  await page.selectOption('#export-units', 'si');
  await page.click('button[data-one="bom_csv"]');
  await page.waitForFunction(() => document.getElementById('export-result').textContent.startsWith('Saved'));
  assert.equal(await page.textContent('#export-result'), 'Saved /tmp/out.bom_csv');
  assert.deepEqual(calls(page, 'export_one').at(-1).args.units, 'si');
  clean(page);
});

test('parts: a package of a case that does not pass says so first, with the failing checks; a passing one does not', async () => {
  const page = await open({ view: 'parts' });
  await answerWith(page, 'export_package', () => ['/o/README.txt']);
  const lines = async () => {
    await page.evaluate(() => document.getElementById('export-result').replaceChildren());
    await page.click('#btn-package');
    await page.waitForFunction(() => document.querySelectorAll('#export-result > div').length > 1);
    return page.evaluate(() => [...document.querySelectorAll('#export-result > div')].map((d) => [d.className, d.textContent]));
  };
  assert.deepEqual((await lines())[0], ['', 'Wrote 1 files. Start with /o/README.txt: it says what to upload where.']);
  // The MEOP raised past what the closures can be sized for, the edit still
  // waiting on its delay: the verdict is of the design sent.
  const rated = await page.evaluate(() => vessora.S.answer.analysis.rating.meop);
  await page.evaluate((p) => { vessora.S.design.loads.meop = p; vessora.changed(); }, rated * 2);
  const shown = await lines();
  const a = await page.evaluate(() => vessora.S.answer.analysis);
  assert.equal(a.design.loads.meop, rated * 2);
  const failing = a.checks.filter((c) => !c.pass && !c.advisory).map((c) => c.part + ': ' + c.name);
  assert.ok(failing.length > 0);
  assert.deepEqual(shown[0], ['warn', `Does not pass: ${failing.length} ${failing.length === 1 ? 'check fails' : 'checks fail'}, and the rating (` +
    num(a.rating.meop / PSI, 0) + `\u00a0psi) is under the motor's MEOP. Failing: ${failing.join('; ')}.`]);
  assert.equal(shown[1][1], 'Wrote 1 files. Start with /o/README.txt: it says what to upload where.');
  clean(page);
});

test('parts: a thumbnail from its formula, a hole without a depth, bought cases, links through open_link', async () => {
  const page = await open({ view: 'parts' });
  const parts = await page.evaluate(() => vessora.S.answer.parts);
  const i = parts.findIndex((p) => p.holes.some((h) => h.depth == null));
  assert.ok(i >= 0, 'a part with a through hole');
  const p = parts[i];
  const scale = Math.min(280 / p.length, 104 / p.od);
  const shown = await page.evaluate((i) => {
    const svg = document.querySelectorAll('#parts-list svg')[i];
    return { polys: [...svg.querySelectorAll('polygon')].map((g) => g.getAttribute('points')), holes: [...svg.querySelectorAll('rect')].map((r) => ['x', 'y', 'width', 'height'].map((k) => Number(r.getAttribute(k)))) };
  }, i);
  const [r, z] = p.profile[1];
  assert.equal(shown.polys[0].split(' ')[1], `${(10 + z * scale).toFixed(1)},${(60 - r * scale).toFixed(1)}`);
  assert.equal(shown.polys[1].split(' ')[1], `${(10 + z * scale).toFixed(1)},${(60 + r * scale).toFixed(1)}`);
  const k = p.holes.findIndex((h) => h.depth == null);
  const h = p.holes[k];
  const box = [10 + (h.z - h.diameter / 2) * scale, 60 - (p.od / 2) * scale - 2, Math.max(1, h.diameter * scale), Math.max(2, (p.od / 2) * scale * 0.3)];
  shown.holes[k].forEach((v, j) => assert.ok(Math.abs(v - box[j]) <= 0.05, `hole ${j}: ${v} against ${box[j]}`));

  // A bought case without a price, a wall or a length.
  await page.evaluate(() => {
    vessora.S.cat = structuredClone(vessora.S.cat);
    const c = vessora.S.cat.cases[0];
    delete c.buy[0].price;
    c.wall = null;
    delete c.length;
    vessora.parts.renderBom();
  });
  const row = await page.evaluate(() => [...document.querySelectorAll('#rmp-cases tr')[1].cells].map((c) => c.textContent));
  assert.deepEqual([row[2], row[3], row[6]], ['–', '–', 'View']);

  // Links open through open_link; a refused one shows its sentence.
  const opened = [];
  await answerWith(page, 'open_link', (args) => { opened.push(args.url); return null; });
  const first = await page.evaluate(() => vessora.S.answer.bom[0]);
  assert.equal(await page.getAttribute('#bom-table tr:nth-child(2) a', 'title'), first.url);
  // The tube's line names the standard it is made to; the caption of the
  // page that standard was read from is its source's, not a second bracket
  // in the description.
  const line1 = await page.evaluate(() => [...document.querySelectorAll('#bom-table tr')[1].cells].map((c) => c.textContent));
  assert.match(line1[3], /^Extruded tube .* wall \(ASTM B241 seamless extruded tube\), cut to /);
  assert.doesNotMatch(line1[3], /\([^()]*\(/);
  await page.click('#bom-table tr:nth-child(2) a');
  // The bought cases start folded.
  assert.equal(await page.isVisible('#rmp-cases'), false);
  await page.evaluate(() => vessora.stepBar('parts').setOpen(4, true));
  await page.click('#rmp-cases tr:nth-child(2) a');
  for (let waited = 0; opened.length < 2 && waited < 30000; waited += 20) await new Promise((ok) => setTimeout(ok, 20));
  assert.deepEqual(opened, [first.url, await page.evaluate(() => vessora.S.cat.cases[0].buy[0].url)]);
  assert.equal(new URL(page.url()).hash, '');
  await page.unroute('**/invoke');
  await page.evaluate(() => { vessora.S.answer.bom[0].url = 'http://example.com/tube'; vessora.parts.renderBom(); });
  await page.click('#bom-table tr:nth-child(2) a');
  assert.equal(await alertText(page), 'Only https links open from here.');
  clean(page);
});

// ------------------------------------------------------------------ hostile text and pictures

test('hostile text from files and answers is shown as text', async () => {
  const page = await open({ view: 'proof' });
  const evil = '<img src=x onerror="window.__pwned=1">';
  await loadCase(page, { ...design54, motor: linked({ name: evil }), id: CASE, revision: 3 }, { ...baseLoads(), motor: { ...baseLoads().motor, name: evil } });
  await answerWith(page, 'firings', () => ({
    firings: [{ test_id: 'QB-1', test_number: evil, folder: 'f', date: '</td><td>', case_revision: 3, matched_by: 'case', provenance: 'measured', measured: true,
      peak_gauge: 1e6, case_temp_peak: null, case_temp_t: null, case_temp_from_ignition: false, over_meop: false, meop_pa: null, meop_provenance: null,
      over: null, grade_basis: 'Not graded: </td><script>window.__pwned=1</script>', advisories: [], over_rating_on_file: null, caution: null }],
    unreadable: [],
  }));
  await page.evaluate(async (evil) => {
    vessora.S.answer.procedure = '# <script>window.__pwned=1</script>\n| ' + evil + ' | b |\n- ' + evil;
    vessora.S.answer.interface.meop_provenance = 'calculated';
    vessora.S.answer.analysis.meops = [{ label: 'Motor MEOP', pressure: vessora.S.answer.analysis.rating.meop * 2 }];
    vessora.proof.renderProof();
    vessora.notices.renderMotorNotices();
    await vessora.proof.renderFirings();
  }, evil);
  await page.evaluate(() => new Promise((ok) => setTimeout(ok, 100)));
  assert.equal(await page.evaluate(() => document.querySelectorAll('img[src="x"], #proof-doc script, #firings script').length), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await page.textContent('#proof-doc h1'), '<script>window.__pwned=1</script>');
  assert.equal(await page.textContent('#proof-doc td'), evil);
  assert.equal(await page.textContent('#firings td:nth-child(2)'), evil);
  assert.equal(await page.textContent('#firings td'), '</td><td>');
  assert.equal(await page.getAttribute('#firings .badge', 'title'), 'Not graded: </td><script>window.__pwned=1</script>');
  assert.match(await page.textContent('#motor-notices .notice.bad'), new RegExp('; ' + evil.replace(/[.*+?^${}()|[\]\\]/g, '\\$&') + ', revision 4, peaks at'));
  clean(page);
});

test('the Proof and Parts & BOM views, light and dark, as kept pictures', async () => {
  for (const scheme of ['light', 'dark']) {
    const page = await open({ view: 'proof', scheme, width: 1280, height: 1100 });
    await loadCase(page, { ...design54, id: CASE, revision: 3, proofs: [
      { revision: 3, date: '2026-02-07', pressure: 1550 * PSI, hold_s: 60, passed: true, notes: 'No growth, no leak.' },
      { revision: 2, date: '2026-01-05', pressure: 1500 * PSI, hold_s: 60, passed: false, notes: '' }] });
    await page.evaluate(async () => {
      document.getElementById('pr-date').value = '2026-02-07';
      vessora.stepBar('proof').setOpen(1, false);
      vessora.stepBar('proof').setOpen(5, true);
      await vessora.proof.renderFirings();
      document.getElementById('proof-step-3').scrollIntoView({ block: 'start' });
    });
    await compare(`proof-view-${scheme}.png`, await page.screenshot());
    await page.evaluate(() => {
      vessora.stepBar('proof').setOpen(1, true);
      vessora.stepBar('proof').setOpen(5, false);
    });
    await page.click('button.nav[data-view="parts"]');
    await page.evaluate(() => document.getElementById('parts-step-2').scrollIntoView({ block: 'start' }));
    await compare(`parts-view-${scheme}.png`, await page.screenshot());
    clean(page);
  }
});

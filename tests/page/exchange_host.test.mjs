// The Kestrel Forge apps and Case request views in Chromium against the page
// test host (the real dispatcher), over a shared folder copied from
// tests/page/fixtures/shared: what each list shows of its answer, hostile
// texts kept as text, lists left in place when nothing changed, the send and
// the request it came from, the candidates and taking one, and both views
// light and dark.
//
// The shared folder's presence files, motor designs and library are read by
// the real commands; a command the test must vary, hold or count is answered
// by the test itself through Playwright's routing of the page's calls.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { PSI, IN, num, psi, inch, harness, presetDesign, answerFrom, calls, until } from './harness.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const FIXTURE = path.join(HERE, 'fixtures', 'shared', 'Kestrel Forge');
const SHOTS = process.env.VESSORA_SHOTS || '/tmp/vessora-page-shots';

const h = harness('host');
let shared;
let design54;
let analysis54;
let parts54;

before(async () => {
  await h.start();
  shared = path.join((await h.host.state()).documents, 'Kestrel Forge');
});
after(() => h.stop());

// The shared folder as the fixture has it, with what a test adds.
function resetShared() {
  fs.rmSync(shared, { recursive: true, force: true });
  fs.cpSync(FIXTURE, shared, { recursive: true });
}


// A page of its own, its first analysis on screen; `answers` maps command
// names to functions that answer them (or throw a sentence).
async function open(answers = {}, opts = {}) {
  const page = await h.open({ ...opts, wait: false });
  page.answers = answers;
  await answerFrom(page, (name) => page.answers[name]);
  await page.waitForFunction(() => window.vessora && vessora.S.answer !== null, null, { timeout: 60000 });
  if (!design54) {
    design54 = await presetDesign(page, '54mm');
    const answer = await page.evaluate((d) => window.__VESSORA__.invoke('analyze_case', { design: d, loads: null }), design54);
    analysis54 = answer.analysis;
    parts54 = answer.parts;
  }
  return page;
}

// The answers of the commands that read the shared folder's own lists, empty.
function emptyLists(extra = {}) {
  return {
    granulon_motors: () => ({ entries: [], unreadable: [] }),
    caseloads_list: () => ({ entries: [], unreadable: [] }),
    granulon_replies: () => ({ replies: [], unreadable: [] }),
    sent_waiting: () => [],
    case_requests: () => [],
    link_check: () => ({ motor_id: '', missing: false, problem: null, revision: null, created_utc: null, changed: false, notices: [], link: null, loads: null }),
    ...extra,
  };
}

async function showLink(page) {
  await page.evaluate(async () => {
    vessora.showView('link');
    await vessora.apps.renderLink();
    await vessora.apps.renderRequests();
  });
}

async function dialogText(page) {
  await page.waitForSelector('#confirm-dialog[open]');
  return page.evaluate(() => ({ title: vessora.$('confirm-title').textContent, text: vessora.$('confirm-text').textContent }));
}

async function press(page, label) {
  await page.click(`#confirm-buttons button:text-is("${label}")`);
}

const HOSTILE = '<img src=x onerror="window.__owned=1">';

function libraryCase(over = {}) {
  return {
    file: 'vsc_00000000000000000000aa01.vcase', path: '/cases/a.vcase', name: 'Blue 54', id: 'vsc_00000000000000000000aa01', revision: 2,
    od: 0.0572, retention: 'screws', meop: 6e6, meop_provenance: 'calculated', proof_tested: false, proofs: 0, has_notes: false,
    modified: 0, motor: { id: 'gnd_0123456789abcdef01234567', revision: 3, name: 'Alpha' }, motor_peak: 5e6, motor_revision_now: 3,
    under_rated: false, ...over,
  };
}

function request(id, over = {}) {
  return {
    format: 'kestrelforge.case-request', version: 1, id, created_utc: '2026-12-16T10:00:00Z',
    from: { app: 'Granulon', version: '0.23.1' },
    motor: { id: 'gnd_0123456789abcdef01234567', revision: 3, name: 'Alpha', file: 'Alpha.gmd' },
    column: { grain_od: 0.0445, stack_length: 0.4, grain_count: 2, end_burner: false, propellant_mass: 0.9, grains: [] },
    nozzle: { throat_d: 0.012, throat_d_end: 0.0125, exit_d: 0.03, div_half_angle: 12 },
    pressure: { ambient_pa: 101325, peak_standard: 5101325, peak_erosive: null, limit: 6101325, meop_target: 6e6, meop_target_basis: "Granulon's pressure limit, gauge" },
    performance: { designation: 'J350', burn_time: 1.85, peak_thrust: 420 },
    liner: { standard: { first_exposed_t: 1.2, first_exposed_z: 0.3, longest_exposed_s: 0.65 }, erosive: null },
    wants: { retention: 'compare', material: '6061-T6', hardware: 'imperial', spacer_allowance: 0, rate_for: 'limit' },
    case: null,
    ...over,
  };
}

function entry(id, over = {}) {
  return { file: id + '.json', id, request: request(id), problem: null, older: false, cases: [], ...over };
}

function candidate(over = {}) {
  const a = analysis54;
  return {
    label: 'Snap rings', retention: 'snap_ring', tube: '2.25 in 6061-T6 drawn tube', aft_layout: 'integral',
    aft: 'A one-piece nozzle held by a snap ring.', design: design54, analysis: a, notes: ['The tube is the 54 mm standard size.'],
    warnings: [], target: a.meop, target_basis: "Granulon's pressure limit, gauge", requested: a.meop, requested_basis: "Granulon's pressure limit, gauge",
    reaches: true, governing: 'Tube hoop', margin: a.rating.meop / a.meop - 1, mass: 0.8, wall_burnout: 320, wall_peak: 340,
    failing: [], hardware: ['Forward: 1 × internal snap ring'], making: 'Two grooves on a lathe.', operations: 4, forward_thrust: 1200,
    offer_bore: false, nozzle_entry_d: null, parts: [], ...over,
  };
}

function designAnswer(cands, over = {}) {
  return {
    request: request('vkq_20261216T100000_0000a1'),
    wants: { retention: 'compare', material: '6061-T6', hardware: 'imperial', spacer_allowance: 0, rate_for: 'limit' },
    candidates: cands,
    recommended: { index: 0, why: cands.length === 1 ? 'single' : 'lighter', mass_saved: 0.05 },
    skipped: [], loads: null, loads_problem: 'CaseLoads/gnd_0123456789abcdef01234567.json was not found.', link: null, cases: [],
    ...over,
  };
}

// ------------------------------------------------------------------ the Kestrel Forge apps view

test('peers: Granulon absent, too old and taking cases; the send follows it', async () => {
  resetShared();
  const page = await open(emptyLists());
  const granulon = path.join(shared, 'Apps', 'Granulon.json');
  const fixture = fs.readFileSync(granulon, 'utf8');
  const cases = [
    ['absent', null, 'Granulon: not found here. Quellbank: 1.4.0, last ran 2026-12-15.', true],
    ['too old', fixture.replace('"accepts": ["kestrelforge.case-suggestion/1"],', '"accepts": [],'),
      'Granulon: 0.23.1, last ran 2026-12-16 (needs 0.23.0 or later to take cases). Quellbank: 1.4.0, last ran 2026-12-15.', true],
    ['takes cases', fixture, 'Granulon: 0.23.1, last ran 2026-12-16. Quellbank: 1.4.0, last ran 2026-12-15.', false],
  ];
  for (const [what, text, line, disabled] of cases) {
    if (text === null) fs.rmSync(granulon);
    else fs.writeFileSync(granulon, text);
    await showLink(page);
    assert.equal(await page.textContent('#peer-status'), line, what);
    assert.equal(await page.isDisabled('#btn-send'), disabled, what);
  }
  assert.equal(await page.textContent('#shared-info'),
    shared + '. Cases are saved in its Cases folder as <id>.vcase, where Granulon and Quellbank find them.');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('replies newest first, counted only for the case on screen; hostile texts stay text; filing', async () => {
  resetShared();
  const line = (key, value, unit, accepted, why = '') => ({ key, value, unit, accepted, why });
  const reply = (id, caseId, name, lines) => ({
    file: 'r' + id.slice(-1) + '.json', case_name: name, revision_sent: 1, revision_now: 1, revision_note: null, declined_words: [], sent: null, lines,
    reply: { id, replied_utc: '2026-12-16T11:22:33Z', case: { id: caseId, revision_seen: 1 },
      accepted: lines.filter((l) => l.accepted).map((l) => l.key), declined: lines.filter((l) => !l.accepted).map((l) => ({ key: l.key, why: l.why })) },
  });
  const mine = 'vsc_0000000000000000000000c1';
  const archived = [];
  const replies = [
    reply('vks_000000000000000000000001', mine, 'Mine', [line('grain_od', 0.0445, 'm', true), line('max_pressure', null, 'Pa', true)]),
    reply('vks_000000000000000000000002', 'vsc_0000000000000000000000c2', HOSTILE, [line('grain_length', 0.4, 'm', false, HOSTILE)]),
    reply('vks_000000000000000000000003', mine, 'Mine', [line('custom', 5, 'kg', true)]),
  ];
  const page = await open(emptyLists({
    granulon_replies: () => ({ replies, unreadable: [{ file: HOSTILE + '.json', problem: 'not JSON' }] }),
    archive_reply: (a) => {
      if (!/^vks_[A-Za-z0-9_-]{0,96}$/.test(a.id)) throw `${a.id} is not a suggestion id.`;
      archived.push(a);
      return null;
    },
  }));
  await page.evaluate((id) => { vessora.S.design.id = id; vessora.S.design.revision = 1; }, mine);
  await showLink(page);
  const shown = await page.evaluate(() => [...document.querySelectorAll('#replies .reply')].map((r) => [...r.children].map((c) => c.textContent)));
  assert.deepEqual(shown, [
    ['Mine, revision 1: 1 accepted, 0 declined', 'custom 5 kg: accepted', 'Answered 2026-12-16 11:22:33 UTC · vks_000000000000000000000003', 'File it'],
    [HOSTILE + ', revision 1: 0 accepted, 1 declined', 'Stack length limit ' + inch(0.4) + ': ' + HOSTILE,
      'Answered 2026-12-16 11:22:33 UTC · vks_000000000000000000000002', 'File it'],
    ['Mine, revision 1: 2 accepted, 0 declined', 'Grain OD ' + inch(0.0445) + ': accepted', 'Pressure limit: accepted',
      'Answered 2026-12-16 11:22:33 UTC · vks_000000000000000000000001', 'File it'],
  ]);
  assert.equal(await page.textContent('#replies .unreadable'), '1 file(s) in Vessora\'s inbox cannot be read:' + HOSTILE + '.json: not JSON');
  assert.equal(await page.evaluate(() => vessora.apps.exchangeState().answers), 2);
  assert.equal(await page.evaluate(() => document.querySelectorAll('#view-link img').length), 0);
  // A reply is filed by the file it was listed from.
  await page.evaluate(() => vessora.stepBar('link').setOpen(5, true));
  await page.click('#replies .reply:first-child button');
  await until(() => archived.length === 1);
  assert.deepEqual(archived, [{ id: 'vks_000000000000000000000003', file: 'r3.json' }]);
  // A reply whose id is no suggestion id: the refusal is shown, and nothing is filed.
  replies.push(reply('../x', mine, 'Mine', []));
  await showLink(page);
  await page.evaluate(() => vessora.stepBar('link').setOpen(5, true));
  await page.click('#replies .reply:first-child button');
  assert.deepEqual(await dialogText(page), { title: 'Vessora', text: '../x is not a suggestion id.' });
  await press(page, 'OK');
  assert.equal(await page.evaluate(() => window.__owned), undefined);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('motors and loads: file names in brackets only when they differ, an unchanged list left in place across the focus', async () => {
  resetShared();
  const summary = { designation: 'J350', total_impulse: 1234.4, peak_pressure_gauge: 5e6 };
  const prop = (name, over = {}) => ({ motor_id: 'gnd_0123456789abcdef01234567', revision: 3, name, grain_od: 0.0445, stack_length: 0.4,
    throat_d: 0.012, throat_stale: false, throat_source: 'the design file (a fixed throat)', grains: [], ...over });
  const motors = {
    entries: [
      { file: 'Alpha.gmd', propellant: prop('Alpha'), summary, has_loads: true, cases: [libraryCase({ under_rated: true, motor_peak: 7e6, motor_revision_now: 4, proof_tested: true })] },
      { file: 'beta.GMD', propellant: prop('beta', { motor_id: null, revision: null, throat_d: null }), summary: null, has_loads: false, cases: [] },
      { file: 'gamma.gmd', propellant: prop(HOSTILE, { throat_stale: true }), summary: { designation: '' }, has_loads: false, cases: [] },
    ],
    unreadable: [],
  };
  const loads = {
    entries: [{ file: 'x.json', motor_id: 'gnd_0123456789abcdef01234567', motor_name: 'Alpha', revision: 3, created_utc: '', runs: ['standard', 'erosive'],
      erosive_method: 'Lenoir-Robillard', peak_gauge: 5e6, case_id: null, notice: 'The erosive run is an estimate.', cases: [] }],
    unreadable: [],
  };
  const page = await open(emptyLists({ granulon_motors: () => motors, caseloads_list: () => loads }));
  await showLink(page);
  const rows = await page.evaluate(() => [...document.querySelectorAll('#motors-list tr')].map((tr) => [...tr.children].map((c) => c.textContent)));
  assert.deepEqual(rows[0], ['Motor', 'Class', 'Grain OD', 'Propellant length', 'Throat', 'Loads', '']);
  assert.deepEqual(rows[1], ['Alpha …234567 rev 3', 'J350 · 1234 N·s · ' + psi(5e6), inch(0.0445), inch(0.4), inch(0.012), 'yes', 'Fit the case']);
  assert.equal(rows[2][0], 'Case: Blue 54, revision 2 …00aa01 · rated ' + psi(6e6) + ' under-ratedmotor now rev 4proof tested Open');
  assert.deepEqual(rows[3].slice(0, 5), ['beta', '–', inch(0.0445), inch(0.4), '–']);
  assert.deepEqual(rows[4].slice(0, 2), [HOSTILE + ' (gamma.gmd) …234567 rev 3', '–']);
  assert.equal(rows[4][4], inch(0.012) + ' may be stale');
  const loadRows = await page.evaluate(() => [...document.querySelectorAll('#loads-list tr')].map((tr) => [tr.className, [...tr.children].map((c) => c.textContent)]));
  assert.deepEqual(loadRows[1], ['', ['Alpha …234567', '3', 'standard, erosive (Lenoir-Robillard) erosive: see note', psi(5e6), 'Use']]);
  // The focus comes back: the same answers leave the very same buttons.
  const before = await page.evaluateHandle(() => [document.querySelector('#motors-list button'), document.querySelector('#loads-list button')]);
  await page.evaluate(async () => {
    window.dispatchEvent(new Event('focus'));
    await vessora.apps.renderLink();
  });
  assert.ok(await page.evaluate(([m, l]) => m === document.querySelector('#motors-list button') && l === document.querySelector('#loads-list button') && m.isConnected, before));
  // A click pressed before a reading and let go after it lands: the real fit of the fixture's Alpha.gmd.
  const fit = page.locator('#motors-list tr:nth-child(2) button');
  await fit.scrollIntoViewIfNeeded();
  const at = await fit.boundingBox();
  await page.mouse.move(at.x + at.width / 2, at.y + at.height / 2);
  await page.mouse.down();
  await page.evaluate(async () => {
    window.dispatchEvent(new Event('focus'));
    await vessora.apps.renderLink();
  });
  await page.mouse.up();
  await page.waitForFunction(() => vessora.$('fit-notes').textContent !== '', null, { timeout: 30000 });
  assert.deepEqual(calls(page, 'fit_case').map((c) => c.args.file), ['Alpha.gmd']);
  assert.match(await page.textContent('#fit-notes'), /Granulon's loads for this motor are not linked: .+$/);
  assert.equal(await page.evaluate(() => vessora.S.dirty), true);
  assert.equal(await page.evaluate(() => document.querySelectorAll('#view-link img').length), 0);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the send: refused while the case is changed; a case from a request keeps it until saved, and files it once sent', async () => {
  resetShared();
  const page = await open(emptyLists({
    send_to_granulon: () => ({ id: 'vks_0000000000000000000000f1', opened: false }),
    dismiss_case_request: () => null,
  }));
  await showLink(page);
  // A request's case on screen, not saved yet: the send is refused and the request kept.
  await page.evaluate(() => { vessora.S.fromRequest = { id: 'vkq_20261216T100000_0000a1', motor: { name: 'Alpha' }, saved: false }; vessora.setDirty(true); });
  await page.click('#btn-send');
  assert.deepEqual(await dialogText(page), { title: 'Vessora', text: "Save the case first: Granulon records the case's id and revision with what it accepts." });
  await press(page, 'OK');
  assert.equal(calls(page, 'send_to_granulon').length, 0);
  assert.equal(await page.evaluate(() => vessora.S.fromRequest && vessora.S.fromRequest.id), 'vkq_20261216T100000_0000a1');
  // Saved (the real save, into the fixture library), then changed: refused, nothing written.
  assert.ok(await page.evaluate(() => vessora.save(false)));
  assert.equal(await page.inputValue('#sg-reason'), 'Case designed for Alpha (Granulon request vkq_20261216T100000_0000a1)');
  await page.evaluate(() => { vessora.S.design.name = 'Changed'; vessora.changed(); });
  await page.click('#btn-send');
  assert.equal((await dialogText(page)).text, "Save the case first: Granulon records the case's id and revision with what it accepts.");
  await press(page, 'OK');
  assert.equal(calls(page, 'send_to_granulon').length, 0);
  assert.equal(fs.existsSync(path.join(shared, 'Inbox', 'Granulon')), false);
  // Saved again and sent: the request is filed.
  assert.ok(await page.evaluate(() => vessora.save(false)));
  await page.click('#btn-send');
  await page.waitForFunction(() => vessora.S.fromRequest === null);
  assert.equal(await page.textContent('#send-result'),
    'Sent as vks_0000000000000000000000f1. Open the motor in Granulon and accept or decline it on its Case card.');
  assert.deepEqual(calls(page, 'dismiss_case_request').map((c) => c.args), [{ id: 'vkq_20261216T100000_0000a1', file: null }]);
  const sent = calls(page, 'send_to_granulon')[0].args;
  assert.deepEqual(sent.keys, ['grain_od', 'max_pressure', 'grain_length']);
  assert.equal(sent.reason, 'Case designed for Alpha (Granulon request vkq_20261216T100000_0000a1)');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('requests: the badge, the older fold in the singular and plural, an unreadable request without an id', async () => {
  resetShared();
  let list = [];
  const page = await open(emptyLists({ case_requests: () => list }));
  const cases = [
    ['one older', [entry('vkq_20261216T110000_0000a2'), entry('vkq_20261216T100000_0000a1', { older: true })], 1, '1 older request for the same motor'],
    ['two older', [entry('vkq_20261216T120000_0000a3'), entry('vkq_20261216T110000_0000a2', { older: true }),
      entry('vkq_20261216T100000_0000a1', { older: true })], 1, '2 older requests for the same motors'],
    ['unreadable', [entry('', { file: HOSTILE + '.json', request: null, problem: HOSTILE }),
      entry('vkq_20261216T130000_0000a9', { request: null, problem: 'not JSON' })], 0, null],
  ];
  for (const [what, l, badge, fold] of cases) {
    list = l;
    await showLink(page);
    assert.equal(await page.evaluate(() => vessora.$('link-badge').hidden ? 0 : Number(vessora.$('link-badge').textContent)), badge, what);
    assert.equal(await page.evaluate(() => { const s = document.querySelector('#requests-list details.older summary'); return s && s.textContent; }), fold, what);
  }
  const shown = await page.evaluate(() => [...document.querySelectorAll('#requests-list .entry')].map((e) => [e.querySelector('.grow').textContent, [...e.querySelectorAll('button')].map((b) => b.textContent)]));
  assert.deepEqual(shown, [
    [HOSTILE + '.jsonThis request cannot be read: ' + HOSTILE, []],
    ['vkq_20261216T130000_0000a9.jsonThis request cannot be read: not JSON', ['Dismiss']],
  ]);
  // A readable one, and the library's cases for its motor.
  list = [entry('vkq_20261216T100000_0000a1', { cases: [libraryCase()] })];
  await showLink(page);
  assert.equal(await page.textContent('#requests-list .entry .grow'),
    'Alpha, revision 3 (J350) …234567Sent 2026-12-16 10:00:00 UTC by Granulon 0.23.1, from Alpha.gmd. Asks for snap rings and radial screws, to compare, imperial hardware, rated to ' +
    psi(6e6) + '. The library has a case for this motor (Blue 54 rev 2, rated ' + psi(6e6) + '): the design page offers to revise it.');
  assert.equal(await page.getAttribute('#requests-list .entry button', 'class'), 'primary');
  assert.equal(await page.evaluate(() => document.querySelectorAll('#view-link img').length), 0);
  assert.deepEqual(page.errors, []);
  await page.close();
});

// ------------------------------------------------------------------ the Case request view

test('the fixture inbox through the real commands: the request counted and listed, its cases designed, then dismissed, by the file it is listed under', async () => {
  resetShared();
  const ID = 'vkq_20261216T100000_0a1b2c';
  // A name that is not the request's id: the buttons act on the file shown.
  const inbox = path.join(shared, 'Inbox', 'Vessora');
  fs.renameSync(path.join(inbox, ID + '.json'), path.join(inbox, 'Alpha from Granulon.json'));
  const page = await open({ granulon_replies: () => ({ replies: [], unreadable: [] }) });
  await showLink(page);
  assert.equal(await page.textContent('#link-badge'), '1');
  assert.equal(await page.textContent('#requests-list .entry .grow'),
    'Alpha, revision 3 (J350) …234567Sent 2026-12-16 10:00:00 UTC by Granulon 0.23.1, from Alpha.gmd. Asks for snap rings and radial screws, to compare, imperial hardware, rated to ' +
    psi(6e6) + '. ');
  const before = await page.evaluate(() => JSON.stringify(vessora.S.design));
  await page.click('#requests-list button:text-is("Design the case")');
  await page.waitForFunction(() => vessora.S.request && !vessora.request.requestState().designing, null, { timeout: 120000 });
  const shown = await page.evaluate(() => ({
    title: vessora.$('rq-title').textContent,
    status: vessora.$('rq-status').textContent,
    cards: document.querySelectorAll('#rq-cands .cand').length,
    candidates: vessora.S.request.data.candidates.length,
    marked: document.querySelectorAll('#rq-cands .cand.recommended').length,
    recommend: vessora.$('rq-recommend').querySelectorAll('.recommend').length,
    sent: vessora.$('rq-sent').rows.length,
  }));
  assert.equal(shown.title, 'Case for Alpha, revision 3');
  assert.match(shown.status, /^Granulon's loads for this motor are not used: .+ The heat uses the request's burn time and liner exposure\.$/);
  assert.ok(shown.candidates >= 1);
  assert.equal(shown.cards, shown.candidates);
  assert.equal(shown.marked, shown.candidates > 1 ? 1 : 0);
  assert.equal(shown.recommend, shown.candidates > 1 ? 1 : 0);
  assert.equal(shown.sent, 6);
  assert.equal(await page.evaluate(() => JSON.stringify(vessora.S.design)), before);
  await showLink(page);
  await page.click('#requests-list button:text-is("Dismiss")');
  await page.waitForFunction(() => vessora.$('requests-list').textContent === 'No requests waiting.');
  assert.equal(await page.evaluate(() => vessora.$('link-badge').hidden), true);
  assert.ok(fs.existsSync(path.join(inbox, 'done', ID + '.request.json')));
  assert.equal(fs.existsSync(path.join(inbox, 'Alpha from Granulon.json')), false);
  assert.deepEqual(calls(page, 'dismiss_case_request').map((c) => c.args), [{ id: ID, file: 'Alpha from Granulon.json' }]);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the request page: one candidate shows no recommendation; fixes asked once per answer', async () => {
  resetShared();
  let answer = designAnswer([candidate({ reaches: false })]);
  const page = await open(emptyLists({
    design_case_request: () => answer,
    suggest_fixes: () => ({ needed: false }),
  }));
  await page.evaluate(() => vessora.request.openRequest('vkq_20261216T100000_0000a1'));
  assert.equal(await page.textContent('#rq-title'), 'Case for Alpha, revision 3');
  assert.equal(await page.evaluate(() => vessora.$('rq-recommend').children.length), 0);
  assert.equal(await page.evaluate(() => document.querySelectorAll('#rq-cands .cand.recommended, #rq-cands .badge.ok').length), 0);
  await page.evaluate(() => { vessora.request.renderRequest(); vessora.request.renderRequest(); });
  assert.equal(calls(page, 'suggest_fixes').length, 1);
  const sent = await page.evaluate(() => [...document.querySelectorAll('#rq-sent tr')].map((tr) => [...tr.children].map((c) => c.textContent)));
  assert.deepEqual(sent, [
    ['Grains', '2 × ' + inch(0.0445) + ' OD, ' + inch(0.4) + ' end to end'],
    ['Nozzle', 'throat ' + inch(0.012) + ' (' + inch(0.0125) + ' at burnout), exit ' + inch(0.03) + ', 12.0° cone'],
    ['Peak pressure (gauge)', psi(5e6) + ' standard; limit ' + psi(6e6)],
    // Where the candidate's MEOP comes from, worded by the page in its units.
    ['Rate the case to', psi(analysis54.meop) + ' (typed in)'],
    ['Burn', 'J350, 1.85 s, peak thrust 420 lbf'.replace('420 lbf', num(420 / 4.4482216152605, 0) + '\u00a0lbf')],
    ['Liner', 'first exposed at 1.20 s, ' + inch(0.3) + ' from the head end; longest exposed 0.65 s (standard run)'],
  ]);
  assert.equal(await page.textContent('#rq-status'),
    "Granulon's loads for this motor are not used: CaseLoads/gnd_0123456789abcdef01234567.json was not found. The heat uses the request's burn time and liner exposure.");
  // Two: the recommendation and its mark.
  answer = designAnswer([candidate({ mass: 0.75 }), candidate({ label: 'Radial screws with a nozzle carrier', retention: 'screws', mass: 0.8 })]);
  await page.evaluate(() => vessora.request.openRequest('vkq_20261216T100000_0000a1'));
  assert.equal(await page.textContent('#rq-recommend .recommend b'), 'Recommended: Snap rings. ');
  assert.ok((await page.textContent('#rq-recommend .recommend')).includes('Both reach ' + psi(analysis54.meop) + ', and it is 0.11\u00a0lb lighter than the next.'));
  assert.equal(await page.evaluate(() => document.querySelectorAll('#rq-cands .cand.recommended').length), 1);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a candidate is drawn as the Design page draws its case, its caption as text to read', async () => {
  resetShared();
  const page = await open(emptyLists({ design_case_request: () => designAnswer([candidate({ parts: parts54 })]), suggest_fixes: () => ({ needed: false }) }));
  await page.evaluate(() => vessora.request.openRequest('vkq_20261216T100000_0000a1'));
  const shown = await page.evaluate((parts) => {
    const card = document.querySelector('#rq-cands .cand');
    const svg = card.querySelector('svg.case-svg');
    const caption = card.querySelector('.cand-caption');
    const v = { analysis: vessora.S.request.data.candidates[0].analysis, parts };
    return {
      same: svg.outerHTML === vessora.caseSvg(v, { caption: false }).outerHTML,
      metal: svg.querySelectorAll('polygon.metal').length,
      texts: svg.querySelectorAll('text').length,
      caption: caption.textContent,
      words: vessora.caseCaption(v),
      px: parseFloat(getComputedStyle(caption).fontSize),
    };
  }, parts54);
  // Tube, forward and aft closure, each half.
  assert.ok(shown.same);
  assert.ok(shown.metal >= 6, `${shown.metal} metal parts`);
  assert.equal(shown.texts, 0);
  assert.equal(shown.caption, shown.words);
  assert.match(shown.caption, /^Head end ← .+ tube · propellant .+ → nozzle end$/);
  assert.ok(shown.px >= 11, `caption ${shown.px} px`);
  // The Design page's own drawing keeps its caption in the picture.
  assert.equal(await page.evaluate(() => vessora.$('case-svg').querySelector('svg text').textContent), await page.evaluate(() => vessora.caseCaption(vessora.S.answer)));
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a new or opened case starts with its own exchange state, even when the old one is still being read', async () => {
  resetShared();
  const sentCase = 'vsc_0000000000000000000000d1';
  let hold = null;
  const page = await open(emptyLists({
    sent_waiting: async (a) => {
      if (hold) await hold;
      return a.case === sentCase ? [{ id: 'vks_0000000000000000000000f1', revision: 1, created_utc: '2026-12-16T10:00:00Z' }] : [];
    },
  }));
  await page.evaluate((id) => { vessora.S.design.id = id; vessora.S.design.revision = 1; vessora.setDirty(false); }, sentCase);
  await showLink(page);
  assert.equal(await page.textContent('#link-waiting'), 'Sent 2026-12-16 10:00:00 UTC as revision 1; Granulon has not answered yet.');
  // New: nothing of the sent case stands for the new one.
  await page.evaluate(() => vessora.loadTemplate('54mm'));
  assert.equal(await page.textContent('#link-waiting'), '');
  await page.evaluate(() => vessora.apps.renderLink());
  assert.equal(await page.textContent('#link-waiting'), '');
  // The old case's reading comes back after the case was replaced: dropped.
  await page.evaluate((id) => { vessora.S.design.id = id; vessora.S.design.revision = 1; }, sentCase);
  let release;
  hold = new Promise((ok) => { release = ok; });
  const reading = page.evaluate(() => vessora.apps.renderLink());
  await page.waitForFunction(() => true);
  await page.evaluate(() => { const d = structuredClone(vessora.S.design); d.id = null; d.revision = null; vessora.showCase(d, { loads: vessora.S.loads, path: vessora.S.path }); vessora.setDirty(false); });
  release();
  hold = null;
  await reading;
  assert.equal(await page.evaluate(() => vessora.apps.exchangeState().waiting.length), 0);
  assert.equal(await page.textContent('#link-waiting'), '');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('taking a candidate: a dirty case asks first and Cancel keeps it; revising names notes and proof records as they are', async () => {
  resetShared();
  let prior;
  const answer = designAnswer([candidate()], { cases: [libraryCase()] });
  const page = await open(emptyLists({
    design_case_request: () => answer,
    case_by_id: () => ({ design: prior, path: '/cases/a.vcase' }),
    suggest_fixes: () => ({ needed: false }),
  }));
  await page.evaluate(() => vessora.request.openRequest('vkq_20261216T100000_0000a1'));
  await page.evaluate(() => { vessora.S.design.name = 'Unsaved work'; vessora.changed(); });
  await page.click('#rq-cands button:text-is("Use this case")');
  assert.equal((await dialogText(page)).title, 'Save changes?');
  await press(page, 'Cancel');
  assert.equal(await page.evaluate(() => [vessora.S.design.name, vessora.S.dirty, vessora.S.fromRequest]).then(JSON.stringify), JSON.stringify(['Unsaved work', true, null]));
  await page.evaluate(() => vessora.setDirty(false));
  const cases = [
    ['one record, no notes', { notes: '', proofs: [{ revision: 2, date: '2026-01-01', pressure: 9e6, hold_s: 60, passed: true, notes: '' }] },
      'Saving will replace the hardware of "Blue 54" (revision 2) with this design. Its id, name and 1 proof record are kept. A proof record counts only for the revision it was made on: the revised case needs its own proof test.'],
    ['notes, no records', { notes: 'Flown twice.', proofs: [] },
      'Saving will replace the hardware of "Blue 54" (revision 2) with this design. Its id, name, notes are kept.'],
  ];
  for (const [what, over, text] of cases) {
    prior = { ...design54, id: 'vsc_00000000000000000000aa01', revision: 2, name: 'Blue 54', ...over };
    await page.selectOption('#rq-cands select.revise', '0');
    assert.deepEqual(await dialogText(page), { title: 'Revise Blue 54?', text }, what);
    await press(page, 'Cancel');
  }
  await page.selectOption('#rq-cands select.revise', '0');
  await dialogText(page);
  await press(page, 'Revise');
  await page.waitForFunction(() => vessora.S.fromRequest !== null);
  const took = await page.evaluate(() => [vessora.S.design.id, vessora.S.design.revision, vessora.S.design.name, vessora.S.design.notes, vessora.S.design.proofs.length, vessora.S.dirty, vessora.currentView(), vessora.S.fromRequest.id]);
  assert.deepEqual(took, ['vsc_00000000000000000000aa01', 2, 'Blue 54', 'Flown twice.', 0, true, 'design', 'vkq_20261216T100000_0000a1']);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a fit keeps an edit made while it travels; a followed link opens the request and leaves the case alone', async () => {
  resetShared();
  let release;
  const page = await open(emptyLists({
    fit_case: async () => {
      await new Promise((ok) => { release = ok; });
      return { design: design54, loads: null, notes: [], loads_problem: '', offer_bore: false };
    },
    take_link: () => ({ kind: 'case-request', id: 'vkq_20261216T100000_0000a1' }),
    design_case_request: () => designAnswer([candidate()]),
  }));
  await page.evaluate(() => { vessora.apps.fitTo('Alpha.gmd'); });
  while (!release) await new Promise((ok) => setTimeout(ok, 20));
  await page.evaluate(() => { vessora.S.design.name = 'Typed meanwhile'; vessora.changed(); });
  release();
  await page.waitForFunction(() => document.getElementById('status').textContent ===
    'The design changed while the case was being fitted, so the fit was not applied. Fit it again.');
  assert.equal(await page.textContent('#fit-notes'), '');
  assert.equal(await page.evaluate(() => vessora.S.design.name), 'Typed meanwhile');
  const before = await page.evaluate(() => JSON.stringify(vessora.S.design));
  await page.evaluate(() => vessora.request.followLink());
  assert.equal(await page.evaluate(() => vessora.$('view-request').hidden), false);
  assert.equal(await page.textContent('#rq-title'), 'Case for Alpha, revision 3');
  assert.equal(await page.evaluate(() => JSON.stringify(vessora.S.design)), before);
  assert.deepEqual(page.errors, []);
  await page.close();
});

// ------------------------------------------------------------------ pictures

// What every view shows of the case on screen, view by view: its text and
// its fields, once the drawing has come to rest; the Case request view holds
// the request, not the case, and is left out.
async function everyView(page) {
  const views = await page.evaluate(() => [...document.querySelectorAll('section.view')].map((s) => s.id.slice(5)).filter((v) => v !== 'request'));
  const out = { frame: null };
  for (const v of views) {
    await page.evaluate(async (v) => {
      vessora.showView(v);
      if (v === 'link') {
        await vessora.apps.renderLink();
        await vessora.apps.renderRequests();
      }
    }, v);
    // The Failure page draws its hole stretch once the stress map is in.
    if (v === 'failure') {
      await page.waitForFunction(() => {
        const S = vessora.S;
        return (S.stress && S.stress.answer === S.answer) || (S.stressFailed && S.stressFailed.answer === S.answer);
      }, null, { timeout: 60000 });
    }
    let last = null;
    for (let i = 0; i < 50; i++) {
      await new Promise((done) => setTimeout(done, 150));
      const now = await page.evaluate((v) => {
        const s = document.getElementById('view-' + v);
        const fields = [...s.querySelectorAll('input, select, textarea')].map((f) =>
          (f.id || f.name || f.title) + '=' + (f.type === 'checkbox' ? f.checked : f.value));
        return JSON.stringify({ text: s.innerText, fields });
      }, v);
      // At rest: no analysis under way, and a stress map asked for is in.
      const rest = await page.evaluate(() => {
        const S = vessora.S;
        const mapIn = S.stressAskedFor !== S.answer || (S.stress && S.stress.answer === S.answer) || (S.stressFailed && S.stressFailed.answer === S.answer);
        return !vessora.analysing && mapIn;
      });
      if (now === last && rest) break;
      last = now;
    }
    out[v] = JSON.parse(last);
  }
  out.frame = await page.evaluate(() => ({
    title: document.title, name: vessora.$('case-name').value, id: vessora.$('case-id').textContent, status: vessora.$('status').textContent,
    error: vessora.$('error').hidden ? '' : vessora.$('error').textContent,
    state: JSON.stringify([vessora.S.design, vessora.S.loads, vessora.S.path, vessora.S.dirty, vessora.S.undo, vessora.S.fixes && vessora.S.fixes.data,
      vessora.S.link, vessora.S.fromRequest, vessora.S.stressAt]),
  }));
  return out;
}

test('a case put on screen after work on another reads in every view as the page does at a fresh start', async () => {
  resetShared();
  const page0 = await open();
  const d29 = await presetDesign(page0, '29mm');
  const a29 = await page0.evaluate((d) => window.__VESSORA__.invoke('analyze_case', { design: d, loads: null }), d29);
  await page0.close();
  const answers = () => emptyLists({
    design_case_request: () => designAnswer([candidate({ label: 'Screws', retention: 'screws', design: d29, analysis: a29.analysis })]),
    suggest_fixes: () => ({ needed: false }),
    send_to_granulon: () => ({ id: 'vks_0000000000000000000000f1', opened: false }),
    dismiss_case_request: () => null,
  });
  const page = await open(answers());
  // A request's case taken, saved and sent; then the fields of its other
  // pages typed in, as a user working on it would.
  await page.evaluate(() => vessora.request.openRequest('vkq_20261216T100000_0000a1'));
  await page.click('#rq-cands button:text-is("Use this case")');
  await page.waitForFunction(() => vessora.S.fromRequest !== null && !vessora.analysing);
  assert.ok(await page.evaluate(() => vessora.save(false)));
  assert.match(await page.textContent('#status'), /^Saved rev 1 to .*\.vcase\. Send it to Granulon from the Kestrel Forge apps page\.$/);
  await showLink(page);
  assert.equal(await page.inputValue('#sg-reason'), 'Case designed for Alpha (Granulon request vkq_20261216T100000_0000a1)');
  await page.uncheck('#sg-len');
  await page.click('#btn-send');
  await page.waitForFunction(() => vessora.S.fromRequest === null);
  await page.fill('#fit-spacer', '0.25');
  for (const [view, fields] of [['design', { '#fit-grain': '5' }], ['proof', { '#pr-p': '1500', '#pr-hold': '90', '#pr-notes': 'Held.' }], ['parts', { '#export-qty': '3' }]]) {
    await page.evaluate((v) => vessora.showView(v), view);
    for (const [f, v] of Object.entries(fields)) await page.fill(f, v);
    if (view === 'proof') await page.selectOption('#pr-pass', 'false');
  }
  await page.evaluate(() => vessora.stress.setStressAt('custom', 5e6, false));
  // New 54 mm, as the user picks it.
  await page.evaluate(() => vessora.showView('design'));
  await page.click('#btn-new');
  await page.click('#new-presets button:text-is("54 mm")');
  await page.waitForFunction(() => vessora.S.design.tube.od > 0.05 && !vessora.analysing);
  const worked = await everyView(page);
  const fresh = await everyView(await open(answers()));
  for (const v of Object.keys(fresh)) assert.deepEqual(worked[v], fresh[v], v);
  assert.deepEqual(page.errors, []);
  await page.close();
});

// At the window's least size every page's titles read whole (none cut with
// an ellipsis or clipped), and the Design view shows its verdict and rating
// above the inputs. Each page is written to the shots folder to be looked at.
test('at the least window size, 1024 × 680, every page\'s titles read whole and the verdict shows first', async () => {
  resetShared();
  for (const scheme of ['light', 'dark']) {
    const page = await open(emptyLists({
      design_case_request: () => designAnswer([candidate(), candidate({ label: 'Screws', retention: 'screws' })]),
      suggest_fixes: () => ({ needed: false }),
    }), { scheme, width: 1024, height: 680 });
    await page.evaluate(() => document.fonts.ready);
    const cut = () => page.evaluate(() => [...document.querySelectorAll(
      'section.view:not([hidden]) :is(.stepchip .step-t, .stephead .step-t, .card-head h3, .card-head h4, h2), button.nav')]
      .filter((e) => e.getClientRects().length > 0)
      .filter((e) => e.scrollWidth > e.clientWidth + 1 || e.scrollHeight > e.clientHeight + 1)
      .map((e) => e.textContent.trim()));
    const verdict = await page.evaluate(() => {
      const v = vessora.$('verdict').getBoundingClientRect();
      const tube = vessora.$('tube-card').getBoundingClientRect();
      return { top: v.top, bottom: v.bottom, aboveInputs: v.bottom <= tube.top };
    });
    assert.ok(verdict.aboveInputs && verdict.bottom <= 680, scheme + ': the verdict at ' + JSON.stringify(verdict));
    const views = ['design', 'closures', 'heat', 'failure', 'proof', 'parts', 'link', 'help'];
    for (const v of views) {
      await page.evaluate((v) => vessora.showView(v), v);
      await page.waitForTimeout(v === 'closures' ? 2500 : 500);
      assert.deepEqual(await cut(), [], scheme + ' ' + v);
      await page.screenshot({ path: path.join(SHOTS, `least-size-${v}-${scheme}.png`) });
    }
    await page.evaluate(() => vessora.request.openRequest('vkq_20261216T100000_0000a1'));
    await page.waitForTimeout(500);
    assert.deepEqual(await cut(), [], scheme + ' request');
    await page.screenshot({ path: path.join(SHOTS, `least-size-request-${scheme}.png`) });
    // The EPDM liner page, with the 98 mm case lined in EPDM.
    await page.evaluate(async () => {
      const d = await vessora.invoke('template', { preset: '98mm', hardware: 'imperial' });
      const defs = await vessora.invoke('epdm_defaults', {});
      d.liner.material = 'epdm';
      d.liner.epdm = structuredClone(defs.liner);
      vessora.showCase(d);
      vessora.setDirty(false);
      await vessora.run();
      vessora.showView('epdm');
    });
    await page.waitForTimeout(800);
    assert.deepEqual(await cut(), [], scheme + ' epdm');
    await page.screenshot({ path: path.join(SHOTS, `least-size-epdm-${scheme}.png`) });
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

test('both views light and dark, every list read by the real commands from the fixture shared folder', async () => {
  resetShared();
  const lists = {};
  fs.mkdirSync(SHOTS, { recursive: true });
  for (const scheme of ['light', 'dark']) {
    const page = await open(lists, { scheme, height: 2600 });
    await showLink(page);
    await page.screenshot({ path: path.join(SHOTS, `link-${scheme}.png`), fullPage: true });
    await page.evaluate(() => vessora.request.openRequest('vkq_20261216T100000_0a1b2c'));
    await page.screenshot({ path: path.join(SHOTS, `request-${scheme}.png`), fullPage: true });
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

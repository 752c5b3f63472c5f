// The Proof page: the hydrostatic proof test's pressure and procedure, the
// record of tests done, and Quellbank's firings of the case graded against
// its rating. The procedure's Markdown is built as elements, never markup.

import { alertBox } from '../frame/dialogs.js';
import { $, el, on, resetFields } from '../frame/dom.js';
import { save } from '../frame/files.js';
import { changed } from '../frame/loop.js';
import { currentView, stepBar } from '../frame/page.js';
import { errText, invoke } from '../frame/shell.js';
import { say } from '../frame/status.js';
import { fmt, fq, fqu, fromDisp, setInput, U, userText } from '../frame/units.js';
import { S } from '../state.js';
import { checkRows, exportArgs, failingChecks, labelBadge, md, proofTile, proofWords, tile, unprovable, unreadableBox } from '../widgets.js';

export const id = 'proof';
export const title = 'Proof page';

export const steps = {
  bar: 'proof-stepbar',
  prefix: 'proof-step',
  label: "The four steps to a proof-tested case, and Quellbank's firings of it",
  open: [1, 3],
  words: 'proof',
  facts: () => proofStepFacts(),
};

export function bind() {
  on('btn-proof-add', 'click', addProofRecord);
  on('btn-proof-md', 'click', saveProcedure);
  on('proof-save', 'click', () => save(false));
}

export function render() {
  if (currentView() === 'proof') renderProof();
}

export function shown() {
  renderFirings();
}

export function focus() {
  if (currentView() === 'proof') renderFirings();
}

export function dirtied() {
  renderProofSteps();
}

// Another case: the record being typed was for the one before.
export function fresh() {
  resetFields('pr-date', 'pr-p', 'pr-hold', 'pr-pass', 'pr-notes');
}

// A proof-test record, added to the design.
export function addProofRecord() {
  if (S.answer && unprovable(S.answer.analysis)) {
    say('This case is rated 0, so it cannot be proof tested: change the design until every part holds pressure.');
    return;
  }
  const t = $('pr-p').value.trim();
  const p = t === '' ? NaN : fromDisp('pressure', Number(t));
  if (!(p > 0)) {
    say('Enter the pressure held.');
    return;
  }
  if (S.design.revision == null) {
    say('Save the case first, so the test records which revision was proofed.');
    return;
  }
  const hold = Number($('pr-hold') ? $('pr-hold').value : NaN);
  (S.design.proofs = S.design.proofs || []).push({
    revision: S.design.revision,
    date: $('pr-date') ? $('pr-date').value : '',
    pressure: p,
    hold_s: Number.isFinite(hold) ? hold : 0,
    passed: $('pr-pass') ? $('pr-pass').value === 'true' : false,
    notes: $('pr-notes') ? $('pr-notes').value : '',
  });
  if ($('pr-notes')) $('pr-notes').value = '';
  changed();
}

// The firings Quellbank recorded of this case; null until read, and while
// the case has no id.
let firingsCount = null;

function proofOf(v) {
  return (v && v.analysis && v.analysis.proof) || {};
}

export function renderProof() {
  const v = S.answer;
  if (!v || !v.analysis || !S.design) return;
  const pr = proofOf(v);
  const p = U('pressure').u;
  const tested = !!(v.interface && v.interface.proof_tested);
  const none = unprovable(v.analysis);
  $('proof-tiles').replaceChildren(
    proofTile(v.analysis, proofWords(v.analysis), 'hero'),
    tile('Hold', fmt(pr.hold_s, 0), 's', 'no pump strokes'),
    none ? tile('Gauge range', '–', null, 'no proof pressure') : tile('Gauge range', '0–' + fq('pressure', pr.gauge_range), p, '1.5–2× proof'),
    tested ? tile('Status', 'Tested', null, 'passed at this revision', 'ok') : tile('Status', 'Not tested', null, 'record a passed test'));
  // The procedure's file keeps its text; on screen it reads in the user's units.
  $('proof-doc').replaceChildren(...md(userText(v.procedure)));
  $('proof-checks').replaceChildren(...checkRows(pr.checks || [], null));
  const records = S.design.proofs || [];
  $('proof-records').replaceChildren(...records.slice().reverse().map((r) => el('div', { class: 'entry' },
    el('div', { class: 'grow' },
      el('b', {}, r.date + ': ' + (r.passed ? 'passed' : 'FAILED') + ' at ' + fqu('pressure', r.pressure) + ' for ' + fmt(r.hold_s, 0) + ' s'),
      ' · revision ' + r.revision + (r.revision !== S.design.revision ? ' (an earlier revision)' : ''),
      r.notes ? el('div', { class: 'muted small' }, r.notes) : null),
    el('button', { class: 'small', title: 'Remove this record.', onclick: () => removeProofRecord(r) }, 'Remove'))));
  if ($('pr-p').value === '' && !none) setInput($('pr-p'), 'pressure', pr.pressure);
  if ($('pr-date').value === '') $('pr-date').value = new Date().toISOString().slice(0, 10);
  renderProofSteps();
}

// Removes that very record, if the case on screen still holds it.
function removeProofRecord(r) {
  const list = S.design && S.design.proofs;
  const i = list ? list.indexOf(r) : -1;
  if (i < 0) return;
  list.splice(i, 1);
  changed();
}

export function proofStepFacts() {
  const v = S.answer;
  const pr = proofOf(v);
  const d = S.design || {};
  const revision = d.revision == null ? null : d.revision;
  const records = d.proofs || [];
  const saved = d.id != null;
  return {
    pressure: fqu('pressure', pr.pressure),
    hold: fmt(pr.hold_s, 0),
    belowMeop: !!pr.below_meop,
    unprovable: unprovable(v && v.analysis),
    fails: failingChecks(pr.checks).length,
    records: records.length,
    passed: records.filter((r) => r.passed && revision != null && r.revision === revision).length,
    saved,
    dirty: !!S.dirty,
    revision,
    tested: !!(v && v.interface && v.interface.proof_tested),
    firings: saved ? firingsCount : null,
  };
}

export function renderProofSteps() {
  const proofSteps = stepBar('proof');
  if (!proofSteps || !S.answer || !S.answer.analysis) return;
  const f = proofStepFacts();
  $('proof-state').textContent = f.tested && !f.dirty
    ? 'Revision ' + f.revision + ' is saved as proof tested.'
    : f.passed > 0
      ? 'A passed test of this revision is recorded. Save the case to mark it proof tested.'
      : 'No passed test of this revision is recorded yet.';
  $('proof-save').disabled = f.saved && !f.dirty;
  proofSteps.refresh();
}

function firingBadges(f) {
  const out = [];
  if (!f.measured) {
    const simulated = f.provenance === 'synthetic' || f.provenance === 'simulated';
    out.push(labelBadge(simulated ? 'simulated' : 'not measured', null,
      'Quellbank marks this record "' + (f.provenance || 'not stated') + '": it is not a measurement, and it is not graded.'));
  }
  if (f.over === true) out.push(labelBadge('over MEOP', 'warn', f.grade_basis));
  if (f.measured && f.over == null) out.push(labelBadge('not graded', null, f.grade_basis));
  if (f.caution) out.push(labelBadge('above a rating on file', 'warn', f.caution));
  if (f.matched_by === 'motor_design') {
    out.push(labelBadge("by the motor's link", null,
      'This record names no case. It is listed because the motor design published with it is linked to this case.'));
  }
  return out.flatMap((b, i) => (i ? [' ', b] : [b]));
}

function firingRow(f) {
  let wall = 'no case thermocouple';
  if (f.case_temp_peak != null) {
    wall = fqu('temp', f.case_temp_peak);
    if (f.case_temp_t != null) wall += ' at ' + fmt(f.case_temp_t, 1) + ' s' + (f.case_temp_from_ignition ? '' : ' (from recording start)');
  }
  return el('tr', { class: f.over === true ? 'fail' : f.measured ? null : 'simulated' },
    el('td', {}, f.date),
    el('td', {}, el('span', { class: 'mono', title: f.test_id }, f.test_number || String(f.test_id).slice(0, 12))),
    el('td', { class: 'num' }, f.case_revision == null ? '–' : String(f.case_revision)),
    el('td', { class: 'num' }, f.peak_gauge == null ? '–' : fqu('pressure', f.peak_gauge)),
    el('td', {}, wall),
    el('td', {}, firingBadges(f)));
}

// Quellbank's firings of the case on screen, graded against its rating.
export async function renderFirings() {
  const box = $('firings');
  if (!box) return;
  const d = S.design;
  if (!d || d.id == null) {
    box.replaceChildren(el('p', { class: 'muted' }, 'Save the case first: Quellbank records firings against its id.'));
    firingsCount = null;
    renderProofSteps();
    return;
  }
  const face = (S.answer && S.answer.interface) || {};
  const key = { id: d.id, revision: d.revision == null ? null : d.revision, meop: face.meop == null ? null : face.meop, meop_provenance: face.meop_provenance || '' };
  let r;
  try {
    r = await invoke('firings', { case: key });
  } catch (e) {
    box.replaceChildren(el('p', { class: 'warn-text' }, errText(e)));
    return;
  }
  // Another case came on screen meanwhile: its own firings, not these.
  if (!S.design || S.design.id !== key.id) return renderFirings();
  const firings = r.firings || [];
  firingsCount = firings.length;
  renderProofSteps();
  const more = unreadableBox(r.unreadable, 'firing record(s) of this case');
  const unreadable = more ? [more] : [];
  if (firings.length === 0) {
    box.replaceChildren(el('p', { class: 'muted' },
      'No Quellbank firing of this case yet. Quellbank records the case a motor design is linked to: link this case to the motor in Granulon before the firing is armed.'),
    ...unreadable);
    return;
  }
  box.replaceChildren(
    el('table', { class: 'checks' },
      el('tr', {}, ['Date', 'Test', 'Rev', 'Peak (gauge)', 'Case wall peak', ''].map((h) => el('th', {}, h))),
      firings.map(firingRow)),
    ...unreadable);
}

export async function saveProcedure() {
  try {
    await invoke('export_one', { ...exportArgs(), kind: 'proof_md' });
  } catch (e) {
    alertBox(e);
  }
}

// How many firings of the case on screen Quellbank recorded: null until read.
export function firingsKnown() {
  return firingsCount;
}

// For the page's tests: a count as if read.
export function knowFirings(n) {
  firingsCount = n;
}

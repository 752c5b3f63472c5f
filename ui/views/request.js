// The Case request view: one of Granulon's case requests, the candidate
// cases designed and analysed for it side by side with the one recommended,
// and taking one (or one of its fixes) to the Design view as a new case or
// as the next revision of a library case.

import { caseCaption, caseSvg } from '../case-drawing.js';
import { alertBox, askBox } from '../frame/dialogs.js';
import { $, el, on } from '../frame/dom.js';
import { settleUnsaved, showCase } from '../frame/files.js';
import { run } from '../frame/loop.js';
import { setDirty, showView, stepBar } from '../frame/page.js';
import { errText, invoke, listen } from '../frame/shell.js';
import { fmt, fqu, fromDisp, setInput, userJoin } from '../frame/units.js';
import { work } from '../frame/work.js';
import { matName, S } from '../state.js';
import { fixList, helpLink, labelBadge, meopOrigin, meopWords, proofWords, ratingBits, retentionKnown, retentionWords, unverifiedBadge } from '../widgets.js';

export const id = 'request';
export const title = 'Case request view';

// What this view does for the others (frame/work.js).
export const provides = { openRequest };

export const steps = {
  bar: 'request-stepbar',
  prefix: 'request-step',
  label: "The three steps from Granulon's request to a case to build",
  open: [1, 3],
  words: 'request',
  facts: () => requestStepFacts(),
};

export function bind() {
  on('rq-again', 'click', () => {
    if (S.request) openRequest(S.request.id, rqWants());
  });
}

// A vessora:// link to a request opens it, at start and while the program runs.
export function started() {
  listen('vessora-link', () => followLink()).catch(() => {});
  followLink();
}

export function units() {
  if ($('view-request') && !$('view-request').hidden) renderRequest();
}

const RQS = { designing: false, problem: '', shown: false, asked: 0 };

// `file` is the inbox file the request was listed from (none: the one its id
// names, as a link gives it); designing it again keeps the one shown.
export async function openRequest(id, wants, file) {
  if (file === undefined) file = S.request && S.request.id === id ? S.request.file : null;
  const asked = ++RQS.asked;
  showView('request');
  $('rq-status').textContent = 'Designing… (a few seconds for each case)';
  RQS.designing = true;
  $('rq-recommend').replaceChildren();
  $('rq-cands').replaceChildren();
  if (!wants) {
    $('rq-sent').replaceChildren();
    $('rq-title').textContent = 'Case request';
    RQS.shown = false;
  }
  renderRequestSteps();
  let data;
  try {
    data = await invoke('design_case_request', { id, wants: wants || null, file: file || null });
  } catch (e) {
    if (asked !== RQS.asked) return;
    RQS.designing = false;
    RQS.problem = errText(e);
    $('rq-status').textContent = RQS.problem;
    renderRequestSteps();
    return;
  }
  // Only the newest request asked for is drawn.
  if (asked !== RQS.asked) return;
  S.request = { id, file, data };
  RQS.designing = false;
  renderRequest();
  $('rq-status').textContent = data.loads
    ? ''
    : "Granulon's loads for this motor are not used: " + (data.loads_problem || 'they were not found.') +
      " The heat uses the request's burn time and liner exposure.";
}

export function rqWants() {
  const t = $('rq-spacer').value.trim();
  const x = t === '' ? NaN : Number(t);
  return {
    retention: $('rq-retention').value,
    material: '6061-T6',
    hardware: $('rq-hardware').value,
    spacer_allowance: Number.isFinite(x) ? fromDisp('len', x) : 0,
    rate_for: $('rq-rate').value,
  };
}

// A request's absolute pressure as gauge, in display units.
function gaugeText(v, ambient) {
  return v == null ? '–' : fqu('pressure', v - ambient);
}

function sentRows(r, first) {
  const col = r.column || {};
  const noz = r.nozzle || {};
  const p = r.pressure || {};
  const perf = r.performance || {};
  const liner = r.liner || {};
  const amb = p.ambient_pa == null ? 101325 : p.ambient_pa;
  const count = col.grains && col.grains.length ? col.grains.length : col.grain_count;
  const ex = liner.erosive || liner.standard;
  const which = liner.erosive ? 'erosive' + (p.erosive_method ? ', ' + p.erosive_method : '') : 'standard';
  return [
    ['Grains', count + ' × ' + fqu('len', col.grain_od) + ' OD, ' + fqu('len', col.stack_length) + ' end to end' + (col.end_burner ? ', end burner' : '')],
    ['Nozzle', 'throat ' + fqu('len', noz.throat_d) +
      (noz.throat_d_end != null && noz.throat_d_end > noz.throat_d * 1.0001 ? ' (' + fqu('len', noz.throat_d_end) + ' at burnout)' : '') +
      ', exit ' + fqu('len', noz.exit_d) + ', ' + (noz.div_half_angle != null ? fmt(noz.div_half_angle, 1) + '° cone' : 'ideal (bell) exit')],
    ['Peak pressure (gauge)', gaugeText(p.peak_standard, amb) + ' standard' +
      (p.peak_erosive != null ? ', ' + gaugeText(p.peak_erosive, amb) + ' erosive' : '') + '; limit ' + gaugeText(p.limit, amb)],
    ['Rate the case to', first
      ? fqu('pressure', first.target) + ' (' + (first.analysis ? meopOrigin(first.analysis) : first.target_basis) + ')'
      : userJoin(fqu('pressure', p.meop_target) + ' (', p.meop_target_basis, ')')],
    ['Burn', (perf.designation || '–') + ', ' + fmt(perf.burn_time, 2) + ' s, peak thrust ' + fqu('force', perf.peak_thrust)],
    ['Liner', ex
      ? 'first exposed at ' + fmt(ex.first_exposed_t, 2) + ' s, ' + fqu('len', ex.first_exposed_z) + ' from the head end; longest exposed ' +
        fmt(ex.longest_exposed_s, 2) + ' s (' + which + ' run)'
      : 'no liner data'],
  ];
}

function capitalise(t) {
  return t ? t.charAt(0).toUpperCase() + t.slice(1) : t;
}

function recommendReason(rec, cands) {
  const c = cands[rec.index];
  const target = fqu('pressure', c.target);
  const many = cands.length - 1 > 1;
  const other = cands.find((x, i) => i !== rec.index);
  switch (rec.why) {
    case 'only_one':
      return 'it is the only one that reaches ' + target + '.';
    case 'carrier':
      return 'both bolted layouts reach ' + target + "; in the carrier only graphite meets the exhaust, where the insert nozzle's aluminium exit cone is in it.";
    case 'lighter':
      return (many ? 'they' : 'both') + ' reach ' + target + ', and it is ' + fqu('mass', rec.mass_saved) + ' lighter than the next.';
    case 'fewer_operations':
      return (many ? 'they' : 'both') + ' reach ' + target + ' at about the same mass, and it needs fewer machining operations (' +
        c.operations + ' against ' + other.operations + ').';
    case 'closest':
      return (many ? 'none' : 'neither') + ' reaches ' + target + '; it comes closest (' + fqu('pressure', c.analysis.rating.meop) + ').';
    default:
      return '';
  }
}

// The recommended candidate's index when it is to be shown: only with more
// than one candidate.
function shownRecommendation(d) {
  const n = (d.candidates || []).length;
  const rec = d.recommended;
  return rec && n > 1 && rec.index < n ? rec : null;
}

export function renderRequest() {
  const q = S.request;
  if (!q || !q.data) return;
  RQS.problem = '';
  RQS.shown = true;
  const d = q.data;
  const r = d.request || {};
  const m = r.motor || {};
  const cands = d.candidates || [];
  $('rq-title').textContent = 'Case for ' + (m.name || m.id) + ', revision ' + m.revision;
  $('rq-sent').replaceChildren(...sentRows(r, cands[0]).map(([k, v]) => el('tr', {}, el('td', {}, k), el('td', {}, v))));
  const w = d.wants || {};
  $('rq-retention').value = retentionKnown(w.retention) ? w.retention : 'compare';
  $('rq-hardware').value = w.hardware === 'metric' ? 'metric' : 'imperial';
  setInput($('rq-spacer'), 'len', w.spacer_allowance || 0);
  $('rq-rate').value = w.rate_for === 'peak' ? 'peak' : 'limit';
  const rec = shownRecommendation(d);
  const recBox = [];
  if (rec) {
    recBox.push(el('div', { class: 'card recommend' },
      el('b', {}, 'Recommended: ' + cands[rec.index].label + '. '), capitalise(recommendReason(rec, cands)),
      el('div', { class: 'muted small' }, 'Snap rings need two internal grooves cut on a lathe and no holes. A bolted case needs radial holes drilled through the tube and matching holes in each closure, and is easier to make without a lathe.')));
  }
  if ((d.skipped || []).length) {
    recBox.push(el('div', { class: 'card skipped' }, d.skipped.map((t) => el('div', { class: 'small' }, 'Not designed. ' + t))));
  }
  $('rq-recommend').replaceChildren(...recBox);
  $('rq-cands').replaceChildren(...cands.map((c, i) => candidateCard(c, !!rec && rec.index === i, q)));
  renderRequestSteps();
}

function thrustText(c) {
  const a = c.analysis || {};
  const t = a.forward && a.forward.layout ? a.forward.layout.thrust : null;
  if (!t) return 'none';
  const what = t.kind === 'boss'
    ? 'Ø' + fqu('len', t.od) + ' boss inside the snap ring'
    : 'flange Ø' + fqu('len', t.od) + ' × ' + fqu('len', t.thickness);
  let least = null;
  for (const k of thrustChecks(c)) if (least === null || k.margin < least.margin) least = k;
  return what + '; ' + fqu('force', c.forward_thrust) + ' at the target' +
    (least ? ', least margin ' + fmt(least.margin * 100, 0) + '% (' + String(least.name).toLowerCase() + ')' : '');
}

function thrustChecks(c) {
  return ((c.analysis && c.analysis.checks) || []).filter((k) => String(k.id).startsWith('fwd.thrust.'));
}

function candidateCard(c, recommended, q) {
  const a = c.analysis || {};
  const d = c.design || {};
  const r = a.rating || {};
  const req = q.data.request || {};
  const col = req.column || {};
  const tube = d.tube || {};
  const liner = d.liner || {};
  const margin = c.margin;
  const pm = col.propellant_mass;
  const fallback = [a.forward, a.aft].some((e) => e && e.screws && e.screws.fallback);
  const row = (k, v, cls) => el('tr', { class: cls || null }, el('td', {}, k), el('td', {}, v));
  const rows = [
    row('Tube', (tube.stock ? c.tube || tube.stock : 'standard size, order or machine') + ': ' + fqu('len', tube.od) + ' × ' +
      fqu('len', tube.wall) + ' wall, ' + matName(tube.material)),
    row('Liner', fqu('len', liner.thickness) + ' ' + matName(liner.material) + ', bore ' + fqu('len', a.bore_d) +
      (c.offer_bore ? ' (the grain is ' + fqu('len', a.bore_d - col.grain_od) + ' smaller: the bore is offered back to Granulon)' : '')),
    row('Total length', fqu('len', tube.length) + ' tube; propellant space ' + fqu('len', a.grain_length)),
    row('Aft closure', c.aft || '–'),
    row('Mass', fqu('mass', c.mass) + ' empty (tube, closures, nozzle and liner)' +
      (pm > 0 ? '; ' + fqu('mass', c.mass + pm) + ' with the propellant' : '')),
    row('Rated', [fqu('pressure', r.meop) + ' against the ' + fqu('pressure', c.target) + ' MEOP (' + (margin >= 0 ? '+' : '') +
      fmt(margin * 100, 0) + '%) ', unverifiedBadge(r.unverified, 'The rating rests on a value that is not verified'),
    el('div', { class: 'muted small' }, 'MEOP: ' + (c.analysis ? meopWords(c.analysis) : c.target_basis) + '.' + (Math.abs(c.requested - c.target) > 1
      ? userJoin(' The request asked for ' + fqu('pressure', c.requested) + ' (', c.requested_basis, '); the case is held to the higher.')
      : ''))], c.reaches ? 'pass' : 'fail'),
    row('Governing', c.governing + ': it sets the rating, ' + fmt(Math.abs(margin) * 100, 0) + '% ' + (margin >= 0 ? 'over' : 'under') + ' the MEOP'),
    a.proof && a.proof.below_meop
      ? row('Proof', fqu('pressure', a.proof.pressure) + ' (' + proofWords(a) + ') is below the MEOP: a proof at this pressure does not show the case holds what the motor makes.', 'fail')
      : null,
    row('Wall temperature', c.wall_burnout == null ? '–' : fqu('temp', c.wall_burnout) + ' at burnout, ' + fqu('temp', c.wall_peak) +
      ' peak as the heat soaks through (limit ' + fqu('temp', r.temperature) + ')', c.wall_peak > r.temperature ? 'fail' : null),
    row('Thrust ring', thrustText(c), thrustChecks(c).some((k) => !k.pass && !k.advisory) ? 'fail' : null),
    row(c.retention === 'snap_ring' ? 'Rings' : 'Screws',
      (c.hardware || []).map((h) => el('div', { class: h.includes('fallback pattern') ? 'warn-text' : null }, h)), fallback ? 'fail' : null),
    row('Making it', c.making),
  ];
  const notes = [...(c.notes || []), ...(a.warnings || [])];
  return el('div', { class: 'card cand' + (recommended ? ' recommended' : '') },
    el('div', { class: 'card-head' }, el('h3', {}, c.label),
      recommended ? labelBadge('Recommended', 'ok', 'The case Vessora recommends; the reason is above.') : null),
    // The candidate drawn as the Design page draws its case; at half that
    // width its caption would be too small to read, so it is text below.
    caseSvg({ analysis: a, parts: c.parts || [] }, { caption: false }),
    el('div', { class: 'muted small cand-caption' }, caseCaption({ analysis: a })),
    el('table', { class: 'kv' }, rows),
    (c.warnings || []).map((t) => el('div', { class: 'warn small' }, t)),
    el('details', { class: 'small' },
      el('summary', { title: 'How this case was fitted, and its nozzle.' }, 'Notes (' + notes.length + ')'),
      notes.map((t) => el('div', { class: 'muted' }, t))),
    c.reaches ? null : candidateFixes(c, q),
    el('div', { class: 'row' },
      el('button', {
        class: 'primary',
        title: 'Open this case on the Design page as a new case, linked to the motor. Save it to put it in the case library.',
        onclick: () => useCandidate(c, null, null, q),
      }, 'Use this case'),
      reviseSelect(c, q)));
}

// A candidate's fixes are asked once per answer: the candidate object keeps
// them, and the newest box drawn for it shows them when they come.
function candidateFixes(c, q) {
  const list = el('div');
  const box = el('div', { class: 'fixes' }, el('h4', { class: 'fixes-head' }, 'Suggested fixes ', helpLink('help-fixes', 'How fixes are found')), list);
  c._box = list;
  const draw = () => {
    const f = c._fixes;
    if (!c._box) return;
    if (f.loading) c._box.replaceChildren(el('div', { class: 'muted small' }, 'Finding changes that make this case meet the target…'));
    else if (f.error != null) c._box.replaceChildren(el('div', { class: 'warn small' }, f.error));
    else c._box.replaceChildren(...fixList(f.data, (s) => useCandidate(c, null, s, q)));
  };
  if (!c._fixes) {
    c._fixes = { loading: true };
    invoke('suggest_fixes', { design: c.design, loads: q.data.loads || null }).then(
      (data) => {
        c._fixes = { data };
        draw();
      },
      (e) => {
        c._fixes = { error: errText(e) };
        draw();
      });
  }
  draw();
  return box;
}

function reviseSelect(c, q) {
  const cases = q.data.cases || [];
  if (cases.length === 0) return null;
  const linked = q.data.request && q.data.request.case ? q.data.request.case.id : null;
  const pick = el('select', {
    class: 'revise',
    title: "Make this design the next revision of a case the library already holds for this motor. It keeps that case's id, name, notes and proof records.",
    onchange: () => {
      const old = cases[Number(pick.value)];
      pick.value = '';
      if (old) useCandidate(c, old, null, q);
    },
  },
  el('option', { value: '' }, cases.length === 1 ? 'Revise the case for this motor…' : 'Revise a case for this motor…'),
  cases.map((k, i) => el('option', { value: String(i) },
    k.name + ' · rev ' + (k.revision == null ? '–' : k.revision) + ' · ' + ratingBits(k).text + ' · …' + String(k.id || '').slice(-6) +
    (linked && k.id === linked ? ' · linked in Granulon' : ''))));
  return pick;
}

// Takes a candidate (or one of its fixes) to the Design view as a new case,
// or as the next revision of a library case.
async function useCandidate(c, old, fix, q = S.request) {
  if (!q || !q.data) return;
  if (!(await settleUnsaved())) return;
  let prior = null;
  if (old) {
    try {
      prior = (await invoke('case_by_id', { id: old.id })).design;
    } catch (e) {
      alertBox(e);
      return;
    }
    const n = (prior.proofs || []).length;
    const text = 'Saving will replace the hardware of "' + prior.name + '" (revision ' + (prior.revision == null ? 1 : prior.revision) +
      ') with this design. Its id, name' + (prior.notes ? ', notes' : '') + (n ? ' and ' + n + ' proof record' + (n === 1 ? '' : 's') : '') +
      ' are kept.' + (n ? ' A proof record counts only for the revision it was made on: the revised case needs its own proof test.' : '');
    if (!(await askBox('Revise ' + prior.name + '?', text, 'Revise'))) return;
  }
  const data = q.data;
  const design = structuredClone(fix ? fix.design : c.design);
  const asDesigned = structuredClone(c.design);
  for (const d of [design, asDesigned]) {
    if (data.link) d.motor = structuredClone(data.link);
    if (prior) {
      d.id = prior.id;
      if (prior.revision == null) delete d.revision;
      else d.revision = prior.revision;
      d.name = prior.name;
      d.notes = prior.notes || '';
      d.proofs = structuredClone(prior.proofs || []);
    }
  }
  showCase(design, { loads: data.loads || null });
  if (fix) S.undo = { design: asDesigned, label: fix.title, dirty: true };
  S.fromRequest = { id: q.id, file: q.file, motor: (data.request || {}).motor || null, saved: false };
  renderRequestSteps();
  setDirty(true);
  showView('design');
  await run();
}

export async function followLink() {
  let link;
  try {
    link = await invoke('take_link');
  } catch (e) {
    return;
  }
  if (!link || link.kind !== 'case-request') return;
  work.checkRequests();
  await openRequest(link.id);
}

function requestStepFacts() {
  const d = RQS.shown && S.request ? S.request.data : null;
  const w = (d && d.wants) || {};
  const cands = d ? d.candidates || [] : [];
  const rec = d ? shownRecommendation(d) : null;
  return {
    loaded: !!d,
    designing: RQS.designing,
    problem: RQS.designing ? '' : RQS.problem,
    retention: d ? retentionWords(w.retention) : '',
    hardware: d ? w.hardware || 'imperial' : '',
    rateFor: d ? (w.rate_for === 'peak' ? 'the predicted peak' : 'the pressure limit') : '',
    candidates: cands.length,
    recommended: rec ? cands[rec.index].label : '',
    used: !!(S.fromRequest && S.request && S.fromRequest.id === S.request.id),
  };
}

function renderRequestSteps() {
  const bar = stepBar('request');
  if (bar) bar.refresh();
}

// Where the Case request view stands.
export function requestState() {
  return RQS;
}

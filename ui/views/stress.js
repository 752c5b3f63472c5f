// The stress view: the stress map of the answer on screen in the case card's
// Stress mode (and on the Failure page), its controls, hot spots and hole
// tables. The map is asked for on demand, once per answer and one request at
// a time, and held with the very answer it was asked for.

import { $, el, on, onSeg, resetFields } from '../frame/dom.js';
import { currentView } from '../frame/page.js';
import { errText, invoke } from '../frame/shell.js';
import { fmt, fq, fqu, toDisp, U } from '../frame/units.js';
import { work } from '../frame/work.js';
import { asked, S, stands } from '../state.js';
import { headRow, setText } from '../widgets.js';
import { caseViewer } from '../viewer.js';

export const id = null; // a mode of the Design view's case card
export const title = 'stress view';

// What this view does for the others (frame/work.js).
export const provides = { requestStress, retryStress, setStressAt, stressFailure, stressPMax };

export function bind() {
  onSeg('stress-at', (b) => setStressAt(b.dataset.at));
  on('stress-p', 'input', () => setStressAt('custom', ((stressPMax() || 1) * Number($('stress-p').value)) / 1000));
  on('stress-temp', 'change', () => {
    const kind = (S.stressAt && S.stressAt.kind) || 'meop';
    setStressAt(kind === 'meop' || kind === 'proof' ? 'custom' : kind, stressP(), $('stress-temp').value === 'hot');
  });
  on('stress-cut', 'change', () => drawStress());
}

// Another case: the load case chosen, with its pressure, was on the last
// one's scale; its maps went with it.
export function fresh() {
  S.stressAt = { kind: 'meop', p: null, hot: true };
  S.stress = null;
  S.stressFailed = null;
  S.stressAskedFor = null;
  resetFields('stress-p', 'stress-p-val', 'stress-temp');
  for (const b of document.querySelectorAll('#stress-at button')) b.setAttribute('aria-selected', b.dataset.at === 'meop' ? 'true' : 'false');
}

// One stress_map request at a time; "again" asks for one more when it ends,
// and the refit flag reframes the next map drawn.
let stressBusy = false;
let stressAgain = false;
let stressRefit = false;

// The number of a pressure, or null when absent or not finite.
function pressureOrNull(x) {
  return typeof x === 'number' && Number.isFinite(x) ? x : null;
}

function stressWanted() {
  return S.caseMode === 'stress' || currentView() === 'failure';
}

// Whether the answer on screen has its map, or its failure, held: either way
// nothing more is asked for it.
function stressSettledFor(answer) {
  return (S.stress && S.stress.answer === answer) || (S.stressFailed && S.stressFailed.answer === answer);
}

function stressStatus(text, retry) {
  const box = $('stress-status');
  if (!box) return;
  box.replaceChildren(text);
  if (retry) box.append(' ', el('button', { class: 'link', type: 'button', onclick: retryStress, title: 'Ask for the stress map of this case again.' }, 'Try again'));
}

// Asks for the map of the answer on screen when one is wanted and missing.
export function requestStress(refit) {
  if (refit) stressRefit = true;
  if (!stressWanted() || !S.answer) return;
  if (S.stress && S.stress.answer === S.answer) {
    drawReadyStress();
    return;
  }
  if (S.stressFailed && S.stressFailed.answer === S.answer) {
    stressStatus('No stress map: ' + S.stressFailed.text, true);
    return;
  }
  if (stressBusy) {
    stressAgain = true;
    return;
  }
  stressLoop();
}

// Forgets the failure held for the answer on screen and asks again.
export function retryStress() {
  if (S.stressFailed && S.stressFailed.answer === S.answer) S.stressFailed = null;
  requestStress(false);
}

// The failure held for the answer on screen, as its sentence, or null.
export function stressFailure() {
  return S.stressFailed && S.stressFailed.answer === S.answer ? S.stressFailed.text : null;
}

async function stressLoop() {
  stressBusy = true;
  try {
    do {
      stressAgain = false;
      const mark = asked();
      const design = S.answerDesign;
      const loads = S.answerLoads === undefined ? null : S.answerLoads;
      stressStatus('Working out the stresses…');
      let map = null;
      let failure = null;
      try {
        map = await invoke('stress_map', { design, loads });
      } catch (e) {
        failure = errText(e);
      }
      // A map of an answer no longer on screen is not drawn: the answer on
      // screen gets its own.
      if (!stands(mark, 'answer')) {
        stressAgain = true;
        continue;
      }
      if (failure === null) {
        S.stress = { answer: mark.answer, map };
        S.stressFailed = null;
        stressStatus(`Solved in ${fmt(map.ms / 1000, 1)} s.`);
        drawReadyStress();
      } else {
        S.stress = null;
        S.stressFailed = { answer: mark.answer, text: failure };
        stressStatus('No stress map: ' + failure, true);
        if (currentView() === 'failure') work.renderFailureHoles();
      }
    } while (stressAgain && stressWanted() && S.answer && !stressSettledFor(S.answer));
  } finally {
    stressBusy = false;
  }
}

function drawReadyStress() {
  if (S.caseMode === 'stress') drawStress();
  if (currentView() === 'failure') work.renderFailureHoles();
}

// The pressure a preset stands for, or null.
function stressPresetP(kind) {
  const a = S.answer && S.answer.analysis;
  if (!a) return null;
  const f = a.failure || {};
  switch (kind) {
    case 'meop':
      return pressureOrNull(a.meop);
    case 'proof':
      return pressureOrNull(a.proof && a.proof.pressure);
    case 'yield':
      return pressureOrNull(f.yield_cold && f.yield_cold.pressure);
    case 'burst':
      return pressureOrNull(f.burst_cold && f.burst_cold.pressure);
    default:
      return null;
  }
}

export function stressP() {
  const at = S.stressAt;
  return at.kind === 'custom' ? pressureOrNull(at.p) : stressPresetP(at.kind);
}

// The slider's top: 1.2 × the largest of the cold failure, proof and MEOP pressures.
export function stressPMax() {
  if (!S.answer) return 1;
  return 1.2 * Math.max(stressPresetP('burst') || 0, stressPresetP('proof') || 0, stressPresetP('meop') || 0);
}

export function setStressAt(kind, p, hot) {
  const was = S.stressAt;
  const h = hot !== undefined ? !!hot : kind === 'custom' ? was.hot : kind === 'meop';
  S.stressAt = { kind, p: kind === 'custom' ? p : null, hot: h };
  syncStressControls();
  if (caseViewer) caseViewer.setStressAt({ p: stressP(), hot: h });
  if (S.stress) renderStressTables(S.stress.map);
}

function syncStressControls() {
  const at = S.stressAt;
  for (const b of document.querySelectorAll('#stress-at button')) {
    b.setAttribute('aria-selected', b.dataset.at === at.kind ? 'true' : 'false');
    if (b.dataset.at === 'yield' || b.dataset.at === 'burst') b.disabled = stressPresetP(b.dataset.at) === null;
  }
  const p = stressP();
  const slider = $('stress-p');
  if (slider && p !== null && document.activeElement !== slider) slider.value = String(Math.round((1000 * p) / stressPMax()));
  if ($('stress-p-val')) $('stress-p-val').textContent = p === null ? '' : fqu('pressure', p);
  if ($('stress-temp')) $('stress-temp').value = at.hot ? 'hot' : 'cold';
  const where = $('stress-where');
  if (!where) return;
  const f = (S.answer && S.answer.analysis.failure) || {};
  const burst = stressPresetP('burst');
  const yielded = stressPresetP('yield');
  const lower = (m) => `${String(m.part).toLowerCase()}: ${String(m.name).toLowerCase()}`;
  let text = '';
  if (p !== null && burst !== null && p >= (1 - 1e-6) * burst) {
    text = `Past the predicted failure (${fqu('pressure', burst)}, ${lower(f.burst_cold)}). The colours are elastic: they show where the metal has yielded, not the break itself.`;
  } else if (p !== null && yielded !== null && p >= (1 - 1e-6) * yielded) {
    text = `Past the first yield (${fqu('pressure', yielded)}, ${lower(f.yield_cold)}).`;
  }
  where.textContent = text;
  where.hidden = !text;
}

// Draws the held map of the answer on screen and its tables.
export function drawStress() {
  if (!S.stress || S.stress.answer !== S.answer) return;
  syncStressControls();
  if (caseViewer) {
    const t = S.stress.answer.analysis.design.tube;
    caseViewer.showStress(S.stress.map, {
      at: { p: stressP(), hot: S.stressAt.hot },
      cutaway: !!($('stress-cut') && $('stress-cut').checked),
      refit: stressRefit,
      od: t.od,
      length: t.length,
    });
    stressRefit = false;
  }
  renderStressTables(S.stress.map);
}

// A share of the allowable as a cell: "fail" above 1, "tight" above 0.8.
function shareCell(u) {
  const cls = !(typeof u === 'number' && Number.isFinite(u)) ? '' : u > 1 ? 'fail' : u > 0.8 ? 'tight' : 'ok';
  return el('td', { class: ('num share ' + cls).trim() }, typeof u === 'number' && Number.isFinite(u) ? fmt(u * 100, 0) + '%' : '–');
}

function renderStressTables(map) {
  const at = S.stressAt;
  const p = stressP();
  const extra = at.kind !== 'meop' && at.kind !== 'proof' && p !== null;
  const extraShare = (meop, proof) => (at.hot ? (meop * p) / map.meop : (proof * p) / map.proof);
  const hot = $('hot-table');
  if (hot) {
    const rows = (map.hot_spots || []).map((h, i) => el('tr', {
      class: 'spot',
      title: h.note || null,
      onclick: () => {
        const box = $('case-3d');
        if (box && box.scrollIntoView) box.scrollIntoView({ block: 'nearest', behavior: 'smooth' });
        if (caseViewer) caseViewer.focusSpot(i);
      },
    },
    el('td', null, el('span', { class: 'spot-n' }, String(i + 1))),
    el('td', null, h.label),
    el('td', { class: 'num' }, fq('stress', h.s)),
    shareCell(h.use_meop),
    shareCell(h.use_proof),
    extra ? shareCell(extraShare(h.use_meop, h.use_proof)) : null,
    el('td', { class: 'num' }, typeof h.ratio === 'number' && Number.isFinite(h.ratio) ? fmt(h.ratio, 1) + '×' : '–'),
    el('td', { class: 'num' }, typeof h.plastic_strain_proof === 'number' && Number.isFinite(h.plastic_strain_proof)
      ? fmt(h.plastic_strain_proof * 100, 2) + '% strain' : 'none')));
    hot.replaceChildren(el('thead', null, headRow([
      ['#'],
      ['Where'],
      [`Stress at MEOP (${U('stress').u})`],
      ['At MEOP', 'Share of the allowable at MEOP (at the predicted temperature).'],
      ['At proof', 'Share of the room-temperature allowable at proof pressure.'],
      extra ? [`At ${fqu('pressure', p)}`, 'Share of the allowable at the pressure the colours show.'] : null,
      ['× plain wall', 'Times the plain tube wall\'s stress at MEOP.'],
      ['Yield at proof', 'Local plastic strain at proof by Neuber\'s rule, where the elastic stress passes yield.'],
    ])), el('tbody', null, rows));
  }
  const holes = $('holes-table');
  if (holes) {
    const list = map.holes || [];
    if (!list.length) {
      holes.replaceChildren(el('tbody', null, el('tr', null, el('td', { class: 'muted' }, 'No screw or pin holes in the tube.'))));
    } else {
      const sfx = at.kind !== 'meop' ? 'proof' : 'meop';
      const lu = U('len').u;
      holes.replaceChildren(el('thead', null, headRow([
        ['Holes'],
        [`Hole Ø (${lu})`],
        [`Stretch along (${lu})`, 'Elastic change of the hole\'s diameter along the tube (the load\'s direction).'],
        [`Across (${lu})`, 'Elastic change of the hole\'s diameter round the tube.'],
        ['Bearing at proof', 'Bearing stress over the e/D-corrected bearing yield, at proof.'],
        [`Set after proof (${lu})`, 'Permanent stretch left after the proof test: MMPDS defines bearing yield as a 2% set, and the metal\'s stress–strain curve gives the set below it.'],
        ['Kt (net)', 'Tension at the hole\'s sides over the net-section stress at the row.'],
      ])), el('tbody', null, list.map((h) => el('tr', { title: h.note || null },
        el('td', null, `${h.end === 'aft' ? 'Aft' : 'Forward'}, row ${h.row}`),
        el('td', { class: 'num' }, fq('len', h.hole_d)),
        el('td', { class: 'num' }, fq('len', h['along_' + sfx], 2)),
        el('td', { class: 'num' }, fq('len', h['across_' + sfx], 2)),
        h.fbry ? shareCell(h.bearing_proof / h.fbry) : el('td', { class: 'num' }, '–'),
        el('td', { class: 'num' }, typeof h.permanent_proof === 'number' && Number.isFinite(h.permanent_proof)
          ? setText(toDisp('len', h.permanent_proof), U('len').d + 2) : 'tears'),
        el('td', { class: 'num' }, fmt(h.kt_net, 2))))));
    }
  }
  const notes = $('stress-notes');
  if (notes) notes.replaceChildren(...(map.notes || []).map((n) => el('li', null, n)));
}

// The Heat page: how hot the wall and the closures get, how much strength
// that costs, and how thick the liner must be. It draws from the analysis on
// screen alone, every chart through lineChart; a part with nothing to draw
// for the answer on screen is emptied, so no number of an earlier answer
// stands beside this one's.

import { lineChart } from '../chart.js';
import { $, el } from '../frame/dom.js';
import { currentView, renderResultSteps } from '../frame/page.js';
import { fmt, fq, fqu, userText, toDisp, U } from '../frame/units.js';
import { analysis, mat, matName } from '../state.js';
import { clearParts, decimals, tile } from '../widgets.js';

export const id = 'heat';
export const title = 'Heat page';

export const steps = {
  bar: 'heat-stepbar',
  prefix: 'heat-step',
  label: 'The two parts of the Heat page',
  open: [1, 2],
  words: 'heat',
  facts: () => heatStepFacts(),
  onopen: () => renderHeat(),
};

export function render() {
  if (currentView() === 'heat') renderHeat();
}

function heatStepFacts() {
  const a = analysis();
  const h = a && a.heat;
  if (!h) return { none: true, wall: '', limit: '' };
  return { none: false, wall: fqu('temp', h.tube_trace.peak), limit: fqu('temp', h.limit) };
}

// A level line across [x0, x1] at y, or nothing without a range.
function levelSeries(name, color, y, x0, x1) {
  return { name, color, dash: '2 3', points: [[x0, y], [x1, y]] };
}

// The liner that would hold the limit. Under an EPDM liner the thickness is
// the one the liner's own analysis needs, which its bond line's limit sets,
// not the wall's.
function linerNeededText(a, h) {
  if (h.liner_needed == null) {
    // The search tries up to a fifth of the bore, and 15 mm at most.
    const t = a.design.tube;
    return 'No liner up to ' + fqu('len', Math.min(0.2 * (t.od - 2 * t.wall), 0.015)) + ' holds the limit.';
  }
  const e = a.epdm;
  if (e && e.required_nominal != null) {
    return 'The EPDM liner needs ' + fqu('len', h.liner_needed) + ' nominal to hold its bond line at the ' + fqu('temp', e.bond_limit) +
      ' limit.';
  }
  return 'A ' + fqu('len', h.liner_needed) + ' liner would just hold the ' + fqu('temp', h.limit) + ' limit.';
}

export function renderHeat() {
  const a = analysis();
  if (!a || !$('heat-summary')) return;
  renderResultSteps();
  const h = a.heat;
  const summary = $('heat-summary');
  if (!h) {
    summary.replaceChildren('No heat analysis: check the loads.');
    clearParts('heat-stations', 'heat-trace', 'strength-note', 'strength-chart', 'strength-sources', 'closure-heat', 'closure-trace');
    return;
  }
  const T = (k) => toDisp('temp', k);
  const tu = U('temp').u;
  const lu = U('len').u;
  const tr = h.tube_trace;
  summary.replaceChildren(
    userText(h.source) + '. Worst station peaks at ' + fqu('temp', tr.peak) +
      // No time: the peak is where the stack settles after the soak.
      (tr.peak_t == null ? ' as its stack settles after the soak' : ' ' + fmt(tr.peak_t, 1) + ' s after ignition') + ' (burnout at ' +
      fmt(h.burn_end, 2) + ' s). ' +
      linerNeededText(a, h),
    ...(h.notes || []).map((n) => el('div', { class: n.includes('chars through') ? 'warn small' : 'small' }, n)));

  const st = h.stations || [];
  const few = st.length < 3;
  const along = [
    { name: 'Wall peak', color: 'var(--series-2)', marks: few, points: st.map((s) => [toDisp('len', s.z), T(s.peak)]) },
    { name: 'Outside surface peak', color: 'var(--series-1)', dash: '5 3', marks: few, points: st.map((s) => [toDisp('len', s.z), T(s.outer_peak)]) },
  ];
  if (st.length) along.push(levelSeries('Limit', 'var(--series-3)', T(h.limit), 0, toDisp('len', a.design.tube.length)));
  lineChart($('heat-stations'), {
    height: 280, series: along, xLabel: 'Distance from the head end (' + lu + ')', fmtX: decimals(1),
    yLabel: 'Temperature (' + tu + ')', fmtY: decimals(0),
  });

  const t = tr.t || [];
  const trace = [
    { name: 'Hottest metal', color: 'var(--series-2)', points: t.map((x, i) => [x, T(tr.metal_max[i])]) },
    { name: 'Outside surface', color: 'var(--series-1)', dash: '5 3', points: t.map((x, i) => [x, T(tr.outer[i])]) },
  ];
  if (t.length) trace.push(levelSeries('Limit', 'var(--series-3)', T(h.limit), 0, t[t.length - 1]));
  lineChart($('heat-trace'), {
    height: 280, series: trace, xLabel: 'Time after ignition (s)', fmtX: decimals(1),
    yLabel: 'Temperature (' + tu + ')', fmtY: decimals(0), band: { from: 0, to: h.burn_end, label: 'burn' },
  });

  drawStrength(a, h);

  const tiles = $('closure-heat');
  const behind = (end) => {
    const ins = a.design[end] && a.design[end].insulation;
    return ins ? 'behind ' + fqu('len', ins.thickness) + ' ' + matName(ins.material).toLowerCase() : 'bare face';
  };
  tiles.replaceChildren(
    tile('Forward closure peak', fq('temp', h.forward.peak), tu, behind('forward')),
    tile('Aft closure peak', fq('temp', h.aft.peak), tu, behind('aft')));
  const closure = (name, color, c) => ({ name, color, points: (c.t || []).map((x, i) => [x, T(c.metal_max[i])]) });
  lineChart($('closure-trace'), {
    height: 220, series: [closure('Forward', 'var(--series-1)', h.forward), closure('Aft', 'var(--series-2)', h.aft)],
    xLabel: 'Time after ignition (s)', fmtX: decimals(1), yLabel: 'Closure metal (' + tu + ')', fmtY: decimals(0),
  });
}

// Strength against temperature: the tube material's published derating, or
// for a wound tube the resin's loss of strength towards its glass transition.
function drawStrength(a, h) {
  const tube = a.design.tube;
  const m = mat(tube.material);
  const d = m && m.derate && m.derate[0];
  const tu = U('temp').u;
  const fromC = (c) => toDisp('temp', c + 273.15);
  let series = null;
  let note = '';
  if (d) {
    series = [
      { name: 'Ultimate (Ftu)', color: 'var(--series-2)', points: d.t_c.map((c, i) => [fromC(c), d.ftu_pct[i]]) },
      { name: 'Yield (Fty)', color: 'var(--series-1)', points: d.t_c.map((c, i) => [fromC(c), d.fty_pct[i]]) },
    ];
    note = m.name + ', after ' + d.exposure_h + ' h at temperature (the shortest exposure published; a burn is seconds, so this errs safe). ' + (m.temp_limit_basis || '');
  } else if (m && tube.winding) {
    const tg = tube.winding.tg_c;
    const fibre = [];
    const matrix = [];
    if (tg > 24) {
      const step = Math.max(1, (tg - 24) / 40);
      for (let k = 0, c = 24; c <= tg + 1e-9; c = 24 + ++k * step) {
        fibre.push([fromC(c), 100 * (1 - 0.15 * Math.min(1, Math.max(0, (c - 24) / (tg - 24))))]);
        matrix.push([fromC(c), 100 * Math.sqrt(Math.max(0, tg - c) / (tg - 24))]);
      }
    }
    series = [
      { name: 'Fibre-dominated (Xt, E1)', color: 'var(--series-2)', points: fibre },
      { name: 'Matrix-dominated (Yt, S12, bearing, weep)', color: 'var(--series-1)', points: matrix },
    ];
    note = m.name + ' in a resin of Tg ' + fqu('temp', tg + 273.15) + '. Matrix-dominated strength falls as √((Tg − T)/(Tg − T0)) (NASA TM-83320); fibre-dominated strength loses up to 15% approaching Tg (IM7/8552 keeps 88% of Xt at ' + fqu('temp', 121 + 273.15) + ' wet; S2/SP381 85% at ' + fqu('temp', 82 + 273.15) + '). The service limit is Tg less ' + fqu('dtemp', 28) + ' (MIL-HDBK-17-1F §2.2.8).';
  }
  if (!series) {
    clearParts('strength-note', 'strength-chart', 'strength-sources');
    return;
  }
  $('strength-note').replaceChildren(note);
  lineChart($('strength-chart'), {
    height: 280, series, xLabel: 'Temperature (' + tu + ')', fmtX: decimals(0), yLabel: '% of room-temperature strength',
    fmtY: decimals(0), yZero: true, marker: { x: toDisp('temp', h.limit), label: 'limit' },
  });
  $('strength-sources').replaceChildren(
    ...(m.sources || []).map((s) => el('div', {}, s.what + ': ' + s.cite)),
    ...(m.notes ? [].concat(m.notes) : []).map((n) => el('div', {}, n)));
}

// The Failure page: the pressure at which each part would yield, break or
// leak with no design factor, and which goes first: the verdict, the ladder,
// the table of every check the rating takes the least of, the share of
// strength used as the pressure rises, and the screw and pin holes' stretch.

import { lineChart } from '../chart.js';
import { $, el, onSeg, svgEl } from '../frame/dom.js';
import { currentView, renderResultSteps, showView } from '../frame/page.js';
import { fmt, fq, fqu, fromDisp, userText, toDisp, U } from '../frame/units.js';
import { work } from '../frame/work.js';
import { analysis, S } from '../state.js';
import { decimals, fallbackLines, meopLines, meopWords, proofWords, qu, setText, tile, unverifiedBadge } from '../widgets.js';

export const id = 'failure';
export const title = 'Failure page';

// What this view does for the others (frame/work.js).
export const provides = { renderFailureHoles };

export const steps = {
  bar: 'failure-stepbar',
  prefix: 'failure-step',
  label: 'The five parts of the Failure page',
  open: [1, 2, 3, 4, 5],
  words: 'failure',
  facts: () => failureStepFacts(),
  onopen: () => renderFailure(),
};

export function bind() {
  onSeg('fail-temp', (b) => {
    S.failHot = b.dataset.t === 'hot';
    renderFailure();
  });
}

export function render() {
  if (currentView() === 'failure') renderFailure();
}

function partShort(part) {
  return String(part == null ? '' : part).replace('Forward closure', 'Fwd').replace('Aft closure', 'Aft');
}

// Pressure ticks: whole numbers without decimals, others with one.
function tickFmt(x) {
  return fmt(x, Math.abs(x - Math.round(x)) < 1e-6 ? 0 : 1);
}

function modeP(m, stage, hot) {
  const v = m[stage + (hot ? '_hot' : '_cold')];
  return typeof v === 'number' && Number.isFinite(v) ? v : null;
}

// The modes at the chosen temperature, lowest failure first (a stable sort).
function rankedModes(f, hot) {
  const rank = (m) => modeP(m, 'break', hot) ?? modeP(m, 'yield', hot) ?? Infinity;
  return f.modes.map((m, i) => [rank(m), i, m]).sort((a, b) => a[0] - b[0] || a[1] - b[1]).map((x) => x[2]);
}

function failureStepFacts() {
  const a = analysis();
  const f = a && a.failure;
  const hot = !!S.failHot;
  const burst = f ? (hot ? f.burst_hot : f.burst_cold) : null;
  return {
    has: !!burst,
    part: burst ? burst.part : '',
    name: burst ? burst.name : '',
    pressure: burst ? qu('pressure', burst.pressure) : '',
    hot,
    modes: f ? f.modes.length : 0,
    notes: f ? (f.notes || []).length : 0,
  };
}

// Unverified notes read on inside a sentence: some are sentences of their
// own, so an opening article drops its capital and a closing stop goes.
function reasons(list) {
  return list.map((t) => userText(t).replace(/^The /, 'the ').replace(/\.$/, '')).join('; ');
}

export function renderFailure() {
  const a = analysis();
  const f = a && a.failure;
  if (!f || !$('fail-verdict')) return;
  if (!f.hot) S.failHot = false;
  const hot = !!S.failHot;
  renderResultSteps();
  const seg = $('fail-temp');
  for (const b of seg.querySelectorAll('button')) {
    if (b.dataset.t === 'hot') b.disabled = !f.hot;
    b.setAttribute('aria-selected', String((b.dataset.t === 'hot') === hot));
  }
  const burst = hot ? f.burst_hot : f.burst_cold;
  const firstYield = hot ? f.yield_hot : f.yield_cold;
  const leak = hot ? f.leak_hot : f.leak_cold;
  const modes = rankedModes(f, hot);
  const proof = a.proof ? a.proof.pressure : null;
  const lc = (s) => String(s == null ? '' : s).toLowerCase();

  const verdict = [];
  if (burst) {
    verdict.push(el('div', { class: 'fail-head' },
      'Most likely to fail first: ' + lc(burst.part) + ', ' + lc(burst.name) + ', at about ' + qu('pressure', burst.pressure),
      el('span', { class: 'muted' }, ' (' + fmt(burst.pressure / a.meop, 1) + "× the motor's MEOP, " + (hot ? 'hot' : 'cold') + ').')));
    if (burst.consequence) verdict.push(el('div', {}, burst.consequence));
    const next = modes.find((m) => !m.leak && m.key !== burst.key && modeP(m, 'break', hot) != null &&
      !(m.name === burst.name && Math.abs(modeP(m, 'break', hot) - burst.pressure) <= 1));
    if (next) {
      const r = modeP(next, 'break', hot) / burst.pressure;
      verdict.push(el('div', { class: 'muted' }, 'Next: ' + lc(next.part) + ', ' + lc(next.name) + ', at ' + qu('pressure', modeP(next, 'break', hot)) +
        ' (' + fmt(100 * (r - 1), 0) + '% higher).' + (r < 1.05 ? ' Close behind: either could go first.' : '')));
    }
    if (leak) {
      verdict.push(el('div', { class: 'fail-leak' }, 'Seal: the ' + lc(leak.part) + " O-ring passes Parker's extrusion limit at " + qu('pressure', leak.pressure) +
        ', below the break. A warning, not a predicted leak: the limit is set for 100,000 cycles.'));
    }
  } else {
    verdict.push(el('div', { class: 'muted' }, 'Nothing that depends on pressure limits this case.'));
  }
  if (f.governs && f.governs.why) verdict.push(el('div', { class: 'fail-why' }, f.governs.why));
  if (f.rated_unverified && f.rated_unverified.length) {
    verdict.push(el('div', { class: 'warn small' }, 'The rating is not a verified number: it rests on ' + reasons(f.rated_unverified) + '.'));
  }
  if (f.burst_unverified && f.burst_unverified.length) {
    verdict.push(el('div', { class: 'warn small' }, 'The predicted failure rests on ' + reasons(f.burst_unverified) + '.'));
  }
  if (a.proof && a.proof.below_meop) {
    verdict.push(el('div', { class: 'warn small' }, 'Proof ' + qu('pressure', proof) + ' (' + proofWords(a) + ') is below the MEOP (' + meopWords(a) +
      '): a proof at this pressure does not show that the case holds what the motor makes.'));
  }
  verdict.push(...fallbackLines(a), meopLines(a));
  if (hot && f.hot_basis) verdict.push(el('div', { class: 'muted small' }, 'Hot: ', f.hot_basis));
  $('fail-verdict').replaceChildren(...verdict.filter(Boolean));

  const pu = U('pressure').u;
  const ratio = (x, y) => (x != null && y ? fmt(x / y, 2) + '×' : '–');
  const who = (r) => (r ? partShort(r.part) + ': ' + r.name : '');
  const bp = burst ? burst.pressure : null;
  const yp = firstYield ? firstYield.pressure : null;
  const g = f.governs;
  const ratedUnverified = f.rated_unverified && f.rated_unverified.length > 0;
  const tiles = [
    tile('Predicted failure', fq('pressure', bp), pu, who(burst), 'fail-bad'),
    tile('Rated', fq('pressure', a.rating ? a.rating.meop : null), pu,
      g ? partShort(g.part) + ': ' + g.name + ' (' + g.stage + ') at ' + qu('temp', g.rating_t) + ' ÷ ' + fmt(g.factor, 2) + (ratedUnverified ? '; unverified' : '') : '',
      ratedUnverified ? 'unverified' : null),
    tile('First yield', fq('pressure', yp), pu, who(firstYield)),
    tile('Failure ÷ MEOP', ratio(bp, a.meop), null, 'MEOP ' + qu('pressure', a.meop)),
    tile('Failure ÷ proof', ratio(bp, proof), null, 'proof ' + qu('pressure', proof)),
    tile('First yield ÷ proof', ratio(yp, proof), null, yp != null && proof != null && yp < proof ? 'the proof would yield it' : 'no yield at proof'),
  ];
  if (f.burst_cold && f.burst_hot) {
    tiles.push(hot
      ? tile('Cold failure', fq('pressure', f.burst_cold.pressure), pu, 'at ' + fqu('temp', 293.15))
      : tile('Hot failure', fq('pressure', f.burst_hot.pressure), pu, 'hottest while under pressure'));
  }
  $('fail-tiles').replaceChildren(...tiles);

  drawLadder(a, f, modes, burst, hot);
  drawFailTable(a, f, modes);
  drawRamp(a, f, burst);
  renderFailureHoles();
  $('fail-notes').replaceChildren(...(f.notes || []).map((n) => el('li', {}, n)));
}

// The ladder: one bar per failure mode on a common pressure scale.
function drawLadder(a, f, modes, burst, hot) {
  const box = $('fail-ladder');
  const rows = S.failAll ? modes : modes.slice(0, 12);
  if (rows.length === 0) {
    box.replaceChildren();
    return;
  }
  const W = Math.max(520, box.clientWidth || 900);
  const labW = Math.min(330, Math.round(0.36 * W));
  const H = 50 + 26 * rows.length + 30;
  const x0 = labW + 10;
  const x1 = W - 104;
  const proof = a.proof ? a.proof.pressure : 0;
  const ref = Math.max(burst ? burst.pressure : 0, proof || 0, a.meop || 0);
  const raw = 1.4 * ref;
  const mag = Math.pow(10, Math.floor(Math.log10(raw)));
  const xMax = [1, 1.5, 2, 2.5, 3, 4, 5, 6, 8, 10].map((k) => k * mag).find((v) => v >= raw) || 10 * mag;
  const X = (p) => x0 + ((x1 - x0) * Math.min(p, xMax)) / xMax;
  const svg = svgEl('svg', { viewBox: `0 0 ${W} ${H}`, width: '100%', role: 'img', 'aria-label': 'Failure pressure of each part' });
  const text = (parent, x, y, t, attrs) => {
    const e = svgEl('text', { x, y, ...attrs });
    e.textContent = t;
    parent.append(e);
    return e;
  };

  const top = toDisp('pressure', xMax);
  const mag5 = Math.pow(10, Math.floor(Math.log10(top / 5)));
  const step = [1, 2, 2.5, 5, 10].map((k) => k * mag5).find((s) => s >= top / 5);
  for (let k = 0; k * step <= top * (1 + 1e-9); k++) {
    const x = X(fromDisp('pressure', k * step));
    svg.append(svgEl('line', { class: 'grid', x1: x, x2: x, y1: 44, y2: H - 24 }));
    text(svg, x, H - 8, fmt(k * step, 0), { class: 'tick', 'text-anchor': 'middle' });
  }
  text(svg, x1 + 8, H - 8, U('pressure').u, { class: 'tick' });

  const refs = [
    ['MEOP', a.meop, 'fl-ref', null],
    ['rated', a.rating ? a.rating.meop : null, 'fl-ref dotted', '2 3'],
    ['proof', proof, 'fl-ref dashed', '6 4'],
  ].filter((r) => r[1] > 0 && r[1] <= xMax).sort((p, q) => p[1] - q[1]);
  refs.forEach(([name, p, cls, dash], n) => {
    const x = X(p);
    const line = svgEl('line', { class: cls, x1: x, x2: x, y1: 14 + 12 * n, y2: H - 24, 'stroke-width': 1.2 });
    if (dash) line.setAttribute('stroke-dasharray', dash);
    svg.append(line);
    text(svg, x + 4, 12 + 12 * n, name + ' ' + fq('pressure', p), { class: 'tick fl-ref-label' });
  });

  const pMax = work.stressPMax();
  rows.forEach((m, i) => {
    const y = 50 + 26 * i + 13;
    const yp = modeP(m, 'yield', hot);
    const br = modeP(m, 'break', hot);
    const p = br ?? yp;
    const first = burst && m.key === burst.key && !m.leak;
    const rated = !!m.sets_rating;
    const unverified = m.unverified && m.unverified.length > 0;
    const g = svgEl('g', { class: 'fl-rowg', role: 'button', tabindex: 0 });
    const tip = [m.part + ': ' + m.name, userText(m.consequence || '')];
    let line = '';
    if (yp != null) line += 'Starts to yield at ' + qu('pressure', yp) + '. ';
    if (br != null) line += (m.leak ? 'Seal limit' : m.allowable_only ? "Maker's rated load" : 'Breaks') + ' at ' + qu('pressure', br) + '.';
    tip.push(line.trim());
    if (m.allowable != null) tip.push('Allowable in the rating: ' + qu('pressure', m.allowable) + '.');
    if (rated) tip.push('This row sets the rating.');
    if (unverified) tip.push('Unverified: ' + m.unverified.map(userText).join('; '));
    tip.push('Click to see the stress map at this pressure; the table below has every input.');
    const title = svgEl('title', {});
    title.textContent = tip.join('\n');
    g.append(title);
    g.append(svgEl('rect', { class: 'fl-hit', x: 0, y: y - 13, width: W, height: 26 }));
    if (rated) g.append(svgEl('rect', { class: 'fl-rated-row', x: 1, y: y - 12, width: W - 2, height: 24 }));
    text(g, labW, y + 4, (rated ? '▶ sets rated · ' : '') + (unverified ? '⚠ ' : '') + partShort(m.part) + ': ' + m.name,
      { class: 'fl-label' + (first ? ' first' : '') + (rated ? ' rated' : ''), 'text-anchor': 'end' });
    g.append(svgEl('line', { class: 'fl-track', x1: x0, x2: x1, y1: y, y2: y }));
    if (m.leak) {
      if (br != null) {
        g.append(svgEl('line', { class: 'fl-seal-line', x1: x0, x2: X(br), y1: y, y2: y, 'stroke-width': 2 }));
        if (br <= xMax) {
          const c = X(br);
          g.append(svgEl('polygon', { class: 'fl-seal', points: `${c - 7},${y} ${c},${y - 7} ${c + 7},${y} ${c},${y + 7}` }));
        }
      }
    } else {
      const end = yp ?? br;
      if (end != null) g.append(svgEl('rect', { class: 'fl-elastic', x: x0, y: y - 5, width: Math.max(0, X(end) - x0), height: 10, rx: 2 }));
      if (yp != null && yp < xMax) {
        const a0 = X(yp);
        const a1 = br != null ? X(br) : x1;
        g.append(svgEl('rect', { class: 'fl-plastic' + (br == null ? ' pale' : ''), x: a0, y: y - 7, width: Math.max(2, a1 - a0), height: 14, rx: 2 }));
      }
      if (br != null && br <= xMax) g.append(svgEl('rect', { class: 'fl-break' + (first ? ' first' : ''), x: X(br) - 2, y: y - 10, width: 4, height: 20 }));
    }
    if (p != null && p > xMax) g.append(svgEl('polyline', { class: 'fl-chevron', points: `${x1 - 8},${y - 6} ${x1},${y} ${x1 - 8},${y + 6}` }));
    text(g, x1 + 10, y + 4, p == null ? '–' : fq('pressure', p) + (br == null ? ' yields' : ''), { class: 'fl-value' + (first ? ' first' : '') });
    const go = () => {
      if (p == null) return;
      stressAtPressure(typeof pMax === 'number' && Number.isFinite(pMax) ? Math.min(p, pMax) : p);
    };
    g.addEventListener('click', go);
    g.addEventListener('keydown', (ev) => {
      if (ev.key !== 'Enter' && ev.key !== ' ') return;
      ev.preventDefault();
      go();
    });
    svg.append(g);
  });

  const sw = (cls) => el('span', { class: 'fl-key ' + cls });
  const key = el('div', { class: 'fl-keyline small muted' },
    sw('k-elastic'), ' elastic ', sw('k-plastic'), ' yielding ', sw('k-break'), ' breaks ', sw('k-seal'), ' seal limit ', sw('k-rated'), ' sets the rating · ⚠ unverified');
  const parts = [svg, key];
  if (modes.length > 12) {
    parts.push(el('button', {
      class: 'small', type: 'button', title: 'Show every failure mode, or only the lowest 12.',
      onclick: () => {
        S.failAll = !S.failAll;
        renderFailure();
      },
    }, S.failAll ? 'Show the first 12' : 'Show all ' + modes.length));
  }
  box.replaceChildren(...parts);
}

// Shows the Design page's stress map at pressure p.
function stressAtPressure(p) {
  showView('design');
  if (S.caseMode !== 'stress') {
    const b = document.querySelector('#case-mode [data-mode="stress"]');
    if (b) b.click();
  }
  work.setStressAt('custom', p, !!S.failHot);
  const view = $('case-3d');
  if (view && view.scrollIntoView) view.scrollIntoView({ block: 'nearest', behavior: 'smooth' });
}

// The name of a stage's design factor.
function factorName(f, stage, label) {
  if (label === 'Yield' && Math.abs(stage.factor - f.df_y) <= 1e-9) return 'yield factor';
  if (Math.abs(stage.factor - f.df_u) <= 1e-9) return 'ultimate factor';
  if (stage.factor === 1) return 'no factor';
  return 'factor';
}

// A strength in the user's units: ksi or MPa.
function strengthText(v) {
  return typeof v === 'number' && Number.isFinite(v) ? fqu('stress', v) : '–';
}

// The table: every check the rating takes the least of, in rank order, each
// opening to its formula, inputs and strengths.
function drawFailTable(a, f, modes) {
  const rt = f.rate_t && f.rate_t.tube != null ? f.rate_t.tube : null;
  const P = (v) => qu('pressure', v);
  const cells = (...c) => c.map((v, i) => el('span', { class: i ? 'ft-num' : 'ft-name' }, v));
  const head = el('div', { class: 'ft-row ft-head' },
    el('span', { class: 'ft-name' }, 'Check'),
    el('span', { class: 'ft-num', title: 'Where it breaks (or yields, for a yield-only row) at ' + fqu('temp', 293.15) + ', no factor.' }, 'Fails cold'),
    el('span', { class: 'ft-num', title: 'The same, at the hottest each part gets while the motor is under pressure.' }, 'Fails hot'),
    el('span', { class: 'ft-num', title: "At the rating's temperature (" + (rt != null ? qu('temp', rt) : 'the wall limit') + '), no factor.' }, 'At rating temp.'),
    el('span', { class: 'ft-num', title: "The failure at the rating's temperature ÷ the design factor. The rating is the least of these." }, 'Allowable'));
  // Rows the user opened stay open across answers.
  const opened = new Set([...$('fail-table').querySelectorAll('details[open]')].map((d) => d.dataset.key));
  const rows = modes.map((m) => {
    const main = m.break_stage || m.yield_stage;
    const summary = el('summary', { class: 'ft-row' + (m.sets_rating ? ' rated' : ''), title: 'Show the inputs, formula and strengths of this check.' },
      ...cells(
        [partShort(m.part) + ': ' + m.name + ' ',
          m.sets_rating ? el('span', { class: 'badge rated', title: "This row's check sets the rating." }, 'sets rated') : null,
          unverifiedBadge(m.unverified),
          m.allowable_only ? el('span', { class: 'badge', title: "The maker's rated load, with its own safety factor in it: an allowable, not a failure estimate." }, "maker's rating") : null],
        P(m.break_cold ?? m.yield_cold), P(m.break_hot ?? m.yield_hot), P(main ? main.at_rating_t : null), P(m.allowable)));
    // A row's body is built when it is first opened: most never are.
    const build = () => {
      const body = [el('div', { class: 'muted small' }, m.consequence || '')];
      for (const [label, stage] of [['Yield', m.yield_stage], [m.leak ? 'Seal limit' : 'Break', m.break_stage]]) {
        if (!stage) continue;
        body.push(el('div', { class: 'ft-stage' },
          el('b', {}, label + ': ' + stage.check_name), ' ', unverifiedBadge(stage.unverified)));
        body.push(el('div', { class: 'small ft-fails' }, 'Fails at ' + P(stage.cold) + ' cold · ' + (stage.hot != null ? P(stage.hot) + ' hot' : 'no hot case') + ' · ' +
          P(stage.at_rating_t) + ' at ' + (rt != null ? qu('temp', rt) : "the rating's temperature") + ' ÷ ' + fmt(stage.factor, 2) +
          ' (' + factorName(f, stage, label) + ') = allowable ' + P(stage.allowable)));
        if (stage.formula) body.push(el('div', { class: 'mono small' }, stage.formula));
        const trs = (stage.inputs || []).map((i) => el('tr', {}, el('td', {}, i.label), el('td', {}, i.value)));
        for (const s of stage.strengths || []) {
          let t = strengthText(s.cold) + ' at ' + qu('temp', s.cold_t);
          if (s.hot != null) t += ' · ' + strengthText(s.hot) + ' at ' + qu('temp', s.hot_t) + ' (hot)';
          t += ' · ' + strengthText(s.rate) + ' at ' + qu('temp', s.rate_t) + ' (rating)';
          trs.push(el('tr', {}, el('td', {}, s.what), el('td', {}, t,
            el('div', { class: 'muted' }, s.material + (s.form ? ', ' + s.form : '') + '; basis ' + (s.basis || '–') + '; ' + (s.source || '')))));
        }
        if (trs.length === 0) trs.push(el('tr', {}, el('td', {}, 'How'), el('td', {}, stage.basis || '')));
        body.push(el('table', { class: 'kv small' }, trs));
        if (stage.unverified && stage.unverified.length) body.push(el('ul', { class: 'warn small' }, stage.unverified.map((u) => el('li', {}, u))));
      }
      return body;
    };
    const details = el('details', { class: 'ft-mode' + (m.sets_rating ? ' rated' : ''), 'data-key': m.key, open: opened.has(m.key) }, summary);
    details.addEventListener('toggle', () => {
      if (details.open && details.childElementCount === 1) details.append(el('div', { class: 'ft-body' }, build()));
    });
    return details;
  });
  $('fail-table').replaceChildren(head, ...rows);
}

// The share of strength each mode uses as the pressure rises, cold.
function drawRamp(a, f, burst) {
  const P = (v) => toDisp('pressure', v);
  const ps = f.ramp_p || [];
  const byKey = new Map(f.modes.map((m) => [m.key, m]));
  const sig = (r) => r.name + '|' + (r.used || []).map((u) => (typeof u === 'number' && Number.isFinite(u) ? u.toFixed(4) : 'x')).join(',');
  const seen = new Map();
  const rows = [];
  for (const r of f.ramp || []) {
    const k = sig(r);
    if (seen.has(k)) {
      seen.get(k).both = true;
      continue;
    }
    const row = { r, both: false };
    seen.set(k, row);
    rows.push(row);
  }
  const coldBreak = (row) => {
    const m = byKey.get(row.r.key);
    return m && typeof m.break_cold === 'number' ? m.break_cold : Infinity;
  };
  const shown = rows.map((row, i) => [coldBreak(row), i, row]).sort((x, y) => x[0] - y[0] || x[1] - y[1]).slice(0, 6).map((x) => x[2]);
  const colors = ['--series-2', '--series-1', '--series-3', '--series-4', '--series-5', '--series-6'];
  const series = shown.map(({ r, both }, i) => {
    const m = byKey.get(r.key);
    const s = {
      name: (both ? 'Fwd & aft' : partShort(m ? m.part : '')) + ': ' + r.name,
      color: 'var(' + colors[i] + ')',
      points: ps.map((p, j) => {
        const u = (r.used || [])[j];
        return [P(p), typeof u === 'number' && Number.isFinite(u) && u <= 1.5 ? 100 * u : null];
      }),
    };
    if (r.leak) s.dash = '4 3';
    return s;
  });
  // The failure line in the text's colour: the red of "bad" is too near the
  // first mode's orange to tell apart in the legend.
  series.push({ name: 'Failure (100%)', color: 'var(--text)', dash: '2 3', points: [[0, 100], [ps.length ? P(ps[ps.length - 1]) : 1, 100]] });
  const markers = [{ x: P(a.meop), label: 'MEOP' }, { x: P(a.proof ? a.proof.pressure : null), label: 'proof' }];
  if (burst) markers.push({ x: P(burst.pressure), label: 'failure' });
  lineChart($('fail-ramp'), {
    height: 320, yZero: true, series, markers, xLabel: 'Chamber pressure (' + U('pressure').u + ')', fmtX: tickFmt,
    yLabel: '% of strength used', fmtY: decimals(0),
  });
}

// Permanent set of a hole row at pressure p: the metal's Ramberg–Osgood
// curve through a 2% set at bearing yield, then on to elongation × the hole
// at bearing ultimate.
function holeSet(h, p) {
  if (!(h.ro_n > 0 && h.fbry > 0)) return 0;
  const r = (h.bearing_per_pa * p) / h.fbry;
  let n = h.ro_n;
  if (r > 1 && h.fbru > 1.01 * h.fbry) n = Math.log(Math.max(1.0001, (h.elongation || 0.08) / 0.02)) / Math.log(h.fbru / h.fbry);
  return 0.02 * h.hole_d * Math.pow(r, n);
}

export function renderFailureHoles() {
  const a = analysis();
  const f = a && a.failure;
  const chart = $('fail-holes');
  const notes = $('fail-holes-note');
  if (!f || !chart || currentView() !== 'failure') return;
  const held = S.stress && S.stress.answer === S.answer ? S.stress.map : null;
  if (!held) {
    notes.replaceChildren();
    if (a.design.tube.winding) {
      chart.replaceChildren(el('div', { class: 'muted' }, 'Not mapped for a wound tube.'));
      return;
    }
    // A map that failed for this answer is held with it: its sentence shows
    // here too, and only Try again (or a new answer) asks once more.
    const failed = work.stressFailure();
    if (failed) {
      chart.replaceChildren(el('div', { class: 'muted' }, 'No stress map: ' + failed, ' ',
        el('button', { class: 'link', type: 'button', onclick: () => work.retryStress() }, 'Try again')));
      return;
    }
    chart.replaceChildren(el('div', { class: 'muted' }, 'Working out the stresses…'));
    askStressOnce();
    return;
  }
  const holes = (held.holes || []).filter((h) => h.along_per_pa > 0 || h.bearing_per_pa > 0);
  if (holes.length === 0) {
    chart.replaceChildren(el('div', { class: 'muted' }, 'No screw or pin holes in the tube.'));
    notes.replaceChildren();
    return;
  }
  const L = (v) => toDisp('len', v);
  const d = U('len').d + 2;
  const proof = a.proof ? a.proof.pressure : null;
  const colors = ['--series-2', '--series-1', '--series-3', '--series-4'];
  const series = [];
  const lines = [];
  holes.forEach((h, i) => {
    const end = h.end === 'forward' || h.end === 'fwd' ? 'fwd' : 'aft';
    let pEnd = Infinity;
    let why = '';
    if (h.fbru > 0 && h.bearing_per_pa > 0) {
      pEnd = h.fbru / h.bearing_per_pa;
      why = 'the hole tears in bearing';
    }
    for (const m of f.modes) {
      if (![end + '.tube.bearing', end + '.tube.tearout', end + '.tube.net', end + '.screw.shear'].includes(m.key)) continue;
      if (typeof m.break_cold === 'number' && m.break_cold < pEnd) {
        pEnd = m.break_cold;
        why = String(m.name).toLowerCase();
      }
    }
    if (!Number.isFinite(pEnd)) pEnd = f.burst_cold ? f.burst_cold.pressure : 2 * a.meop;
    const stretch = (p) => h.along_per_pa * p + holeSet(h, p);
    const label = (end === 'fwd' ? 'Fwd' : 'Aft') + ' row ' + h.row;
    const color = 'var(' + colors[i % 4] + ')';
    const ks = Array.from({ length: 49 }, (_, k) => (pEnd * k) / 48);
    series.push({ name: label + ', under pressure', color, points: ks.map((p) => [toDisp('pressure', p), L(stretch(p))]) });
    if (h.ro_n > 0) series.push({ name: label + ', left after', color, dash: '5 3', points: ks.map((p) => [toDisp('pressure', p), L(holeSet(h, p))]) });
    const lu = U('len').u;
    lines.push(el('div', {}, label + ' (Ø' + fq('len', h.hole_d) + '): fails at about ' + qu('pressure', pEnd) + ' (' + why + '). At proof it stretches ' +
      fmt(L(stretch(proof)), d) + ' ' + lu + ' under pressure and keeps ' + setText(L(holeSet(h, proof)), d, lu) + '; just before it fails, ' +
      fmt(L(stretch(pEnd)), d) + ' ' + lu + '.'));
  });
  lines.push(el('div', {}, "Up to bearing yield the set follows the metal's Ramberg–Osgood curve through MMPDS's 2% set at bearing yield. Past it the curve runs to a stretch of the metal's elongation × the hole at bearing ultimate: an assumption, since MMPDS defines no deformation there, so read the last part of each curve as a trend."));
  lineChart(chart, {
    height: 320, yZero: true, series, markers: [{ x: toDisp('pressure', a.meop), label: 'MEOP' }, { x: toDisp('pressure', proof), label: 'proof' }],
    xLabel: 'Chamber pressure (' + U('pressure').u + ')', fmtX: tickFmt, yLabel: 'Hole stretch along the tube (' + U('len').u + ')', fmtY: decimals(d),
  });
  notes.replaceChildren(...lines);
}

// Asks the stress view for the map of the answer on screen, once per answer:
// a map that keeps failing is not asked for again until a new answer comes.
function askStressOnce() {
  if (S.stressAskedFor === S.answer) return;
  S.stressAskedFor = S.answer;
  work.requestStress(false);
}

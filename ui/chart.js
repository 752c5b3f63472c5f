// The page's line chart: one small SVG chart shared by the Heat, Failure and
// EPDM liner pages.

import { el, svgEl } from './frame/dom.js';
import { grouped } from './frame/units.js';

// Nice ticks over [lo, hi] in about n steps: a step of 1, 2, 2.5 or 5 times
// a power of ten, ticks on its multiples covering the range.
function niceTicks(lo, hi, n) {
  if (hi === lo) {
    lo -= 1;
    hi += 1;
  }
  const raw = (hi - lo) / n;
  const mag = Math.pow(10, Math.floor(Math.log10(raw)));
  const step = [1, 2, 2.5, 5, 10].map((k) => k * mag).find((s) => s >= raw) || 10 * mag;
  const first = Math.floor(lo / step + 1e-9);
  const last = Math.ceil(hi / step - 1e-9);
  const ticks = [];
  for (let i = first; i <= last; i++) {
    const t = i * step;
    ticks.push(Math.abs(t) < step * 1e-9 ? 0 : t);
  }
  return ticks;
}

// A number to at most two decimals, in its shortest form, grouped as every
// number the page writes.
const chartNumber = new Intl.NumberFormat('en-US', { maximumFractionDigits: 2, useGrouping: false });
function chartDefaultFmt(x) {
  return grouped(chartNumber.format(x));
}

// A series' sample: a small square or dot in its colour, or, for a dashed
// series, a stripe repeating its dash pattern, so no series is told by colour
// alone.
function chartSwatch(s) {
  if (s.dash) {
    const svg = svgEl('svg', { width: 18, height: 3, viewBox: '0 0 18 3', class: 'swatch-dash' });
    svg.append(svgEl('line', { x1: 0, y1: 1.5, x2: 18, y2: 1.5, stroke: s.color, 'stroke-width': 3, 'stroke-dasharray': s.dash }));
    return svg;
  }
  const sw = el('span', { class: 'swatch' });
  sw.style.width = '10px';
  sw.style.height = '10px';
  sw.style.background = s.color;
  if (s.marks) sw.style.borderRadius = '50%';
  return sw;
}

// What each chart was last drawn with, for the page's tests (testing.js).
const drawnWith = new WeakMap();

export function chartOptions(container) {
  return drawnWith.get(container) || null;
}

export function lineChart(container, spec) {
  drawnWith.set(container, spec);
  const W = Math.max(320, container.clientWidth || 800);
  const H = spec.height || 360;
  const T = 14;
  const ph = H - 58;
  const fmtX = spec.fmtX || chartDefaultFmt;
  const fmtY = spec.fmtY || chartDefaultFmt;
  const series = spec.series || [];
  const valid = (p) => p && typeof p[1] === 'number' && Number.isFinite(p[1]) && typeof p[0] === 'number' && Number.isFinite(p[0]);

  container.replaceChildren();
  const pts = series.flatMap((s) => (s.points || []).filter(valid));
  if (pts.length === 0) return;

  let x0 = Infinity;
  let x1 = -Infinity;
  let lo = Infinity;
  let hi = -Infinity;
  for (const [x, y] of pts) {
    x0 = Math.min(x0, x);
    x1 = Math.max(x1, x);
    lo = Math.min(lo, y);
    hi = Math.max(hi, y);
  }
  if (spec.yZero) {
    lo = Math.min(lo, 0);
    hi = Math.max(hi, 0);
  }
  const xTicks = niceTicks(x0, x1, 8).filter((t) => t >= x0 - 1e-9 && t <= x1 + 1e-9);
  const span = hi - lo;
  const pad = span > 0 ? 0.04 * span : hi !== 0 ? 0.02 * Math.abs(hi) : 1;
  let bottom = lo - pad;
  if (lo >= 0) bottom = Math.max(0, bottom);
  const yTicks = niceTicks(bottom, hi + pad, 5);
  // Room on the left for the widest tick label (about 6.5 px a character at
  // 11 px) clear of the turned y label: 64 px unless the labels need more.
  const L = Math.max(64, Math.ceil(30 + 6.5 * Math.max(...yTicks.map((t) => String(fmtY(t)).length))));
  const pw = W - L - 24;
  const ylo = yTicks[0];
  const yhi = yTicks[yTicks.length - 1];
  const xs = x1 - x0 || 1;
  const X = (x) => L + ((x - x0) / xs) * pw;
  const Y = (y) => T + (1 - (y - ylo) / (yhi - ylo)) * ph;

  if (series.length >= 2) {
    container.append(el('div', { class: 'legend' }, series.map((s) => el('span', { class: 'legend-item' }, chartSwatch(s), ' ' + s.name))));
  }

  const svg = svgEl('svg', { viewBox: `0 0 ${W} ${H}`, width: '100%', role: 'img', 'aria-label': `${spec.yLabel || ''} versus ${spec.xLabel || ''}` });
  const text = (x, y, t, attrs) => {
    const e = svgEl('text', { x, y, ...attrs });
    e.textContent = t;
    svg.append(e);
    return e;
  };
  for (const t of yTicks) {
    const y = Y(t);
    svg.append(svgEl('line', { class: 'grid', x1: L, x2: L + pw, y1: y, y2: y }));
    text(L - 8, y + 4, fmtY(t), { class: 'tick', 'text-anchor': 'end' });
  }
  for (const t of xTicks) text(X(t), T + ph + 18, fmtX(t), { class: 'tick', 'text-anchor': 'middle' });
  svg.append(svgEl('line', { class: 'axis', x1: L, x2: L + pw, y1: T + ph, y2: T + ph }));
  text(L + pw / 2, H - 6, spec.xLabel || '', { class: 'axis-label', 'text-anchor': 'middle' });
  text(14, T + ph / 2, spec.yLabel || '', { class: 'axis-label', 'text-anchor': 'middle', transform: `rotate(-90 14 ${T + ph / 2})` });

  const band = spec.band;
  if (band && typeof band.from === 'number' && Number.isFinite(band.from)) {
    const a = Math.max(L, X(Math.max(band.from, x0)));
    const b = Math.min(L + pw, X(typeof band.to === 'number' && Number.isFinite(band.to) ? band.to : x1));
    if (b > a) {
      svg.append(svgEl('rect', { class: 'band', x: a, y: T, width: b - a, height: ph }));
      // A band too narrow for its label (a short burn on a long cool-down)
      // has it beside its end, inside the plot, clear of the axis's ticks.
      const inside = b - a >= 8 * String(band.label || '').length + 12;
      if (band.label) text(inside ? b - 6 : b + 6, T + ph - 8, band.label, { class: 'tick band-label', 'text-anchor': inside ? 'end' : 'start' });
    }
  }

  const markers = [spec.marker, ...(spec.markers || [])].filter((m) => m && typeof m.x === 'number' && Number.isFinite(m.x) && m.x >= x0 && m.x <= x1);
  markers.forEach((m, n) => {
    const x = X(m.x);
    svg.append(svgEl('line', { class: 'marker', x1: x, x2: x, y1: T, y2: T + ph }));
    const right = x > L + 0.7 * pw;
    text(right ? x - 6 : x + 6, T + 12 + 14 * n, m.label || '', { class: 'tick marker-label', 'text-anchor': right ? 'end' : 'start' });
  });

  for (const s of series) {
    if (s.marks) continue;
    let d = '';
    let pen = false;
    for (const p of s.points || []) {
      if (!valid(p)) {
        pen = false;
        continue;
      }
      d += (pen ? 'L' : 'M') + X(p[0]).toFixed(1) + ' ' + Y(p[1]).toFixed(1);
      pen = true;
    }
    if (!d) continue;
    const path = svgEl('path', {
      class: 'series', d, fill: 'none', stroke: s.color, 'stroke-width': 2, 'stroke-linejoin': 'round',
      'stroke-linecap': s.dash ? 'butt' : 'round',
    });
    if (s.dash) path.setAttribute('stroke-dasharray', s.dash);
    svg.append(path);
  }
  for (const s of series) {
    if (!s.marks) continue;
    for (const p of (s.points || []).filter(valid)) svg.append(svgEl('circle', { class: 'dot', cx: X(p[0]), cy: Y(p[1]), r: 5, fill: s.color }));
  }

  // Hover: the pointer snaps to the nearest x of any point.
  const snaps = [...new Set(pts.map((p) => p[0]))].sort((a, b) => a - b);
  const hover = svgEl('g', { class: 'hover' });
  svg.append(hover);
  const tip = el('div', { class: 'tip', hidden: true });
  container.append(svg, tip);
  const hide = () => {
    hover.replaceChildren();
    tip.hidden = true;
  };
  svg.addEventListener('mouseleave', hide);
  svg.addEventListener('mousemove', (ev) => {
    const r = svg.getBoundingClientRect();
    if (!(r.width > 0)) return;
    const k = W / r.width;
    const mx = (ev.clientX - r.left) * k;
    const my = (ev.clientY - r.top) * k;
    if (mx < L - 4 || mx > L + pw + 4 || my < T - 4 || my > T + ph + 4) {
      hide();
      return;
    }
    let best = snaps[0];
    for (const x of snaps) if (Math.abs(X(x) - mx) < Math.abs(X(best) - mx)) best = x;
    const cx = X(best);
    hover.replaceChildren(svgEl('line', { class: 'cross', x1: cx, x2: cx, y1: T, y2: T + ph }));
    const rows = [el('div', {}, `${spec.xLabel || ''}: ${fmtX(best)}`)];
    for (const s of series) {
      const p = (s.points || []).find((q) => valid(q) && q[0] === best);
      if (!p) continue;
      hover.append(svgEl('circle', { class: 'dot', cx, cy: Y(p[1]), r: s.marks ? 7 : 4.5, fill: s.color }));
      rows.push(el('div', {}, chartSwatch(s), ' ' + s.name + '  ', el('b', {}, fmtY(p[1]))));
    }
    tip.replaceChildren(...rows);
    tip.hidden = false;
    const box = container.getBoundingClientRect();
    const lineX = r.left - box.left + cx / k;
    const pointerY = ev.clientY - box.top;
    tip.style.top = Math.max(0, pointerY - 20) + 'px';
    tip.style.left = (cx > 0.65 * W ? lineX - 12 - tip.offsetWidth : lineX + 12) + 'px';
  });
}

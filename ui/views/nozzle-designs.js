// The Closures view's nozzle designs: the aft nozzle layouts that suit the
// aft closure's retention, each sized and checked for this case by the back
// end, drawn as a half-section of the aft end and offered for use. A part of
// the Closures view, which draws them.
//
// A list stays on screen until the next one arrives, but only the list built
// for the design and loads as they are now can be used: the key it was built
// for is kept, and while it differs the cards read as out of date and their
// buttons are disabled, so an older list never throws away later edits.

import { $, el, svgEl } from '../frame/dom.js';
import { changed } from '../frame/loop.js';
import { currentView } from '../frame/page.js';
import { errText, invoke } from '../frame/shell.js';
import { say } from '../frame/status.js';
import { fqu, userText } from '../frame/units.js';
import { work } from '../frame/work.js';
import { applyFix, familyOf, S } from '../state.js';
import { labelBadge } from '../widgets.js';

let nozzleRun = null; // the nozzle_options call in flight
let nozzleKey = null; // the key of the last call started
let nozzleOpts = null; // the last list received
let nozzleErr = null; // the text of the last rejected call
let nozzleBuiltFor = null; // the key the list on screen was built for

// What a list depends on: the whole design and which loads are linked.
function nozzleOptionsKey() {
  const l = S.loads;
  return JSON.stringify([S.design, l && l.motor ? l.motor.id : null, l ? l.created_utc : null]);
}

export async function renderNozzleOptions() {
  if (!$('nozzle-designs') || !S.design) return;
  const key = nozzleOptionsKey();
  if (key !== nozzleKey && !nozzleRun) {
    nozzleKey = key;
    $('nozzle-designs-status').textContent = ' Building the designs…';
    const call = invoke('nozzle_options', { design: structuredClone(S.design), loads: S.loads }).then(
      (list) => {
        nozzleOpts = list;
        nozzleBuiltFor = key;
        nozzleErr = null;
      },
      (e) => {
        nozzleErr = errText(e);
      });
    nozzleRun = call;
    call.then(() => {
      nozzleRun = null;
      $('nozzle-designs-status').textContent = '';
      // One more call for the latest design, while the cards are in view.
      if (nozzleOptionsKey() !== nozzleKey && currentView() === 'closures') renderNozzleOptions();
      else drawNozzleOptions();
    });
  }
  drawNozzleOptions();
}

function nozzleListIsCurrent() {
  return nozzleOpts != null && nozzleBuiltFor === nozzleOptionsKey();
}

export function drawNozzleOptions() {
  const grid = $('nozzle-designs');
  if (!grid || !S.design || !S.design.aft) return;
  const style = S.design.aft.retention.style;
  const held = {
    screws: 'radial screws or pins (never into graphite)',
    snap_ring: 'a snap ring',
    thread: 'a threaded retainer',
    bonded: 'a bond',
  }[style] || style;
  $('nozzle-designs-note').textContent = 'The nozzle layouts that suit an aft closure held by ' + held +
    ". Each is sized for this case and checked; pick one to use it. Your nozzle's throat, exit and angles are kept.";
  if (nozzleErr != null) {
    grid.replaceChildren(el('div', { class: 'warn small' }, nozzleErr));
    return;
  }
  if (!nozzleOpts) return;
  const stale = !nozzleListIsCurrent();
  grid.replaceChildren(...nozzleOpts.map((o) => nozzleCard(o, stale)));
}

function nozzleCard(o, stale = false) {
  const badges = [];
  if (o.current) badges.push(labelBadge('In use', 'ok'));
  if (o.error) {
    badges.push(labelBadge("Can't be built", 'warn'));
  } else {
    if (!o.fits) {
      badges.push(labelBadge('Fit rules not met', 'warn',
        "Vessora's fit rules (carrier walls, the graphite seat's contact and bearing, the walls round the exit) are not all met at any size."));
    }
    const n = o.failing.length;
    if (o.ok) badges.push(labelBadge('Every check passes', 'ok'));
    else if (n === 1) badges.push(labelBadge('1 aft check fails', 'warn'));
    else if (n > 1) badges.push(labelBadge(n + ' aft checks fail', 'warn'));
    else {
      badges.push(labelBadge('Aft end passes', 'ok',
        "Every aft closure and nozzle check passes. What fails is elsewhere in the case; the nozzle doesn't cause it and changing it won't fix it."));
    }
  }
  const facts = [];
  if (!o.error) {
    facts.push('Rated ' + fqu('pressure', o.rating) + (o.governing ? ' (' + o.governing.toLowerCase() + ')' : '') + '.');
    if (o.layout.startsWith('carrier')) {
      facts.push(o.protrusion > 1e-4
        ? 'Graphite stands ' + fqu('len', o.protrusion) + ' out past the case.'
        : 'Graphite sits ' + fqu('len', -o.protrusion) + ' inside the case end.');
    }
    facts.push('Aft closure and nozzle ' + fqu('mass', o.mass) + '.');
  }
  const failing = o.failing || [];
  const elsewhere = o.elsewhere || [];
  const use = o.current
    ? el('button', { disabled: true, title: 'This is the design now.' }, 'In use')
    : el('button', {
      class: 'primary',
      disabled: !!o.error || stale,
      title: stale
        ? 'Out of date: the design changed since these were built. The new ones are on their way.'
        : 'Change the aft closure and nozzle to this design. Undo with Ctrl+Z or by choosing the old one again.',
      onclick: () => useNozzleOption(o),
    }, 'Use this design');
  return el('div', { class: 'nozzle-option' + (o.current ? ' current' : '') + (stale ? ' stale' : '') },
    el('div', { class: 'nozzle-svg' }, o.error ? el('div', { class: 'muted small' }, o.error) : nozzleSvg(o)),
    el('div', { class: 'nozzle-title' }, el('b', {}, o.title), ' ', badges.flatMap((b, i) => (i ? [' ', b] : [b]))),
    el('div', { class: 'small' }, o.summary),
    facts.length ? el('div', { class: 'muted small' }, facts.map(userText).join(' ')) : null,
    failing.length
      ? el('ul', { class: 'fail-list small' }, failing.slice(0, 5).map((f) => el('li', {}, f)),
        failing.length > 5 ? el('li', {}, 'and ' + (failing.length - 5) + ' more') : null)
      : null,
    elsewhere.length
      ? el('div', { class: 'muted small' }, el('i', {}, 'Fails elsewhere in the case (not the nozzle): '),
        (elsewhere.slice(0, 3).map(userText).join('; ') + (elsewhere.length > 3 ? '; and ' + (elsewhere.length - 3) + ' more' : '') + '.'))
      : null,
    el('div', { class: 'row' }, use));
}

// Makes an option the design, keeping the undo record that the Rating card
// and Ctrl+Z take back. Only a list built for the design as it is now may be
// used.
function useNozzleOption(o) {
  if (!nozzleListIsCurrent()) {
    say('The design changed: the nozzle designs are being built again.');
    drawNozzleOptions();
    return;
  }
  applyFix(o.design, o.title, changed);
  drawNozzleOptions();
  work.renderFixes();
}

// The drawing class of a material, by its family in the library.
function matClass(key) {
  const family = familyOf(key);
  if (family === 'graphite') return 'c-graphite';
  if (family === 'steel') return 'c-steel';
  if (family === 'insulation') return 'c-ins';
  return 'c-alu';
}

// The half-section of the aft end of an option, upper half then lower.
function nozzleSvg(o) {
  const lay = o.aft.layout;
  const d = o.design;
  const L = o.tube_length;
  const R = o.tube_od / 2;
  const ri = R - o.tube_wall;
  const rb = o.bore_d / 2;
  const spigot = lay.spigot ? lay.spigot[0] : 0;
  const reach = lay.face + lay.length + spigot;
  const zA = L - reach - Math.max(0.6 * R, 0.004);
  const protrusion = lay.carried ? lay.carried.protrusion : 0;
  const zB = L + Math.max(0, protrusion - lay.face) + 0.15 * R + 0.002;
  const W = 300;
  const s = Math.min((W - 16) / (zB - zA), (210 - 16) / (2 * R * 1.08));
  const H = Math.round(2 * R * 1.08 * s + 16);
  const x = (z) => 8 + (z - zA) * s;
  const y = (r) => H / 2 - r * s;
  const svg = svgEl('svg', { viewBox: `0 0 ${W} ${H}`, class: 'nozzle-sec', role: 'img', 'aria-label': o.title });
  const clip = svgEl('clipPath', { id: 'nc-' + o.layout });
  clip.append(svgEl('rect', { x: 0, y: 0, width: W, height: H }));
  const defs = svgEl('defs');
  defs.append(clip);
  const g = svgEl('g', { 'clip-path': `url(#nc-${o.layout})` });
  svg.append(defs, g);

  const part = (key) => (o.parts || []).find((p) => p.key === key);
  const points = (pts) => pts.map(([z, r]) => x(z).toFixed(1) + ',' + y(r).toFixed(1)).join(' ');
  // A part's profile placed by where its z = 0 stands and which way it runs.
  const placed = (p, sign, toCase, cls) => {
    if (!p) return;
    g.append(svgEl('polygon', { points: points(p.profile.map(([r, z]) => [toCase(z), sign * r])), class: cls }));
  };
  const rect = (z0, z1, r0, r1, cls) => {
    g.append(svgEl('rect', {
      x: Math.min(x(z0), x(z1)), y: Math.min(y(r0), y(r1)),
      width: Math.abs(x(z1) - x(z0)), height: Math.abs(y(r1) - y(r0)), class: cls,
    }));
  };
  const insertPart = part('insert');
  const nozzlePart = part('nozzle');
  const washerPart = part('washer');
  for (const sign of [1, -1]) {
    placed(part('tube'), sign, (z) => z, matClass(d.tube.material) + ' tube');
    const lz1 = L - lay.face - lay.length + spigot;
    rect(zA - 1, lz1, sign * rb, sign * ri, 'c-ins');
    placed(part('aft'), sign, (z) => L - lay.face - z, matClass(d.aft.material));
    if (lay.insert && insertPart) placed(insertPart, sign, (z) => L - lay.face - lay.insert[1] - z, matClass(insertPart.material));
    if (lay.carried && nozzlePart) {
      const zsh = L - lay.face - lay.plate + lay.carried.shoulder;
      placed(nozzlePart, sign, (z) => zsh - z, matClass(nozzlePart.material));
    }
    if (lay.groove && washerPart) {
      const zw = L - lay.groove[0] - lay.groove[1];
      placed(washerPart, sign, (z) => zw - z, matClass(washerPart.material));
    }
    for (const p of o.parts || []) {
      if (!p.key.includes('retainer') || !p.at) continue;
      const [z0, flip] = p.at;
      placed(p, sign, (z) => (flip ? z0 - z : z0 + z), matClass(p.material));
    }
    for (const [zc, , gd] of lay.seals || []) {
      const q = (ri - gd / 2) / 2;
      g.append(svgEl('circle', { cx: x(L - zc), cy: y(sign * (gd / 2 + q)), r: Math.max(1.2, q * s), class: 'c-oring' }));
    }
    if (lay.nozzle_seal && lay.nozzle_bore) {
      const [zn, , dn] = lay.nozzle_seal;
      const q = (lay.nozzle_bore / 2 - dn / 2) / 2;
      g.append(svgEl('circle', { cx: x(L - zn), cy: y(sign * (dn / 2 + q)), r: Math.max(1.2, q * s), class: 'c-oring' }));
    }
    const screws = o.aft.screws;
    if (screws) {
      const dia = screws.size.d;
      const top = R + (screws.size.button_h || 0);
      const bottom = R - o.tube_wall - (screws.engagement || 0);
      for (const zr of lay.rows || []) rect(L - zr - dia / 2, L - zr + dia / 2, sign * top, sign * bottom, 'c-steel');
    }
    const ring = o.aft.ring;
    if (ring && lay.groove) {
      const [e, w] = lay.groove;
      rect(L - e - w, L - e, sign * (ring.groove_d / 2), sign * (ri - ring.thickness), 'c-steel');
    }
  }
  g.append(svgEl('line', { x1: 2, y1: H / 2, x2: W - 2, y2: H / 2, class: 'axis' }));
  g.append(svgEl('line', { x1: x(L), y1: 2, x2: x(L), y2: H - 2, class: 'end-mark' }));
  return svg;
}

// The last list of nozzle designs received, or null.
export function nozzleList() {
  return nozzleOpts;
}

// The case cut lengthwise, as the Design view's side view and the Case
// request view's candidates draw it, and the rules for the case's parts that
// the 3-D view shares: which material is no metal, the liner's spigots, the
// grains' sections.

import { svgEl } from './frame/dom.js';
import { fqu } from './frame/units.js';
import { familyOf } from './state.js';

// A material that is not a metal, by its family in the library: graphite and
// the phenolics.
export function nonMetal(key) {
  const family = familyOf(key);
  return family === 'graphite' || family === 'insulation';
}

// The length of a layout's spigot (its first element), 0 without one.
export function spigotLength(layout) {
  return layout && Array.isArray(layout.spigot) ? layout.spigot[0] || 0 : 0;
}

// A grain section's port radii (top half, bottom half) at one end's
// dimensions, within the grain's radius rg.
function sectionPort(kind, dims, rg) {
  const d = dims || {};
  const rc = (d.core_d || 0) / 2;
  const rt = Math.max((d.tip_d || 0) / 2, rc);
  const off = d.offset || 0;
  switch (kind) {
    case 'solid':
      return [0, 0];
    case 'star':
    case 'finocyl':
      return [rt, rc];
    case 'moon':
      return [Math.min(rg, rc + off), Math.max(0, rc - off)];
    case 'd_grain':
    case 'c_slot':
      return [rg, 0];
    default:
      return [rc, rc];
  }
}

// A grain's sections with their lengths: the last takes what is left of the
// grain (never below 0); a grain without sections is one plain round one.
export function grainSections(g) {
  const glen = g.length || 0;
  const zero = { core_d: 0, tip_d: 0, width: 0, offset: 0 };
  const list = g.sections && g.sections.length ? g.sections : [{ kind: 'round', length: glen, start: zero }];
  let used = 0;
  return list.map((sec, i) => {
    const len = i === list.length - 1 ? Math.max(0, glen - used) : sec.length || 0;
    used += len;
    return { sec, len };
  });
}

// The side view of one analysed case ({analysis, parts}) as an SVG element:
// each half drawn alike, the bottom one mirrored. Without its caption
// ({caption: false}) where it is drawn too small to read one: the caller
// writes caseCaption under it.
export function caseSvg(v, opts = {}) {
  const a = v.analysis;
  const d = a.design;
  const parts = v.parts || [];
  const part = (key) => parts.find((p) => p.key === key) || null;
  const fe = a.forward || {};
  const ae = a.aft || {};
  const fl = fe.layout || {};
  const al = ae.layout || {};
  const L = d.tube.length;
  const R = d.tube.od / 2;
  const ri = R - d.tube.wall;
  const rb = a.bore_d / 2;
  const Ls = L + Math.max(0, al.carried ? al.carried.protrusion || 0 : 0);
  const W = 1000;
  const H = Math.max(160, Math.min(420, ((W - 40) * 2 * R) / Ls + 60));
  const s = Math.min((W - 40) / Ls, (H - 40) / (2 * R));
  const x = (z) => 20 + z * s;
  const y = (r) => H / 2 - r * s;
  const svg = svgEl('svg', { class: 'case-svg', viewBox: `0 0 ${W} ${H}`, role: 'img', 'aria-label': 'The case cut lengthwise' });
  const poly = (pts, cls) => svg.append(svgEl('polygon', {
    class: cls,
    points: pts.map(([z, r]) => x(z).toFixed(1) + ',' + y(r).toFixed(1)).join(' '),
  }));
  // A part's profile ([r, z] pairs) placed at origin + dir × z.
  const profile = (p, origin, dir, sign, cls) => poly(p.profile.map(([r, z]) => [origin + dir * z, sign * r]), cls);
  const circle = (z, r, rad, cls) => svg.append(svgEl('circle', { class: cls, cx: x(z).toFixed(1), cy: y(r).toFixed(1), r: rad.toFixed(1) }));
  const rect = (za, zb, ra, rb2, cls) => {
    const [x0, x1] = [x(za), x(zb)].sort((p, q) => p - q);
    const [y0, y1] = [y(ra), y(rb2)].sort((p, q) => p - q);
    svg.append(svgEl('rect', { class: cls, x: x0.toFixed(1), y: y0.toFixed(1), width: (x1 - x0).toFixed(1), height: (y1 - y0).toFixed(1) }));
  };
  const z0 = (fl.face || 0) + (fl.length || 0);
  const z1 = L - (al.face || 0) - (al.length || 0);
  const grains = d.grains || [];
  const tube = part('tube');
  const fwd = part('fwd');
  const aft = part('aft');
  const fz0 = (fl.face || 0) - (fl.thrust ? fl.thrust.reach || 0 : 0);
  const aftCls = d.nozzle && d.nozzle.integral && nonMetal(d.aft.material) ? 'nozzle' : 'metal';
  const washer = part('washer');
  const insert = part('insert');
  const nozzle = part('nozzle');
  // Each end's tube position of a z counted from its own tube end.
  const ends = [[fe, fl, (z) => z], [ae, al, (z) => L - z]];
  for (const sign of [1, -1]) {
    poly([[z0, 0], [z1, 0], [z1, sign * rb], [z0, sign * rb]], grains.length ? 'port' : 'prop');
    let zg = z0;
    for (const g of grains) {
      const rg = Math.min(rb, (g.od || 0) / 2);
      for (const { sec, len } of grainSections(g)) {
        const a0 = sectionPort(sec.kind, sec.start, rg);
        const a1 = sectionPort(sec.kind, sec.end || sec.start, rg);
        const i = sign > 0 ? 0 : 1;
        if (len > 0) {
          poly([[zg, sign * a0[i]], [zg, sign * rg], [zg + len, sign * rg], [zg + len, sign * a1[i]]], 'grain');
          if (sec.kind === 'c_slot' && sign > 0) {
            const o = (dims) => Math.max(0, Math.min(rg, (dims && dims.offset) || 0));
            poly([[zg, 0], [zg, o(sec.start)], [zg + len, o(sec.end || sec.start)], [zg + len, 0]], 'grain');
          }
        }
        zg += len;
      }
    }
    if (tube) profile(tube, 0, 1, sign, 'metal');
    if (fwd) profile(fwd, fz0, 1, sign, 'metal');
    if (aft) profile(aft, L - (al.face || 0), -1, sign, aftCls);
    const lz0 = z0 - spigotLength(fl);
    const lz1 = z1 + spigotLength(al);
    poly([[lz0, sign * rb], [lz1, sign * rb], [lz1, sign * ri], [lz0, sign * ri]], 'liner');
    if (washer && al.groove) profile(washer, L - al.groove[0] - al.groove[1], -1, sign, 'metal');
    if (insert && al.insert) profile(insert, L - (al.face || 0) - al.insert[1], -1, sign, 'nozzle');
    if (nozzle && al.carried) {
      const zsh = L - (al.face || 0) - (al.plate || 0) + (al.carried.shoulder || 0);
      profile(nozzle, zsh, -1, sign, nonMetal(d.nozzle.material) ? 'nozzle' : 'metal');
    }
    for (const [, lay, at] of ends) {
      for (const [zc, , gd] of lay.seals || []) {
        const half = (ri - gd / 2) / 2;
        circle(at(zc), sign * (gd / 2 + half), Math.max(1.5, half * s), 'oring');
      }
    }
    if (al.nozzle_seal && al.nozzle_bore) {
      const [zc, , gd] = al.nozzle_seal;
      const q = (al.nozzle_bore / 2 - gd / 2) / 2;
      circle(L - zc, sign * (gd / 2 + q), Math.max(1.5, q * s), 'oring');
    }
    for (const [end, lay, at] of ends) {
      if (end.screws) {
        const sc = end.screws;
        const half = sc.size.d / 2;
        for (const zr of lay.rows || []) {
          rect(at(zr) - half, at(zr) + half, sign * (R + (sc.size.button_h || 0)), sign * (R - d.tube.wall - (sc.engagement || 0)), 'screw');
        }
      }
      if (end.ring && lay.groove) {
        const [e, w] = lay.groove;
        rect(at(e), at(e + w), sign * (end.ring.groove_d / 2), sign * (ri - end.ring.thickness), 'screw');
      }
    }
  }
  svg.append(svgEl('line', { class: 'axis', x1: 8, y1: H / 2, x2: W - 8, y2: H / 2, 'stroke-width': 0.8 }));
  if (opts.caption !== false) {
    const caption = svgEl('text', { x: 20, y: H - 6 });
    caption.textContent = caseCaption(v);
    svg.append(caption);
  }
  return svg;
}

// The side view's caption: the tube, the propellant space and the grains.
export function caseCaption(v) {
  const a = v.analysis;
  const grains = a.design.grains || [];
  let words = `Head end ← ${fqu('len', a.design.tube.length)} tube · propellant ${fqu('len', a.grain_length)} × Ø${fqu('len', a.bore_d)}`;
  if (grains.length) {
    words += ` · ${grains.length} ${grains.length > 1 ? 'grains' : 'grain'} from Granulon (top: through a star point or fin; bottom: between)`;
  }
  return words + ' → nozzle end';
}

// Whether an answer carries the analysed case the views draw.
export function hasCase(v) {
  return !!(v && v.analysis && v.analysis.design && v.analysis.design.tube && v.analysis.forward && v.analysis.aft);
}

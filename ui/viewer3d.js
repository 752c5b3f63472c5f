// The case in 3-D: every made part as a shaded body of revolution, the grains,
// O-rings and screws, a cutaway with hatched section caps, and the stress map
// coloured by share of the allowable. Loaded beside the page's start
// (viewer.js), so three.js does not hold the page's first drawing back.
//
// Data coordinates: x and y across the axis, z along it from the head end,
// in metres. The group holding the scene is turned a quarter turn about the
// vertical, so z runs left to right on screen, y up and x away from the
// viewer.

import * as THREE from './vendor/three.module.min.js';
import { OrbitControls } from './vendor/OrbitControls.js';
import { grainSections, nonMetal, spigotLength } from './case-drawing.js';
import { familyOf } from './state.js';

const SEGMENTS = 96;
const EDGE_ANGLE = 30;
const GRAPHITE = '#3d4148';
const PROPELLANT = '#a3a8ae';

// Section kinds: fill, line colour, lines per tile, slope (1 rising, −1
// falling, 0 both, null none).
const HATCH = {
  al: ['#d5dde8', '#5b6b82', 1, 1],
  steel: ['#b9c0ca', '#3e4652', 2, -1],
  graphite: ['#4a4f57', '#9aa0aa', 1, 0],
  phenolic: ['#d8b47a', '#7f5f30', 1, 1],
  liner: ['#e7d8b8', '#a8916a', 1, -1],
  rubber: ['#1a1a1a', '#1a1a1a', 0, null],
  prop: ['#8c9198', '#8c9198', 0, null],
  composite: ['#6b786e', '#2c332e', 1, 1],
};

// The colour scale of shares of the allowable, in sRGB; blended in linear light.
const STOPS = [[0, '#1f4e9c'], [0.25, '#2ea3d6'], [0.5, '#3cb371'], [0.75, '#f2c94c'], [0.9, '#f28c28'], [1, '#d62828']];
const OVER = '#c026d3';
const LINEAR_STOPS = STOPS.map(([u, hex]) => [u, new THREE.Color(hex)]);
const LINEAR_OVER = new THREE.Color(OVER);

// A material's section kind, by its family in the library; a key the
// library does not hold is drawn as aluminium.
const SECTION_OF_FAMILY = {
  metal: 'al',
  steel: 'steel',
  graphite: 'graphite',
  insulation: 'phenolic',
  composite: 'composite',
  seal: 'rubber',
};

function sectionKind(key) {
  return SECTION_OF_FAMILY[familyOf(key)] || 'al';
}

// The colour of a share u, in the renderer's linear working space.
function shareColour(u, out = new THREE.Color()) {
  if (!(u > 0)) return out.copy(LINEAR_STOPS[0][1]);
  if (u > 1) return out.copy(LINEAR_OVER);
  for (let i = 1; i < LINEAR_STOPS.length; i++) {
    const [u1, c1] = LINEAR_STOPS[i];
    if (u <= u1) {
      const [u0, c0] = LINEAR_STOPS[i - 1];
      return out.copy(c0).lerp(c1, (u - u0) / (u1 - u0));
    }
  }
  return out.copy(LINEAR_STOPS[LINEAR_STOPS.length - 1][1]);
}

// Hatch tiles, made once per section kind and kept for the page's life.
const hatches = new Map();
function hatchTexture(kind) {
  let t = hatches.get(kind);
  if (t) return t;
  const [fill, line, n, slope] = HATCH[kind] || HATCH.al;
  const c = document.createElement('canvas');
  c.width = 32;
  c.height = 32;
  const g = c.getContext('2d');
  g.fillStyle = fill;
  g.fillRect(0, 0, 32, 32);
  if (n > 0 && slope !== null) {
    g.strokeStyle = line;
    g.lineWidth = 2.2;
    const step = 32 / Math.max(n, 1);
    for (let k = -1; k <= n; k++) {
      const off = k * step;
      g.beginPath();
      if (slope >= 0) {
        g.moveTo(off, 32);
        g.lineTo(off + 32, 0);
      }
      if (slope <= 0) {
        g.moveTo(off, 0);
        g.lineTo(off + 32, 32);
      }
      g.stroke();
    }
  }
  t = new THREE.CanvasTexture(c);
  t.wrapS = THREE.RepeatWrapping;
  t.wrapT = THREE.RepeatWrapping;
  t.colorSpace = THREE.SRGBColorSpace;
  t.userData.kept = true;
  hatches.set(kind, t);
  return t;
}

// A polygon's signed area in the (z, r) plane of its [r, z] points.
function area(pts) {
  let a = 0;
  for (let i = 0; i < pts.length; i++) {
    const [r0, z0] = pts[i];
    const [r1, z1] = pts[(i + 1) % pts.length];
    a += z0 * r1 - z1 * r0;
  }
  return a / 2;
}

// A closed [r, z] profile placed at origin + dir × z, counter-clockwise in
// (z, r), without a repeated closing point.
function placeProfile(profile, origin, dir) {
  let pts = profile.map(([r, z]) => [Math.max(r, 1e-6), origin + dir * z]);
  const [fr, fz] = pts[0];
  const [lr, lz] = pts[pts.length - 1];
  if (pts.length > 1 && fr === lr && fz === lz) pts = pts.slice(0, -1);
  if (area(pts) < 0) pts.reverse();
  return pts;
}

// A closed profile turned about the axis: each side of the profile its own
// band, so corners stay sharp while the surface is smooth round the axis.
function revolve(pts, segments = SEGMENTS) {
  const pos = [];
  const nor = [];
  const idx = [];
  for (let i = 0; i < pts.length; i++) {
    const [ra, za] = pts[i];
    const [rb, zb] = pts[(i + 1) % pts.length];
    const len = Math.hypot(rb - ra, zb - za);
    if (len === 0) continue;
    const nr = -(zb - za) / len;
    const nz = (rb - ra) / len;
    const base = pos.length / 3;
    for (let k = 0; k <= segments; k++) {
      const phi = (2 * Math.PI * k) / segments;
      const c = Math.cos(phi);
      const s = Math.sin(phi);
      pos.push(ra * c, ra * s, za, rb * c, rb * s, zb);
      nor.push(nr * c, nr * s, nz, nr * c, nr * s, nz);
    }
    for (let k = 0; k < segments; k++) {
      const a0 = base + 2 * k;
      const b0 = a0 + 1;
      const a1 = a0 + 2;
      const b1 = a0 + 3;
      idx.push(a0, b0, a1, b0, b1, a1);
    }
  }
  const geo = new THREE.BufferGeometry();
  geo.setAttribute('position', new THREE.Float32BufferAttribute(pos, 3));
  geo.setAttribute('normal', new THREE.Float32BufferAttribute(nor, 3));
  geo.setIndex(idx);
  return geo;
}

// A profile laid on the cut plane on both sides of the axis, textured with
// its section's hatch (r / tile, z / tile).
function capGeometry(pts, tile) {
  const contour = pts.map(([r, z]) => new THREE.Vector2(z, r));
  const tris = THREE.ShapeUtils.triangulateShape(contour, []);
  const x = 0.001 * tile;
  const pos = [];
  const uv = [];
  const idx = [];
  for (const side of [1, -1]) {
    const base = pos.length / 3;
    for (const [r, z] of pts) {
      pos.push(x, side * r, z);
      uv.push(r / tile, z / tile);
    }
    for (const [a, b, c] of tris) {
      if (side > 0) idx.push(base + a, base + b, base + c);
      else idx.push(base + a, base + c, base + b);
    }
  }
  const geo = new THREE.BufferGeometry();
  geo.setAttribute('position', new THREE.Float32BufferAttribute(pos, 3));
  geo.setAttribute('uv', new THREE.Float32BufferAttribute(uv, 2));
  geo.setIndex(idx);
  return geo;
}

function circlePoints(cx, cy, r, n, start = 0) {
  const out = [];
  for (let i = 0; i < n; i++) {
    const a = start + (2 * Math.PI * i) / n;
    out.push(new THREE.Vector2(cx + r * Math.cos(a), cy + r * Math.sin(a)));
  }
  return out;
}

// A grain section's cross-section as a shape (the port cut out), at the mean
// of its start and end dimensions.
function grainShape(kind, dims, R, count) {
  const rc = dims.core_d / 2;
  const rt = Math.max(dims.tip_d / 2, rc);
  const n = Math.max(3, count || 6);
  const off = dims.offset;
  const shape = new THREE.Shape();
  const hole = (pts) => shape.holes.push(new THREE.Path(pts));
  const outer = () => shape.absarc(0, 0, R, 0, 2 * Math.PI, false);
  switch (kind) {
    case 'solid':
      outer();
      break;
    case 'star': {
      outer();
      const pts = [];
      for (let i = 0; i < 2 * n; i++) {
        const a = (i * Math.PI) / n;
        const r = i % 2 === 0 ? rt : rc;
        pts.push(new THREE.Vector2(r * Math.cos(a), r * Math.sin(a)));
      }
      hole(pts);
      break;
    }
    case 'finocyl': {
      outer();
      const hw = Math.max(dims.width / 2, 1e-4);
      const da = Math.asin(Math.min(0.99, hw / Math.max(rc, 1e-6)));
      const pts = [];
      for (let i = 0; i < n; i++) {
        const a = (2 * Math.PI * i) / n;
        const c = Math.cos(a);
        const s = Math.sin(a);
        // Along the fin's axis (c, s) and across it (−s, c).
        const at = (along, across) => new THREE.Vector2(along * c - across * s, along * s + across * c);
        pts.push(new THREE.Vector2(rc * Math.cos(a - da), rc * Math.sin(a - da)));
        pts.push(at(rt, -hw), at(rt, hw));
        pts.push(new THREE.Vector2(rc * Math.cos(a + da), rc * Math.sin(a + da)));
        const next = (2 * Math.PI * (i + 1)) / n - da;
        for (let k = 1; k < 8; k++) {
          const b = a + da + ((next - a - da) * k) / 8;
          pts.push(new THREE.Vector2(rc * Math.cos(b), rc * Math.sin(b)));
        }
      }
      hole(pts);
      break;
    }
    case 'moon':
      outer();
      hole(circlePoints(off, 0, Math.max(rc, 1e-6), 48));
      break;
    case 'd_grain': {
      const xf = Math.max(-0.99 * R, Math.min(0.99 * R, off));
      const a = Math.acos(xf / R);
      shape.absarc(0, 0, R, a, 2 * Math.PI - a, false);
      shape.lineTo(xf, R * Math.sin(a));
      break;
    }
    case 'c_slot': {
      const hw = Math.max(1e-5, Math.min(0.99 * R, dims.width / 2));
      const mouth = Math.sqrt(R * R - hw * hw);
      const xb = Math.min(mouth, Math.max(-0.99 * R, Math.min(0.99 * R, off)));
      const a = Math.asin(hw / R);
      shape.absarc(0, 0, R, a, 2 * Math.PI - a, false);
      shape.lineTo(xb, -hw);
      shape.lineTo(xb, hw);
      shape.lineTo(mouth, hw);
      break;
    }
    default:
      outer();
      hole(circlePoints(0, 0, Math.max(rc, 1e-6), 48));
  }
  return shape;
}

function meanDims(sec) {
  const a = sec.start || {};
  const b = sec.end || a;
  const m = (k) => ((a[k] || 0) + (b[k] || 0)) / 2;
  return { core_d: m('core_d'), tip_d: m('tip_d'), width: m('width'), offset: m('offset') };
}

function cssColour(name, fallback) {
  const v = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  return v || fallback;
}

// Thins an outline chain: the ends stay, and a node where the outline turns,
// the share changes or the run since the last kept node grows too long.
function thinChain(chain, nodes, share, limit) {
  if (chain.length <= 2) return chain.slice();
  const kept = [chain[0]];
  let last = chain[0];
  let run = 0;
  for (let i = 1; i < chain.length - 1; i++) {
    const n = chain[i];
    const next = chain[i + 1];
    const [lr, lz] = nodes[last];
    const [pr, pz] = nodes[chain[i - 1]];
    const [r, z] = nodes[n];
    const [nr, nz] = nodes[next];
    run += Math.hypot(r - pr, z - pz);
    const ax = r - lr;
    const az = z - lz;
    const bx = nr - r;
    const bz = nz - z;
    const la = Math.hypot(ax, az);
    const lb = Math.hypot(bx, bz);
    const cos = la > 0 && lb > 0 ? (ax * bx + az * bz) / (la * lb) : 1;
    if (cos < 0.9986 || Math.abs(share(n) - share(last)) > 0.012 || run > limit) {
      kept.push(n);
      last = n;
      run = 0;
    }
  }
  kept.push(chain[chain.length - 1]);
  return kept;
}

// A numbered marker drawn over everything.
function markerSprite(n, size) {
  const c = document.createElement('canvas');
  c.width = 64;
  c.height = 64;
  const g = c.getContext('2d');
  g.beginPath();
  g.arc(32, 32, 28, 0, 2 * Math.PI);
  g.fillStyle = '#0f1b2d';
  g.fill();
  g.lineWidth = 4;
  g.strokeStyle = '#ffffff';
  g.stroke();
  g.fillStyle = '#ffffff';
  g.font = 'bold 30px sans-serif';
  g.textAlign = 'center';
  g.textBaseline = 'middle';
  g.fillText(String(n), 32, 34);
  const tex = new THREE.CanvasTexture(c);
  tex.colorSpace = THREE.SRGBColorSpace;
  const sprite = new THREE.Sprite(new THREE.SpriteMaterial({ map: tex, depthTest: false, depthWrite: false }));
  sprite.scale.set(size, size, 1);
  sprite.renderOrder = 10;
  return sprite;
}

// ------------------------------------------------------------------ the viewer

const V = {
  host: null,
  renderer: null,
  camera: null,
  controls: null,
  scene: null,
  group: null,
  plane: null,
  want: false, // a frame was asked for
  box: null, // the box framed last, in data coordinates
  aspect: 1,
  key: null, // length and OD of the last framing
  stress: null, // {map, at, surfaces: [{geo, field, nodeOf}]}
  markers: [], // by hot spot index; null where a spot has none
};

function frame() {
  V.want = true;
}

function clearScene() {
  const seen = new Set();
  V.group.traverse((o) => {
    if (o.isInstancedMesh) o.dispose();
    if (o.geometry) o.geometry.dispose();
    const mats = o.material ? (Array.isArray(o.material) ? o.material : [o.material]) : [];
    for (const m of mats) {
      if (seen.has(m)) continue;
      seen.add(m);
      if (m.map && !m.map.userData.kept) m.map.dispose();
      m.dispose();
    }
  });
  V.group.clear();
  V.stress = null;
  V.markers = [];
}

function fit(box) {
  V.box = box;
  const cam = V.camera;
  const centre = box.getCenter(new THREE.Vector3());
  const size = box.getSize(new THREE.Vector3());
  const len = size.z;
  const dia = Math.max(size.x, size.y);
  V.group.updateMatrixWorld(true);
  const target = V.group.localToWorld(centre.clone());
  const v = THREE.MathUtils.degToRad(17.5);
  const h = Math.atan(Math.tan(v) * cam.aspect);
  const dist = Math.max(len / 2 / Math.tan(h) * 1.12, dia / 2 / Math.tan(v) * 1.6) + dia / 2;
  const dir = new THREE.Vector3(0, 0.45, 1).normalize();
  cam.position.copy(target).addScaledVector(dir, dist);
  const span = Math.max(len, dia);
  cam.near = span / 1000;
  cam.far = span * 20;
  cam.updateProjectionMatrix();
  V.controls.target.copy(target);
  V.controls.update();
  frame();
}

// Frames the box when asked to, or when the case's length or OD changed.
function frameFor(length, od, box, refit) {
  const key = `${length.toFixed(4)}:${od.toFixed(4)}`;
  if (refit || key !== V.key) fit(box);
  V.key = key;
}

function material(colour, metalness, roughness, cutaway) {
  return new THREE.MeshStandardMaterial({
    color: colour,
    metalness,
    roughness,
    side: cutaway ? THREE.FrontSide : THREE.DoubleSide,
    clippingPlanes: cutaway ? [V.plane] : [],
  });
}

// One solid: its surface, edge lines unless none, and in the cutaway its
// inside faces flat in the section's fill (and a hatched cap where a profile
// is given).
function addSolid(geo, opts, cutaway, cap) {
  const mesh = new THREE.Mesh(geo, material(opts.colour, opts.metalness, opts.roughness, cutaway));
  mesh.userData.part = opts.name;
  if (opts.position) mesh.position.copy(opts.position);
  if (opts.quaternion) mesh.quaternion.copy(opts.quaternion);
  V.group.add(mesh);
  if (opts.edges !== false) {
    const lines = new THREE.LineSegments(opts.edgeLines || new THREE.EdgesGeometry(geo, EDGE_ANGLE), new THREE.LineBasicMaterial({
      color: 0x0f1b2d, transparent: true, opacity: 0.18, clippingPlanes: cutaway ? [V.plane] : [],
    }));
    lines.position.copy(mesh.position);
    lines.quaternion.copy(mesh.quaternion);
    V.group.add(lines);
  }
  if (cutaway) {
    const inside = new THREE.Mesh(geo, new THREE.MeshBasicMaterial({ color: HATCH[opts.section][0], side: THREE.BackSide, clippingPlanes: [V.plane] }));
    inside.position.copy(mesh.position);
    inside.quaternion.copy(mesh.quaternion);
    V.group.add(inside);
    if (cap) {
      const capMesh = new THREE.Mesh(cap, new THREE.MeshBasicMaterial({
        map: hatchTexture(opts.section), side: THREE.DoubleSide, polygonOffset: true, polygonOffsetFactor: -1, polygonOffsetUnits: -1,
      }));
      V.group.add(capMesh);
    }
  }
  return mesh;
}

// The edge lines of a body of revolution: a circle at each corner of its
// profile where the sides meet at more than the edge angle (the faces round
// the axis meet at 360/96°, never an edge).
function cornerCircles(pts, segments = SEGMENTS) {
  const cos = Math.cos(THREE.MathUtils.degToRad(EDGE_ANGLE));
  const pos = [];
  for (let i = 0; i < pts.length; i++) {
    const [r0, z0] = pts[(i + pts.length - 1) % pts.length];
    const [r, z] = pts[i];
    const [r1, z1] = pts[(i + 1) % pts.length];
    const a = Math.hypot(r - r0, z - z0);
    const b = Math.hypot(r1 - r, z1 - z);
    if (!(a > 0 && b > 0) || ((r - r0) * (r1 - r) + (z - z0) * (z1 - z)) / (a * b) >= cos) continue;
    for (let k = 0; k < segments; k++) {
      const p0 = (2 * Math.PI * k) / segments;
      const p1 = (2 * Math.PI * (k + 1)) / segments;
      pos.push(r * Math.cos(p0), r * Math.sin(p0), z, r * Math.cos(p1), r * Math.sin(p1), z);
    }
  }
  const geo = new THREE.BufferGeometry();
  geo.setAttribute('position', new THREE.Float32BufferAttribute(pos, 3));
  return geo;
}

function addRevolved(profile, origin, dir, opts, cutaway, tile) {
  if (!profile || profile.length < 3) return;
  const pts = placeProfile(profile, origin, dir);
  const edgeLines = opts.edges === false ? null : cornerCircles(pts);
  addSolid(revolve(pts), { ...opts, edgeLines }, cutaway, cutaway ? capGeometry(pts, tile) : null);
}

function show(parts, analysis, options = {}) {
  if (!V.renderer || !analysis) return;
  clearScene();
  parts = parts || [];
  const cutaway = !!options.cutaway;
  const d = analysis.design;
  const fe = analysis.forward || {};
  const ae = analysis.aft || {};
  const fl = fe.layout || {};
  const al = ae.layout || {};
  const L = d.tube.length;
  const od = d.tube.od;
  const ri = od / 2 - d.tube.wall;
  const rb = analysis.bore_d / 2;
  const metal = cssColour('--metal', '#b9c2cf');
  const liner = cssColour('--liner', '#d9c7a3');
  const tile = od / 26;
  const part = (key) => parts.find((p) => p.key === key) || null;
  const byMat = (key) => sectionKind(key);
  const fixed = new Set(['tube', 'fwd', 'aft', 'washer', 'insert', 'nozzle']);

  const tube = part('tube');
  if (tube) addRevolved(tube.profile, 0, 1, { name: 'tube', colour: metal, section: byMat(tube.material), metalness: 0.45, roughness: 0.35 }, cutaway, tile);
  const fwd = part('fwd');
  if (fwd) {
    const nm = nonMetal(fwd.material);
    addRevolved(fwd.profile, (fl.face || 0) - (fl.thrust ? fl.thrust.reach || 0 : 0), 1,
      { name: 'fwd', colour: nm ? GRAPHITE : metal, section: byMat(fwd.material), metalness: 0.4, roughness: 0.4 }, cutaway, tile);
  }
  const aft = part('aft');
  if (aft) {
    const nm = nonMetal(aft.material);
    addRevolved(aft.profile, L - (al.face || 0), -1, {
      name: 'aft', colour: nm ? GRAPHITE : metal, section: byMat(aft.material), metalness: nm ? 0.05 : 0.4, roughness: nm ? 0.9 : 0.4,
    }, cutaway, tile);
  }
  const washer = part('washer');
  if (washer && al.groove) {
    addRevolved(washer.profile, L - al.groove[0] - al.groove[1], -1,
      { name: 'washer', colour: '#c9ced6', section: byMat(washer.material), metalness: 0.7, roughness: 0.25 }, cutaway, tile);
  }
  const insert = part('insert');
  if (insert && al.insert) {
    addRevolved(insert.profile, L - (al.face || 0) - al.insert[1], -1,
      { name: 'insert', colour: GRAPHITE, section: byMat(insert.material), metalness: 0, roughness: 0.9 }, cutaway, tile);
  }
  const nozzle = part('nozzle');
  if (nozzle && al.carried) {
    const nm = nonMetal(d.nozzle.material);
    addRevolved(nozzle.profile, L - (al.face || 0) - (al.plate || 0) + (al.carried.shoulder || 0), -1, {
      name: 'nozzle', colour: nm ? GRAPHITE : metal, section: byMat(d.nozzle.material), metalness: nm ? 0.05 : 0.4, roughness: nm ? 0.9 : 0.4,
    }, cutaway, tile);
  }
  // Parts placed by their own origin (a threaded cap, a nozzle retainer), and
  // how far the farthest reaches past either tube end.
  let reach = 0;
  for (const p of parts) {
    if (fixed.has(p.key) || !Array.isArray(p.at)) continue;
    const [z, towardHead] = p.at;
    const dir = towardHead ? -1 : 1;
    addRevolved(p.profile, z, dir, { name: p.key, colour: metal, section: byMat(p.material), metalness: 0.4, roughness: 0.5 }, cutaway, tile);
    for (const [, pz] of p.profile || []) {
      const zz = z + dir * pz;
      reach = Math.max(reach, -zz, zz - L);
    }
  }
  // The liner over both spigots, its inside aft corner cut clear of a
  // graphite nozzle's fillet.
  const fz = (fl.face || 0) + (fl.length || 0) - spigotLength(fl);
  const az = L - (al.face || 0) - (al.length || 0) + spigotLength(al);
  const rl = ri - (d.liner ? d.liner.clearance || 0 : 0) / 2;
  let lp = [[rb, fz], [rl, fz], [rl, az], [rb, az]];
  const chamfer = al.graphite ? al.graphite.liner_chamfer || 0 : 0;
  if (chamfer > 0) {
    const c = Math.max(0, Math.min(chamfer, (rl - rb) / 2, (az - fz) / 2));
    if (c > 0) lp = [[rb, fz], [rl, fz], [rl, az], [rb + c, az], [rb, az - c]];
  }
  if (rl > rb && az > fz) addRevolved(lp, 0, 1, { name: 'liner', colour: liner, section: 'liner', metalness: 0, roughness: 0.9, edges: false }, cutaway, tile);
  // Insulator discs.
  let grainStart = (fl.face || 0) + (fl.length || 0);
  for (const disc of options.discs || []) {
    const forward = disc.key === 'fwd_disc';
    const origin = forward ? (fl.face || 0) + (fl.length || 0) : L - (al.face || 0) - (al.length || 0);
    addRevolved(disc.profile, origin, forward ? 1 : -1, { name: disc.key, colour: '#c9a467', section: 'phenolic', metalness: 0, roughness: 0.9 }, cutaway, tile);
    if (forward) grainStart += disc.length || 0;
  }
  // Snap rings.
  for (const [end, lay, at] of [[fe, fl, (z) => z], [ae, al, (z) => L - z]]) {
    if (!end.ring || !lay.groove) continue;
    const [e, w] = lay.groove;
    const [za, zb] = [at(e), at(e + w)].sort((p, q) => p - q);
    const r0 = Math.max(ri - end.ring.thickness, ri / 2);
    const r1 = end.ring.groove_d / 2;
    addRevolved([[r0, za], [r1, za], [r1, zb], [r0, zb]], 0, 1, { name: 'ring', colour: '#8d96a3', section: 'steel', metalness: 0.7, roughness: 0.3 }, cutaway, tile);
  }
  addGrains(d.grains || [], grainStart, rb, cutaway);
  addOrings(fl, al, L, ri, cutaway, tile);
  addScrews(tube, fe, ae, L, od, d.tube.wall, cutaway);

  const prot = al.carried ? al.carried.protrusion || 0 : 0;
  const box = new THREE.Box3(new THREE.Vector3(-od / 2, -od / 2, -reach), new THREE.Vector3(od / 2, od / 2, L + Math.max(reach, prot)));
  frameFor(L, od, box, !!options.refit);
  frame();
}

function addGrains(grains, start, rb, cutaway) {
  let zg = start;
  for (const g of grains) {
    const R = Math.min(rb, (g.od || 0) / 2);
    for (const { sec, len } of grainSections(g)) {
      if (len > 0 && R > 0) {
        const a = sec.start || {};
        const b = sec.end || a;
        const opts = { name: 'grain', colour: PROPELLANT, section: 'prop', metalness: 0, roughness: 0.85 };
        if ((sec.kind || 'round') === 'round' && Math.abs((b.core_d || 0) - (a.core_d || 0)) > 1e-9) {
          const pts = placeProfile([[(a.core_d || 0) / 2, 0], [R, 0], [R, len], [(b.core_d || 0) / 2, len]], zg, 1);
          addSolid(revolve(pts), opts, cutaway, null);
        } else {
          const geo = new THREE.ExtrudeGeometry(grainShape(sec.kind, meanDims(sec), R, sec.count), { depth: len, bevelEnabled: false, curveSegments: 48 });
          geo.translate(0, 0, zg);
          addSolid(geo, opts, cutaway, null);
        }
      }
      zg += len;
    }
  }
}

function addOrings(fl, al, L, ri, cutaway, tile) {
  const glands = [];
  for (const [zc, , gd] of fl.seals || []) glands.push([zc, gd / 2, ri]);
  for (const [zc, , gd] of al.seals || []) glands.push([L - zc, gd / 2, ri]);
  if (al.nozzle_seal && al.nozzle_bore) glands.push([L - al.nozzle_seal[0], al.nozzle_seal[2] / 2, al.nozzle_bore / 2]);
  for (const [z, r0, r1] of glands) {
    const rc = (r0 + r1) / 2;
    const tubeR = (0.97 * (r1 - r0)) / 2;
    if (!(tubeR > 0)) continue;
    const geo = new THREE.TorusGeometry(rc, tubeR, 12, SEGMENTS);
    geo.translate(0, 0, z);
    let cap = null;
    if (cutaway) {
      const pts = circlePoints(z, rc, tubeR, 24).map((p) => [p.y, p.x]);
      cap = capGeometry(pts, tile);
    }
    addSolid(geo, { name: 'oring', colour: '#1a1a1a', section: 'rubber', metalness: 0, roughness: 0.9, edges: false }, cutaway, cap);
  }
}

function addScrews(tube, fe, ae, L, od, wall, cutaway) {
  if (!tube) return;
  const up = new THREE.Vector3(0, 1, 0);
  for (const h of tube.holes || []) {
    const end = h.z < L / 2 ? fe : ae;
    const sc = end.screws;
    if (!sc) continue;
    const len = wall + (sc.engagement || 0);
    const rad = od / 2 - len / 2;
    for (let k = 0; k < h.count; k++) {
      const a = h.start + (2 * Math.PI * k) / h.count;
      const dir = new THREE.Vector3(Math.cos(a), Math.sin(a), 0);
      const geo = new THREE.CylinderGeometry(sc.size.d / 2, sc.size.d / 2, len, 16);
      addSolid(geo, {
        name: 'screw', colour: '#2b3442', section: 'steel', metalness: 0.6, roughness: 0.3, edges: false,
        quaternion: new THREE.Quaternion().setFromUnitVectors(up, dir), position: new THREE.Vector3(dir.x * rad, dir.y * rad, h.z),
      }, cutaway, null);
    }
  }
}

// ------------------------------------------------------------------ stress

// The share of the allowable at a node, at the pressure and strengths shown.
function nodeShare(field, node, map, at) {
  const s = field.s[node];
  if (typeof s !== 'number') return NaN;
  const p = at && typeof at.p === 'number' && Number.isFinite(at.p) ? at.p : map.meop;
  const allow = at && at.hot === false ? field.allow_proof : field.allow;
  return (s * (p / map.meop)) / allow;
}

function stressMaterial(clipped) {
  return new THREE.MeshStandardMaterial({
    vertexColors: true, roughness: 0.75, metalness: 0, side: THREE.DoubleSide, clippingPlanes: clipped ? [V.plane] : [],
  });
}

// A surface whose vertices take the colours of their nodes; with angles, one
// copy turned about the axis to each of them.
function addStressSurface(field, pos, nodeOf, idx, clipped, angles = null) {
  const geo = new THREE.BufferGeometry();
  geo.setAttribute('position', new THREE.BufferAttribute(pos instanceof Float32Array ? pos : Float32Array.from(pos), 3));
  geo.setAttribute('color', new THREE.BufferAttribute(new Float32Array(nodeOf.length * 3), 3));
  geo.setIndex(idx);
  geo.computeVertexNormals();
  let mesh;
  if (angles) {
    mesh = new THREE.InstancedMesh(geo, stressMaterial(clipped), angles.length);
    const m = new THREE.Matrix4();
    angles.forEach((a, k) => mesh.setMatrixAt(k, m.makeRotationZ(a)));
    mesh.computeBoundingBox();
    mesh.computeBoundingSphere();
  } else {
    mesh = new THREE.Mesh(geo, stressMaterial(clipped));
  }
  V.group.add(mesh);
  V.stress.surfaces.push({ geo, field, nodeOf: Int32Array.from(nodeOf) });
}

// Six-node triangles as four flat ones each.
function elementTriangles(elems, base, out) {
  for (const e of elems) {
    const [c0, c1, c2, m01, m12, m20] = e.map((n) => base + n);
    out.push(c0, m01, m20, m01, c1, m12, m20, m12, c2, m01, m12, m20);
  }
}

function buildAxi(field, cutaway) {
  const place = field.place;
  const zOf = (z) => (place.flip ? place.z0 - z : place.z0 + z);
  const nodes = field.nodes;
  let span = 0;
  for (const [, z] of nodes) span = Math.max(span, Math.abs(z));
  const share = (n) => field.s[n] / field.allow;
  let rings = 0;
  for (const chain of field.surface || []) {
    const kept = thinChain(chain, nodes, share, span / 60);
    if (kept.length < 2) continue;
    rings += kept.length;
    const pos = [];
    const nodeOf = [];
    const idx = [];
    for (const n of kept) {
      const [r, z] = nodes[n];
      for (let k = 0; k <= SEGMENTS; k++) {
        const phi = (2 * Math.PI * k) / SEGMENTS;
        pos.push(r * Math.cos(phi), r * Math.sin(phi), zOf(z));
        nodeOf.push(n);
      }
    }
    const row = SEGMENTS + 1;
    for (let i = 0; i + 1 < kept.length; i++) {
      for (let k = 0; k < SEGMENTS; k++) {
        const a0 = i * row + k;
        const b0 = a0 + row;
        idx.push(a0, b0, a0 + 1, b0, b0 + 1, a0 + 1);
      }
    }
    addStressSurface(field, pos, nodeOf, idx, cutaway);
  }
  if (cutaway) {
    const pos = [];
    const nodeOf = [];
    const idx = [];
    for (const side of [1, -1]) {
      const base = nodeOf.length;
      nodes.forEach(([r, z], n) => {
        pos.push(0.000001, side * r, zOf(z));
        nodeOf.push(n);
      });
      elementTriangles(field.elems, base, idx);
    }
    addStressSurface(field, pos, nodeOf, idx, false);
  }
  return rings;
}

// The angles of a strip's copies: each hole of the row, each side of its centre line.
function stripCopies(place) {
  const out = [];
  for (let k = 0; k < place.count; k++) {
    for (const side of [1, -1]) out.push([place.start + (2 * Math.PI * k) / place.count, side]);
  }
  return out;
}

// A strip stands for both sides of every hole of its row: each side is built
// once at the angle 0 and drawn turned to each hole.
function buildStrip(field, cutaway) {
  const place = field.place;
  const zOf = (z) => (place.flip ? place.z_end - z : place.z_end + z);
  const nodes = field.nodes;
  const angles = [];
  for (let k = 0; k < place.count; k++) angles.push(place.start + (2 * Math.PI * k) / place.count);
  if (!angles.length) return;
  const put = (pos, at, side, x, z, r) => {
    const a = (side * x) / place.r_mid;
    pos[at] = r * Math.cos(a);
    pos[at + 1] = r * Math.sin(a);
    pos[at + 2] = zOf(z);
  };
  for (const side of [1, -1]) {
    // The outside and bore faces.
    for (const r of [place.r_out, place.r_in]) {
      const pos = new Float32Array(3 * nodes.length);
      nodes.forEach(([x, z], n) => put(pos, 3 * n, side, x, z, r));
      const idx = [];
      elementTriangles(field.elems, 0, idx);
      addStressSurface(field, pos, nodes.map((_, n) => n), idx, cutaway, angles);
    }
    // Each outline chain as a wall from the bore to the outside.
    const pos = [];
    const nodeOf = [];
    const idx = [];
    for (const chain of field.surface || []) {
      if (chain.length < 2) continue;
      chain.forEach((n, i) => {
        const [x, z] = nodes[n];
        const at = pos.length;
        pos.length += 6;
        put(pos, at, side, x, z, place.r_in);
        put(pos, at + 3, side, x, z, place.r_out);
        nodeOf.push(n, n);
        if (i > 0) {
          const b = at / 3;
          idx.push(b - 2, b - 1, b, b - 1, b + 1, b);
        }
      });
    }
    if (idx.length) addStressSurface(field, pos, nodeOf, idx, cutaway, angles);
  }
}

// Colours every stress surface at the pressure and strengths shown: each
// field's node colours once, then copied to the vertices in place.
function recolour() {
  if (!V.stress) return;
  const { map, at } = V.stress;
  const c = new THREE.Color();
  const byField = new Map();
  for (const surf of V.stress.surfaces) {
    let colours = byField.get(surf.field);
    if (!colours) {
      const n = surf.field.nodes.length;
      colours = new Float32Array(3 * n);
      for (let i = 0; i < n; i++) {
        shareColour(nodeShare(surf.field, i, map, at), c);
        colours[3 * i] = c.r;
        colours[3 * i + 1] = c.g;
        colours[3 * i + 2] = c.b;
      }
      byField.set(surf.field, colours);
    }
    const col = surf.geo.getAttribute('color');
    const arr = col.array;
    const nodeOf = surf.nodeOf;
    for (let i = 0; i < nodeOf.length; i++) {
      const k = 3 * nodeOf[i];
      arr[3 * i] = colours[k];
      arr[3 * i + 1] = colours[k + 1];
      arr[3 * i + 2] = colours[k + 2];
    }
    col.needsUpdate = true;
  }
  frame();
}

// Where a hot spot's marker stands, in data coordinates, or null.
function spotPlace(field, spot) {
  const place = field.place;
  const [u, v] = spot.at;
  if (place.kind === 'axi') return new THREE.Vector3(0, u, place.flip ? place.z0 - v : place.z0 + v);
  const z = place.flip ? place.z_end - v : place.z_end + v;
  let best = null;
  for (const [a0, side] of stripCopies(place)) {
    const a = a0 + (side * u) / place.r_mid;
    const off = Math.abs(Math.atan2(Math.sin(a - Math.PI / 2), Math.cos(a - Math.PI / 2)));
    if (!best || off < best[0]) best = [off, a];
  }
  if (!best) return null;
  return new THREE.Vector3(place.r_out * Math.cos(best[1]), place.r_out * Math.sin(best[1]), z);
}

function showStress(map, options = {}) {
  if (!V.renderer || !map) return;
  clearScene();
  const cutaway = !!options.cutaway;
  V.stress = { map, at: options.at || { p: null, hot: true }, surfaces: [], rings: 0 };
  const fields = new Map();
  for (const f of map.fields || []) {
    fields.set(f.key, f);
    if (f.place.kind === 'axi') V.stress.rings += buildAxi(f, cutaway);
    else buildStrip(f, cutaway);
  }
  recolour();
  const od = typeof options.od === 'number' ? options.od : null;
  const size = od === null ? 0.05 : 0.16 * od;
  V.markers = (map.hot_spots || []).map((spot, i) => {
    const f = fields.get(spot.field);
    const p = f ? spotPlace(f, spot) : null;
    if (!p) return null;
    const m = markerSprite(i + 1, size);
    m.position.copy(p);
    V.group.add(m);
    return m;
  });
  const L = typeof options.length === 'number' ? options.length : 0.5;
  const D = od === null ? 0.05 : od;
  frameFor(L, D, new THREE.Box3(new THREE.Vector3(-D / 2, -D / 2, 0), new THREE.Vector3(D / 2, D / 2, L)), !!options.refit);
  frame();
}

function setStressAt(at) {
  if (!V.stress) return;
  V.stress.at = at;
  recolour();
}

function focusSpot(n) {
  const m = V.markers[n];
  if (!m || !V.camera) return;
  V.group.updateMatrixWorld(true);
  const target = m.getWorldPosition(new THREE.Vector3());
  const dir = V.camera.getWorldDirection(new THREE.Vector3());
  const size = V.box ? V.box.getSize(new THREE.Vector3()) : new THREE.Vector3(0.05, 0.05, 0.05);
  const dist = 3 * Math.max(size.x, size.y);
  V.camera.position.copy(target).addScaledVector(dir, -dist);
  V.controls.target.copy(target);
  V.controls.update();
  frame();
}

// ------------------------------------------------------------------ set-up

function shown() {
  return V.host && V.host.isConnected && V.host.offsetParent !== null && V.host.clientWidth > 0;
}

function loop() {
  requestAnimationFrame(loop);
  if (!shown()) return;
  if (V.controls.update()) V.want = true;
  if (!V.want) return;
  V.want = false;
  V.renderer.render(V.scene, V.camera);
}

function resize() {
  const w = V.host.clientWidth;
  const h = V.host.clientHeight;
  if (!(w > 0 && h > 0)) return;
  V.renderer.setSize(w, h, false);
  const aspect = w / h;
  V.camera.aspect = aspect;
  V.camera.updateProjectionMatrix();
  if (Math.abs(aspect - V.aspect) > 0.01 && V.box) fit(V.box);
  V.aspect = aspect;
  frame();
}

function init(host) {
  if (V.renderer || !host) return;
  V.host = host;
  let renderer;
  try {
    renderer = new THREE.WebGLRenderer({ antialias: true, alpha: true });
  } catch (e) {
    host.replaceChildren(Object.assign(document.createElement('p'), {
      className: 'muted small',
      textContent: 'The 3-D view needs WebGL, which this window cannot give.',
    }));
    return;
  }
  renderer.setPixelRatio(window.devicePixelRatio || 1);
  renderer.setClearColor(0x000000, 0);
  renderer.localClippingEnabled = true;
  const canvas = renderer.domElement;
  canvas.style.display = 'block';
  canvas.style.width = '100%';
  canvas.style.height = '100%';
  host.prepend(canvas);
  V.renderer = renderer;
  V.scene = new THREE.Scene();
  V.camera = new THREE.PerspectiveCamera(35, 1, 0.001, 100);
  V.controls = new OrbitControls(V.camera, canvas);
  V.controls.enableDamping = true;
  V.controls.dampingFactor = 0.12;
  V.controls.addEventListener('change', frame);
  V.scene.add(new THREE.HemisphereLight(0xffffff, 0x445066, 1.5));
  const sun = new THREE.DirectionalLight(0xffffff, 1.7);
  sun.position.set(2, 3, 4);
  V.camera.add(sun);
  V.camera.add(sun.target);
  V.scene.add(V.camera);
  V.group = new THREE.Group();
  V.group.rotation.y = Math.PI / 2;
  V.scene.add(V.group);
  // Data x < 0 is the half nearest the camera as the view starts: world z > 0.
  V.plane = new THREE.Plane(new THREE.Vector3(0, 0, -1), 0);
  new ResizeObserver(resize).observe(host);
  resize();
  requestAnimationFrame(loop);
}

// What the tests read: the scene's objects, its box in case coordinates and
// the renderer's counts of live geometries and textures (after a render, so
// that they are current).
function info() {
  if (!V.renderer) return null;
  V.renderer.render(V.scene, V.camera);
  const box = new THREE.Box3();
  const parts = [];
  V.group.updateMatrix();
  for (const o of V.group.children) {
    if (!o.geometry || o.isSprite) continue;
    o.updateMatrix();
    if (!o.geometry.boundingBox) o.geometry.computeBoundingBox();
    box.union((o.isInstancedMesh ? o.boundingBox : o.geometry.boundingBox).clone().applyMatrix4(o.matrix));
    if (o.isMesh && o.userData.part) parts.push(o.userData.part);
  }
  const mem = V.renderer.info.memory;
  return {
    objects: V.group.children.length,
    parts,
    box: box.isEmpty() ? null : { min: box.min.toArray(), max: box.max.toArray() },
    geometries: mem.geometries,
    textures: mem.textures,
    rings: V.stress ? V.stress.rings : null,
    markers: V.markers.filter(Boolean).length,
    camera: V.camera.position.toArray(),
    target: V.controls.target.toArray(),
    spots: V.markers.map((m) => (m ? m.getWorldPosition(new THREE.Vector3()).toArray() : null)),
  };
}

const hex = (u) => '#' + shareColour(u).getHexString();

export const CaseViewer = Object.freeze({
  init, show, showStress, setStressAt, focusSpot, info, shareColour: hex, sectionKind,
});

// The Design view: the Tube, Liner, Design factors and Motor loads cards, the
// Rating card with its fixes, the Checks panel, and the case card (the side
// view, the 3-D view and its modes; the stress map is the stress view's).

import { caseSvg, hasCase } from '../case-drawing.js';
import { anyDialogOpen } from '../frame/dialogs.js';
import { $, el, on, onSeg, resetFields, segKeys } from '../frame/dom.js';
import { bindCheck, bindNum, bindSelect, fillSelect } from '../frame/inputs.js';
import { changed, settled } from '../frame/loop.js';
import { setDirty } from '../frame/page.js';
import { errText, invoke } from '../frame/shell.js';
import { say, viewEnded } from '../frame/status.js';
import { fmt, fq, fqu, fromDisp, PSI, userJoin, userText, U } from '../frame/units.js';
import { work } from '../frame/work.js';
import { analysis, applyFix, linkLoads, mat, materialsOf, matName, S, undo } from '../state.js';
import { caseViewer, viewerReady } from '../viewer.js';
import { checkRows, fallbackLines, fixList, helpLink, isTight, meopLines, meopOrigin, proofTile, proofWords, screwRetention, tile, verdictWords } from '../widgets.js';

export const id = 'design';
export const title = 'Design view';

// What this view does for the others (frame/work.js).
export const provides = { renderFixes };

// Another case: the propellant length typed to fit the last one is not its.
export function fresh() {
  resetFields('fit-grain');
}

export function bind() {
  bindDesign();
  onSeg('case-mode', (b) => {
    S.caseMode = b.dataset.mode;
    renderCase3d(true);
  });
  onSeg('checks-filter', (b) => {
    S.checksFilter = b.dataset.f;
    renderChecks();
  });
  startViewer();
}

export function inputs() {
  renderInputs();
}

export function render() {
  renderRating();
  renderFixes();
  renderChecks();
  renderGrowth();
  renderCaseSvg();
  renderCase3d(false);
}

// Draws the 3-D view once its module (three.js) has loaded beside the page.
function startViewer() {
  viewerReady.then((failed) => {
    if (failed) {
      console.error(failed);
      viewEnded('The 3-D view could not be loaded: ' + errText(failed));
      return;
    }
    if (!$('case-3d')) return;
    caseViewer.init($('case-3d'));
    renderCase3d(true);
  });
}

// ------------------------------------------------------------------ rating, fixes and checks

export function renderRating() {
  const v = S.answer;
  const a = v && v.analysis;
  if (!a || !a.rating) return;
  const r = a.rating;
  const unverified = r.unverified && r.unverified.length > 0;
  const verdict = $('verdict');
  verdict.className = 'verdict ' + (a.ok ? 'ok' : 'bad');
  verdict.hidden = false;
  verdict.replaceChildren(...[
    el('strong', {}, verdictWords(a)),
    r.governing ? 'Governed by ' + r.governing.toLowerCase() + ' at ' + fqu('temp', r.temperature) + '.' : null,
    unverified ? el('span', { class: 'warn-text' }, ' The rating rests on an unverified value: ' + r.unverified.map(userText).join('; ')) : null,
    meopLines(a),
    ...fallbackLines(a),
  ].filter((x) => x != null));
  const p = U('pressure').u;
  const proof = a.proof || {};
  const df = a.design && a.design.factors ? a.design.factors.df_ultimate : null;
  const heat = a.heat && a.heat.tube_trace ? a.heat.tube_trace.peak : null;
  $('tiles').replaceChildren(
    tile('Rated MEOP', fq('pressure', r.meop), p, unverified ? 'unverified: see the reason above' : 'gauge, at the wall limit', unverified ? 'hero unverified' : 'hero'),
    tile('Motor MEOP', fq('pressure', a.meop), p, meopOrigin(a)),
    proofTile(a, proofWords(a) + (proof.below_meop ? ': below the MEOP' : ''), proof.below_meop ? 'fail-bad' : null),
    tile('Design pressure', fq('pressure', df == null ? null : r.meop * df), p, 'rated × ' + (df == null ? '–' : String(df))),
    tile('Burst (room temp.)', fq('pressure', r.burst_rt), p, 'tube, no factor'),
    tile('Bore (grain OD)', fq('len', a.bore_d), U('len').u, 'inside the liner'),
    tile('Propellant length', fq('len', a.grain_length), U('len').u, 'between closures'),
    tile('Wall peak', fq('temp', heat == null ? (a.temps ? a.temps.tube : null) : heat), U('temp').u, 'soak peak after burnout; limit ' + fqu('temp', r.temperature)),
    tile('Hardware mass', fq('mass', v.interface ? v.interface.hardware_mass : null), U('mass').u, 'empty: tube, closures, nozzle and liner'));
  const warnings = a.warnings || [];
  $('warnings').replaceChildren(...warnings.map((w) => el('div', {}, w)));
  $('warnings').hidden = warnings.length === 0;
  work.renderMotorNotices();
  work.renderLinkSteps();
}

export function renderChecks() {
  const a = S.answer && S.answer.analysis;
  if (!a) return;
  const tight = S.checksFilter === 'tight';
  const rows = (a.checks || []).filter((c) => !tight || !c.pass || isTight(c));
  $('checks-table').replaceChildren(...checkRows(rows, a.rating ? a.rating.governing_id : null));
}

export function renderFixes() {
  const box = $('fixes');
  if (!box) return;
  const kids = [];
  if (S.undo) {
    kids.push(el('div', { class: 'fix-undo' }, 'Applied: ' + S.undo.label + '. ',
      el('button', { title: 'Put the design back as it was before the fix.', onclick: () => undoFix() }, 'Undo')));
  }
  if (S.answer && S.answer.fix_needed) {
    if (!S.fixes || S.fixes.design !== S.answerDesign) fetchFixes();
    kids.push(el('h4', { class: 'fixes-head' }, 'Suggested fixes ', helpLink('help-fixes', 'How fixes are found')));
    const f = S.fixes;
    if (f.loading) kids.push(el('div', { class: 'muted small' }, 'Finding changes that make the case meet the MEOP…'));
    else if (f.error != null) kids.push(el('div', { class: 'warn small' }, f.error));
    else kids.push(...fixList(f.data, useFix));
  }
  box.replaceChildren(...kids);
  box.hidden = kids.length === 0;
}

// Asks for the fixes of the analysis on screen; a result for a design copy
// that is no longer the one held is dropped.
function fetchFixes() {
  const design = S.answerDesign;
  const loads = S.answerLoads === undefined ? null : S.answerLoads;
  const held = { design, loading: true };
  S.fixes = held;
  invoke('suggest_fixes', { design, loads }).then(
    (data) => {
      if (!S.fixes || S.fixes.design !== design) return;
      S.fixes = { design, data };
      renderFixes();
    },
    (e) => {
      if (!S.fixes || S.fixes.design !== design) return;
      S.fixes = { design, error: errText(e) };
      renderFixes();
    });
}

async function useFix(s) {
  if (!(await settled())) return;
  if (!S.fixes || S.fixes.design !== S.answerDesign) {
    say('The design changed: the fixes are being found again.');
    renderFixes();
    return;
  }
  applyFix(s.design, s.title, changed);
  S.fixes = null;
  renderFixes();
}

// Puts back the design kept by the last one-step load, once the analysis on
// screen is of the design as it is.
export async function undoFix() {
  const u = S.undo;
  if (!u) return;
  await settled();
  if (S.undo !== u) return;
  setDirty(undo(u, changed));
  renderFixes();
}

// Ctrl+Z takes back a design loaded in one step, while such a load is held;
// a text field keeps its own undo of the typing.
function onUndoKey(ev) {
  if (!(ev.ctrlKey || ev.metaKey) || ev.altKey || ev.shiftKey || typeof ev.key !== 'string' || ev.key.toLowerCase() !== 'z') return;
  const t = ev.target;
  if (t instanceof Element && (t.closest('textarea, select, [contenteditable]') ||
    (t instanceof HTMLInputElement && !['checkbox', 'radio', 'button', 'submit', 'reset'].includes(t.type)))) return;
  if (!S.undo) return;
  ev.preventDefault();
  if (ev.repeat || anyDialogOpen()) return;
  undoFix();
}

// The side view of the answer on screen, and the tube's words beside the head.
export function renderCaseSvg() {
  const box = $('case-svg');
  if (!box || !hasCase(S.answer)) return;
  box.replaceChildren(caseSvg(S.answer));
  const t = S.answer.analysis.design.tube;
  $('section-caption').textContent = ' ' + matName(t.material) + ' ' + fqu('len', t.od) + ' × ' + fqu('len', t.wall);
}

// The Tube card's notes: the growth under pressure, and the extruded-tube
// caution for a plain 6061-T6 tube.
export function renderGrowth() {
  const box = $('tube-growth');
  if (!box) return;
  const lines = [];
  const g = S.answer && S.answer.analysis.growth;
  if (g) {
    lines.push(`Diameter growth under pressure (thin wall, closed ends): ${fqu('len', g[0], 2)} at the MEOP, ${fqu('len', g[1], 2)} at proof. It matters for a case-bonded grain.`);
  }
  const t = S.design && S.design.tube;
  if (t && !t.winding && t.material === '6061-T6') {
    lines.push('If the tube you buy is extruded (6061-T6511, ASTM B221) rather than drawn, choose 6061-T6511: its Ftu is ' + fqu('stress', 38e3 * PSI) + ', not ' + fqu('stress', 42e3 * PSI) + '.');
  }
  box.replaceChildren(...lines.map((l) => el('div', null, l)));
}

// Applies the case mode: the side view, or the 3-D scene, or the stress map.
export function renderCase3d(refit) {
  const side = S.caseMode === 'side';
  const stress = S.caseMode === 'stress';
  for (const [id, show] of [['case-svg', side], ['case-3d', !side], ['stress-bar', stress], ['stress-card', stress]]) {
    if ($(id)) $(id).hidden = !show;
  }
  if (stress) {
    work.requestStress(refit);
    return;
  }
  if (side || !caseViewer || !hasCase(S.answer)) return;
  caseViewer.show(S.answer.parts, S.answer.analysis, { cutaway: S.caseMode === 'cut', refit: !!refit, discs: S.answer.discs || [] });
}

// ------------------------------------------------------------------ design inputs

// Winding resins: key, option text (in the user's units), wet glass
// transition in °C.
const degrees = (c) => fqu('temp', c + 273.15);
const RESINS = [
  ['anhydride', () => 'Hot-cure anhydride (EPON 828/MTHPA, MY740/HY918), Tg ≈ ' + degrees(125), 125],
  ['ly1564', () => 'Araldite LY1564/XB3473 cured at ' + degrees(160) + ', Tg ≈ ' + degrees(165), 165],
  ['rimr135', () => 'Hexion RIMR 135/137 post-cured, Tg ≈ ' + degrees(85), 85],
  ['west', () => 'West System 105/206, room cure, Tg ≈ ' + degrees(55) + ' (not for hot cases)', 55],
  ['custom', () => 'Other: type its Tg', null],
];

// The tube supply of a catalog stock row; none without both tolerances.
function supplyOf(row) {
  if (row.od_tol == null || row.wall_tol == null) return null;
  const buy = (row.buy && row.buy[0]) || {};
  return {
    stock: row.id,
    stock_od: row.od,
    stock_wall: row.wall,
    process: row.process || '',
    spec: row.spec || '',
    od_tol: row.od_tol,
    wall_tol: row.wall_tol,
    eccentricity: row.eccentricity || 0,
    eccentricity_min: row.eccentricity_min || 0,
    supplier: buy.supplier || '',
    part_number: buy.part_number || '',
    url: buy.url || '',
    price: buy.price || '',
    checked: buy.checked || '',
    special_order: !!row.special_order,
  };
}

// A tube counts as turned when its stock is more than 0.01 mm over its OD.
function isTurned(tube) {
  return !!tube.supply && tube.supply.stock_od > tube.od + 1e-5;
}

// The thinnest wall, as the engine rates it.
function wallMin(tube) {
  const s = tube.supply;
  if (tube.winding || !s) return tube.wall;
  if (isTurned(tube) && s.eccentricity > 0) return tube.wall - Math.max(s.eccentricity * s.stock_wall, s.eccentricity_min);
  return tube.wall - s.wall_tol;
}

// The winding the layer fields show: the analysis's resolved one while the
// layers are chosen automatically, else the design's own.
function shownWinding() {
  const w = S.design.tube.winding;
  const a = analysis();
  const resolved = a && a.design && a.design.tube ? a.design.tube.winding : null;
  return w && w.auto && resolved ? resolved : w;
}

// A wound wall follows its layers around the same bore.
function rewind() {
  const t = S.design.tube;
  const w = t.winding;
  const bore = t.od - 2 * t.wall;
  t.wall = w.helical_layers * w.helical_layer_t + w.hoop_layers * w.hoop_layer_t;
  t.od = bore + 2 * t.wall;
}

// Metal or wound, around the same bore.
export function setConstruction(kind) {
  const d = S.design;
  const t = d.tube;
  const bore = t.od - 2 * t.wall;
  if (kind === 'wound') {
    t.material = 'cf-wet';
    // A wound tube is no stock you can buy: its size follows its layers.
    t.stock = null;
    t.supply = null;
    t.winding = {
      angle_deg: 55, helical_layers: 2, helical_layer_t: 0.6e-3, hoop_layers: 1, hoop_layer_t: 0.3e-3,
      tg_c: 125, resin: 'anhydride', sealed: false, auto: true,
    };
    t.wall = 1.5e-3;
    t.od = bore + 2 * t.wall;
    d.liner.auto = true;
    for (const c of [d.forward, d.aft]) {
      const r = c.retention;
      if (r.style === 'snap_ring' || r.style === 'thread') c.retention = screwRetention(true);
      else if (r.style === 'screws') {
        r.edge_factor = Math.max(3, r.edge_factor);
        r.row_pitch_factor = Math.max(4, r.row_pitch_factor == null ? 3 : r.row_pitch_factor);
      }
    }
  } else {
    t.winding = null;
    t.material = '6061-T6';
    t.wall = Math.max(t.wall, 0.0015875);
    t.od = bore + 2 * t.wall;
  }
  changed();
}

function setStock(value) {
  const t = S.design.tube;
  const std = value.startsWith('std:') ? (S.standard || []).find((o) => o.tube.stock === value.slice(4)) : null;
  const row = std ? null : (S.cat.tubes || []).find((r) => r.id === value);
  if (std) {
    const next = structuredClone(std.tube);
    next.length = t.length;
    next.material = '6061-T6';
    if (t.bore_seal_zones) next.bore_seal_zones = true;
    else delete next.bore_seal_zones;
    S.design.tube = next;
  } else if (row) {
    t.od = row.od;
    t.wall = row.wall;
    t.stock = row.id;
    t.supply = supplyOf(row);
    if (row.materials && row.materials.length && !row.materials.includes(t.material)) t.material = row.materials[0];
  } else {
    t.stock = null;
    t.supply = null;
  }
  changed();
}

// Lengthens or shortens the tube so the analysed propellant length becomes
// the one asked for.
async function fitToGrain() {
  const text = $('fit-grain').value.trim();
  const want = text === '' ? NaN : fromDisp('len', Number(text));
  if (!(await settled())) return;
  const a = analysis();
  if (!a || !(want > 0)) return;
  S.design.tube.length += want - a.grain_length;
  changed();
}

function bindDesign() {
  const d = () => S.design;
  const tube = () => S.design.tube;
  const wind = () => S.design.tube.winding;
  const loads = () => S.design.loads;
  const or = (v, blank) => (v == null ? blank : v);

  on('case-name', 'input', () => {
    if (!S.design) return;
    S.design.name = $('case-name').value;
    setDirty(true);
  });

  // Tube
  on('tube-construction', 'change', () => setConstruction($('tube-construction').value));
  bindSelect('w-material', (v) => { tube().material = v; });
  bindNum('w-id', 'len', () => tube().od - 2 * tube().wall, (v) => {
    if (v > 0) tube().od = v + 2 * tube().wall;
  });
  bindNum('w-angle', null, () => shownWinding().angle_deg, (v) => { wind().angle_deg = or(v, 55); });
  bindNum('w-hel', null, () => shownWinding().helical_layers, (v) => {
    wind().helical_layers = Math.max(1, Math.round(or(v, 1)));
    wind().auto = false;
    rewind();
  });
  bindNum('w-hel-t', 'len', () => shownWinding().helical_layer_t, (v) => {
    wind().helical_layer_t = or(v, 0.6e-3);
    rewind();
  });
  bindNum('w-hoop', null, () => shownWinding().hoop_layers, (v) => {
    wind().hoop_layers = Math.max(0, Math.round(or(v, 0)));
    wind().auto = false;
    rewind();
  });
  bindNum('w-hoop-t', 'len', () => shownWinding().hoop_layer_t, (v) => {
    wind().hoop_layer_t = or(v, 0.3e-3);
    rewind();
  });
  bindSelect('w-resin', (v) => {
    wind().resin = v;
    const row = RESINS.find((r) => r[0] === v);
    if (row && row[2] != null) wind().tg_c = row[2];
  });
  bindNum('w-tg', 'temp', () => wind().tg_c + 273.15, (v) => {
    wind().tg_c = or(v, 398.15) - 273.15;
    wind().resin = 'custom';
  });
  bindCheck('w-auto', (v) => { wind().auto = v; });
  bindCheck('w-sealed', (v) => { wind().sealed = v; });
  on('tube-stock', 'change', () => setStock($('tube-stock').value));
  for (const key of ['od', 'wall']) {
    bindNum('tube-' + key, 'len', () => tube()[key], (v) => {
      tube()[key] = or(v, 0);
      tube().stock = null;
      tube().supply = null;
    });
  }
  bindCheck('tube-bore-seal', (v) => {
    if (v) tube().bore_seal_zones = true;
    else delete tube().bore_seal_zones;
  });
  bindNum('tube-length', 'len', () => tube().length, (v) => { tube().length = or(v, 0); });
  bindSelect('tube-material', (v) => { tube().material = v; });
  on('btn-fit', 'click', fitToGrain);

  // Liner
  bindSelect('liner-material', (v) => { d().liner.material = v; });
  bindNum('liner-t', 'len', () => d().liner.thickness, (v) => { d().liner.thickness = or(v, 0); });
  bindCheck('liner-auto', (v) => { d().liner.auto = v; });

  // Design factors
  for (const [id, key, blank] of [['df-u', 'df_ultimate', 2.0], ['df-y', 'df_yield', 1.5], ['pf', 'proof_factor', 1.5]]) {
    bindNum(id, null, () => d().factors[key], (v) => { d().factors[key] = or(v, blank); });
  }
  bindSelect('proof-basis', (v) => { d().factors.proof_basis = v; });
  bindNum('wall-limit', 'temp', () => d().factors.wall_temp_limit, (v) => { d().factors.wall_temp_limit = v; });

  // Motor loads
  const typed = [
    ['ld-meop', 'pressure', 'meop', 0],
    ['ld-burn', null, 'burn_time', 0],
    ['ld-expose', null, 'liner_exposure', 0],
    ['ld-flux', 'flux', 'mass_flux', 0],
    ['ld-gas-t', 'temp', 'gas_t', 3000],
    ['ld-gamma', null, 'gamma', 1.2],
    ['ld-m', null, 'molar_mass', 25],
    ['ld-cond', null, 'condensed_fraction', 0],
  ];
  for (const [id, kind, key, blank] of typed) bindNum(id, kind, () => loads()[key], (v) => { loads()[key] = or(v, blank); });
  bindNum('ld-thrust', 'force', () => loads().peak_thrust, (v) => {
    loads().peak_thrust = v;
    loads().thrust_pressure = null;
    loads().thrust_basis = v ? 'typed in' : '';
  });
  on('btn-rate-to-clear', 'click', () => {
    loads().rate_to = null;
    loads().rate_to_basis = '';
    changed();
  });
  on('btn-loads-unlink', 'click', () => {
    linkLoads(null, null);
    d().motor = null;
    d().grains = [];
    changed();
  });

  document.addEventListener('keydown', onUndoKey);
  segKeys($('checks-filter'));
}

function renderInputs() {
  const d = S.design;
  if (!d || !d.tube || !d.liner || !d.factors || !d.loads) return;
  const a = analysis();
  const t = d.tube;
  const wound = !!t.winding;
  $('case-id').textContent = d.id ? d.id + ' · rev ' + d.revision : 'not saved yet';

  $('tube-construction').value = wound ? 'wound' : 'metal';
  $('wound-fields').hidden = !wound;
  for (const e of document.querySelectorAll('.metal-only')) e.hidden = wound;
  $('tube-bore-seal').checked = !!t.bore_seal_zones;
  $('tube-bore-seal').disabled = !t.supply;
  if (wound) {
    const w = t.winding;
    fillSelect($('w-material'), materialsOf('composite'), t.material);
    fillSelect($('w-resin'), RESINS.map(([k, text]) => [k, text()]), w.resin || 'custom');
    $('w-auto').checked = !!w.auto;
    $('w-sealed').checked = !!w.sealed;
    $('w-hel').disabled = !!w.auto;
    $('w-hoop').disabled = !!w.auto;
    const s = shownWinding();
    const wall = s.helical_layers * s.helical_layer_t + s.hoop_layers * s.hoop_layer_t;
    $('w-summary').textContent = '[±' + fmt(s.angle_deg, 1) + ']' + s.helical_layers +
      (s.hoop_layers > 0 ? '[90]' + s.hoop_layers : '') +
      ': wall ' + fqu('len', wall) + ', OD ' + fqu('len', t.od - 2 * t.wall + 2 * wall) +
      '. Wall limit ' + fqu('temp', w.tg_c - 28 + 273.15) + ' (Tg less ' + fqu('dtemp', 28) + ').';
  }
  fillSelect($('tube-material'), materialsOf('metal'), t.material);
  renderStock();
  renderStockInfo();

  fillSelect($('liner-material'), materialsOf('liner'), d.liner.material);
  $('liner-auto').checked = !!d.liner.auto;
  $('liner-t').disabled = !!d.liner.auto;
  $('proof-basis').value = d.factors.proof_basis || 'rated';
  const m = mat(t.material);
  $('wall-limit').placeholder = wound
    ? "default: the resin's Tg less " + fqu('dtemp', 28)
    : 'material default: ' + fqu('temp', (m && m.temp_limit_c != null ? m.temp_limit_c : 150) + 273.15);
  for (const b of document.querySelectorAll('#preset-row button')) b.classList.toggle('on', Math.abs(Number(b.dataset.od) - t.od) <= 0.004);

  const linked = S.loads != null;
  for (const f of $('loads-typed').querySelectorAll('input')) f.disabled = linked;
  $('btn-loads-unlink').hidden = !linked;
  if (linked) {
    const motor = d.motor || S.loads.motor || {};
    const runs = (S.loads.runs || []).map((r) => r.label);
    $('loads-source').textContent = 'From Granulon: ' + motor.name + ' (' + motor.id + ', rev ' + motor.revision + '), ' +
      runs.join(' and ') + ' run' + (runs.length > 1 ? 's' : '') + '.';
  } else {
    $('loads-source').textContent = 'Typed in. Link a Granulon motor for its real pressure and liner exposure.';
  }
  $('ld-thrust').placeholder = a ? 'estimated: ' + fq('force', a.thrust) : 'estimated';
  const rate = d.loads.rate_to;
  $('rate-to').hidden = rate == null;
  if (rate != null) {
    $('rate-to-text').textContent = 'Sized and rated to at least ' + fqu('pressure', rate) + ': ' + (d.loads.rate_to_basis || 'asked for') + '.';
  }
}

function renderStock() {
  const t = S.design.tube;
  const items = [['', t.stock ? '—' : 'Custom size (machine or special order)']];
  for (const o of S.standard || []) {
    items.push(['std:' + o.tube.stock, userJoin('Standard ' + o.label + ': ', o.option, o.special_order ? ' (special order)' : '')]);
  }
  const rows = ((S.cat && S.cat.tubes) || [])
    .filter((r) => !r.pipe && Math.abs(r.od - t.od) <= 0.4 * t.od)
    .sort((x, y) => x.od - y.od || x.wall - y.wall);
  for (const r of rows) {
    const verified = (r.buy || []).some((b) => b.verified);
    items.push([r.id, fq('len', r.od) + ' × ' + fqu('len', r.wall) + ' · ' + r.class + (r.process ? ' · ' + r.process : '') + (verified ? '' : ' · unverified')]);
  }
  const std = t.stock != null && (S.standard || []).find((o) =>
    o.tube.stock === t.stock && Math.abs(o.tube.od - t.od) <= 1e-7 && Math.abs(o.tube.wall - t.wall) <= 1e-7);
  fillSelect($('tube-stock'), items, std ? 'std:' + t.stock : t.stock || '');
}

function renderStockInfo() {
  const t = S.design.tube;
  const s = t.supply;
  const lines = [];
  if (!t.winding) {
    const turned = isTurned(t);
    const note = !s
      ? ' (no stock tolerance known)'
      : turned && s.eccentricity > 0
        ? " (extruded tube's eccentricity, which turning keeps)"
        : ' (stock wall ±' + fqu('len', s.wall_tol) + ')';
    lines.push('Wall ' + fqu('len', t.wall) + ' nominal, ' + fqu('len', wallMin(t)) + ' worst case' + note + '. The case is rated on the worst.');
    if (s) {
      lines.push((s.special_order ? 'Special order (needs a quote)' : 'Buy ' + s.supplier + ' ' + s.part_number) + ': ' +
        fq('len', s.stock_od) + ' × ' + fqu('len', s.stock_wall) + ' ' + s.process + ' tube' +
        (turned ? ', turned to Ø' + fqu('len', t.od) : ', OD as supplied') + '.');
    }
  }
  const a = analysis();
  const zone = a && a.forward && a.forward.layout ? a.forward.layout.seal_zone : null;
  if (zone) lines.push('Seal zones bored to Ø' + fqu('len', zone[2]) + ' at the ends, where the O-rings seal.');
  else if (!t.winding) {
    lines.push(t.bore_seal_zones && !s
      ? "Seal zones are not bored: the stock's tolerances are not known."
      : "Ends left as bought: the O-rings seal on the tube's own bore.");
  }
  $('tube-stock-info').replaceChildren(...lines.map((x) => el('div', {}, x)));
}

// The Closures view: the fixed fields (screw material, hardware, corners),
// the Nozzle card, and a card for each closure (how it is held, its seal,
// bulkhead or carrier, the graphite fit, the well and thrust ring, and its
// facts). The cards' fields store on change, so an answer that arrives while
// one is typed in never replaces it; the nozzle designs are nozzle-designs.js's.

import { $, el, on, segKeys } from '../frame/dom.js';
import { bindCheck, bindNum, bindSelect, commitOnChange, fillSelect } from '../frame/inputs.js';
import { changed, settled } from '../frame/loop.js';
import { currentView } from '../frame/page.js';
import { errText, invoke } from '../frame/shell.js';
import { noteEdited, refusedNumber, say } from '../frame/status.js';
import { fmt, fq, fqRange, fqu, fromDisp, IN, inputNum, toDisp, U } from '../frame/units.js';
import { analysis, asked, familyOf, materialsOf, matName, S, stands } from '../state.js';
import { helpLink, screwRetention } from '../widgets.js';
import { drawNozzleOptions, renderNozzleOptions } from './nozzle-designs.js';

export const id = 'closures';
export const title = 'Closures view';

// What this view does for the others (frame/work.js).
export const provides = { renderClosureCards };

export function bind() {
  bindClosuresTop();
  bindNozzleCard();
  // Cards left alone while typed in are drawn once the typing leaves them.
  document.addEventListener('focusout', (ev) => {
    const grid = ev.target instanceof Element ? ev.target.closest('.closure-grid') : null;
    if (!grid) return;
    setTimeout(() => {
      if (S.cardsStale && !grid.contains(document.activeElement)) renderClosureCards();
    }, 0);
  });
}

export function inputs() {
  const d = S.design;
  if (!d || !d.tube || !d.liner || !d.factors || !d.loads) return;
  renderClosuresTop();
  renderNozzleCard();
  renderClosureCards();
  // Edits show at once whether the nozzle designs on screen are out of date.
  if (currentView() === 'closures') drawNozzleOptions();
}

export function render() {
  if (currentView() === 'closures') renderNozzleOptions();
}

export function units() {
  renderClosureCards();
}

function bindClosuresTop() {
  bindSelect('screw-material', (v) => { S.design.screw_material = v; });
  bindSelect('hardware', (v) => {
    S.design.hardware = v;
    for (const c of [S.design.forward, S.design.aft]) {
      if (c.retention.style !== 'screws') continue;
      c.retention.auto = true;
      c.retention.size = v === 'metric' ? 'M5x0.8' : '10-24';
    }
  });
  const corners = () => S.design.corners || (S.design.corners = { groove: null, inside: null });
  for (const key of ['groove', 'inside']) {
    bindNum('corner-' + key, 'len', () => (S.design.corners ? S.design.corners[key] : null), (v) => { corners()[key] = v; });
  }
}

function renderClosuresTop() {
  const d = S.design;
  $('screw-material').value = d.screw_material || 'alloy_steel';
  $('hardware').value = d.hardware || 'imperial';
  $('corner-groove').placeholder = fq('len', 0.005 * IN, 1);
  $('corner-inside').placeholder = fq('len', 0.010 * IN, 1);
}

// ------------------------------------------------------------------ the Nozzle card

const INSERT_STEP = 0.00238125; // 3/32 in: the insert stands this far proud of the exit cone

// A throat insert sized as the engine sizes it.
function sizeInsert(n) {
  const t = n.throat_d;
  const div = ((n.div_half_angle || 15) * Math.PI) / 180;
  const conv = ((n.conv_half_angle || 45) * Math.PI) / 180;
  const cone = Math.max(0, (n.exit_d - t) / 2) / Math.tan(div);
  const z0 = Math.max(cone - 0.75 * t, 0.5 * cone);
  const r = Math.max(1.1 * t, n.exit_d / 2 - z0 * Math.tan(div) + INSERT_STEP);
  const z1 = cone + (n.throat_land || 0) + Math.max(0, r - INSERT_STEP - t / 2) / Math.tan(conv);
  return { material: 'graphite-iso', outer_d: 2 * r, length: z1 - z0, start: z0 };
}

function bindNozzleCard() {
  const noz = () => S.design.nozzle;
  on('noz-style', 'change', () => {
    const n = noz();
    n.integral = $('noz-style').value === 'integral';
    if (n.integral) {
      S.design.aft.material = 'graphite-iso';
      S.design.aft.insulation = null;
      if (!n.conv_half_angle) n.conv_half_angle = 45;
      if (!n.div_half_angle) n.div_half_angle = 15;
      if (!n.throat_land) n.throat_land = 0.25 * n.throat_d;
    } else {
      S.design.aft.material = '6061-T6';
    }
    changed();
  });
  bindSelect('noz-body', (v) => { S.design.aft.material = v; });
  bindNum('noz-conv', null, () => noz().conv_half_angle, (v) => { noz().conv_half_angle = v == null ? 45 : v; });
  bindNum('noz-div', null, () => noz().div_half_angle, (v) => { noz().div_half_angle = v == null ? 15 : v; });
  bindNum('noz-land', 'len', () => noz().throat_land, (v) => { noz().throat_land = v == null ? 0 : v; });
  bindCheck('noz-insert', (v) => { noz().insert = v ? sizeInsert(noz()) : null; });
  bindSelect('noz-insert-mat', (v) => {
    if (noz().insert) noz().insert.material = v;
  });
  for (const [id, key] of [['noz-insert-od', 'outer_d'], ['noz-insert-len', 'length']]) {
    bindNum(id, 'len', () => (noz().insert ? noz().insert[key] : null), (v) => {
      if (noz().insert) noz().insert[key] = v == null ? 0 : v;
    });
  }
  bindSelect('noz-catalog', (v) => {
    const n = noz();
    const item = v ? ((S.cat && S.cat.nozzles) || []).find((x) => x.id === v) : null;
    n.catalog = item ? item.id : null;
    if (item) {
      n.throat_d = item.throat_d;
      n.exit_d = item.exit_d;
      n.outer_d = item.outer_d;
      if (item.length != null) n.length = item.length;
      n.material = item.material;
    }
  });
  for (const [id, key] of [['noz-throat', 'throat_d'], ['noz-exit', 'exit_d'], ['noz-od', 'outer_d']]) {
    bindNum(id, 'len', () => noz()[key], (v) => {
      noz()[key] = v == null ? 0 : v;
      noz().catalog = null;
    });
  }
  bindNum('noz-len', 'len', () => noz().length, (v) => { noz().length = v == null ? 0 : v; });
  bindNum('noz-shoulder', 'len', () => noz().shoulder, (v) => { noz().shoulder = v ? v : null; });
  bindSelect('noz-mat', (v) => { noz().material = v; });
  bindCheck('noz-seal', (v) => { noz().seal = v; });
}

function renderNozzleCard() {
  const d = S.design;
  const n = d.nozzle;
  if (!n || !d.aft) return;
  const nozzleMats = materialsOf('nozzle');
  const tubeOd = d.tube.od;
  fillSelect($('noz-catalog'), [['', 'Your own nozzle'],
    ...((S.cat && S.cat.nozzles) || []).filter((x) => x.outer_d < tubeOd)
      .map((x) => [x.id, x.name + ' (' + x.class + ') · throat ' + fqu('len', x.throat_d)])], n.catalog || '');
  fillSelect($('noz-mat'), nozzleMats, n.material);
  $('noz-seal').checked = !!n.seal;
  $('noz-style').value = n.integral ? 'integral' : 'carried';
  fillSelect($('noz-body'), [...materialsOf('metal'),
    ...S.materials.filter((m) => m.category === 'nozzle' && m.fbru > 0).map((m) => [m.key, m.name])], d.aft.material);
  $('noz-insert').checked = !!n.insert;
  // Without an insert the choice of one is empty, not the last insert's.
  fillSelect($('noz-insert-mat'), n.insert ? nozzleMats : [], n.insert ? n.insert.material : null);
  for (const e of document.querySelectorAll('#nozzle-card .noz-integral')) e.hidden = !n.integral;
  for (const e of document.querySelectorAll('#nozzle-card .noz-carried')) e.hidden = !!n.integral;
  for (const e of document.querySelectorAll('#nozzle-card .noz-insert')) e.hidden = !(n.integral && n.insert);
}

// ------------------------------------------------------------------ the closure cards

// Tooltips by label, for the closure cards' fields and buttons; one that
// names a size is written in the user's units when it is shown.
const TIPS = {
  'Radial screws': 'Screws through the tube wall into the closure: simple, and easy to inspect.',
  'Snap ring': 'An internal retaining ring in a groove in the case bore, outboard of the closure.',
  Threaded: "The closure screws into a thread cut in the tube's end. Needs a thicker wall.",
  Bonded: 'The closure is bonded into the tube with a structural adhesive: the usual joint for composite cases.',
  'Radial pins': 'Pins or screws through the wound wall into the closure, at least 3 hole diameters from the end.',
  'Bond length': 'Length of the bonded overlap. A bond longer than its two load-transfer zones adds nothing.',
  Bondline: () => 'Adhesive thickness: ' + fqRange('len', 0.0001, 0.00025) + ' is usual.',
  Size: 'The screw size.',
  Count: 'Screws in this closure, all rows together.',
  Rows: 'One row, or two staggered rows when one row cannot fit enough screws.',
  'Edge distance (× d)': "From the tube end to the first row's centre, in screw diameters. 2 to 2.5 is usual.",
  'Thread engagement (× d)': 'How deep the screw threads into the closure, in screw diameters.',
  Ring: 'Rotor Clip ring for this bore, with its rated thrust.',
  'Edge to tube end': 'Tube material left between the groove and the tube end: it carries the load in shear.',
  Pitch: 'Thread pitch.',
  Engagement: 'Engaged thread length.',
  'O-rings': 'One or two O-rings on the closure.',
  Compound: 'O-ring material and hardness. 90 Shore A resists extrusion at higher pressure.',
  'Fit clearance (diametral)': () => 'Closure OD to tube bore clearance, on the diameter. Parker: ' + fqRange('len', 0.002 * IN, 0.005 * IN) + '.',
  'Bulkhead thickness': 'Solid bulkhead thickness. Blank sizes it for the MEOP at the wall limit.',
  'Nozzle lip thickness': 'The lip the nozzle bears on. Blank sizes it.',
  'Insulator disc': "A phenolic or paper disc on the closure's gas face to slow its heating.",
  'Disc thickness': 'Insulator disc thickness.',
  Material: 'Closure material.',
};

function tipOf(label) {
  const tip = TIPS[label];
  return typeof tip === 'function' ? tip() : tip || label;
}

const STYLE_TEXT = { screws: 'Radial screws', snap_ring: 'Snap ring', thread: 'Threaded', bonded: 'Bonded' };

// A new retention of a style, sized automatically.
function newRetention(style) {
  if (style === 'screws') return screwRetention(!!S.design.tube.winding);
  if (style === 'snap_ring') return { style, auto: true, ring: '', edge: 0 };
  if (style === 'thread') return { style, auto: true, pitch: 0, engagement: 0, separate: true, major: null, flange: null, straight_knurl: false };
  return { style: 'bonded', auto: true, adhesive: 'ea9394', length: 0, bondline: 0.2e-3 };
}

// The fastener sizes offered for a head, in the design's hardware system.
function screwSizes(head) {
  const metric = S.design.hardware === 'metric';
  const all = head === 'dowel_pin' ? S.pins || [] : (S.cat && S.cat.screws) || [];
  return all.filter((s) => (s.system === 'metric') === metric);
}

function shownValue(kind, v) {
  if (v == null || (typeof v === 'number' && !Number.isFinite(v))) return '';
  return kind ? inputNum(toDisp(kind, v), U(kind).d) : inputNum(v, 2);
}

// A closure card's number field: the design takes it when committed; blank
// gives `blank`. Options: step, min, max, placeholder, disabled, tip.
function cardNum(label, kind, value, blank, set, opts = {}) {
  const input = el('input', {
    type: 'number', step: opts.step || 'any', min: opts.min, max: opts.max, placeholder: opts.placeholder, disabled: !!opts.disabled,
  });
  input.value = shownValue(kind, value);
  commitOnChange(input, () => {
    if (refusedNumber(input)) return;
    const t = input.value.trim();
    let v = blank;
    if (t !== '') {
      const x = Number(t);
      if (!Number.isFinite(x)) return;
      v = kind ? fromDisp(kind, x) : x;
    }
    noteEdited(input);
    set(v);
    changed();
  });
  return el('label', { title: opts.tip || tipOf(label) }, label + (kind ? ' (' + U(kind).u + ')' : ''), input);
}

function cardSelect(label, items, value, set, opts = {}) {
  const select = el('select', { disabled: !!opts.disabled });
  fillSelect(select, items, value == null ? '' : String(value));
  select.addEventListener('change', () => {
    set(select.value);
    changed();
  });
  return el('label', { title: opts.tip || tipOf(label) }, label, select);
}

function cardCheck(text, checked, set, tip) {
  const box = el('input', { type: 'checkbox', checked: !!checked });
  box.addEventListener('change', () => set(box.checked));
  return el('label', { class: 'check span2', title: tip }, box, text);
}

function fieldGrid(...fields) {
  return el('div', { class: 'fields stack' }, fields);
}

// Whether a typing field of the closure cards has the focus.
function typingInCards() {
  const f = document.activeElement;
  const grid = $('closure-grid');
  if (!grid || !f || !grid.contains(f)) return false;
  return f instanceof HTMLTextAreaElement || (f instanceof HTMLInputElement && (f.type === 'number' || f.type === 'text'));
}

export function renderClosureCards() {
  const d = S.design;
  if (!d || !d.forward || !d.aft || !d.nozzle || !S.cat) return;
  if (typingInCards()) {
    S.cardsStale = true;
    return;
  }
  S.cardsStale = false;
  // A card drawn anew keeps the keyboard's place: the control at the same
  // place among the card's controls takes the focus back.
  const f = document.activeElement;
  const card = f instanceof Element ? f.closest('.closure-card') : null;
  const place = card ? [...card.querySelectorAll(CARD_CONTROLS)].indexOf(f) : -1;
  closureCard('fwd');
  closureCard('aft');
  if (card && place >= 0 && !card.contains(f)) {
    const again = card.querySelectorAll(CARD_CONTROLS)[place];
    if (again) again.focus();
  }
}

const CARD_CONTROLS = 'button, select, input, summary, a[href]';

// Refits the aft end by the back end's layout rule. The answer is a whole
// design, so it is taken only if the design did not change while it was
// being made.
async function aftFix(layout) {
  if (!(await settled())) return;
  const mark = asked();
  let design;
  try {
    design = await invoke('aft_fix', { design: S.design, layout });
  } catch (e) {
    say(errText(e));
    return;
  }
  if (!stands(mark)) {
    say('The design changed while the aft end was being refitted, so the refit was not applied. Try again.');
    return;
  }
  changed(design);
}

// Turns automatic sizing on or off; turned off, the design starts from what
// was sized.
async function setRetentionAuto(key, on, box) {
  if (!(await settled())) {
    box.checked = !on;
    return;
  }
  const c = S.design[key];
  const a = analysis();
  const resolved = a && a.design ? a.design[key].retention : null;
  if (!on && resolved && resolved.style === c.retention.style) {
    c.retention = structuredClone(resolved);
    c.retention.auto = false;
  } else {
    c.retention.auto = on;
  }
  changed();
}

function closureCard(end) {
  const d = S.design;
  const key = end === 'fwd' ? 'forward' : 'aft';
  const c = d[key];
  const a = analysis();
  const lay = a ? a[key] : null;
  const p = lay ? lay.layout : null;
  const resolved = a && a.design ? a.design[key] : c;
  const r = c.retention;
  const rr = r.auto && resolved.retention.style === r.style ? resolved.retention : r;
  const wound = !!d.tube.winding;
  const pins = r.style === 'screws' && r.head === 'dowel_pin';
  const integral = !!d.nozzle.integral;
  const kids = [];

  // 1. Head
  const head = end === 'fwd' ? 'Forward closure' : integral ? 'Aft closure: the nozzle' : 'Aft closure (nozzle carrier)';
  kids.push(el('div', { class: 'card-head' }, el('h3', {}, head),
    helpLink({ screws: 'help-screws', snap_ring: 'help-ring', bonded: 'help-bonded', thread: 'help-thread' }[r.style] || 'help-screws', 'How this joint is checked')));

  // 2. Style buttons
  const vd = S.answerDesign;
  const refused = S.answer && S.answer.thread_refused && vd && vd.tube && vd.tube.od === d.tube.od && vd.tube.wall === d.tube.wall
    ? S.answer.thread_refused : null;
  const seg = el('div', { class: 'seg full', role: 'tablist', 'aria-label': 'How the ' + key + ' closure is held' },
    ['screws', 'snap_ring', 'thread', 'bonded'].map((style) => {
      const text = style === 'screws' && wound ? 'Radial pins' : STYLE_TEXT[style];
      const cuts = wound && (style === 'snap_ring' || style === 'thread');
      const no = cuts || (style === 'thread' && refused != null);
      return el('button', {
        role: 'tab',
        'aria-selected': style === r.style ? 'true' : 'false',
        disabled: no,
        title: cuts ? 'A groove or a thread would cut the fibres of a wound tube.' : no ? refused : tipOf(text),
        onclick: () => {
          if (style === S.design[key].retention.style) return;
          S.design[key].retention = newRetention(style);
          changed();
        },
      }, text);
    }));
  segKeys(seg);
  kids.push(seg);

  // 3. Screws never go into graphite
  if (r.style === 'screws' && familyOf(c.material) === 'graphite') {
    kids.push(el('div', { class: 'warn small' },
      el('b', {}, pins ? "Radial pins can't go into graphite. " : "Radial screws can't go into graphite. "),
      'Graphite is brittle and weak in bearing and tear-out round a hole. ',
      end === 'aft'
        ? 'Put the screws into aluminium, with the graphite seated against it so chamber pressure holds it there:'
        : 'Make this closure 6061-T6.',
      ' ', helpLink('help-graphite', 'Graphite'),
      el('div', { class: 'row' }, end === 'aft'
        ? [el('button', { class: 'primary', title: "A 6061-T6 carrier takes the screws; the graphite nozzle sits in its bore with its shoulder on the carrier's ledge, and its exit can stand out past the case.", onclick: () => aftFix('carrier') }, 'Nozzle in a 6061 carrier'),
          el('button', { title: "The nozzle body becomes 6061-T6, tapped for the screws, with a graphite throat insert seated on a shoulder; the body's exit cone carries on from the insert's at the same angle.", onclick: () => aftFix('insert') }, '6061 nozzle, graphite throat insert')]
        : [el('button', { class: 'primary', onclick: () => { S.design.forward.material = '6061-T6'; changed(); } }, 'Make it 6061-T6')])));
  }

  // 4. A ring or a retainer can hold a one-piece graphite nozzle
  if (end === 'aft' && (r.style === 'snap_ring' || (r.style === 'thread' && r.separate)) && !integral && familyOf(c.material) !== 'graphite') {
    kids.push(el('div', { class: 'small' },
      (r.style === 'snap_ring' ? 'A snap ring' : 'A threaded retainer') + " holds this aft closure, so the nozzle needn't sit in a carrier: nothing is screwed into it. ",
      el('button', { title: 'The aft closure becomes the nozzle itself, one piece of graphite with its O-ring grooves on its OD, behind a washer and the snap ring. The carrier goes.', onclick: () => aftFix('graphite') }, 'One-piece graphite nozzle'),
      ' ', helpLink('help-graphite', 'Graphite')));
  }

  // 5. Automatic sizing
  const what = pins ? 'pin' : 'screw';
  const autoBox = el('input', { type: 'checkbox', checked: !!r.auto });
  autoBox.addEventListener('change', () => setRetentionAuto(key, autoBox.checked, autoBox));
  kids.push(el('label', {
    class: 'check',
    title: r.style === 'screws'
      ? 'Let Vessora choose the ' + what + " size, the count and the rows (one or two) so the case holds the motor's MEOP at the wall temperature limit: the fewest that hold, no larger than about 2.5 tube walls across."
      : "Let Vessora choose the size so the case holds the motor's MEOP at the wall temperature limit.",
  }, autoBox, r.style === 'screws' ? ' Choose ' + what + ' size, count and rows automatically' : ' Choose automatically'));

  // 6. The retention's own fields
  kids.push(...retentionFields(end, key, c, rr, lay, pins));

  // 7. Screw patterns that hold
  const options = r.style === 'screws' && a ? ((a.screw_options || []).find((o) => o[0] === key) || [])[1] : null;
  if (options && options.length) {
    kids.push(el('h4', {}, 'Screws that hold the MEOP (fewest of each size)'),
      el('div', { class: 'table-wrap' }, el('table', { class: 'screw-options' },
        el('tr', {}, ['Size', 'Count', 'Rows', 'Capacity', 'Limited by', ''].map((h, i) => el('th', { class: i === 3 ? 'num' : null }, h))),
        options.map((o) => {
          const chosen = o.size === rr.size && o.count === rr.count && o.rows === rr.rows;
          return el('tr', { class: chosen ? 'chosen' : null },
            el('td', {}, o.size), el('td', {}, String(o.count)), el('td', {}, String(o.rows)),
            el('td', { class: 'num' }, fqu('pressure', o.capacity)), el('td', {}, o.governing),
            el('td', {}, chosen ? '✓' : el('button', {
              class: 'small', title: 'Use this size and count.',
              onclick: () => {
                const t = S.design[key].retention;
                t.auto = false;
                t.size = o.size;
                t.count = o.count;
                t.rows = o.rows;
                changed();
              },
            }, 'Use')));
        }))));
  }

  // 8. Seal
  if (r.style !== 'bonded') {
    const bore = d.tube.od - 2 * d.tube.wall;
    const rings = ((S.cat && S.cat.orings) || []).filter((o) => Math.abs(o.id - bore) <= 0.15 * d.tube.od);
    kids.push(el('h4', {}, 'Seal'), fieldGrid(
      cardSelect('O-rings', [['1', 'One'], ['2', 'Two']], c.seal.count, (v) => { S.design[key].seal.count = Number(v); }),
      cardSelect('Compound', materialsOf('seal'), c.seal.compound, (v) => {
        S.design[key].seal.compound = v;
        S.design[key].seal.durometer = v.includes('90') ? 90 : 70;
      }),
      cardSelect('Size', [['', 'Automatic' + (lay && lay.gland && lay.gland.oring ? ' (' + lay.gland.oring.dash + ')' : '')],
        ...rings.map((o) => [o.dash, 'AS568' + o.dash + ' · ' + fqu('len', o.id) + ' ID'])],
      c.seal.dash, (v) => { S.design[key].seal.dash = v === '' ? null : v; }, { tip: 'The O-ring size. Automatic picks the one that fits the bore.' }),
      cardNum('Fit clearance (diametral)', 'len', c.fit_clearance, 3.81e-5, (v) => { S.design[key].fit_clearance = v; })));
  }

  // 9. Bulkhead or carrier, and its insulator disc
  const sub = end === 'fwd' ? 'Bulkhead' : integral ? 'Nozzle body' : 'Carrier';
  const plateFields = [];
  if (!(end === 'aft' && integral)) {
    plateFields.push(cardNum(end === 'fwd' ? 'Bulkhead thickness' : 'Nozzle lip thickness', 'len', c.plate, null,
      (v) => { S.design[key].plate = v; }, { placeholder: p ? 'auto: ' + fq('len', p.plate) : 'auto' }));
  }
  plateFields.push(cardSelect('Insulator disc', [['', 'None'], ...materialsOf('liner')], c.insulation ? c.insulation.material : '', (v) => {
    const cc = S.design[key];
    cc.insulation = v === '' ? null : { material: v, thickness: cc.insulation ? cc.insulation.thickness : IN / 16 };
  }));
  if (c.insulation) {
    plateFields.push(cardNum('Disc thickness', 'len', c.insulation.thickness, IN / 16, (v) => { S.design[key].insulation.thickness = v; }));
  }
  if (end === 'aft' && integral) {
    plateFields.push(el('div', { class: 'span2 muted small' },
      'The nozzle is this closure: ' + matName(c.material) + '. Its shape and material are set on the Nozzle card below.'));
  } else {
    plateFields.push(cardSelect('Material', materialsOf('metal'), c.material, (v) => { S.design[key].material = v; }));
  }
  kids.push(el('h4', {}, sub), fieldGrid(...plateFields));

  // 10. Graphite fit
  if (end === 'aft' && p && p.graphite) kids.push(graphiteFit(p, a));

  // 11. Well and thrust ring
  if (end === 'fwd') {
    kids.push(...wellFields(c));
    if (!(r.style === 'thread' && r.separate)) kids.push(...thrustRingFields(c, lay, resolved, a));
  }

  // 12. Facts
  if (a && lay) kids.push(closureFacts(end, lay, a));

  $(end === 'fwd' ? 'card-fwd' : 'card-aft').replaceChildren(...kids);
}

function retentionFields(end, key, c, rr, lay, pins) {
  const r = c.retention;
  const auto = !!r.auto;
  const ret = () => S.design[key].retention;
  const out = [];
  if (r.style === 'screws') {
    const fields = [cardSelect('Fastener', [['screws', 'Radial screws'], ['pins', 'Dowel pins (no thread)']], pins ? 'pins' : 'screws', (v) => {
      const t = ret();
      const head = v === 'pins' ? 'dowel_pin' : 'button';
      const sizes = screwSizes(head);
      t.head = head;
      if (sizes.length) t.size = (sizes[2] || sizes[0]).key;
      t.shear_plane = v === 'pins' ? 'shank' : 'threads';
      t.auto = true;
    }, { tip: 'Screws thread into the closure. Dowel pins are a slip fit through the tube and a reamed fit in the closure, sheared on their plain shank. Neither ever goes into graphite. Changing it sizes the new fastener automatically.' })];
    if (!pins) {
      fields.push(cardSelect('Head', [['button', 'Button head'], ['socket_cap', 'Socket head cap'], ['flat_countersunk', 'Flat head']], r.head || 'button',
        (v) => { ret().head = v; }, { tip: 'Button heads sit low on the case; socket cap screws are stronger (ASTM A574).' }));
    }
    fields.push(
      cardSelect('Size', screwSizes(rr.head || 'button').map((s) => [s.key, s.key]), rr.size, (v) => { ret().size = v; }, { disabled: auto }),
      cardNum('Count', null, rr.count, 6, (v) => { ret().count = Math.max(2, Math.round(v)); }, { step: 1, min: 2, disabled: auto }),
      cardSelect('Rows', [['1', 'One row'], ['2', 'Two rows']], rr.rows, (v) => { ret().rows = Number(v); }, { disabled: auto }),
      cardNum('Edge distance (× d)', null, rr.edge_factor, 2, (v) => { ret().edge_factor = v; }, { step: 0.25, min: 1.5, disabled: auto }));
    if (!pins) {
      fields.push(
        cardNum('Thread engagement (× d)', null, rr.engagement_factor, 1.5, (v) => { ret().engagement_factor = v; }, { step: 0.25, min: 1, disabled: auto }),
        cardSelect('Shear through', [['threads', 'Threads (safe)'], ['shank', 'Plain shank']], rr.shear_plane || 'threads', (v) => { ret().shear_plane = v; },
          { disabled: auto, tip: 'Where the screw crosses the joint. A fully threaded screw shears through its threads.' }));
    }
    out.push(fieldGrid(...fields));
    const pat = lay ? lay.screws : null;
    if (auto && pat) {
      out.push(el('div', { class: 'muted small' }, pat.fallback
        ? 'No ' + (pins ? 'pin' : 'screw') + ' pattern holds the MEOP in this wall; the ' + pat.count + ' × ' + pat.size.key + ' shown are for reference. See the suggested fixes.'
        : 'Sized for the MEOP: ' + pat.count + ' × ' + pat.size.key + ' in ' + pat.rows + ' row' + (pat.rows > 1 ? 's' : '') + ', the fewest that hold.'));
    }
    if (pins) out.push(el('div', { class: 'muted small' }, 'Pins are a slip fit through the tube and a reamed fit in the closure. Keep them in with tape or a sleeve over the case.'));
  } else if (r.style === 'snap_ring') {
    const d = S.design;
    const bore = d.tube.od - 2 * d.tube.wall;
    const fits = ((S.cat && S.cat.rings) || []).filter((g) => Math.abs(g.bore - bore) <= Math.max(0.004 * IN, 0.002 * bore));
    const items = fits.length
      ? fits.map((g) => [g.id, g.id + ' · ' + g.series + ' · ' + fqu('force', g.thrust_ring) + ' rated'])
      : [['', 'No catalog ring fits this bore']];
    const fields = [
      cardSelect('Ring', items, rr.ring, (v) => { ret().ring = v; }, { disabled: auto }),
      cardNum('Edge to tube end', 'len', rr.edge, 0, (v) => { ret().edge = v; }, { disabled: auto }),
    ];
    if (end === 'aft' && lay && lay.layout.washer) {
      const steels = S.materials.filter((m) => m.category === 'metal' && m.family === 'steel').map((m) => [m.key, m.name]);
      fields.push(cardSelect('Washer', steels, r.washer_material || 'ss-304', (v) => { ret().washer_material = v; },
        { tip: 'The nozzle washer under the snap ring: any strong steel. 304 stainless unless you choose another.' }));
    }
    out.push(fieldGrid(...fields));
  } else if (r.style === 'bonded') {
    out.push(fieldGrid(
      cardSelect('Adhesive', materialsOf('adhesive'), rr.adhesive, (v) => { ret().adhesive = v; },
        { tip: 'The structural adhesive. Lap shear falls fast with temperature; EA 9394 holds best hot.' }),
      cardNum('Bond length', 'len', rr.length, 0, (v) => { ret().length = v; }, { disabled: auto }),
      cardNum('Bondline', 'len', rr.bondline, 0.2e-3, (v) => { ret().bondline = v; })),
    el('div', { class: 'muted small' }, 'The adhesive seals the joint, so a bonded closure has no O-ring. A bond cannot be undone: the case is single-use, or the closure is cut out.'));
  } else if (r.style === 'thread' && !r.separate) {
    out.push(fieldGrid(
      cardNum('Pitch', 'len', rr.pitch, 0, (v) => { ret().pitch = v; }, { disabled: auto }),
      cardNum('Engagement', 'len', rr.engagement, 0, (v) => { ret().engagement = v; }, { disabled: auto })));
    if (lay && lay.thread) out.push(el('div', { class: 'muted small' }, 'Case ' + lay.thread.callout_internal + ', closure ' + lay.thread.callout_external + '.'));
    out.push(el('div', { class: 'warn small' }, 'A one-piece threaded closure, as saved before 0.13.0. ',
      el('button', {
        title: 'A separate knurled retainer screws into the tube and holds the closure, which seals on the tube bore inboard of the thread (AeroTech RMS style).',
        onclick: () => {
          S.design[key].retention = newRetention('thread');
          changed();
        },
      }, 'Use a separate threaded retainer')));
  } else if (r.style === 'thread') {
    out.push(fieldGrid(
      cardNum('Pitch', 'len', rr.pitch, 0, (v) => { ret().pitch = v; }, { disabled: auto }),
      cardNum('Engagement', 'len', rr.engagement, 0, (v) => { ret().engagement = v; }, { disabled: auto }),
      cardNum('Major diameter', 'len', rr.major, null, (v) => { ret().major = v; }, { disabled: auto, tip: 'The thread\'s major diameter. Blank chooses it.' }),
      cardNum('Flange width', 'len', r.flange != null ? r.flange : rr.flange, null, (v) => { ret().flange = v; },
        { tip: "The knurled gripping flange's width along the motor: " + fqRange('len', IN / 2, 0.75 * IN) + '. Blank chooses it.' }),
      cardSelect('Knurl', [['diamond', 'Diamond, 30°, 96 DP'], ['straight', 'Straight, 96 DP']], r.straight_knurl ? 'straight' : 'diamond',
        (v) => { ret().straight_knurl = v === 'straight'; }, { tip: "The grip on the flange's OD, called out per ANSI B94.6." })));
    const g = lay ? lay.layout.retainer : null;
    if (g) {
      out.push(el('div', { class: 'muted small' }, 'Tube ' + g.callout_internal + ', ' + (end === 'fwd' ? 'cap ' : 'retainer ') + g.callout_external + '; ' +
        fqu('len', g.engagement) + ' engaged. Flange Ø' + fqu('len', g.flange_od) + ' × ' + fqu('len', g.flange_w) +
        (end === 'fwd' ? ' (flush with the case).' : ' (' + fqu('len', IN / 16) + ' over the case).')));
    }
    out.push(el('div', { class: 'muted small' }, end === 'fwd'
      ? 'A separate solid threaded cap screws into the tube and holds this bulkhead, which seals on the tube bore inboard of the thread. The cap turns, the bulkhead does not.'
      : "A separate nozzle retainer screws in behind the nozzle; the nozzle seals on the tube bore with its own O-rings and bears on the retainer's ledge."));
  }
  return out;
}

// The graphite fit block of the aft card.
function graphiteFit(p, a) {
  const gl = p.graphite;
  const n = S.design.nozzle;
  const g = n.graphite || { oring_min_edge_factor: 1.0, graphite_internal_fillet_radius: null, carrier_fillet_clearance: null, carrier_relief_radius: null };
  const graphite = () => S.design.nozzle.graphite || (S.design.nozzle.graphite = {
    oring_min_edge_factor: 1.0, graphite_internal_fillet_radius: null, carrier_fillet_clearance: null, carrier_relief_radius: null,
  });
  const carried = !!p.carried;
  const shouldered = carried && p.carried.shoulder > 0;
  const fillet = shouldered || (!carried && gl.fillet_max > 0);
  const fields = [];
  if (gl.groove_w > 0) {
    fields.push(cardNum('O-ring edge factor (× groove width)', null, g.oring_min_edge_factor, 1.0, (v) => { graphite().oring_min_edge_factor = v; }, {
      step: 0.25, min: 0.5, max: 4,
      tip: "The least distance from a graphite O-ring groove's side to the nearest free edge of the graphite (the end of its OD land, chamfers excluded), in groove widths. 1.0: one full groove width. Fitting the nozzle lengthens it to make room.",
    }));
  }
  if (fillet) {
    fields.push(cardNum('Graphite fillet radius', 'len', g.graphite_internal_fillet_radius, null, (v) => { graphite().graphite_internal_fillet_radius = v; }, {
      placeholder: 'auto: ' + fq('len', gl.fillet_r),
      tip: "The tangent fillet in the graphite's inside corner (" + (shouldered ? "the nozzle's shoulder" : "the liner spigot's root") +
        '). Blank: a fifth of the step, ' + fqRange('len', 0.015 * IN, 0.05 * IN) + '. At most ' + fqu('len', gl.fillet_max) + ' here.',
    }));
  }
  fields.push(cardNum('Clearance at the graphite', 'len', g.carrier_fillet_clearance, null, (v) => { graphite().carrier_fillet_clearance = v; }, {
    placeholder: 'auto: ' + fq('len', gl.clearance),
    tip: 'The least gap between a graphite fillet or edge chamfer and the aluminium (or liner) round it: the aluminium must not touch or load the graphite there. Blank: ' + fqu('len', 0.005 * IN) + '.',
  }));
  if (shouldered) {
    fields.push(cardNum('Carrier relief radius', 'len', g.carrier_relief_radius, null, (v) => { graphite().carrier_relief_radius = v; }, {
      placeholder: 'auto: ' + fq('len', gl.relief_r),
      tip: "The round on the carrier's lip edge facing the nozzle's fillet. Blank: the smallest that keeps the clearance.",
    }));
  }
  const L = (v) => fqu('len', v);
  const facts = [];
  if (gl.setbacks && gl.setbacks.length) {
    facts.push('Groove ' + L(gl.groove_w) + ' wide; setback ' + gl.setbacks.map(([x, y]) => fq('len', x) + ' / ' + fq('len', y)).join(', ') +
      ' (at least ' + L(gl.setback_min) + ').');
  }
  if (gl.fillet_r > 0) {
    facts.push('Fillet R' + L(gl.fillet_r) + ' (R' + L(gl.fillet_max) + ' at most)' + (gl.gas_fillet_r > 0 ? '; gas side R' + L(gl.gas_fillet_r) : '') +
      '; groove roots R' + L(gl.root_r) + '.');
  }
  if (gl.relief_r > 0) facts.push('Carrier relief R' + L(gl.relief_r) + ': ' + L(gl.relief_gap) + ' clear of the fillet.');
  if (gl.edge_chamfer > 0) {
    facts.push('Graphite seat edge chamfer ' + L(gl.edge_chamfer) + ' × 45°: ' + L(gl.edge_gap) + " clear of the aluminium's R" + L(gl.al_corner_r) + ' corner.');
  }
  if (gl.liner_chamfer > 0) facts.push('Liner inside-edge chamfer ' + L(gl.liner_chamfer) + ' × 45°: ' + L(gl.edge_gap) + " clear of the spigot's fillet.");
  if (gl.contact && gl.contact[1] > gl.contact[0]) facts.push('Seat contact Ø' + L(2 * gl.contact[0]) + ' to Ø' + L(2 * gl.contact[1]) + '.');
  const refit = ['aft.groove_setback', 'aft.graphite_fillet', 'aft.fillet_clearance', 'aft.edge_clearance', 'aft.lip_ledge', 'aft.insert_seat'];
  const fails = (a.checks || []).some((c) => refit.includes(c.id) && !c.pass);
  let button = null;
  if ((carried || p.insert) && fails) {
    button = carried
      ? el('button', { title: "Size the graphite nozzle and its carrier again for this case: its body as wide as the carrier's walls allow, long enough for the groove's setback, with or without a shoulder.", onclick: () => aftFix('carrier') }, 'Fit the nozzle again')
      : el('button', { title: 'Size the throat insert again for this body.', onclick: () => aftFix('insert') }, 'Fit the insert again');
  }
  const box = el('details', { class: 'graphite-fit', open: !!S.graphiteOpen },
    el('summary', { title: 'How the graphite is shaped round its O-ring grooves and inside corners, and how the aluminium clears it.' }, 'Advanced: graphite fit'),
    fieldGrid(...fields),
    facts.length ? el('ul', { class: 'muted small' }, facts.map((f) => el('li', {}, f))) : null,
    button ? el('div', { class: 'row' }, button) : null,
    el('div', { class: 'muted small' }, 'Geometry rules for brittle graphite: preliminary, not a verified structural margin. ', helpLink('help-graphite-fit', 'Graphite fit')));
  box.addEventListener('toggle', () => { S.graphiteOpen = box.open; });
  return box;
}

function wellFields(c) {
  const out = [cardCheck(' Smoke/delay grain well', !!c.well, (on) => {
    const d = S.design;
    d.forward.well = on ? { d: Math.min(0.5 * IN, 0.3 * (d.tube.od - 2 * d.tube.wall)), depth: 0.5 * IN, port: null } : null;
    changed();
  }, 'A well in the closure\'s gas face for a smoke or delay grain, with an optional ejection port through. Off by default: the closure is solid.')];
  if (c.well) {
    const w = () => S.design.forward.well;
    out.push(fieldGrid(
      cardNum('Well Ø', 'len', c.well.d, 0, (v) => { w().d = v; }, { tip: 'The well\'s diameter.' }),
      cardNum('Well depth', 'len', c.well.depth, 0, (v) => { w().depth = v; }, { tip: 'The well\'s depth.' }),
      cardNum('Ejection port Ø', 'len', c.well.port, null, (v) => { w().port = v ? v : null; },
        { placeholder: 'none', tip: 'A through port from the well to the outer face (and through a threaded cap). Blank: blind.' })));
  }
  return out;
}

function thrustRingFields(c, lay, resolved, a) {
  const out = [el('h4', {}, 'Thrust ring ', helpLink('help-thrust', 'Thrust ring')),
    cardCheck(' Thrust ring', !!c.thrust_ring, (on) => {
      S.design.forward.thrust_ring = on ? { auto: true, thickness: 0, lip: 0 } : null;
      changed();
    }, "A flange on the forward closure that carries the motor's thrust into the motor mount's thrust ring. With a snap ring here it becomes a boss inside the ring. Off by default: the closure sits flush with the tube end, and the mount bears on the tube end.")];
  if (!c.thrust_ring) {
    out.push(el('div', { class: 'muted small' }, "No thrust ring: the closure sits flush with the tube end (inboard of a snap ring), the case is a plain cylinder, and the mount's thrust ring bears on the tube end. The thrust bearing is checked there."));
    return out;
  }
  const th = lay ? lay.layout.thrust : null;
  if (th && th.kind === 'boss') {
    out.push(el('div', { class: 'muted small' }, 'A snap ring holds this closure, so a flange cannot go in past it: the thrust bears on a Ø' + fqu('len', th.od) +
      ' boss standing ' + fqu('len', th.reach - lay.layout.face) + " proud of the tube end, inside the ring. Check it clears the ring's installed inner diameter."));
  } else {
    const auto = !!c.thrust_ring.auto;
    const shown = auto && resolved.thrust_ring ? resolved.thrust_ring : c.thrust_ring;
    const ring = () => S.design.forward.thrust_ring;
    out.push(cardCheck(' Choose automatically', auto, (on) => {
      const got = resolved.thrust_ring;
      S.design.forward.thrust_ring = on
        ? { auto: true, thickness: 0, lip: 0 }
        : { auto: false, thickness: got ? got.thickness : IN / 8, lip: got ? got.lip : IN / 8 };
      changed();
    }, 'Size the flange from the peak thrust: shear, bearing and bending, at least ' + fqu('len', IN / 8) + ' thick.'),
    fieldGrid(
      cardNum('Flange thickness', 'len', shown.thickness, IN / 8, (v) => { ring().thickness = v; }, { disabled: auto, tip: "The flange's thickness along the motor." }),
      cardNum('Lip past the case OD', 'len', shown.lip, IN / 8, (v) => { ring().lip = v; },
        { disabled: auto, tip: "How far the flange stands out past the case OD: it bears on the motor mount's thrust ring." })));
  }
  if (a) out.push(el('div', { class: 'muted small' }, 'Peak thrust ' + fqu('force', a.thrust) + " at the motor's MEOP: ", a.thrust_basis, '.'));
  return out;
}

function closureFacts(end, lay, a) {
  const p = lay.layout;
  const L = (v) => fqu('len', v);
  const facts = ['Length ' + L(p.length) + ', plug Ø' + L(p.plug_d)];
  const s = lay.screws;
  if (s && s.fallback) facts.push('Fallback pattern: no screw pattern meets the target; not a sized choice. These are the template\'s screws, for reference:');
  if (s) {
    facts.push(s.count + ' × ' + s.size.key + ' × ' + L(s.length) + ' ' + String(s.head).replace('_', ' ') + ', ' + L(s.engagement) + ' engaged' +
      (s.length_stock ? '' : ' (no stock length: cut down)'));
  }
  if (lay.ring) {
    facts.push(lay.ring.id + ': groove Ø' + L(lay.ring.groove_d) + ' × ' + L(lay.ring.groove_w) + ', ' + L(p.groove ? p.groove[0] : 0) + ' from the end');
  }
  if (p.seals && p.seals.length) {
    const g = lay.gland;
    facts.push('O-ring AS568' + g.oring.dash + ': squeeze ' + fmt(g.squeeze_pct, 0) + '%, fill ' + fmt(g.fill_pct, 0) + '%, stretch ' + fmt(g.stretch_pct, 1) + '%' +
      (g.recommended ? ' (' + g.recommended + ')' : ''));
  } else {
    facts.push('Sealed by the adhesive: no O-ring.');
  }
  if (lay.nozzle_gland) facts.push('Nozzle O-ring AS568' + lay.nozzle_gland.oring.dash);
  if (p.carried) {
    const nozzle = a.design ? a.design.nozzle : S.design.nozzle;
    let t = 'The ' + matName(nozzle.material) + " nozzle's " + (p.carried.shoulder > 0 ? 'shoulder' : 'exit face') + ' bears on a ' +
      L((p.nozzle_bore - p.lip_hole) / 2) + ' ledge';
    if (p.graphite) t += ' (' + L(p.graphite.contact[1] - p.graphite.contact[0]) + ' of it in contact, past the relief and the edge chamfer)';
    t += p.carried.protrusion > 1e-4 ? '; its exit stands ' + L(p.carried.protrusion) + ' past the case end.' : '; its exit is inside the carrier.';
    facts.push(t);
  }
  const insert = S.design.nozzle.insert;
  if (end === 'aft' && p.insert && insert) {
    const seat = (a.checks || []).find((c) => c.id === 'aft.insert_seat');
    facts.push(matName(insert.material) + ' throat insert Ø' + L(2 * p.insert[0]) + ' × ' + L(p.insert[2] - p.insert[1]) +
      (seat ? ', seated on a ' + L(seat.applied) + ' shoulder at its aft end' : '') + '.');
  }
  return el('ul', { class: 'facts muted small' }, facts.map((f) => el('li', {}, f)));
}

// The EPDM liner page: six steps under a bar of chips, one shown at a time.
// The first four edit the design's EPDM liner record (liner.epdm) and the
// design's own liner thickness; the last two show the EPDM result of the
// analysis on screen. Every sourced number wears its provenance badge.
// Number and text fields store on change (commitOnChange), so an answer that
// arrives while one is typed in never replaces it.

import { lineChart } from '../chart.js';
import { alertBox } from '../frame/dialogs.js';
import { $, el } from '../frame/dom.js';
import { commitFocused } from '../frame/fields.js';
import { commitOnChange, fillSelect } from '../frame/inputs.js';
import { changed } from '../frame/loop.js';
import { currentView, showView } from '../frame/page.js';
import { errText, invoke } from '../frame/shell.js';
import { noteEdited, refusedNumber } from '../frame/status.js';
import { fmt, fq, fqu, fromDisp, IN, inputNum, pairText, userJoin, userText, userTextAll, labelUnits, toDisp, U, unitSystem } from '../frame/units.js';
import { analysis, familyOf, S } from '../state.js';
import { StepWords } from '../step-words.js';
import { KfSteps } from '../steps.js';
import { checkRows, helpLink, qu } from '../widgets.js';

export const id = 'epdm';
export const title = 'EPDM liner page';

export function render() {
  renderEpdmNav();
  if (currentView() === 'epdm') renderEpdm();
}

const EPDM_TABS = ['material', 'thickness', 'case', 'prop', 'thermal', 'failure'];
const EPDM_ZONES = [
  ['forward_closure', 'Forward closure'],
  ['case_wall', 'Case wall'],
  ['aft_case_wall', 'Aft case wall'],
  ['aft_closure_nozzle_entry', 'Aft closure / nozzle entry'],
];
const EPDM_CRITERIA = { c1: 'C1 ablation margin', c2: 'C2 bondline temperature', c3: 'C3 case strength hot', c4: 'C4 propellant interface' };
// The Kevlar-EPDM literature rate (m/s), the starting value of a new rate.
const KEVLAR_EPDM_RATE = 0.092e-3;
// The bondline limit that stands in until the adhesive's is entered: 60 °C.
const BOND_DEFAULT = 333.15;

let epdmDefaults = null; // the epdm_defaults answer, once read
let epdmDefaultsAsked = null; // the request in flight
let epdmSteps = null; // the step bar, laid out at the first draw

function isEpdmLiner(design) {
  const m = design && design.liner ? design.liner.material : null;
  return m === 'epdm' || (typeof m === 'string' && m.startsWith('epdm-liner'));
}

function zoneLabel(z) {
  const hit = EPDM_ZONES.find((e) => e[0] === z);
  return hit ? hit[1] : String(z);
}

function criterionLabel(c) {
  return EPDM_CRITERIA[c] || '–';
}

function epdmResult() {
  const a = analysis();
  return a && a.epdm ? a.epdm : null;
}

// The affected rate: mm/s in SI, mils/s in imperial units.
function rateText(v) {
  return typeof v === 'number' && Number.isFinite(v) ? fqu('rate', v) : '–';
}

// A value's display form and back, for a kind or none.
function eToDisp(kind, v) {
  if (v == null) return null;
  return kind ? toDisp(kind, v) : v;
}

function eFromDisp(kind, x) {
  return kind ? fromDisp(kind, x) : x;
}

function eUnit(kind) {
  return kind ? U(kind).u : '';
}

function eDecimals(kind) {
  return kind ? U(kind).d : 2;
}

// The liner record edited: the design's, else a copy of the analysed
// design's or of the defaults', given to the design without marking it
// changed.
function E() {
  const liner = S.design.liner;
  if (!liner.epdm) {
    const a = analysis();
    const from = a && a.design && a.design.liner && a.design.liner.epdm ? a.design.liner.epdm : epdmDefaults ? epdmDefaults.liner : null;
    if (from) liner.epdm = structuredClone(from);
  }
  return liner.epdm;
}

function loadEpdmDefaults() {
  if (epdmDefaults || epdmDefaultsAsked) return epdmDefaultsAsked;
  epdmDefaultsAsked = invoke('epdm_defaults', {}).then((d) => {
    epdmDefaults = d;
    epdmDefaultsAsked = null;
    if (currentView() === 'epdm') renderEpdm(true);
  }, (e) => {
    console.warn(errText(e));
    epdmDefaultsAsked = null;
  });
  return epdmDefaultsAsked;
}

// ------------------------------------------------------------------ badges and field builders

function provWord(kind) {
  return { literature: 'Literature', measured: 'Measured', user_entered: 'User entered', linked: 'Linked', placeholder: 'PLACEHOLDER' }[kind] || kind;
}

function provTip(p) {
  switch (p.kind) {
    case 'literature':
      return userJoin(p.source_id, p.conditions ? ': ' : '', p.conditions || '');
    case 'measured': {
      const ids = p.test_ids || [];
      return 'Measured, Quellbank ' + (ids.length === 1 ? 'test ' : 'tests ') + ids.join(', ');
    }
    case 'user_entered':
      return 'Typed in' + (p.note ? ': ' + p.note : '');
    case 'linked':
      return 'Linked: ' + p.source + '. Refreshed from Granulon on every run until you type a value.';
    default:
      return userJoin('PLACEHOLDER: a Vessora engineering-judgement default, not a literature value. ', p.note || '');
  }
}

function badge(p) {
  if (!p) return null;
  return el('span', { class: 'badge prov prov-' + p.kind, title: provTip(p) }, provWord(p.kind));
}

const typedIn = (note = '') => ({ kind: 'user_entered', note });

// Redraws the page once the change event that asked for it has run.
function rerender() {
  setTimeout(() => renderEpdm(true), 0);
}

// A number input in the display unit of its kind, storing on change: blank
// stores null, a text that is no number is ignored.
function eInput(kind, value, set, opts = {}) {
  const f = el('input', { type: 'number', step: 'any', placeholder: opts.placeholder, disabled: opts.disabled, style: opts.width ? 'width: ' + opts.width : null });
  const shown = eToDisp(kind, value);
  f.value = typeof shown === 'number' && Number.isFinite(shown) ? inputNum(shown, eDecimals(kind)) : '';
  commitOnChange(f, () => {
    if (refusedNumber(f)) return;
    noteEdited(f);
    const t = f.value.trim();
    if (t === '') set(null);
    else {
      const x = Number(t);
      if (!Number.isFinite(x)) return;
      set(eFromDisp(kind, x));
    }
    changed();
  });
  return f;
}

function eNum(label, kind, value, set, opts = {}) {
  return el('label', { title: opts.title || label, class: opts.cls }, kind ? label + ' (' + eUnit(kind) + ')' : label, eInput(kind, value, set, opts));
}

// A sourced number: its badge beside the label; a typed value is the user's.
function eSrc(label, kind, src, set, opts = {}) {
  const input = eInput(kind, src ? src.value : null, (v) => set(v == null ? null : { value: v, provenance: opts.typed || typedIn() }), opts);
  return el('label', { title: opts.title || label, class: opts.cls },
    el('span', {}, kind ? label + ' (' + eUnit(kind) + ') ' : label + ' ', badge(opts.badge || (src && src.provenance))), input);
}

function eText(label, value, set, opts = {}) {
  const f = el('input', { type: 'text', placeholder: opts.placeholder, style: opts.width ? 'width: ' + opts.width : null });
  f.value = value == null ? '' : String(value);
  commitOnChange(f, () => {
    set(f.value);
    changed();
  });
  return label == null ? f : el('label', { title: opts.title || label, class: opts.cls }, label, f);
}

function eSel(label, items, value, set, opts = {}) {
  const s = el('select', {});
  fillSelect(s, items, value);
  s.addEventListener('change', () => {
    set(s.value);
    changed();
    rerender();
  });
  return label == null ? s : el('label', { title: opts.title || label, class: opts.cls }, label, s);
}

function eCheck(label, checked, set, opts = {}) {
  const box = el('input', { type: 'checkbox', checked: !!checked });
  box.addEventListener('change', () => {
    set(box.checked);
    changed();
    rerender();
  });
  return el('label', { class: 'check' + (opts.cls ? ' ' + opts.cls : ''), title: opts.title }, box, ' ' + label);
}

// Preparations as check boxes: [kind, label, make, title]; ticked when the
// list holds an entry of that kind.
function prepChecks(list, options, setList) {
  return el('div', { class: 'prep-list span2' }, options.map(([kind, label, make, title]) =>
    eCheck(label, list.some((p) => p.kind === kind), (on) => {
      const rest = list.filter((p) => p.kind !== kind);
      setList(on ? [...rest, make ? make() : { kind }] : rest);
    }, { title })));
}

function eNote(text) {
  return el('div', { class: 'muted small span2' }, text);
}

function eGuide(title, when, notes, evidence) {
  return el('div', { class: 'guide span2' },
    el('b', {}, title),
    el('div', { class: 'small' }, 'When: ', el('i', {}, when)),
    el('div', { class: 'small' }, notes),
    el('div', { class: 'small muted' }, 'Evidence: ' + evidence));
}

function eCard(title, help, ...content) {
  return el('div', { class: 'card' },
    el('div', { class: 'card-head' }, el('h3', {}, title), helpLink(help)),
    el('div', { class: 'fields stack' }, content));
}

// A two-button switch across the card.
function eSwitch(buttons) {
  return el('div', { class: 'seg epdm-switch span2', role: 'tablist' }, buttons.map(([label, on, press]) =>
    el('button', {
      type: 'button', role: 'tab', 'aria-selected': on ? 'true' : 'false',
      onclick: () => {
        press();
        changed();
        renderEpdm(true);
      },
    }, label)));
}

// ------------------------------------------------------------------ navigation and the page

export function renderEpdmNav() {
  const epdm = isEpdmLiner(S.design);
  const nav = document.querySelector('button.nav[data-view="epdm"]');
  if (nav) nav.hidden = !epdm;
  if (!epdm && currentView() === 'epdm') showView('design');
  const note = $('liner-epdm-note');
  if (note) {
    note.hidden = !epdm;
    note.replaceChildren(...(epdm ? ['EPDM is always case-bonded: bonded to the case, with the grain cast and bonded to it. ',
      el('a', { href: '#', onclick: (ev) => {
        ev.preventDefault();
        showView('epdm');
      } }, 'Set up the EPDM liner'), '.'] : []));
  }
}

function epdmStepFacts() {
  const r = epdmResult();
  const e = S.design && S.design.liner.epdm;
  const findings = r ? r.findings || [] : [];
  return {
    analysed: !!r,
    blocked: r && r.blocked ? r.blocked : '',
    sheet: r && r.stock_pick != null ? fqu('len', r.stock_pick) : '',
    needs: r && r.required_nominal != null ? fqu('len', r.required_nominal) : '',
    room: r && r.required_nominal != null ? boreWords(analysis(), r) : '',
    bondlineSet: !!(e && e.case_bond && e.case_bond.bondline_limit),
    bondDefault: pairText('temp', BOND_DEFAULT, 0),
    binderAssumed: !!(e && e.propellant_bond && e.propellant_bond.binder_assumed),
    fails: findings.filter((x) => x.severity === 'fail').length,
    warns: findings.filter((x) => x.severity === 'warn').length,
  };
}

// Another case came on screen: its liner page starts on its first step (the
// drawing mode, filter and export units stay the user's choice).
export function fresh() {
  S.epdmTab = 'material';
}

function epdmTab() {
  return EPDM_TABS.includes(S.epdmTab) ? S.epdmTab : 'material';
}

function refreshEpdmSteps() {
  if (!epdmSteps && $('epdm-stepbar')) {
    epdmSteps = KfSteps.page({
      bar: 'epdm-stepbar',
      prefix: 'epdm-step',
      label: 'The six steps of the EPDM liner',
      chipHint: 'Click to show this step.',
      // The words name the placeholder's temperature: in the user's units.
      read: () => userTextAll(StepWords.epdm(epdmStepFacts())),
      onchip: (id) => {
        S.epdmTab = EPDM_TABS[id - 1];
        renderEpdm(true);
      },
    });
  }
  if (!epdmSteps) return;
  epdmSteps.refresh();
  const at = EPDM_TABS.indexOf(epdmTab());
  document.querySelectorAll('#epdm-stepbar .stepchip').forEach((c, i) => {
    c.classList.toggle('current', i === at);
    if (i === at) c.setAttribute('aria-current', 'step');
    else c.removeAttribute('aria-current');
  });
}

export function renderEpdm(force) {
  const body = $('epdm-body');
  if (!body || !S.design || !isEpdmLiner(S.design)) return;
  if (!force && document.activeElement && body.contains(document.activeElement) && /^(INPUT|SELECT|TEXTAREA)$/.test(document.activeElement.tagName)) return;
  if (!epdmDefaults) loadEpdmDefaults();
  const e = E();
  if (!e) return;
  const r = epdmResult();
  const parts = [];
  if (r && r.blocked) parts.push(el('div', { class: 'warn' }, 'Thermal analysis blocked: ' + r.blocked));
  const m = e.material;
  if (m.preset === 'commercial_unknown' && m.stand_in && (!m.rate || m.rate.kind === 'none')) {
    parts.push(el('div', { class: 'warn' }, 'Stand-in rate: ' + e.settings.stand_in_factor +
      ' × the Kevlar-EPDM rate [PLACEHOLDER]. No solid-motor data exists for this sheet. Test it on Quellbank.'));
  }
  const tab = epdmTab();
  const content = {
    material: materialStep,
    thickness: thicknessStep,
    case: caseBondStep,
    prop: propellantBondStep,
    thermal: tabThermal,
    failure: tabFailure,
  }[tab](e, r);
  parts.push(...[].concat(content));
  body.replaceChildren(...parts);
  labelUnits(body);
  refreshEpdmSteps();
  if (tab === 'thermal') requestAnimationFrame(() => drawThermalCharts(e, r));
}

// ------------------------------------------------------------------ Material

const RATE_MODELS = [['none', 'None entered'], ['constant', 'One rate'], ['by_zone', 'By zone'], ['mass_flux_power_law', 'Mass-flux power law (measured only)']];

// Another rate model, started from the rate there is.
function switchRate(e, kind) {
  const old = e.material.rate || { kind: 'none' };
  const base = old.kind === 'constant' && old.rate ? structuredClone(old.rate) : { value: KEVLAR_EPDM_RATE, provenance: typedIn() };
  e.material.rate = {
    none: () => ({ kind: 'none' }),
    constant: () => ({ kind: 'constant', rate: base }),
    by_zone: () => ({ kind: 'by_zone', rates: [{ zone: 'case_wall', rate: base }] }),
    mass_flux_power_law: () => ({
      kind: 'mass_flux_power_law', ref_rate: base.value, ref_flux: 300,
      exponent: { value: e.settings.power_law_m, provenance: { kind: 'placeholder', note: 'convective-heating approximation' } },
      allow_lower: false, provenance: { kind: 'measured', test_ids: [] },
    }),
  }[kind]();
}

// Splits a list typed with commas or blanks, dropping empty pieces.
function splitList(t) {
  return String(t).split(/[,\s]+/).filter((x) => x !== '');
}

function materialStep(e, r) {
  const m = e.material;
  const presets = [['kevlar_epdm', 'Kevlar-filled EPDM (US 7,070,705)'], ['commercial_unknown', 'Commercial EPDM sheet, unknown compound'], ['measured', 'User-measured (Quellbank)']];
  const compound = eCard('Compound', 'help-epdm-material',
    eSel('Preset', presets, m.preset, (key) => {
      const hit = epdmDefaults && epdmDefaults.presets.find((p) => p[0] === key);
      if (hit) e.material = structuredClone(hit[1]);
    }, { title: 'Kevlar EPDM has a literature rate (S4). A commercial sheet has no solid-motor data: the analysis waits for a rate. Measured takes the rates from your Quellbank firings.' }),
    eText('Name', m.name, (v) => { m.name = v; }),
    eText('Compound notes', m.compound_notes, (v) => { m.compound_notes = v; }, { title: 'Fillers (silica, aramid, carbon fibre), cure type (sulfur or peroxide), polar blend.' }),
    eCheck('Kevlar (aramid) filled', m.kevlar_filled, (v) => { m.kevlar_filled = v; }, { title: 'Builds high static charge (B11): adds grounding to the checklist.' }));
  const keep = (key) => (v) => {
    if (v) m[key] = v;
  };
  const thermal = eCard('Thermal properties', 'help-epdm-material',
    eSrc('Conductivity k (W/m·K)', null, m.k, keep('k')),
    eSrc('Density ρ (kg/m³)', null, m.density, keep('density')),
    eSrc('Specific heat cp (J/kg·K)', null, m.cp, keep('cp')),
    eSrc('Pyrolysis front', 'temp', m.t_pyro_c ? { ...m.t_pyro_c, value: m.t_pyro_c.value + 273.15 } : null,
      (v) => { if (v) m.t_pyro_c = { value: v.value - 273.15, provenance: v.provenance }; }, { title: 'EPDM decomposes roughly ' + pairText('temp', 773.15, 0, 'si', 0, 673.15) + '; confirm by TGA.' }),
    eNote('Defaults lean conservative (higher diffusivity). Replace them with the compound\'s datasheet or test values.'));
  const rate = m.rate || { kind: 'none' };
  const rateFields = [eSel('Rate model', RATE_MODELS, rate.kind, (k) => switchRate(e, k),
    { title: 'Material affected rate (MAR): erosion plus char, the depth to virgin rubber, over the exposure time (S2).' })];
  if (rate.kind === 'constant') {
    rateFields.push(eSrc('Affected rate', 'rate', rate.rate, (v) => { if (v) rate.rate = v; }));
  } else if (rate.kind === 'by_zone') {
    for (const [z, label] of EPDM_ZONES) {
      const entry = (rate.rates || []).find((x) => x.zone === z);
      rateFields.push(eSrc(label, 'rate', entry ? entry.rate : null, (v) => {
        rate.rates = (rate.rates || []).filter((x) => x.zone !== z);
        if (v) rate.rates.push({ zone: z, rate: v });
      }, { title: 'Blank: the highest entered rate, with the zone multiplier.' }));
    }
  } else if (rate.kind === 'mass_flux_power_law') {
    rateFields.push(
      eNum('Reference rate', 'rate', rate.ref_rate, (v) => { rate.ref_rate = v == null ? 0 : v; }),
      eNum('Reference mass flux', 'flux', rate.ref_flux, (v) => { rate.ref_flux = v == null ? 0 : v; }),
      eSrc('Exponent m', null, rate.exponent, (v) => { if (v) rate.exponent = v; }, { title: 'MAR = MAR_ref × (G/G_ref)^m; 0.8 is a convective-heating approximation [PLACEHOLDER].' }),
      eText('Quellbank test ids', ((rate.provenance && rate.provenance.test_ids) || []).join(', '), (t) => {
        rate.provenance = { kind: 'measured', test_ids: splitList(t) };
      }),
      eCheck('Take credit for flux below the reference', rate.allow_lower, (v) => { rate.allow_lower = v; }));
  }
  if (m.preset === 'commercial_unknown' && rate.kind === 'none') {
    rateFields.push(eCheck('Run with a stand-in: ' + e.settings.stand_in_factor + ' × the Kevlar-EPDM rate [PLACEHOLDER]', m.stand_in, (v) => { m.stand_in = v; },
      { cls: 'span2', title: 'No solid-motor data exists for commercial sheet. The stand-in lets the analysis run, under a banner, until you measure it.' }));
  }
  rateFields.push(eNote('The literature rate (S4) was fired with aluminised PBAN (TP-H1148). It is not reduced for unaluminised propellant. The aft zones keep their multipliers (aft case wall ×' +
    e.settings.mult_aft_wall + ', aft closure ×' + e.settings.mult_aft_closure + ') until you measure them at this motor\'s scale (B5).'));
  const rateCard = eCard('Affected rate', 'help-epdm-material', ...rateFields);
  return el('div', { class: 'two-col epdm-cards' }, compound, thermal, rateCard, measurementsCard(e, r));
}

function measurementsCard(e, r) {
  const lu = U('len').u;
  const list = e.measurements || (e.measurements = []);
  const num = (row, key, blank, kind) => eInput(kind, row[key], (v) => { row[key] = v == null ? blank : v; }, { width: '6em', placeholder: key === 't_exp' ? 'Granulon' : null });
  const rows = list.map((row, i) => el('tr', {},
    el('td', {}, eText(null, row.test_id, (v) => { row.test_id = v; }, { width: '7em' })),
    el('td', {}, num(row, 'x', 0, 'len')),
    el('td', {}, eSel(null, [['', 'From station'], ...EPDM_ZONES], row.zone || '', (z) => { row.zone = z === '' ? null : z; })),
    el('td', {}, num(row, 'pre', 0, 'len')),
    el('td', {}, num(row, 'post_virgin', 0, 'len')),
    el('td', {}, num(row, 't_exp', null, null)),
    el('td', {}, el('button', { type: 'button', class: 'small', title: 'Take this measurement out of the fit.', onclick: () => {
      list.splice(i, 1);
      changed();
      renderEpdm(true);
    } }, 'Remove'))));
  const parts = [
    eNote('Measure the liner at stations about ' + pairText('len', 0.025, 0) + ' apart before firing, and again after removing the char. Per station MAR = (pre − post) / exposure, using Granulon\'s exposure at that station. With the Measured preset these replace the literature rate: mean + ' +
      e.settings.design_sigma + 'σ from 3 tests up, the highest measured below that.'),
    el('div', { class: 'table-wrap span2' }, el('table', { class: 'checks epdm-measurements' },
      el('tr', {}, ['Test', 'Station (' + lu + ')', 'Zone', 'Pre (' + lu + ')', 'Post, char off (' + lu + ')', 'Exposure (s)', ''].map((h) => el('th', {}, h))),
      rows)),
    el('div', { class: 'span2' }, el('button', {
      type: 'button', title: 'Add a row for one measured station of a fired liner: where it was, how thick before, how much virgin rubber was left.',
      onclick: () => {
        list.push({ test_id: '', x: 0, zone: null, pre: 0, post_virgin: 0, post_char: null, t_exp: null });
        changed();
        renderEpdm(true);
      },
    }, 'Add a measurement')),
  ];
  if (r && r.fits && r.fits.length) {
    parts.push(el('div', { class: 'table-wrap span2' }, el('table', { class: 'checks' },
      el('tr', {}, ['Zone', 'Tests', 'Mean', 'σ', 'Design rate', 'Power law'].map((h) => el('th', {}, h))),
      r.fits.map((f) => el('tr', {},
        el('td', {}, zoneLabel(f.zone)), el('td', {}, (f.tests || []).join(', ')), el('td', {}, rateText(f.mean)), el('td', {}, rateText(f.sigma)),
        el('td', {}, rateText(f.design)),
        el('td', {}, f.power_law ? 'MAR = ' + (f.power_law[0] * 1000).toExponential(2) + ' mm/s · G^' + fmt(f.power_law[1], 2) + ', scatter ' + fmt(f.power_law[2] * 100, 0) + '%' : 'needs 3 tests'))))));
  }
  return eCard('Quellbank measurements', 'help-epdm-measured', ...parts);
}

// ------------------------------------------------------------------ Thickness

function thicknessStep(e, r) {
  const liner = S.design.liner;
  const a = analysis();
  const auto = !!liner.auto;
  const shownT = auto && a && a.design ? a.design.liner.thickness : liner.thickness;
  const sheet = [
    eNum('Nominal sheet', 'len', shownT, (v) => { liner.thickness = v == null ? 0 : v; }, { disabled: auto }),
    eCheck('Size to the next stock sheet', auto, (v) => { liner.auto = v; },
      { title: 'Vessora finds the least nominal thickness that passes C1–C3 in both case-wall zones, and rounds it up to the next sheet below.' }),
    eSrc('Tolerance', 'len', e.tolerance, (v) => { if (v) e.tolerance = v; }, { title: 'Analysis thickness = nominal − tolerance (the minimum installed).' }),
    eText('Stock sheets (' + U('len').u + ', comma-separated)', (e.stock || []).map((s) => inputNum(toDisp('len', s), U('len').d)).join(', '), (t) => {
      e.stock = splitList(t).map(Number).filter((x) => Number.isFinite(x) && x > 0).map((x) => fromDisp('len', x));
    }, { cls: 'span2', title: 'The sheet thicknesses you stock: the required thickness rounds up to the next.' }),
  ];
  if (r) {
    let t = 'Installed minimum ' + qu('len', r.installed_min) + '. ';
    if (r.required_nominal != null) {
      t += 'The case wall needs ' + fqu('len', r.required_nominal) + ' nominal' + (r.stock_pick != null ? ': use ' + fqu('len', r.stock_pick) + ' sheet.' : ', thicker than any stock sheet.');
      const room = boreWords(a, r);
      if (room) t += ' ' + room;
    } else if (!r.blocked) t += 'No sheet up to ' + pairText('len', IN, 0, 'imperial', 1) + ' passes every criterion.';
    sheet.push(eNote(t));
    const peak = bondPeakNote(e, r);
    if (peak) sheet.push(peak);
  }
  const form = e.form || { kind: 'pre_cured_sheet', seam: 'scarf_joint' };
  const formFields = [eSel('Form', [['pre_cured_sheet', 'Pre-cured sheet + adhesive (typical hobby)'], ['vulcanized_in_place', 'Vulcanised in place (industry)']], form.kind,
    (k) => (k === 'vulcanized_in_place' ? setVulcanised(e) : setPreCured(e)))];
  if (form.kind === 'pre_cured_sheet') {
    formFields.push(eSel('Seam', [['none', 'Seamless'], ['scarf_joint', 'Scarf joint'], ['lap_joint', 'Lap joint'], ['butt_joint', 'Butt joint']], form.seam, (s) => { form.seam = s; },
      { title: "A rolled sheet's seam runs the case's length, through the aft zones: seamless is best, scarf next." }));
  } else {
    formFields.push(eCheck('Cure recorded', !!form.cure, (on) => { form.cure = on ? { temp_c: 150, hours: 1, pressure_kpa: null } : null; },
      { title: 'Under-cure caused a Titan III aft-closure burn-through (S10). Missing record: F7.' }));
    if (form.cure) {
      const c = form.cure;
      formFields.push(
        eNum('Cure temperature', 'temp', c.temp_c + 273.15, (v) => { c.temp_c = v == null ? 150 : v - 273.15; }),
        eNum('Cure time (h)', null, c.hours, (v) => { c.hours = v == null ? 0 : v; }),
        eNum('Cure pressure (kPa)', null, c.pressure_kpa, (v) => { c.pressure_kpa = v; }));
    }
  }
  const term = e.terminations;
  const spigot = (end) => {
    const sp = a && a[end] && a[end].layout ? a[end].layout.spigot : null;
    return 'spigot: ' + fq('len', sp ? sp[0] : 0);
  };
  const terminations = [
    eNum('Aft overlap', 'len', term.aft_overlap, (v) => { term.aft_overlap = v; }, { placeholder: spigot('aft'), title: "Overlap with the aft closure insulator. Blank: the aft closure's liner spigot." }),
    eCheck('Aft sealing fillet', term.aft_fillet, (v) => { term.aft_fillet = v; }),
    eNum('Forward overlap', 'len', term.fwd_overlap, (v) => { term.fwd_overlap = v; }, { placeholder: spigot('forward') }),
    eCheck('Forward sealing fillet', term.fwd_fillet, (v) => { term.fwd_fillet = v; }),
    eNote('No overlap and no fillet at the aft end is a gas path (F5 FAIL); at the forward end, a warning.'),
  ];
  let zones;
  if (r && r.zones && r.zones.length) {
    zones = el('div', { class: 'table-wrap span2' }, el('table', { class: 'checks' },
      el('tr', {}, ['Zone', 'Rate used', 'Multiplier', 'SF', 'Required nominal', 'Next sheet', 'Governs'].map((h) => el('th', {}, h))),
      r.zones.map((z) => el('tr', { class: z.required_nominal == null ? 'fail' : null },
        el('td', {}, zoneLabel(z.zone)), el('td', { title: z.rate_source || '' }, rateText(z.rate)), el('td', {}, fmt(z.multiplier, 1)), el('td', {}, fmt(z.sf, 1)),
        el('td', {}, z.required_nominal != null ? fqu('len', z.required_nominal) : 'none up to ' + pairText('len', IN, 0, 'imperial', 1)), el('td', {}, qu('len', z.stock)),
        el('td', {}, criterionLabel(z.governing))))));
  } else {
    zones = el('div', { class: 'muted span2' }, r && r.blocked ? 'Blocked: no affected rate.' : 'Analysing…');
  }
  return el('div', { class: 'two-col epdm-cards' },
    eCard('Sheet', 'help-epdm-thickness', ...sheet),
    eCard('Form', 'help-epdm-thickness', ...formFields),
    eCard('Terminations', 'help-epdm-thickness', ...terminations),
    eCard('Minimum thickness by zone', 'help-epdm-thickness', zones));
}

// What the sheet the case wall needs (the stock sheet, else the required
// nominal) leaves of the bore: nothing, or less than the grain needs.
function boreWords(a, r) {
  const d = a && a.design;
  const nominal = r.stock_pick != null ? r.stock_pick : r.required_nominal;
  if (!d || nominal == null) return '';
  const bore = d.tube.od - 2 * d.tube.wall - (d.liner.clearance || 0) - 2 * nominal;
  if (!(bore > 0)) return 'That leaves no bore in this tube.';
  const ods = (d.grains || []).map((g) => g.od);
  const linked = S.loads && S.loads.motor ? S.loads.motor.grain_od : null;
  if (linked != null) ods.push(linked);
  const grain = ods.filter((x) => Number.isFinite(x)).reduce((m, x) => (m == null || x > m ? x : m), null);
  if (grain != null && bore < grain - 1e-5) return 'That leaves a ' + fqu('len', bore) + ' bore, less than the ' + fqu('len', grain) + ' grain needs.';
  return '';
}

// The hottest station, which governs, or null.
function governingStation(r) {
  return (r.stations && r.governing_station != null && r.stations[r.governing_station]) || null;
}

// Whether an uncovered station's bond line peaks as its stack settles, with
// both faces insulated: a peak with no time to it (+∞).
function peaksSettling(s) {
  return !!s && s.t_uncover != null && s.t_peak == null;
}

// Where the bond line of the installed sheet peaks at the hottest station,
// its figure, and the settings that drive it with their placeholder badges.
function bondPeakNote(e, r) {
  const gov = governingStation(r);
  if (!gov || gov.t_uncover == null) return null;
  const T = qu('temp', gov.peak_bond);
  const settles = peaksSettling(gov);
  let when;
  if (!settles && !(gov.t_peak > r.t_end + 1e-12)) when = 'in the burn: ' + T + ' at ' + fmt(gov.t_peak, 2) + ' s';
  else when = 'in the soak-back after burnout, with both faces insulated: ' + T + (settles ? ' as the stack settles at its energy-mean temperature' : ' at ' + fmt(gov.t_peak, 2) + ' s');
  const limit = e.case_bond.bondline_limit;
  const limitBadge = !limit || limit.provenance.kind === 'placeholder'
    ? badge(limit ? limit.provenance : { kind: 'placeholder', note: pairText('temp', BOND_DEFAULT, 0) + ": the adhesive's Tg or maximum service temperature is not entered" }) : null;
  const soak = e.settings.soak_s;
  const soakBadge = Math.abs(soak - 10) < 1e-12 ? badge({ kind: 'placeholder', note: 'the heat soak with the front held, a default setting' }) : null;
  return el('div', { class: 'muted small span2 epdm-peak' }, 'At the installed sheet the bond line peaks ' + when + ', against the ' +
    qu('temp', r.bond_limit) + ' limit', limitBadge ? ' ' : '', limitBadge, ', the front held ' + soak + ' s', soakBadge ? ' ' : '', soakBadge, ' after burnout.');
}

const ADHESIVE_BONDED = () => ({ kind: 'adhesive_bonded', family: { kind: 'flexible_epoxy' }, product: '', epdm_side_prep: [{ kind: 'solvent_wipe' }, { kind: 'abrade' }] });

// The form and the case bond's method go together.
function setVulcanised(e) {
  const cure = e.form && e.form.kind === 'vulcanized_in_place' ? e.form.cure : null;
  e.form = { kind: 'vulcanized_in_place', cure: cure || null };
  e.case_bond.method = { kind: 'vulcanize_in_place', bonding_agent: '' };
}

function setPreCured(e) {
  const seam = e.form && e.form.kind === 'pre_cured_sheet' ? e.form.seam : null;
  e.form = { kind: 'pre_cured_sheet', seam: seam || 'scarf_joint' };
  e.case_bond.method = ADHESIVE_BONDED();
}

// ------------------------------------------------------------------ Case Bond

const EPDM_SIDE_PREPS = [
  ['solvent_wipe', 'Solvent wipe', null, null],
  ['abrade', 'Abrade', null, 'More adhesive (interface) failures than plasma in S12.'],
  ['plasma', 'Plasma treat', () => ({ kind: 'plasma', power_w: 80, flow_sccm: 10, minutes: 3 }), "More cohesive failures than abrasion (S12). 80 W, 10 sccm, 3 min were UMD's settings for their equipment."],
  ['primer', 'Primer', () => ({ kind: 'primer', product: '' }), null],
];

// The EPDM side's preparations, with the fields of a plasma or primer entry.
function epdmSidePreps(holder) {
  const list = holder.epdm_side_prep || [];
  const out = [prepChecks(list, EPDM_SIDE_PREPS, (l) => { holder.epdm_side_prep = l; })];
  const plasma = list.find((p) => p.kind === 'plasma');
  if (plasma) {
    out.push(
      eNum('Plasma power (W)', null, plasma.power_w, (v) => { plasma.power_w = v == null ? 0 : v; }),
      eNum('Gas flow (sccm)', null, plasma.flow_sccm, (v) => { plasma.flow_sccm = v == null ? 0 : v; }),
      eNum('Time (min)', null, plasma.minutes, (v) => { plasma.minutes = v == null ? 0 : v; }));
  }
  const primer = list.find((p) => p.kind === 'primer');
  if (primer) out.push(eText('EPDM primer', primer.product, (v) => { primer.product = v; }));
  return out;
}

function confidenceFields(holder) {
  const c = holder.confidence || { kind: 'unverified' };
  const out = [eSel('Confidence', [['unverified', 'Unverified (ad hoc)'], ['documented', 'Documented method, not coupon-tested'], ['verified', 'Verified by coupons']], c.kind,
    (k) => { holder.confidence = k === 'verified' ? { kind: k, coupon_test_ids: c.coupon_test_ids || [] } : { kind: k }; },
    { title: 'Coupons: lap shear (ASTM D3164), flatwise tensile (ASTM C297), 90° peel, PLI tensile. Pass: cohesive failure in the rubber or propellant (§5.4).' })];
  if (c.kind === 'verified') {
    out.push(eText('Coupon test ids', (c.coupon_test_ids || []).join(', '), (t) => { c.coupon_test_ids = splitList(t); }));
  }
  return out;
}

// What the case is made of, by its material's family in the library: the
// library's light metals are the aluminium alloys.
function caseKind(tube) {
  const family = familyOf(tube.material);
  if (tube.winding || family === 'composite') return 'composite';
  if (family === 'metal') return 'aluminium';
  if (family === 'steel') return 'steel';
  return 'metal';
}

function caseBondStep(e) {
  const cb = e.case_bond;
  const kind = caseKind(S.design.tube);
  const metal = kind !== 'composite';
  const alu = kind === 'aluminium';
  const preps = [
    ['solvent_degrease', 'Solvent degrease', true, null, 'All cases. Always first.'],
    ['abrasive_blast', 'Abrasive blast', metal, null, 'Metals. Never blast into composite fibres.'],
    ['scuff', 'Scuff', !metal, null, 'Composite cases (scuff only).'],
    ['chemical_etch_aluminum', 'Chemical etch (aluminium)', alu, null, "MIT's team reports etching significantly improves liner adhesion to aluminium and names Chemlok, which is a Lord/Parker rubber-to-metal bonding-agent line: confirm the product and grade (S15)."],
    ['conversion_coat', 'Conversion coat (aluminium)', alu, null, 'Aluminium.'],
    ['primer', 'Primer', alu || kind === 'steel', () => ({ kind: 'primer', product: '' }), 'Steel: prime promptly after blasting, before flash rust. Aluminium: prime over the fresh surface. Record the primer\'s product and its batch.'],
    ['peel_ply', 'Peel ply', !metal, null, 'Composite cases: leaves a clean, rough bonding surface.'],
  ].map(([k, label, rec, make, title]) => [k, label + (rec ? ' ✓ recommended' : ''), make, title]);
  const prepFields = [prepChecks(cb.surface_prep || [], preps, (l) => { cb.surface_prep = l; })];
  const primer = (cb.surface_prep || []).find((p) => p.kind === 'primer');
  if (primer) prepFields.push(eText('Primer product and batch', primer.product, (v) => { primer.product = v; }));
  prepFields.push(eNote('For a ' + kind + ' case the ✓ preps apply.'));

  const method = cb.method || ADHESIVE_BONDED();
  const vulc = method.kind === 'vulcanize_in_place';
  const methodFields = [eSwitch([
    ['A. Vulcanise in place', vulc, () => setVulcanised(e)],
    ['B. Pre-cured sheet + adhesive', !vulc, () => setPreCured(e)],
  ])];
  if (vulc) {
    methodFields.push(
      eGuide('Vulcanise in place (industry approach)', 'You can cure under heat and pressure in the case.',
        'Lay uncured calendered EPDM sheet over a rubber-to-metal bonding agent (primer and cover coat), then cure under heat and pressure. Titan-era insulation was made this way (S10). Requires a cure record: under-cure caused a Titan III aft-closure burn-through (B6). Missing: F7.',
        'Industry practice (S10).'),
      eText('Bonding agent', method.bonding_agent, (v) => { method.bonding_agent = v; }, { title: "The bonding agent's primer and cover coat: record each product and its batch." }));
  } else {
    const fam = method.family || { kind: 'flexible_epoxy' };
    methodFields.push(
      eGuide('Pre-cured sheet + adhesive (typical hobby approach)', 'Bought cured sheet, room or low-temperature cure.',
        "Industry char motors bond cured insulation samples with epoxy (S2). Prepare the EPDM side, bond promptly, and keep any seam out of the aft zones. The adhesive's Tg or maximum service temperature becomes the case-side bondline limit (C2).",
        'Char-motor practice (S2); not coupon-tested until you do.'),
      eSel('Adhesive family', [['flexible_epoxy', 'Flexible epoxy'], ['epoxy', 'Epoxy'], ['polyurethane', 'Polyurethane'], ['other', 'Other']], fam.kind,
        (k) => { method.family = k === 'other' ? { kind: 'other', name: '' } : { kind: k }; }));
    if (fam.kind === 'other') methodFields.push(eText('Adhesive', fam.name, (v) => { fam.name = v; }));
    methodFields.push(eText('Product', method.product, (v) => { method.product = v; }),
      el('div', { class: 'small span2' }, el('b', {}, 'EPDM side (§5.3): '), 'solvent wipe, then abrade or plasma treat; bond promptly (activation fades) and record the time.'),
      ...epdmSidePreps(method));
  }
  const limit = cb.bondline_limit;
  const bond = [
    eSrc('Bondline limit', 'temp', limit, (v) => { cb.bondline_limit = v; }, {
      badge: limit ? null : { kind: 'placeholder', note: pairText('temp', BOND_DEFAULT, 0) + ": the adhesive's Tg or maximum service temperature is not entered" },
      typed: typedIn('datasheet'),
      placeholder: inputNum(toDisp('temp', 333.15), U('temp').d),
      title: "The adhesive's Tg or maximum service temperature, from its datasheet. Blank: " + pairText('temp', BOND_DEFAULT, 0) + ' placeholder and a warning.',
    }),
    ...confidenceFields(cb),
    eNote('Always bond the full area: voids under the EPDM become hot spots and gas paths. The checklist adds a tap test or visual void inspection.'),
  ];
  return el('div', { class: 'two-col epdm-cards' },
    eCard('Case surface prep', 'help-epdm-case-bond', ...prepFields),
    eCard('Bond method', 'help-epdm-case-bond', ...methodFields),
    eCard('Bondline and confidence', 'help-epdm-case-bond', ...bond));
}

// ------------------------------------------------------------------ Propellant Bond

function propellantBondStep(e) {
  const pb = e.propellant_bond;
  const m = pb.method || { kind: 'barrier_liner' };
  const barrier = m.kind === 'barrier_liner';
  const method = [eSwitch([
    ['P1. Barrier liner', barrier, () => { pb.method = { kind: 'barrier_liner', binder: 'HTPB', filler: 'carbon black', solids_pct: 50, curative: 'IPDI', cast_window_h: null }; }],
    ['P2. Isocyanate penetration', !barrier, () => { pb.method = { kind: 'isocyanate_penetration', isocyanate: 'IPDI', areal_g_per_m2: 10.8, dwell_h: 1 }; }],
  ])];
  if (barrier) {
    method.push(
      eGuide('Barrier liner (default recommendation)', 'Most motors.',
        "A thin liner between the EPDM and the propellant, usually the propellant's polymer and cure system, filled with carbon or silica and cured warm (S13). MIT suggests HTPB at about 50% solids, carbon the main filler, IPDI so the propellant cures into it, and a plasticiser for casting (S15). Cast while the liner is partly cured and tacky; record the window.",
        'Industry practice (S13), MIT team notes (S15).'),
      eText('Binder', m.binder, (v) => { m.binder = v; }),
      eText('Filler', m.filler, (v) => { m.filler = v; }),
      eNum('Solids (%)', null, m.solids_pct, (v) => { m.solids_pct = v; }),
      eText('Curative', m.curative, (v) => { m.curative = v; }),
      eNum('Cast window (h)', null, m.cast_window_h, (v) => { m.cast_window_h = v; }));
  } else {
    method.push(
      eGuide('Direct isocyanate penetration (no liner)', 'No room for a liner.',
        'Apply IPDI to the insulation, let it soak in, then cast HTPB propellant: the IPDI reacts with both (S13). The patent used 1.0 g/ft² (≈ 10.8 g/m²) on silica-filled EPDM.',
        'Patent example (S13).'),
      eText('Isocyanate', m.isocyanate, (v) => { m.isocyanate = v; }),
      eNum('Areal weight (g/m²)', null, m.areal_g_per_m2, (v) => { m.areal_g_per_m2 = v == null ? 0 : v; }),
      eNum('Dwell (h)', null, m.dwell_h, (v) => { m.dwell_h = v == null ? 0 : v; }));
  }
  method.push(el('div', { class: 'small span2' }, el('b', {}, 'EPDM surface activation: ')), ...epdmSidePreps(pb));
  const p = pb.process;
  const process = [
    eCheck('Insulation dried', p.insulation_dried, (v) => { p.insulation_dried = v; }),
    eCheck('Liner fillers dried', p.fillers_dried, (v) => { p.fillers_dried = v; }),
    eNum('Casting humidity (% RH)', null, p.casting_rh_pct, (v) => { p.casting_rh_pct = v; }),
    eCheck('Primer at the interface', p.primer_used, (v) => { p.primer_used = v; }, { title: 'Primed interfaces kept 18–55% more bond strength after accelerated aging (S19).' }),
    eNum('Treatment to bonding (h)', null, p.treat_to_bond_h, (v) => { p.treat_to_bond_h = v; }, { title: 'Surface activation fades: bond promptly.' }),
    eNote('Moisture reacts with isocyanate: CO₂ voids and a weak bond; conventional urethane liners degraded in humid conditions (S18). Not recorded: F7.'),
    ...confidenceFields(pb),
  ];
  const binderBadge = pb.binder_assumed ? { kind: 'placeholder', note: 'assumed: Calorin is not linked' }
    : pb.binder_linked ? { kind: 'linked', source: "Granulon case loads (Calorin's formulation)" } : typedIn();
  const binder = eText(null, pb.binder, (v) => {
    pb.binder = v;
    pb.binder_assumed = false;
    pb.binder_linked = false;
  });
  const propellant = [
    el('label', { title: "The propellant's binder and cure. P1 and P2 assume an isocyanate-cured HTPB." }, el('span', {}, 'Propellant binder ', badge(binderBadge)), binder),
    eSrc('Burn-rate exponent n', null, e.burn_rate_n, (v) => { if (v) e.burn_rate_n = v; }, { title: "For F6, the debond sensitivity. From Calorin's formulation." }),
    eSrc('Peak Kn', null, e.kn, (v) => { if (v) e.kn = v; }, { title: 'Burning area over throat area at the pressure peak, from Granulon. A low Kn makes a debond count for more.' }),
    eCheck('EPDM also covers a propellant surface (end boots, inhibitors)', e.covers_propellant, (v) => { e.covers_propellant = v; },
      { cls: 'span2', title: 'C4: propellant interface ≤ ' + pairText('temp', 366.15, 0) + ' while propellant remains (S14). Vessora does not model it: a warning.' }),
    eNote('Compounding your own EPDM: blending in a polar rubber (Hypalon, polychloroprene) improves the bond to HTPB (S16); peroxide-cured EPDM bonded better in one study, partly from less plasticiser migration (S17).'),
  ];
  return el('div', { class: 'two-col epdm-cards' },
    eCard('EPDM ↔ propellant', 'help-epdm-prop-bond', ...method),
    eCard('Process controls', 'help-epdm-prop-bond', ...process),
    eCard('Propellant', 'help-epdm-prop-bond', ...propellant));
}

// ------------------------------------------------------------------ Thermal Results

function resultCard(title, help, ...content) {
  return el('div', { class: 'card' }, el('div', { class: 'card-head' }, el('h3', {}, title), helpLink(help)), ...content.flat(Infinity));
}

// The stations the table shows: about thirty evenly, those with a required
// thickness and the last, then every closure station.
function shownStations(r) {
  const st = r.stations || [];
  const every = Math.max(1, Math.round(st.length / 30));
  return [...st.filter((s, i) => i % every === 0 || s.required_nominal != null || i === st.length - 1), ...(r.closure_stations || [])];
}

function tabThermal(e, r) {
  if (!r) return el('div', { class: 'muted' }, 'Analysing…');
  if (r.blocked) return resultCard('Thermal results', 'help-epdm-thermal', el('div', { class: 'warn' }, r.blocked));
  const gov = governingStation(r);
  const rows = shownStations(r).map((s) => el('tr', {
    class: s.virgin_remaining <= 0 && s.t_exposure > 0 ? 'fail' : s.peak_bond > r.bond_limit ? 'advisory' : null,
  },
  el('td', {}, fq('len', s.x)), el('td', {}, zoneLabel(s.zone)), el('td', {}, s.t_uncover == null ? 'covered' : fmt(s.t_uncover, 2)),
  el('td', {}, fmt(s.t_exposure, 2)), el('td', {}, rateText(s.rate)), el('td', {}, qu('len', s.affected_depth)), el('td', {}, qu('len', s.virgin_remaining)),
  el('td', {}, qu('temp', s.peak_bond)), el('td', {}, qu('temp', s.peak_wall)),
  el('td', {}, s.required_nominal != null ? fqu('len', s.required_nominal) : 'C1: ' + qu('len', s.c1_nominal)), el('td', {}, criterionLabel(s.governing))));
  const lu = U('len').u;
  return el('div', { class: 'two-col epdm-cards' },
    resultCard('Affected depth and virgin rubber along the case', 'help-epdm-thermal',
      el('div', { class: 'muted small' }, 'End of burn: ', r.t_end_basis, '. Exposure: ', r.exposure_basis, '. Installed minimum ' + qu('len', r.installed_min) +
        ' (nominal − tolerance). Case-side bondline limit ' + qu('temp', r.bond_limit) + '.'),
      el('div', { id: 'epdm-depth', class: 'chart-wrap' })),
    resultCard('Peak bondline and case wall temperature', 'help-epdm-thermal', el('div', { id: 'epdm-temps', class: 'chart-wrap' })),
    resultCard('Governing station through time', 'help-epdm-thermal',
      gov ? el('div', { class: 'muted small' }, fqu('len', gov.x) + ' from the head end (' + zoneLabel(gov.zone) + '), the hottest bondline. Front held ' + e.settings.soak_s + ' s after burnout, then adiabatic.' +
        (peaksSettling(gov) ? ' With both faces insulated its bondline settles at ' + qu('temp', gov.peak_bond) + ', its peak.' : '')) : null,
      el('div', { id: 'epdm-trace', class: 'chart-wrap' })),
    wideCard(resultCard('Stations', 'help-epdm-thermal',
      el('div', { class: 'muted small' }, 'Every station is ' + pairText('len', 0.005, 0, 'si', 2) + ' or less apart; the table shows about 30, the governing ones, and any EPDM closure discs. Every criterion is solved at the longest-exposed station of each zone, which governs it; elsewhere only C1.'),
      el('div', { class: 'table-wrap' }, el('table', { class: 'checks epdm-stations' },
        el('tr', {}, ['x (' + lu + ')', 'Zone', 'Uncovered (s)', 'Exposed (s)', 'Rate', 'Affected', 'Virgin left', 'Bondline peak', 'Wall peak', 'Required', 'Governs'].map((h) => el('th', {}, h))),
        rows)))));
}

// A card across both columns, for a table too wide for one.
function wideCard(card) {
  card.classList.add('wide');
  return card;
}

// The three charts, once their cards have a width.
function drawThermalCharts(e, r) {
  if (!r || r.blocked || !$('epdm-depth')) return;
  const st = r.stations || [];
  const L = (v) => toDisp('len', v);
  const T = (v) => toDisp('temp', v);
  const xs = st.map((s) => L(s.x));
  const level = (name, y) => ({ name, color: 'var(--series-3)', dash: '2 3', points: st.length ? [[xs[0], y], [xs[xs.length - 1], y]] : [] });
  const along = { xLabel: 'Distance from the head end (' + U('len').u + ')', fmtX: (x) => fmt(x, 1), height: 260 };
  lineChart($('epdm-depth'), {
    ...along, yLabel: 'Thickness (' + U('len').u + ')', fmtY: (y) => fmt(y, U('len').d), yZero: true,
    series: [
      { name: 'Affected depth', color: 'var(--series-2)', points: st.map((s, i) => [xs[i], L(s.affected_depth)]) },
      { name: 'Virgin remaining', color: 'var(--series-1)', points: st.map((s, i) => [xs[i], L(s.virgin_remaining)]) },
      ...(st.length ? [level('Installed minimum', L(r.installed_min))] : []),
    ],
  });
  lineChart($('epdm-temps'), {
    ...along, yLabel: 'Temperature (' + U('temp').u + ')', fmtY: (y) => fmt(y, 0),
    series: [
      { name: 'Bondline peak', color: 'var(--series-2)', points: st.map((s, i) => [xs[i], T(s.peak_bond)]) },
      { name: 'Case wall peak (mean)', color: 'var(--series-1)', dash: '5 3', points: st.map((s, i) => [xs[i], T(s.peak_wall_mean)]) },
      level('Bondline limit', T(r.bond_limit)),
    ],
  });
  const tr = r.trace || { t: [], bond: [], wall_mean: [] };
  const t = tr.t || [];
  // Where the hottest station's bondline settles, when that is its peak.
  const gov = governingStation(r);
  const settlesAt = peaksSettling(gov) ? gov.peak_bond : null;
  lineChart($('epdm-trace'), {
    height: 260, xLabel: 'Time after ignition (s)', fmtX: (x) => fmt(x, 1), yLabel: 'Temperature (' + U('temp').u + ')', fmtY: (y) => fmt(y, 0),
    band: { from: t.length ? t[0] : 0, to: r.t_end, label: 'exposed' },
    series: [
      { name: 'Bondline (case inner surface)', color: 'var(--series-2)', points: t.map((x, i) => [x, T(tr.bond[i])]) },
      { name: 'Case wall mean', color: 'var(--series-1)', dash: '5 3', points: t.map((x, i) => [x, T(tr.wall_mean[i])]) },
      { name: 'Bondline limit', color: 'var(--series-3)', dash: '2 3', points: t.length ? [[t[0], T(r.bond_limit)], [t[t.length - 1], T(r.bond_limit)]] : [] },
      ...(settlesAt != null && t.length ? [{ name: 'Bondline settles', color: 'var(--series-2)', dash: '1 3', points: [[t[0], T(settlesAt)], [t[t.length - 1], T(settlesAt)]] }] : []),
    ],
  });
}

// ------------------------------------------------------------------ Failure Checks

const PROV_WORDS = { Literature: 'literature', Measured: 'measured', 'User entered': 'user_entered', Linked: 'linked', PLACEHOLDER: 'placeholder' };

function tabFailure(e, r) {
  const a = analysis();
  if (!r || !a) return el('div', { class: 'muted' }, 'Analysing…');
  const findings = (r.findings || []).length
    ? r.findings.map((f) => el('div', { class: 'finding ' + f.severity },
      el('b', {}, f.id + ' ' + ({ fail: 'FAIL', warn: 'WARN', info: 'INFO' }[f.severity] || String(f.severity).toUpperCase())),
      f.zone ? ' (' + zoneLabel(f.zone) + ')' : '', ': ' + userText(f.text)))
    : [el('div', { class: 'muted' }, 'No findings.')];
  const checks = (a.checks || []).filter((c) => String(c.id).startsWith('liner.epdm'));
  const debond = r.debond || [];
  const area = (m2) => (unitSystem === 'si' ? fmt(m2 * 1e4, 1) + ' cm²' : fmt(m2 / (0.0254 * 0.0254), 1) + ' in²');
  const checklist = [];
  let stage = null;
  for (const item of r.checklist || []) {
    if (item.stage !== stage) {
      stage = item.stage;
      checklist.push(el('h3', {}, stage));
    }
    // The item's text a child of its own, so that it is found by its marks.
    checklist.push(el('label', { class: 'check' }, el('input', { type: 'checkbox' }), ' ', item.text));
  }
  const save = el('button', { type: 'button', class: 'primary', onclick: () => saveEpdmReport(save) }, 'Save the EPDM report…');
  return el('div', { class: 'two-col epdm-cards' },
    resultCard('Findings', 'help-epdm-failure', findings),
    resultCard('EPDM checks', 'help-epdm-failure',
      el('div', { class: 'muted small' }, "FAIL modes fail the design; WARN modes are advisory. They join the Design page's checks."),
      el('div', { class: 'table-wrap' }, el('table', { class: 'checks' }, checkRows(checks, null)))),
    resultCard('Debond sensitivity (F6)', 'help-epdm-failure',
      el('div', { class: 'muted small' }, "P' = P (Kn'/Kn)^(1/(1−n)): the debonded area burns as well. " +
        (debond.some((d) => !d.pass) ? "Above the case's rating: FAIL until the bond is coupon-verified." : '')),
      el('div', { class: 'table-wrap' }, el('table', { class: 'checks epdm-debond' },
        el('tr', {}, ['Debonded', 'Area', 'Kn', 'Pressure', 'Case rating'].map((h) => el('th', {}, h))),
        debond.map((d) => el('tr', { class: d.pass ? 'pass' : 'fail' },
          el('td', {}, fmt(d.fraction * 100, 0) + '%'), el('td', {}, area(d.area)), el('td', {}, fmt(d.kn, 0)),
          el('td', {}, qu('pressure', d.pressure)), el('td', {}, qu('pressure', d.limit))))))),
    resultCard('Inputs and where they came from', 'help-epdm-failure',
      el('div', { class: 'table-wrap' }, el('table', { class: 'checks epdm-inputs' },
        el('tr', {}, ['Input', 'Value', 'Basis', 'Source'].map((h) => el('th', {}, h))),
        (r.inputs || []).map((i) => el('tr', {},
          el('td', {}, i.label), el('td', {}, i.value),
          el('td', {}, el('span', { class: 'badge prov prov-' + (PROV_WORDS[i.badge] || 'design'), title: i.source }, i.badge)),
          el('td', { class: 'small' }, i.source)))))),
    resultCard('Placeholders used', 'help-epdm-failure',
      el('div', { class: 'muted small' }, 'Vessora defaults, not literature values: replace each with a datasheet, a measurement or a Quellbank result.'),
      el('ul', { class: 'small' }, (r.placeholders || []).map((p) => el('li', {}, p)))),
    resultCard('Build checklist', 'help-epdm-failure',
      el('div', { class: 'muted small' }, 'From the preps, bonds and process controls chosen. It is in the order package as EPDM-LINER.md, with the report.'),
      el('div', { class: 'epdm-checklist' }, checklist), save));
}

// Saves the EPDM liner report where the user picks.
async function saveEpdmReport(button) {
  commitFocused();
  try {
    const path = await invoke('export_one', { design: structuredClone(S.design), loads: S.loads, kind: 'epdm_md', units: unitSystem === 'si' ? 'si' : 'imperial' });
    if (path != null) button.textContent = 'Saved';
  } catch (err) {
    alertBox(errText(err));
  }
}

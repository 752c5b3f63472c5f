// The Parts & BOM page: the bill of materials with its supplier links, the
// parts to make drawn small, the bought cases, and the exports (one document
// behind the save dialog, or the whole parts package into a folder).

import { alertBox } from '../frame/dialogs.js';
import { $, el, on, resetFields, svgEl } from '../frame/dom.js';
import { analysing, settled } from '../frame/loop.js';
import { currentView, renderResultSteps } from '../frame/page.js';
import { invoke } from '../frame/shell.js';
import { fqu } from '../frame/units.js';
import { analysis, answerIsCurrent, matName, S } from '../state.js';
import { exportArgs, failingChecks, labelBadge, verdictWords, webLink } from '../widgets.js';

export const id = 'parts';
export const title = 'Parts & BOM page';

export const steps = {
  bar: 'parts-stepbar',
  prefix: 'parts-step',
  label: 'The four parts of the Parts and BOM page',
  open: [1, 2, 3],
  words: 'parts',
  facts: () => partsStepFacts(),
};

export function bind() {
  on('btn-package', 'click', exportPackage);
  for (const b of document.querySelectorAll('[data-one]')) b.addEventListener('click', () => exportOne(b.dataset.one));
  for (const id of ['export-units', 'export-qty', 'export-finish']) on(id, 'change', () => renderResultSteps());
}

export function render() {
  if (currentView() === 'parts') renderBom();
}

// Another case: what was exported, and how many to make with which finish,
// were the last case's. The units stay the user's.
export function fresh() {
  resetFields('export-result', 'export-qty', 'export-finish');
}

// The chosen entry's text of a list of the Parts page, empty without it.
function chosenText(id) {
  const s = $(id);
  return s && s.selectedOptions && s.selectedOptions[0] ? s.selectedOptions[0].textContent : '';
}

export function partsStepFacts() {
  const q = $('export-qty');
  return {
    units: chosenText('export-units'),
    quantity: q ? q.value : '',
    finish: chosenText('export-finish'),
    lines: S.answer && S.answer.bom ? S.answer.bom.length : 0,
    parts: S.answer && S.answer.parts ? S.answer.parts.length : 0,
  };
}

// The quantity typed, whole and at least 1.
function exportQuantity() {
  const t = $('export-qty').value.trim();
  const x = t === '' ? NaN : Number(t);
  return Number.isFinite(x) ? Math.max(1, Math.round(x)) : 1;
}

// A case that does not pass says so at the top of what is exported of it.
function exportVerdict(a) {
  if (!a || a.ok) return null;
  const failing = failingChecks(a.checks).map((c) => c.part + ': ' + c.name);
  return el('div', { class: 'warn' }, verdictWords(a) + '.' + (failing.length ? ' Failing: ' + failing.join('; ') + '.' : ''));
}

async function exportPackage() {
  // The verdict is of the design sent, once its analysis is on screen.
  if (analysing()) await settled();
  const a = answerIsCurrent() ? analysis() : null;
  let paths;
  try {
    paths = await invoke('export_package', { ...exportArgs(), quantity: exportQuantity(), finish: $('export-finish').value });
  } catch (e) {
    alertBox(e);
    return;
  }
  if (paths == null) return;
  const readme = paths.find((p) => /[\\/]README\.txt$/.test(p));
  $('export-result').replaceChildren(
    ...[exportVerdict(a)].filter(Boolean),
    el('div', {}, 'Wrote ' + paths.length + ' files. ' + (readme ? 'Start with ' + readme + ': it says what to upload where.' : '')),
    ...paths.map((p) => el('div', { class: 'mono' }, p)));
}

async function exportOne(kind) {
  let path;
  try {
    path = await invoke('export_one', { ...exportArgs(), kind });
  } catch (e) {
    alertBox(e);
    return;
  }
  if (path != null) $('export-result').replaceChildren(el('div', {}, 'Saved ' + path));
}

function bomRows(bom) {
  return [el('tr', {}, ['#', 'Qty', '', 'Description', 'Material', 'Where', 'Notes'].map((h) => el('th', {}, h))),
    ...bom.map((l) => el('tr', {},
      el('td', { class: 'num' }, String(l.item)),
      el('td', { class: 'num' }, String(l.qty)),
      el('td', {}, labelBadge(l.source, l.source === 'Make' ? null : 'ok')),
      el('td', {}, l.description),
      el('td', {}, l.material),
      el('td', {}, webLink(l.part_number ? l.supplier + ' ' + l.part_number : l.supplier, l.url), ' ',
        l.verified
          ? labelBadge('checked', 'ok', "Checked against the supplier's listing.")
          : labelBadge('search', 'warn', "No checked part number: the link opens the supplier's page for this kind of part.")),
      el('td', { class: 'muted small' }, l.notes)))];
}

const oneDecimal = (x) => x.toFixed(1);

// A part's half-section above the axis and mirrored below it, with its
// holes, in a 300 by 120 box.
function partThumb(part) {
  const svg = svgEl('svg', { viewBox: '0 0 300 120', class: 'part-svg', role: 'img', 'aria-label': part.name });
  const scale = Math.min((300 - 20) / part.length, (120 - 16) / part.od);
  if (!(scale > 0 && Number.isFinite(scale))) return svg;
  for (const side of [-1, 1]) {
    const points = (part.profile || []).map(([r, z]) => oneDecimal(10 + z * scale) + ',' + oneDecimal(60 + side * r * scale)).join(' ');
    svg.append(svgEl('polygon', { points, class: 'metal' }));
  }
  for (const h of part.holes || []) {
    svg.append(svgEl('rect', {
      class: 'hole',
      x: oneDecimal(10 + (h.z - h.diameter / 2) * scale),
      y: oneDecimal(60 - (part.od / 2) * scale - 2),
      width: oneDecimal(Math.max(1, h.diameter * scale)),
      height: oneDecimal(Math.max(2, (h.depth != null ? h.depth : part.od / 2) * scale * 0.3)),
    }));
  }
  return svg;
}

function partCard(part) {
  const notes = part.notes || [];
  return el('div', { class: 'card part-card' },
    el('b', {}, part.name),
    el('div', { class: 'muted small' }, matName(part.material) + ' · ' + fqu('len', part.length) + ' long · Ø' + fqu('len', part.od)),
    partThumb(part),
    notes.length ? el('ul', { class: 'small' }, notes.map((n) => el('li', {}, n))) : null);
}

function boughtCaseRows(cases) {
  const dash = (v, f) => (v == null || v === '' ? '–' : f ? f(v) : v);
  return [el('tr', {}, ['Case', 'OD', 'Wall', 'Length', 'Material', 'Closures', ''].map((h) => el('th', {}, h))),
    ...cases.map((c) => {
      const buy = (c.buy || [])[0];
      return el('tr', {},
        el('td', {}, c.name),
        el('td', { class: 'num' }, dash(c.od, (v) => fqu('len', v))),
        el('td', { class: 'num' }, dash(c.wall, (v) => fqu('len', v))),
        el('td', { class: 'num' }, dash(c.length, (v) => fqu('len', v))),
        el('td', {}, dash(c.material)),
        el('td', { class: 'muted small' }, dash(c.retention)),
        el('td', {}, buy && buy.url ? webLink(buy.price || 'View', buy.url) : null));
    })];
}

export function renderBom() {
  const v = S.answer;
  if (!v || !v.analysis) return;
  renderResultSteps();
  $('bom-table').replaceChildren(...bomRows(v.bom || []));
  $('parts-list').replaceChildren(...(v.parts || []).map(partCard));
  $('rmp-cases').replaceChildren(...boughtCaseRows((S.cat && S.cat.cases) || []));
}


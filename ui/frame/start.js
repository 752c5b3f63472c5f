// The start of the page and what the frame itself wires: the file controls,
// the unit switch, the New dialog's presets and reference designs, the
// window's focus, the close handshake and updates.

import { HELP_HTML } from '../help.js';
import { S } from '../state.js';
import { anyDialogOpen, closeDialog, hideSaveMenu, onConfirmClosed } from './dialogs.js';
import { $, el, on } from './dom.js';
import { loadTemplate, newCase, openCase, openPath, save, settleUnsaved, showCase } from './files.js';
import { recheckLink, run } from './loop.js';
import { each, layOutSteps, onPageClick, renderAll, setDirty, showView, useViews, views } from './page.js';
import { errText, invoke, listen } from './shell.js';
import { showError, showProblems, watchNumberText } from './status.js';
import { fqu, fromDisp, labelUnits, setInput, setUnitSystem, unitSystem } from './units.js';

// The file controls.
function bindFiles() {
  on('btn-new', 'click', newCase);
  on('btn-open', 'click', openCase);
  on('new-cancel', 'click', () => closeDialog('new-dialog'));
  on('open-cancel', 'click', () => closeDialog('open-dialog'));
  on('open-browse', 'click', () => openPath(null));
  on('btn-save-menu', 'click', (ev) => {
    ev.stopPropagation();
    const menu = $('save-menu');
    menu.hidden = !menu.hidden;
    $('btn-save-menu').setAttribute('aria-expanded', String(!menu.hidden));
  });
  document.addEventListener('click', hideSaveMenu);
  on('btn-save', 'click', () => save(false));
  on('btn-save-as', 'click', () => save(true));
  document.addEventListener('keydown', (ev) => {
    if (!(ev.ctrlKey || ev.metaKey) || ev.altKey || typeof ev.key !== 'string' || ev.key.toLowerCase() !== 's') return;
    ev.preventDefault();
    if (ev.repeat || anyDialogOpen()) return;
    save(ev.shiftKey);
  });
}

// ------------------------------------------------------------------ closing and updates

let closing = false;

// The window holds a close back while the case is dirty and asks us. One
// question at a time; every request is acknowledged.
async function onCloseRequested() {
  invoke('close_ack').catch(() => {});
  if (closing) return;
  closing = true;
  try {
    if (await settleUnsaved()) await invoke('quit_app').catch(() => {});
  } finally {
    closing = false;
  }
}

async function installUpdate() {
  const b = $('update-install');
  if (!(await settleUnsaved())) return;
  b.disabled = true;
  try {
    // "Don't save" left the changes on screen and the back end's flag set,
    // and the installer refuses while it is set. Only an edit made during the
    // download sets it again.
    if (S.dirty) await invoke('set_dirty', { dirty: false });
    await invoke('install_update');
  } catch (e) {
    $('update-text').textContent = errText(e);
    b.disabled = false;
    if (S.dirty) invoke('set_dirty', { dirty: true }).catch(() => {});
  }
}

function bindUpdates() {
  invoke('app_version').then((v) => {
    $('app-version').textContent = String(v);
  }, () => {});
  invoke('check_update').then((u) => {
    if (u == null) return;
    $('update-text').textContent = 'Vessora ' + u.version + ' is available (this is ' + u.current + ').';
    $('update-box').hidden = false;
  }, () => {});
  on('update-install', 'click', installUpdate);
  listen('update-progress', (e) => {
    $('update-install').textContent = 'Downloading… ' + e.payload + '%';
  }).catch(() => {});
}

// ------------------------------------------------------------------ units, presets and reference designs

// The fields that hold a value outside the design keep it across a switch.
const LOOSE = [['pr-p', 'pressure'], ['fit-spacer', 'len'], ['fit-grain', 'len'], ['rq-spacer', 'len']];

function switchUnits() {
  const held = LOOSE.map(([id, kind]) => {
    const f = $(id);
    const t = f ? f.value.trim() : '';
    const x = t === '' ? NaN : Number(t);
    return Number.isFinite(x) ? fromDisp(kind, x) : null;
  });
  setUnitSystem($('unit-system').value);
  LOOSE.forEach(([id, kind], i) => {
    if (held[i] != null) setInput($(id), kind, held[i]);
  });
  labelUnits();
  fillReferences(referenceRows);
  renderAll();
  showProblems();
  each('units');
}

function fillPresets() {
  $('preset-row').replaceChildren(
    ...S.presets.map((p) =>
      el('button', {
        title: 'Load the catalog tube nearest ' + p.label + '.',
        'data-od': p.od,
        onclick: async () => {
          if (!(await settleUnsaved())) return;
          $('new-hardware').value = (S.design && S.design.hardware) || 'imperial';
          await loadTemplate(p.key);
        },
      }, p.label)),
  );
  $('new-presets').replaceChildren(
    ...S.presets.map((p) =>
      el('button', { title: 'A ' + p.label + ' case from the catalog tube nearest it.', onclick: () => loadTemplate(p.key) }, p.label)),
  );
}

// The reference designs as `references` lists them, kept to be worded again
// in the units of the day.
let referenceRows = [];

// A reference design's line in the units chosen: from the lengths it comes
// with, else as the back end words it.
function referenceLine(row) {
  const n = row[4];
  if (!n || typeof n !== 'object') return row[3];
  return fqu('len', n.case_length) + ' long, ' + fqu('len', n.od) + ' OD; grains up to ' + fqu('len', n.grain_od) + ' OD and ' +
    fqu('len', n.propellant_length) + ' of propellant.' + (n.rated ? '' : ' Not rated: geometry assumed.');
}

// One entry per reference size, its case lengths in a select.
function fillReferences(rows) {
  referenceRows = rows;
  const groups = new Map();
  for (const row of rows) {
    if (!groups.has(row[1])) groups.set(row[1], []);
    groups.get(row[1]).push(row);
  }
  $('new-refs').replaceChildren(
    ...[...groups].map(([size, group]) => {
      const about = el('div', { class: 'muted small' }, referenceLine(group[0]));
      const pick = el('select', {
        title: "The case length, by the maker's name for it.",
        onchange: () => {
          const row = group.find((r) => r[0] === pick.value);
          about.textContent = row ? referenceLine(row) : '';
        },
      }, group.map(([key, , length]) => el('option', { value: key }, length)));
      return el('div', { class: 'entry' },
        el('div', { class: 'grow' }, el('b', {}, size), about),
        pick,
        el('button', {
          title: 'Open this ' + size + " case, built from the maker's published data. Granulon can then design grains to fit its propellant space.",
          onclick: () => loadTemplate(pick.value),
        }, 'Open'));
    }),
  );
}

// ------------------------------------------------------------------ start

function onWindowFocus() {
  each('focus');
  recheckLink();
}

// The start of the page, with the views the entry hands over. A failed step
// ends it with its sentence in the error line; what was wired before it
// keeps working.
export async function init(registry) {
  useViews(registry);
  invoke('set_dirty', { dirty: false }).catch(() => {});
  $('unit-system').value = unitSystem;
  if ($('export-units')) $('export-units').value = unitSystem;
  // The help document is the only markup the page inserts.
  $('help-body').innerHTML = HELP_HTML;
  for (const b of document.querySelectorAll('button.nav[data-view]')) b.addEventListener('click', () => showView(b.dataset.view));
  document.addEventListener('click', onPageClick);
  watchNumberText();
  $('unit-system').addEventListener('change', switchUnits);
  $('confirm-dialog').addEventListener('close', onConfirmClosed);
  try {
    const c = await invoke('catalogs');
    S.cat = c.catalog;
    S.pins = c.pins;
    S.materials = c.materials;
    S.standard = c.standard;
    S.presets = await invoke('presets');
    fillPresets();
    fillReferences(await invoke('references'));
    bindFiles();
    // A view that cannot wire itself ends start-up here, like a failed
    // command.
    for (const view of views()) if (typeof view.bind === 'function') view.bind();
    layOutSteps();
    bindUpdates();
    labelUnits();
    listen('close-requested', onCloseRequested).catch(() => {});
    showCase(await invoke('template', { preset: '54mm', hardware: 'imperial' }));
    setDirty(false);
    await run();
    each('started');
    window.addEventListener('focus', onWindowFocus);
  } catch (e) {
    if (e instanceof Error) console.error(e);
    showError(errText(e));
  }
}

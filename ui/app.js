// Vessora's page: the frame that every view builds on.
//
// The page scripts are classic scripts sharing one global scope, loaded in
// the order of index.html (steps, step words, help, this file, then the view
// scripts). The names below are the frame's interface to the views:
//
//   shell      invoke(name, args), listen(event, handler), hook(name, ...args)
//   elements   $(id), el(tag, attrs, ...children), svgEl(tag, attrs)
//   units      IN, PSI, LB, LBF, FLUX_IMP, UNITS, QTY, unitSystem, U(kind),
//              toDisp, fromDisp, tempToDisp, tempFromDisp, fmt, fq, fqu,
//              inputNum, setInput, labelUnits, fmtQty, mat, matName
//   inputs     bindNum(id, kind, get, set), refreshBound(), fillSelect,
//              commitOnChange(field, commit), commitFocused()
//   state      S, setDirty(d), changed(), run(), settled(), caseMode
//   frame      showView(name), currentView(), say(text), renderAll(),
//              openHelp(id), showError(text)
//   dialogs    confirmBox(title, text, buttons), alertBox(text, title),
//              askBox(title, text, yes)
//   files      settleUnsaved(), newCase(), loadTemplate(key), freshCase(),
//              openCase(), fillOpenList(), openPath(path), save(asNew)
//   start      bindFiles(), bindUpdates(), init()
//   steps      heatSteps, failureSteps, partsSteps, requestSteps,
//              proofSteps, linkSteps (null until their bar is in the page)
//
// The frame calls the views' functions (renderInputs, renderRating,
// checkLink, followLink, …) by name through hook(), and only when they are
// defined: a view defines them as top-level function declarations.
'use strict';

// ------------------------------------------------------------------ shell

// The shell's page interface is looked up at each call: the window and the
// test host both install it before the page's scripts run.
function shell() {
  const s = window.__VESSORA__;
  if (!s) throw 'The page is not running inside Vessora.';
  return s;
}

// A command of the back end: its JSON answer, or a rejection with its
// sentence (a plain string).
function invoke(name, args) {
  try {
    return shell().invoke(name, args === undefined ? {} : args);
  } catch (e) {
    return Promise.reject(errText(e));
  }
}

// Listens to an event of the back end; the handler gets {event, payload}.
function listen(event, handler) {
  try {
    return Promise.resolve(shell().listen(event, handler));
  } catch (e) {
    return Promise.reject(errText(e));
  }
}

// A rejection or an exception as the sentence to show.
function errText(e) {
  if (typeof e === 'string') return e;
  if (e && typeof e.message === 'string') return e.message;
  return String(e);
}

// Calls the page-wide function of that name when a view has defined it, and
// gives what it returns. A view that throws is reported and the frame goes on.
function hook(name, ...args) {
  const f = globalThis[name];
  if (typeof f !== 'function') return undefined;
  try {
    return f(...args);
  } catch (e) {
    console.error(e);
    return undefined;
  }
}

// ------------------------------------------------------------------ elements

function $(id) {
  return document.getElementById(id);
}

// A new element. Attributes in order: null, absent and false are skipped,
// "class" sets the class name, "on…" adds a listener, true sets an empty
// attribute. Texts from files and answers only ever go in as children, which
// become text nodes: there is no way to pass markup.
function el(tag, attrs, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (v == null || v === false) continue;
    if (k === 'html') throw new Error('el takes no markup: pass the text or the elements as children');
    if (k === 'class') e.className = v;
    else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else e.setAttribute(k, v === true ? '' : String(v));
  }
  for (const c of children.flat()) {
    if (c == null || c === false) continue;
    e.append(c instanceof Node ? c : document.createTextNode(String(c)));
  }
  return e;
}

function svgEl(tag, attrs) {
  const e = document.createElementNS('http://www.w3.org/2000/svg', tag);
  for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, String(v));
  return e;
}

// ------------------------------------------------------------------ units

const IN = 0.0254;
const PSI = 6894.757293168;
const LB = 0.45359237;
const LBF = 4.4482216152605;
const FLUX_IMP = LB / (IN * IN);

// Per system and kind: the unit shown (u), display units per SI unit (f) and
// the decimals shown (d). Conversions go through the unit's defining
// constant: si lists the factors that make one display unit SI (an inch is
// exactly 0.0254 m, a ksi 1000 psi), per says how many display units one SI
// unit is (1000 mm to the metre). So 2.5 in is stored as 2.5 × 0.0254, the
// very double the engine makes of it.
const UNITS = {
  imperial: {
    len: { u: 'in', f: 1 / IN, d: 3, si: [IN] },
    pressure: { u: 'psi', f: 1 / PSI, d: 0, si: [PSI] },
    stress: { u: 'ksi', f: 1 / (PSI * 1000), d: 1, si: [1000, PSI] },
    force: { u: 'lbf', f: 1 / LBF, d: 0, si: [LBF] },
    flux: { u: 'lb/in²·s', f: 1 / FLUX_IMP, d: 2, si: [FLUX_IMP] },
    mass: { u: 'lb', f: 1 / LB, d: 2, si: [LB] },
    temp: { u: '°F', f: null, d: 0 },
  },
  si: {
    len: { u: 'mm', f: 1000, d: 2, per: 1000 },
    pressure: { u: 'MPa', f: 1e-6, d: 2, si: [1e6] },
    stress: { u: 'MPa', f: 1e-6, d: 0, si: [1e6] },
    force: { u: 'kN', f: 1e-3, d: 2, si: [1000] },
    flux: { u: 'kg/m²·s', f: 1, d: 0, si: [1] },
    mass: { u: 'kg', f: 1, d: 3, si: [1] },
    temp: { u: '°C', f: null, d: 0 },
  },
};

// Check rows' quantity names to unit kinds ("percent" and "ratio" have none).
const QTY = { pressure: 'pressure', force: 'force', stress: 'stress', length: 'len', temperature: 'temp' };

// The user's unit system, kept in local storage; only the unit switch changes it.
let unitSystem = (() => {
  try {
    return localStorage.getItem('vessora-units') === 'si' ? 'si' : 'imperial';
  } catch (e) {
    return 'imperial';
  }
})();

function U(kind) {
  return UNITS[unitSystem][kind];
}

function tempToDisp(k) {
  if (k == null) return null;
  return unitSystem === 'si' ? k - 273.15 : ((k - 273.15) * 9) / 5 + 32;
}

function tempFromDisp(x) {
  if (x == null) return null;
  return unitSystem === 'si' ? x + 273.15 : ((x - 32) * 5) / 9 + 273.15;
}

// SI to display units and back; none stays none.
function toDisp(kind, v) {
  if (v == null) return null;
  if (kind === 'temp') return tempToDisp(v);
  const u = U(kind);
  if (u.per) return v * u.per;
  return u.si.reduceRight((x, k) => x / k, v);
}

function fromDisp(kind, x) {
  if (x == null) return null;
  if (kind === 'temp') return tempFromDisp(x);
  const u = U(kind);
  if (u.per) return x / u.per;
  return u.si.reduce((v, k) => v * k, x);
}

// One formatter per number of decimals, in the web view's own locale.
const numberFormats = new Map();
function fmt(x, d = 2) {
  if (typeof x !== 'number' || !Number.isFinite(x)) return '–';
  let f = numberFormats.get(d);
  if (!f) {
    f = new Intl.NumberFormat(undefined, { minimumFractionDigits: d, maximumFractionDigits: d });
    numberFormats.set(d, f);
  }
  return f.format(x);
}

function fq(kind, v, extra = 0) {
  return fmt(toDisp(kind, v), Math.max(0, U(kind).d + extra));
}

function fqu(kind, v, extra = 0) {
  return fq(kind, v, extra) + ' ' + U(kind).u;
}

// The text for an editable field: one decimal more than the kind shows and
// at least four significant digits, at most ten decimals, no trailing zeros,
// no grouping, a point as the decimal mark.
function inputNum(x, d) {
  if (typeof x !== 'number' || !Number.isFinite(x)) return '';
  if (x === 0) return '0';
  const n = Math.min(10, Math.max(d + 1, Math.max(0, 3 - Math.floor(Math.log10(Math.abs(x))))));
  let t = x.toFixed(n);
  if (t.includes('.') && !t.includes('e')) t = t.replace(/0+$/, '').replace(/\.$/, '');
  return t;
}

// Fills a field from an SI value, never the one being typed in.
function setInput(field, kind, v) {
  if (!field || document.activeElement === field) return;
  if (v == null) field.value = '';
  else field.value = kind ? inputNum(toDisp(kind, v), U(kind).d) : inputNum(v, 2);
}

// Appends " (unit)" to the first text of every element marked data-q, from
// the text it had when first seen, so it can run again after a switch.
function labelUnits(root = document) {
  for (const e of root.querySelectorAll('[data-q]')) {
    const walk = document.createTreeWalker(e, NodeFilter.SHOW_TEXT, {
      acceptNode: (n) => (n.data.trim() ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP),
    });
    const t = walk.nextNode();
    if (!t) continue;
    if (e.dataset.base === undefined) e.dataset.base = t.data.trim();
    const kind = UNITS[unitSystem][e.dataset.q];
    const lead = t.data.match(/^\s*/)[0];
    const tail = t.data.match(/\s*$/)[0];
    t.data = lead + e.dataset.base + (kind ? ' (' + kind.u + ')' : '') + tail;
  }
}

function fmtQty(q, v) {
  if (q === 'percent') return fmt(v, 1) + '%';
  if (q === 'ratio') return fmt(v, 2);
  return QTY[q] ? fqu(QTY[q], v) : fmt(v);
}

function mat(key) {
  return S.materials.find((m) => m.key === key) || null;
}

function matName(key) {
  const m = mat(key);
  return (m && m.name) || key;
}

// ------------------------------------------------------------------ state

// The one state record. The design is held and sent in SI units; the views
// add their own keys by name (see the views' code).
const S = {
  design: null, // the case being edited (CaseDesign)
  view: null, // the last analysis answer taken; kept when a later one fails
  loads: null, // the linked motor's case loads, replaced whole, or null
  cat: null, // the hardware catalog
  materials: [],
  presets: [],
  dirty: false,
  seq: 0, // the number of the last analysis pass started
  checksFilter: 'all',
};

// The case view's mode ("side", "3d", "cutaway", "stress"): the case-mode
// buttons set it, the case views read it.
let caseMode = 'side';

// The step pages, laid out at start once their bars are in the page.
let heatSteps = null;
let failureSteps = null;
let partsSteps = null;
let requestSteps = null;
let proofSteps = null;
let linkSteps = null;

// Counts the cases put on screen (new, opened, from a request), so a save
// that ends after another case replaced its own leaves that one alone.
let caseNumber = 0;

function setDirty(d) {
  S.dirty = !!d;
  invoke('set_dirty', { dirty: S.dirty }).catch(() => {});
  document.title = (S.dirty ? '• ' : '') + 'Vessora — ' + ((S.design && S.design.name) || 'Untitled case');
  hook('renderLinkSteps');
  hook('renderProofSteps');
}

// ------------------------------------------------------------------ inputs

// Number fields bound to design values, with their kind and getter, so every
// redraw refills them in the units of the day.
const bound = new Map();

// Binds a number field: an empty value (cleared, or text that is not a number
// yet, such as a lone minus) gives the setter none; a value that is no finite
// number changes nothing; any other goes to the setter in SI. Then the
// change notice.
function bindNum(id, kind, get, set) {
  const f = $(id);
  if (!f) throw new Error('bindNum: no field ' + id);
  f.dataset.unit = kind || '';
  bound.set(f, { kind: kind || null, get });
  f.addEventListener('input', () => {
    const t = f.value.trim();
    if (t === '') {
      set(null);
      changed();
      return;
    }
    const x = Number(t);
    if (!Number.isFinite(x)) return;
    set(kind ? fromDisp(kind, x) : x);
    changed();
  });
}

// Refills every bound field from the design (the focused one keeps its text).
function refreshBound() {
  if (!S.design) return;
  for (const [f, b] of bound) {
    if (!f.isConnected) {
      bound.delete(f);
      continue;
    }
    let v;
    try {
      v = b.get();
    } catch (e) {
      v = null;
    }
    setInput(f, b.kind, v);
  }
}

function redrawInputs() {
  refreshBound();
  if (S.design) {
    const name = $('case-name');
    if (name && document.activeElement !== name) name.value = S.design.name || '';
  }
  hook('renderInputs');
}

function fillSelect(select, items, value) {
  select.replaceChildren(...items.map(([v, t]) => el('option', { value: v, selected: v === value }, t)));
  select.value = value == null ? '' : value;
}

// A field that stores its value on change (a closure card's, the EPDM view's)
// holds what is typed outside the design until then. Its first keystroke marks
// the case dirty, so closing asks; a save or a close commits it first.
function commitOnChange(field, commit) {
  const now = () => {
    if (!typing.delete(field)) return;
    commit(field);
  };
  field.addEventListener('input', () => {
    typing.add(field);
    // A save that ended meanwhile may have cleared the flag: typing here is
    // still unsaved.
    if (!S.dirty) setDirty(true);
  });
  field.addEventListener('change', now);
  pendingCommits.set(field, now);
}
const pendingCommits = new WeakMap();
// The fields typed in and not yet committed.
const typing = new Set();

// Commits the focused field's typing, if it stores on change.
function commitFocused() {
  const f = document.activeElement;
  const now = f && pendingCommits.get(f);
  if (now) now();
}

// ------------------------------------------------------------------ the analysis loop

let timer = null; // the pending 180 ms delay
let running = null; // the loop in flight
let again = false; // a re-run asked for while it flies
let viewBasis = null; // what the answer on screen was computed from

// The loop's moments on the page's performance timeline, the last of each
// kept, for the round-trip benchmark: an edit, a call, an answer taken and
// drawn.
function mark(name) {
  performance.clearMarks(name);
  performance.mark(name);
}

// The change notice: every edit of the design ends with it.
function changed() {
  mark('vessora-edit');
  S.edits = (S.edits || 0) + 1;
  if (!S.applyingFix) S.undo = null;
  setDirty(true);
  if (timer !== null) clearTimeout(timer);
  timer = setTimeout(() => {
    timer = null;
    run();
  }, 180);
  redrawInputs();
}

function setStatus(text) {
  const s = $('status');
  if (s) s.textContent = text;
}

function showError(text) {
  const e = $('error');
  e.textContent = text;
  e.hidden = false;
}

// One analysis at a time; edits made while it runs ask for one more pass of
// the design as it then is. Completes when the loop has ended.
function run() {
  if (running) {
    again = true;
    return running;
  }
  if (!S.design) return Promise.resolve();
  running = (async () => {
    try {
      do {
        again = false;
        const seq = ++S.seq;
        setStatus('Checking…');
        const design = structuredClone(S.design);
        const loads = S.loads;
        const basis = { design: S.design, edits: S.edits || 0, loads };
        let answer;
        let failure = null;
        mark('vessora-call');
        try {
          answer = await invoke('analyze_case', { design, loads });
        } catch (e) {
          failure = errText(e);
        }
        if (seq !== S.seq || again) continue;
        setStatus('');
        if (failure !== null) {
          showError(failure);
          continue;
        }
        S.view = answer;
        S.viewDesign = design;
        S.viewLoads = loads;
        viewBasis = basis;
        mark('vessora-taken');
        $('error').hidden = true;
        renderAll();
        mark('vessora-drawn');
      } while (again);
    } finally {
      running = null;
    }
  })();
  return running;
}

// Whether the answer on screen is of the design and loads as they are now.
function answerIsCurrent() {
  return (
    S.view != null &&
    viewBasis != null &&
    viewBasis.design === S.design &&
    viewBasis.edits === (S.edits || 0) &&
    viewBasis.loads === S.loads
  );
}

// Waits until the analysis of the design as it is now is on screen: a pending
// delay runs at once, a loop in flight is awaited. Gives true when the answer
// on screen is of this design; otherwise (the last pass failed) says the
// error and gives false, and the caller does nothing.
async function settled() {
  if (timer !== null) {
    clearTimeout(timer);
    timer = null;
    await run();
  } else if (running) {
    await running;
  } else if (!answerIsCurrent() && $('error').hidden) {
    // Nothing pending, yet the answer is of other loads or another case
    // (loads taken without a pass): analyse what is there now.
    await run();
  }
  if (answerIsCurrent()) return true;
  const e = $('error');
  say(!e.hidden && e.textContent ? e.textContent : 'The checks of this design are not on screen yet.');
  return false;
}

// ------------------------------------------------------------------ views

function currentView() {
  const b = document.querySelector('button.nav.active[data-view]');
  return b ? b.dataset.view : null;
}

// Reads the linked motor's loads again; runs the analysis when new ones came.
function recheckLink() {
  const p = hook('checkLink');
  if (p && typeof p.then === 'function') {
    p.then((took) => {
      if (took) run();
    }, (e) => console.error(e));
  }
}

function showView(name) {
  for (const b of document.querySelectorAll('button.nav[data-view]')) b.classList.toggle('active', b.dataset.view === name);
  for (const s of document.querySelectorAll('section.view')) s.hidden = s.id !== 'view-' + name;
  if (name === 'link') {
    hook('renderLink');
    hook('renderRequests');
    recheckLink();
  }
  if (name === 'proof') hook('renderFirings');
  renderAll();
}

// Redraws the inputs, then, once an answer is held, the views from it.
function renderAll() {
  redrawInputs();
  if (!S.view) return;
  hook('renderRating');
  hook('renderFixes');
  hook('renderChecks');
  hook('renderGrowth');
  hook('renderCaseSvg');
  hook('renderCase3d', false);
  hook('renderEpdmNav');
  const own = {
    epdm: 'renderEpdm',
    closures: 'renderNozzleOptions',
    heat: 'renderHeat',
    failure: 'renderFailure',
    proof: 'renderProof',
    parts: 'renderBom',
  }[currentView()];
  if (own) hook(own);
}

// A message on the status line; also a toast when the Design view is away.
function say(text) {
  setStatus(text || '');
  const design = $('view-design');
  if (text && design && design.hidden && typeof KfSteps !== 'undefined') KfSteps.toast(text);
}

// Shows Help, and the section with that id at the top of the view.
function openHelp(id) {
  showView('help');
  const view = $('view-help');
  const target = id ? document.getElementById(id) : null;
  if (!target || !view.contains(target)) return;
  const top = view.scrollTop + target.getBoundingClientRect().top - view.getBoundingClientRect().top;
  view.scrollTo({ top, behavior: 'smooth' });
}

// Help links and go-to controls anywhere in the page.
function onPageClick(ev) {
  const t = ev.target instanceof Element ? ev.target : null;
  if (!t) return;
  const link = t.closest('a[href^="#help-"]');
  if (link) {
    ev.preventDefault();
    openHelp(link.getAttribute('href').slice(1));
    return;
  }
  const go = t.closest('[data-goto]');
  if (go) showView(go.dataset.goto);
}

// ------------------------------------------------------------------ dialogs

let confirmPending = null;

// Every question and message of the page, in its own modal dialog (the web
// view's confirm and alert never show in the program's window). Buttons are
// [label, value, primary, tooltip]. Completes with the value pressed, or ''
// when closed otherwise; a newer question answers the older one with ''.
function confirmBox(title, text, buttons) {
  const d = $('confirm-dialog');
  if (confirmPending) {
    const older = confirmPending;
    confirmPending = null;
    older(d.open ? '' : d.returnValue);
  }
  $('confirm-title').textContent = title;
  $('confirm-text').textContent = text;
  $('confirm-buttons').replaceChildren(
    ...buttons.map(([label, value, primary, tip]) =>
      el('button', { value, class: primary ? 'primary' : null, title: tip || label }, label)),
  );
  d.returnValue = '';
  showDialog(d);
  const first = d.querySelector('#confirm-buttons button.primary') || d.querySelector('#confirm-buttons button');
  if (first) first.focus();
  return new Promise((resolve) => {
    confirmPending = resolve;
  });
}

function onConfirmClosed() {
  const d = $('confirm-dialog');
  if (d.open) return; // a newer question opened it again
  const p = confirmPending;
  confirmPending = null;
  if (p) p(d.returnValue);
}

function alertBox(text, title = 'Vessora') {
  return confirmBox(title, errText(text), [['OK', 'ok', true]]);
}

async function askBox(title, text, yes) {
  return (await confirmBox(title, text, [[yes, 'yes', true], ['Cancel', 'cancel']])) === 'yes';
}

// A question or dialog that opens leaves no menu open behind it.
function showDialog(d) {
  hideSaveMenu();
  if (!d.open) d.showModal();
}

function hideSaveMenu() {
  const menu = $('save-menu');
  if (!menu || menu.hidden) return;
  menu.hidden = true;
  $('btn-save-menu').setAttribute('aria-expanded', 'false');
}

function closeDialog(id) {
  const d = $(id);
  if (d && d.open) d.close();
}

function anyDialogOpen() {
  return document.querySelector('dialog[open]') !== null;
}

// ------------------------------------------------------------------ files

// Asks about unsaved changes. True when the caller may go ahead: nothing was
// unsaved, the save succeeded and left the case clean, or the user gave the
// changes up.
async function settleUnsaved() {
  commitFocused();
  if (!S.dirty) return true;
  const name = S.design && S.design.name;
  const v = await confirmBox('Save changes?', (name ? '"' + name + '"' : 'This case') + ' has changes that are not saved.', [
    ['Save', 'save', true, 'Save the case to the library, then go on.'],
    ["Don't save", 'discard', false, 'Go on and lose the changes.'],
    ['Cancel', 'cancel', false, 'Go back to the case.'],
  ]);
  if (v === 'save') return (await save(false)) && !S.dirty;
  return v === 'discard';
}

async function newCase() {
  if (!(await settleUnsaved())) return;
  showDialog($('new-dialog'));
}

// Forgets what belonged to the case on screen before.
function freshCase() {
  caseNumber += 1;
  S.undo = null;
  S.fixes = null;
  S.link = null;
  S.fromRequest = null;
  typing.clear();
  for (const id of ['pr-p', 'pr-notes']) if ($(id)) $(id).value = '';
  for (const id of ['fit-notes', 'export-result', 'send-result']) if ($(id)) $(id).replaceChildren();
}

async function loadTemplate(key) {
  let design;
  try {
    design = await invoke('template', { preset: key, hardware: $('new-hardware').value });
  } catch (e) {
    alertBox(e);
    return;
  }
  S.design = design;
  S.loads = null;
  S.path = null;
  closeDialog('new-dialog');
  freshCase();
  setDirty(false);
  await run();
}

async function openCase() {
  if (!(await settleUnsaved())) return;
  if (!(await fillOpenList())) return;
  showDialog($('open-dialog'));
}

function libraryEntry(e) {
  const bits = hook('ratingBits', e) || { text: '', badges: [] };
  let line = fqu('len', e.od) + ' · ' + bits.text + ' · rev ' + (e.revision == null ? '–' : e.revision);
  if (e.motor) line += ' · for ' + (e.motor.name || 'a Granulon motor') + ', revision ' + e.motor.revision;
  const remove = async () => {
    const yes = await askBox(
      'Remove from the library?',
      'Remove ' + e.name + ' from the library? Granulon and Quellbank will no longer find it.',
      'Remove',
    );
    if (!yes) return;
    try {
      await invoke('library_remove', { file: e.file });
    } catch (err) {
      alertBox(err);
    }
    fillOpenList();
  };
  return el('div', { class: 'entry' },
    el('div', { class: 'grow' },
      el('b', {}, e.name), hook('idTail', e.id),
      el('div', { class: 'muted small' }, line, ' ', bits.badges || [])),
    el('button', { title: 'Open this case.', onclick: () => openPath(e.path) }, 'Open'),
    el('button', { class: 'small', title: 'Remove it from the case library.', onclick: remove }, 'Remove'));
}

async function fillOpenList() {
  let lib;
  try {
    lib = await invoke('library_list');
  } catch (e) {
    alertBox(e);
    return false;
  }
  $('open-folder').textContent = lib.folder;
  const list = $('open-list');
  list.replaceChildren(...lib.entries.map(libraryEntry));
  if (lib.entries.length === 0) list.append(el('div', { class: 'muted small' }, 'The library is empty. Saved cases appear here.'));
  if (lib.unreadable && lib.unreadable.length) {
    const box = hook('unreadableBox', lib.unreadable, 'file(s) in the case library');
    if (box) list.append(box);
  }
  return true;
}

// Opens the case at that path, or asks for a file (null).
async function openPath(path) {
  try {
    const r = await invoke('open_case', { path });
    if (r == null) return;
    closeDialog('open-dialog');
    S.design = r.design;
    S.loads = null;
    S.path = r.path;
    freshCase();
    setDirty(false);
    await hook('checkLink');
    await run();
  } catch (e) {
    alertBox(e);
  }
}

let saving = null; // the save in flight: {promise, edits, number}
let saveNext = null; // the one request waiting for it: {promise, asNew, start}

// Saves the case (as a new case with asNew); true when saved. A request
// while a save runs waits for it and then saves again, so nothing typed
// meanwhile is lost, except a plain save of the same case with no edit since
// the running one's copy, which shares its result. One request waits; later
// ones join it, as a new case if any of them asked for that.
function save(asNew) {
  commitFocused();
  asNew = !!asNew;
  if (!S.design) return Promise.resolve(false);
  if (!saving) return startSave(asNew);
  if (!asNew && saving.number === caseNumber && (S.edits || 0) === saving.edits) return saving.promise;
  if (saveNext) {
    saveNext.asNew = saveNext.asNew || asNew;
    return saveNext.promise;
  }
  const next = { asNew };
  next.promise = new Promise((resolve) => {
    next.start = () => resolve(startSave(next.asNew));
  });
  saveNext = next;
  return next.promise;
}

function startSave(asNew) {
  const job = { edits: S.edits || 0, number: caseNumber };
  const copy = structuredClone(S.design);
  job.promise = (async () => {
    try {
      const r = await invoke('save_case', { design: copy, loads: S.loads, asNew });
      let msg = 'Saved rev ' + r.design.revision + ' to ' + r.path;
      // Only the identity the save stamped comes back: the case may have been
      // edited meanwhile, and stays dirty if it was.
      if (job.number === caseNumber && S.design) {
        S.design.id = r.design.id;
        S.design.revision = r.design.revision;
        S.design.content_sha256 = r.design.content_sha256;
        S.path = r.path;
        // Typing not yet committed is not in the file either.
        if ((S.edits || 0) === job.edits && ![...typing].some((f) => f.isConnected)) setDirty(false);
        msg += tookRequestSave();
        redrawInputs();
      }
      say(msg);
      run();
      return true;
    } catch (e) {
      alertBox(e, 'Could not save');
      return false;
    } finally {
      // The waiting request starts in the same step, so no save slips between.
      saving = null;
      const next = saveNext;
      saveNext = null;
      if (next) next.start();
    }
  })();
  saving = job;
  return job.promise;
}

// The first save of a case designed for a Granulon request readies the
// offer to Granulon; gives the words to add to the message.
function tookRequestSave() {
  const q = S.fromRequest;
  if (!q || q.saved) return '';
  q.saved = true;
  for (const id of ['sg-od', 'sg-p', 'sg-len']) if ($(id)) $(id).checked = true;
  const motor = q.motor || {};
  if ($('sg-reason')) $('sg-reason').value = 'Case designed for ' + (motor.name || motor.id) + ' (Granulon request ' + q.id + ')';
  if ($('send-result')) {
    $('send-result').textContent = 'Saved. Press Send to Granulon to offer the bore, the stack length and the rating to Granulon for this motor.';
  }
  return '. Send it to Granulon from the Kestrel Forge apps page.';
}

// ------------------------------------------------------------------ controls

function on(id, type, fn) {
  const e = $(id);
  if (e) e.addEventListener(type, fn);
}

// The buttons of a segmented control: pressing one selects it alone.
function onSeg(id, fn) {
  const seg = $(id);
  if (!seg) return;
  for (const b of seg.querySelectorAll('button')) {
    b.addEventListener('click', () => {
      for (const o of seg.querySelectorAll('button')) o.setAttribute('aria-selected', o === b ? 'true' : 'false');
      fn(b);
    });
  }
}

// A proof-test record, added to the design.
function addProofRecord() {
  const t = $('pr-p').value.trim();
  const p = t === '' ? NaN : fromDisp('pressure', Number(t));
  if (!(p > 0)) {
    say('Enter the pressure held.');
    return;
  }
  if (S.design.revision == null) {
    say('Save the case first, so the test records which revision was proofed.');
    return;
  }
  const hold = Number($('pr-hold') ? $('pr-hold').value : NaN);
  (S.design.proofs = S.design.proofs || []).push({
    revision: S.design.revision,
    date: $('pr-date') ? $('pr-date').value : '',
    pressure: p,
    hold_s: Number.isFinite(hold) ? hold : 0,
    passed: $('pr-pass') ? $('pr-pass').value === 'true' : false,
    notes: $('pr-notes') ? $('pr-notes').value : '',
  });
  if ($('pr-notes')) $('pr-notes').value = '';
  changed();
}

// The result and exchange pages laid out as steps, once their bars and facts
// are in the page: [variable, bar, prefix, label, open, words, facts, onopen].
const STEP_PAGES = [
  ['heatSteps', 'heat-stepbar', 'heat-step', 'The two parts of the Heat page', [1, 2], 'heat', 'heatStepFacts', 'renderHeat'],
  ['failureSteps', 'failure-stepbar', 'failure-step', 'The five parts of the Failure page', [1, 2, 3, 4, 5], 'failure', 'failureStepFacts', 'renderFailure'],
  ['partsSteps', 'parts-stepbar', 'parts-step', 'The four parts of the Parts and BOM page', [1, 2, 3], 'parts', 'partsStepFacts', null],
  ['requestSteps', 'request-stepbar', 'request-step', "The three steps from Granulon's request to a case to build", [1, 3], 'request', 'requestStepFacts', null],
  ['proofSteps', 'proof-stepbar', 'proof-step', "The four steps to a proof-tested case, and Quellbank's firings of it", [1, 3], 'proof', 'proofStepFacts', null],
  ['linkSteps', 'link-stepbar', 'link-step', "The five steps from a Granulon motor to Granulon's answer", [1, 2, 4], 'link', 'linkStepFacts', null],
];

function layOutSteps() {
  const made = {};
  for (const [name, bar, prefix, label, open, words, facts, onopen] of STEP_PAGES) {
    if (!$(bar) || typeof globalThis[facts] !== 'function' || typeof KfSteps === 'undefined') continue;
    made[name] = KfSteps.page({
      bar,
      prefix,
      label,
      open,
      read: () => StepWords[words](globalThis[facts]()),
      onopen: onopen ? () => hook(onopen) : undefined,
    });
  }
  heatSteps = made.heatSteps || null;
  failureSteps = made.failureSteps || null;
  partsSteps = made.partsSteps || null;
  requestSteps = made.requestSteps || null;
  proofSteps = made.proofSteps || null;
  linkSteps = made.linkSteps || null;
}

// Starts the 3-D view once, whether its module is ready before or after us.
function startViewer() {
  const start = () => {
    if (!$('case-3d') || !window.CaseViewer) return;
    window.CaseViewer.init($('case-3d'));
    hook('renderCase3d', true);
  };
  if (window.CaseViewer) start();
  else window.addEventListener('case-viewer-ready', start, { once: true });
}

// The file controls and the other controls the frame wires at start.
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
  on('btn-proof-add', 'click', addProofRecord);
  on('btn-loads-refresh', 'click', () => {
    hook('renderLink');
    hook('renderRequests');
    recheckLink();
  });
  on('rq-again', 'click', () => {
    if (S.request) hook('openRequest', S.request.id, hook('rqWants'));
  });
  for (const [id, which] of [['btn-open-caseloads', 'caseloads'], ['btn-open-shared', 'shared'], ['btn-open-cases', 'cases']]) {
    on(id, 'click', () => invoke('open_folder', { which }).catch(alertBox));
  }
  on('link-save', 'click', () => save(false));
  on('proof-save', 'click', () => save(false));
  for (const id of ['export-units', 'export-qty', 'export-finish']) on(id, 'change', () => hook('renderResultSteps'));
  onSeg('case-mode', (b) => {
    caseMode = b.dataset.mode;
    hook('renderCase3d', true);
  });
  onSeg('stress-at', (b) => hook('setStressAt', b.dataset.at));
  on('stress-p', 'input', () => hook('setStressAt', 'custom', ((hook('stressPMax') || 1) * Number($('stress-p').value)) / 1000));
  on('stress-temp', 'change', () => {
    const kind = (S.stressAt && S.stressAt.kind) || 'meop';
    hook('setStressAt', kind === 'meop' || kind === 'proof' ? 'custom' : kind, hook('stressP'), $('stress-temp').value === 'hot');
  });
  onSeg('fail-temp', (b) => {
    S.failHot = b.dataset.t === 'hot';
    hook('renderFailure');
  });
  on('stress-cut', 'change', () => hook('drawStress'));
  onSeg('checks-filter', (b) => {
    S.checksFilter = b.dataset.f;
    hook('renderChecks');
  });
  startViewer();
  layOutSteps();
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

// ------------------------------------------------------------------ start

function switchUnits() {
  const loose = [['pr-p', 'pressure'], ['fit-spacer', 'len'], ['fit-grain', 'len'], ['rq-spacer', 'len']];
  const held = loose.map(([id, kind]) => {
    const f = $(id);
    const t = f ? f.value.trim() : '';
    const x = t === '' ? NaN : Number(t);
    return Number.isFinite(x) ? fromDisp(kind, x) : null;
  });
  unitSystem = $('unit-system').value === 'si' ? 'si' : 'imperial';
  loose.forEach(([id, kind], i) => {
    if (held[i] != null) setInput($(id), kind, held[i]);
  });
  try {
    localStorage.setItem('vessora-units', unitSystem);
  } catch (e) {
    // kept for this run only
  }
  labelUnits();
  renderAll();
  hook('renderClosureCards');
  if ($('view-request') && !$('view-request').hidden) hook('renderRequest');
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

// One entry per reference size, its case lengths in a select.
function fillReferences(rows) {
  const groups = new Map();
  for (const row of rows) {
    if (!groups.has(row[1])) groups.set(row[1], []);
    groups.get(row[1]).push(row);
  }
  $('new-refs').replaceChildren(
    ...[...groups].map(([size, group]) => {
      const about = el('div', { class: 'muted small' }, group[0][3]);
      const pick = el('select', {
        title: "The case length, by the maker's name for it.",
        onchange: () => {
          const row = group.find((r) => r[0] === pick.value);
          about.textContent = row ? row[3] : '';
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

function onWindowFocus() {
  hook('checkRequests');
  const v = currentView();
  if (v === 'link') {
    hook('renderLink');
    hook('renderRequests');
  }
  if (v === 'proof') hook('renderFirings');
  recheckLink();
}

// The start of the page. A failed step ends it with its sentence in the
// error line; what was wired before it keeps working.
async function init() {
  invoke('set_dirty', { dirty: false }).catch(() => {});
  $('unit-system').value = unitSystem;
  if ($('export-units')) $('export-units').value = unitSystem;
  // The help document is the only markup the page inserts.
  $('help-body').innerHTML = typeof HELP_HTML === 'string' ? HELP_HTML : '';
  for (const b of document.querySelectorAll('button.nav[data-view]')) b.addEventListener('click', () => showView(b.dataset.view));
  document.addEventListener('click', onPageClick);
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
    // A design editor that cannot wire itself ends start-up here, like a
    // failed command.
    if (typeof globalThis.bindDesign === 'function') globalThis.bindDesign();
    bindFiles();
    bindUpdates();
    labelUnits();
    listen('close-requested', onCloseRequested).catch(() => {});
    document.addEventListener('focusout', (ev) => {
      const grid = ev.target instanceof Element ? ev.target.closest('.closure-grid') : null;
      if (!grid) return;
      setTimeout(() => {
        if (S.cardsStale && !grid.contains(document.activeElement)) hook('renderClosureCards');
      }, 0);
    });
    S.design = await invoke('template', { preset: '54mm', hardware: 'imperial' });
    setDirty(false);
    await run();
    hook('checkRequests');
    window.addEventListener('focus', onWindowFocus);
    listen('vessora-link', () => hook('followLink')).catch(() => {});
    hook('followLink');
  } catch (e) {
    if (e instanceof Error) console.error(e);
    showError(errText(e));
  }
}

document.addEventListener('DOMContentLoaded', init);

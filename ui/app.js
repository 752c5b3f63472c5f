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

// The case view's mode ("side", "3d", "cut", "stress"): the case-mode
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

// Binds a number field: an empty value (cleared) gives the setter none; text
// the web view reads as no number ("abc", "1e999", a lone minus) is refused
// with the error line, and the design is as the field found it when it took
// the focus; any other value goes to the setter in SI. Then the change
// notice. Typing back the value the field showed when it took the focus puts
// the design back as it was then: a value read back changes nothing (a stock
// tube keeps its stock).
function bindNum(id, kind, get, set) {
  const f = $(id);
  if (!f) throw new Error('bindNum: no field ' + id);
  f.dataset.unit = kind || '';
  bound.set(f, { kind: kind || null, get });
  let before = null;
  f.addEventListener('focus', () => {
    before = S.design
      ? { text: f.value.trim(), design: S.design, copy: structuredClone(S.design), edits: S.edits || 0, dirty: S.dirty, undo: S.undo }
      : null;
  });
  f.addEventListener('input', () => {
    if (refusedNumber(f)) {
      // Keys on the way to it ("1e9" of "1e999") went in as numbers: the
      // refused text drops what this typing changed.
      if (before && before.design === S.design && (S.edits || 0) !== before.edits) {
        putBack(before);
        before.edits = S.edits;
      }
      return;
    }
    const t = f.value.trim();
    const x = t === '' ? null : Number(t);
    if (x !== null && !Number.isFinite(x)) return;
    if (before && before.design === S.design && (x === null ? before.text === '' : before.text !== '' && x === Number(before.text))) {
      if ((S.edits || 0) !== before.edits) {
        putBack(before);
        before.edits = S.edits;
      }
      return;
    }
    noteEdited(f);
    set(x === null ? null : kind ? fromDisp(kind, x) : x);
    changed();
  });
}

// Puts the design back as a field's typing found it, and analyses it again.
function putBack(before) {
  const d = S.design;
  for (const k of Object.keys(d)) delete d[k];
  Object.assign(d, structuredClone(before.copy));
  changed();
  S.undo = before.undo;
  if (!before.dirty) setDirty(false);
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
  saidMessage = false;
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

// A message said on the status line stays there, over the analysis's own
// "Checking…", until the next message or the next edit.
let saidMessage = false;

// The analysis's own words on the status line, unless a message holds it.
function loopStatus(text) {
  if (!saidMessage) setStatus(text);
}

function showError(text) {
  const e = $('error');
  e.textContent = text;
  e.hidden = false;
}

// ------------------------------------------------------------------ problems

// What keeps the results on screen from being of the design on screen: the
// sentence of the last pass when it failed, and a number field holding text
// that is no number. The results stay, marked as the last design's that
// could be analysed, with the fields to check named.
let failure = null;
let refusedField = null;
// The fields edited since the answer on screen, by name.
const editedSince = new Set();

// A field's name as its label shows it, with its closure card's name.
function fieldName(f) {
  const label = f.closest('label');
  let first = label ? label.firstChild : null;
  if (first && first.nodeType === Node.ELEMENT_NODE && first !== f) first = first.firstChild;
  let name = first && first.nodeType === Node.TEXT_NODE ? first.textContent.trim() : '';
  if (!name) name = f.getAttribute('aria-label') || f.id || 'a field';
  const card = f.closest('.closure-card');
  const head = card ? card.querySelector('h3') : null;
  return head ? head.textContent.trim() + ': ' + name : name;
}

function noteEdited(f) {
  editedSince.add(fieldName(f));
}

// Refuses a number field whose text the web view reads as no number: true
// when refused. A field that holds a number again lifts its refusal.
function refusedNumber(f) {
  if (f.validity && f.validity.badInput) {
    refusedField = f;
    showProblems();
    return true;
  }
  if (refusedField === f) {
    refusedField = null;
    showProblems();
  }
  return false;
}

// The error line and the note over results of an older design.
function showProblems() {
  if (refusedField && !(refusedField.isConnected && refusedField.validity.badInput)) refusedField = null;
  const text = refusedField ? fieldName(refusedField) + ' is not a number.' : failure;
  const e = $('error');
  if (text) showError(text);
  else e.hidden = true;
  const stale = !!text && S.view != null;
  document.body.classList.toggle('stale-results', stale);
  const note = $('stale-note');
  if (!note) return;
  note.hidden = !stale;
  const names = refusedField ? [fieldName(refusedField)] : [...editedSince];
  note.textContent = stale
    ? 'The results shown are of the last design that could be analysed, not of the one on screen.' +
      (names.length ? ' Check ' + names.join(', ') + '.' : '')
    : '';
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
        loopStatus('Checking…');
        const design = structuredClone(S.design);
        const loads = S.loads;
        const basis = { design: S.design, edits: S.edits || 0, loads };
        let answer;
        let failed = null;
        mark('vessora-call');
        try {
          answer = await invoke('analyze_case', { design, loads });
        } catch (e) {
          failed = errText(e);
        }
        if (seq !== S.seq || again) continue;
        loopStatus('');
        if (failed !== null) {
          failure = failed;
          showProblems();
          continue;
        }
        S.view = answer;
        S.viewDesign = design;
        S.viewLoads = loads;
        viewBasis = basis;
        mark('vessora-taken');
        failure = null;
        editedSince.clear();
        renderAll();
        showProblems();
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
  saidMessage = !!text;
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
  editedSince.clear();
  for (const id of ['pr-p', 'pr-notes']) if ($(id)) $(id).value = '';
  for (const id of ['fit-notes', 'export-result', 'send-result']) if ($(id)) $(id).replaceChildren();
  hook('forgetCaseExchange');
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
  if (S.view && unprovable(S.view.analysis)) {
    say('This case is rated 0, so it cannot be proof tested: change the design until every part holds pressure.');
    return;
  }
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
  hook('bindProofParts');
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
  fillReferences(referenceRows);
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

// ================================================================== the Heat and Failure pages
//
// Both draw from the analysis on screen alone; every chart goes through
// lineChart (chart.js). A part with nothing to draw for the answer on screen
// is emptied, so no number of an earlier answer stands beside this one's.

// Refreshes the step bars of the result pages that are laid out.
function renderResultSteps() {
  if (!S.view) return;
  for (const s of [heatSteps, failureSteps, partsSteps]) if (s) s.refresh();
}

function heatStepFacts() {
  const a = analysis();
  const h = a && a.heat;
  if (!h) return { none: true, wall: '', limit: '' };
  return { none: false, wall: fqu('temp', h.tube_trace.peak), limit: fqu('temp', h.limit) };
}

// The chosen entry's text of a list of the Parts page, empty without it.
function chosenText(id) {
  const s = $(id);
  return s && s.selectedOptions && s.selectedOptions[0] ? s.selectedOptions[0].textContent : '';
}

function partsStepFacts() {
  const q = $('export-qty');
  return {
    units: chosenText('export-units'),
    quantity: q ? q.value : '',
    finish: chosenText('export-finish'),
    lines: S.view && S.view.bom ? S.view.bom.length : 0,
    parts: S.view && S.view.parts ? S.view.parts.length : 0,
  };
}

// Empties the named parts of a page.
function clearParts(...ids) {
  for (const id of ids) {
    const e = $(id);
    if (e) e.replaceChildren();
  }
}

// Chart formatters: a fixed number of decimals.
function decimals(d) {
  return (x) => fmt(x, d);
}

// A level line across [x0, x1] at y, or nothing without a range.
function levelSeries(name, color, y, x0, x1) {
  return { name, color, dash: '2 3', points: [[x0, y], [x1, y]] };
}

function renderHeat() {
  const a = analysis();
  if (!a || !$('heat-summary')) return;
  renderResultSteps();
  const h = a.heat;
  const summary = $('heat-summary');
  if (!h) {
    summary.replaceChildren('No heat analysis: check the loads.');
    clearParts('heat-stations', 'heat-trace', 'strength-note', 'strength-chart', 'strength-sources', 'closure-heat', 'closure-trace');
    return;
  }
  const T = (k) => toDisp('temp', k);
  const tu = U('temp').u;
  const lu = U('len').u;
  const tr = h.tube_trace;
  summary.replaceChildren(
    h.source + '. Worst station peaks at ' + fqu('temp', tr.peak) + ' ' + fmt(tr.peak_t, 1) + ' s after ignition (burnout at ' +
      fmt(h.burn_end, 2) + ' s). ' +
      (h.liner_needed != null ? 'A ' + fqu('len', h.liner_needed) + ' liner would just hold the ' + fqu('temp', h.limit) + ' limit.' : 'No liner up to 15 mm holds the limit.'),
    ...(h.notes || []).map((n) => el('div', { class: n.includes('chars through') ? 'warn small' : 'small' }, n)));

  const st = h.stations || [];
  const few = st.length < 3;
  const along = [
    { name: 'Wall peak', color: 'var(--series-2)', marks: few, points: st.map((s) => [toDisp('len', s.z), T(s.peak)]) },
    { name: 'Outside surface peak', color: 'var(--series-1)', dash: '5 3', marks: few, points: st.map((s) => [toDisp('len', s.z), T(s.outer_peak)]) },
  ];
  if (st.length) along.push(levelSeries('Limit', 'var(--series-3)', T(h.limit), 0, toDisp('len', a.design.tube.length)));
  lineChart($('heat-stations'), {
    height: 280, series: along, xLabel: 'Distance from the head end (' + lu + ')', fmtX: decimals(1),
    yLabel: 'Temperature (' + tu + ')', fmtY: decimals(0),
  });

  const t = tr.t || [];
  const trace = [
    { name: 'Hottest metal', color: 'var(--series-2)', points: t.map((x, i) => [x, T(tr.metal_max[i])]) },
    { name: 'Outside surface', color: 'var(--series-1)', dash: '5 3', points: t.map((x, i) => [x, T(tr.outer[i])]) },
  ];
  if (t.length) trace.push(levelSeries('Limit', 'var(--series-3)', T(h.limit), 0, t[t.length - 1]));
  lineChart($('heat-trace'), {
    height: 280, series: trace, xLabel: 'Time after ignition (s)', fmtX: decimals(1),
    yLabel: 'Temperature (' + tu + ')', fmtY: decimals(0), band: { from: 0, to: h.burn_end, label: 'burn' },
  });

  drawStrength(a, h);

  const tiles = $('closure-heat');
  const behind = (end) => {
    const ins = a.design[end] && a.design[end].insulation;
    return ins ? 'behind ' + fqu('len', ins.thickness) + ' ' + matName(ins.material).toLowerCase() : 'bare face';
  };
  tiles.replaceChildren(
    tile('Forward closure peak', fq('temp', h.forward.peak), tu, behind('forward')),
    tile('Aft closure peak', fq('temp', h.aft.peak), tu, behind('aft')));
  const closure = (name, color, c) => ({ name, color, points: (c.t || []).map((x, i) => [x, T(c.metal_max[i])]) });
  lineChart($('closure-trace'), {
    height: 220, series: [closure('Forward', 'var(--series-1)', h.forward), closure('Aft', 'var(--series-2)', h.aft)],
    xLabel: 'Time after ignition (s)', fmtX: decimals(1), yLabel: 'Closure metal (' + tu + ')', fmtY: decimals(0),
  });
}

// Strength against temperature: the tube material's published derating, or
// for a wound tube the resin's loss of strength towards its glass transition.
function drawStrength(a, h) {
  const tube = a.design.tube;
  const m = mat(tube.material);
  const d = m && m.derate && m.derate[0];
  const tu = U('temp').u;
  const fromC = (c) => toDisp('temp', c + 273.15);
  let series = null;
  let note = '';
  if (d) {
    series = [
      { name: 'Ultimate (Ftu)', color: 'var(--series-2)', points: d.t_c.map((c, i) => [fromC(c), d.ftu_pct[i]]) },
      { name: 'Yield (Fty)', color: 'var(--series-1)', points: d.t_c.map((c, i) => [fromC(c), d.fty_pct[i]]) },
    ];
    note = m.name + ', after ' + d.exposure_h + ' h at temperature (the shortest exposure published; a burn is seconds, so this errs safe). ' + (m.temp_limit_basis || '');
  } else if (m && tube.winding) {
    const tg = tube.winding.tg_c;
    const fibre = [];
    const matrix = [];
    if (tg > 24) {
      const step = Math.max(1, (tg - 24) / 40);
      for (let k = 0, c = 24; c <= tg + 1e-9; c = 24 + ++k * step) {
        fibre.push([fromC(c), 100 * (1 - 0.15 * Math.min(1, Math.max(0, (c - 24) / (tg - 24))))]);
        matrix.push([fromC(c), 100 * Math.sqrt(Math.max(0, tg - c) / (tg - 24))]);
      }
    }
    series = [
      { name: 'Fibre-dominated (Xt, E1)', color: 'var(--series-2)', points: fibre },
      { name: 'Matrix-dominated (Yt, S12, bearing, weep)', color: 'var(--series-1)', points: matrix },
    ];
    note = m.name + ' in a resin of Tg ' + fqu('temp', tg + 273.15) + '. Matrix-dominated strength falls as √((Tg − T)/(Tg − T0)) (NASA TM-83320); fibre-dominated strength loses up to 15% approaching Tg (IM7/8552 keeps 88% of Xt at 121 °C wet; S2/SP381 85% at 82 °C). The service limit is Tg less 28 °C (MIL-HDBK-17-1F §2.2.8).';
  }
  if (!series) {
    clearParts('strength-note', 'strength-chart', 'strength-sources');
    return;
  }
  $('strength-note').replaceChildren(note);
  lineChart($('strength-chart'), {
    height: 280, series, xLabel: 'Temperature (' + tu + ')', fmtX: decimals(0), yLabel: '% of room-temperature strength',
    fmtY: decimals(0), yZero: true, marker: { x: toDisp('temp', h.limit), label: 'limit' },
  });
  $('strength-sources').replaceChildren(
    ...(m.sources || []).map((s) => el('div', {}, s.what + ': ' + s.cite)),
    ...(m.notes ? [].concat(m.notes) : []).map((n) => el('div', {}, n)));
}

// ------------------------------------------------------------------ the Failure page

function partShort(part) {
  return String(part == null ? '' : part).replace('Forward closure', 'Fwd').replace('Aft closure', 'Aft');
}

// Pressure ticks: whole numbers without decimals, others with one.
function tickFmt(x) {
  return fmt(x, Math.abs(x - Math.round(x)) < 1e-6 ? 0 : 1);
}

// A quantity with its unit, or "–" without one.
function qu(kind, v) {
  return typeof v === 'number' && Number.isFinite(v) ? fqu(kind, v) : '–';
}

function modeP(m, stage, hot) {
  const v = m[stage + (hot ? '_hot' : '_cold')];
  return typeof v === 'number' && Number.isFinite(v) ? v : null;
}

// The modes at the chosen temperature, lowest failure first (a stable sort).
function rankedModes(f, hot) {
  const rank = (m) => modeP(m, 'break', hot) ?? modeP(m, 'yield', hot) ?? Infinity;
  return f.modes.map((m, i) => [rank(m), i, m]).sort((a, b) => a[0] - b[0] || a[1] - b[1]).map((x) => x[2]);
}

function failureStepFacts() {
  const a = analysis();
  const f = a && a.failure;
  const hot = !!S.failHot;
  const burst = f ? (hot ? f.burst_hot : f.burst_cold) : null;
  return {
    has: !!burst,
    part: burst ? burst.part : '',
    name: burst ? burst.name : '',
    pressure: burst ? qu('pressure', burst.pressure) : '',
    hot,
    modes: f ? f.modes.length : 0,
    notes: f ? (f.notes || []).length : 0,
  };
}

function renderFailure() {
  const a = analysis();
  const f = a && a.failure;
  if (!f || !$('fail-verdict')) return;
  if (!f.hot) S.failHot = false;
  const hot = !!S.failHot;
  renderResultSteps();
  const seg = $('fail-temp');
  for (const b of seg.querySelectorAll('button')) {
    if (b.dataset.t === 'hot') b.disabled = !f.hot;
    b.setAttribute('aria-selected', String((b.dataset.t === 'hot') === hot));
  }
  const burst = hot ? f.burst_hot : f.burst_cold;
  const firstYield = hot ? f.yield_hot : f.yield_cold;
  const leak = hot ? f.leak_hot : f.leak_cold;
  const modes = rankedModes(f, hot);
  const proof = a.proof ? a.proof.pressure : null;
  const lc = (s) => String(s == null ? '' : s).toLowerCase();

  const verdict = [];
  if (burst) {
    verdict.push(el('div', { class: 'fail-head' },
      'Most likely to fail first: ' + lc(burst.part) + ', ' + lc(burst.name) + ', at about ' + qu('pressure', burst.pressure),
      el('span', { class: 'muted' }, ' (' + fmt(burst.pressure / a.meop, 1) + "× the motor's MEOP, " + (hot ? 'hot' : 'cold') + ').')));
    if (burst.consequence) verdict.push(el('div', {}, burst.consequence));
    const next = modes.find((m) => !m.leak && m.key !== burst.key && modeP(m, 'break', hot) != null &&
      !(m.name === burst.name && Math.abs(modeP(m, 'break', hot) - burst.pressure) <= 1));
    if (next) {
      const r = modeP(next, 'break', hot) / burst.pressure;
      verdict.push(el('div', { class: 'muted' }, 'Next: ' + lc(next.part) + ', ' + lc(next.name) + ', at ' + qu('pressure', modeP(next, 'break', hot)) +
        ' (' + fmt(100 * (r - 1), 0) + '% higher).' + (r < 1.05 ? ' Close behind: either could go first.' : '')));
    }
    if (leak) {
      verdict.push(el('div', { class: 'fail-leak' }, 'Seal: the ' + lc(leak.part) + " O-ring passes Parker's extrusion limit at " + qu('pressure', leak.pressure) +
        ', below the break. A warning, not a predicted leak: the limit is set for 100,000 cycles.'));
    }
  } else {
    verdict.push(el('div', { class: 'muted' }, 'Nothing that depends on pressure limits this case.'));
  }
  if (f.governs && f.governs.why) verdict.push(el('div', { class: 'fail-why' }, f.governs.why));
  if (f.rated_unverified && f.rated_unverified.length) {
    verdict.push(el('div', { class: 'warn small' }, 'The rating is not a verified number: it rests on ' + f.rated_unverified.join('; ') + '.'));
  }
  if (f.burst_unverified && f.burst_unverified.length) {
    verdict.push(el('div', { class: 'warn small' }, 'The predicted failure rests on ' + f.burst_unverified.join('; ') + '.'));
  }
  if (a.proof && a.proof.below_meop) {
    verdict.push(el('div', { class: 'warn small' }, 'Proof ' + qu('pressure', proof) + ' (' + proofWords(a) + ') is below the MEOP (' + meopWords(a) +
      '): a proof at this pressure does not show that the case holds what the motor makes.'));
  }
  verdict.push(...fallbackLines(a), meopLines(a));
  if (hot && f.hot_basis) verdict.push(el('div', { class: 'muted small' }, 'Hot: ' + f.hot_basis));
  $('fail-verdict').replaceChildren(...verdict.filter(Boolean));

  const pu = U('pressure').u;
  const ratio = (x, y) => (x != null && y ? fmt(x / y, 2) + '×' : '–');
  const who = (r) => (r ? partShort(r.part) + ': ' + r.name : '');
  const bp = burst ? burst.pressure : null;
  const yp = firstYield ? firstYield.pressure : null;
  const g = f.governs;
  const ratedUnverified = f.rated_unverified && f.rated_unverified.length > 0;
  const tiles = [
    tile('Predicted failure', fq('pressure', bp), pu, who(burst), 'fail-bad'),
    tile('Rated', fq('pressure', a.rating ? a.rating.meop : null), pu,
      g ? partShort(g.part) + ': ' + g.name + ' (' + g.stage + ') at ' + qu('temp', g.rating_t) + ' ÷ ' + fmt(g.factor, 2) + (ratedUnverified ? '; unverified' : '') : '',
      ratedUnverified ? 'unverified' : null),
    tile('First yield', fq('pressure', yp), pu, who(firstYield)),
    tile('Failure ÷ MEOP', ratio(bp, a.meop), null, 'MEOP ' + qu('pressure', a.meop)),
    tile('Failure ÷ proof', ratio(bp, proof), null, 'proof ' + qu('pressure', proof)),
    tile('First yield ÷ proof', ratio(yp, proof), null, yp != null && proof != null && yp < proof ? 'the proof would yield it' : 'no yield at proof'),
  ];
  if (f.burst_cold && f.burst_hot) {
    tiles.push(hot
      ? tile('Cold failure', fq('pressure', f.burst_cold.pressure), pu, 'at 20 °C')
      : tile('Hot failure', fq('pressure', f.burst_hot.pressure), pu, 'hottest while under pressure'));
  }
  $('fail-tiles').replaceChildren(...tiles);

  drawLadder(a, f, modes, burst, hot);
  drawFailTable(a, f, modes);
  drawRamp(a, f, burst);
  renderFailureHoles();
  $('fail-notes').replaceChildren(...(f.notes || []).map((n) => el('li', {}, n)));
}

// The ladder: one bar per failure mode on a common pressure scale.
function drawLadder(a, f, modes, burst, hot) {
  const box = $('fail-ladder');
  const rows = S.failAll ? modes : modes.slice(0, 12);
  if (rows.length === 0) {
    box.replaceChildren();
    return;
  }
  const W = Math.max(520, box.clientWidth || 900);
  const labW = Math.min(330, Math.round(0.36 * W));
  const H = 50 + 26 * rows.length + 30;
  const x0 = labW + 10;
  const x1 = W - 104;
  const proof = a.proof ? a.proof.pressure : 0;
  const ref = Math.max(burst ? burst.pressure : 0, proof || 0, a.meop || 0);
  const raw = 1.4 * ref;
  const mag = Math.pow(10, Math.floor(Math.log10(raw)));
  const xMax = [1, 1.5, 2, 2.5, 3, 4, 5, 6, 8, 10].map((k) => k * mag).find((v) => v >= raw) || 10 * mag;
  const X = (p) => x0 + ((x1 - x0) * Math.min(p, xMax)) / xMax;
  const svg = svgEl('svg', { viewBox: `0 0 ${W} ${H}`, width: '100%', role: 'img', 'aria-label': 'Failure pressure of each part' });
  const text = (parent, x, y, t, attrs) => {
    const e = svgEl('text', { x, y, ...attrs });
    e.textContent = t;
    parent.append(e);
    return e;
  };

  const top = toDisp('pressure', xMax);
  const mag5 = Math.pow(10, Math.floor(Math.log10(top / 5)));
  const step = [1, 2, 2.5, 5, 10].map((k) => k * mag5).find((s) => s >= top / 5);
  for (let k = 0; k * step <= top * (1 + 1e-9); k++) {
    const x = X(fromDisp('pressure', k * step));
    svg.append(svgEl('line', { class: 'grid', x1: x, x2: x, y1: 44, y2: H - 24 }));
    text(svg, x, H - 8, fmt(k * step, 0), { class: 'tick', 'text-anchor': 'middle' });
  }
  text(svg, x1 + 8, H - 8, U('pressure').u, { class: 'tick' });

  const refs = [
    ['MEOP', a.meop, 'fl-ref', null],
    ['rated', a.rating ? a.rating.meop : null, 'fl-ref dotted', '2 3'],
    ['proof', proof, 'fl-ref dashed', '6 4'],
  ].filter((r) => r[1] > 0 && r[1] <= xMax).sort((p, q) => p[1] - q[1]);
  refs.forEach(([name, p, cls, dash], n) => {
    const x = X(p);
    const line = svgEl('line', { class: cls, x1: x, x2: x, y1: 14 + 12 * n, y2: H - 24, 'stroke-width': 1.2 });
    if (dash) line.setAttribute('stroke-dasharray', dash);
    svg.append(line);
    text(svg, x + 4, 12 + 12 * n, name + ' ' + fq('pressure', p), { class: 'tick fl-ref-label' });
  });

  const pMax = hook('stressPMax');
  rows.forEach((m, i) => {
    const y = 50 + 26 * i + 13;
    const yp = modeP(m, 'yield', hot);
    const br = modeP(m, 'break', hot);
    const p = br ?? yp;
    const first = burst && m.key === burst.key && !m.leak;
    const rated = !!m.sets_rating;
    const unverified = m.unverified && m.unverified.length > 0;
    const g = svgEl('g', { class: 'fl-rowg', role: 'button', tabindex: 0 });
    const tip = [m.part + ': ' + m.name, m.consequence || ''];
    let line = '';
    if (yp != null) line += 'Starts to yield at ' + qu('pressure', yp) + '. ';
    if (br != null) line += (m.leak ? 'Seal limit' : m.allowable_only ? "Maker's rated load" : 'Breaks') + ' at ' + qu('pressure', br) + '.';
    tip.push(line.trim());
    if (m.allowable != null) tip.push('Allowable in the rating: ' + qu('pressure', m.allowable) + '.');
    if (rated) tip.push('This row sets the rating.');
    if (unverified) tip.push('Unverified: ' + m.unverified.join('; '));
    tip.push('Click to see the stress map at this pressure; the table below has every input.');
    const title = svgEl('title', {});
    title.textContent = tip.join('\n');
    g.append(title);
    g.append(svgEl('rect', { class: 'fl-hit', x: 0, y: y - 13, width: W, height: 26 }));
    if (rated) g.append(svgEl('rect', { class: 'fl-rated-row', x: 1, y: y - 12, width: W - 2, height: 24 }));
    text(g, labW, y + 4, (rated ? '▶ sets rated · ' : '') + (unverified ? '⚠ ' : '') + partShort(m.part) + ': ' + m.name,
      { class: 'fl-label' + (first ? ' first' : '') + (rated ? ' rated' : ''), 'text-anchor': 'end' });
    g.append(svgEl('line', { class: 'fl-track', x1: x0, x2: x1, y1: y, y2: y }));
    if (m.leak) {
      if (br != null) {
        g.append(svgEl('line', { class: 'fl-seal-line', x1: x0, x2: X(br), y1: y, y2: y, 'stroke-width': 2 }));
        if (br <= xMax) {
          const c = X(br);
          g.append(svgEl('polygon', { class: 'fl-seal', points: `${c - 7},${y} ${c},${y - 7} ${c + 7},${y} ${c},${y + 7}` }));
        }
      }
    } else {
      const end = yp ?? br;
      if (end != null) g.append(svgEl('rect', { class: 'fl-elastic', x: x0, y: y - 5, width: Math.max(0, X(end) - x0), height: 10, rx: 2 }));
      if (yp != null && yp < xMax) {
        const a0 = X(yp);
        const a1 = br != null ? X(br) : x1;
        g.append(svgEl('rect', { class: 'fl-plastic' + (br == null ? ' pale' : ''), x: a0, y: y - 7, width: Math.max(2, a1 - a0), height: 14, rx: 2 }));
      }
      if (br != null && br <= xMax) g.append(svgEl('rect', { class: 'fl-break' + (first ? ' first' : ''), x: X(br) - 2, y: y - 10, width: 4, height: 20 }));
    }
    if (p != null && p > xMax) g.append(svgEl('polyline', { class: 'fl-chevron', points: `${x1 - 8},${y - 6} ${x1},${y} ${x1 - 8},${y + 6}` }));
    text(g, x1 + 10, y + 4, p == null ? '–' : fq('pressure', p) + (br == null ? ' yields' : ''), { class: 'fl-value' + (first ? ' first' : '') });
    const go = () => {
      if (p == null) return;
      stressAtPressure(typeof pMax === 'number' && Number.isFinite(pMax) ? Math.min(p, pMax) : p);
    };
    g.addEventListener('click', go);
    g.addEventListener('keydown', (ev) => {
      if (ev.key !== 'Enter' && ev.key !== ' ') return;
      ev.preventDefault();
      go();
    });
    svg.append(g);
  });

  const sw = (cls) => el('span', { class: 'fl-key ' + cls });
  const key = el('div', { class: 'fl-keyline small muted' },
    sw('k-elastic'), ' elastic ', sw('k-plastic'), ' yielding ', sw('k-break'), ' breaks ', sw('k-seal'), ' seal limit ', sw('k-rated'), ' sets the rating · ⚠ unverified');
  const parts = [svg, key];
  if (modes.length > 12) {
    parts.push(el('button', {
      class: 'small', type: 'button', title: 'Show every failure mode, or only the lowest 12.',
      onclick: () => {
        S.failAll = !S.failAll;
        renderFailure();
      },
    }, S.failAll ? 'Show the first 12' : 'Show all ' + modes.length));
  }
  box.replaceChildren(...parts);
}

// Shows the Design page's stress map at pressure p.
function stressAtPressure(p) {
  showView('design');
  if (caseMode !== 'stress') {
    const b = document.querySelector('#case-mode [data-mode="stress"]');
    if (b) b.click();
  }
  hook('setStressAt', 'custom', p, !!S.failHot);
  const view = $('case-3d');
  if (view && view.scrollIntoView) view.scrollIntoView({ block: 'nearest', behavior: 'smooth' });
}

// The name of a stage's design factor.
function factorName(f, stage, label) {
  if (label === 'Yield' && Math.abs(stage.factor - f.df_y) <= 1e-9) return 'yield factor';
  if (Math.abs(stage.factor - f.df_u) <= 1e-9) return 'ultimate factor';
  if (stage.factor === 1) return 'no factor';
  return 'factor';
}

function ksi(v) {
  return typeof v === 'number' && Number.isFinite(v) ? fmt(v / 6894757.293, 1) + ' ksi' : '–';
}

// The table: every check the rating takes the least of, in rank order, each
// opening to its formula, inputs and strengths.
function drawFailTable(a, f, modes) {
  const rt = f.rate_t && f.rate_t.tube != null ? f.rate_t.tube : null;
  const P = (v) => qu('pressure', v);
  const cells = (...c) => c.map((v, i) => el('span', { class: i ? 'ft-num' : 'ft-name' }, v));
  const head = el('div', { class: 'ft-row ft-head' },
    el('span', { class: 'ft-name' }, 'Check'),
    el('span', { class: 'ft-num', title: 'Where it breaks (or yields, for a yield-only row) at 20 °C, no factor.' }, 'Fails cold'),
    el('span', { class: 'ft-num', title: 'The same, at the hottest each part gets while the motor is under pressure.' }, 'Fails hot'),
    el('span', { class: 'ft-num', title: "At the rating's temperature (" + (rt != null ? qu('temp', rt) : 'the wall limit') + '), no factor.' }, 'At rating temp.'),
    el('span', { class: 'ft-num', title: "The failure at the rating's temperature ÷ the design factor. The rating is the least of these." }, 'Allowable'));
  // Rows the user opened stay open across answers.
  const opened = new Set([...$('fail-table').querySelectorAll('details[open]')].map((d) => d.dataset.key));
  const rows = modes.map((m) => {
    const main = m.break_stage || m.yield_stage;
    const summary = el('summary', { class: 'ft-row' + (m.sets_rating ? ' rated' : ''), title: 'Show the inputs, formula and strengths of this check.' },
      ...cells(
        [partShort(m.part) + ': ' + m.name + ' ',
          m.sets_rating ? el('span', { class: 'badge rated', title: "This row's check sets the rating." }, 'sets rated') : null,
          unverifiedBadge(m.unverified),
          m.allowable_only ? el('span', { class: 'badge', title: "The maker's rated load, with its own safety factor in it: an allowable, not a failure estimate." }, "maker's rating") : null],
        P(m.break_cold ?? m.yield_cold), P(m.break_hot ?? m.yield_hot), P(main ? main.at_rating_t : null), P(m.allowable)));
    // A row's body is built when it is first opened: most never are.
    const build = () => {
      const body = [el('div', { class: 'muted small' }, m.consequence || '')];
      for (const [label, stage] of [['Yield', m.yield_stage], [m.leak ? 'Seal limit' : 'Break', m.break_stage]]) {
        if (!stage) continue;
        body.push(el('div', { class: 'ft-stage' },
          el('b', {}, label + ': ' + stage.check_name), ' ', unverifiedBadge(stage.unverified)));
        body.push(el('div', { class: 'small ft-fails' }, 'Fails at ' + P(stage.cold) + ' cold · ' + (stage.hot != null ? P(stage.hot) + ' hot' : 'no hot case') + ' · ' +
          P(stage.at_rating_t) + ' at ' + (rt != null ? qu('temp', rt) : "the rating's temperature") + ' ÷ ' + fmt(stage.factor, 2) +
          ' (' + factorName(f, stage, label) + ') = allowable ' + P(stage.allowable)));
        if (stage.formula) body.push(el('div', { class: 'mono small' }, stage.formula));
        const trs = (stage.inputs || []).map((i) => el('tr', {}, el('td', {}, i.label), el('td', {}, i.value)));
        for (const s of stage.strengths || []) {
          let t = ksi(s.cold) + ' at ' + qu('temp', s.cold_t);
          if (s.hot != null) t += ' · ' + ksi(s.hot) + ' at ' + qu('temp', s.hot_t) + ' (hot)';
          t += ' · ' + ksi(s.rate) + ' at ' + qu('temp', s.rate_t) + ' (rating)';
          trs.push(el('tr', {}, el('td', {}, s.what), el('td', {}, t,
            el('div', { class: 'muted' }, s.material + (s.form ? ', ' + s.form : '') + '; basis ' + (s.basis || '–') + '; ' + (s.source || '')))));
        }
        if (trs.length === 0) trs.push(el('tr', {}, el('td', {}, 'How'), el('td', {}, stage.basis || '')));
        body.push(el('table', { class: 'kv small' }, trs));
        if (stage.unverified && stage.unverified.length) body.push(el('ul', { class: 'warn small' }, stage.unverified.map((u) => el('li', {}, u))));
      }
      return body;
    };
    const details = el('details', { class: 'ft-mode' + (m.sets_rating ? ' rated' : ''), 'data-key': m.key, open: opened.has(m.key) }, summary);
    details.addEventListener('toggle', () => {
      if (details.open && details.childElementCount === 1) details.append(el('div', { class: 'ft-body' }, build()));
    });
    return details;
  });
  $('fail-table').replaceChildren(head, ...rows);
}

// The share of strength each mode uses as the pressure rises, cold.
function drawRamp(a, f, burst) {
  const P = (v) => toDisp('pressure', v);
  const ps = f.ramp_p || [];
  const byKey = new Map(f.modes.map((m) => [m.key, m]));
  const sig = (r) => r.name + '|' + (r.used || []).map((u) => (typeof u === 'number' && Number.isFinite(u) ? u.toFixed(4) : 'x')).join(',');
  const seen = new Map();
  const rows = [];
  for (const r of f.ramp || []) {
    const k = sig(r);
    if (seen.has(k)) {
      seen.get(k).both = true;
      continue;
    }
    const row = { r, both: false };
    seen.set(k, row);
    rows.push(row);
  }
  const coldBreak = (row) => {
    const m = byKey.get(row.r.key);
    return m && typeof m.break_cold === 'number' ? m.break_cold : Infinity;
  };
  const shown = rows.map((row, i) => [coldBreak(row), i, row]).sort((x, y) => x[0] - y[0] || x[1] - y[1]).slice(0, 6).map((x) => x[2]);
  const colors = ['--series-2', '--series-1', '--series-3', '--series-4', '--series-5', '--series-6'];
  const series = shown.map(({ r, both }, i) => {
    const m = byKey.get(r.key);
    const s = {
      name: (both ? 'Fwd & aft' : partShort(m ? m.part : '')) + ': ' + r.name,
      color: 'var(' + colors[i] + ')',
      points: ps.map((p, j) => {
        const u = (r.used || [])[j];
        return [P(p), typeof u === 'number' && Number.isFinite(u) && u <= 1.5 ? 100 * u : null];
      }),
    };
    if (r.leak) s.dash = '4 3';
    return s;
  });
  series.push({ name: 'Failure (100%)', color: 'var(--bad)', dash: '2 3', points: [[0, 100], [ps.length ? P(ps[ps.length - 1]) : 1, 100]] });
  const markers = [{ x: P(a.meop), label: 'MEOP' }, { x: P(a.proof ? a.proof.pressure : null), label: 'proof' }];
  if (burst) markers.push({ x: P(burst.pressure), label: 'failure' });
  lineChart($('fail-ramp'), {
    height: 320, yZero: true, series, markers, xLabel: 'Chamber pressure (' + U('pressure').u + ')', fmtX: tickFmt,
    yLabel: '% of strength used', fmtY: decimals(0),
  });
}

// Permanent set of a hole row at pressure p: the metal's Ramberg–Osgood
// curve through a 2% set at bearing yield, then on to elongation × the hole
// at bearing ultimate.
// A permanent set in display units: "none" where it would read as nothing
// at the decimals shown.
function setText(v, d, unit) {
  return Math.abs(v) < 0.5 * Math.pow(10, -d) ? 'none' : fmt(v, d) + (unit ? ' ' + unit : '');
}

function holeSet(h, p) {
  if (!(h.ro_n > 0 && h.fbry > 0)) return 0;
  const r = (h.bearing_per_pa * p) / h.fbry;
  let n = h.ro_n;
  if (r > 1 && h.fbru > 1.01 * h.fbry) n = Math.log(Math.max(1.0001, (h.elongation || 0.08) / 0.02)) / Math.log(h.fbru / h.fbry);
  return 0.02 * h.hole_d * Math.pow(r, n);
}

function renderFailureHoles() {
  const a = analysis();
  const f = a && a.failure;
  const chart = $('fail-holes');
  const notes = $('fail-holes-note');
  if (!f || !chart || currentView() !== 'failure') return;
  const held = S.stress && S.stress.view === S.view ? S.stress.map : null;
  if (!held) {
    notes.replaceChildren();
    if (a.design.tube.winding) {
      chart.replaceChildren(el('div', { class: 'muted' }, 'Not mapped for a wound tube.'));
      return;
    }
    // A map that failed for this answer is held with it: its sentence shows
    // here too, and only Try again (or a new answer) asks once more.
    const failed = hook('stressFailure');
    if (failed) {
      chart.replaceChildren(el('div', { class: 'muted' }, 'No stress map: ' + failed, ' ',
        el('button', { class: 'link', type: 'button', onclick: () => hook('retryStress') }, 'Try again')));
      return;
    }
    chart.replaceChildren(el('div', { class: 'muted' }, 'Working out the stresses…'));
    askStressOnce();
    return;
  }
  const holes = (held.holes || []).filter((h) => h.along_per_pa > 0 || h.bearing_per_pa > 0);
  if (holes.length === 0) {
    chart.replaceChildren(el('div', { class: 'muted' }, 'No screw or pin holes in the tube.'));
    notes.replaceChildren();
    return;
  }
  const L = (v) => toDisp('len', v);
  const d = U('len').d + 2;
  const proof = a.proof ? a.proof.pressure : null;
  const colors = ['--series-2', '--series-1', '--series-3', '--series-4'];
  const series = [];
  const lines = [];
  holes.forEach((h, i) => {
    const end = h.end === 'forward' || h.end === 'fwd' ? 'fwd' : 'aft';
    let pEnd = Infinity;
    let why = '';
    if (h.fbru > 0 && h.bearing_per_pa > 0) {
      pEnd = h.fbru / h.bearing_per_pa;
      why = 'the hole tears in bearing';
    }
    for (const m of f.modes) {
      if (![end + '.tube.bearing', end + '.tube.tearout', end + '.tube.net', end + '.screw.shear'].includes(m.key)) continue;
      if (typeof m.break_cold === 'number' && m.break_cold < pEnd) {
        pEnd = m.break_cold;
        why = String(m.name).toLowerCase();
      }
    }
    if (!Number.isFinite(pEnd)) pEnd = f.burst_cold ? f.burst_cold.pressure : 2 * a.meop;
    const stretch = (p) => h.along_per_pa * p + holeSet(h, p);
    const label = (end === 'fwd' ? 'Fwd' : 'Aft') + ' row ' + h.row;
    const color = 'var(' + colors[i % 4] + ')';
    const ks = Array.from({ length: 49 }, (_, k) => (pEnd * k) / 48);
    series.push({ name: label + ', under pressure', color, points: ks.map((p) => [toDisp('pressure', p), L(stretch(p))]) });
    if (h.ro_n > 0) series.push({ name: label + ', left after', color, dash: '5 3', points: ks.map((p) => [toDisp('pressure', p), L(holeSet(h, p))]) });
    const lu = U('len').u;
    lines.push(el('div', {}, label + ' (Ø' + fq('len', h.hole_d) + '): fails at about ' + qu('pressure', pEnd) + ' (' + why + '). At proof it stretches ' +
      fmt(L(stretch(proof)), d) + ' ' + lu + ' under pressure and keeps ' + setText(L(holeSet(h, proof)), d, lu) + '; just before it fails, ' +
      fmt(L(stretch(pEnd)), d) + ' ' + lu + '.'));
  });
  lines.push(el('div', {}, "Up to bearing yield the set follows the metal's Ramberg–Osgood curve through MMPDS's 2% set at bearing yield. Past it the curve runs to a stretch of the metal's elongation × the hole at bearing ultimate: an assumption, since MMPDS defines no deformation there, so read the last part of each curve as a trend."));
  lineChart(chart, {
    height: 320, yZero: true, series, markers: [{ x: toDisp('pressure', a.meop), label: 'MEOP' }, { x: toDisp('pressure', proof), label: 'proof' }],
    xLabel: 'Chamber pressure (' + U('pressure').u + ')', fmtX: tickFmt, yLabel: 'Hole stretch along the tube (' + U('len').u + ')', fmtY: decimals(d),
  });
  notes.replaceChildren(...lines);
}

// Asks the stress view for the map of the answer on screen, once per answer:
// a map that keeps failing is not asked for again until a new answer comes.
function askStressOnce() {
  if (S.stressAskedFor === S.view) return;
  S.stressAskedFor = S.view;
  hook('requestStress', false);
}


// ================================================================== the Design view
//
// The Design view's input cards (tube, liner, design factors, motor loads),
// the Closures view's fixed fields and its Nozzle card, all bound once by
// bindDesign and written back from the design by renderInputs; the Rating,
// fixes and Checks panels, with the small builders other views share (tile,
// unverifiedBadge, meopLines, fallbackLines, verdictWords, checkRows).

// ------------------------------------------------------------------ shared builders

function helpLink(id, title = 'Help') {
  return el('a', { class: 'help-link', href: '#' + id, title }, '?');
}

function tile(k, v, u, s, cls) {
  return el('div', { class: cls ? 'tile ' + cls : 'tile' },
    el('div', { class: 'k' }, k),
    el('div', { class: 'v' }, v, u ? el('span', { class: 'u' }, ' ' + u) : null),
    s ? el('div', { class: 's' }, s) : null);
}

function unverifiedBadge(reasons, what = 'Not verified') {
  if (!reasons || reasons.length === 0) return null;
  return el('span', { class: 'badge warn', title: what + ':' + reasons.map((r) => '\n• ' + r).join('') }, 'unverified');
}

function meopLines(a) {
  if (!a.meops || a.meops.length === 0) return null;
  return el('div', { class: 'meops small' }, a.meops.map((m) => {
    let t = m.label + ' ' + fqu('pressure', m.pressure);
    if (m.t_peak != null) t += ' (at t = ' + fmt(m.t_peak, 3) + ' s' + (m.at_first_sample ? ", the run's first sample)" : ')');
    return el('div', { class: m.used ? 'used' : 'muted' }, t,
      el('span', { class: 'muted' }, ' · ' + m.source),
      m.used ? el('b', {}, " · the MEOP every check, the rating's verdict, the suggestions and the proof warning use") : null);
  }));
}

// The MEOP in force ({label}, {pressure}, and the time of its peak), worded
// as the engine words it but in the units chosen.
function meopWords(a) {
  const m = (a.meops || []).find((x) => x.used);
  if (!m) return a.meop_source || '';
  return m.label + ', ' + fqu('pressure', m.pressure) + (m.t_peak != null ? ' at t = ' + fmt(m.t_peak, 3) + ' s' : '') +
    (m.at_first_sample ? " (the run's first sample)" : '');
}

// Where the MEOP in force comes from, beside a value that shows it.
function meopOrigin(a) {
  const m = (a.meops || []).find((x) => x.used);
  if (!m) return '';
  if (m.t_peak != null) return m.label + ' at t = ' + fmt(m.t_peak, 3) + ' s' + (m.at_first_sample ? " (the run's first sample)" : '');
  return m.label === 'Motor MEOP' ? m.source : m.label + ': ' + m.source;
}

// A case rated 0: nothing to proof-test it to, and its proof row says why.
function unprovable(a) {
  return !!(a && a.proof && (a.proof.checks || []).some((c) => c.id === 'proof.rated'));
}

// The proof pressure tile: a case rated 0 shows none.
function proofTile(a, sub, cls) {
  if (unprovable(a)) return tile('Proof pressure', '–', null, 'none: the case is rated 0', 'fail-bad');
  return tile('Proof pressure', fq('pressure', (a.proof || {}).pressure), U('pressure').u, sub, cls);
}

// What the proof pressure is worked out from, in the units chosen.
function proofWords(a) {
  const f = a.design && a.design.factors;
  const r = a.rating;
  if (!f || !r || typeof f.proof_factor !== 'number') return (a.proof && a.proof.basis) || '';
  const motor = f.proof_basis === 'motor';
  return f.proof_factor + ' × ' + (motor ? 'motor' : 'rated') + ' MEOP ' + fqu('pressure', motor ? a.meop : r.meop);
}

function fallbackLines(a) {
  return [a.forward, a.aft].filter((e) => e && e.screws && e.screws.fallback).map((e) =>
    el('div', { class: 'warn small' },
      (e.end === 'forward' ? 'Forward' : 'Aft') + ' closure: fallback pattern: no screw pattern meets the target; not a sized choice. The ' +
      e.screws.count + ' × ' + e.screws.size.key + " screws are the template's, shown for reference."));
}

// Rows that fail and are not merely reported.
function failingChecks(checks) {
  return (checks || []).filter((c) => !c.pass && !c.advisory);
}

function verdictWords(a) {
  const r = a.rating || {};
  if (a.ok) return 'Holds this motor: rated ' + fqu('pressure', r.meop) + ' against ' + fqu('pressure', a.meop) + ' MEOP';
  const n = failingChecks(a.checks).length;
  let t = 'Does not pass: ' + n + (n === 1 ? ' check fails' : ' checks fail');
  if (a.meop > r.meop) t += ', and the rating (' + fqu('pressure', r.meop) + ") is under the motor's MEOP";
  return t;
}

// A margin as the checks table shows it: whole percents, "+0%" for anything
// that rounds to nothing, "–" when there is none.
function marginText(m) {
  if (typeof m !== 'number' || !Number.isFinite(m)) return '–';
  const v = Math.abs(m) < 0.005 ? 0 : m * 100;
  return (v >= 0 ? '+' : '') + fmt(v, 0) + '%';
}

function isTight(c) {
  return c.pass && typeof c.margin === 'number' && Number.isFinite(c.margin) && c.margin < 0.25;
}

function checkRows(checks, governingId) {
  const rows = [el('tr', {}, ['Check', 'Load', 'Allowed', 'Margin', 'Capacity', 'Basis'].map((h, i) =>
    el('th', { class: i >= 1 && i <= 4 ? 'num' : null }, h)))];
  let part;
  for (const c of checks) {
    if (rows.length === 1 || c.part !== part) rows.push(el('tr', { class: 'group' }, el('td', { colspan: 6 }, c.part)));
    part = c.part;
    let cls = c.pass ? (isTight(c) ? 'tight' : 'pass') : c.advisory ? 'advisory' : 'fail';
    if (governingId != null && c.id === governingId) cls += ' governing';
    const sense = c.sense || {};
    const allowed = sense.kind === 'within'
      ? fmt(sense.lo, 0) + '–' + fmt(sense.hi, 0) + '%'
      : (sense.kind === 'at_least' ? '≥ ' : sense.kind === 'at_most' ? '≤ ' : '') + fmtQty(c.quantity, c.allowable);
    rows.push(el('tr', { class: cls, title: (c.advisory ? 'Advisory: reported, not judged. ' : '') + (c.basis || '') },
      el('td', {}, c.name, c.advisory ? el('span', { class: 'muted small' }, ' (advisory)') : null, ' ', helpLink(c.help || '', 'How this check works')),
      el('td', { class: 'num' }, fmtQty(c.quantity, c.applied)),
      el('td', { class: 'num' }, allowed),
      el('td', { class: 'm' }, marginText(c.margin)),
      el('td', { class: 'num' }, c.capacity == null ? '' : fqu('pressure', c.capacity)),
      el('td', { class: 'basis' }, c.basis || '')));
  }
  return rows;
}

// ------------------------------------------------------------------ rating, fixes and checks

function renderRating() {
  const v = S.view;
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
    unverified ? el('span', { class: 'warn-text' }, ' The rating rests on an unverified value: ' + r.unverified.join('; ')) : null,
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
  hook('renderMotorNotices');
  hook('renderLinkSteps');
}

function renderChecks() {
  const a = S.view && S.view.analysis;
  if (!a) return;
  const tight = S.checksFilter === 'tight';
  const rows = (a.checks || []).filter((c) => !tight || !c.pass || isTight(c));
  $('checks-table').replaceChildren(...checkRows(rows, a.rating ? a.rating.governing_id : null));
}

function renderFixes() {
  const box = $('fixes');
  if (!box) return;
  const kids = [];
  if (S.undo) {
    kids.push(el('div', { class: 'fix-undo' }, 'Applied: ' + S.undo.label + '. ',
      el('button', { title: 'Put the design back as it was before the fix.', onclick: () => undoFix() }, 'Undo')));
  }
  if (S.view && S.view.fix_needed) {
    if (!S.fixes || S.fixes.design !== S.viewDesign) fetchFixes();
    kids.push(el('h4', { class: 'fixes-head' }, 'Suggested fixes ', helpLink('help-fixes', 'How fixes are found')));
    const f = S.fixes;
    if (f.loading) kids.push(el('div', { class: 'muted small' }, 'Finding changes that make the case meet the MEOP…'));
    else if (f.error != null) kids.push(el('div', { class: 'warn small' }, f.error));
    else kids.push(...fixList(f.data, applyFix));
  }
  box.replaceChildren(...kids);
  box.hidden = kids.length === 0;
}

// Asks for the fixes of the analysis on screen; a result for a design copy
// that is no longer the one held is dropped.
function fetchFixes() {
  const design = S.viewDesign;
  const loads = S.viewLoads === undefined ? null : S.viewLoads;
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

function fixList(data, onApply) {
  if (!data || !data.needed) return [];
  return [el('div', { class: 'muted fix-summary' }, data.summary),
    ...(data.suggestions || []).map((s) => fixCard(s, data.meop, onApply))];
}

function fixCard(s, meop, onApply) {
  const verdictBadge = !s.meets
    ? el('span', { class: 'badge warn' }, 'Still short')
    : s.ok
      ? el('span', { class: 'badge ok', title: 'Every check passes after this change, the heat checks too.' }, 'Every check passes')
      : el('span', { class: 'badge warn', title: 'The strength checks pass; some heat checks still fail (below).' }, 'Heat still fails');
  const still = s.still_failing || [];
  return el('div', { class: s.meets ? 'fix' : 'fix short' },
    el('div', { class: 'fix-head' }, el('b', {}, s.title), ' ',
      s.alloy ? el('span', { class: 'badge warn', title: 'Every case and closure part is 6061-T6 unless you choose otherwise. This one changes the alloy.' }, 'Last option: stronger alloy') : null,
      s.alloy ? ' ' : null,
      s.special_order ? el('span', { class: 'badge', title: "Not one of the standard sizes' stocked tubes: check the listing, or ask for a quote." }, 'Not standard stock') : null,
      s.special_order ? ' ' : null,
      verdictBadge),
    el('div', { class: 'fix-nums small' },
      el('span', { class: s.meets ? 'good' : 'bad' },
        'Rated ' + fqu('pressure', s.rated) + ' (' + (s.margin >= 0 ? '+' : '') + fmt(s.margin * 100, 1) + '% on the ' + fqu('pressure', meop) + ' MEOP)'),
      ' · Governed by ' + String(s.governing || '').toLowerCase(),
      ' · Mass ' + (s.mass_change >= 0 ? '+' : '−') + fqu('mass', Math.abs(s.mass_change))),
    el('ul', { class: 'fix-changes small' }, (s.changes || []).map((c) => el('li', {}, c))),
    s.note ? el('div', { class: 'muted small' }, s.note) : null,
    still.length ? el('details', { class: 'small' },
      el('summary', { title: 'The checks that still fail after this change.' }, 'Still failing (' + still.length + ')'),
      still.map((t) => el('div', { class: 'muted' }, t))) : null,
    el('div', { class: 'row' },
      el('button', { class: s.meets ? 'primary' : null, title: 'Load this change into the design. Undo takes it back.', onclick: () => onApply(s) },
        s.meets ? 'Apply' : 'Apply anyway')));
}

// The identity a save stamps on the design.
function designStamp(d) {
  return [d.id == null ? null : d.id, d.revision == null ? null : d.revision, d.content_sha256 == null ? null : d.content_sha256];
}

// Loads a design in one step, keeping the one-level undo record the Rating
// card shows. The case keeps its own identity.
function loadDesignInOneStep(design, label) {
  const keep = { design: structuredClone(S.design), label, dirty: S.dirty, stamp: designStamp(S.design) };
  const next = structuredClone(design);
  [next.id, next.revision, next.content_sha256] = keep.stamp;
  S.design = next;
  S.applyingFix = true;
  try {
    changed();
  } finally {
    S.applyingFix = false;
  }
  S.undo = keep;
}

async function applyFix(s) {
  if (!(await settled())) return;
  if (!S.fixes || S.fixes.design !== S.viewDesign) {
    say('The design changed: the fixes are being found again.');
    renderFixes();
    return;
  }
  loadDesignInOneStep(s.design, s.title);
  S.fixes = null;
  renderFixes();
}

// Puts back the design kept by the last one-step load. The case keeps the
// identity it has now; a save since that load wrote the loaded design to the
// file, so the case put back differs from the file and stays dirty.
async function undoFix() {
  const u = S.undo;
  if (!u) return;
  await settled();
  if (S.undo !== u) return;
  const now = designStamp(S.design);
  const back = structuredClone(u.design);
  [back.id, back.revision, back.content_sha256] = now;
  // Other views keep the same record without the stamp: the design they kept
  // carries the identity it had then.
  const then = u.stamp || designStamp(u.design);
  const savedSince = now.some((x, i) => x !== then[i]);
  S.design = back;
  changed();
  setDirty(savedSince ? true : u.dirty);
  S.fixes = null;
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

// Arrow keys, Home and End move along a segmented control and press the
// button they reach; Tab, Enter and Space work as on any button.
function segKeys(seg) {
  seg.addEventListener('keydown', (ev) => {
    const buttons = [...seg.querySelectorAll('button')].filter((b) => !b.disabled);
    const i = buttons.indexOf(document.activeElement);
    if (i < 0) return;
    const to = { ArrowLeft: i - 1, ArrowUp: i - 1, ArrowRight: i + 1, ArrowDown: i + 1, Home: 0, End: buttons.length - 1 }[ev.key];
    if (to === undefined) return;
    ev.preventDefault();
    const b = buttons[(to + buttons.length) % buttons.length];
    b.focus();
    if (b.getAttribute('aria-selected') !== 'true') b.click();
  });
}

// ------------------------------------------------------------------ case views

// A material that is not a metal: graphite and the phenolics.
function nonMetal(key) {
  return typeof key === 'string' && (key.startsWith('graphite') || key.includes('phenolic'));
}

// The length of a layout's spigot (its first element), 0 without one.
function spigotLength(layout) {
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
function grainSections(g) {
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
function caseSvg(v, opts = {}) {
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
function caseCaption(v) {
  const a = v.analysis;
  const grains = a.design.grains || [];
  let words = `Head end ← ${fqu('len', a.design.tube.length)} tube · propellant ${fqu('len', a.grain_length)} × Ø${fqu('len', a.bore_d)}`;
  if (grains.length) {
    words += ` · ${grains.length} ${grains.length > 1 ? 'grains' : 'grain'} from Granulon (top: through a star point or fin; bottom: between)`;
  }
  return words + ' → nozzle end';
}

// Whether an answer carries the analysed case the views draw.
function hasCase(v) {
  return !!(v && v.analysis && v.analysis.design && v.analysis.design.tube && v.analysis.forward && v.analysis.aft);
}

// The side view of the answer on screen, and the tube's words beside the head.
function renderCaseSvg() {
  const box = $('case-svg');
  if (!box || !hasCase(S.view)) return;
  box.replaceChildren(caseSvg(S.view));
  const t = S.view.analysis.design.tube;
  $('section-caption').textContent = ' ' + matName(t.material) + ' ' + fqu('len', t.od) + ' × ' + fqu('len', t.wall);
}

// The Tube card's notes: the growth under pressure, and the extruded-tube
// caution for a plain 6061-T6 tube.
function renderGrowth() {
  const box = $('tube-growth');
  if (!box) return;
  const lines = [];
  const g = S.view && S.view.analysis.growth;
  if (g) {
    lines.push(`Diameter growth under pressure (thin wall, closed ends): ${fqu('len', g[0], 2)} at the MEOP, ${fqu('len', g[1], 2)} at proof. It matters for a case-bonded grain.`);
  }
  const t = S.design && S.design.tube;
  if (t && !t.winding && t.material === '6061-T6') {
    lines.push('If the tube you buy is extruded (6061-T6511, ASTM B221) rather than drawn, choose 6061-T6511: its Ftu is 38 ksi, not 42.');
  }
  box.replaceChildren(...lines.map((l) => el('div', null, l)));
}

// Applies the case mode: the side view, or the 3-D scene, or the stress map.
function renderCase3d(refit) {
  const side = caseMode === 'side';
  const stress = caseMode === 'stress';
  for (const [id, show] of [['case-svg', side], ['case-3d', !side], ['stress-bar', stress], ['stress-card', stress]]) {
    if ($(id)) $(id).hidden = !show;
  }
  if (stress) {
    requestStress(refit);
    return;
  }
  if (side || !window.CaseViewer || !hasCase(S.view)) return;
  window.CaseViewer.show(S.view.parts, S.view.analysis, { cutaway: caseMode === 'cut', refit: !!refit, discs: S.view.discs || [] });
}

// ------------------------------------------------------------------ stress view

// The stress map held with the very answer it was asked for ({view, map}),
// or a failure held likewise ({view, text}); what the colours show.
S.stress = null;
S.stressFailed = null;
S.stressAt = { kind: 'meop', p: null, hot: true };

// One stress_map request at a time; "again" asks for one more when it ends,
// and the refit flag reframes the next map drawn.
let stressBusy = false;
let stressAgain = false;
let stressRefit = false;

// The number of a pressure, or null when absent or not finite.
function pressureOrNull(x) {
  return typeof x === 'number' && Number.isFinite(x) ? x : null;
}

function stressWanted() {
  return caseMode === 'stress' || currentView() === 'failure';
}

// Whether the answer on screen has its map, or its failure, held: either way
// nothing more is asked for it.
function stressSettledFor(view) {
  return (S.stress && S.stress.view === view) || (S.stressFailed && S.stressFailed.view === view);
}

function stressStatus(text, retry) {
  const box = $('stress-status');
  if (!box) return;
  box.replaceChildren(text);
  if (retry) box.append(' ', el('button', { class: 'link', type: 'button', onclick: retryStress, title: 'Ask for the stress map of this case again.' }, 'Try again'));
}

// Asks for the map of the answer on screen when one is wanted and missing.
function requestStress(refit) {
  if (refit) stressRefit = true;
  if (!stressWanted() || !S.view) return;
  if (S.stress && S.stress.view === S.view) {
    drawReadyStress();
    return;
  }
  if (S.stressFailed && S.stressFailed.view === S.view) {
    stressStatus('No stress map: ' + S.stressFailed.text, true);
    return;
  }
  if (stressBusy) {
    stressAgain = true;
    return;
  }
  stressLoop();
}

// Forgets the failure held for the answer on screen and asks again.
function retryStress() {
  if (S.stressFailed && S.stressFailed.view === S.view) S.stressFailed = null;
  requestStress(false);
}

// The failure held for the answer on screen, as its sentence, or null.
function stressFailure() {
  return S.stressFailed && S.stressFailed.view === S.view ? S.stressFailed.text : null;
}

async function stressLoop() {
  stressBusy = true;
  try {
    do {
      stressAgain = false;
      const view = S.view;
      const design = S.viewDesign;
      const loads = S.viewLoads === undefined ? null : S.viewLoads;
      stressStatus('Working out the stresses…');
      let map = null;
      let failure = null;
      try {
        map = await invoke('stress_map', { design, loads });
      } catch (e) {
        failure = errText(e);
      }
      if (S.view !== view) {
        stressAgain = true;
        continue;
      }
      if (failure === null) {
        S.stress = { view, map };
        S.stressFailed = null;
        stressStatus(`Solved in ${fmt(map.ms / 1000, 1)} s.`);
        drawReadyStress();
      } else {
        S.stress = null;
        S.stressFailed = { view, text: failure };
        stressStatus('No stress map: ' + failure, true);
        if (currentView() === 'failure') hook('renderFailureHoles');
      }
    } while (stressAgain && stressWanted() && S.view && !stressSettledFor(S.view));
  } finally {
    stressBusy = false;
  }
}

function drawReadyStress() {
  if (caseMode === 'stress') drawStress();
  if (currentView() === 'failure') hook('renderFailureHoles');
}

// The pressure a preset stands for, or null.
function stressPresetP(kind) {
  const a = S.view && S.view.analysis;
  if (!a) return null;
  const f = a.failure || {};
  switch (kind) {
    case 'meop':
      return pressureOrNull(a.meop);
    case 'proof':
      return pressureOrNull(a.proof && a.proof.pressure);
    case 'yield':
      return pressureOrNull(f.yield_cold && f.yield_cold.pressure);
    case 'burst':
      return pressureOrNull(f.burst_cold && f.burst_cold.pressure);
    default:
      return null;
  }
}

function stressP() {
  const at = S.stressAt;
  return at.kind === 'custom' ? pressureOrNull(at.p) : stressPresetP(at.kind);
}

// The slider's top: 1.2 × the largest of the cold failure, proof and MEOP pressures.
function stressPMax() {
  if (!S.view) return 1;
  return 1.2 * Math.max(stressPresetP('burst') || 0, stressPresetP('proof') || 0, stressPresetP('meop') || 0);
}

function setStressAt(kind, p, hot) {
  const was = S.stressAt;
  const h = hot !== undefined ? !!hot : kind === 'custom' ? was.hot : kind === 'meop';
  S.stressAt = { kind, p: kind === 'custom' ? p : null, hot: h };
  syncStressControls();
  if (window.CaseViewer) window.CaseViewer.setStressAt({ p: stressP(), hot: h });
  if (S.stress) renderStressTables(S.stress.map);
}

function syncStressControls() {
  const at = S.stressAt;
  for (const b of document.querySelectorAll('#stress-at button')) {
    b.setAttribute('aria-selected', b.dataset.at === at.kind ? 'true' : 'false');
    if (b.dataset.at === 'yield' || b.dataset.at === 'burst') b.disabled = stressPresetP(b.dataset.at) === null;
  }
  const p = stressP();
  const slider = $('stress-p');
  if (slider && p !== null && document.activeElement !== slider) slider.value = String(Math.round((1000 * p) / stressPMax()));
  if ($('stress-p-val')) $('stress-p-val').textContent = p === null ? '' : fqu('pressure', p);
  if ($('stress-temp')) $('stress-temp').value = at.hot ? 'hot' : 'cold';
  const where = $('stress-where');
  if (!where) return;
  const f = (S.view && S.view.analysis.failure) || {};
  const burst = stressPresetP('burst');
  const yielded = stressPresetP('yield');
  const lower = (m) => `${String(m.part).toLowerCase()}: ${String(m.name).toLowerCase()}`;
  let text = '';
  if (p !== null && burst !== null && p >= (1 - 1e-6) * burst) {
    text = `Past the predicted failure (${fqu('pressure', burst)}, ${lower(f.burst_cold)}). The colours are elastic: they show where the metal has yielded, not the break itself.`;
  } else if (p !== null && yielded !== null && p >= (1 - 1e-6) * yielded) {
    text = `Past the first yield (${fqu('pressure', yielded)}, ${lower(f.yield_cold)}).`;
  }
  where.textContent = text;
  where.hidden = !text;
}

// Draws the held map of the answer on screen and its tables.
function drawStress() {
  if (!S.stress || S.stress.view !== S.view) return;
  syncStressControls();
  if (window.CaseViewer) {
    const t = S.stress.view.analysis.design.tube;
    window.CaseViewer.showStress(S.stress.map, {
      at: { p: stressP(), hot: S.stressAt.hot },
      cutaway: !!($('stress-cut') && $('stress-cut').checked),
      refit: stressRefit,
      od: t.od,
      length: t.length,
    });
    stressRefit = false;
  }
  renderStressTables(S.stress.map);
}

// A share of the allowable as a cell: "fail" above 1, "tight" above 0.8.
function shareCell(u) {
  const cls = !(typeof u === 'number' && Number.isFinite(u)) ? '' : u > 1 ? 'fail' : u > 0.8 ? 'tight' : 'ok';
  return el('td', { class: ('num share ' + cls).trim() }, typeof u === 'number' && Number.isFinite(u) ? fmt(u * 100, 0) + '%' : '–');
}

// A table's header row from [text, title] pairs; a null entry is a column
// not shown.
function headRow(cells) {
  return el('tr', null, cells.filter(Boolean).map(([text, title]) => el('th', { title }, text)));
}

function renderStressTables(map) {
  const at = S.stressAt;
  const p = stressP();
  const extra = at.kind !== 'meop' && at.kind !== 'proof' && p !== null;
  const extraShare = (meop, proof) => (at.hot ? (meop * p) / map.meop : (proof * p) / map.proof);
  const hot = $('hot-table');
  if (hot) {
    const rows = (map.hot_spots || []).map((h, i) => el('tr', {
      class: 'spot',
      title: h.note || null,
      onclick: () => {
        const box = $('case-3d');
        if (box && box.scrollIntoView) box.scrollIntoView({ block: 'nearest', behavior: 'smooth' });
        if (window.CaseViewer) window.CaseViewer.focusSpot(i);
      },
    },
    el('td', null, el('span', { class: 'spot-n' }, String(i + 1))),
    el('td', null, h.label),
    el('td', { class: 'num' }, fq('stress', h.s)),
    shareCell(h.use_meop),
    shareCell(h.use_proof),
    extra ? shareCell(extraShare(h.use_meop, h.use_proof)) : null,
    el('td', { class: 'num' }, typeof h.ratio === 'number' && Number.isFinite(h.ratio) ? fmt(h.ratio, 1) + '×' : '–'),
    el('td', { class: 'num' }, typeof h.plastic_strain_proof === 'number' && Number.isFinite(h.plastic_strain_proof)
      ? fmt(h.plastic_strain_proof * 100, 2) + '% strain' : 'none')));
    hot.replaceChildren(el('thead', null, headRow([
      ['#'],
      ['Where'],
      [`Stress at MEOP (${U('stress').u})`],
      ['At MEOP', 'Share of the allowable at MEOP (at the predicted temperature).'],
      ['At proof', 'Share of the room-temperature allowable at proof pressure.'],
      extra ? [`At ${fqu('pressure', p)}`, 'Share of the allowable at the pressure the colours show.'] : null,
      ['× plain wall', 'Times the plain tube wall\'s stress at MEOP.'],
      ['Yield at proof', 'Local plastic strain at proof by Neuber\'s rule, where the elastic stress passes yield.'],
    ])), el('tbody', null, rows));
  }
  const holes = $('holes-table');
  if (holes) {
    const list = map.holes || [];
    if (!list.length) {
      holes.replaceChildren(el('tbody', null, el('tr', null, el('td', { class: 'muted' }, 'No screw or pin holes in the tube.'))));
    } else {
      const sfx = at.kind !== 'meop' ? 'proof' : 'meop';
      const lu = U('len').u;
      holes.replaceChildren(el('thead', null, headRow([
        ['Holes'],
        [`Hole Ø (${lu})`],
        [`Stretch along (${lu})`, 'Elastic change of the hole\'s diameter along the tube (the load\'s direction).'],
        [`Across (${lu})`, 'Elastic change of the hole\'s diameter round the tube.'],
        ['Bearing at proof', 'Bearing stress over the e/D-corrected bearing yield, at proof.'],
        [`Set after proof (${lu})`, 'Permanent stretch left after the proof test: MMPDS defines bearing yield as a 2% set, and the metal\'s stress–strain curve gives the set below it.'],
        ['Kt (net)', 'Tension at the hole\'s sides over the net-section stress at the row.'],
      ])), el('tbody', null, list.map((h) => el('tr', { title: h.note || null },
        el('td', null, `${h.end === 'aft' ? 'Aft' : 'Forward'}, row ${h.row}`),
        el('td', { class: 'num' }, fq('len', h.hole_d)),
        el('td', { class: 'num' }, fq('len', h['along_' + sfx], 2)),
        el('td', { class: 'num' }, fq('len', h['across_' + sfx], 2)),
        h.fbry ? shareCell(h.bearing_proof / h.fbry) : el('td', { class: 'num' }, '–'),
        el('td', { class: 'num' }, typeof h.permanent_proof === 'number' && Number.isFinite(h.permanent_proof)
          ? setText(toDisp('len', h.permanent_proof), U('len').d + 2) : 'tears'),
        el('td', { class: 'num' }, fmt(h.kt_net, 2))))));
    }
  }
  const notes = $('stress-notes');
  if (notes) notes.replaceChildren(...(map.notes || []).map((n) => el('li', null, n)));
}

// ------------------------------------------------------------------ design inputs

// Winding resins: key, option text, wet glass transition in °C.
const RESINS = [
  ['anhydride', 'Hot-cure anhydride (EPON 828/MTHPA, MY740/HY918), Tg ≈ 125 °C', 125],
  ['ly1564', 'Araldite LY1564/XB3473 cured at 160 °C, Tg ≈ 165 °C', 165],
  ['rimr135', 'Hexion RIMR 135/137 post-cured, Tg ≈ 85 °C', 85],
  ['west', 'West System 105/206, room cure, Tg ≈ 55 °C (not for hot cases)', 55],
  ['custom', 'Other: type its Tg', null],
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

function materialsOf(category) {
  return S.materials.filter((m) => m.category === category).map((m) => [m.key, m.name]);
}

// The analysis record on screen, or none.
function analysis() {
  return S.view && S.view.analysis ? S.view.analysis : null;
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

function screwRetention(wound) {
  return {
    style: 'screws',
    auto: true,
    size: S.design.hardware === 'metric' ? 'M5x0.8' : '10-24',
    count: 6,
    rows: 1,
    edge_factor: wound ? 3.0 : 2.0,
    row_pitch_factor: wound ? 4.0 : 3.0,
    head: 'button',
    shear_plane: 'threads',
    engagement_factor: 1.5,
  };
}

// Metal or wound, around the same bore.
function setConstruction(kind) {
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

function bindCheck(id, set) {
  on(id, 'change', () => {
    set($(id).checked);
    changed();
  });
}

function bindSelect(id, set) {
  on(id, 'change', () => {
    set($(id).value);
    changed();
  });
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
    S.loads = null;
    S.link = null;
    d().motor = null;
    d().grains = [];
    changed();
  });

  bindClosuresTop();
  bindNozzleCard();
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
    fillSelect($('w-resin'), RESINS.map(([k, text]) => [k, text]), w.resin || 'custom');
    $('w-auto').checked = !!w.auto;
    $('w-sealed').checked = !!w.sealed;
    $('w-hel').disabled = !!w.auto;
    $('w-hoop').disabled = !!w.auto;
    const s = shownWinding();
    const wall = s.helical_layers * s.helical_layer_t + s.hoop_layers * s.hoop_layer_t;
    $('w-summary').textContent = '[±' + fmt(s.angle_deg, 1) + ']' + s.helical_layers +
      (s.hoop_layers > 0 ? '[90]' + s.hoop_layers : '') +
      ': wall ' + fqu('len', wall) + ', OD ' + fqu('len', t.od - 2 * t.wall + 2 * wall) +
      '. Wall limit ' + fqu('temp', w.tg_c - 28 + 273.15) + ' (Tg less 28 °C).';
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
    ? "default: the resin's Tg less 28 °C"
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

  renderClosuresTop();
  renderNozzleCard();
  renderClosureCards();
  // Edits show at once whether the nozzle designs on screen are out of date.
  if (currentView() === 'closures') hook('drawNozzleOptions');
}

function renderStock() {
  const t = S.design.tube;
  const items = [['', t.stock ? '—' : 'Custom size (machine or special order)']];
  for (const o of S.standard || []) {
    items.push(['std:' + o.tube.stock, 'Standard ' + o.label + ': ' + o.option + (o.special_order ? ' (special order)' : '')]);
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

// ------------------------------------------------------------------ the Closures view's fixed fields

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
  if (n.insert) fillSelect($('noz-insert-mat'), nozzleMats, n.insert.material);
  for (const e of document.querySelectorAll('#nozzle-card .noz-integral')) e.hidden = !n.integral;
  for (const e of document.querySelectorAll('#nozzle-card .noz-carried')) e.hidden = !!n.integral;
  for (const e of document.querySelectorAll('#nozzle-card .noz-insert')) e.hidden = !(n.integral && n.insert);
}

// ------------------------------------------------------------------ the closure cards

// Tooltips by label, for the closure cards' fields and buttons.
const TIPS = {
  'Radial screws': 'Screws through the tube wall into the closure: simple, and easy to inspect.',
  'Snap ring': 'An internal retaining ring in a groove in the case bore, outboard of the closure.',
  Threaded: "The closure screws into a thread cut in the tube's end. Needs a thicker wall.",
  Bonded: 'The closure is bonded into the tube with a structural adhesive: the usual joint for composite cases.',
  'Radial pins': 'Pins or screws through the wound wall into the closure, at least 3 hole diameters from the end.',
  'Bond length': 'Length of the bonded overlap. A bond longer than its two load-transfer zones adds nothing.',
  Bondline: 'Adhesive thickness: 0.1–0.25 mm is usual.',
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
  'Fit clearance (diametral)': 'Closure OD to tube bore clearance, on the diameter. Parker: 0.002–0.005 in.',
  'Bulkhead thickness': 'Solid bulkhead thickness. Blank sizes it for the MEOP at the wall limit.',
  'Nozzle lip thickness': 'The lip the nozzle bears on. Blank sizes it.',
  'Insulator disc': "A phenolic or paper disc on the closure's gas face to slow its heating.",
  'Disc thickness': 'Insulator disc thickness.',
  Material: 'Closure material.',
};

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
  return el('label', { title: opts.tip || TIPS[label] || label }, label + (kind ? ' (' + U(kind).u + ')' : ''), input);
}

function cardSelect(label, items, value, set, opts = {}) {
  const select = el('select', { disabled: !!opts.disabled });
  fillSelect(select, items, value == null ? '' : String(value));
  select.addEventListener('change', () => {
    set(select.value);
    changed();
  });
  return el('label', { title: opts.tip || TIPS[label] || label }, label, select);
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

function renderClosureCards() {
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
  const asked = S.design;
  const edits = S.edits || 0;
  let design;
  try {
    design = await invoke('aft_fix', { design: asked, layout });
  } catch (e) {
    say(errText(e));
    return;
  }
  if (S.design !== asked || (S.edits || 0) !== edits) {
    say('The design changed while the aft end was being refitted, so the refit was not applied. Try again.');
    return;
  }
  S.design = design;
  changed();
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
  const vd = S.viewDesign;
  const refused = S.view && S.view.thread_refused && vd && vd.tube && vd.tube.od === d.tube.od && vd.tube.wall === d.tube.wall
    ? S.view.thread_refused : null;
  const seg = el('div', { class: 'seg full', role: 'tablist', 'aria-label': 'How the ' + key + ' closure is held' },
    ['screws', 'snap_ring', 'thread', 'bonded'].map((style) => {
      const text = style === 'screws' && wound ? 'Radial pins' : STYLE_TEXT[style];
      const cuts = wound && (style === 'snap_ring' || style === 'thread');
      const no = cuts || (style === 'thread' && refused != null);
      return el('button', {
        role: 'tab',
        'aria-selected': style === r.style ? 'true' : 'false',
        disabled: no,
        title: cuts ? 'A groove or a thread would cut the fibres of a wound tube.' : no ? refused : TIPS[text],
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
  if (r.style === 'screws' && String(c.material).startsWith('graphite')) {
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
  if (end === 'aft' && (r.style === 'snap_ring' || (r.style === 'thread' && r.separate)) && !integral && !String(c.material).startsWith('graphite')) {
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
      const steels = S.materials.filter((m) => m.category === 'metal' && (m.key.startsWith('ss-') || m.key.startsWith('steel-')) &&
        !m.key.includes('dowel') && !m.key.includes('18-8')).map((m) => [m.key, m.name]);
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
        { tip: "The knurled gripping flange's width along the motor: 1/2 to 3/4 in. Blank chooses it." }),
      cardSelect('Knurl', [['diamond', 'Diamond, 30°, 96 DP'], ['straight', 'Straight, 96 DP']], r.straight_knurl ? 'straight' : 'diamond',
        (v) => { ret().straight_knurl = v === 'straight'; }, { tip: "The grip on the flange's OD, called out per ANSI B94.6." })));
    const g = lay ? lay.layout.retainer : null;
    if (g) {
      out.push(el('div', { class: 'muted small' }, 'Tube ' + g.callout_internal + ', ' + (end === 'fwd' ? 'cap ' : 'retainer ') + g.callout_external + '; ' +
        fqu('len', g.engagement) + ' engaged. Flange Ø' + fqu('len', g.flange_od) + ' × ' + fqu('len', g.flange_w) +
        (end === 'fwd' ? ' (flush with the case).' : ' (1/16 in over the case).')));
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
        '). Blank: a fifth of the step, 0.015 to 0.050 in. At most ' + fqu('len', gl.fillet_max) + ' here.',
    }));
  }
  fields.push(cardNum('Clearance at the graphite', 'len', g.carrier_fillet_clearance, null, (v) => { graphite().carrier_fillet_clearance = v; }, {
    placeholder: 'auto: ' + fq('len', gl.clearance),
    tip: 'The least gap between a graphite fillet or edge chamfer and the aluminium (or liner) round it: the aluminium must not touch or load the graphite there. Blank: 0.005 in.',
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
    }, 'Size the flange from the peak thrust: shear, bearing and bending, at least 1/8 in thick.'),
    fieldGrid(
      cardNum('Flange thickness', 'len', shown.thickness, IN / 8, (v) => { ring().thickness = v; }, { disabled: auto, tip: "The flange's thickness along the motor." }),
      cardNum('Lip past the case OD', 'len', shown.lip, IN / 8, (v) => { ring().lip = v; },
        { disabled: auto, tip: "How far the flange stands out past the case OD: it bears on the motor mount's thrust ring." })));
  }
  if (a) out.push(el('div', { class: 'muted small' }, 'Peak thrust ' + fqu('force', a.thrust) + " at the motor's MEOP: " + a.thrust_basis + '.'));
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

// ================================================================== the linked motor, Proof and Parts & BOM
//
// The linked motor's loads kept current and its notices on the Rating card
// (checkLink, recheckMotor, useMotorNozzle, renderMotorNotices); the Proof
// view (md, renderProof, renderFirings and the proof steps); the Parts and
// BOM view (renderBom, the thumbnails, the export buttons). Every text from
// a file or an answer goes in as a text node: md builds elements, never
// markup, and links open only through open_link.

// ------------------------------------------------------------------ the linked motor

// Notice codes that Re-check settles by recording the motor's revision.
const RECORDED = ['motor_revision', 'erosive_lost', 'loads_changed'];

// The one link check in flight, or null.
let linkBusy = null;

// The highest peak of any run, Pa gauge.
function topPeak(loads) {
  const amb = loads.ambient_pa;
  const ambient = loads.pressure_basis === 'gauge' ? 0 : typeof amb === 'number' && Number.isFinite(amb) && amb >= 0 ? amb : 101325;
  let top = 0;
  for (const run of loads.runs || []) {
    let peak = 0;
    for (const p of run.pressure || []) if (p > peak) peak = p;
    top = Math.max(top, peak - ambient);
  }
  return top;
}

// What the page holds of the motor's loads, for the back end to compare
// with the file as it is now.
function seenLoads() {
  const l = S.loads;
  if (!l) return null;
  return {
    revision: l.motor ? l.motor.revision : 0,
    created_utc: l.created_utc || '',
    peak_gauge: topPeak(l),
    runs: (l.runs || []).map((r) => r.label),
  };
}

function linkAsked() {
  return JSON.stringify([(S.design && S.design.motor) || null, seenLoads()]);
}

// Reads the linked motor's loads again. Resolves true when the loads in use
// changed (the caller runs the analysis again). An answer overtaken by
// another link or other loads is dropped and asked again, three times at
// most; a rewrite of the revision held is taken at once, a new revision
// waits for Re-check.
function checkLink() {
  if (!S.design || !S.design.motor) {
    S.link = null;
    renderMotorNotices();
    return Promise.resolve(false);
  }
  if (linkBusy) return linkBusy;
  const check = (async () => {
    let took = false;
    try {
      for (let i = 0; i < 3; i++) {
        const link = S.design && S.design.motor;
        if (!link) {
          S.link = null;
          break;
        }
        const asked = linkAsked();
        let answer;
        try {
          answer = await invoke('link_check', { link, seen: seenLoads() });
        } catch (e) {
          answer = { motor_id: link.id, notices: [{ code: 'error', level: 'warn', text: errText(e) }] };
        }
        if (linkAsked() !== asked) continue;
        S.link = answer;
        const loads = answer.loads;
        if (loads && (!S.loads || (loads.motor || {}).revision === (S.loads.motor || {}).revision)) {
          S.loads = loads;
          answer.loads = null;
          took = true;
        }
        break;
      }
      renderMotorNotices();
      redrawInputs();
      return took;
    } finally {
      linkBusy = null;
    }
  })();
  linkBusy = check;
  return check;
}

// Re-check: the motor's loads and link as they are now become the case's.
function recheckMotor() {
  const a = S.link;
  if (!a || !S.design) return;
  if (a.loads) {
    S.loads = a.loads;
    a.loads = null;
  }
  if (a.link) S.design.motor = a.link;
  a.notices = (a.notices || []).filter((n) => !RECORDED.includes(n.code));
  renderMotorNotices();
  changed();
}

// Refits the nozzle round the throat and exit Granulon simulated. An edit
// made while the refit travels wins: the answer is then dropped.
async function useMotorNozzle() {
  const nozzle = S.loads && S.loads.nozzle;
  if (!nozzle) return;
  if (!(await settled())) return;
  const asked = S.design;
  const edits = S.edits || 0;
  let r;
  try {
    r = await invoke('motor_nozzle', { design: asked, throatD: nozzle.throat_d, exitD: nozzle.exit_d == null ? null : nozzle.exit_d });
  } catch (e) {
    alertBox(e);
    return;
  }
  if (S.design !== asked || (S.edits || 0) !== edits) {
    say("The design changed while the nozzle was being refitted, so the motor's throat was not applied. Try again.");
    return;
  }
  loadDesignInOneStep(r.design, "the motor's throat and exit");
  S.fixes = null;
  renderFixes();
  hook('renderClosureCards');
  const misfits = (r.notes || []).filter((n) => n.includes('do not fit'));
  if (misfits.length) alertBox(misfits.join(' ') + ' Undo, on the Rating card, puts the nozzle back.', 'The nozzle does not fit');
}

// An absent erosive run counts as none on either side.
function erosiveOf(link) {
  return link && link.erosive != null ? link.erosive : null;
}

// The rows of the notices box, in their order: under-rated, the link's
// notices, the throat.
function motorNoticeRows() {
  const rows = [];
  const v = S.view;
  const a = v && v.analysis;
  const used = S.viewLoads;
  if (a && used && v.interface && v.interface.meop_provenance === 'calculated') {
    let top = null;
    for (const m of a.meops || []) if (m.label !== 'Request target' && (top === null || m.pressure > top.pressure)) top = m;
    const rated = a.rating ? a.rating.meop : null;
    if (top && typeof rated === 'number' && rated < top.pressure * (1 - 1e-9)) {
      const motor = used.motor || {};
      rows.push({
        level: 'bad',
        bold: 'Under-rated for this motor.',
        text: 'The case is rated ' + fqu('pressure', rated) + '; ' + (motor.name || 'the motor') + ', revision ' + motor.revision +
          ', peaks at ' + fqu('pressure', top.pressure) + ' (' + String(top.label).toLowerCase() + '). ' +
          (v.fix_needed ? 'The suggested fixes below bring the rating up.' : 'Change the case until the rating reaches it.'),
      });
    }
  }
  const link = S.design && S.design.motor;
  const ans = S.link;
  if (ans && link && ans.motor_id === link.id) {
    const record = !!ans.loads || (!!ans.link && (ans.link.revision !== link.revision || erosiveOf(ans.link) !== erosiveOf(link)));
    let offered = false;
    for (const n of ans.notices || []) {
      let text = n.text;
      if (n.code === 'loads_missing' || n.code === 'loads_unreadable') {
        text += S.loads
          ? ' The checks still use the loads read earlier (revision ' + (S.loads.motor || {}).revision + ').'
          : ' The checks use the pressure and heat typed in on this page.';
      }
      let button = null;
      if (record && !offered && RECORDED.includes(n.code)) {
        offered = true;
        button = ['Re-check against revision ' + ans.revision,
          'Check this case against the motor\'s loads as they are now, and record that revision with the case. Save afterwards.', recheckMotor];
      }
      rows.push({ level: n.level === 'info' ? 'info' : 'warn', bold: null, text, button });
    }
  }
  const nozzle = S.loads && S.loads.nozzle;
  const t = nozzle ? nozzle.throat_d : null;
  const mine = S.design && S.design.nozzle ? S.design.nozzle.throat_d : null;
  if (typeof t === 'number' && t > 0 && typeof mine === 'number' && Math.abs(mine / t - 1) > 0.005) {
    const end = nozzle.throat_d_end;
    rows.push({
      level: 'warn',
      bold: null,
      text: 'Granulon simulated this motor with a ' + fqu('len', t) + ' throat' +
        (typeof end === 'number' && end > t * 1.0001 ? ' (' + fqu('len', end) + ' at burnout)' : '') +
        "; this case's nozzle has a " + fqu('len', mine) + ' throat.',
      button: ["Use the motor's throat",
        "Give the case's nozzle the throat and exit Granulon simulated, and fit the nozzle parts round them again.", useMotorNozzle],
    });
  }
  return rows;
}

// Draws the notices; the box is left untouched when neither they nor the
// units changed.
function renderMotorNotices() {
  const box = $('motor-notices');
  if (!box) return;
  const rows = motorNoticeRows();
  const sig = [unitSystem, ...rows.map((r) => (r.bold ? r.bold + ' ' : '') + r.text + (r.button ? ' ' + r.button[0] : ''))].join('|');
  if (box._sig === sig) return;
  box._sig = sig;
  box.hidden = rows.length === 0;
  box.replaceChildren(...rows.map((r) => el('div', { class: 'notice ' + r.level },
    r.bold ? el('b', {}, r.bold) : null, r.bold ? ' ' : null,
    el('span', {}, r.text),
    r.button ? el('button', { title: r.button[1], onclick: () => r.button[2]() }, r.button[0]) : null)));
}

// ------------------------------------------------------------------ Markdown

// Bold between pairs of asterisks (the shortest match), as text nodes.
function mdInline(text) {
  const out = [];
  const bold = /\*\*(.+?)\*\*/g;
  let at = 0;
  for (let m; (m = bold.exec(text)) !== null;) {
    if (m.index > at) out.push(text.slice(at, m.index));
    out.push(el('strong', {}, m[1]));
    at = bold.lastIndex;
  }
  if (at < text.length) out.push(text.slice(at));
  return out;
}

// A run of lines from i on that pass the test, and where it ends.
function mdRun(lines, i, test) {
  let j = i;
  while (j < lines.length && test(lines[j])) j++;
  return [lines.slice(i, j), j];
}

const MD_SEPARATOR = /^[|\-\s]+$/;
const MD_NUMBERED = /^\d+\. /;

function mdTable(run) {
  const head = run.length > 1 && MD_SEPARATOR.test(run[1]);
  const rows = run.filter((line) => !MD_SEPARATOR.test(line)).map((line, k) =>
    el('tr', {}, line.split('|').slice(1, -1).map((c) => el(head && k === 0 ? 'th' : 'td', {}, mdInline(c.trim())))));
  return el('table', {}, rows);
}

// The procedure's small Markdown, line by line, as elements.
function md(text) {
  const lines = String(text == null ? '' : text).split(/\r?\n/);
  const out = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    let run;
    if (line.startsWith('|')) {
      [run, i] = mdRun(lines, i, (l) => l.startsWith('|'));
      out.push(mdTable(run));
    } else if (line.startsWith('- ')) {
      [run, i] = mdRun(lines, i, (l) => l.startsWith('- '));
      out.push(el('ul', {}, run.map((l) => el('li', {}, mdInline(l.slice(2))))));
    } else if (MD_NUMBERED.test(line)) {
      [run, i] = mdRun(lines, i, (l) => MD_NUMBERED.test(l));
      out.push(el('ol', {}, run.map((l) => el('li', {}, mdInline(l.replace(MD_NUMBERED, ''))))));
    } else {
      if (/^#\s/.test(line)) out.push(el('h1', {}, mdInline(line.slice(2))));
      else if (/^##\s/.test(line)) out.push(el('h2', {}, mdInline(line.slice(3))));
      else if (line.startsWith('>')) out.push(el('blockquote', {}, mdInline(line.slice(line.startsWith('> ') ? 2 : 1))));
      else if (line.trim()) out.push(el('p', {}, mdInline(line)));
      i++;
    }
  }
  return out;
}

// ------------------------------------------------------------------ Proof

// The firings Quellbank recorded of this case; null until read, and while
// the case has no id.
let firingsCount = null;

function proofOf(v) {
  return (v && v.analysis && v.analysis.proof) || {};
}

function renderProof() {
  const v = S.view;
  if (!v || !v.analysis || !S.design) return;
  const pr = proofOf(v);
  const p = U('pressure').u;
  const tested = !!(v.interface && v.interface.proof_tested);
  const none = unprovable(v.analysis);
  $('proof-tiles').replaceChildren(
    proofTile(v.analysis, proofWords(v.analysis), 'hero'),
    tile('Hold', fmt(pr.hold_s, 0), 's', 'no pump strokes'),
    none ? tile('Gauge range', '–', null, 'no proof pressure') : tile('Gauge range', '0–' + fq('pressure', pr.gauge_range), p, '1.5–2× proof'),
    tested ? tile('Status', 'Tested', null, 'passed at this revision', 'ok') : tile('Status', 'Not tested', null, 'record a passed test'));
  $('proof-doc').replaceChildren(...md(v.procedure));
  $('proof-checks').replaceChildren(...checkRows(pr.checks || [], null));
  const records = S.design.proofs || [];
  $('proof-records').replaceChildren(...records.slice().reverse().map((r) => el('div', { class: 'entry' },
    el('div', { class: 'grow' },
      el('b', {}, r.date + ': ' + (r.passed ? 'passed' : 'FAILED') + ' at ' + fqu('pressure', r.pressure) + ' for ' + fmt(r.hold_s, 0) + ' s'),
      ' · revision ' + r.revision + (r.revision !== S.design.revision ? ' (an earlier revision)' : ''),
      r.notes ? el('div', { class: 'muted small' }, r.notes) : null),
    el('button', { class: 'small', title: 'Remove this record.', onclick: () => removeProofRecord(r) }, 'Remove'))));
  if ($('pr-p').value === '' && !none) setInput($('pr-p'), 'pressure', pr.pressure);
  if ($('pr-date').value === '') $('pr-date').value = new Date().toISOString().slice(0, 10);
  renderProofSteps();
}

// Removes that very record, if the case on screen still holds it.
function removeProofRecord(r) {
  const list = S.design && S.design.proofs;
  const i = list ? list.indexOf(r) : -1;
  if (i < 0) return;
  list.splice(i, 1);
  changed();
}

function proofStepFacts() {
  const v = S.view;
  const pr = proofOf(v);
  const d = S.design || {};
  const revision = d.revision == null ? null : d.revision;
  const records = d.proofs || [];
  const saved = d.id != null;
  return {
    pressure: fqu('pressure', pr.pressure),
    hold: fmt(pr.hold_s, 0),
    belowMeop: !!pr.below_meop,
    unprovable: unprovable(v && v.analysis),
    fails: failingChecks(pr.checks).length,
    records: records.length,
    passed: records.filter((r) => r.passed && revision != null && r.revision === revision).length,
    saved,
    dirty: !!S.dirty,
    revision,
    tested: !!(v && v.interface && v.interface.proof_tested),
    firings: saved ? firingsCount : null,
  };
}

function renderProofSteps() {
  if (!proofSteps || !S.view || !S.view.analysis) return;
  const f = proofStepFacts();
  $('proof-state').textContent = f.tested && !f.dirty
    ? 'Revision ' + f.revision + ' is saved as proof tested.'
    : f.passed > 0
      ? 'A passed test of this revision is recorded. Save the case to mark it proof tested.'
      : 'No passed test of this revision is recorded yet.';
  $('proof-save').disabled = f.saved && !f.dirty;
  proofSteps.refresh();
}

function labelBadge(text, cls, title) {
  return el('span', { class: cls ? 'badge ' + cls : 'badge', title }, text);
}

function firingBadges(f) {
  const out = [];
  if (!f.measured) {
    const simulated = f.provenance === 'synthetic' || f.provenance === 'simulated';
    out.push(labelBadge(simulated ? 'simulated' : 'not measured', null,
      'Quellbank marks this record "' + (f.provenance || 'not stated') + '": it is not a measurement, and it is not graded.'));
  }
  if (f.over === true) out.push(labelBadge('over MEOP', 'warn', f.grade_basis));
  if (f.measured && f.over == null) out.push(labelBadge('not graded', null, f.grade_basis));
  if (f.caution) out.push(labelBadge('above a rating on file', 'warn', f.caution));
  if (f.matched_by === 'motor_design') {
    out.push(labelBadge("by the motor's link", null,
      'This record names no case. It is listed because the motor design published with it is linked to this case.'));
  }
  return out.flatMap((b, i) => (i ? [' ', b] : [b]));
}

function firingRow(f) {
  let wall = 'no case thermocouple';
  if (f.case_temp_peak != null) {
    wall = fqu('temp', f.case_temp_peak);
    if (f.case_temp_t != null) wall += ' at ' + fmt(f.case_temp_t, 1) + ' s' + (f.case_temp_from_ignition ? '' : ' (from recording start)');
  }
  return el('tr', { class: f.over === true ? 'fail' : f.measured ? null : 'simulated' },
    el('td', {}, f.date),
    el('td', {}, el('span', { class: 'mono', title: f.test_id }, f.test_number || String(f.test_id).slice(0, 12))),
    el('td', { class: 'num' }, f.case_revision == null ? '–' : String(f.case_revision)),
    el('td', { class: 'num' }, f.peak_gauge == null ? '–' : fqu('pressure', f.peak_gauge)),
    el('td', {}, wall),
    el('td', {}, firingBadges(f)));
}

// Quellbank's firings of the case on screen, graded against its rating.
async function renderFirings() {
  const box = $('firings');
  if (!box) return;
  const d = S.design;
  if (!d || d.id == null) {
    box.replaceChildren(el('p', { class: 'muted' }, 'Save the case first: Quellbank records firings against its id.'));
    firingsCount = null;
    renderProofSteps();
    return;
  }
  const face = (S.view && S.view.interface) || {};
  const key = { id: d.id, revision: d.revision == null ? null : d.revision, meop: face.meop == null ? null : face.meop, meop_provenance: face.meop_provenance || '' };
  let r;
  try {
    r = await invoke('firings', { case: key });
  } catch (e) {
    box.replaceChildren(el('p', { class: 'warn-text' }, errText(e)));
    return;
  }
  // Another case came on screen meanwhile: its own firings, not these.
  if (!S.design || S.design.id !== key.id) return renderFirings();
  const firings = r.firings || [];
  firingsCount = firings.length;
  renderProofSteps();
  const more = hook('unreadableBox', r.unreadable, 'firing record(s) of this case');
  const unreadable = more ? [more] : [];
  if (firings.length === 0) {
    box.replaceChildren(el('p', { class: 'muted' },
      'No Quellbank firing of this case yet. Quellbank records the case a motor design is linked to: link this case to the motor in Granulon before the firing is armed.'),
    ...unreadable);
    return;
  }
  box.replaceChildren(
    el('table', { class: 'checks' },
      el('tr', {}, ['Date', 'Test', 'Rev', 'Peak (gauge)', 'Case wall peak', ''].map((h) => el('th', {}, h))),
      firings.map(firingRow)),
    ...unreadable);
}

// ------------------------------------------------------------------ Parts & BOM

// What every export sends besides its own choice.
function exportArgs() {
  return { design: S.design, loads: S.loads, units: $('export-units').value };
}

async function saveProcedure() {
  try {
    await invoke('export_one', { ...exportArgs(), kind: 'proof_md' });
  } catch (e) {
    alertBox(e);
  }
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
  if (timer !== null || running) await settled();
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

function openLink(url) {
  invoke('open_link', { url }).catch(alertBox);
}

// A link that opens its URL in the desktop's browser, never in the page.
function webLink(text, url) {
  return el('a', {
    href: '#',
    title: url,
    onclick: (ev) => {
      ev.preventDefault();
      openLink(url);
    },
  }, text);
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

function renderBom() {
  const v = S.view;
  if (!v || !v.analysis) return;
  hook('renderResultSteps');
  $('bom-table').replaceChildren(...bomRows(v.bom || []));
  $('parts-list').replaceChildren(...(v.parts || []).map(partCard));
  $('rmp-cases').replaceChildren(...boughtCaseRows((S.cat && S.cat.cases) || []));
}

// The Proof and Parts & BOM views' own buttons, bound once at start.
function bindProofParts() {
  on('btn-proof-md', 'click', saveProcedure);
  on('btn-package', 'click', exportPackage);
  for (const b of document.querySelectorAll('[data-one]')) b.addEventListener('click', () => exportOne(b.dataset.one));
}

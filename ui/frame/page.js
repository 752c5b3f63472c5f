// The page's views: which one is shown, drawing them all from the state
// through the registry the entry hands over, their step bars, and help.
//
// Every call into a view goes through `each`, which catches what the view
// throws: the error goes to the error line (and the console), the other
// views still draw, and a view that draws cleanly again lifts it.

import { S } from '../state.js';
import { StepWords } from '../step-words.js';
import { KfSteps } from '../steps.js';
import { $ } from './dom.js';
import { refreshBound } from './fields.js';
import { errText, invoke } from './shell.js';
import { viewEnded } from './status.js';
import { takeWork } from './work.js';

// The views, in the order they run: the registry the entry hands over at
// start (the frame imports no view).
let VIEWS = [];

export function useViews(views) {
  VIEWS = views;
  takeWork(views);
}

export function views() {
  return VIEWS;
}

export function currentView() {
  const b = document.querySelector('button.nav.active[data-view]');
  return b ? b.dataset.view : null;
}

// The first error of the drawing under way, while one is.
let drawing = null;

// Runs `fn` as one drawing of the views: the first error a view throws in it
// goes to the error line when it ends. A whole drawing (`whole`) that no view
// threw in lifts an error an earlier one left.
function drawn(fn, whole) {
  if (drawing !== null) return fn();
  drawing = { error: null };
  try {
    return fn();
  } finally {
    const { error } = drawing;
    drawing = null;
    if (error !== null || whole) viewEnded(error);
  }
}

// Runs `fn` of a view; what it throws is kept as the drawing's error, and
// what an asynchronous one rejects with goes to the error line when it does.
function guarded(view, fn, args) {
  const said = (e) => {
    console.error(e);
    return 'The ' + view.title + ' could not be drawn: ' + errText(e);
  };
  try {
    const r = fn(...args);
    if (r && typeof r.then === 'function') r.then(null, (e) => viewEnded(said(e)));
  } catch (e) {
    const text = said(e);
    if (drawing.error === null) drawing.error = text;
  }
}

// Runs `what` of every view that has it, in the registry's order.
export function each(what, ...args) {
  drawn(() => {
    for (const view of VIEWS) if (typeof view[what] === 'function') guarded(view, view[what], args);
  }, false);
}

export function setDirty(d) {
  S.dirty = !!d;
  invoke('set_dirty', { dirty: S.dirty }).catch(() => {});
  document.title = (S.dirty ? '• ' : '') + 'Vessora — ' + ((S.design && S.design.name) || 'Untitled case');
  each('dirtied');
}

// Refills every field from the design.
export function redrawInputs() {
  refreshBound();
  if (S.design) {
    const name = $('case-name');
    if (name && document.activeElement !== name) name.value = S.design.name || '';
  }
  each('inputs');
}

// Redraws the inputs, then, once an answer is held, the views from it.
export function renderAll() {
  drawn(() => {
    redrawInputs();
    if (S.answer) each('render');
  }, true);
}

// The views still to be shown from their top: a view that is hidden keeps
// no scroll position to set, so it goes to its top when it is next shown.
const fromTop = new Set();

// Another case came on screen: every view starts at its top.
export function viewsToTop() {
  for (const s of document.querySelectorAll('section.view')) {
    if (s.hidden) fromTop.add(s.id);
    else s.scrollTop = 0;
  }
}

export function showView(name) {
  for (const b of document.querySelectorAll('button.nav[data-view]')) b.classList.toggle('active', b.dataset.view === name);
  for (const s of document.querySelectorAll('section.view')) {
    s.hidden = s.id !== 'view-' + name;
    if (!s.hidden && fromTop.delete(s.id)) s.scrollTop = 0;
  }
  drawn(() => {
    for (const view of VIEWS) if (view.id === name && typeof view.shown === 'function') guarded(view, view.shown, []);
    renderAll();
  }, true);
}

// Shows Help, and the section with that id at the top of the view.
export function openHelp(id) {
  showView('help');
  const view = $('view-help');
  const target = id ? document.getElementById(id) : null;
  if (!target || !view.contains(target)) return;
  const top = view.scrollTop + target.getBoundingClientRect().top - view.getBoundingClientRect().top;
  view.scrollTo({ top, behavior: 'smooth' });
}

// Help links and go-to controls anywhere in the page.
export function onPageClick(ev) {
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

// ------------------------------------------------------------------ step bars

// The views' step bars, by view id, laid out at start from what each view
// declares: {bar, prefix, label, open, words, facts, onopen}.
const bars = new Map();

export function layOutSteps() {
  for (const view of VIEWS) {
    const s = view.steps;
    if (!s || !$(s.bar)) continue;
    bars.set(view.id, KfSteps.page({
      bar: s.bar,
      prefix: s.prefix,
      label: s.label,
      open: s.open,
      read: () => StepWords[s.words](s.facts()),
      onopen: s.onopen,
    }));
  }
}

// A view's step bar, or null while it is not laid out.
export function stepBar(id) {
  return bars.get(id) || null;
}

// Refreshes the step bars of the result pages that are laid out.
export function renderResultSteps() {
  if (!S.answer) return;
  for (const id of ['heat', 'failure', 'parts']) if (bars.has(id)) bars.get(id).refresh();
}

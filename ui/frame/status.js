// The status line and the error line, and what keeps the results on screen
// from being of the design on screen: the last pass's failure, a number
// field holding text that is no number, or a view that could not draw.

import { S } from '../state.js';
import { KfSteps } from '../steps.js';
import { $ } from './dom.js';
import { userText } from './units.js';

export function setStatus(text) {
  const s = $('status');
  if (s) s.textContent = text;
}

// A message said on the status line stays there, over the analysis's own
// "Checking…", until the next message or the next edit.
let saidMessage = false;

// The analysis's own words on the status line, unless a message holds it.
export function loopStatus(text) {
  if (!saidMessage) setStatus(text);
}

// An edit lets the analysis speak again.
export function forgetSaid() {
  saidMessage = false;
}

// A message on the status line; also a toast when the Design view is away.
export function say(text) {
  saidMessage = !!text;
  setStatus(text || '');
  const design = $('view-design');
  if (text && design && design.hidden) KfSteps.toast(text);
}

// The back end's sentences name both unit systems: the user's comes first.
export function showError(text) {
  const e = $('error');
  e.textContent = userText(text);
  e.hidden = false;
}

// ------------------------------------------------------------------ problems

// The sentence of the last pass when it failed, and the number field that
// holds text that is no number. The results stay, marked as the last
// design's that could be analysed, with the fields to check named.
let failure = null;
let refusedField = null;
// A view's error while drawing the answer on screen: said on the error line,
// never only in the console, until the views draw cleanly again.
let viewFailure = null;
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

export function noteEdited(f) {
  editedSince.add(fieldName(f));
}

// Another case on screen: nothing of the last one's edits is named.
export function forgetEdited() {
  editedSince.clear();
}

// The pass's outcome: its failure's sentence, or null for an answer taken.
export function passEnded(failed) {
  failure = failed;
  if (failed === null) editedSince.clear();
  showProblems();
}

// Whether the last pass failed.
export function passFailed() {
  return failure !== null;
}

// A view's error, or null once they drew cleanly.
export function viewEnded(text) {
  viewFailure = text;
  showProblems();
}

// What a number field's text is likely to be while the web view reads it as
// no number, which it does not show: the last number it held with the keys
// typed since, or what was pasted. Enough to tell a number too large to use
// ("1e999", which the web view reads as no number) from text that is none.
const numberText = new WeakMap();

export function watchNumberText() {
  document.addEventListener('input', (ev) => {
    const f = ev.target;
    if (!(f instanceof HTMLInputElement) || f.type !== 'number') return;
    if (!f.validity.badInput) numberText.set(f, f.value);
    else if (typeof ev.data === 'string') {
      const was = numberText.get(f) || '';
      numberText.set(f, ev.inputType === 'insertText' ? was + ev.data : ev.data);
    }
    // A refused field says what its text is now, even with no change to tell.
    if (f === refusedField) showProblems();
  }, true);
}

function tooLarge(f) {
  return Math.abs(Number((numberText.get(f) || '').trim())) === Infinity;
}

// Refuses a number field whose text the web view reads as no number: true
// when refused. A field that holds a number again lifts its refusal.
export function refusedNumber(f) {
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

// The error line and the note over results of an older design, in the units
// of the day.
export function showProblems() {
  if (refusedField && !(refusedField.isConnected && refusedField.validity.badInput)) refusedField = null;
  const text = refusedField
    ? fieldName(refusedField) + (tooLarge(refusedField) ? ' is a number too large to use.' : ' is not a number.')
    : failure;
  const e = $('error');
  if (text || viewFailure) showError(text || viewFailure);
  else e.hidden = true;
  const stale = !!text && S.answer != null;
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

// The fields the frame refills and commits: number fields bound to design
// values, and the fields that hold typing not yet stored. The binders that
// fill these are frame/inputs.js; what draws the page reads them here.

import { S } from '../state.js';
import { setInput } from './units.js';

// Number fields bound to design values, with their kind and getter, so every
// redraw refills them in the units of the day.
export const bound = new Map();

// Refills every bound field from the design (the focused one keeps its text).
export function refreshBound() {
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

// The commit of each field that stores on change, and the fields typed in
// and not yet committed.
export const pendingCommits = new WeakMap();
export const typing = new Set();

// Whether a field on the page holds typing not yet committed.
export function typingLeft() {
  return [...typing].some((f) => f.isConnected);
}

// Another case on screen: what was typed for the one before is dropped.
export function forgetTyping() {
  typing.clear();
}

// Commits the focused field's typing, if it stores on change.
export function commitFocused() {
  const f = document.activeElement;
  const now = f && pendingCommits.get(f);
  if (now) now();
}


// Fields bound to the design: number fields refilled in the units of the
// day, fields that store on change, selects and check boxes.

import { S } from '../state.js';
import { $, el, on } from './dom.js';
import { changed } from './loop.js';
import { setDirty } from './page.js';
import { bound, pendingCommits, typing } from './fields.js';
import { noteEdited, refusedNumber } from './status.js';
import { fromDisp } from './units.js';

// Binds a number field: an empty value (cleared) gives the setter none; text
// the web view reads as no number ("abc", "1e999", a lone minus) is refused
// with the error line, and the design is as the field found it when it took
// the focus; any other value goes to the setter in SI. Then the change
// notice. Typing back the value the field showed when it took the focus puts
// the design back as it was then: a value read back changes nothing (a stock
// tube keeps its stock).
export function bindNum(id, kind, get, set) {
  const f = $(id);
  if (!f) throw new Error('bindNum: no field ' + id);
  f.dataset.unit = kind || '';
  bound.set(f, { kind: kind || null, get });
  let before = null;
  f.addEventListener('focus', () => {
    before = S.design
      ? { text: f.value.trim(), design: S.design, copy: structuredClone(S.design), revision: S.revision, dirty: S.dirty, undo: S.undo }
      : null;
  });
  f.addEventListener('input', () => {
    if (refusedNumber(f)) {
      // Keys on the way to it ("1e9" of "1e999") went in as numbers: the
      // refused text drops what this typing changed.
      if (before && before.design === S.design && S.revision !== before.revision) {
        putBack(before);
        before.revision = S.revision;
      }
      return;
    }
    const t = f.value.trim();
    const x = t === '' ? null : Number(t);
    if (x !== null && !Number.isFinite(x)) return;
    if (before && before.design === S.design && (x === null ? before.text === '' : before.text !== '' && x === Number(before.text))) {
      if (S.revision !== before.revision) {
        putBack(before);
        before.revision = S.revision;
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

export function fillSelect(select, items, value) {
  select.replaceChildren(...items.map(([v, t]) => el('option', { value: v, selected: v === value }, t)));
  select.value = value == null ? '' : value;
}

// A field that stores its value on change (a closure card's, the EPDM view's)
// holds what is typed outside the design until then. Its first keystroke marks
// the case dirty, so closing asks; a save or a close commits it first.
export function commitOnChange(field, commit) {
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
export function bindCheck(id, set) {
  on(id, 'change', () => {
    set($(id).checked);
    changed();
  });
}

export function bindSelect(id, set) {
  on(id, 'change', () => {
    set($(id).value);
    changed();
  });
}

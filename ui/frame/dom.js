// Element builders and the small control helpers every view wires with.

import { userText } from './units.js';

export function $(id) {
  return document.getElementById(id);
}

// A new element. Attributes in order: null, absent and false are skipped,
// "class" sets the class name, "on…" adds a listener, true sets an empty
// attribute. Texts from files and answers only ever go in as children, which
// become text nodes: there is no way to pass markup. A text the engine wrote
// goes in with its quantities in the user's units (userText).
export function el(tag, attrs, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (v == null || v === false) continue;
    if (k === 'html') throw new Error('el takes no markup: pass the text or the elements as children');
    if (k === 'class') e.className = v;
    else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else e.setAttribute(k, v === true ? '' : k === 'title' ? userText(String(v)) : String(v));
  }
  for (const c of children.flat()) {
    if (c == null || c === false) continue;
    e.append(c instanceof Node ? c : document.createTextNode(userText(String(c))));
  }
  return e;
}

// A user's own words (a case's name), shown as typed: a text node el()
// appends as it is, never put in the user's units.
export function asTyped(text) {
  return document.createTextNode(String(text ?? ''));
}

export function svgEl(tag, attrs) {
  const e = document.createElementNS('http://www.w3.org/2000/svg', tag);
  for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, String(v));
  return e;
}

// ------------------------------------------------------------------ controls

export function on(id, type, fn) {
  const e = $(id);
  if (e) e.addEventListener(type, fn);
}

// The buttons of a segmented control: pressing one selects it alone.
export function onSeg(id, fn) {
  const seg = $(id);
  if (!seg) return;
  for (const b of seg.querySelectorAll('button')) {
    b.addEventListener('click', () => {
      for (const o of seg.querySelectorAll('button')) o.setAttribute('aria-selected', o === b ? 'true' : 'false');
      fn(b);
    });
  }
}

// Arrow keys, Home and End move along a segmented control and press the
// button they reach; Tab, Enter and Space work as on any button.
export function segKeys(seg) {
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

// Puts fields back as the document first had them (their value, check mark
// or chosen option) and empties boxes, for what a case held that the next
// one does not.
export function resetFields(...ids) {
  for (const id of ids) {
    const f = $(id);
    if (!f) continue;
    if (f instanceof HTMLSelectElement) {
      const first = [...f.options].findIndex((o) => o.defaultSelected);
      f.selectedIndex = Math.max(0, first);
    } else if (f instanceof HTMLInputElement && (f.type === 'checkbox' || f.type === 'radio')) {
      f.checked = f.defaultChecked;
    } else if (f instanceof HTMLInputElement || f instanceof HTMLTextAreaElement) {
      f.value = f.defaultValue;
    } else {
      f.replaceChildren();
    }
  }
}

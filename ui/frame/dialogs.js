// The page's questions and messages, each in a modal dialog of its own.

import { $, el } from './dom.js';
import { errText } from './shell.js';
import { userText } from './units.js';

let confirmPending = null;

// Every question and message of the page, in its own modal dialog (the web
// view's confirm and alert never show in the program's window). Buttons are
// [label, value, primary, tooltip]. Completes with the value pressed, or ''
// when closed otherwise; a newer question answers the older one with ''.
export function confirmBox(title, text, buttons) {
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

export function onConfirmClosed() {
  const d = $('confirm-dialog');
  if (d.open) return; // a newer question opened it again
  const p = confirmPending;
  confirmPending = null;
  if (p) p(d.returnValue);
}

export function alertBox(text, title = 'Vessora') {
  return confirmBox(title, userText(errText(text)), [['OK', 'ok', true]]);
}

export async function askBox(title, text, yes) {
  return (await confirmBox(title, text, [[yes, 'yes', true], ['Cancel', 'cancel']])) === 'yes';
}

// A question or dialog that opens leaves no menu open behind it.
export function showDialog(d) {
  hideSaveMenu();
  if (!d.open) d.showModal();
}

export function hideSaveMenu() {
  const menu = $('save-menu');
  if (!menu || menu.hidden) return;
  menu.hidden = true;
  $('btn-save-menu').setAttribute('aria-expanded', 'false');
}

export function closeDialog(id) {
  const d = $(id);
  if (d && d.open) d.close();
}

export function anyDialogOpen() {
  return document.querySelector('dialog[open]') !== null;
}

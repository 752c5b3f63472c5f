// The case's files: New and Open with their dialogs, the case library,
// saving, and putting another case on screen.

import { asked, replaceCase, S, stands } from '../state.js';
import { idTail, ratingBits, unreadableBox } from '../widgets.js';
import { alertBox, askBox, closeDialog, confirmBox, showDialog } from './dialogs.js';
import { $, asTyped, el } from './dom.js';
import { commitFocused, forgetTyping, typingLeft } from './fields.js';
import { run } from './loop.js';
import { each, redrawInputs, setDirty, showView, views, viewsToTop } from './page.js';
import { invoke } from './shell.js';
import { forgetEdited, say } from './status.js';
import { fqu } from './units.js';
import { work } from './work.js';

// Asks about unsaved changes. True when the caller may go ahead: nothing was
// unsaved, the save succeeded and left the case clean, or the user gave the
// changes up.
export async function settleUnsaved() {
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

export async function newCase() {
  if (!(await settleUnsaved())) return;
  showDialog($('new-dialog'));
}

// Puts another case on screen, with its loads and file: nothing is kept of
// the one before, the typing in its fields, the message said about it and
// what the views held of it (each view's fresh()), and where each view was
// scrolled to. The caller says whether it is clean and has it analysed.
export function showCase(design, { loads = null, path = null } = {}) {
  replaceCase(design, { loads, path });
  forgetTyping();
  forgetEdited();
  say('');
  each('fresh');
  viewsToTop();
}

export async function loadTemplate(key) {
  let design;
  try {
    design = await invoke('template', { preset: key, hardware: $('new-hardware').value });
  } catch (e) {
    alertBox(e);
    return;
  }
  closeDialog('new-dialog');
  showCase(design);
  setDirty(false);
  await run();
}

export async function openCase() {
  if (!(await settleUnsaved())) return;
  if (!(await fillOpenList())) return;
  showDialog($('open-dialog'));
}

function libraryEntry(e) {
  const bits = ratingBits(e) || { text: '', badges: [] };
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
      el('b', {}, asTyped(e.name)), idTail(e.id),
      el('div', { class: 'muted small' }, line, ' ', bits.badges || [])),
    el('button', { title: 'Open this case.', onclick: () => openPath(e.path) }, 'Open'),
    el('button', { class: 'small', title: 'Remove it from the case library.', onclick: remove }, 'Remove'));
}

export async function fillOpenList() {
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
    const box = unreadableBox(lib.unreadable, 'file(s) in the case library');
    if (box) list.append(box);
  }
  return true;
}

// Opens the case at that path, or asks for a file (null).
export async function openPath(path) {
  try {
    const r = await invoke('open_case', { path });
    if (r == null) return;
    closeDialog('open-dialog');
    showCase(r.design, { path: r.path });
    setDirty(false);
    await work.checkLink();
    await run();
  } catch (e) {
    alertBox(e);
  }
}

let saving = null; // the save in flight: {promise, asked}
let saveNext = null; // the one request waiting for it: {promise, asNew, start}

// Saves the case (as a new case with asNew); true when saved. A request
// while a save runs waits for it and then saves again, so nothing typed
// meanwhile is lost, except a plain save of the same case with no edit since
// the running one's copy, which shares its result. One request waits; later
// ones join it, as a new case if any of them asked for that.
export function save(asNew) {
  commitFocused();
  asNew = !!asNew;
  if (!S.design) return Promise.resolve(false);
  if (!saving) return startSave(asNew);
  if (!asNew && stands(saving.asked)) return saving.promise;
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
  const job = { asked: asked() };
  const copy = structuredClone(S.design);
  job.promise = (async () => {
    try {
      const r = await invoke('save_case', { design: copy, loads: S.loads, asNew });
      let msg = 'Saved rev ' + r.design.revision + ' to ' + r.path;
      // Only the identity the save stamped comes back: the case may have been
      // edited meanwhile, and stays dirty if it was. A case that replaced it
      // meanwhile is not the one saved, and nothing is said over it.
      const same = stands(job.asked, 'case') && S.design;
      if (same) {
        S.design.id = r.design.id;
        S.design.revision = r.design.revision;
        S.design.content_sha256 = r.design.content_sha256;
        S.path = r.path;
        // Typing not yet committed is not in the file either.
        if (stands(job.asked) && !typingLeft()) setDirty(false);
        for (const view of views()) if (typeof view.saved === 'function') msg += view.saved();
        redrawInputs();
        say(msg);
      }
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

// A library case in a list of another page: its rating, and Open, which
// puts it on screen in the Design view.
export function caseRow(c, cols) {
  const bits = ratingBits(c);
  const open = async () => {
    if (!(await settleUnsaved())) return;
    await openPath(c.path);
    if (S.path === c.path) showView('design');
  };
  return el('tr', { class: 'sub-row' }, el('td', { colspan: cols },
    'Case: ' + c.name + ', revision ' + (c.revision == null ? '–' : c.revision), idTail(c.id),
    ' · ' + bits.text + ' ', bits.badges,
    ' ', el('button', { class: 'small', title: 'Open this case.', onclick: open }, 'Open')));
}


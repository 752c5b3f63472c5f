// The Kestrel Forge apps view: the sibling programs and the shared folder,
// Granulon's motors and their case loads (fit a case to one, or take its
// loads), the requests waiting in the inbox, the send to Granulon and its
// replies. Everything here is read from the shared folder through commands
// each time it is drawn; texts from files go in as text nodes only.

import { alertBox } from '../frame/dialogs.js';
import { $, el, on, resetFields } from '../frame/dom.js';
import { caseRow, save } from '../frame/files.js';
import { commitFocused } from '../frame/fields.js';
import { changed, recheckLink } from '../frame/loop.js';
import { currentView, showView, stepBar } from '../frame/page.js';
import { errText, invoke } from '../frame/shell.js';
import { say } from '../frame/status.js';
import { fqu, fromDisp, unitSystem } from '../frame/units.js';
import { work } from '../frame/work.js';
import { asked, linkLoads, S, stands } from '../state.js';
import { boxError, fill, headRow, idTail, labelBadge, motorClass, ratingBits, retentionWords, unreadableBox, utcWords, verdictWords } from '../widgets.js';

export const id = 'link';
export const title = 'Kestrel Forge apps view';

// What this view does for the others (frame/work.js).
export const provides = { checkRequests, renderLinkSteps };

export const steps = {
  bar: 'link-stepbar',
  prefix: 'link-step',
  label: "The five steps from a Granulon motor to Granulon's answer",
  open: [1, 2, 4],
  words: 'link',
  facts: () => linkStepFacts(),
};

export function bind() {
  on('btn-send', 'click', sendToGranulon);
  on('btn-loads-refresh', 'click', () => {
    renderLink();
    renderRequests();
    recheckLink();
  });
  for (const [id, which] of [['btn-open-caseloads', 'caseloads'], ['btn-open-shared', 'shared'], ['btn-open-cases', 'cases']]) {
    on(id, 'click', () => invoke('open_folder', { which }).catch(alertBox));
  }
  on('link-save', 'click', () => save(false));
}

export function shown() {
  renderLink();
  renderRequests();
  recheckLink();
}

export function focus() {
  checkRequests();
  if (currentView() === 'link') {
    renderLink();
    renderRequests();
  }
}

export function dirtied() {
  renderLinkSteps();
}

export function started() {
  checkRequests();
}

// The first save of a case designed for a Granulon request readies the
// offer to Granulon; gives the words to add to the save's message.
export function saved() {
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

// What the shared folder holds for the case on screen.
const LKS = {
  requests: 0, // readable requests that are not older, waiting in the inbox
  takes: false, // Granulon here takes case suggestions
  waiting: [], // suggestions sent for this case and not answered, newest first
  answers: 0, // replies for this case not filed yet
};

const KEY_WORDS = { grain_od: 'Grain OD', max_pressure: 'Pressure limit', grain_length: 'Stack length limit' };

export async function renderLink() {
  await readPeers();
  await readMotors();
  await readLoadsList();
  await readReplies();
  const id = S.design ? S.design.id : null;
  let waiting;
  try {
    waiting = id ? await invoke('sent_waiting', { case: id }) : [];
  } catch (e) {
    waiting = [];
  }
  // A case that replaced this one meanwhile has a reading of its own.
  if ((S.design ? S.design.id : null) !== id) return;
  LKS.waiting = Array.isArray(waiting) ? waiting : [];
  renderLinkSteps();
}

// A new or opened case starts with its own exchange state: nothing the case
// before it sent or was answered stands for it.
export function fresh() {
  // The fit typed for it and the offer to Granulon were for that case too.
  resetFields('fit-notes', 'send-result', 'fit-spacer', 'sg-od', 'sg-p', 'sg-len', 'sg-reason');
  LKS.waiting = [];
  LKS.answers = 0;
  if (currentView() === 'link') renderLink();
}

async function readPeers() {
  try {
    const p = await invoke('peers');
    const part = (name, r) => name + ': ' + (r ? r.app_version + ', last ran ' + String(r.written_utc || '').slice(0, 10) : 'not found here');
    const needs = p.granulon && !p.granulon_takes_cases ? ' (needs 0.23.0 or later to take cases)' : '';
    $('peer-status').textContent = part('Granulon', p.granulon) + needs + '. ' + part('Quellbank', p.quellbank) + '.';
    LKS.takes = !!p.granulon_takes_cases;
    $('btn-send').disabled = !LKS.takes;
    $('shared-info').textContent = p.shared_folder + '. Cases are saved in its Cases folder as <id>.vcase, where Granulon and Quellbank find them.';
  } catch (e) {
    $('peer-status').textContent = errText(e);
  }
}

async function readMotors() {
  const box = $('motors-list');
  try {
    const r = await invoke('granulon_motors');
    fill(box, [r, unitSystem], () => [
      r.entries.length ? motorTable(r.entries) : el('div', { class: 'muted small' }, 'No Granulon designs found in Documents/Kestrel Forge/Motors.'),
      unreadableBox(r.unreadable, 'Granulon design file(s)'),
    ]);
  } catch (e) {
    boxError(box, e);
  }
}

function motorTable(entries) {
  const rows = [headRow([['Motor'],
    ['Class', "Granulon's last saved simulation: class, total impulse and peak chamber pressure (gauge)."],
    ['Grain OD'], ['Propellant length'], ['Throat', "The throat Granulon's simulation used."], ['Loads'], [''],
  ])];
  for (const m of entries) {
    const p = m.propellant || {};
    const name = p.name || m.file;
    const stem = String(m.file).replace(/\.gmd$/i, '');
    rows.push(el('tr', {},
      el('td', {}, name,
        stem !== name ? el('span', { class: 'muted small' }, ' (' + m.file + ')') : null,
        idTail(p.motor_id),
        p.revision != null ? el('span', { class: 'muted small' }, ' rev ' + p.revision) : null),
      el('td', {}, motorClass(m.summary)),
      el('td', { class: 'num' }, fqu('len', p.grain_od)),
      el('td', { class: 'num' }, fqu('len', p.stack_length)),
      el('td', { class: 'num', title: p.throat_source || null },
        p.throat_d == null ? '–' : fqu('len', p.throat_d),
        p.throat_d != null && p.throat_stale ? [' ', labelBadge('may be stale', 'warn',
          "Granulon sizes this throat by Kn or pressure, and the file holds no simulated throat: this is the file's starting value. Save the motor again in Granulon.")] : null),
      el('td', {}, m.has_loads
        ? labelBadge('yes', 'ok', "Granulon has written this motor's loads: they are linked too.")
        : labelBadge('no', null, 'Save the motor in Granulon 0.23 or later to write its loads.')),
      el('td', {}, el('button', {
        title: "Size the liner, tube and length to this motor's propellant, keeping your retention and nozzle choices.",
        onclick: () => fitTo(m.file),
      }, 'Fit the case'))));
    for (const c of m.cases || []) rows.push(caseRow(c, 7));
  }
  return el('table', { class: 'checks motors' }, rows);
}

async function readLoadsList() {
  const box = $('loads-list');
  const used = S.loads && S.loads.motor ? S.loads.motor : null;
  try {
    const r = await invoke('caseloads_list');
    fill(box, [r, unitSystem, used ? used.id : null, used && used.revision != null ? used.revision : null], () => [
      r.entries.length
        ? loadsTable(r.entries, used)
        : el('div', { class: 'muted small' }, 'No case loads yet. In Granulon 0.23.0 or later, save a motor design and its loads appear here.'),
      unreadableBox(r.unreadable, 'loads file(s)'),
    ]);
  } catch (e) {
    boxError(box, e);
  }
}

function loadsTable(entries, used) {
  const rows = [headRow([['Motor'], ['Rev'], ['Runs'], ['Peak (gauge)'], ['']])];
  for (const e of entries) {
    const inUse = !!used && e.motor_id === used.id;
    const runs = (e.runs || []).map((l) => (l === 'erosive' && e.erosive_method ? 'erosive (' + e.erosive_method + ')' : l)).join(', ');
    rows.push(el('tr', { class: inUse ? 'pass' : null },
      el('td', {}, e.motor_name || e.motor_id, idTail(e.motor_id)),
      el('td', { class: 'num' }, e.revision),
      el('td', {}, runs, e.notice ? [' ', labelBadge('erosive: see note', 'warn', e.notice)] : null),
      el('td', { class: 'num' }, fqu('pressure', e.peak_gauge)),
      el('td', {}, inUse
        ? el('button', {
          title: 'In use (revision ' + used.revision + "). Read this motor's loads again and check the case against them.",
          onclick: () => useLoads(e.motor_id),
        }, 'In use: read again')
        : el('button', { title: "Check this case against this motor's loads.", onclick: () => useLoads(e.motor_id) }, 'Use'))));
    for (const c of e.cases || []) rows.push(caseRow(c, 5));
  }
  return el('table', { class: 'checks loads' }, rows);
}

function offeredValue(line) {
  if (line.value == null) return '';
  if (line.unit === 'Pa') return ' ' + fqu('pressure', line.value);
  if (line.unit === 'm') return ' ' + fqu('len', line.value);
  return ' ' + line.value + ' ' + (line.unit == null ? '' : line.unit);
}

async function readReplies() {
  const box = $('replies');
  try {
    const r = await invoke('granulon_replies');
    const replies = (r.replies || []).slice().reverse();
    const mine = S.design && S.design.id;
    LKS.answers = mine ? replies.filter((x) => x.reply && x.reply.case && x.reply.case.id === mine).length : 0;
    fill(box, [r, unitSystem], () => [
      replies.length ? replies.map(replyBlock) : el('div', { class: 'muted small' }, 'No replies waiting.'),
      unreadableBox(r.unreadable, "file(s) in Vessora's inbox"),
    ]);
  } catch (e) {
    boxError(box, e);
  }
}

function replyBlock(x) {
  const reply = x.reply || {};
  const seen = reply.case || {};
  const file = async () => {
    try {
      await invoke('archive_reply', { id: reply.id, file: x.file });
    } catch (e) {
      alertBox(e);
    }
    renderLink();
  };
  return el('div', { class: 'reply' },
    el('b', {}, (x.case_name || seen.id) + ', revision ' + seen.revision_seen + ': ' + (reply.accepted || []).length + ' accepted, ' +
      (reply.declined || []).length + ' declined'),
    x.revision_note ? el('div', { class: 'warn-text small' }, x.revision_note) : null,
    (x.lines || []).map((l) => el('div', { class: l.accepted ? 'small' : 'small muted' },
      (KEY_WORDS[l.key] || l.key) + offeredValue(l) + ': ' + (l.accepted ? 'accepted' : l.why))),
    el('div', { class: 'muted small' }, 'Answered ' + utcWords(reply.replied_utc) + ' · ' + reply.id),
    el('div', { class: 'row' }, el('button', { class: 'small', title: 'File this reply away (moves it to Inbox/Vessora/done).', onclick: file }, 'File it')));
}

function linkStepFacts() {
  const d = S.design || {};
  const m = (S.loads && S.loads.motor) || d.motor || null;
  const a = S.answer && S.answer.analysis;
  const w = LKS.waiting[0];
  return {
    requests: LKS.requests,
    motor: m ? { name: m.name || m.id, revision: m.revision == null ? null : m.revision, loads: !!S.loads } : null,
    verdict: a ? { ok: !!a.ok && !S.answer.fix_needed, words: verdictWords(a) } : null,
    saved: d.id != null,
    dirty: !!S.dirty,
    revision: d.revision == null ? null : d.revision,
    takes: LKS.takes,
    waiting: w ? { revision: w.revision, when: utcWords(w.created_utc) } : null,
    answers: LKS.answers,
  };
}

export function renderLinkSteps() {
  if (!stepBar('link') || !S.design) return;
  const f = linkStepFacts();
  const v = $('link-verdict');
  v.className = 'verdict ' + (f.verdict && f.verdict.ok ? 'ok' : 'bad');
  v.replaceChildren(...(f.verdict
    ? [el('strong', {}, f.verdict.words), f.verdict.ok ? null : el('div', {}, 'The Design page lists what fails and offers fixes.')]
    : [el('div', {}, 'The case has not been worked out yet.')]).filter((x) => x != null));
  $('link-saved').textContent = !f.saved
    ? 'This case has not been saved yet.'
    : f.dirty
      ? 'The case has changed since revision ' + f.revision + ' was saved.'
      : 'Saved as ' + S.design.id + ', revision ' + f.revision + '.';
  $('link-save').disabled = f.saved && !f.dirty;
  const w = f.waiting;
  $('link-waiting').textContent = w
    ? 'Sent ' + w.when + ' as revision ' + w.revision + '; Granulon has not answered yet.' +
      (w.revision !== f.revision ? ' The case is now revision ' + f.revision + ': send it again for Granulon to take its values.' : '')
    : '';
  const bar = stepBar('link');
  bar.refresh();
  const next = bar.info().next;
  $('btn-send').classList.toggle('primary', !!next && next.id === 4);
}

// Fits the case on screen to a Granulon motor. An edit made while the fit
// travels wins: the answer is then dropped rather than undoing it.
export async function fitTo(file) {
  commitFocused();
  if (!S.design) return;
  const t = $('fit-spacer').value.trim();
  const x = t === '' ? NaN : Number(t);
  const spacer = Number.isFinite(x) ? fromDisp('len', x) : 0;
  const notes = $('fit-notes');
  const mark = asked();
  let r;
  try {
    r = await invoke('fit_case', { design: structuredClone(S.design), file, spacer });
  } catch (e) {
    notes.replaceChildren(el('div', { class: 'warn' }, errText(e)));
    return;
  }
  if (!stands(mark)) {
    say('The design changed while the case was being fitted, so the fit was not applied. Fit it again.');
    return;
  }
  linkLoads(r.loads || null, null);
  notes.replaceChildren(...(r.notes || []).map((n) => el('div', {}, n)), el('div', {}, r.loads
    ? "Granulon's loads for this motor are linked."
    : "Granulon's loads for this motor are not linked: " + (r.loads_problem || 'they were not found.')));
  if (r.offer_bore) $('sg-od').checked = true;
  changed(r.design);
  renderLink();
}

async function useLoads(motorId) {
  let r;
  try {
    r = await invoke('caseloads_read', { motorId });
  } catch (e) {
    alertBox(e);
    return;
  }
  let grains = [];
  try {
    const list = await invoke('granulon_motors');
    const m = (list.entries || []).find((x) => x.propellant && x.propellant.motor_id === motorId);
    grains = (m && m.propellant.grains) || [];
  } catch (e) {
    grains = [];
  }
  if (!S.design) return;
  linkLoads(r.loads, null);
  S.design.motor = r.link;
  S.design.grains = grains;
  changed();
  work.checkLink();
  renderLink();
  showView('design');
}

async function sendToGranulon() {
  commitFocused();
  const keys = [['sg-od', 'grain_od'], ['sg-p', 'max_pressure'], ['sg-len', 'grain_length']]
    .filter(([id]) => $(id).checked).map(([, key]) => key);
  if (!S.design || S.dirty || S.design.id == null) {
    alertBox("Save the case first: Granulon records the case's id and revision with what it accepts.");
    return;
  }
  const typed = $('sg-reason').value;
  const reason = typed.trim() ? typed : S.design.name + ', revision ' + S.design.revision;
  const out = $('send-result');
  const from = S.fromRequest;
  try {
    const r = await invoke('send_to_granulon', { design: S.design, loads: S.loads, keys, reason });
    out.textContent = 'Sent as ' + r.id + (r.opened
      ? '. Granulon is opening the motor: accept or decline it on its Case card.'
      : '. Open the motor in Granulon and accept or decline it on its Case card.');
    if (from && from.saved) {
      try {
        await invoke('dismiss_case_request', { id: from.id, file: from.file || null });
      } catch (e) {
        out.textContent += ' The request could not be filed away: ' + errText(e);
      }
      if (S.fromRequest === from) S.fromRequest = null;
      renderRequests();
    }
  } catch (e) {
    out.textContent = errText(e);
  }
  renderLink();
}

export async function checkRequests() {
  let list;
  try {
    list = await invoke('case_requests');
  } catch (e) {
    return [{ file: 'Inbox/Vessora', id: '', request: null, problem: errText(e), older: false, cases: [] }];
  }
  const n = list.filter((e) => e.request && !e.older).length;
  const badge = $('link-badge');
  if (badge) {
    badge.textContent = String(n);
    badge.hidden = n === 0;
  }
  LKS.requests = n;
  renderLinkSteps();
  return list;
}

function requestEntry(e) {
  const dismiss = e.id
    ? el('button', {
      class: 'small',
      title: 'File this request away (moves it to Inbox/Vessora/done).',
      onclick: async () => {
        try {
          await invoke('dismiss_case_request', { id: e.id, file: e.file });
        } catch (err) {
          alertBox(err);
        }
        renderRequests();
      },
    }, 'Dismiss')
    : null;
  const r = e.request;
  if (!r) {
    return el('div', { class: 'entry' },
      el('div', { class: 'grow' }, el('b', {}, e.file), el('div', { class: 'warn small' }, 'This request cannot be read: ' + e.problem)),
      dismiss);
  }
  const m = r.motor || {};
  const from = r.from || {};
  const wants = r.wants || {};
  const pressure = r.pressure || {};
  const designation = r.performance && r.performance.designation;
  const cases = e.cases || [];
  const asked = retentionWords(wants.retention) + ', ' + (wants.hardware || 'imperial') + ' hardware, rated to ' + fqu('pressure', pressure.meop_target);
  const have = cases.length === 0 ? '' : 'The library has ' + (cases.length === 1 ? 'a case' : cases.length + ' cases') + ' for this motor (' +
    cases.map((c) => c.name + ' rev ' + (c.revision == null ? '–' : c.revision) + ', ' + ratingBits(c).text).join('; ') +
    '): the design page offers to revise ' + (cases.length === 1 ? 'it' : 'one') + '.';
  return el('div', { class: 'entry' },
    el('div', { class: 'grow' },
      el('b', {}, (m.name || m.id) + ', revision ' + m.revision + (designation ? ' (' + designation + ')' : '')), idTail(m.id),
      el('div', { class: 'muted small' }, 'Sent ' + utcWords(r.created_utc) + ' by ' + from.app + ' ' + from.version +
        (m.file ? ', from ' + m.file : '') + '. Asks for ' + asked + '. ' + have)),
    el('button', {
      class: e.older ? null : 'primary',
      title: 'Design the case for this motor, and compare the choices side by side.',
      onclick: () => work.openRequest(e.id, undefined, e.file),
    }, 'Design the case'),
    dismiss);
}

export async function renderRequests() {
  const list = await checkRequests();
  const box = $('requests-list');
  if (!box) return;
  if (list.length === 0) {
    fill(box, 'none', () => el('div', { class: 'muted small' }, 'No requests waiting.'));
    return;
  }
  fill(box, [list, unitSystem], () => {
    const older = list.filter((e) => e.older);
    const s = older.length === 1 ? '' : 's';
    return [
      ...list.filter((e) => !e.older).map(requestEntry),
      older.length ? el('details', { class: 'older' },
        el('summary', { title: 'Requests for a motor that has sent a newer one since. They can still be designed or dismissed.' },
          older.length + ' older request' + s + ' for the same motor' + s),
        older.map(requestEntry)) : null,
    ];
  });
}

// What the shared folder holds for the case on screen, as last read.
export function exchangeState() {
  return LKS;
}

// The Kestrel Forge apps view (the shared folder and the sibling programs)
// and the Case request view (Granulon's requests, the candidate cases and
// taking one to the Design view), with the small builders the exchange views
// share: fill, unreadableBox, ratingBits, caseRow, idTail, utcWords.
//
// Everything here is read from the shared folder through commands each time
// it is drawn; nothing is cached between readings. Texts from files go in as
// text nodes only (el), so a sibling's file can hold no markup that runs.
'use strict';

// ================================================================== shared builders

// What the shared folder holds for the case on screen.
const LKS = {
  requests: 0, // readable requests that are not older, waiting in the inbox
  takes: false, // Granulon here takes case suggestions
  waiting: [], // suggestions sent for this case and not answered, newest first
  answers: 0, // replies for this case not filed yet
};

const KEY_WORDS = { grain_od: 'Grain OD', max_pressure: 'Pressure limit', grain_length: 'Stack length limit' };

// Replaces a box's children only when what it shows changed. The lists are
// read again whenever the window comes back, often because a button in one
// of them was clicked: a list left in place keeps that click.
function fill(box, sig, make) {
  const s = typeof sig === 'string' ? sig : JSON.stringify(sig);
  if (box._sig === s) return;
  box._sig = s;
  box.replaceChildren(...[make()].flat(2).filter((c) => c != null));
}

// An error in a list's place; the next good reading fills the box again.
function boxError(box, e) {
  box._sig = null;
  box.replaceChildren(el('div', { class: 'warn small' }, errText(e)));
}

function unreadableBox(list, what) {
  if (!list || list.length === 0) return null;
  return el('div', { class: 'unreadable' },
    el('b', {}, list.length + ' ' + what + ' cannot be read:'),
    list.map((u) => el('div', {}, u.file + ': ' + u.problem)));
}

function badgeOf(text, cls, title) {
  return el('span', { class: cls ? 'badge ' + cls : 'badge', title }, text);
}

function ratingBits(c) {
  const text = c.meop == null
    ? 'not rated'
    : 'rated ' + fqu('pressure', c.meop) + (c.meop_provenance === 'assumed' ? ' (assumed)' : '');
  const badges = [];
  if (c.under_rated) {
    badges.push(badgeOf('under-rated', 'bad', 'Rated ' + fqu('pressure', c.meop) + "; the motor's loads (revision " +
      c.motor_revision_now + ') now peak at ' + fqu('pressure', c.motor_peak) + '. Open the case for suggested fixes.'));
  }
  if (c.motor && c.motor_revision_now != null && c.motor_revision_now !== c.motor.revision) {
    badges.push(badgeOf('motor now rev ' + c.motor_revision_now, 'warn', 'Checked against revision ' + c.motor.revision +
      ' of the motor; the motor is now revision ' + c.motor_revision_now + '.'));
  }
  if (c.proof_tested) badges.push(badgeOf('proof tested', 'ok', 'A passed proof test of this revision is recorded.'));
  return { text, badges };
}

// Two motors or cases of one name are told apart by the end of their ids.
function idTail(id) {
  if (!id) return null;
  return el('span', { class: 'id-tail', title: id }, ' …' + String(id).slice(-6));
}

function utcWords(t) {
  return String(t == null ? '' : t).replace('T', ' ').replace('Z', ' UTC');
}

function caseRow(c, cols) {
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

function motorClass(s) {
  if (!s || !s.designation) return '–';
  const parts = [s.designation];
  if (s.total_impulse > 0) parts.push(fmt(Math.round(s.total_impulse), 0) + ' N·s');
  if (s.peak_pressure_gauge > 0) parts.push(fqu('pressure', s.peak_pressure_gauge));
  return parts.join(' · ');
}

// ================================================================== the Kestrel Forge apps view

async function renderLink() {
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
function forgetCaseExchange() {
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
        p.throat_d != null && p.throat_stale ? [' ', badgeOf('may be stale', 'warn',
          "Granulon sizes this throat by Kn or pressure, and the file holds no simulated throat: this is the file's starting value. Save the motor again in Granulon.")] : null),
      el('td', {}, m.has_loads
        ? badgeOf('yes', 'ok', "Granulon has written this motor's loads: they are linked too.")
        : badgeOf('no', null, 'Save the motor in Granulon 0.23 or later to write its loads.')),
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
      el('td', {}, runs, e.notice ? [' ', badgeOf('erosive: see note', 'warn', e.notice)] : null),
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
      await invoke('archive_reply', { id: reply.id });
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
  const a = S.view && S.view.analysis;
  const w = LKS.waiting[0];
  return {
    requests: LKS.requests,
    motor: m ? { name: m.name || m.id, revision: m.revision == null ? null : m.revision, loads: !!S.loads } : null,
    verdict: a ? { ok: !!a.ok && !S.view.fix_needed, words: verdictWords(a) } : null,
    saved: d.id != null,
    dirty: !!S.dirty,
    revision: d.revision == null ? null : d.revision,
    takes: LKS.takes,
    waiting: w ? { revision: w.revision, when: utcWords(w.created_utc) } : null,
    answers: LKS.answers,
  };
}

function renderLinkSteps() {
  if (!linkSteps || !S.design) return;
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
  linkSteps.refresh();
  const next = linkSteps.info().next;
  $('btn-send').classList.toggle('primary', !!next && next.id === 4);
}

// Fits the case on screen to a Granulon motor. An edit made while the fit
// travels wins: the answer is then dropped rather than undoing it.
async function fitTo(file) {
  commitFocused();
  if (!S.design) return;
  const t = $('fit-spacer').value.trim();
  const x = t === '' ? NaN : Number(t);
  const spacer = Number.isFinite(x) ? fromDisp('len', x) : 0;
  const notes = $('fit-notes');
  const asked = S.design;
  const edits = S.edits || 0;
  let r;
  try {
    r = await invoke('fit_case', { design: structuredClone(asked), file, spacer });
  } catch (e) {
    notes.replaceChildren(el('div', { class: 'warn' }, errText(e)));
    return;
  }
  if (S.design !== asked || (S.edits || 0) !== edits) {
    say('The design changed while the case was being fitted, so the fit was not applied. Fit it again.');
    return;
  }
  S.design = r.design;
  S.loads = r.loads || null;
  S.link = null;
  notes.replaceChildren(...(r.notes || []).map((n) => el('div', {}, n)), el('div', {}, r.loads
    ? "Granulon's loads for this motor are linked."
    : "Granulon's loads for this motor are not linked: " + (r.loads_problem || 'they were not found.')));
  if (r.offer_bore) $('sg-od').checked = true;
  changed();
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
  S.loads = r.loads;
  S.design.motor = r.link;
  S.design.grains = grains;
  S.link = null;
  changed();
  hook('checkLink');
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

// ================================================================== requests and the Case request view

const RQS = { designing: false, problem: '', shown: false, asked: 0 };

const RETENTION_WORDS = {
  compare: 'snap rings and radial screws, to compare',
  snap_ring: 'snap rings',
  screws: 'radial screws',
};

function retentionWords(r) {
  return Object.prototype.hasOwnProperty.call(RETENTION_WORDS, r) ? RETENTION_WORDS[r] : RETENTION_WORDS.compare;
}

async function checkRequests() {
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
      onclick: () => openRequest(e.id, undefined, e.file),
    }, 'Design the case'),
    dismiss);
}

async function renderRequests() {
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

// `file` is the inbox file the request was listed from (none: the one its id
// names, as a link gives it); designing it again keeps the one shown.
async function openRequest(id, wants, file) {
  if (file === undefined) file = S.request && S.request.id === id ? S.request.file : null;
  const asked = ++RQS.asked;
  showView('request');
  $('rq-status').textContent = 'Designing… (a few seconds for each case)';
  RQS.designing = true;
  $('rq-recommend').replaceChildren();
  $('rq-cands').replaceChildren();
  if (!wants) {
    $('rq-sent').replaceChildren();
    $('rq-title').textContent = 'Case request';
    RQS.shown = false;
  }
  renderRequestSteps();
  let data;
  try {
    data = await invoke('design_case_request', { id, wants: wants || null, file: file || null });
  } catch (e) {
    if (asked !== RQS.asked) return;
    RQS.designing = false;
    RQS.problem = errText(e);
    $('rq-status').textContent = RQS.problem;
    renderRequestSteps();
    return;
  }
  // Only the newest request asked for is drawn.
  if (asked !== RQS.asked) return;
  S.request = { id, file, data };
  RQS.designing = false;
  renderRequest();
  $('rq-status').textContent = data.loads
    ? ''
    : "Granulon's loads for this motor are not used: " + (data.loads_problem || 'they were not found.') +
      " The heat uses the request's burn time and liner exposure.";
}

function rqWants() {
  const t = $('rq-spacer').value.trim();
  const x = t === '' ? NaN : Number(t);
  return {
    retention: $('rq-retention').value,
    material: '6061-T6',
    hardware: $('rq-hardware').value,
    spacer_allowance: Number.isFinite(x) ? fromDisp('len', x) : 0,
    rate_for: $('rq-rate').value,
  };
}

// A request's absolute pressure as gauge, in display units.
function gaugeText(v, ambient) {
  return v == null ? '–' : fqu('pressure', v - ambient);
}

function sentRows(r, first) {
  const col = r.column || {};
  const noz = r.nozzle || {};
  const p = r.pressure || {};
  const perf = r.performance || {};
  const liner = r.liner || {};
  const amb = p.ambient_pa == null ? 101325 : p.ambient_pa;
  const count = col.grains && col.grains.length ? col.grains.length : col.grain_count;
  const ex = liner.erosive || liner.standard;
  const which = liner.erosive ? 'erosive' + (p.erosive_method ? ', ' + p.erosive_method : '') : 'standard';
  return [
    ['Grains', count + ' × ' + fqu('len', col.grain_od) + ' OD, ' + fqu('len', col.stack_length) + ' end to end' + (col.end_burner ? ', end burner' : '')],
    ['Nozzle', 'throat ' + fqu('len', noz.throat_d) +
      (noz.throat_d_end != null && noz.throat_d_end > noz.throat_d * 1.0001 ? ' (' + fqu('len', noz.throat_d_end) + ' at burnout)' : '') +
      ', exit ' + fqu('len', noz.exit_d) + ', ' + (noz.div_half_angle != null ? fmt(noz.div_half_angle, 1) + '° cone' : 'ideal (bell) exit')],
    ['Peak pressure (gauge)', gaugeText(p.peak_standard, amb) + ' standard' +
      (p.peak_erosive != null ? ', ' + gaugeText(p.peak_erosive, amb) + ' erosive' : '') + '; limit ' + gaugeText(p.limit, amb)],
    ['Rate the case to', first
      ? fqu('pressure', first.target) + ' (' + (first.analysis ? meopOrigin(first.analysis) : first.target_basis) + ')'
      : fqu('pressure', p.meop_target) + ' (' + p.meop_target_basis + ')'],
    ['Burn', (perf.designation || '–') + ', ' + fmt(perf.burn_time, 2) + ' s, peak thrust ' + fqu('force', perf.peak_thrust)],
    ['Liner', ex
      ? 'first exposed at ' + fmt(ex.first_exposed_t, 2) + ' s, ' + fqu('len', ex.first_exposed_z) + ' from the head end; longest exposed ' +
        fmt(ex.longest_exposed_s, 2) + ' s (' + which + ' run)'
      : 'no liner data'],
  ];
}

function capitalise(t) {
  return t ? t.charAt(0).toUpperCase() + t.slice(1) : t;
}

function recommendReason(rec, cands) {
  const c = cands[rec.index];
  const target = fqu('pressure', c.target);
  const many = cands.length - 1 > 1;
  const other = cands.find((x, i) => i !== rec.index);
  switch (rec.why) {
    case 'only_one':
      return 'it is the only one that reaches ' + target + '.';
    case 'carrier':
      return 'both bolted layouts reach ' + target + "; in the carrier only graphite meets the exhaust, where the insert nozzle's aluminium exit cone is in it.";
    case 'lighter':
      return (many ? 'they' : 'both') + ' reach ' + target + ', and it is ' + fqu('mass', rec.mass_saved) + ' lighter than the next.';
    case 'fewer_operations':
      return (many ? 'they' : 'both') + ' reach ' + target + ' at about the same mass, and it needs fewer machining operations (' +
        c.operations + ' against ' + other.operations + ').';
    case 'closest':
      return (many ? 'none' : 'neither') + ' reaches ' + target + '; it comes closest (' + fqu('pressure', c.analysis.rating.meop) + ').';
    default:
      return '';
  }
}

// The recommended candidate's index when it is to be shown: only with more
// than one candidate.
function shownRecommendation(d) {
  const n = (d.candidates || []).length;
  const rec = d.recommended;
  return rec && n > 1 && rec.index < n ? rec : null;
}

function renderRequest() {
  const q = S.request;
  if (!q || !q.data) return;
  RQS.problem = '';
  RQS.shown = true;
  const d = q.data;
  const r = d.request || {};
  const m = r.motor || {};
  const cands = d.candidates || [];
  $('rq-title').textContent = 'Case for ' + (m.name || m.id) + ', revision ' + m.revision;
  $('rq-sent').replaceChildren(...sentRows(r, cands[0]).map(([k, v]) => el('tr', {}, el('td', {}, k), el('td', {}, v))));
  const w = d.wants || {};
  $('rq-retention').value = Object.prototype.hasOwnProperty.call(RETENTION_WORDS, w.retention) ? w.retention : 'compare';
  $('rq-hardware').value = w.hardware === 'metric' ? 'metric' : 'imperial';
  setInput($('rq-spacer'), 'len', w.spacer_allowance || 0);
  $('rq-rate').value = w.rate_for === 'peak' ? 'peak' : 'limit';
  const rec = shownRecommendation(d);
  const recBox = [];
  if (rec) {
    recBox.push(el('div', { class: 'card recommend' },
      el('b', {}, 'Recommended: ' + cands[rec.index].label + '. '), capitalise(recommendReason(rec, cands)),
      el('div', { class: 'muted small' }, 'Snap rings need two internal grooves cut on a lathe and no holes. A bolted case needs radial holes drilled through the tube and matching holes in each closure, and is easier to make without a lathe.')));
  }
  if ((d.skipped || []).length) {
    recBox.push(el('div', { class: 'card skipped' }, d.skipped.map((t) => el('div', { class: 'small' }, 'Not designed. ' + t))));
  }
  $('rq-recommend').replaceChildren(...recBox);
  $('rq-cands').replaceChildren(...cands.map((c, i) => candidateCard(c, !!rec && rec.index === i, q)));
  renderRequestSteps();
}

function thrustText(c) {
  const a = c.analysis || {};
  const t = a.forward && a.forward.layout ? a.forward.layout.thrust : null;
  if (!t) return 'none';
  const what = t.kind === 'boss'
    ? 'Ø' + fqu('len', t.od) + ' boss inside the snap ring'
    : 'flange Ø' + fqu('len', t.od) + ' × ' + fqu('len', t.thickness);
  let least = null;
  for (const k of thrustChecks(c)) if (least === null || k.margin < least.margin) least = k;
  return what + '; ' + fqu('force', c.forward_thrust) + ' at the target' +
    (least ? ', least margin ' + fmt(least.margin * 100, 0) + '% (' + String(least.name).toLowerCase() + ')' : '');
}

function thrustChecks(c) {
  return ((c.analysis && c.analysis.checks) || []).filter((k) => String(k.id).startsWith('fwd.thrust.'));
}

function candidateCard(c, recommended, q) {
  const a = c.analysis || {};
  const d = c.design || {};
  const r = a.rating || {};
  const req = q.data.request || {};
  const col = req.column || {};
  const tube = d.tube || {};
  const liner = d.liner || {};
  const margin = c.margin;
  const pm = col.propellant_mass;
  const fallback = [a.forward, a.aft].some((e) => e && e.screws && e.screws.fallback);
  const row = (k, v, cls) => el('tr', { class: cls || null }, el('td', {}, k), el('td', {}, v));
  const rows = [
    row('Tube', (tube.stock ? c.tube || tube.stock : 'standard size, order or machine') + ': ' + fqu('len', tube.od) + ' × ' +
      fqu('len', tube.wall) + ' wall, ' + matName(tube.material)),
    row('Liner', fqu('len', liner.thickness) + ' ' + matName(liner.material) + ', bore ' + fqu('len', a.bore_d) +
      (c.offer_bore ? ' (the grain is ' + fqu('len', a.bore_d - col.grain_od) + ' smaller: the bore is offered back to Granulon)' : '')),
    row('Total length', fqu('len', tube.length) + ' tube; propellant space ' + fqu('len', a.grain_length)),
    row('Aft closure', c.aft || '–'),
    row('Mass', fqu('mass', c.mass) + ' empty (tube, closures, nozzle and liner)' +
      (pm > 0 ? '; ' + fqu('mass', c.mass + pm) + ' with the propellant' : '')),
    row('Rated', [fqu('pressure', r.meop) + ' against the ' + fqu('pressure', c.target) + ' MEOP (' + (margin >= 0 ? '+' : '') +
      fmt(margin * 100, 0) + '%) ', unverifiedBadge(r.unverified, 'The rating rests on a value that is not verified'),
    el('div', { class: 'muted small' }, 'MEOP: ' + (c.analysis ? meopWords(c.analysis) : c.target_basis) + '.' + (Math.abs(c.requested - c.target) > 1
      ? ' The request asked for ' + fqu('pressure', c.requested) + ' (' + c.requested_basis + '); the case is held to the higher.'
      : ''))], c.reaches ? 'pass' : 'fail'),
    row('Governing', c.governing + ': it sets the rating, ' + fmt(Math.abs(margin) * 100, 0) + '% ' + (margin >= 0 ? 'over' : 'under') + ' the MEOP'),
    a.proof && a.proof.below_meop
      ? row('Proof', fqu('pressure', a.proof.pressure) + ' (' + proofWords(a) + ') is below the MEOP: a proof at this pressure does not show the case holds what the motor makes.', 'fail')
      : null,
    row('Wall temperature', c.wall_burnout == null ? '–' : fqu('temp', c.wall_burnout) + ' at burnout, ' + fqu('temp', c.wall_peak) +
      ' peak as the heat soaks through (limit ' + fqu('temp', r.temperature) + ')', c.wall_peak > r.temperature ? 'fail' : null),
    row('Thrust ring', thrustText(c), thrustChecks(c).some((k) => !k.pass && !k.advisory) ? 'fail' : null),
    row(c.retention === 'snap_ring' ? 'Rings' : 'Screws',
      (c.hardware || []).map((h) => el('div', { class: h.includes('fallback pattern') ? 'warn-text' : null }, h)), fallback ? 'fail' : null),
    row('Making it', c.making),
  ];
  const notes = [...(c.notes || []), ...(a.warnings || [])];
  return el('div', { class: 'card cand' + (recommended ? ' recommended' : '') },
    el('div', { class: 'card-head' }, el('h3', {}, c.label),
      recommended ? badgeOf('Recommended', 'ok', 'The case Vessora recommends; the reason is above.') : null),
    // The candidate drawn as the Design page draws its case; at half that
    // width its caption would be too small to read, so it is text below.
    hook('caseSvg', { analysis: a, parts: c.parts || [] }, { caption: false }),
    el('div', { class: 'muted small cand-caption' }, hook('caseCaption', { analysis: a })),
    el('table', { class: 'kv' }, rows),
    (c.warnings || []).map((t) => el('div', { class: 'warn small' }, t)),
    el('details', { class: 'small' },
      el('summary', { title: 'How this case was fitted, and its nozzle.' }, 'Notes (' + notes.length + ')'),
      notes.map((t) => el('div', { class: 'muted' }, t))),
    c.reaches ? null : candidateFixes(c, q),
    el('div', { class: 'row' },
      el('button', {
        class: 'primary',
        title: 'Open this case on the Design page as a new case, linked to the motor. Save it to put it in the case library.',
        onclick: () => useCandidate(c, null, null, q),
      }, 'Use this case'),
      reviseSelect(c, q)));
}

// A candidate's fixes are asked once per answer: the candidate object keeps
// them, and the newest box drawn for it shows them when they come.
function candidateFixes(c, q) {
  const list = el('div');
  const box = el('div', { class: 'fixes' }, el('h4', { class: 'fixes-head' }, 'Suggested fixes ', helpLink('help-fixes', 'How fixes are found')), list);
  c._box = list;
  const draw = () => {
    const f = c._fixes;
    if (!c._box) return;
    if (f.loading) c._box.replaceChildren(el('div', { class: 'muted small' }, 'Finding changes that make this case meet the target…'));
    else if (f.error != null) c._box.replaceChildren(el('div', { class: 'warn small' }, f.error));
    else c._box.replaceChildren(...fixList(f.data, (s) => useCandidate(c, null, s, q)));
  };
  if (!c._fixes) {
    c._fixes = { loading: true };
    invoke('suggest_fixes', { design: c.design, loads: q.data.loads || null }).then(
      (data) => {
        c._fixes = { data };
        draw();
      },
      (e) => {
        c._fixes = { error: errText(e) };
        draw();
      });
  }
  draw();
  return box;
}

function reviseSelect(c, q) {
  const cases = q.data.cases || [];
  if (cases.length === 0) return null;
  const linked = q.data.request && q.data.request.case ? q.data.request.case.id : null;
  const pick = el('select', {
    class: 'revise',
    title: "Make this design the next revision of a case the library already holds for this motor. It keeps that case's id, name, notes and proof records.",
    onchange: () => {
      const old = cases[Number(pick.value)];
      pick.value = '';
      if (old) useCandidate(c, old, null, q);
    },
  },
  el('option', { value: '' }, cases.length === 1 ? 'Revise the case for this motor…' : 'Revise a case for this motor…'),
  cases.map((k, i) => el('option', { value: String(i) },
    k.name + ' · rev ' + (k.revision == null ? '–' : k.revision) + ' · ' + ratingBits(k).text + ' · …' + String(k.id || '').slice(-6) +
    (linked && k.id === linked ? ' · linked in Granulon' : ''))));
  return pick;
}

// Takes a candidate (or one of its fixes) to the Design view as a new case,
// or as the next revision of a library case.
async function useCandidate(c, old, fix, q = S.request) {
  if (!q || !q.data) return;
  if (!(await settleUnsaved())) return;
  let prior = null;
  if (old) {
    try {
      prior = (await invoke('case_by_id', { id: old.id })).design;
    } catch (e) {
      alertBox(e);
      return;
    }
    const n = (prior.proofs || []).length;
    const text = 'Saving will replace the hardware of "' + prior.name + '" (revision ' + (prior.revision == null ? 1 : prior.revision) +
      ') with this design. Its id, name' + (prior.notes ? ', notes' : '') + (n ? ' and ' + n + ' proof record' + (n === 1 ? '' : 's') : '') +
      ' are kept.' + (n ? ' A proof record counts only for the revision it was made on: the revised case needs its own proof test.' : '');
    if (!(await askBox('Revise ' + prior.name + '?', text, 'Revise'))) return;
  }
  const data = q.data;
  const design = structuredClone(fix ? fix.design : c.design);
  const asDesigned = structuredClone(c.design);
  for (const d of [design, asDesigned]) {
    if (data.link) d.motor = structuredClone(data.link);
    if (prior) {
      d.id = prior.id;
      if (prior.revision == null) delete d.revision;
      else d.revision = prior.revision;
      d.name = prior.name;
      d.notes = prior.notes || '';
      d.proofs = structuredClone(prior.proofs || []);
    }
  }
  S.design = design;
  S.loads = data.loads || null;
  S.path = null;
  freshCase();
  if (fix) S.undo = { design: asDesigned, label: fix.title, dirty: true };
  S.fromRequest = { id: q.id, file: q.file, motor: (data.request || {}).motor || null, saved: false };
  renderRequestSteps();
  setDirty(true);
  showView('design');
  await run();
}

async function followLink() {
  let link;
  try {
    link = await invoke('take_link');
  } catch (e) {
    return;
  }
  if (!link || link.kind !== 'case-request') return;
  checkRequests();
  await openRequest(link.id);
}

function requestStepFacts() {
  const d = RQS.shown && S.request ? S.request.data : null;
  const w = (d && d.wants) || {};
  const cands = d ? d.candidates || [] : [];
  const rec = d ? shownRecommendation(d) : null;
  return {
    loaded: !!d,
    designing: RQS.designing,
    problem: RQS.designing ? '' : RQS.problem,
    retention: d ? retentionWords(w.retention) : '',
    hardware: d ? w.hardware || 'imperial' : '',
    rateFor: d ? (w.rate_for === 'peak' ? 'the predicted peak' : 'the pressure limit') : '',
    candidates: cands.length,
    recommended: rec ? cands[rec.index].label : '',
    used: !!(S.fromRequest && S.request && S.fromRequest.id === S.request.id),
  };
}

function renderRequestSteps() {
  if (requestSteps) requestSteps.refresh();
}

on('btn-send', 'click', sendToGranulon);

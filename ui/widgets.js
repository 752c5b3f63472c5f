// Builders several views share: tiles, badges, check rows, MEOP and proof
// lines, the procedure's Markdown, links out of the page, and the list
// pieces of the exchange views (library cases, unreadable files).

import { alertBox } from './frame/dialogs.js';
import { $, el } from './frame/dom.js';
import { showView } from './frame/page.js';
import { errText, invoke } from './frame/shell.js';
import { fmt, fmtQty, fq, fqu, userJoin, userText, U } from './frame/units.js';
import { S } from './state.js';

// Empties the named parts of a page.
export function clearParts(...ids) {
  for (const id of ids) {
    const e = $(id);
    if (e) e.replaceChildren();
  }
}

// Chart formatters: a fixed number of decimals.
export function decimals(d) {
  return (x) => fmt(x, d);
}

// ------------------------------------------------------------------ results

export function helpLink(id, title = 'Help') {
  return el('a', { class: 'help-link', href: '#' + id, title }, '?');
}

export function tile(k, v, u, s, cls) {
  return el('div', { class: cls ? 'tile ' + cls : 'tile' },
    el('div', { class: 'k' }, k),
    el('div', { class: 'v' }, v, u ? el('span', { class: 'u' }, ' ' + u) : null),
    s ? el('div', { class: 's' }, s) : null);
}

export function unverifiedBadge(reasons, what = 'Not verified') {
  if (!reasons || reasons.length === 0) return null;
  return el('span', { class: 'badge warn', title: what + ':' + reasons.map((r) => '\n• ' + userText(r)).join('') }, 'unverified');
}

export function meopLines(a) {
  if (!a.meops || a.meops.length === 0) return null;
  return el('div', { class: 'meops small' }, a.meops.map((m) => {
    let t = m.label + ' ' + fqu('pressure', m.pressure);
    if (m.t_peak != null) t += ' (at t = ' + fmt(m.t_peak, 3) + ' s' + (m.at_first_sample ? ", the run's first sample)" : ')');
    return el('div', { class: m.used ? 'used' : 'muted' }, t,
      el('span', { class: 'muted' }, ' · ', m.source),
      m.used ? el('b', {}, " · the MEOP every check, the rating's verdict, the suggestions and the proof warning use") : null);
  }));
}

// The MEOP in force ({label}, {pressure}, and the time of its peak), worded
// as the engine words it but in the units chosen.
export function meopWords(a) {
  const m = (a.meops || []).find((x) => x.used);
  if (!m) return a.meop_source || '';
  return m.label + ', ' + fqu('pressure', m.pressure) + (m.t_peak != null ? ' at t = ' + fmt(m.t_peak, 3) + ' s' : '') +
    (m.at_first_sample ? " (the run's first sample)" : '');
}

// Where the MEOP in force comes from, beside a value that shows it.
export function meopOrigin(a) {
  const m = (a.meops || []).find((x) => x.used);
  if (!m) return '';
  if (m.t_peak != null) return m.label + ' at t = ' + fmt(m.t_peak, 3) + ' s' + (m.at_first_sample ? " (the run's first sample)" : '');
  return m.label === 'Motor MEOP' ? userText(m.source) : userJoin(m.label + ': ', m.source);
}

// A case rated 0: nothing to proof-test it to, and its proof row says why.
export function unprovable(a) {
  return !!(a && a.proof && (a.proof.checks || []).some((c) => c.id === 'proof.rated'));
}

// The proof pressure tile: a case rated 0 shows none.
export function proofTile(a, sub, cls) {
  if (unprovable(a)) return tile('Proof pressure', '–', null, 'none: the case is rated 0', 'fail-bad');
  return tile('Proof pressure', fq('pressure', (a.proof || {}).pressure), U('pressure').u, sub, cls);
}

// What the proof pressure is worked out from, in the units chosen.
export function proofWords(a) {
  const f = a.design && a.design.factors;
  const r = a.rating;
  if (!f || !r || typeof f.proof_factor !== 'number') return (a.proof && a.proof.basis) || '';
  const motor = f.proof_basis === 'motor';
  return f.proof_factor + ' × ' + (motor ? 'motor' : 'rated') + ' MEOP ' + fqu('pressure', motor ? a.meop : r.meop);
}

export function fallbackLines(a) {
  return [a.forward, a.aft].filter((e) => e && e.screws && e.screws.fallback).map((e) =>
    el('div', { class: 'warn small' },
      (e.end === 'forward' ? 'Forward' : 'Aft') + ' closure: fallback pattern: no screw pattern meets the target; not a sized choice. The ' +
      e.screws.count + ' × ' + e.screws.size.key + " screws are the template's, shown for reference."));
}

// Rows that fail and are not merely reported.
export function failingChecks(checks) {
  return (checks || []).filter((c) => !c.pass && !c.advisory);
}

export function verdictWords(a) {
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

export function isTight(c) {
  return c.pass && typeof c.margin === 'number' && Number.isFinite(c.margin) && c.margin < 0.25;
}

export function checkRows(checks, governingId) {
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
    rows.push(el('tr', { class: cls, title: userJoin(c.advisory ? 'Advisory: reported, not judged. ' : '', c.basis || '') },
      el('td', {}, c.name, c.advisory ? el('span', { class: 'muted small' }, ' (advisory)') : null, ' ', helpLink(c.help || '', 'How this check works')),
      el('td', { class: 'num' }, fmtQty(c.quantity, c.applied)),
      el('td', { class: 'num' }, allowed),
      el('td', { class: 'm' }, marginText(c.margin)),
      el('td', { class: 'num' }, c.capacity == null ? '' : fqu('pressure', c.capacity)),
      el('td', { class: 'basis' }, c.basis || '')));
  }
  return rows;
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
export function md(text) {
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

export function labelBadge(text, cls, title) {
  return el('span', { class: cls ? 'badge ' + cls : 'badge', title }, text);
}

function openLink(url) {
  invoke('open_link', { url }).catch(alertBox);
}

// A link that opens its URL in the desktop's browser, never in the page.
export function webLink(text, url) {
  return el('a', {
    href: '#',
    title: url,
    onclick: (ev) => {
      ev.preventDefault();
      openLink(url);
    },
  }, text);
}

// ------------------------------------------------------------------ lists of the exchange views

// Replaces a box's children only when what it shows changed. The lists are
// read again whenever the window comes back, often because a button in one
// of them was clicked: a list left in place keeps that click.
export function fill(box, sig, make) {
  const s = typeof sig === 'string' ? sig : JSON.stringify(sig);
  if (box._sig === s) return;
  box._sig = s;
  box.replaceChildren(...[make()].flat(2).filter((c) => c != null));
}

// An error in a list's place; the next good reading fills the box again.
export function boxError(box, e) {
  box._sig = null;
  box.replaceChildren(el('div', { class: 'warn small' }, errText(e)));
}

export function unreadableBox(list, what) {
  if (!list || list.length === 0) return null;
  return el('div', { class: 'unreadable' },
    el('b', {}, list.length + ' ' + what + ' cannot be read:'),
    list.map((u) => el('div', {}, u.file + ': ' + u.problem)));
}

export function ratingBits(c) {
  const text = c.meop == null
    ? 'not rated'
    : 'rated ' + fqu('pressure', c.meop) + (c.meop_provenance === 'assumed' ? ' (assumed)' : '');
  const badges = [];
  if (c.under_rated) {
    badges.push(labelBadge('under-rated', 'bad', 'Rated ' + fqu('pressure', c.meop) + "; the motor's loads (revision " +
      c.motor_revision_now + ') now peak at ' + fqu('pressure', c.motor_peak) + '. Open the case for suggested fixes.'));
  }
  if (c.motor && c.motor_revision_now != null && c.motor_revision_now !== c.motor.revision) {
    badges.push(labelBadge('motor now rev ' + c.motor_revision_now, 'warn', 'Checked against revision ' + c.motor.revision +
      ' of the motor; the motor is now revision ' + c.motor_revision_now + '.'));
  }
  if (c.proof_tested) badges.push(labelBadge('proof tested', 'ok', 'A passed proof test of this revision is recorded.'));
  return { text, badges };
}

// Two motors or cases of one name are told apart by the end of their ids.
export function idTail(id) {
  if (!id) return null;
  return el('span', { class: 'id-tail', title: id }, ' …' + String(id).slice(-6));
}

export function utcWords(t) {
  return String(t == null ? '' : t).replace('T', ' ').replace('Z', ' UTC');
}

export function motorClass(s) {
  if (!s || !s.designation) return '–';
  const parts = [s.designation];
  if (s.total_impulse > 0) parts.push(fmt(Math.round(s.total_impulse), 0) + ' N·s');
  if (s.peak_pressure_gauge > 0) parts.push(fqu('pressure', s.peak_pressure_gauge));
  return parts.join(' · ');
}

// ------------------------------------------------------------------ pieces several views draw

// A table's header row from [text, title] pairs; a null entry is a column
// not shown.
export function headRow(cells) {
  return el('tr', null, cells.filter(Boolean).map(([text, title]) => el('th', { title }, text)));
}

// A quantity with its unit, or "–" without one.
export function qu(kind, v) {
  return typeof v === 'number' && Number.isFinite(v) ? fqu(kind, v) : '–';
}

// A permanent set in display units: "none" where it would read as nothing
// at the decimals shown.
export function setText(v, d, unit) {
  return Math.abs(v) < 0.5 * Math.pow(10, -d) ? 'none' : fmt(v, d) + (unit ? ' ' + unit : '');
}

export function screwRetention(wound) {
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

// What every export sends besides its own choice.
export function exportArgs() {
  return { design: S.design, loads: S.loads, units: $('export-units').value };
}

export function fixList(data, onApply) {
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

const RETENTION_WORDS = {
  compare: 'snap rings and radial screws, to compare',
  snap_ring: 'snap rings',
  screws: 'radial screws',
};

export function retentionKnown(r) {
  return Object.prototype.hasOwnProperty.call(RETENTION_WORDS, r);
}

export function retentionWords(r) {
  return Object.prototype.hasOwnProperty.call(RETENTION_WORDS, r) ? RETENTION_WORDS[r] : RETENTION_WORDS.compare;
}

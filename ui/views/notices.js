// The linked motor's notices on the Rating card: the motor's loads kept
// current (link_check), Re-check against a new revision, and the motor's own
// throat fitted to the nozzle. Drawn with the Rating card.

import { alertBox } from '../frame/dialogs.js';
import { $, el } from '../frame/dom.js';
import { changed, settled } from '../frame/loop.js';
import { redrawInputs } from '../frame/page.js';
import { errText, invoke } from '../frame/shell.js';
import { say } from '../frame/status.js';
import { fqu, unitSystem } from '../frame/units.js';
import { work } from '../frame/work.js';
import { applyFix, asked, linkLoads, S, stands } from '../state.js';

export const id = null; // a part of the Design view's Rating card
export const title = "linked motor's notices";

// What this view does for the others (frame/work.js).
export const provides = { checkLink, renderMotorNotices };

// Notice codes that Re-check settles by recording the motor's revision.
const RECORDED = ['motor_revision', 'erosive_lost', 'loads_changed'];

// The one link check in flight, or null.
let linkBusy = null;

// The highest peak of any run, Pa gauge.
function topPeak(loads) {
  const amb = loads.ambient_pa;
  const ambient = loads.pressure_basis === 'gauge' ? 0 : typeof amb === 'number' && Number.isFinite(amb) && amb >= 0 ? amb : 101325;
  let top = 0;
  for (const run of loads.runs || []) {
    let peak = 0;
    for (const p of run.pressure || []) if (p > peak) peak = p;
    top = Math.max(top, peak - ambient);
  }
  return top;
}

// What the page holds of the motor's loads, for the back end to compare
// with the file as it is now.
function seenLoads() {
  const l = S.loads;
  if (!l) return null;
  return {
    revision: l.motor ? l.motor.revision : 0,
    created_utc: l.created_utc || '',
    peak_gauge: topPeak(l),
    runs: (l.runs || []).map((r) => r.label),
  };
}

function linkAsked() {
  return JSON.stringify([(S.design && S.design.motor) || null, seenLoads()]);
}

// Reads the linked motor's loads again. Resolves true when the loads in use
// changed (the caller runs the analysis again). An answer overtaken by
// another link or other loads is dropped and asked again, three times at
// most; a rewrite of the revision held is taken at once, a new revision
// waits for Re-check.
export function checkLink() {
  if (!S.design || !S.design.motor) {
    S.link = null;
    renderMotorNotices();
    return Promise.resolve(false);
  }
  if (linkBusy) return linkBusy;
  const check = (async () => {
    let took = false;
    try {
      for (let i = 0; i < 3; i++) {
        const link = S.design && S.design.motor;
        if (!link) {
          S.link = null;
          break;
        }
        const asked = linkAsked();
        let answer;
        try {
          answer = await invoke('link_check', { link, seen: seenLoads() });
        } catch (e) {
          answer = { motor_id: link.id, notices: [{ code: 'error', level: 'warn', text: errText(e) }] };
        }
        if (linkAsked() !== asked) continue;
        S.link = answer;
        const loads = answer.loads;
        if (loads && (!S.loads || (loads.motor || {}).revision === (S.loads.motor || {}).revision)) {
          answer.loads = null;
          linkLoads(loads, answer);
          took = true;
        }
        break;
      }
      renderMotorNotices();
      redrawInputs();
      return took;
    } finally {
      linkBusy = null;
    }
  })();
  linkBusy = check;
  return check;
}

// Re-check: the motor's loads and link as they are now become the case's.
function recheckMotor() {
  const a = S.link;
  if (!a || !S.design) return;
  if (a.loads) {
    const loads = a.loads;
    a.loads = null;
    linkLoads(loads, a);
  }
  if (a.link) S.design.motor = a.link;
  a.notices = (a.notices || []).filter((n) => !RECORDED.includes(n.code));
  renderMotorNotices();
  changed();
}

// Refits the nozzle round the throat and exit Granulon simulated. An edit
// made while the refit travels wins: the answer is then dropped.
export async function useMotorNozzle() {
  const nozzle = S.loads && S.loads.nozzle;
  if (!nozzle) return;
  if (!(await settled())) return;
  const mark = asked();
  let r;
  try {
    r = await invoke('motor_nozzle', { design: S.design, throatD: nozzle.throat_d, exitD: nozzle.exit_d == null ? null : nozzle.exit_d });
  } catch (e) {
    alertBox(e);
    return;
  }
  if (!stands(mark)) {
    say("The design changed while the nozzle was being refitted, so the motor's throat was not applied. Try again.");
    return;
  }
  applyFix(r.design, "the motor's throat and exit", changed);
  S.fixes = null;
  work.renderFixes();
  work.renderClosureCards();
  const misfits = (r.notes || []).filter((n) => n.includes('do not fit'));
  if (misfits.length) alertBox(misfits.join(' ') + ' Undo, on the Rating card, puts the nozzle back.', 'The nozzle does not fit');
}

// An absent erosive run counts as none on either side.
function erosiveOf(link) {
  return link && link.erosive != null ? link.erosive : null;
}

// The rows of the notices box, in their order: under-rated, the link's
// notices, the throat.
function motorNoticeRows() {
  const rows = [];
  const v = S.answer;
  const a = v && v.analysis;
  const used = S.answerLoads;
  if (a && used && v.interface && v.interface.meop_provenance === 'calculated') {
    let top = null;
    for (const m of a.meops || []) if (m.label !== 'Request target' && (top === null || m.pressure > top.pressure)) top = m;
    const rated = a.rating ? a.rating.meop : null;
    if (top && typeof rated === 'number' && rated < top.pressure * (1 - 1e-9)) {
      const motor = used.motor || {};
      rows.push({
        level: 'bad',
        bold: 'Under-rated for this motor.',
        text: 'The case is rated ' + fqu('pressure', rated) + '; ' + (motor.name || 'the motor') + ', revision ' + motor.revision +
          ', peaks at ' + fqu('pressure', top.pressure) + ' (' + String(top.label).toLowerCase() + '). ' +
          (v.fix_needed ? 'The suggested fixes below bring the rating up.' : 'Change the case until the rating reaches it.'),
      });
    }
  }
  const link = S.design && S.design.motor;
  const ans = S.link;
  if (ans && link && ans.motor_id === link.id) {
    const record = !!ans.loads || (!!ans.link && (ans.link.revision !== link.revision || erosiveOf(ans.link) !== erosiveOf(link)));
    let offered = false;
    for (const n of ans.notices || []) {
      let text = n.text;
      if (n.code === 'loads_missing' || n.code === 'loads_unreadable') {
        text += S.loads
          ? ' The checks still use the loads read earlier (revision ' + (S.loads.motor || {}).revision + ').'
          : ' The checks use the pressure and heat typed in on this page.';
      }
      let button = null;
      if (record && !offered && RECORDED.includes(n.code)) {
        offered = true;
        button = ['Re-check against revision ' + ans.revision,
          'Check this case against the motor\'s loads as they are now, and record that revision with the case. Save afterwards.', recheckMotor];
      }
      rows.push({ level: n.level === 'info' ? 'info' : 'warn', bold: null, text, button });
    }
  }
  const nozzle = S.loads && S.loads.nozzle;
  const t = nozzle ? nozzle.throat_d : null;
  const mine = S.design && S.design.nozzle ? S.design.nozzle.throat_d : null;
  if (typeof t === 'number' && t > 0 && typeof mine === 'number' && Math.abs(mine / t - 1) > 0.005) {
    const end = nozzle.throat_d_end;
    rows.push({
      level: 'warn',
      bold: null,
      text: 'Granulon simulated this motor with a ' + fqu('len', t) + ' throat' +
        (typeof end === 'number' && end > t * 1.0001 ? ' (' + fqu('len', end) + ' at burnout)' : '') +
        "; this case's nozzle has a " + fqu('len', mine) + ' throat.',
      button: ["Use the motor's throat",
        "Give the case's nozzle the throat and exit Granulon simulated, and fit the nozzle parts round them again.", useMotorNozzle],
    });
  }
  return rows;
}

// Draws the notices; the box is left untouched when neither they nor the
// units changed.
export function renderMotorNotices() {
  const box = $('motor-notices');
  if (!box) return;
  const rows = motorNoticeRows();
  const sig = [unitSystem, ...rows.map((r) => (r.bold ? r.bold + ' ' : '') + r.text + (r.button ? ' ' + r.button[0] : ''))].join('|');
  if (box._sig === sig) return;
  box._sig = sig;
  box.hidden = rows.length === 0;
  box.replaceChildren(...rows.map((r) => el('div', { class: 'notice ' + r.level },
    r.bold ? el('b', {}, r.bold) : null, r.bold ? ' ' : null,
    el('span', {}, r.text),
    r.button ? el('button', { title: r.button[1], onclick: () => r.button[2]() }, r.button[0]) : null)));
}

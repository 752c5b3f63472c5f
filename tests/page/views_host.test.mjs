// The Design and Closures views in Chromium against the page test host (the
// real dispatcher): what the rating, checks and fixes panels show against the
// answer, the design inputs, the closure cards, the Nozzle card and the
// nozzle designs, the keyboard, and the Closures view against a kept picture.
//
// A command the test must hold, fail or count is answered by the test itself
// through Playwright's routing of the page's calls; every other call reaches
// the host.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  PSI, IN, UNITS, num, q, qu, harness, answerWith, held, calls, loadCase, idle, until, clean, compare,
} from './harness.mjs';

const h = harness('host');
before(() => h.start());
after(() => h.stop());

const open = (opts = {}) => h.open(opts);

// ------------------------------------------------------------------ rating and checks

test('verdict, tiles and checks show the answer: a passing, a failing and an under-rated preset, in both unit systems', async () => {
  const page = await open();
  // The 12 in preset with the -450 ring asked for: it squeezes past its band, and only its glands fail.
  const ring450 = (d) => { d.forward.seal.dash = '-450'; d.aft.seal.dash = '-450'; };
  for (const [key, sys, change] of [['54mm', 'imperial'], ['12in', 'imperial', ring450], ['75mm', 'si']]) {
    await page.selectOption('#unit-system', sys);
    await loadCase(page, key, { change });
    const v = await page.evaluate(() => vessora.S.answer);
    const a = v.analysis;
    const r = a.rating;
    const failing = a.checks.filter((c) => !c.pass && !c.advisory);
    const p = UNITS[sys].pressure[2];
    const unverified = r.unverified.length > 0;
    const verdict = a.ok
      ? `Holds this motor: rated ${qu(sys, 'pressure', r.meop)} against ${qu(sys, 'pressure', a.meop)} MEOP`
      : `Does not pass: ${failing.length} ${failing.length === 1 ? 'check fails' : 'checks fail'}` +
        (a.meop > r.meop ? `, and the rating (${qu(sys, 'pressure', r.meop)}) is under the motor's MEOP` : '');
    const df = a.design.factors.df_ultimate;
    // The page words the tiles' lines itself, in the units chosen: where the
    // MEOP comes from (not the MEOP again), and what the proof is of.
    const used = a.meops.find((m) => m.used);
    const origin = used.label === 'Motor MEOP' ? used.source : used.label + ': ' + used.source;
    const f = a.design.factors;
    const proofWords = `${f.proof_factor} × ${f.proof_basis === 'motor' ? 'motor' : 'rated'} MEOP ${qu(sys, 'pressure', f.proof_basis === 'motor' ? a.meop : r.meop)}`;
    const want = [
      ['Rated MEOP', q(sys, 'pressure', r.meop), p, unverified ? 'unverified: see the reason above' : 'gauge, at the wall limit', unverified ? 'tile hero unverified' : 'tile hero'],
      ['Motor MEOP', q(sys, 'pressure', a.meop), p, origin, 'tile'],
      // Words of the page's own that read as the engine's proof basis are that
      // text, its quantities marked.
      ['Proof pressure', q(sys, 'pressure', a.proof.pressure), p, a.proof.below_meop ? proofWords + ': below the MEOP' : await page.evaluate((t) => vessora.userText(t), proofWords), a.proof.below_meop ? 'tile fail-bad' : 'tile'],
      ['Design pressure', q(sys, 'pressure', r.meop * df), p, 'rated × ' + df, 'tile'],
      ['Burst (room temp.)', q(sys, 'pressure', r.burst_rt), p, 'tube, no factor', 'tile'],
      ['Bore (grain OD)', q(sys, 'len', a.bore_d), UNITS[sys].len[2], 'inside the liner', 'tile'],
      ['Propellant length', q(sys, 'len', a.grain_length), UNITS[sys].len[2], 'between closures', 'tile'],
      ['Wall peak', q(sys, 'temp', a.heat ? a.heat.tube_trace.peak : a.temps.tube), UNITS[sys].temp[2], 'soak peak after burnout; limit ' + qu(sys, 'temp', r.temperature), 'tile'],
      ['Hardware mass', q(sys, 'mass', v.interface.hardware_mass), UNITS[sys].mass[2], 'empty: tube, closures, nozzle and liner', 'tile'],
    ];
    const shown = await page.evaluate(() => ({
      verdict: document.querySelector('#verdict strong').textContent,
      cls: document.getElementById('verdict').className,
      governed: [...document.getElementById('verdict').childNodes].filter((n) => n.nodeType === 3).map((n) => n.data).join(''),
      tiles: [...document.querySelectorAll('#tiles .tile')].map((t) => [
        t.querySelector('.k').textContent, t.querySelector('.v').firstChild.data,
        t.querySelector('.u').textContent.trim(), t.querySelector('.s').textContent, t.className]),
      fail: document.querySelectorAll('#checks-table tr.fail').length,
      advisory: document.querySelectorAll('#checks-table tr.advisory').length,
      governing: [...document.querySelectorAll('#checks-table tr.governing')].map((tr) => tr.firstChild.firstChild.data),
      warnings: [...document.querySelectorAll('#warnings > div')].map((d) => d.textContent),
      groups: [...document.querySelectorAll('#checks-table tr.group')].map((tr) => tr.textContent),
    }));
    assert.equal(shown.verdict, verdict, key);
    assert.equal(shown.cls, a.ok ? 'verdict ok' : 'verdict bad', key);
    assert.equal(shown.governed, `Governed by ${r.governing.toLowerCase()} at ${qu(sys, 'temp', r.temperature)}.`, key);
    assert.deepEqual(shown.tiles, want, key);
    assert.equal(shown.fail, failing.length, key);
    assert.equal(shown.advisory, a.checks.filter((c) => !c.pass && c.advisory).length, key);
    assert.deepEqual(shown.governing, [a.checks.find((c) => c.id === r.governing_id).name], key);
    // The engine's sentences, each quantity it marked in the user's unit
    // first.
    assert.deepEqual(shown.warnings, await page.evaluate((w) => w.map(vessora.userText), a.warnings), key);
    // A group row before each run of one part.
    assert.deepEqual(shown.groups, a.checks.map((c) => c.part).filter((x, i, all) => i === 0 || all[i - 1] !== x), key);
  }
  assert.ok((await page.evaluate(() => vessora.S.answer.analysis.checks.some((c) => !c.pass))), 'the last case has failing rows');
  // The New dialog's reference designs in the units chosen: Loki's 38/120 is
  // 4.81 in long (122.17 mm), 1.5 in OD.
  const refs = () => page.evaluate(() => document.querySelector('#new-refs .entry .muted').textContent);
  assert.match(await refs(), /^122\.17\u00a0mm long, 38\.10\u00a0mm OD; grains up to [\d.]+\u00a0mm OD and [\d.]+\u00a0mm of propellant\.$/);
  await page.selectOption('#unit-system', 'imperial');
  assert.match(await refs(), /^4\.810\u00a0in long, 1\.500\u00a0in OD; grains up to [\d.]+\u00a0in OD and [\d.]+\u00a0in of propellant\.$/);
  clean(page);
  await page.close();
});

test('margins: rounding, the tight line, absent and infinite margins; Tight keeps failing advisory rows', async () => {
  const page = await open();
  const rows = [
    // margin, pass, advisory, text, class
    [-0.004, true, false, '+0%', 'tight'],
    [-0.006, false, false, '-1%', 'fail'],
    [0.004, true, false, '+0%', 'tight'],
    [0.2499, true, false, '+25%', 'tight'],
    [0.25, true, false, '+25%', 'pass'],
    [1.5, true, false, '+150%', 'pass'],
    [null, true, false, '–', 'pass'],
    [Infinity, true, false, '–', 'pass'],
    [-0.3, false, true, '-30%', 'advisory'],
  ];
  const got = await page.evaluate((rows) => {
    const checks = rows.map(([margin, pass, advisory], i) => ({
      id: 'c' + i, part: 'Part', name: 'Check ' + i, quantity: 'ratio', applied: 1, allowable: 2,
      sense: i === 0 ? { kind: 'within', lo: 10, hi: 30 } : { kind: i % 2 ? 'at_least' : 'at_most' },
      margin, pass, advisory, capacity: i === 1 ? 1e6 : null, basis: 'b' + i, help: 'help-tube',
    }));
    const trs = vessora.checkRows(checks, 'c3').slice(2);
    return trs.map((tr) => [tr.children[3].textContent, tr.className, tr.children[2].textContent, tr.children[4].textContent, tr.title]);
  }, rows);
  assert.deepEqual(got.map((g) => g[0]), rows.map((r) => r[3]));
  assert.deepEqual(got.map((g) => g[1]), rows.map((r, i) => r[4] + (i === 3 ? ' governing' : '')));
  assert.deepEqual(got.slice(0, 3).map((g) => g[2]), ['10–30%', '≥ 2.00', '≤ 2.00']);
  assert.equal(got[1][3], num(1e6 / PSI, 0) + '\u00a0psi');
  assert.equal(got[8][4], 'Advisory: reported, not judged. b8');

  // The Tight filter on the 54 mm case, whose gland rows fail as advisories.
  const want = await page.evaluate(() => vessora.S.answer.analysis.checks
    .filter((c) => !c.pass || (Number.isFinite(c.margin) && c.margin < 0.25)).map((c) => c.name));
  await page.click('#checks-filter button[data-f="tight"]');
  const shown = await page.evaluate(() => ({
    rows: [...document.querySelectorAll('#checks-table tr:not(.group)')].slice(1).map((tr) => tr.firstChild.firstChild.data),
    advisory: document.querySelectorAll('#checks-table tr.advisory').length,
    pressed: [...document.querySelectorAll('#checks-filter button')].map((b) => b.getAttribute('aria-selected')),
  }));
  assert.deepEqual(shown.rows, want);
  assert.ok(shown.advisory > 0);
  assert.deepEqual(shown.pressed, ['false', 'true']);
  await page.click('#checks-filter button[data-f="all"]');
  clean(page);
  await page.close();
});

// ------------------------------------------------------------------ fixes and undo

// A suggest_fixes answer for the design sent: one change, the wall 1 mm thicker.
function fixesFor(args, title = 'A thicker wall') {
  const design = structuredClone(args.design);
  design.tube.wall += 0.001;
  design.tube.od += 0.002;
  return {
    needed: true, meop: 6894757.293168, rated: 5e6, governing: 'Tube: Hoop burst',
    suggestions: [{
      title, changes: ['Wall 1 mm thicker'], change_count: 1, design, rated: 7.5e6, margin: 7.5e6 / 6894757.293168 - 1,
      governing: 'Forward closure: Screw shear (ultimate)', mass: 3, mass_change: -0.0125, note: 'Turn it from thicker stock.',
      meets: true, ok: false, still_failing: ['Tube: wall temperature'], alloy: true, special_order: false, case_change: true, fasteners_only: false,
    }],
    solved: true, summary: 'One change makes the case meet its MEOP.',
    marks: { 'Wall 1 mm thicker': [[5, 9, 9, 0.001, 'len', 'si', 0]] },
  };
}

// save_case as the library does it: a new id on the first save, the same one after.
function saver(page) {
  let n = 0;
  return answerWith(page, 'save_case', (args) => {
    n += 1;
    const design = structuredClone(args.design);
    if (!design.id || args.asNew) design.id = 'vsc_' + String(n).padStart(24, '0');
    design.revision = (design.revision || 0) + 1;
    design.content_sha256 = String(n).repeat(64).slice(0, 64);
    return { path: '/cases/' + design.id + '.vcase', design, interface: {} };
  });
}

test('fixes: one request per analysed design, an older answer dropped, the card as the answer says', async () => {
  const page = await open();
  const waiting = [];
  await answerWith(page, 'suggest_fixes', (args) => {
    const h = held();
    waiting.push({ args, h });
    return h.promise.then(() => fixesFor(args));
  });
  await loadCase(page, '75mm');
  assert.equal(await page.evaluate(() => vessora.S.answer.fix_needed), true);
  await page.waitForFunction(() => document.querySelector('#fixes .muted.small') !== null);
  assert.equal(await page.textContent('#fixes .muted.small'), 'Finding changes that make the case meet the MEOP…');
  assert.equal(calls(page, 'suggest_fixes').length, 1);
  assert.deepEqual(calls(page, 'suggest_fixes')[0].args.design, await page.evaluate(() => vessora.S.answerDesign));
  // Redraws of the same answer ask nothing more.
  await page.selectOption('#unit-system', 'si');
  await page.selectOption('#unit-system', 'imperial');
  assert.equal(calls(page, 'suggest_fixes').length, 1);
  // An edit brings a new answer and a new request; the first answer, late, is dropped.
  await page.evaluate(() => { vessora.S.design.tube.length += 0.01; vessora.changed(); });
  await page.evaluate(() => vessora.settled());
  await until(() => waiting.length >= 2, 'call 2 held');
  assert.equal(calls(page, 'suggest_fixes').length, 2);
  waiting[0].h.release();
  await idle(page);
  await page.waitForTimeout(50);
  assert.equal(await page.evaluate(() => vessora.S.fixes.loading), true);
  waiting[1].h.release();
  await page.waitForFunction(() => document.querySelector('#fixes .fix') !== null);
  const card = await page.evaluate(() => {
    const f = document.querySelector('#fixes .fix');
    return {
      cls: f.className,
      summary: document.querySelector('#fixes .fix-summary').textContent,
      head: f.querySelector('.fix-head').textContent,
      badges: [...f.querySelectorAll('.badge')].map((b) => [b.textContent, b.className, b.title]),
      nums: f.querySelector('.fix-nums').textContent,
      changes: [...f.querySelectorAll('.fix-changes li')].map((l) => l.textContent),
      still: f.querySelector('details summary').textContent,
      button: [f.querySelector('button').textContent, f.querySelector('button').className, f.querySelector('button').title],
      heading: document.querySelector('#fixes h4').textContent,
    };
  });
  const margin = 7.5e6 / PSI / 1000 - 1;
  assert.deepEqual(card, {
    cls: 'fix',
    summary: 'One change makes the case meet its MEOP.',
    head: 'A thicker wall Last option: stronger alloy Heat still fails',
    badges: [
      ['Last option: stronger alloy', 'badge warn', 'Every case and closure part is 6061-T6 unless you choose otherwise. This one changes the alloy.'],
      ['Heat still fails', 'badge warn', 'The strength checks pass; some heat checks still fail (below).'],
    ],
    nums: `Rated ${qu('imperial', 'pressure', 7.5e6)} (+${num(margin * 100, 1)}% on the 1000\u00a0psi MEOP) · Governed by forward closure: screw shear (ultimate) · Mass −${qu('imperial', 'mass', 0.0125)}`,
    // The engine's sentence in the user's units first.
    changes: ['Wall 0.04\u00a0in (1\u00a0mm) thicker'],
    still: 'Still failing (1)',
    button: ['Apply', 'primary', 'Load this change into the design. Undo takes it back.'],
    heading: 'Suggested fixes ?',
  });
  clean(page);
  await page.close();
});

test('Apply sends the fix, Undo puts design and flag back; after Apply, Save, Undo the case stays dirty and keeps its id', async () => {
  const page = await open();
  await answerWith(page, 'suggest_fixes', (args) => fixesFor(args));
  await saver(page);
  await loadCase(page, '75mm');
  await page.waitForSelector('#fixes .fix button');
  const before = await page.evaluate(() => structuredClone(vessora.S.design));
  const fix = (await page.evaluate(() => vessora.S.fixes.data.suggestions[0].design));

  // Apply, then Undo: the design and the clean flag as they were.
  await page.click('#fixes .fix button');
  await page.evaluate(() => vessora.settled());
  assert.deepEqual(calls(page, 'analyze_case').at(-1).args.design, fix);
  assert.deepEqual(await page.evaluate(() => [vessora.S.dirty, document.title, document.querySelector('.fix-undo').textContent]),
    [true, '• Vessora — 75 mm case', 'Applied: A thicker wall. Undo']);
  await page.click('.fix-undo button');
  await page.evaluate(() => vessora.settled());
  assert.deepEqual(await page.evaluate(() => [vessora.S.design, vessora.S.dirty, document.title, vessora.S.undo]), [before, false, 'Vessora — 75 mm case', null]);

  // Apply, Save, Undo: the file holds the fix, so the case put back is dirty,
  // under the id the save gave it.
  await page.waitForSelector('#fixes .fix button');
  await page.click('#fixes .fix button');
  await page.evaluate(() => vessora.save(false));
  const saved = await page.evaluate(() => [vessora.S.design.id, vessora.S.design.revision, vessora.S.design.content_sha256, vessora.S.dirty]);
  assert.equal(saved[3], false);
  await page.click('.fix-undo button');
  await page.evaluate(() => vessora.settled());
  const after = await page.evaluate(() => ({ design: vessora.S.design, dirty: vessora.S.dirty, title: document.title }));
  assert.deepEqual([after.design.id, after.design.revision, after.design.content_sha256], saved.slice(0, 3));
  assert.deepEqual({ ...after.design, id: null, revision: null, content_sha256: null }, { ...before, id: null, revision: null, content_sha256: null });
  assert.equal(after.dirty, true);
  assert.equal(after.title, '• Vessora — 75 mm case');
  assert.equal((await h.host.state()).dirty, true);
  // Closing asks; a second save keeps the id.
  await page.evaluate(() => window.__vessoraHost.ready);
  await h.host.emit('close-requested', null);
  await page.waitForSelector('#confirm-dialog[open]');
  assert.equal(await page.textContent('#confirm-title'), 'Save changes?');
  await page.click('#confirm-buttons button[value="cancel"]');
  await page.evaluate(() => vessora.save(false));
  const saves = calls(page, 'save_case');
  assert.equal(saves.length, 2);
  assert.equal(saves[1].args.design.id, saved[0]);
  clean(page);
  await page.close();
});

test('Ctrl+Z undoes a one-step load, except in a text field, on a repeat or with a dialog open', async () => {
  const page = await open();
  await answerWith(page, 'suggest_fixes', (args) => fixesFor(args));
  await loadCase(page, '75mm');
  await page.waitForSelector('#fixes .fix button');
  const before = await page.evaluate(() => structuredClone(vessora.S.design));
  // Apply from the keyboard.
  await page.focus('#fixes .fix button');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => vessora.S.undo !== null);
  await page.evaluate(() => vessora.settled());
  // A text field keeps its own undo: only the typing goes.
  await page.click('#case-name');
  await page.keyboard.press('End');
  await page.keyboard.type('X');
  await page.keyboard.press('Control+z');
  assert.deepEqual(await page.evaluate(() => [vessora.S.design.name, vessora.S.undo !== null]), ['75 mm case', true]);
  // With a dialog open, nothing.
  await page.evaluate(() => { vessora.alertBox('Hello'); });
  await page.locator('body').press('Control+z');
  assert.equal(await page.evaluate(() => vessora.S.undo !== null), true);
  await page.keyboard.press('Escape');
  // Elsewhere it puts the design back.
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press('Control+z');
  await page.waitForFunction(() => vessora.S.undo === null);
  await page.evaluate(() => vessora.settled());
  assert.deepEqual(await page.evaluate(() => [vessora.S.design, vessora.S.dirty]), [before, false]);
  clean(page);
  await page.close();
});

// ------------------------------------------------------------------ design inputs

// The value at a dotted path of the design.
const at = (page, path) => page.evaluate((p) => p.split('.').reduce((o, k) => (o == null ? o : o[k]), vessora.S.design), path);

test('design inputs: the construction switch both ways, the wound layers, blank fields and stock', async () => {
  const page = await open();
  // A snap ring forward and screws aft with edge factor 2, then wound and back.
  await page.click('button.nav[data-view="closures"]');
  await page.click('#card-fwd .seg button:has-text("Snap ring")');
  await page.click('button.nav[data-view="design"]');
  const metal = await page.evaluate(() => structuredClone(vessora.S.design));
  assert.equal(metal.aft.retention.edge_factor, 2);
  const bore = metal.tube.od - 2 * metal.tube.wall;
  await page.selectOption('#tube-construction', 'wound');
  const wound = await page.evaluate(() => vessora.S.design);
  assert.equal(wound.tube.material, 'cf-wet');
  // No stock is bought for a wound tube: its supply goes with its stock.
  assert.ok(metal.tube.supply);
  assert.deepEqual([wound.tube.stock, wound.tube.supply], [null, null]);
  assert.equal(wound.tube.wall, 1.5e-3);
  assert.ok(Math.abs(wound.tube.od - (bore + 3e-3)) < 1e-12);
  assert.equal(wound.liner.auto, true);
  assert.deepEqual(wound.forward.retention, {
    style: 'screws', auto: true, size: '10-24', count: 6, rows: 1, edge_factor: 3, row_pitch_factor: 4,
    head: 'button', shear_plane: 'threads', engagement_factor: 1.5,
  });
  assert.deepEqual([wound.aft.retention.edge_factor, wound.aft.retention.row_pitch_factor], [3, 4]);
  assert.deepEqual(await page.evaluate(() => [document.getElementById('wound-fields').hidden,
    [...document.querySelectorAll('.metal-only')].every((e) => e.hidden)]), [false, true]);
  // 2.6 helical layers: three, chosen by hand, the wall and OD around the same
  // bore. The field is off while the layers are chosen for the user, so the
  // typing goes in as the field would send it.
  assert.equal(await page.isDisabled('#w-hel'), true);
  await page.evaluate(() => {
    const f = document.getElementById('w-hel');
    f.value = '2.6';
    f.dispatchEvent(new Event('input'));
  });
  const w = await page.evaluate(() => vessora.S.design.tube);
  assert.deepEqual([w.winding.helical_layers, w.winding.auto], [3, false]);
  assert.ok(Math.abs(w.wall - (3 * 0.6e-3 + 0.3e-3)) < 1e-15);
  assert.ok(Math.abs(w.od - 2 * w.wall - bore) < 1e-12);
  assert.match(await page.textContent('#w-summary'), /^\[±55\.0\]3\[90\]1: wall 0\.083\u00a0in, OD /);
  await page.selectOption('#tube-construction', 'metal');
  const back = await page.evaluate(() => vessora.S.design.tube);
  assert.deepEqual([back.material, back.winding, back.wall], ['6061-T6', null, Math.max(w.wall, 0.0015875)]);
  assert.ok(Math.abs(back.od - 2 * back.wall - bore) < 1e-12);

  // Fields typed in: [field, text, path, value].
  const rows = [
    ['#df-u', '', 'factors.df_ultimate', 2.0],
    ['#df-y', '1.25', 'factors.df_yield', 1.25],
    ['#wall-limit', '', 'factors.wall_temp_limit', null],
    ['#wall-limit', '212', 'factors.wall_temp_limit', 373.15],
    ['#ld-meop', '1000', 'loads.meop', 1000 * PSI],
    ['#ld-gas-t', '', 'loads.gas_t', 3000],
    ['#ld-thrust', '1000', 'loads.thrust_basis', 'typed in'],
    ['#ld-thrust', '', 'loads.peak_thrust', null],
    ['#ld-thrust', '', 'loads.thrust_basis', ''],
    ['#tube-od', '', 'tube.od', 0],
    ['#tube-od', '', 'tube.stock', null],
    ['#tube-od', '', 'tube.supply', null],
  ];
  for (const [field, text, path, value] of rows) {
    await page.fill(field, text);
    const got = await at(page, path);
    if (typeof value === 'number' && value !== 0) assert.ok(Math.abs(got - value) < 1e-9 * Math.abs(value), `${field} ${text}: ${got}`);
    else assert.deepEqual(got, value, `${field} "${text}"`);
  }
  // A cleared field stays empty while it has the focus.
  assert.equal(await page.inputValue('#tube-od'), '');

  // A standard tube on special order: its option says so, and its supply line.
  const special = await page.evaluate(() => vessora.S.standard.find((o) => o.special_order));
  const option = await page.locator(`#tube-stock option[value="std:${special.tube.stock}"]`).textContent();
  assert.equal(option, `Standard ${special.label}: ${special.option} (special order)`);
  await page.selectOption('#tube-stock', 'std:' + special.tube.stock);
  assert.equal(await at(page, 'tube.stock'), special.tube.stock);
  assert.equal(await at(page, 'tube.length'), back.length);
  assert.match(await page.textContent('#tube-stock-info'), /Special order \(needs a quote\): /);
  assert.equal(await page.inputValue('#tube-stock'), 'std:' + special.tube.stock);
  // A size typed over a stock makes the tube custom: the engine rates the
  // size typed, which no longer lies in the stock it was bought as.
  for (const [field, text] of [['#tube-od', '2.5'], ['#tube-wall', '0.375']]) {
    await page.selectOption('#tube-stock', 'std:' + special.tube.stock);
    assert.ok(await at(page, 'tube.supply'));
    await page.fill(field, text);
    assert.deepEqual([await at(page, 'tube.stock'), await at(page, 'tube.supply')], [null, null], field);
    assert.equal(await page.evaluate(() => vessora.settled()), true, field);
    const key = field.slice(6);
    assert.equal(await page.evaluate((k) => vessora.S.answer.analysis.design.tube[k], key), Number(text) * IN, field);
  }
  clean(page);
  await page.close();
});

test('a value typed back changes nothing: the stock, the rating and the clean flag stay, whether filled at once or key by key', async () => {
  const page = await open();
  await loadCase(page, '54mm');
  const before = await page.evaluate(() => ({
    design: JSON.stringify(vessora.S.design), rating: vessora.S.answer.analysis.rating.meop, edits: vessora.S.revision || 0, shown: vessora.$('tube-od').value, stock: vessora.$('tube-stock').value,
  }));
  assert.ok(await at(page, 'tube.stock'));
  assert.equal(before.shown, '2.126');
  const analyses = calls(page, 'analyze_case').length;
  // Filled at once: nothing happens at all.
  await page.fill('#tube-od', before.shown);
  await idle(page);
  assert.deepEqual(await page.evaluate(() => [JSON.stringify(vessora.S.design), vessora.S.revision || 0, vessora.S.dirty]), [before.design, before.edits, false]);
  assert.equal(await page.evaluate(() => vessora.settled()), true);
  assert.equal(calls(page, 'analyze_case').length, analyses);
  // Key by key: "2", "2.", "2.1"… change the design on the way; the last key
  // puts it back as it was, and the answer on screen is of that design again.
  await page.focus('#tube-length');
  await page.focus('#tube-od');
  await page.keyboard.press('Control+A');
  await page.keyboard.type(before.shown, { delay: 20 });
  assert.equal(await page.evaluate(() => vessora.settled()), true);
  assert.deepEqual(await page.evaluate(() => [JSON.stringify(vessora.S.design), vessora.S.dirty, vessora.S.answer.analysis.rating.meop, vessora.$('tube-stock').value]),
    [before.design, false, before.rating, before.stock]);
  // Another value is a custom size.
  await page.fill('#tube-od', '2.2');
  assert.deepEqual([await at(page, 'tube.stock'), await at(page, 'tube.supply')], [null, null]);
  clean(page);
  await page.close();
});

test('text that is no number is refused and named; an analysis that fails leaves the results marked as the last good design\'s', async () => {
  const page = await open();
  await loadCase(page, '54mm');
  const length = await at(page, 'tube.length');
  const problems = () => page.evaluate(() => ({
    error: vessora.$('error').hidden ? null : vessora.$('error').textContent,
    note: vessora.$('stale-note').hidden ? null : vessora.$('stale-note').textContent,
    stale: document.body.classList.contains('stale-results'),
    dim: getComputedStyle(vessora.$('verdict')).opacity,
    verdict: vessora.$('verdict').hidden ? null : vessora.$('verdict').querySelector('strong').textContent,
  }));
  const good = await problems();
  assert.deepEqual([good.error, good.note, good.stale, good.dim], [null, null, false, '1']);
  // Too large for a number, a lone minus, and a card's field: the design
  // keeps its value, nothing is analysed, and the error line names the field.
  // Typed key by key, "1e999" passes through "1e9" and "1e99": the refused
  // text drops them, and the answer on screen is of the length the field had.
  for (const [text, said] of [['1e999', 'is a number too large to use.'], ['-', 'is not a number.']]) {
    await page.fill('#tube-length', '14');
    assert.equal(await page.evaluate(() => vessora.settled()), true);
    await page.focus('#tube-od');
    await page.focus('#tube-length');
    await page.keyboard.press('Control+A');
    await page.keyboard.type(text);
    await page.waitForTimeout(250);
    await page.evaluate(() => vessora.settled());
    assert.equal(await at(page, 'tube.length'), 14 * IN, text);
    assert.equal(await page.evaluate(() => vessora.S.answer.analysis.design.tube.length), 14 * IN, text);
    const p = await problems();
    assert.equal(p.error, 'Length (in) ' + said, text);
    assert.equal(p.note, 'The results shown are of the last design that could be analysed, not of the one on screen. Check Length (in).', text);
    assert.deepEqual([p.stale, p.dim, p.verdict], [true, '0.5', good.verdict], text);
  }
  await page.fill('#tube-length', String(length / IN));
  assert.equal(await page.evaluate(() => vessora.settled()), true);
  assert.deepEqual(await problems(), good);
  // A number refused on a closure card, on its change.
  await page.click('button.nav[data-view="closures"]');
  const card = page.locator('#card-fwd label:has-text("Disc thickness") input');
  const disc = await at(page, 'forward.insulation');
  await card.fill('1e999');
  await card.press('Tab');
  assert.equal(JSON.stringify(await at(page, 'forward.insulation')), JSON.stringify(disc));
  assert.equal((await problems()).error, 'Forward closure: Disc thickness (in) is a number too large to use.');
  await card.click({ clickCount: 3 });
  await page.keyboard.type('-');
  await card.press('Tab');
  assert.equal((await problems()).error, 'Forward closure: Disc thickness (in) is not a number.');
  await page.click('button.nav[data-view="design"]');
  // An analysis the engine refuses: its sentence, and the field edited since
  // the last answer named in the note over the kept results.
  await page.fill('#tube-length', '0');
  assert.equal(await page.evaluate(() => vessora.settled()), false);
  const p = await problems();
  assert.equal(p.error, 'The tube needs an outside diameter, a wall less than half of it, and a length.');
  assert.equal(p.note, 'The results shown are of the last design that could be analysed, not of the one on screen. Check Length (in).');
  assert.deepEqual([p.stale, p.verdict], [true, good.verdict]);
  await page.fill('#tube-length', String(length / IN));
  assert.equal(await page.evaluate(() => vessora.settled()), true);
  assert.deepEqual(await problems(), good);
  clean(page);
  await page.close();
});

// A case put on screen that the engine refuses: its fields, not the last
// analysed case's, stand under the refusal and the kept results.
test('a case the engine refuses, once on screen, shows its own fields', async () => {
  const page = await open();
  await loadCase(page, '54mm');
  await loadCase(page, '75mm', { change: (d) => { d.forward.retention = { style: 'snap_ring', auto: false, ring: 'HO-400', edge: 0.01 }; } });
  assert.equal(await page.evaluate(() => vessora.settled()), false);
  assert.match(await page.evaluate(() => vessora.$('error').textContent), /^The forward closure: the groove of snap ring HO-400/);
  assert.equal(await page.inputValue('#case-name'), '75 mm case');
  const od = await page.evaluate(() => vessora.S.design.tube.od);
  assert.ok(Math.abs(Number(await page.inputValue('#tube-od')) - od / IN) < 1e-3, await page.inputValue('#tube-od'));
  clean(page);
  await page.close();
});

test('the engine\'s refusals name both unit systems, as written, in either system', async () => {
  const page = await open();
  await loadCase(page, '54mm');
  const error = () => page.evaluate(() => (vessora.$('error').hidden ? null : vessora.$('error').textContent));
  const cases = [
    ['#tube-od', '1e9', 'The tube must be at most 3 m (118 in) across and 30 m (1181 in) long.'],
    ['#wall-limit', '5000', 'The wall temperature limit must be above 0 K (−460 °F) and at most 2000 K (3140 °F).'],
  ];
  for (const [field, text, sentence] of cases) {
    const was = await page.inputValue(field);
    await page.fill(field, text);
    assert.equal(await page.evaluate(() => vessora.settled()), false, field);
    assert.equal(await error(), sentence, field);
    await page.selectOption('#unit-system', 'si');
    assert.equal(await error(), sentence, field);
    await page.selectOption('#unit-system', 'imperial');
    await page.fill(field, was);
    assert.equal(await page.evaluate(() => vessora.settled()), true, field);
  }
  clean(page);
  await page.close();
});

test('a save\'s message stays on the status line through the analysis it starts, until an edit', async () => {
  const page = await open();
  await loadCase(page, '54mm');
  await page.evaluate(() => { vessora.S.design.name = 'Kept message'; vessora.changed(); });
  assert.equal(await page.evaluate(() => vessora.save(false)), true);
  await page.evaluate(() => vessora.settled());
  await page.waitForTimeout(300);
  const path = await page.evaluate(() => vessora.S.path);
  assert.match(path, /Kestrel Forge.Cases.vsc_[0-9a-f]{24}\.vcase$/);
  assert.equal(await page.textContent('#status'), 'Saved rev 1 to ' + path);
  await page.fill('#ld-burn', '2.5');
  await page.evaluate(() => vessora.settled());
  assert.equal(await page.textContent('#status'), '');
  clean(page);
  await page.close();
});

test('Fit and unlinking: Fit waits for the answer of the design, does nothing blank or after a failed pass', async () => {
  const page = await open();
  const before = await at(page, 'tube.length');
  await page.click('#btn-fit');
  await page.evaluate(() => vessora.settled());
  assert.equal(await at(page, 'tube.length'), before);
  // The propellant length Fit starts from, read before the answer of the fitted
  // design can replace it (a loaded machine may take longer than the delay).
  const grain = await page.evaluate(() => vessora.S.answer.analysis.grain_length);
  await page.fill('#fit-grain', '10');
  await page.click('#btn-fit');
  await page.waitForFunction((b) => vessora.S.design.tube.length !== b, before);
  assert.ok(Math.abs((await at(page, 'tube.length')) - (before + 10 * IN - grain)) < 1e-12);
  await page.evaluate(() => vessora.settled());
  assert.ok(Math.abs((await page.evaluate(() => vessora.S.answer.analysis.grain_length)) - 10 * IN) < 1e-6);
  // A pass that fails: Fit says why and changes nothing.
  await page.evaluate(() => { vessora.S.design.tube.wall = -1; vessora.changed(); });
  await page.evaluate(() => vessora.settled());
  const error = await page.textContent('#error');
  const length = await at(page, 'tube.length');
  await page.fill('#fit-grain', '12');
  await page.click('#btn-fit');
  await page.waitForFunction((e) => document.getElementById('status').textContent === e, error);
  assert.equal(await at(page, 'tube.length'), length);
  assert.ok(error.length > 0);
  await page.evaluate(() => { vessora.S.design.tube.wall = 0.003175; vessora.changed(); });

  // Linked loads: the typed fields are off until Use typed loads.
  await page.evaluate(() => {
    vessora.S.loads = { motor: { id: 'gnd_0123456789abcdef01234567', name: 'M1', revision: 2 }, created_utc: 'x', runs: [{ label: 'standard' }, { label: 'erosive' }] };
    vessora.S.design.motor = { id: 'gnd_0123456789abcdef01234567', revision: 2, name: 'M1' };
    vessora.S.design.grains = [{ length: 0.1, od: 0.04, sections: [] }];
    vessora.redrawInputs();
  });
  assert.equal(await page.textContent('#loads-source'), 'From Granulon: M1 (gnd_0123456789abcdef01234567, rev 2), standard and erosive runs.');
  assert.equal(await page.isDisabled('#ld-meop'), true);
  await page.click('#btn-loads-unlink');
  assert.deepEqual(await page.evaluate(() => [vessora.S.loads, vessora.S.link, vessora.S.design.motor, vessora.S.design.grains]), [null, null, null, []]);
  assert.equal(await page.isDisabled('#ld-meop'), false);
  assert.equal(await page.isHidden('#btn-loads-unlink'), true);
  await page.evaluate(() => vessora.settled());
  clean(page);
  await page.close();
});

// ------------------------------------------------------------------ closure cards

// The buttons of a card's style control: text, disabled, title.
function styleButtons(page, card) {
  return page.evaluate((card) => [...document.querySelectorAll(`#${card} .seg button`)].map((b) => [b.textContent, b.disabled, b.title]), card);
}

// Chooses in the card's select that follows the label text.
async function choose(page, card, label, value) {
  await page.locator(`#${card} label`, { hasText: label }).first().locator('select').selectOption(value);
}

test('closure cards: a wound tube, a refused thread, pins, sizing turned off, a screw option, compounds, and typing never interrupted', async () => {
  const page = await open();
  await page.click('button.nav[data-view="closures"]');
  // A wound tube takes no groove or thread, and its screws are pins.
  await page.evaluate(() => vessora.design.setConstruction('wound'));
  const cut = 'A groove or a thread would cut the fibres of a wound tube.';
  assert.deepEqual(await styleButtons(page, 'card-fwd'), [
    ['Radial pins', false, 'Pins or screws through the wound wall into the closure, at least 3 hole diameters from the end.'],
    ['Snap ring', true, cut], ['Threaded', true, cut],
    ['Bonded', false, 'The closure is bonded into the tube with a structural adhesive: the usual joint for composite cases.'],
  ]);
  await page.evaluate(() => vessora.design.setConstruction('metal'));
  await page.evaluate(() => vessora.settled());
  // A refused thread holds only for the tube it was refused on.
  await page.evaluate(() => {
    vessora.S.answer.thread_refused = 'The wall is too thin under a thread.';
    vessora.closures.renderClosureCards();
  });
  assert.deepEqual((await styleButtons(page, 'card-aft'))[2], ['Threaded', true, 'The wall is too thin under a thread.']);
  await page.evaluate(() => {
    vessora.S.design.tube.wall += 0.0001;
    vessora.closures.renderClosureCards();
  });
  assert.deepEqual((await styleButtons(page, 'card-aft'))[2], ['Threaded', false, "The closure screws into a thread cut in the tube's end. Needs a thicker wall."]);
  await page.evaluate(() => { vessora.S.design.tube.wall -= 0.0001; vessora.changed(); });
  await page.evaluate(() => vessora.settled());

  // Pins: the third size offered, sized automatically, sheared on the shank.
  await choose(page, 'card-fwd', 'Fastener', 'pins');
  const pins = await page.evaluate(() => [vessora.S.design.forward.retention, vessora.S.pins.filter((p) => p.system !== 'metric').map((p) => p.key)]);
  assert.deepEqual([pins[0].head, pins[0].size, pins[0].shear_plane, pins[0].auto], ['dowel_pin', pins[1][2], 'shank', true]);
  assert.equal(await page.textContent('#card-fwd .card-head + .seg button[aria-selected="true"]'), 'Radial screws');
  assert.match(await page.textContent('#card-fwd'), /Pins are a slip fit through the tube and a reamed fit in the closure\./);

  // Sizing off: the sized values become the design's, now editable.
  await page.evaluate(() => vessora.settled());
  await page.locator('#card-aft label.check', { hasText: 'Choose screw size' }).locator('input').uncheck();
  await page.waitForFunction(() => vessora.S.design.aft.retention.auto === false);
  const off = await page.evaluate(() => [vessora.S.design.aft.retention, vessora.S.answer.analysis.design.aft.retention]);
  assert.deepEqual(off[0], { ...off[1], auto: false });
  const count = page.locator('#card-aft').getByRole('spinbutton', { name: 'Count', exact: true });
  assert.equal(await count.inputValue(), String(off[1].count));
  assert.equal(await count.isDisabled(), false);
  // Clearing Count stores 6.
  await count.fill('');
  await count.blur();
  assert.equal(await page.evaluate(() => vessora.S.design.aft.retention.count), 6);
  await page.evaluate(() => vessora.settled());

  // "Use" on a screw pattern that holds.
  const option = await page.evaluate(() => vessora.S.answer.analysis.screw_options.find((o) => o[0] === 'aft')[1].find((o) => o.count !== vessora.S.design.aft.retention.count || o.size !== vessora.S.design.aft.retention.size));
  await page.locator('#card-aft table.screw-options tr', { hasText: option.size }).first().locator('button', { hasText: 'Use' }).click();
  assert.deepEqual(await page.evaluate(() => { const r = vessora.S.design.aft.retention; return [r.auto, r.size, r.count, r.rows]; }), [false, option.size, option.count, option.rows]);

  // A compound with 90 in its key is 90 Shore A; any other, 70.
  for (const [key, durometer] of [['fkm-90', 90], ['nitrile-70', 70], ['nitrile-90', 90], ['silicone-70', 70]]) {
    await choose(page, 'card-fwd', 'Compound', key);
    assert.deepEqual(await page.evaluate(() => [vessora.S.design.forward.seal.compound, vessora.S.design.forward.seal.durometer]), [key, durometer]);
  }

  // Typing in a card field is never interrupted by answers landing; leaving
  // the cards commits it and draws them again.
  await page.evaluate(() => vessora.settled());
  const field = page.locator('#card-fwd').getByRole('spinbutton', { name: /^Fit clearance/ });
  await field.click();
  await field.fill('0.002');
  await page.evaluate(() => { window.typedIn = document.activeElement; vessora.renderAll(); vessora.closures.renderClosureCards(); });
  assert.deepEqual(await page.evaluate(() => [document.activeElement === window.typedIn, window.typedIn.isConnected, window.typedIn.value, vessora.S.cardsStale, vessora.S.dirty]),
    [true, true, '0.002', true, true]);
  await page.click('#closures-top h3');
  await page.waitForFunction(() => !window.typedIn.isConnected);
  assert.ok(Math.abs((await page.evaluate(() => vessora.S.design.forward.fit_clearance)) - 0.002 * IN) < 1e-15);
  assert.equal(await page.evaluate(() => vessora.S.cardsStale), false);
  await page.evaluate(() => vessora.settled());
  clean(page);
  await page.close();
});

// ------------------------------------------------------------------ the Nozzle card

test('Nozzle card: the throat insert sized by its five steps; a zero shoulder is flush; a catalog nozzle copies and a typed throat lets it go', async () => {
  const page = await open();
  await page.click('button.nav[data-view="closures"]');
  await page.selectOption('#unit-system', 'si');
  await page.selectOption('#noz-style', 'integral');
  for (const [id, v] of [['#noz-throat', '10'], ['#noz-exit', '25'], ['#noz-land', '0'], ['#noz-conv', '45'], ['#noz-div', '15']]) await page.fill(id, v);
  await page.check('#noz-insert');
  const insert = await page.evaluate(() => vessora.S.design.nozzle.insert);
  // The five steps, in millimetres.
  const t = 10;
  const exit = 25;
  const s = (3 / 32) * 25.4;
  const tan15 = Math.tan((15 * Math.PI) / 180);
  const cone = (exit - t) / 2 / tan15;
  const z0 = Math.max(cone - 0.75 * t, 0.5 * cone);
  const r = Math.max(1.1 * t, exit / 2 - z0 * tan15 + s);
  const z1 = cone + 0 + Math.max(0, r - s - t / 2) / Math.tan((45 * Math.PI) / 180);
  const mm = (x) => Math.round(x * 100) / 100;
  assert.deepEqual([mm(cone), mm(z0), mm(2 * r), mm(z1 - z0)], [27.99, 20.49, 22, 11.12]);
  assert.equal(insert.material, 'graphite-iso');
  for (const [got, want] of [[insert.start, z0], [insert.outer_d, 2 * r], [insert.length, z1 - z0]]) assert.ok(Math.abs(got * 1000 - want) < 1e-9, `${got} ${want}`);
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#nozzle-card .noz-insert')].map((e) => e.hidden)), [false, false, false]);
  await page.uncheck('#noz-insert');
  assert.equal(await page.evaluate(() => vessora.S.design.nozzle.insert), null);

  // Carried: a shoulder of 0 is the flush exit face.
  await page.selectOption('#noz-style', 'carried');
  assert.equal(await page.evaluate(() => vessora.S.design.aft.material), '6061-T6');
  await page.fill('#noz-shoulder', '5');
  assert.ok(Math.abs((await page.evaluate(() => vessora.S.design.nozzle.shoulder)) - 0.005) < 1e-15);
  await page.fill('#noz-shoulder', '0');
  assert.equal(await page.evaluate(() => vessora.S.design.nozzle.shoulder), null);

  // A catalog nozzle, then a throat of one's own.
  const item = await page.evaluate(() => vessora.S.cat.nozzles.find((n) => n.outer_d < vessora.S.design.tube.od && n.length != null));
  const offered = await page.evaluate(() => [...document.querySelectorAll('#noz-catalog option')].map((o) => o.value));
  assert.equal(offered[0], '');
  assert.deepEqual(offered.slice(1), await page.evaluate(() => vessora.S.cat.nozzles.filter((n) => n.outer_d < vessora.S.design.tube.od).map((n) => n.id)));
  await page.selectOption('#noz-catalog', item.id);
  const n = await page.evaluate(() => vessora.S.design.nozzle);
  assert.deepEqual([n.catalog, n.throat_d, n.exit_d, n.outer_d, n.length, n.material], [item.id, item.throat_d, item.exit_d, item.outer_d, item.length, item.material]);
  await page.fill('#noz-throat', '6');
  assert.deepEqual(await page.evaluate(() => [vessora.S.design.nozzle.catalog, vessora.S.design.nozzle.throat_d, document.getElementById('noz-catalog').value]), [null, 0.006, '']);
  await page.selectOption('#unit-system', 'imperial');
  await page.evaluate(() => vessora.settled());
  clean(page);
  await page.close();
});

// ------------------------------------------------------------------ nozzle designs

// nozzle_options as the command answers it, built from the page's own answer
// for the design sent: the layout in use, a second carrier layout (the tube
// 1 mm longer, so its design differs), and one that cannot be built.
async function nozzleAnswerer(page) {
  const view = await page.evaluate(() => vessora.S.answer);
  const parts = view.parts.filter((p) => ['tube', 'aft', 'nozzle', 'insert', 'washer'].includes(p.key) || p.key.includes('retainer'));
  const a = view.analysis;
  const base = (args, o) => ({
    layout: 'carrier_flush', title: 'Graphite seated flush in a 6061 carrier', summary: 'The carrier takes the retention.',
    design: args.design, current: false, fits: true, failing: [], elsewhere: [], ok: a.ok, rating: a.rating.meop,
    governing: a.rating.governing, protrusion: a.aft.layout.carried ? a.aft.layout.carried.protrusion : 0, mass: a.mass.aft + a.mass.nozzle,
    aft: a.aft, parts, tube_od: a.design.tube.od, tube_wall: a.design.tube.wall, tube_length: a.design.tube.length, bore_d: a.bore_d, error: null,
    ...o,
  });
  return (args, options = {}) => {
    const other = structuredClone(args.design);
    other.tube.length = Math.round((other.tube.length + 0.001) * 1e6) / 1e6;
    const used = options.used ? JSON.stringify(args.design) === JSON.stringify(options.used) : false;
    return [
      base(args, { current: !used }),
      base(args, {
        layout: 'carrier_through', title: 'Graphite through a 6061 carrier', summary: 'A short boss passes through the lip.',
        design: used ? args.design : other, current: used, fits: false, ok: false,
        failing: ['Aft closure: a', 'Aft closure: b', 'Aft closure: c', 'Aft closure: d', 'Aft closure: e', 'Aft closure: f'],
        elsewhere: ['Rating 900 psi is under the motor\'s MEOP of 1000 psi (Tube: Hoop burst)', 'Tube: x', 'Tube: y', 'Tube: z'],
        protrusion: 0.003,
      }),
      base(args, {
        layout: 'insert', title: '6061 nozzle with a graphite throat insert', summary: 'The nozzle body is 6061.',
        fits: false, ok: false, rating: 0, governing: '', protrusion: 0, mass: 0, aft: null, parts: [], error: 'No insert fits this throat.',
      }),
    ];
  };
}

test('nozzle designs: one call at a time and one more after a change; out-of-date cards are off; Use, In use, and Ctrl+Z back', async () => {
  const page = await open();
  const build = await nozzleAnswerer(page);
  const waiting = [];
  let used = null;
  await answerWith(page, 'nozzle_options', (args) => {
    const h = held();
    waiting.push(h);
    return h.promise.then(() => build(args, { used }));
  });
  await page.click('button.nav[data-view="closures"]');
  assert.equal(await page.textContent('#nozzle-designs-status'), ' Building the designs…');
  assert.equal(calls(page, 'nozzle_options').length, 1);
  assert.deepEqual(calls(page, 'nozzle_options')[0].args, { design: await page.evaluate(() => vessora.S.design), loads: null });
  // Two edits while it runs: one more call when it ends, for the latest design.
  for (const dl of [0.001, 0.002]) {
    await page.evaluate((dl) => { vessora.S.design.tube.length += dl; vessora.changed(); }, dl);
    await page.evaluate(() => vessora.settled());
  }
  assert.equal(calls(page, 'nozzle_options').length, 1);
  waiting[0].release();
  await page.waitForFunction(() => document.querySelectorAll('#nozzle-designs .nozzle-option').length === 3);
  await until(() => calls(page, 'nozzle_options').length >= 2, 'the second nozzle_options call');
  assert.equal(calls(page, 'nozzle_options').length, 2);
  assert.deepEqual(calls(page, 'nozzle_options')[1].args.design, await page.evaluate(() => vessora.S.design));
  // The first list is for an older design: it reads as out of date.
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#nozzle-designs .nozzle-option')].map((c) =>
    [c.classList.contains('stale'), c.querySelector('.row button').disabled])), [[true, true], [true, true], [true, true]]);
  waiting[1].release();
  await page.waitForFunction(() => document.getElementById('nozzle-designs-status').textContent === '');
  const cards = await page.evaluate(() => [...document.querySelectorAll('#nozzle-designs .nozzle-option')].map((c) => ({
    cls: c.className,
    title: c.querySelector('.nozzle-title').textContent,
    badges: [...c.querySelectorAll('.nozzle-title .badge')].map((b) => b.className),
    facts: c.querySelector('.nozzle-svg + .nozzle-title + .small + .muted') ? c.querySelector('.nozzle-svg + .nozzle-title + .small + .muted').textContent : null,
    fails: [...c.querySelectorAll('.fail-list li')].map((l) => l.textContent),
    button: [c.querySelector('.row button').textContent, c.querySelector('.row button').disabled, c.querySelector('.row button').title],
    svg: c.querySelector('svg') ? [c.querySelector('svg').getAttribute('viewBox'), c.querySelectorAll('svg .c-oring').length] : c.querySelector('.nozzle-svg').textContent,
  })));
  assert.equal(cards[0].cls, 'nozzle-option current');
  assert.equal(cards[0].title, 'Graphite seated flush in a 6061 carrier In use Every check passes');
  assert.deepEqual(cards[0].button, ['In use', true, 'This is the design now.']);
  assert.equal(cards[1].title, 'Graphite through a 6061 carrier Fit rules not met 6 aft checks fail');
  assert.deepEqual(cards[1].fails, ['Aft closure: a', 'Aft closure: b', 'Aft closure: c', 'Aft closure: d', 'Aft closure: e', 'and 1 more']);
  assert.match(cards[1].facts, / Graphite stands 0\.118\u00a0in out past the case\. /);
  assert.deepEqual(cards[1].button, ['Use this design', false, 'Change the aft closure and nozzle to this design. Undo with Ctrl+Z or by choosing the old one again.']);
  assert.equal(cards[2].title, "6061 nozzle with a graphite throat insert Can't be built");
  assert.equal(cards[2].svg, 'No insert fits this throat.');
  assert.deepEqual(cards[2].button, ['Use this design', true, 'Change the aft closure and nozzle to this design. Undo with Ctrl+Z or by choosing the old one again.']);
  const seals = await page.evaluate(() => vessora.S.answer.analysis.aft.layout.seals.length + (vessora.S.answer.analysis.aft.layout.nozzle_seal ? 1 : 0));
  assert.equal(cards[0].svg[1], 2 * seals);
  assert.equal(await page.evaluate(() => document.querySelector('#nozzle-designs .nozzle-option:nth-child(2) div.muted.small i').parentNode.textContent),
    "Fails elsewhere in the case (not the nozzle): Rating 900 psi is under the motor's MEOP of 1000 psi (Tube: Hoop burst); Tube: x; Tube: y; and 1 more.");

  // Use the second: the design is its design, dirty; with the next answer it is In use.
  const before = await page.evaluate(() => structuredClone(vessora.S.design));
  const target = await page.evaluate(() => vessora.closures.nozzleList()[1].design);
  used = target;
  await page.locator('#nozzle-designs .nozzle-option').nth(1).locator('.row button').click();
  assert.deepEqual(await page.evaluate(() => [vessora.S.design.tube.length, vessora.S.dirty]), [target.tube.length, true]);
  await page.evaluate(() => vessora.settled());
  await until(() => waiting.length >= 3, 'call 3 held');
  waiting[2].release();
  await page.waitForFunction(() => document.querySelector('#nozzle-designs .nozzle-option:nth-child(2).current') !== null);
  assert.equal(await page.textContent('#nozzle-designs .nozzle-option:nth-child(2) .row button'), 'In use');
  assert.equal(await page.textContent('.fix-undo'), 'Applied: Graphite through a 6061 carrier. Undo');
  // Ctrl+Z: the earlier design and its flag.
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  await page.keyboard.press('Control+z');
  await page.waitForFunction(() => vessora.S.undo === null);
  assert.deepEqual(await page.evaluate(() => [vessora.S.design, vessora.S.dirty]), [before, true]);
  await page.evaluate(() => vessora.settled());
  for (const h of waiting) h.release();
  clean(page);
  await page.close();
});

test('keyboard: the style, filter and case buttons and a card field work without a mouse', async () => {
  const page = await open();
  await page.click('button.nav[data-view="closures"]');
  // Arrow keys move along a segmented control and press the button reached.
  await page.focus('#card-fwd .seg button[aria-selected="true"]');
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.evaluate(() => vessora.S.design.forward.retention.style), 'snap_ring');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Snap ring');
  await page.keyboard.press('End');
  assert.equal(await page.evaluate(() => vessora.S.design.forward.retention.style), 'bonded');
  await page.keyboard.press('Home');
  assert.equal(await page.evaluate(() => vessora.S.design.forward.retention.style), 'screws');
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => vessora.S.design.forward.retention.style), 'screws');
  await page.click('button.nav[data-view="design"]');
  await page.focus('#checks-filter button[data-f="all"]');
  await page.keyboard.press('ArrowRight');
  assert.deepEqual(await page.evaluate(() => [vessora.S.checksFilter, document.activeElement.dataset.f]), ['tight', 'tight']);
  await page.keyboard.press('Space');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await page.evaluate(() => vessora.S.checksFilter), 'all');
  await page.evaluate(() => vessora.settled());
  clean(page);
  await page.close();
});

// ------------------------------------------------------------------ pictures

for (const scheme of ['light', 'dark']) {
  test(`the Closures view looks as kept (${scheme})`, async () => {
    const page = await open({ scheme, width: 1280, height: 2300 });
    const build = await nozzleAnswerer(page);
    await answerWith(page, 'nozzle_options', (args) => build(args));
    await page.click('button.nav[data-view="closures"]');
    await page.waitForFunction(() => document.querySelectorAll('#nozzle-designs .nozzle-option').length === 3 &&
      document.getElementById('nozzle-designs-status').textContent === '');
    await page.evaluate(() => document.fonts.ready);
    await compare(`closures-view-${scheme}.png`, await page.screenshot());
    clean(page);
    await page.close();
  });
}

test('aft refits: a graphite closure on screws is warned off; a refit is taken only if the design did not change meanwhile; a refusal says why', async () => {
  const page = await open();
  const waiting = [];
  await answerWith(page, 'aft_fix', (args) => {
    const h = held();
    waiting.push(h);
    return h.promise.then((refuse) => {
      if (refuse) throw refuse;
      const d = structuredClone(args.design);
      d.aft.material = '6061-T6';
      d.nozzle.integral = false;
      d.nozzle.shoulder = 0.004;
      return d;
    });
  });
  await page.click('button.nav[data-view="closures"]');
  await page.evaluate(() => { vessora.S.design.aft.material = 'graphite-iso'; vessora.changed(); });
  await page.evaluate(() => vessora.settled());
  const warn = await page.evaluate(() => {
    const w = document.querySelector('#card-aft .warn');
    return [w.querySelector('b').textContent, w.textContent, [...w.querySelectorAll('button')].map((b) => [b.textContent, b.className])];
  });
  assert.equal(warn[0], "Radial screws can't go into graphite. ");
  assert.match(warn[1], /Put the screws into aluminium, with the graphite seated against it so chamber pressure holds it there:/);
  assert.deepEqual(warn[2], [['Nozzle in a 6061 carrier', 'primary'], ['6061 nozzle, graphite throat insert', '']]);

  // The refit lands after an edit: dropped, and said.
  await page.click('#card-aft .warn button:has-text("Nozzle in a 6061 carrier")');
  await until(() => waiting.length >= 1, 'call 1 held');
  assert.deepEqual(calls(page, 'aft_fix').at(-1).args.layout, 'carrier');
  await page.evaluate(() => { vessora.S.design.tube.length += 0.001; vessora.changed(); });
  waiting[0].release(null);
  await page.waitForFunction(() => /refit was not applied/.test(document.getElementById('status').textContent));
  assert.equal(await page.evaluate(() => vessora.S.design.aft.material), 'graphite-iso');
  await page.evaluate(() => vessora.settled());

  // Refused: its sentence, nothing changed.
  await page.click('#card-aft .warn button:has-text("6061 nozzle, graphite throat insert")');
  await until(() => waiting.length >= 2, 'call 2 held');
  waiting[1].release('No insert fits this nozzle.');
  await page.waitForFunction(() => document.getElementById('status').textContent === 'No insert fits this nozzle.');
  assert.equal(await page.evaluate(() => vessora.S.design.aft.material), 'graphite-iso');

  // Taken when nothing changed meanwhile.
  await page.click('#card-aft .warn button:has-text("Nozzle in a 6061 carrier")');
  await until(() => waiting.length >= 3, 'call 3 held');
  waiting[2].release(null);
  await page.waitForFunction(() => vessora.S.design.aft.material === '6061-T6');
  assert.deepEqual(await page.evaluate(() => [vessora.S.design.nozzle.shoulder, vessora.S.dirty]), [0.004, true]);
  await page.evaluate(() => vessora.settled());
  clean(page);
  await page.close();
});

test('closure card fields: the well, the thrust ring, the hardware, the disc, the seal size and the graphite fit store what they say', async () => {
  const page = await open();
  await page.click('button.nav[data-view="closures"]');
  const fwd = page.locator('#card-fwd');
  const aft = page.locator('#card-aft');
  const box = (card, text) => card.locator('label.check', { hasText: text }).locator('input');
  const num = (card, name) => card.getByRole('spinbutton', { name });
  const commit = async (field, text) => {
    await field.fill(text);
    await field.blur();
  };
  const d = () => page.evaluate(() => vessora.S.design);

  // The well: a half inch, or 0.3 of the bore when that is less; a port of 0 is none.
  await box(fwd, 'Smoke/delay grain well').check();
  const tube = (await d()).tube;
  assert.deepEqual((await d()).forward.well, { d: Math.min(0.5 * IN, 0.3 * (tube.od - 2 * tube.wall)), depth: 0.5 * IN, port: null });
  await commit(num(fwd, /^Ejection port/), '0.125');
  assert.equal((await d()).forward.well.port, 0.125 * IN);
  await commit(num(fwd, /^Ejection port/), '0');
  assert.equal((await d()).forward.well.port, null);

  // The thrust ring: sized automatically, then the sized flange made the design's.
  await box(fwd, 'Thrust ring').check();
  assert.deepEqual((await d()).forward.thrust_ring, { auto: true, thickness: 0, lip: 0 });
  await page.evaluate(() => vessora.settled());
  const sized = await page.evaluate(() => vessora.S.answer.analysis.design.forward.thrust_ring);
  assert.equal(await num(fwd, /^Flange thickness/).inputValue(), (sized.thickness / IN).toFixed(4).replace(/0+$/, '').replace(/\.$/, ''));
  assert.equal(await num(fwd, /^Flange thickness/).isDisabled(), true);
  assert.match(await fwd.textContent(), /Peak thrust [\d,]+\u00a0lbf at the motor's MEOP: /);
  await box(fwd, 'Choose automatically').uncheck();
  assert.deepEqual((await d()).forward.thrust_ring, { auto: false, thickness: sized.thickness, lip: sized.lip });
  await commit(num(fwd, /^Lip past the case OD/), '');
  assert.equal((await d()).forward.thrust_ring.lip, IN / 8);
  await box(fwd, 'Thrust ring').uncheck();
  assert.equal((await d()).forward.thrust_ring, null);

  // The insulator disc: none, then a material at a sixteenth.
  await fwd.locator('label', { hasText: 'Insulator disc' }).locator('select').selectOption('');
  assert.equal((await d()).forward.insulation, null);
  await fwd.locator('label', { hasText: 'Insulator disc' }).locator('select').selectOption('paper');
  assert.deepEqual((await d()).forward.insulation, { material: 'paper', thickness: IN / 16 });

  // The seal size: a catalog ring, then automatic again.
  const dash = await fwd.locator('label', { hasText: /^Size/ }).nth(1).locator('option').nth(1).getAttribute('value');
  await fwd.locator('label', { hasText: /^Size/ }).nth(1).locator('select').selectOption(dash);
  assert.equal((await d()).forward.seal.dash, dash);
  await fwd.locator('label', { hasText: /^Size/ }).nth(1).locator('select').selectOption('');
  assert.equal((await d()).forward.seal.dash, null);

  // The graphite fit of a carried graphite nozzle.
  await page.evaluate(() => vessora.settled());
  const gl = await page.evaluate(() => vessora.S.answer.analysis.aft.layout.graphite);
  await aft.locator('details.graphite-fit summary').click();
  const clearance = num(aft, /^Clearance at the graphite/);
  assert.equal(await clearance.getAttribute('placeholder'), 'auto: ' + q('imperial', 'len', gl.clearance));
  await commit(clearance, '0.01');
  assert.equal((await d()).nozzle.graphite.carrier_fillet_clearance, 0.01 * IN);
  assert.equal(await page.evaluate(() => vessora.S.graphiteOpen), true);
  assert.equal(await aft.locator('details.graphite-fit').getAttribute('open'), '');

  // Metric hardware: every screw closure sized anew in M5.
  await page.selectOption('#hardware', 'metric');
  const ends = await d();
  assert.deepEqual([ends.hardware, ends.forward.retention.size, ends.forward.retention.auto, ends.aft.retention.size, ends.aft.retention.auto],
    ['metric', 'M5x0.8', true, 'M5x0.8', true]);
  await page.evaluate(() => vessora.settled());
  clean(page);
  await page.close();
});

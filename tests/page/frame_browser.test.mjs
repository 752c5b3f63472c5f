// The page frame in Chromium against the harness's stand-in back end:
// start-up, formats and units, the analysis loop under the page's clock,
// questions, files and saving, the close handshake, updates, keyboard, help,
// and the Design view's look, light and dark, against kept pictures; and the
// page as the window runs it, at the page test host.
import test from 'node:test';
import assert from 'node:assert/strict';
import { harness, Backend, held, emit, pageCalls as calls, clean, design, answerFor, compare, loadCase, IN, PSI } from './harness.mjs';

const h = harness('stand-in');
test.before(() => h.start());
test.after(() => h.stop());

// What the page shows of itself.
function frame(page) {
  return page.evaluate(() => ({
    title: document.title,
    view: vessora.currentView(),
    shown: [...document.querySelectorAll('section.view')].filter((s) => !s.hidden).map((s) => s.id),
    error: document.getElementById('error').hidden ? null : document.getElementById('error').textContent,
    status: document.getElementById('status').textContent,
    dialogs: [...document.querySelectorAll('dialog[open]')].map((d) => d.id),
    dirty: vessora.S.dirty,
  }));
}

// The question on screen: title, text and buttons (label, value, primary, tooltip).
function question(page) {
  return page.evaluate(() => {
    const d = document.getElementById('confirm-dialog');
    if (!d.open) return null;
    return {
      title: document.getElementById('confirm-title').textContent,
      text: document.getElementById('confirm-text').textContent,
      buttons: [...d.querySelectorAll('#confirm-buttons button')].map((b) => [b.textContent, b.value, b.classList.contains('primary'), b.title]),
    };
  });
}

async function answerQuestion(page, label) {
  await page.locator('#confirm-buttons').getByRole('button', { name: label, exact: true }).click();
}

// Lets the page run its promises and an idle turn.
function settle(page) {
  return page.evaluate(() => new Promise((done) => setTimeout(done, 0)));
}

// A call left running while the test goes on (its page may close first).
function bg(p) {
  p.catch(() => {});
  return p;
}

// An edit of the design through the change notice.
function edit(page, od) {
  return page.evaluate((v) => {
    vessora.S.design.tube.od = v;
    vessora.changed();
  }, od);
}

// ------------------------------------------------------------------ start-up

test('start-up: its commands in order, the 54 mm case clean, the frame as loaded', async () => {
  const page = await h.open();
  const b = page.backend;
  assert.deepEqual(b.names().filter((n) => n !== 'app_version' && n !== 'check_update'), [
    'set_dirty', 'catalogs', 'presets', 'references', 'template', 'set_dirty', 'analyze_case', 'case_requests', 'take_link',
  ]);
  assert.deepEqual(b.calls[0].args, { dirty: false });
  assert.deepEqual(b.calls.find((c) => c.name === 'template').args, { preset: '54mm', hardware: 'imperial' });
  assert.deepEqual(await frame(page), {
    title: 'Vessora — 54mm case',
    view: 'design',
    shown: ['view-design'],
    error: null,
    status: '',
    dialogs: [],
    dirty: false,
  });
  const look = await page.evaluate(() => ({
    version: document.getElementById('app-version').textContent,
    hidden: ['link-badge', 'update-box', 'save-menu', 'error'].map((id) => document.getElementById(id).hidden),
    epdmNav: document.querySelector('button.nav[data-view="epdm"]').hidden,
    presets: [...document.querySelectorAll('#preset-row button')].map((x) => [x.textContent, x.title, x.dataset.od]),
    newPresets: [...document.querySelectorAll('#new-presets button')].map((x) => x.title).slice(0, 2),
    refs: [...document.querySelectorAll('#new-refs .entry')].map((e) => [
      e.querySelector('b').textContent,
      e.querySelector('.muted').textContent,
      [...e.querySelectorAll('option')].map((o) => [o.value, o.textContent]),
      e.querySelector('button').title,
    ]),
    cat: [vessora.S.cat.tubes.length, vessora.S.materials.length, vessora.S.presets.length],
    help: document.getElementById('help-body').querySelectorAll('h2[id^="help-"]').length,
  }));
  assert.equal(look.version, '0.25.0');
  assert.deepEqual(look.hidden, [true, true, true, true]);
  assert.equal(look.epdmNav, true);
  assert.deepEqual(look.presets[2], ['54 mm', 'Load the catalog tube nearest 54 mm.', '0.05715']);
  assert.deepEqual(look.newPresets, ['A 29 mm case from the catalog tube nearest it.', 'A 38 mm case from the catalog tube nearest it.']);
  assert.deepEqual(look.refs, [
    ['38 mm', 'Loki Research 38 mm, one grain.', [['loki-38-1', '1 grain'], ['loki-38-2', '2 grain']],
      "Open this 38 mm case, built from the maker's published data. Granulon can then design grains to fit its propellant space."],
    ['76 mm', 'Loki Research 76 mm, four grains.', [['loki-76-4', '4 grain']],
      "Open this 76 mm case, built from the maker's published data. Granulon can then design grains to fit its propellant space."],
  ]);
  assert.deepEqual(look.cat, [0, 1, 6]);
  assert.ok(look.help >= 30);
  // A reference's case length shows its own description.
  await page.evaluate(() => {
    const pick = document.querySelector('#new-refs select');
    pick.value = 'loki-38-2';
    pick.dispatchEvent(new Event('change'));
  });
  assert.equal(await page.textContent('#new-refs .entry .muted'), 'Loki Research 38 mm, two grains.');
  clean(page);
});

test('a start-up command failing stops start-up there with its sentence, loads no case, and leaves navigation, help links and units working', async () => {
  const steps = ['set_dirty', 'catalogs', 'presets', 'references', 'template'];
  const rows = [
    ['catalogs', 'The built-in hardware catalog could not be read.'],
    ['presets', 'The presets could not be read.'],
    ['references', 'The reference designs could not be read.'],
    ['template', '"54mm" is not a preset or reference design.'],
  ];
  for (const [command, sentence] of rows) {
    const b = new Backend();
    b.answer(command, () => {
      throw sentence;
    });
    const page = await h.open({ backend: b, wait: false });
    await page.waitForFunction(() => !document.getElementById('error').hidden);
    await settle(page);
    const f = await frame(page);
    assert.equal(f.error, sentence, command);
    assert.deepEqual(b.names().filter((n) => n !== 'app_version' && n !== 'check_update'), steps.slice(0, steps.indexOf(command) + 1), command);
    assert.equal(await page.evaluate(() => vessora.S.design), null, command);
    await page.click('button.nav[data-view="heat"]');
    assert.deepEqual((await frame(page)).shown, ['view-heat'], command);
    await page.evaluate(() => vessora.showView('design'));
    await page.click('#rating-card .card-head .help-link');
    assert.equal((await frame(page)).view, 'help', command);
    await page.selectOption('#unit-system', 'si');
    assert.deepEqual(await page.evaluate(() => [vessora.unitSystem, localStorage.getItem('vessora-units')]), ['si', 'si'], command);
    clean(page);
  }
  // A view that cannot wire itself (here the Design view, one of its fields
  // gone from the document) ends start-up as a failed command does.
  const index = await (await fetch(h.server.url + 'index.html')).text();
  h.server.override('/index.html', Buffer.from(index.replace('id="w-id"', 'id="w-id-gone"')));
  try {
    const b = new Backend();
    const page = await h.open({ backend: b, wait: false, keepFiles: true });
    await page.waitForFunction(() => !document.getElementById('error').hidden);
    assert.equal((await frame(page)).error, 'bindNum: no field w-id');
    assert.equal(b.names().includes('template'), false);
    page.errors = page.errors.filter((e) => !e.includes('bindNum: no field w-id'));
    clean(page);
  } finally {
    h.server.reset();
  }
});

// ------------------------------------------------------------------ formats and units

test('formats: fmt, inputNum, fq, fqu and fmtQty in both unit systems, grouped from five digits in every locale', async () => {
  const page = await h.open();
  const rows = [
    ['fmt', [null], '–'],
    ['fmt', [undefined], '–'],
    ['fmt', [Infinity], '–'],
    ['fmt', [NaN], '–'],
    ['fmt', [1234.5, 1], '1234.5'],
    ['fmt', [-12345.678, 1], '-12,345.7'],
    ['fmt', [99999.5, 0], '100,000'],
    ['fmt', [2], '2.00'],
    ['fmt', [1234567.891, 0], '1,234,568'],
    ['inputNum', [0, 2], '0'],
    ['inputNum', [0.0000123, 2], '0.0000123'],
    ['inputNum', [2.12345678, 3], '2.1235'],
    ['inputNum', [12345.678, 0], '12345.7'],
    ['inputNum', [25.4, 2], '25.4'],
    ['inputNum', [-0.5, 0], '-0.5'],
    ['inputNum', [null, 2], ''],
    ['inputNum', [Infinity, 2], ''],
    ['fqu', ['pressure', 6894757.293168], '1000\u00a0psi', '6.89\u00a0MPa'],
    ['fqu', ['temp', 373.15], '212\u00a0°F', '100\u00a0°C'],
    ['fqu', ['len', 0.05715], '2.250\u00a0in', '57.15\u00a0mm'],
    ['fqu', ['stress', 275e6], '39.9\u00a0ksi', '275\u00a0MPa'],
    ['fqu', ['force', 4448.2216152605], '1000\u00a0lbf', '4.45\u00a0kN'],
    ['fqu', ['mass', 0.45359237], '1.00\u00a0lb', '0.454\u00a0kg'],
    ['fqu', ['flux', 703.0695796391593], '1.00\u00a0lb/in²·s', '703\u00a0kg/m²·s'],
    ['fqu', ['len', null], '–\u00a0in', '–\u00a0mm'],
    ['fq', ['len', 0.05715, 1], '2.2500', '57.150'],
    ['fq', ['pressure', 6894757.293168, -3], '1000', '7'],
    ['fqu', ['pressure', 1e9], '145,038\u00a0psi', '1000.00\u00a0MPa'],
    ['fmtQty', ['percent', 12.345], '12.3%'],
    ['fmtQty', ['ratio', 1.5], '1.50'],
    ['fmtQty', ['length', 0.0254], '1.000\u00a0in', '25.40\u00a0mm'],
    ['fmtQty', ['temperature', 273.15], '32\u00a0°F', '0\u00a0°C'],
  ];
  const got = await page.evaluate((rows) => rows.map(([f, args]) => {
    vessora.useUnits('si');
    const si = vessora[f](...args);
    vessora.useUnits('imperial');
    return [f, vessora[f](...args), si];
  }), rows);
  // A row with one text reads the same in both systems.
  assert.deepEqual(got, rows.map(([f, , imperial, si]) => [f, imperial, si === undefined ? imperial : si]));
  // The program's process locale is not the page's to follow.
  const de = await h.open({ locale: 'de-DE' });
  assert.deepEqual(await de.evaluate(() => [vessora.fmt(1234.5, 1), vessora.fmt(12345.5, 1), vessora.fqu('pressure', 6894757.293168), vessora.inputNum(2.12345678, 3)]),
    ['1234.5', '12,345.5', '1000\u00a0psi', '2.1235']);
  clean(page);
  clean(de);
});

// A number field bound to the tube's OD, as the design editor binds its own.
function bindOd(page, type = 'number') {
  return page.evaluate((type) => {
    document.getElementById('tube-card').append(vessora.el('input', { id: 't-od', type, step: 'any' }));
    vessora.bindNum('t-od', 'len', () => vessora.S.design.tube.od, (v) => {
      vessora.S.design.tube.od = v;
      vessora.S.design.tube.stock = null;
      vessora.S.design.tube.supply = null;
    });
    vessora.refreshBound();
  }, type);
}

test('a bound length field: typed inches reach the back end as inches × 0.0254; empty sends none; a lone minus or 1e999 is refused and named; no text sends a number that is not finite', async () => {
  const page = await h.open();
  await bindOd(page);
  assert.equal(await page.inputValue('#t-od'), '2.25');
  const sent = async (text, type) => {
    await page.fill('#t-od', '');
    await page.type('#t-od', text);
    await page.evaluate(() => vessora.settled());
    return page.backend.calls.filter((c) => c.name === 'analyze_case').at(-1).args.design.tube.od;
  };
  for (const x of ['2.5', '1.125', '3.937', '0.1']) assert.equal(await sent(x), Number(x) * IN, `${x} in`);
  assert.equal(await sent('2'), 2 * IN);
  // In a number field the web view reads 1e999 as it reads a lone minus: text
  // that is no number. Neither reaches the design; the error line names the
  // field (1e999 as a number too large to use), and a number typed after it
  // lifts the refusal. The keys typed on
  // the way to a refused text are dropped with it: the design is as the field
  // found it when it took the focus.
  await page.evaluate(() => document.activeElement.blur());
  for (const [text, said] of [['-', 't-od is not a number.'], ['1e999', 't-od is a number too large to use.']]) {
    await page.click('#t-od', { clickCount: 3 });
    await page.keyboard.type(text);
    await page.evaluate(() => vessora.settled());
    assert.deepEqual(await page.evaluate(() => [vessora.S.design.tube.od, document.getElementById('error').textContent]), [2 * IN, said], text);
    assert.equal(page.backend.calls.filter((c) => c.name === 'analyze_case').at(-1).args.design.tube.od, 2 * IN, text);
  }
  assert.equal(await sent('3'), 3 * IN);
  assert.equal(await page.evaluate(() => document.getElementById('error').hidden), true);
  await page.fill('#t-od', '');
  await page.evaluate(() => vessora.settled());
  assert.equal(page.backend.calls.filter((c) => c.name === 'analyze_case').at(-1).args.design.tube.od, null);
  // A field of plain text hands the text over: it parses to no finite number
  // and the design keeps its value.
  const plain = await h.open();
  await bindOd(plain, 'text');
  const before = plain.backend.calls.length;
  const revision = await plain.evaluate(() => vessora.S.revision);
  await plain.fill('#t-od', '1e999');
  assert.equal(await plain.evaluate(() => vessora.S.design.tube.od), 0.05715);
  assert.equal(await plain.evaluate(() => vessora.S.revision), revision);
  await plain.evaluate(() => vessora.settled());
  assert.equal(plain.backend.calls.length, before);
  // Millimetres are SI over a thousand.
  await plain.evaluate(() => vessora.useUnits('si'));
  await plain.fill('#t-od', '25.4');
  assert.equal(await plain.evaluate(() => vessora.S.design.tube.od), 25.4 / 1000);
  clean(page);
  clean(plain);
});

test('the unit choice: kept "si" starts in millimetres, "SI" or anything else in inches; the switch converts the loose fields, relabels and keeps the choice', async () => {
  for (const [kept, system, od] of [['si', 'si', '57.15'], ['SI', 'imperial', '2.25'], ['metric', 'imperial', '2.25']]) {
    const page = await h.open({ storage: kept });
    await bindOd(page);
    assert.deepEqual(await page.evaluate(() => [vessora.unitSystem, document.getElementById('unit-system').value]), [system, system], kept);
    assert.equal(await page.inputValue('#t-od'), od, kept);
    clean(page);
  }
  const page = await h.open();
  await bindOd(page);
  await page.evaluate(() => {
    const v = document.getElementById('view-design');
    v.append(
      vessora.el('label', { class: 'probe', 'data-q': 'pressure' }, 'Pressure held', vessora.el('input', { id: 'pr-p', type: 'number' })),
      vessora.el('label', { class: 'probe', 'data-q': 'len' }, 'Spacer', vessora.el('input', { id: 'fit-spacer', type: 'number' })),
      document.getElementById('fit-grain') ? null : vessora.el('input', { id: 'fit-grain', type: 'number' }),
      vessora.el('input', { id: 'rq-spacer', type: 'number' }),
    );
    vessora.labelUnits();
  });
  await page.fill('#pr-p', '1000');
  await page.fill('#fit-spacer', '0.5');
  await page.fill('#rq-spacer', '2');
  assert.equal(await page.textContent('label.probe[data-q="pressure"]'), 'Pressure held (psi)');
  await page.focus('#rq-spacer');
  await page.selectOption('#unit-system', 'si');
  const got = await page.evaluate(() => ({
    loose: ['pr-p', 'fit-spacer', 'fit-grain', 'rq-spacer'].map((id) => document.getElementById(id).value),
    labels: [...document.querySelectorAll('label.probe[data-q]')].map((l) => l.firstChild.data),
    kept: localStorage.getItem('vessora-units'),
    od: document.getElementById('t-od').value,
  }));
  assert.deepEqual(got, {
    // The focused field keeps its text; an empty one stays empty.
    loose: ['6.895', '12.7', '', '2'],
    labels: ['Pressure held (MPa)', 'Spacer (mm)'],
    kept: 'si',
    od: '57.15',
  });
  clean(page);
});

// ------------------------------------------------------------------ the analysis loop

// A page whose clock the test drives, with every drawn answer recorded.
async function loopPage(hold) {
  const page = await h.open({ clock: true });
  await page.clock.pauseAt(1000000);
  await page.evaluate((hold) => {
    window.__drawn = [];
    window.addEventListener('vessora-drawn', () => window.__drawn.push(vessora.S.answer.analysis.od));
    window.__hold.analyze_case = hold;
    window.__local.analyze_case = (a) => {
      if (window.failOn === a.design.tube.od) throw window.failWith;
      return { analysis: { od: a.design.tube.od } };
    };
    window.__t0 = Date.now();
    window.__calls.length = 0;
  }, hold);
  return page;
}

async function loopRecord(page) {
  return page.evaluate(() => ({
    calls: window.__calls.filter((c) => c.name === 'analyze_case').map((c) => [c.t - window.__t0, c.args.design.tube.od]),
    drawn: window.__drawn,
  }));
}

// Runs a row: edits (od 1, 2, 3, …) at the given times, answers held, then
// the clock to the end.
async function runRow(row) {
  const page = await loopPage(row.hold);
  let now = 0;
  for (const [i, t] of row.edits.entries()) {
    await page.clock.runFor(t - now);
    now = t;
    await edit(page, i + 1);
  }
  for (let t = now; t < row.until; t += 20) await page.clock.runFor(20);
  const r = await loopRecord(page);
  clean(page);
  return r;
}

test('the analysis loop, under the page clock', async () => {
  const every = (from, step, n) => Array.from({ length: n }, (_, i) => from + i * step);
  const rows = [
    {
      name: 'three edits 100 ms apart: one call, 180 ms after the third',
      edits: [0, 100, 200], hold: 50, until: 1000,
      calls: [[380, 3]], drawn: [3],
    },
    {
      name: 'an edit whose delay ends during a call: that answer dropped, one more call of the edited design',
      edits: [0, 200], hold: 300, until: 1500,
      calls: [[180, 1], [480, 2]], drawn: [2],
    },
    {
      name: 'an edit whose delay ends after the answer came: that answer shown, then a new call',
      edits: [0, 220], hold: 100, until: 1000,
      calls: [[180, 1], [400, 2]], drawn: [1, 2],
    },
    {
      name: 'ten edits during one slow call: one more call, not ten',
      edits: [0, ...every(200, 20, 10)], hold: 1000, until: 3000,
      calls: [[180, 1], [1180, 11]], drawn: [11],
    },
    {
      name: 'edits every 200 ms, answers taking 115 ms: never two calls at once; each answer is of the newest call and the last one shows the last design',
      edits: every(0, 200, 6), hold: 115, until: 2000,
      calls: every(180, 200, 6).map((t, i) => [t, i + 1]), drawn: [1, 2, 3, 4, 5, 6],
    },
  ];
  for (const row of rows) {
    const r = await runRow(row);
    assert.deepEqual(r, { calls: row.calls, drawn: row.drawn }, row.name);
  }
});

test('a failed pass shows its sentence and keeps the views; the next answer hides it', async () => {
  const page = await loopPage(10);
  await page.evaluate(() => {
    window.failOn = 2;
    window.failWith = 'The tube OD must be larger than its wall.';
  });
  await edit(page, 1);
  await page.clock.runFor(400);
  await edit(page, 2);
  await page.clock.runFor(400);
  let f = await frame(page);
  assert.equal(f.error, 'The tube OD must be larger than its wall.');
  assert.equal(f.status, '');
  assert.deepEqual(await page.evaluate(() => [window.__drawn, vessora.S.answer.analysis.od, vessora.S.answerDesign.tube.od]), [[1], 1, 1]);
  await edit(page, 3);
  await page.clock.runFor(400);
  f = await frame(page);
  assert.equal(f.error, null);
  assert.deepEqual(await page.evaluate(() => window.__drawn), [1, 3]);
  clean(page);
});

test('settled: at once with nothing pending; a pending edit runs at once; after a failed pass it says so and gives false', async () => {
  const page = await loopPage(50);
  // Nothing pending: true, no call.
  assert.equal(await page.evaluate(() => vessora.settled()), true);
  assert.deepEqual((await loopRecord(page)).calls, []);
  // An edit still in its delay runs at once.
  await edit(page, 1);
  await page.clock.runFor(20);
  const done = page.evaluate(() => vessora.settled());
  await page.clock.runFor(60);
  assert.equal(await done, true);
  assert.deepEqual((await loopRecord(page)).calls, [[20, 1]]);
  // An edit during a call: settled waits for the re-run of the newest design.
  await edit(page, 2);
  await page.clock.runFor(180);
  await edit(page, 3);
  const after = page.evaluate(() => vessora.settled());
  await page.clock.runFor(200);
  assert.equal(await after, true);
  assert.deepEqual(await page.evaluate(() => vessora.S.answer.analysis.od), 3);
  // A failed pass: the answer on screen is of an older design. Whatever waits
  // on settled (Fit, Apply, the sizing switch) must not act on it.
  await page.evaluate(() => {
    window.failOn = 4;
    window.failWith = 'The wall is thinner than the thread needs.';
  });
  await edit(page, 4);
  const failed = page.evaluate(() => vessora.settled().then((ok) => [ok, document.getElementById('status').textContent]));
  await page.clock.runFor(100);
  assert.deepEqual(await failed, [false, 'The wall is thinner than the thread needs.']);
  assert.equal(await page.evaluate(() => vessora.S.answer.analysis.od), 3);
  // Settled again with nothing new: no call, the same refusal.
  const calls = (await loopRecord(page)).calls.length;
  assert.equal(await page.evaluate(() => vessora.settled()), false);
  assert.equal((await loopRecord(page)).calls.length, calls);
  // Loads taken with no pass asked for: settled analyses with them once.
  await edit(page, 5);
  await page.clock.runFor(400);
  const taken = page.evaluate(() => {
    vessora.S.loads = { motor: 'taken' };
    return vessora.settled();
  });
  await page.clock.runFor(100);
  assert.equal(await taken, true);
  assert.deepEqual((await loopRecord(page)).calls.map((c) => c[1]).slice(-2), [5, 5]);
  clean(page);
});

test('the field being typed in keeps its text and caret while answers land', async () => {
  const page = await h.open();
  await page.click('#case-name');
  await page.keyboard.press('End');
  await page.keyboard.type(' B');
  await page.evaluate(() => {
    const f = document.getElementById('case-name');
    f.setSelectionRange(3, 3);
  });
  await page.evaluate(async () => {
    vessora.S.design.name = 'changed elsewhere';
    vessora.changed();
    await vessora.settled();
    await vessora.run();
  });
  assert.deepEqual(await page.evaluate(() => {
    const f = document.getElementById('case-name');
    return [f.value, f.selectionStart, document.activeElement === f];
  }), ['54mm case B', 3, true]);
  clean(page);
});

// ------------------------------------------------------------------ title and closing

test('the window title follows the name and the dirty flag', async () => {
  const page = await h.open();
  const title = (d) => page.evaluate((d) => {
    Object.assign(vessora.S.design, d);
    vessora.setDirty(vessora.S.dirty);
    return document.title;
  }, d);
  assert.equal(await title({}), 'Vessora — 54mm case');
  await page.evaluate(() => vessora.setDirty(true));
  assert.equal(await title({ name: '' }), '• Vessora — Untitled case');
  assert.equal(await title({ name: 'Loki 38' }), '• Vessora — Loki 38');
  page.backend.answer('save_case', (a) => ({ path: '/cases/x.vcase', design: { ...a.design, id: 'vsc_' + 'a'.repeat(24), revision: 1, content_sha256: 'f'.repeat(64) }, interface: {} }));
  await page.evaluate(() => vessora.save(false));
  assert.equal(await page.title(), 'Vessora — Loki 38');
  clean(page);
});

// A dirty page, its back end holding the flag.
async function dirtyPage(backend) {
  const page = await h.open({ backend });
  await edit(page, 0.06);
  await page.evaluate(() => vessora.settled());
  return page;
}

test('close requests: Cancel and Escape keep the case, "Don\'t save" quits, a failed save keeps the window; two requests, two acknowledgements, one question', async () => {
  const page = await dirtyPage();
  const b = page.backend;
  const ask = async () => {
    await emit(page, 'close-requested');
    await page.waitForSelector('#confirm-dialog[open]');
  };
  // The save menu left open does not stay over the question.
  await page.click('#btn-save-menu');
  await ask();
  assert.equal(await page.isVisible('#save-menu'), false);
  assert.deepEqual(await question(page), {
    title: 'Save changes?',
    text: '"54mm case" has changes that are not saved.',
    buttons: [
      ['Save', 'save', true, 'Save the case to the library, then go on.'],
      ["Don't save", 'discard', false, 'Go on and lose the changes.'],
      ['Cancel', 'cancel', false, 'Go back to the case.'],
    ],
  });
  // A second request while the question shows: acknowledged, no second question.
  await emit(page, 'close-requested');
  await settle(page);
  assert.equal(b.names().filter((n) => n === 'close_ack').length, 2);
  await answerQuestion(page, 'Cancel');
  await settle(page);
  assert.deepEqual([b.quit, (await frame(page)).dirty, (await frame(page)).dialogs], [0, true, []]);
  await ask();
  await page.keyboard.press('Escape');
  await settle(page);
  assert.deepEqual([b.quit, (await frame(page)).dirty, (await frame(page)).dialogs], [0, true, []]);
  // Save failing: "Could not save", and the window stays.
  b.answer('save_case', () => {
    throw 'Could not write Cases/vsc_x.vcase: the disk is full.';
  });
  await ask();
  await answerQuestion(page, 'Save');
  await page.waitForFunction(() => document.getElementById('confirm-title').textContent === 'Could not save');
  assert.equal(await page.textContent('#confirm-text'), 'Could not write Cases/vsc_x.vcase: the disk is full.');
  await answerQuestion(page, 'OK');
  await settle(page);
  assert.deepEqual([b.quit, (await frame(page)).dirty], [0, true]);
  // "Don't save": quit_app, nothing saved.
  const saves = b.names().filter((n) => n === 'save_case').length;
  await ask();
  await answerQuestion(page, "Don't save");
  await page.waitForFunction(() => window.__calls.some((c) => c.name === 'quit_app'));
  assert.equal(b.quit, 1);
  assert.equal(b.names().filter((n) => n === 'save_case').length, saves);
  clean(page);
});

test('a clean case quits at once; an unnamed one is asked about as "This case"', async () => {
  const page = await h.open();
  await emit(page, 'close-requested');
  await page.waitForFunction(() => window.__calls.some((c) => c.name === 'quit_app'));
  const unnamed = await h.open();
  await unnamed.evaluate(() => {
    vessora.S.design.name = '';
    vessora.changed();
  });
  await emit(unnamed, 'close-requested');
  await unnamed.waitForSelector('#confirm-dialog[open]');
  assert.equal((await question(unnamed)).text, 'This case has changes that are not saved.');
  clean(page);
  clean(unnamed);
});

test('a close request while New asks about the changes replaces that question: New opens nothing, and "Don\'t save" quits', async () => {
  const page = await dirtyPage();
  await page.click('#btn-new');
  await page.waitForSelector('#confirm-dialog[open]');
  await emit(page, 'close-requested');
  await settle(page);
  await answerQuestion(page, "Don't save");
  await page.waitForFunction(() => window.__calls.some((c) => c.name === 'quit_app'));
  await settle(page);
  assert.deepEqual((await frame(page)).dialogs, []);
  assert.equal(page.backend.quit, 1);
  clean(page);
});

// ------------------------------------------------------------------ saving

const SAVED_ID = 'vsc_0123456789abcdef01234567';

// A back end whose saves wait for the test, each one recorded.
function heldSaves() {
  const b = new Backend();
  b.saves = [];
  let revision = 0;
  b.answer('save_case', (a) => {
    const h = held();
    b.saves.push({ args: a, release: () => {
      revision += 1;
      h.release({
        path: '/home/u/Documents/Kestrel Forge/Cases/' + SAVED_ID + '.vcase',
        design: { ...a.design, id: a.asNew || !a.design.id ? SAVED_ID.replace('0123', String(revision).padStart(4, '0')) : a.design.id, revision, content_sha256: 'c'.repeat(64) },
        interface: {},
      });
    }, fail: h.fail });
    return h.promise;
  });
  return b;
}

async function waitSaves(page, n) {
  await page.waitForFunction((n) => window.__calls.filter((c) => c.name === 'save_case').length === n, n);
}

test('saving while a save runs: an edit stays dirty and is saved by the next request; "Save as new" waits and saves as new; a repeat with no edit shares the running save', async () => {
  const b = heldSaves();
  const page = await dirtyPage(b);
  const first = page.evaluate(() => vessora.save(false).then((ok) => ['first', ok]));
  await waitSaves(page, 1);
  // A second plain save with no edit since: the same save, no second call.
  const same = page.evaluate(() => vessora.save(false).then((ok) => ['same', ok]));
  // An edit during the save, then "Save as new case" and another plain save:
  // one request waits, as a new case.
  await edit(page, 0.07);
  const asNew = page.evaluate(() => vessora.save(true).then((ok) => ['asNew', ok]));
  const later = page.evaluate(() => vessora.save(false).then((ok) => ['later', ok]));
  await settle(page);
  assert.equal(b.saves.length, 1);
  b.saves[0].release();
  assert.deepEqual(await first, ['first', true]);
  assert.deepEqual(await same, ['same', true]);
  // The first save's identity is stamped, but the edit made during it keeps
  // the case dirty.
  assert.deepEqual(await page.evaluate(() => [vessora.S.design.id, vessora.S.design.revision, vessora.S.dirty, vessora.S.design.tube.od]), [SAVED_ID.replace('0123', '0001'), 1, true, 0.07]);
  await waitSaves(page, 2);
  assert.deepEqual([b.saves[1].args.asNew, b.saves[1].args.design.tube.od, b.saves[1].args.design.id], [true, 0.07, SAVED_ID.replace('0123', '0001')]);
  b.saves[1].release();
  assert.deepEqual(await Promise.all([asNew, later]), [['asNew', true], ['later', true]]);
  assert.deepEqual(await page.evaluate(() => [vessora.S.design.id, vessora.S.design.revision, vessora.S.dirty, document.title]), [SAVED_ID.replace('0123', '0002'), 2, false, 'Vessora — 54mm case']);
  assert.equal(b.saves.length, 2);
  clean(page);
});

test('closing while a save runs: "Save" waits for it and saves the edits made meanwhile before quitting', async () => {
  const b = heldSaves();
  const page = await dirtyPage(b);
  bg(page.evaluate(() => vessora.save(false)));
  await waitSaves(page, 1);
  await edit(page, 0.08);
  await emit(page, 'close-requested');
  await page.waitForSelector('#confirm-dialog[open]');
  await answerQuestion(page, 'Save');
  b.saves[0].release();
  await waitSaves(page, 2);
  assert.equal(b.quit, 0, 'the edit made during the first save is not in its file');
  assert.equal(b.saves[1].args.design.tube.od, 0.08);
  b.saves[1].release();
  await page.waitForFunction(() => window.__calls.some((c) => c.name === 'quit_app'));
  assert.equal(b.quit, 1);
  // With no edit during the running save, "Save" shares its result.
  const c = heldSaves();
  const other = await dirtyPage(c);
  bg(other.evaluate(() => vessora.save(false)));
  await waitSaves(other, 1);
  await emit(other, 'close-requested');
  await other.waitForSelector('#confirm-dialog[open]');
  await answerQuestion(other, 'Save');
  c.saves[0].release();
  await other.waitForFunction(() => window.__calls.some((x) => x.name === 'quit_app'));
  assert.equal(c.saves.length, 1);
  clean(page);
  clean(other);
});

test('a case replaced while its save runs keeps its own identity and flag', async () => {
  const b = heldSaves();
  const page = await dirtyPage(b);
  bg(page.evaluate(() => vessora.save(false)));
  await waitSaves(page, 1);
  await page.evaluate(() => vessora.loadTemplate('38mm'));
  b.saves[0].release();
  await settle(page);
  assert.deepEqual(await page.evaluate(() => [vessora.S.design.name, vessora.S.design.id, vessora.S.dirty]), ['38mm case', null, false]);
  clean(page);
});

test('a field that stores on change: its first keystroke marks the case dirty; Ctrl+S saves what it holds; closing asks', async () => {
  const b = heldSaves();
  const page = await h.open({ backend: b });
  await page.evaluate(() => {
    document.getElementById('tube-card').append(vessora.el('input', { id: 't-note' }));
    vessora.commitOnChange(document.getElementById('t-note'), (f) => {
      vessora.S.design.tube.note = f.value;
      vessora.changed();
    });
  });
  await page.click('#t-note');
  await page.keyboard.type('turned');
  assert.deepEqual(await page.evaluate(() => [vessora.S.dirty, vessora.S.design.tube.note]), [true, undefined]);
  assert.deepEqual(b.calls.filter((c) => c.name === 'set_dirty').at(-1).args, { dirty: true });
  await page.keyboard.press('Control+S');
  await waitSaves(page, 1);
  assert.equal(b.saves[0].args.design.tube.note, 'turned');
  b.saves[0].release();
  await page.waitForFunction(() => !vessora.S.dirty);
  // Typed again and closed without leaving the field: the question shows and
  // a save takes the typing.
  await page.keyboard.type(' down');
  await emit(page, 'close-requested');
  await page.waitForSelector('#confirm-dialog[open]');
  await answerQuestion(page, 'Save');
  await waitSaves(page, 2);
  assert.equal(b.saves[1].args.design.tube.note, 'turned down');
  b.saves[1].release();
  await page.waitForFunction(() => window.__calls.some((c) => c.name === 'quit_app'));
  // The blur after a commit does not commit twice.
  const edits = await page.evaluate(() => vessora.S.revision);
  await page.click('#case-name');
  assert.equal(await page.evaluate(() => vessora.S.revision), edits);
  // Typing in it while a save runs: the save does not hold that text, and the
  // case stays dirty at the back end as well.
  const saved = page.evaluate(() => vessora.save(false));
  await waitSaves(page, 3);
  await page.click('#t-note');
  await page.keyboard.type(' again');
  b.saves[2].release();
  assert.equal(await saved, true);
  assert.deepEqual(await page.evaluate(() => [vessora.S.dirty, vessora.S.design.tube.note]), [true, 'turned down']);
  assert.equal(b.dirty, true);
  clean(page);
});

test('the first save of a never-saved case sets its identity, clears the bullet and, away from the Design view, says so in a toast', async () => {
  const b = heldSaves();
  const page = await dirtyPage(b);
  await page.click('button.nav[data-view="heat"]');
  await page.click('#btn-save-menu');
  assert.equal(await page.isVisible('#save-menu'), true);
  await page.click('#btn-save');
  assert.equal(await page.isVisible('#save-menu'), false);
  await waitSaves(page, 1);
  assert.deepEqual([b.saves[0].args.asNew, b.saves[0].args.loads], [false, null]);
  b.saves[0].release();
  await page.waitForSelector('#kf-toast:not([hidden])');
  assert.equal(await page.textContent('#kf-toast'), 'Saved rev 1 to /home/u/Documents/Kestrel Forge/Cases/' + SAVED_ID + '.vcase');
  assert.deepEqual(await page.evaluate(() => [vessora.S.design.id, vessora.S.design.revision, vessora.S.dirty, document.title]), [SAVED_ID.replace('0123', '0001'), 1, false, 'Vessora — 54mm case']);
  clean(page);
});

// ------------------------------------------------------------------ hostile texts

test('texts from files stay text: a hostile name, supplier and motor show as written and run nothing', async () => {
  const NAME = '<img src=x onerror="document.title=\'owned\'">';
  const b = new Backend();
  b.answer('template', () => design({ name: NAME, tube: { ...design().tube, supply: { supplier: '<b>bold</b>' } } }));
  b.answer('library_list', () => ({
    folder: '/home/u/Documents/Kestrel Forge/Cases',
    entries: [{ file: 'vsc_x.vcase', path: '/x', name: NAME, id: SAVED_ID, revision: 2, od: 0.05715, motor: { name: '<script>document.title="owned"</script>', revision: 3 } }],
    unreadable: [],
  }));
  const page = await h.open({ backend: b });
  await page.evaluate(() => document.getElementById('tube-card').append(vessora.el('div', { id: 't-supplier' }, 'From ', vessora.S.design.tube.supply.supplier)));
  await page.evaluate(() => vessora.changed());
  await emit(page, 'close-requested');
  await page.waitForSelector('#confirm-dialog[open]');
  assert.equal((await question(page)).text, `"${NAME}" has changes that are not saved.`);
  await answerQuestion(page, "Don't save");
  await page.evaluate(() => vessora.fillOpenList());
  const shown = await page.evaluate(() => ({
    title: document.title,
    name: document.getElementById('case-name').value,
    supplier: document.getElementById('t-supplier').textContent,
    entry: document.querySelector('#open-list .entry').textContent,
    elements: document.querySelectorAll('main img, #open-list img, #open-list script, #t-supplier b').length,
  }));
  assert.deepEqual(shown, {
    title: '• Vessora — ' + NAME,
    name: NAME,
    supplier: 'From <b>bold</b>',
    entry: NAME + ' …' + SAVED_ID.slice(-6) + '2.250\u00a0in · not rated · rev 2 · for <script>document.title="owned"</script>, revision 3 OpenRemove',
    elements: 0,
  });
  // el takes no markup at all.
  assert.match(await page.evaluate(() => {
    try {
      vessora.el('div', { html: '<b>x</b>' });
      return 'built';
    } catch (e) {
      return e.message;
    }
  }), /takes no markup/);
  clean(page);
});

// ------------------------------------------------------------------ new and open

test('New: a dirty case is asked about first; Cancel or Escape open nothing; a preset gives a clean case that closes without a question', async () => {
  const page = await dirtyPage();
  for (const how of ['Cancel', 'Escape']) {
    await page.click('#btn-new');
    await page.waitForSelector('#confirm-dialog[open]');
    if (how === 'Escape') await page.keyboard.press('Escape');
    else await answerQuestion(page, 'Cancel');
    await settle(page);
    assert.deepEqual((await frame(page)).dialogs, [], how);
    assert.equal(await page.evaluate(() => vessora.S.design.tube.od), 0.06);
  }
  await page.click('#btn-new');
  await answerQuestion(page, "Don't save");
  await page.waitForSelector('#new-dialog[open]');
  await page.selectOption('#new-hardware', 'metric');
  await page.click('#new-presets button:has-text("75 mm")');
  await page.waitForFunction(() => vessora.S.design.name === '75mm case' && !document.getElementById('new-dialog').open);
  assert.deepEqual(page.backend.calls.filter((c) => c.name === 'template').at(-1).args, { preset: '75mm', hardware: 'metric' });
  const f = await frame(page);
  assert.deepEqual([f.title, f.dirty, f.dialogs], ['Vessora — 75mm case', false, []]);
  await emit(page, 'close-requested');
  await page.waitForFunction(() => window.__calls.some((c) => c.name === 'quit_app'));
  // A template that fails: its sentence in a message box, nothing changed.
  page.backend.answer('template', () => {
    throw '"99mm" is not a preset or reference design.';
  });
  await page.evaluate(() => vessora.loadTemplate('99mm'));
  assert.deepEqual(await question(page), { title: 'Vessora', text: '"99mm" is not a preset or reference design.', buttons: [['OK', 'ok', true, 'OK']] });
  assert.equal(await page.evaluate(() => vessora.S.design.name), '75mm case');
  // The design view's presets keep the case's screw system.
  await answerQuestion(page, 'OK');
  await page.click('#preset-row button:has-text("29 mm")');
  await settle(page);
  assert.equal(page.backend.calls.filter((c) => c.name === 'template').at(-1).args.hardware, 'metric');
  clean(page);
});

test('Open: the library listed, an empty one said so, Browse cancelled keeps the dialog, an entry opened clean, Remove asks', async () => {
  const b = new Backend();
  const entries = [{ file: 'a.vcase', path: '/lib/a.vcase', name: 'Alpha', id: SAVED_ID, revision: 4, od: 0.0762, motor: null }];
  b.answer('library_list', () => ({ folder: '/home/u/Documents/Kestrel Forge/Cases', entries: [...entries], unreadable: [] }));
  b.answer('open_case', (a) => (a.path === null ? null : { path: a.path, design: design({ name: 'Alpha', id: SAVED_ID, revision: 4 }) }));
  b.answer('library_remove', (a) => {
    entries.splice(entries.findIndex((e) => e.file === a.file), 1);
    return null;
  });
  const page = await h.open({ backend: b });
  await page.click('#btn-open');
  await page.waitForSelector('#open-dialog[open]');
  assert.equal(await page.textContent('#open-folder'), '/home/u/Documents/Kestrel Forge/Cases');
  assert.equal(await page.textContent('#open-list .entry .muted'), '3.000\u00a0in · not rated · rev 4 ');
  await page.click('#open-browse');
  await settle(page);
  assert.deepEqual((await frame(page)).dialogs, ['open-dialog']);
  await page.click('#open-list button:has-text("Remove")');
  assert.deepEqual(await question(page), {
    title: 'Remove from the library?',
    text: 'Remove Alpha from the library? Granulon and Quellbank will no longer find it.',
    buttons: [['Remove', 'yes', true, 'Remove'], ['Cancel', 'cancel', false, 'Cancel']],
  });
  await answerQuestion(page, 'Cancel');
  await settle(page);
  assert.equal(entries.length, 1);
  await page.click('#open-list button:has-text("Open")');
  await page.waitForFunction(() => vessora.S.design.name === 'Alpha' && vessora.S.answer.analysis.name === 'Alpha');
  const f = await frame(page);
  assert.deepEqual([f.dialogs, f.dirty, f.title], [[], false, 'Vessora — Alpha']);
  await page.click('#btn-open');
  await page.waitForSelector('#open-dialog[open]');
  await page.click('#open-list button:has-text("Remove")');
  await answerQuestion(page, 'Remove');
  await page.waitForFunction(() => document.querySelector('#open-list .muted') && document.querySelector('#open-list').textContent === 'The library is empty. Saved cases appear here.');
  assert.deepEqual(b.calls.filter((c) => c.name === 'library_remove').map((c) => c.args), [{ file: 'a.vcase' }]);
  clean(page);
});

// ------------------------------------------------------------------ updates

test('updates: the offer shown; Install after "Don\'t save" clears the back end\'s flag first; progress on the button; an edit during the download is refused and the button comes back', async () => {
  const b = new Backend();
  b.answer('check_update', () => ({ version: '0.26.0', current: '0.25.0', notes: 'Faster.' }));
  const download = held();
  b.answer('install_update', async () => {
    await download.promise;
    // The installer reads the flag at the last moment.
    if (b.dirty) throw 'The update could not be installed: the case has unsaved changes. Save or discard them, then install again.';
    return null;
  });
  const page = await dirtyPage(b);
  assert.equal(await page.isVisible('#update-box'), true);
  assert.equal(await page.textContent('#update-text'), 'Vessora 0.26.0 is available (this is 0.25.0).');
  await page.click('#update-install');
  await answerQuestion(page, "Don't save");
  await page.waitForFunction(() => window.__calls.some((c) => c.name === 'install_update'));
  assert.deepEqual(b.calls.filter((c) => ['set_dirty', 'install_update'].includes(c.name)).slice(-2).map((c) => [c.name, c.args]), [
    ['set_dirty', { dirty: false }],
    ['install_update', {}],
  ]);
  assert.equal(await page.isDisabled('#update-install'), true);
  await emit(page, 'update-progress', 42);
  assert.equal(await page.textContent('#update-install'), 'Downloading… 42%');
  // An edit during the download sets the flag again: the install refuses.
  await edit(page, 0.09);
  download.release();
  await page.waitForFunction(() => document.getElementById('update-text').textContent.startsWith('The update could not'));
  assert.equal(await page.textContent('#update-text'), 'The update could not be installed: the case has unsaved changes. Save or discard them, then install again.');
  assert.equal(await page.isDisabled('#update-install'), false);
  assert.equal(b.dirty, true);
  clean(page);
});

test('updates: none offered keeps the box hidden; a failed install on a case given up sets the back end\'s flag again', async () => {
  const page = await h.open();
  assert.equal(await page.isVisible('#update-box'), false);
  const b = new Backend();
  b.answer('check_update', () => ({ version: '0.26.0', current: '0.25.0', notes: '' }));
  b.answer('install_update', () => {
    throw 'Download request failed with status: 404 Not Found';
  });
  const other = await dirtyPage(b);
  await other.click('#update-install');
  await answerQuestion(other, "Don't save");
  await other.waitForFunction(() => document.getElementById('update-text').textContent.startsWith('Download'));
  await settle(other);
  assert.deepEqual(b.calls.filter((c) => c.name === 'set_dirty').slice(-2).map((c) => c.args.dirty), [false, true]);
  assert.equal(b.dirty, true);
  clean(page);
  clean(other);
});

// ------------------------------------------------------------------ keyboard

test('keyboard: Tab reaches the pages and the units; Ctrl+S saves once, not on a repeat or under a dialog; Ctrl+Shift+S saves as new; Escape closes a dialog', async () => {
  const b = heldSaves();
  const page = await dirtyPage(b);
  const reached = [];
  await page.evaluate(() => document.body.focus());
  for (let i = 0; i < 14; i++) {
    await page.keyboard.press('Tab');
    reached.push(await page.evaluate(() => document.activeElement.dataset.view || document.activeElement.id));
  }
  assert.deepEqual(reached.slice(0, 9), ['design', 'closures', 'heat', 'failure', 'proof', 'parts', 'link', 'help', 'unit-system']);
  await page.evaluate(() => document.body.focus());
  // A held key: one save.
  await page.evaluate(() => {
    for (const repeat of [false, true, true]) document.dispatchEvent(new KeyboardEvent('keydown', { key: 's', ctrlKey: true, repeat, bubbles: true, cancelable: true }));
  });
  await waitSaves(page, 1);
  b.saves[0].release();
  await page.waitForFunction(() => !vessora.S.dirty);
  // Under an open dialog: nothing.
  await page.click('#btn-new');
  await page.waitForSelector('#new-dialog[open]');
  await page.keyboard.press('Control+s');
  await settle(page);
  assert.equal(b.saves.length, 1);
  await page.keyboard.press('Escape');
  await settle(page);
  assert.deepEqual((await frame(page)).dialogs, []);
  const defaulted = await page.evaluate(() => {
    const e = new KeyboardEvent('keydown', { key: 'S', ctrlKey: true, shiftKey: true, bubbles: true, cancelable: true });
    document.dispatchEvent(e);
    return e.defaultPrevented;
  });
  assert.equal(defaulted, true);
  await waitSaves(page, 2);
  assert.equal(b.saves[1].args.asNew, true);
  clean(page);
});

// ------------------------------------------------------------------ views and help

test('views: one shown at a time with its button; the request view marks none; say toasts only away from the Design view', async () => {
  const page = await h.open();
  // What a view drew when it came into view, from what it leaves on the
  // page: the Rating card's verdict, the Heat page's summary, the apps
  // view's reading of the shared folder (peers, which the stand-in does not
  // serve), the Proof page's firings.
  const show = (v) => page.evaluate((v) => {
    const verdict = document.getElementById('verdict');
    verdict.hidden = true;
    for (const id of ['heat-summary', 'firings']) document.getElementById(id).replaceChildren();
    const asked = window.__calls.length;
    vessora.showView(v);
    const drawn = [];
    if (window.__calls.slice(asked).some((c) => c.name === 'peers')) drawn.push('link');
    if (document.getElementById('firings').textContent) drawn.push('firings');
    if (!verdict.hidden) drawn.push('rating');
    if (document.getElementById('heat-summary').textContent) drawn.push('heat');
    return [vessora.currentView(), [...document.querySelectorAll('button.nav.active')].map((b) => b.dataset.view), [...document.querySelectorAll('section.view:not([hidden])')].map((s) => s.id), drawn];
  }, v);
  assert.deepEqual(await show('heat'), ['heat', ['heat'], ['view-heat'], ['rating', 'heat']]);
  assert.deepEqual(await show('link'), ['link', ['link'], ['view-link'], ['link', 'rating']]);
  assert.deepEqual(await show('proof'), ['proof', ['proof'], ['view-proof'], ['firings', 'rating']]);
  assert.deepEqual(await show('request'), [null, [], ['view-request'], ['rating']]);
  // A unit switch redraws the views, the Heat page's while it shows.
  const switched = (system) => page.evaluate(async (system) => {
    document.getElementById('verdict').hidden = true;
    document.getElementById('heat-summary').replaceChildren();
    const u = document.getElementById('unit-system');
    u.value = system;
    u.dispatchEvent(new Event('change'));
    return [!document.getElementById('verdict').hidden, document.getElementById('heat-summary').textContent !== ''];
  }, system);
  assert.deepEqual(await switched('si'), [true, false]);
  await show('heat');
  assert.deepEqual(await switched('imperial'), [true, true]);
  const said = (text) => page.evaluate((t) => {
    vessora.KfSteps.toast('');
    vessora.say(t);
    const toast = document.getElementById('kf-toast');
    return [document.getElementById('status').textContent, toast && !toast.hidden ? toast.textContent : null];
  }, text);
  assert.deepEqual(await said('Saved rev 2.'), ['Saved rev 2.', 'Saved rev 2.']);
  assert.deepEqual(await said(''), ['', null]);
  await show('design');
  assert.deepEqual(await said('Saved rev 3.'), ['Saved rev 3.', null]);
  // A go-to control, or anything inside one.
  await page.evaluate(() => document.getElementById('rating-card').append(vessora.el('div', { 'data-goto': 'failure' }, vessora.el('b', { id: 'inside' }, 'see'))));
  await page.click('#inside');
  assert.equal(await page.evaluate(() => vessora.currentView()), 'failure');
  clean(page);
});

test('a view whose drawing throws: its error reaches the error line, the other views still draw, and a clean drawing lifts it', async () => {
  const b = new Backend();
  // An answer whose checks are no list: the Design view cannot draw it.
  b.answer('analyze_case', (a) => {
    const r = answerFor(a);
    if (a.design.name === 'broken') r.analysis.checks = 5;
    return r;
  });
  const page = await h.open({ backend: b });
  await page.evaluate(() => vessora.showView('heat'));
  const edit = (name) => page.evaluate(async (name) => {
    document.getElementById('heat-summary').replaceChildren();
    vessora.S.design.name = name;
    vessora.changed();
    await vessora.settled();
    const e = document.getElementById('error');
    return [e.hidden ? null : e.textContent, document.getElementById('heat-summary').textContent];
  }, name);
  const [error, heat] = await edit('broken');
  assert.match(error, /^The Design view could not be drawn: .*filter is not a function/);
  assert.equal(heat, 'No heat analysis: check the loads.', 'the views after it still draw');
  assert.equal(page.errors.length, 1, 'the error is on the console too');
  assert.match(page.errors[0], /filter is not a function/);
  page.errors = [];
  assert.deepEqual(await edit('mended'), [null, 'No heat analysis: check the loads.']);
  clean(page);
});

test('the link view checks the motor link again and runs the analysis only when new loads came', async () => {
  const b = new Backend();
  const motor = { id: 'gnd_0123456789abcdef01234567', revision: 2, name: 'M1' };
  b.answer('template', (a) => design({ name: a.preset + ' case', motor }));
  let took = false;
  b.answer('link_check', () => ({ motor_id: motor.id, notices: [], loads: took ? { motor, created_utc: 'x', runs: [] } : null }));
  const page = await h.open({ backend: b });
  const analyses = () => page.evaluate(() => window.__calls.filter((c) => c.name === 'analyze_case').length);
  for (const t of [false, true]) {
    // A check still on its way (the start's) ends first; the view's own
    // check has ended once the link answer on screen is a new one.
    await page.evaluate(() => vessora.notices.checkLink());
    took = t;
    const before = await analyses();
    await page.evaluate(() => {
      window.__linkBefore = vessora.S.link;
      vessora.showView('link');
    });
    await page.waitForFunction(() => vessora.S.link !== window.__linkBefore);
    await page.evaluate(() => vessora.settled());
    assert.equal((await analyses()) - before, t ? 1 : 0, `took ${t}`);
  }
  clean(page);
});

test('a proof record: refused without a pressure or on a never-saved case, else added in SI and the case edited', async () => {
  const page = await h.open();
  const add = (p, revision) => page.evaluate(([p, revision]) => {
    vessora.showView('proof');
    document.getElementById('pr-date').value = '2025-01-15';
    document.getElementById('pr-hold').value = '30';
    document.getElementById('pr-pass').value = 'true';
    if (!document.getElementById('pr-notes').value) document.getElementById('pr-notes').value = 'no leaks';
    vessora.say('');
    vessora.S.design.revision = revision;
    document.getElementById('pr-p').value = p;
    const edits = vessora.S.revision || 0;
    vessora.proof.addProofRecord();
    return [document.getElementById('status').textContent, vessora.S.design.proofs || null, (vessora.S.revision || 0) - edits, document.getElementById('pr-notes').value];
  }, [p, revision]);
  assert.deepEqual(await add('', 2), ['Enter the pressure held.', null, 0, 'no leaks']);
  assert.deepEqual(await add('1500', null), ['Save the case first, so the test records which revision was proofed.', null, 0, 'no leaks']);
  assert.deepEqual(await add('1500', 2), ['', [{ revision: 2, date: '2025-01-15', pressure: 1500 * PSI, hold_s: 30, passed: true, notes: 'no leaks' }], 1, '']);
  clean(page);
});

test('help: a "?" link shows Help, marks its button and scrolls its section to the top; an unknown id only shows Help, scrolled as it was', async () => {
  const page = await h.open({ height: 700 });
  await page.evaluate(() => {
    document.getElementById('rating-card').append(
      vessora.el('table', { class: 'checks' }, vessora.el('tr', {}, vessora.el('td', {}, 'Hoop burst'), vessora.el('td', {}, vessora.el('a', { class: 'help-link', href: '#help-seal', id: 'row-help' }, '?')))),
      vessora.el('a', { class: 'help-link', href: '#help-nothing', id: 'no-help' }, '?'),
    );
  });
  const at = (id) => page.evaluate((id) => {
    const v = document.getElementById('view-help');
    return {
      view: vessora.currentView(),
      marked: [...document.querySelectorAll('button.nav.active')].map((b) => b.dataset.view),
      hash: location.hash,
      offset: id ? Math.round(document.getElementById(id).getBoundingClientRect().top - v.getBoundingClientRect().top) || 0 : null,
      scrolled: Math.round(v.scrollTop),
    };
  }, id);
  // An id that names nothing, before any scrolling: Help at its top.
  await page.click('#no-help');
  assert.deepEqual(await at(null), { view: 'help', marked: ['help'], hash: '', offset: null, scrolled: 0 });
  // The Rating card's own "?" and a check row's: each section's heading at
  // the top of the view, smoothly, and the browser's jump to the anchor never.
  let left = 0;
  for (const [link, id] of [['#rating-card .card-head .help-link', 'help-rating'], ['#row-help', 'help-seal']]) {
    await page.evaluate(() => vessora.showView('design'));
    await page.click(link);
    await page.waitForFunction((id) => {
      const v = document.getElementById('view-help');
      return Math.abs(document.getElementById(id).getBoundingClientRect().top - v.getBoundingClientRect().top) < 1;
    }, id);
    await page.waitForTimeout(200);
    const r = await at(id);
    assert.deepEqual({ ...r, scrolled: r.scrolled > left }, { view: 'help', marked: ['help'], hash: '', offset: 0, scrolled: true }, id);
    left = r.scrolled;
  }
  // Back on the Design view, an id that names nothing shows Help where it was
  // left: no jump, to the top or anywhere else.
  await page.evaluate(() => vessora.showView('design'));
  await page.click('#no-help');
  await page.waitForTimeout(300);
  assert.deepEqual(await at(null), { view: 'help', marked: ['help'], hash: '', offset: null, scrolled: left });
  clean(page);
});

test('help: with no help text the Help view is empty, the page starts all the same and the "?" links still lead there', async () => {
  h.server.override('/help.js', Buffer.from("// no help in this build\nexport const HELP_HTML = '';\n"));
  try {
    const page = await h.open({ keepFiles: true });
    assert.deepEqual(await page.evaluate(() => [vessora.HELP_HTML, document.getElementById('help-body').innerHTML, vessora.S.answer !== null]), ['', '', true]);
    // The "?" links still lead to the Help view.
    await page.click('#rating-card .card-head .help-link');
    assert.deepEqual(await page.evaluate(() => [vessora.currentView(), location.hash, document.querySelector('button.nav.active').dataset.view]), ['help', '', 'help']);
    clean(page);
  } finally {
    h.server.reset();
  }
});

// ------------------------------------------------------------------ the views' controls

test('the views\' controls: each does its view\'s work as wired at start, and the 3-D view starts once its module has loaded', async () => {
  const b = new Backend();
  // An answer with the pressures the stress view's presets and slider stand
  // for, a held failure page, and no checks.
  b.answer('analyze_case', (a) => {
    const r = answerFor(a);
    Object.assign(r.analysis, {
      design: a.design, meop: 5e6, proof: { pressure: 7.5e6 }, checks: [],
      failure: {
        hot: true, modes: [], notes: [],
        burst_cold: { pressure: 20e6, part: 'Tube', name: 'Hoop stress', key: 'tube.hoop' },
        burst_hot: { pressure: 18e6, part: 'Tube', name: 'Hoop stress', key: 'tube.hoop' },
        yield_cold: { pressure: 15e6, part: 'Tube', name: 'Hoop stress', key: 'tube.hoop' },
      },
    });
    return r;
  });
  b.answer('open_folder', () => null);
  b.answer('save_case', (a) => ({ path: '/c/x.vcase', design: { ...a.design, id: SAVED_ID, revision: 1, content_sha256: 'c'.repeat(64) }, interface: {} }));
  const page = await h.open({ backend: b });
  const stressAt = () => page.evaluate(() => vessora.S.stressAt);
  const called = async (how, name) => {
    const before = b.names().length;
    await how();
    await settle(page);
    return b.calls.slice(before).filter((c) => c.name === name);
  };

  // The case modes, and the stress view's controls with its map held.
  await page.click('#case-mode [data-mode="3d"]');
  assert.deepEqual(await page.evaluate(() => [vessora.S.caseMode, document.getElementById('case-3d').hidden, document.getElementById('case-svg').hidden]),
    ['3d', false, true]);
  await page.evaluate(() => {
    vessora.S.stress = { answer: vessora.S.answer, map: { fields: [], hot_spots: [], holes: [], notes: ['The map held.'], meop: 5e6, proof: 7.5e6 } };
  });
  await page.click('#case-mode [data-mode="stress"]');
  await page.click('#stress-at [data-at="proof"]');
  assert.deepEqual(await stressAt(), { kind: 'proof', p: null, hot: false });
  await page.fill('#stress-p', '250');
  // A quarter of the slider's top, 1.2 × the cold failure.
  assert.deepEqual(await stressAt(), { kind: 'custom', p: 0.25 * 1.2 * 20e6, hot: false });
  const temp = (at, value) => page.evaluate(([at, value]) => {
    vessora.S.stressAt = at;
    const t = document.getElementById('stress-temp');
    t.value = value;
    t.dispatchEvent(new Event('change'));
    return vessora.S.stressAt;
  }, [at, value]);
  assert.deepEqual(await temp({ kind: 'meop', p: null, hot: true }, 'cold'), { kind: 'custom', p: 5e6, hot: false }, 'cold strengths at the MEOP');
  assert.deepEqual(await temp({ kind: 'proof', p: null, hot: false }, 'hot'), { kind: 'custom', p: 7.5e6, hot: true }, 'hot strengths at the proof pressure');
  assert.deepEqual(await temp({ kind: 'custom', p: 5e6, hot: true }, 'cold'), { kind: 'custom', p: 5e6, hot: false }, 'cold strengths at a pressure chosen');
  await page.evaluate(() => document.getElementById('stress-notes').replaceChildren());
  await page.check('#stress-cut');
  assert.equal(await page.textContent('#stress-notes'), 'The map held.', 'the section cut draws the map again');
  await page.click('#case-mode [data-mode="side"]');

  // The tight checks, and the Failure page's hot pressures.
  await page.evaluate(() => document.getElementById('checks-table').replaceChildren());
  await page.click('#checks-filter [data-f="tight"]');
  assert.equal(await page.evaluate(() => document.querySelectorAll('#checks-table th').length), 6);
  await page.evaluate(() => vessora.showView('failure'));
  await page.click('#fail-temp [data-t="hot"]');
  assert.match(await page.textContent('#fail-verdict'), /, hot\)\./);
  assert.deepEqual(await page.evaluate(() => [
    vessora.S.caseMode, vessora.S.failHot, vessora.S.checksFilter,
    ...['fail-temp', 'checks-filter'].map((id) => [...document.getElementById(id).querySelectorAll('button')].map((x) => x.getAttribute('aria-selected'))),
  ]), ['side', true, 'tight', ['false', 'true'], ['false', 'true']]);

  // The export units, in the Parts page's steps.
  await page.evaluate(() => vessora.showView('parts'));
  await page.selectOption('#export-units', 'si');
  assert.match(await page.textContent('#parts-stepbar'), /Millimetres/);

  // The shared folder read again, and a request designed again.
  await page.evaluate(() => vessora.showView('link'));
  const again = await called(() => page.click('#btn-loads-refresh'), 'peers');
  assert.equal(again.length, 1);
  assert.ok(b.names().includes('case_requests'));
  await page.evaluate(() => {
    vessora.S.request = { id: 'vkq_0123456789abcdef01234567', data: {} };
    vessora.showView('request');
  });
  const designed = await called(() => page.click('#rq-again'), 'design_case_request');
  assert.deepEqual(designed.map((c) => [c.args.id, c.args.wants.material]), [['vkq_0123456789abcdef01234567', '6061-T6']]);

  // The folder and save buttons go to the back end.
  await page.evaluate(() => vessora.showView('link'));
  await page.click('#btn-open-shared');
  await page.evaluate(() => {
    vessora.S.dirty = true;
  });
  // Its step may be folded: the button is pressed as a click reaches it.
  await page.evaluate(() => document.getElementById('link-save').click());
  await page.waitForFunction(() => window.__calls.some((c) => c.name === 'save_case'));
  assert.deepEqual(b.calls.filter((c) => c.name === 'open_folder' || c.name === 'save_case').map((c) => [c.name, c.name === 'save_case' ? c.args.asNew : c.args]),
    [['open_folder', { which: 'shared' }], ['save_case', false]]);

  // The Heat page laid out as steps from its facts; opening a folded step redraws the view.
  await page.evaluate(() => vessora.showView('heat'));
  await page.evaluate(() => document.getElementById('heat-summary').replaceChildren());
  await page.click('#heat-step-1 .stephead button');
  await page.click('#heat-step-1 .stephead button');
  assert.equal(await page.textContent('#heat-summary'), 'No heat analysis: check the loads.');
  assert.deepEqual(await page.evaluate(() => [vessora.stepBar('heat') !== null, vessora.stepBar('failure') !== null, vessora.stepBar('parts') !== null, document.querySelectorAll('#heat-stepbar .stepchip').length, document.getElementById('heat-stepbar').getAttribute('aria-label')]),
    [true, true, true, 2, 'The two parts of the Heat page']);

  // The 3-D view: its module loaded beside the page, the viewer started once.
  await page.evaluate(() => vessora.viewerReady);
  assert.deepEqual(await page.evaluate(() => [vessora.CaseViewer !== null, document.querySelectorAll('#case-3d canvas').length]), [true, 1]);
  clean(page);
});

// ------------------------------------------------------------------ at the page test host

// The page as the window runs it: the window's own page interface, its
// policy, the real dispatcher and close guard (tests/page_host), with the
// 54 mm preset's design loaded as New loads it.
let real = null;

async function realPage() {
  if (!real) {
    real = harness('host');
    await real.start();
  }
  const page = await real.open({ wait: false });
  // Start-up ends with its first answer, or at a command the host does not serve yet.
  await page.waitForFunction(() => window.vessora && vessora.S.presets.length > 0 && !vessora.analysing && (vessora.S.answer !== null || !document.getElementById('error').hidden));
  await page.evaluate(() => window.__vessoraHost.ready);
  await loadCase(page, '54mm');
  return page;
}
test.after(async () => {
  if (real) await real.stop();
});

test('at the host: the page starts under the window\'s interface and policy, and shows the engine\'s answer', async () => {
  const page = await realPage();
  const got = await page.evaluate(() => ({
    version: document.getElementById('app-version').textContent,
    presets: vessora.S.presets.length,
    materials: vessora.S.materials.length > 0,
    error: document.getElementById('error').hidden ? null : document.getElementById('error').textContent,
    shown: vessora.S.answerDesign.tube.od === vessora.S.design.tube.od && vessora.S.answer.analysis.design.tube.od === vessora.S.design.tube.od,
  }));
  assert.deepEqual(got, { version: '0.25.0', presets: 11, materials: true, error: null, shown: true });
  assert.equal((await real.host.state()).dirty, false);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('at the host: 2.5 typed in inches reaches the engine as 2.5 × 0.0254; a cleared field sends none and the engine\'s sentence shows over the kept views', async () => {
  const page = await realPage();
  await bindOd(page);
  await page.fill('#t-od', '');
  await page.type('#t-od', '2.5');
  assert.equal(await page.evaluate(() => vessora.settled()), true);
  // The engine read the number the page sent and wrote it back: the same double.
  assert.equal(await page.evaluate(() => vessora.S.answer.analysis.design.tube.od), 2.5 * IN);
  assert.equal((await real.host.state()).dirty, true);
  await page.fill('#t-od', '');
  assert.equal(await page.evaluate(() => vessora.S.design.tube.od), null);
  assert.equal(await page.evaluate(() => vessora.settled()), false);
  const f = await frame(page);
  assert.match(f.error, /^invalid args `design` for command `analyze_case`: /);
  assert.equal(f.status, f.error);
  assert.equal(await page.evaluate(() => vessora.S.answer.analysis.design.tube.od), 2.5 * IN);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('at the host: closing a dirty case: Cancel keeps it, a failing save keeps the window, "Don\'t save" ends through quit_app with the flag cleared', async () => {
  const page = await realPage();
  await edit(page, 0.06);
  await page.evaluate(() => vessora.settled());
  const close = async () => {
    await real.host.emit('close-requested', null);
    await page.waitForSelector('#confirm-dialog[open]');
  };
  const exits = (await real.host.state()).exits.length;
  await close();
  assert.equal((await question(page)).title, 'Save changes?');
  await answerQuestion(page, 'Cancel');
  await settle(page);
  // A save the back end refuses (loads that are no loads): the sentence, and the window stays.
  await page.evaluate(() => {
    vessora.S.loads = 5;
  });
  await close();
  await answerQuestion(page, 'Save');
  await page.waitForFunction(() => document.getElementById('confirm-title').textContent === 'Could not save');
  assert.ok((await page.textContent('#confirm-text')).length > 0);
  await answerQuestion(page, 'OK');
  await settle(page);
  let state = await real.host.state();
  assert.deepEqual([state.exits.length - exits, state.dirty, await page.evaluate(() => vessora.S.dirty)], [0, true, true]);
  await page.evaluate(() => {
    vessora.S.loads = null;
  });
  await close();
  await answerQuestion(page, "Don't save");
  for (let i = 0; i < 500 && (await real.host.state()).exits.length === exits; i++) await new Promise((done) => setTimeout(done, 20));
  state = await real.host.state();
  assert.deepEqual(state.exits.slice(exits), [{ code: 0, dirty: false }]);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

// ------------------------------------------------------------------ pictures

for (const scheme of ['light', 'dark']) {
  test(`the Design view looks as kept (${scheme})`, async () => {
    const page = await h.open({ scheme, width: 1280, height: 800 });
    await page.evaluate(() => {
      vessora.setDirty(true);
      vessora.say('Checking…');
    });
    await page.evaluate(() => document.fonts.ready);
    await compare(`design-view-${scheme}.png`, await page.screenshot());
    clean(page);
  });
}

// The frame at the window's least size: a long name gives way to the id and
// the buttons, an offered update, a failed analysis and waiting requests.
for (const scheme of ['light', 'dark']) {
  test(`the frame at the window's least size looks as kept (${scheme})`, async () => {
    const b = new Backend();
    b.answer('template', () => design({ name: 'A very long case name for the 98 mm research motor', id: SAVED_ID, revision: 4 }));
    b.answer('check_update', () => ({ version: '0.26.0', current: '0.25.0', notes: '' }));
    const page = await h.open({ backend: b, scheme, width: 1024, height: 680 });
    await page.waitForSelector('#update-box:not([hidden])');
    await page.evaluate(() => {
      document.getElementById('case-id').textContent = vessora.S.design.id + ' · rev 4';
      const badge = document.getElementById('link-badge');
      badge.textContent = '2';
      badge.hidden = false;
      vessora.showError('The tube OD must be larger than twice its wall.');
      vessora.setDirty(true);
    });
    await page.evaluate(() => document.fonts.ready);
    await compare(`frame-least-size-${scheme}.png`, await page.screenshot());
    clean(page);
  });
}

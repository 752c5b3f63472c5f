// The page frame in Chromium against a stand-in back end (frame_host.js):
// start-up, formats and units, the analysis loop under the page's clock,
// questions, files and saving, the close handshake, updates, keyboard, help,
// and the Design view's look, light and dark, against kept pictures.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { Harness, Backend, held, emit, calls, clean, design } = require('./frame_host.js');
const { compare } = require('./pictures.js');

const IN = 0.0254;
const PSI = 6894.757293168;
const h = new Harness();
test.before(() => h.start());
test.after(() => h.stop());

// What the page shows of itself.
function frame(page) {
  return page.evaluate(() => ({
    title: document.title,
    view: currentView(),
    shown: [...document.querySelectorAll('section.view')].filter((s) => !s.hidden).map((s) => s.id),
    error: document.getElementById('error').hidden ? null : document.getElementById('error').textContent,
    status: document.getElementById('status').textContent,
    dialogs: [...document.querySelectorAll('dialog[open]')].map((d) => d.id),
    dirty: S.dirty,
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
    S.design.tube.od = v;
    changed();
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
    cat: [S.cat.tubes.length, S.materials.length, S.presets.length],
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
    assert.equal(await page.evaluate(() => S.design), null, command);
    await page.click('button.nav[data-view="heat"]');
    assert.deepEqual((await frame(page)).shown, ['view-heat'], command);
    await page.evaluate(() => showView('design'));
    await page.click('#rating-card .card-head .help-link');
    assert.equal((await frame(page)).view, 'help', command);
    await page.selectOption('#unit-system', 'si');
    assert.deepEqual(await page.evaluate(() => [unitSystem, localStorage.getItem('vessora-units')]), ['si', 'si'], command);
    clean(page);
  }
  // A design editor that cannot wire itself ends start-up as a failed command does.
  h.server.override('/epdm.js', Buffer.from('function bindDesign() { throw new Error("The design fields are missing."); }\n'));
  try {
    const b = new Backend();
    const page = await h.open({ backend: b, wait: false, keepFiles: true });
    await page.waitForFunction(() => !document.getElementById('error').hidden);
    assert.equal((await frame(page)).error, 'The design fields are missing.');
    assert.equal(b.names().includes('template'), false);
    page.errors = page.errors.filter((e) => !e.includes('The design fields are missing.'));
    clean(page);
  } finally {
    h.server.reset();
  }
});

// ------------------------------------------------------------------ formats and units

test('formats: fmt, inputNum, fq, fqu and fmtQty in both unit systems; another locale groups its own way', async () => {
  const page = await h.open();
  const rows = [
    ['fmt', [null], '–'],
    ['fmt', [undefined], '–'],
    ['fmt', [Infinity], '–'],
    ['fmt', [NaN], '–'],
    ['fmt', [1234.5, 1], '1,234.5'],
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
    ['fqu', ['pressure', 6894757.293168], '1,000 psi', '6.89 MPa'],
    ['fqu', ['temp', 373.15], '212 °F', '100 °C'],
    ['fqu', ['len', 0.05715], '2.250 in', '57.15 mm'],
    ['fqu', ['stress', 275e6], '39.9 ksi', '275 MPa'],
    ['fqu', ['force', 4448.2216152605], '1,000 lbf', '4.45 kN'],
    ['fqu', ['mass', 0.45359237], '1.00 lb', '0.454 kg'],
    ['fqu', ['flux', 703.0695796391593], '1.00 lb/in²·s', '703 kg/m²·s'],
    ['fqu', ['len', null], '– in', '– mm'],
    ['fq', ['len', 0.05715, 1], '2.2500', '57.150'],
    ['fq', ['pressure', 6894757.293168, -3], '1,000', '7'],
    ['fmtQty', ['percent', 12.345], '12.3%'],
    ['fmtQty', ['ratio', 1.5], '1.50'],
    ['fmtQty', ['length', 0.0254], '1.000 in', '25.40 mm'],
    ['fmtQty', ['temperature', 273.15], '32 °F', '0 °C'],
  ];
  const got = await page.evaluate((rows) => rows.map(([f, args]) => {
    unitSystem = 'si';
    const si = globalThis[f](...args);
    unitSystem = 'imperial';
    return [f, globalThis[f](...args), si];
  }), rows);
  // A row with one text reads the same in both systems.
  assert.deepEqual(got, rows.map(([f, , imperial, si]) => [f, imperial, si === undefined ? imperial : si]));
  const de = await h.open({ locale: 'de-DE' });
  assert.deepEqual(await de.evaluate(() => [fmt(1234.5, 1), fqu('pressure', 6894757.293168), inputNum(2.12345678, 3)]), ['1.234,5', '1.000 psi', '2.1235']);
  clean(page);
  clean(de);
});

// A number field bound to the tube's OD, as the design editor binds its own.
function bindOd(page, type = 'number') {
  return page.evaluate((type) => {
    document.getElementById('tube-card').append(el('input', { id: 't-od', type, step: 'any' }));
    bindNum('t-od', 'len', () => S.design.tube.od, (v) => {
      S.design.tube.od = v;
      S.design.tube.stock = null;
      S.design.tube.supply = null;
    });
    refreshBound();
  }, type);
}

test('a bound length field: typed inches reach the back end as inches × 0.0254; empty sends none; a lone minus or 1e999 is refused and named; no text sends a number that is not finite', async () => {
  const page = await h.open();
  await bindOd(page);
  assert.equal(await page.inputValue('#t-od'), '2.25');
  const sent = async (text, type) => {
    await page.fill('#t-od', '');
    await page.type('#t-od', text);
    await page.evaluate(() => settled());
    return page.backend.calls.filter((c) => c.name === 'analyze_case').at(-1).args.design.tube.od;
  };
  for (const x of ['2.5', '1.125', '3.937', '0.1']) assert.equal(await sent(x), Number(x) * IN, `${x} in`);
  assert.equal(await sent('2'), 2 * IN);
  // In a number field the web view reads 1e999 as it reads a lone minus: text
  // that is no number. Neither reaches the design; the error line names the
  // field, and a number typed after it lifts the refusal. The keys typed on
  // the way to a refused text are dropped with it: the design is as the field
  // found it when it took the focus.
  await page.evaluate(() => document.activeElement.blur());
  for (const text of ['-', '1e999']) {
    await page.click('#t-od', { clickCount: 3 });
    await page.keyboard.type(text);
    await page.evaluate(() => settled());
    assert.deepEqual(await page.evaluate(() => [S.design.tube.od, document.getElementById('error').textContent]), [2 * IN, 't-od is not a number.'], text);
    assert.equal(page.backend.calls.filter((c) => c.name === 'analyze_case').at(-1).args.design.tube.od, 2 * IN, text);
  }
  assert.equal(await sent('3'), 3 * IN);
  assert.equal(await page.evaluate(() => document.getElementById('error').hidden), true);
  await page.fill('#t-od', '');
  await page.evaluate(() => settled());
  assert.equal(page.backend.calls.filter((c) => c.name === 'analyze_case').at(-1).args.design.tube.od, null);
  // A field of plain text hands the text over: it parses to no finite number
  // and the design keeps its value.
  const plain = await h.open();
  await bindOd(plain, 'text');
  const before = plain.backend.calls.length;
  await plain.fill('#t-od', '1e999');
  assert.equal(await plain.evaluate(() => [S.design.tube.od, S.edits || 0].join()), '0.05715,0');
  await plain.evaluate(() => settled());
  assert.equal(plain.backend.calls.length, before);
  // Millimetres are SI over a thousand.
  await plain.evaluate(() => {
    unitSystem = 'si';
  });
  await plain.fill('#t-od', '25.4');
  assert.equal(await plain.evaluate(() => S.design.tube.od), 25.4 / 1000);
  clean(page);
  clean(plain);
});

test('the unit choice: kept "si" starts in millimetres, "SI" or anything else in inches; the switch converts the loose fields, relabels and keeps the choice', async () => {
  for (const [kept, system, od] of [['si', 'si', '57.15'], ['SI', 'imperial', '2.25'], ['metric', 'imperial', '2.25']]) {
    const page = await h.open({ storage: kept });
    await bindOd(page);
    assert.deepEqual(await page.evaluate(() => [unitSystem, document.getElementById('unit-system').value]), [system, system], kept);
    assert.equal(await page.inputValue('#t-od'), od, kept);
    clean(page);
  }
  const page = await h.open();
  await bindOd(page);
  await page.evaluate(() => {
    const v = document.getElementById('view-design');
    v.append(
      el('label', { class: 'probe', 'data-q': 'pressure' }, 'Pressure held', el('input', { id: 'pr-p', type: 'number' })),
      el('label', { class: 'probe', 'data-q': 'len' }, 'Spacer', el('input', { id: 'fit-spacer', type: 'number' })),
      document.getElementById('fit-grain') ? null : el('input', { id: 'fit-grain', type: 'number' }),
      el('input', { id: 'rq-spacer', type: 'number' }),
    );
    labelUnits();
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
    window.renderRating = () => window.__drawn.push(S.view.analysis.od);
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
  assert.deepEqual(await page.evaluate(() => [window.__drawn, S.view.analysis.od, S.viewDesign.tube.od]), [[1], 1, 1]);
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
  assert.equal(await page.evaluate(() => settled()), true);
  assert.deepEqual((await loopRecord(page)).calls, []);
  // An edit still in its delay runs at once.
  await edit(page, 1);
  await page.clock.runFor(20);
  const done = page.evaluate(() => settled());
  await page.clock.runFor(60);
  assert.equal(await done, true);
  assert.deepEqual((await loopRecord(page)).calls, [[20, 1]]);
  // An edit during a call: settled waits for the re-run of the newest design.
  await edit(page, 2);
  await page.clock.runFor(180);
  await edit(page, 3);
  const after = page.evaluate(() => settled());
  await page.clock.runFor(200);
  assert.equal(await after, true);
  assert.deepEqual(await page.evaluate(() => S.view.analysis.od), 3);
  // A failed pass: the answer on screen is of an older design. Whatever waits
  // on settled (Fit, Apply, the sizing switch) must not act on it.
  await page.evaluate(() => {
    window.failOn = 4;
    window.failWith = 'The wall is thinner than the thread needs.';
  });
  await edit(page, 4);
  const failed = page.evaluate(() => settled().then((ok) => [ok, document.getElementById('status').textContent]));
  await page.clock.runFor(100);
  assert.deepEqual(await failed, [false, 'The wall is thinner than the thread needs.']);
  assert.equal(await page.evaluate(() => S.view.analysis.od), 3);
  // Settled again with nothing new: no call, the same refusal.
  const calls = (await loopRecord(page)).calls.length;
  assert.equal(await page.evaluate(() => settled()), false);
  assert.equal((await loopRecord(page)).calls.length, calls);
  // Loads taken with no pass asked for: settled analyses with them once.
  await edit(page, 5);
  await page.clock.runFor(400);
  const taken = page.evaluate(() => {
    S.loads = { motor: 'taken' };
    return settled();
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
    S.design.name = 'changed elsewhere';
    changed();
    await settled();
    await run();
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
    Object.assign(S.design, d);
    setDirty(S.dirty);
    return document.title;
  }, d);
  assert.equal(await title({}), 'Vessora — 54mm case');
  await page.evaluate(() => setDirty(true));
  assert.equal(await title({ name: '' }), '• Vessora — Untitled case');
  assert.equal(await title({ name: 'Loki 38' }), '• Vessora — Loki 38');
  page.backend.answer('save_case', (a) => ({ path: '/cases/x.vcase', design: { ...a.design, id: 'vsc_' + 'a'.repeat(24), revision: 1, content_sha256: 'f'.repeat(64) }, interface: {} }));
  await page.evaluate(() => save(false));
  assert.equal(await page.title(), 'Vessora — Loki 38');
  clean(page);
});

// A dirty page, its back end holding the flag.
async function dirtyPage(backend) {
  const page = await h.open({ backend });
  await edit(page, 0.06);
  await page.evaluate(() => settled());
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
    S.design.name = '';
    changed();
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
  const first = page.evaluate(() => save(false).then((ok) => ['first', ok]));
  await waitSaves(page, 1);
  // A second plain save with no edit since: the same save, no second call.
  const same = page.evaluate(() => save(false).then((ok) => ['same', ok]));
  // An edit during the save, then "Save as new case" and another plain save:
  // one request waits, as a new case.
  await edit(page, 0.07);
  const asNew = page.evaluate(() => save(true).then((ok) => ['asNew', ok]));
  const later = page.evaluate(() => save(false).then((ok) => ['later', ok]));
  await settle(page);
  assert.equal(b.saves.length, 1);
  b.saves[0].release();
  assert.deepEqual(await first, ['first', true]);
  assert.deepEqual(await same, ['same', true]);
  // The first save's identity is stamped, but the edit made during it keeps
  // the case dirty.
  assert.deepEqual(await page.evaluate(() => [S.design.id, S.design.revision, S.dirty, S.design.tube.od]), [SAVED_ID.replace('0123', '0001'), 1, true, 0.07]);
  await waitSaves(page, 2);
  assert.deepEqual([b.saves[1].args.asNew, b.saves[1].args.design.tube.od, b.saves[1].args.design.id], [true, 0.07, SAVED_ID.replace('0123', '0001')]);
  b.saves[1].release();
  assert.deepEqual(await Promise.all([asNew, later]), [['asNew', true], ['later', true]]);
  assert.deepEqual(await page.evaluate(() => [S.design.id, S.design.revision, S.dirty, document.title]), [SAVED_ID.replace('0123', '0002'), 2, false, 'Vessora — 54mm case']);
  assert.equal(b.saves.length, 2);
  clean(page);
});

test('closing while a save runs: "Save" waits for it and saves the edits made meanwhile before quitting', async () => {
  const b = heldSaves();
  const page = await dirtyPage(b);
  bg(page.evaluate(() => save(false)));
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
  bg(other.evaluate(() => save(false)));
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
  bg(page.evaluate(() => save(false)));
  await waitSaves(page, 1);
  await page.evaluate(() => loadTemplate('38mm'));
  b.saves[0].release();
  await settle(page);
  assert.deepEqual(await page.evaluate(() => [S.design.name, S.design.id, S.dirty]), ['38mm case', null, false]);
  clean(page);
});

test('a field that stores on change: its first keystroke marks the case dirty; Ctrl+S saves what it holds; closing asks', async () => {
  const b = heldSaves();
  const page = await h.open({ backend: b });
  await page.evaluate(() => {
    document.getElementById('tube-card').append(el('input', { id: 't-note' }));
    commitOnChange(document.getElementById('t-note'), (f) => {
      S.design.tube.note = f.value;
      changed();
    });
  });
  await page.click('#t-note');
  await page.keyboard.type('turned');
  assert.deepEqual(await page.evaluate(() => [S.dirty, S.design.tube.note]), [true, undefined]);
  assert.deepEqual(b.calls.filter((c) => c.name === 'set_dirty').at(-1).args, { dirty: true });
  await page.keyboard.press('Control+S');
  await waitSaves(page, 1);
  assert.equal(b.saves[0].args.design.tube.note, 'turned');
  b.saves[0].release();
  await page.waitForFunction(() => !S.dirty);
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
  const edits = await page.evaluate(() => S.edits);
  await page.click('#case-name');
  assert.equal(await page.evaluate(() => S.edits), edits);
  // Typing in it while a save runs: the save does not hold that text, and the
  // case stays dirty at the back end as well.
  const saved = page.evaluate(() => save(false));
  await waitSaves(page, 3);
  await page.click('#t-note');
  await page.keyboard.type(' again');
  b.saves[2].release();
  assert.equal(await saved, true);
  assert.deepEqual(await page.evaluate(() => [S.dirty, S.design.tube.note]), [true, 'turned down']);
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
  assert.deepEqual(await page.evaluate(() => [S.design.id, S.design.revision, S.dirty, document.title]), [SAVED_ID.replace('0123', '0001'), 1, false, 'Vessora — 54mm case']);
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
  await page.evaluate(() => document.getElementById('tube-card').append(el('div', { id: 't-supplier' }, 'From ', S.design.tube.supply.supplier)));
  await page.evaluate(() => changed());
  await emit(page, 'close-requested');
  await page.waitForSelector('#confirm-dialog[open]');
  assert.equal((await question(page)).text, `"${NAME}" has changes that are not saved.`);
  await answerQuestion(page, "Don't save");
  await page.evaluate(() => fillOpenList());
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
    entry: NAME + ' …' + SAVED_ID.slice(-6) + '2.250 in · not rated · rev 2 · for <script>document.title="owned"</script>, revision 3 OpenRemove',
    elements: 0,
  });
  // el takes no markup at all.
  assert.match(await page.evaluate(() => {
    try {
      el('div', { html: '<b>x</b>' });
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
    assert.equal(await page.evaluate(() => S.design.tube.od), 0.06);
  }
  await page.click('#btn-new');
  await answerQuestion(page, "Don't save");
  await page.waitForSelector('#new-dialog[open]');
  await page.selectOption('#new-hardware', 'metric');
  await page.click('#new-presets button:has-text("75 mm")');
  await page.waitForFunction(() => S.design.name === '75mm case' && !document.getElementById('new-dialog').open);
  assert.deepEqual(page.backend.calls.filter((c) => c.name === 'template').at(-1).args, { preset: '75mm', hardware: 'metric' });
  const f = await frame(page);
  assert.deepEqual([f.title, f.dirty, f.dialogs], ['Vessora — 75mm case', false, []]);
  await emit(page, 'close-requested');
  await page.waitForFunction(() => window.__calls.some((c) => c.name === 'quit_app'));
  // A template that fails: its sentence in a message box, nothing changed.
  page.backend.answer('template', () => {
    throw '"99mm" is not a preset or reference design.';
  });
  await page.evaluate(() => loadTemplate('99mm'));
  assert.deepEqual(await question(page), { title: 'Vessora', text: '"99mm" is not a preset or reference design.', buttons: [['OK', 'ok', true, 'OK']] });
  assert.equal(await page.evaluate(() => S.design.name), '75mm case');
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
  assert.equal(await page.textContent('#open-list .entry .muted'), '3.000 in · not rated · rev 4 ');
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
  await page.waitForFunction(() => S.design.name === 'Alpha' && S.view.analysis.name === 'Alpha');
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
  await page.waitForFunction(() => !S.dirty);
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
  await page.evaluate(() => {
    window.drawn = [];
    for (const f of ['renderRating', 'renderHeat', 'renderFailure', 'renderLink', 'renderFirings']) window[f] = () => window.drawn.push(f);
  });
  const show = (v) => page.evaluate((v) => {
    window.drawn = [];
    showView(v);
    return [currentView(), [...document.querySelectorAll('button.nav.active')].map((b) => b.dataset.view), [...document.querySelectorAll('section.view:not([hidden])')].map((s) => s.id), window.drawn];
  }, v);
  assert.deepEqual(await show('heat'), ['heat', ['heat'], ['view-heat'], ['renderRating', 'renderHeat']]);
  assert.deepEqual(await show('link'), ['link', ['link'], ['view-link'], ['renderLink', 'renderRating']]);
  assert.deepEqual(await show('proof'), ['proof', ['proof'], ['view-proof'], ['renderFirings', 'renderRating']]);
  assert.deepEqual(await show('request'), [null, [], ['view-request'], ['renderRating']]);
  // A unit switch redraws the closure cards, and the request view while it shows.
  const switched = (system) => page.evaluate(async (system) => {
    window.drawn = [];
    for (const f of ['renderClosureCards', 'renderRequest']) window[f] = () => window.drawn.push(f);
    const u = document.getElementById('unit-system');
    u.value = system;
    u.dispatchEvent(new Event('change'));
    return window.drawn;
  }, system);
  assert.deepEqual(await switched('si'), ['renderRating', 'renderClosureCards', 'renderRequest']);
  await show('heat');
  assert.deepEqual(await switched('imperial'), ['renderRating', 'renderHeat', 'renderClosureCards']);
  const said = (text) => page.evaluate((t) => {
    KfSteps.toast('');
    say(t);
    const toast = document.getElementById('kf-toast');
    return [document.getElementById('status').textContent, toast && !toast.hidden ? toast.textContent : null];
  }, text);
  assert.deepEqual(await said('Saved rev 2.'), ['Saved rev 2.', 'Saved rev 2.']);
  assert.deepEqual(await said(''), ['', null]);
  await show('design');
  assert.deepEqual(await said('Saved rev 3.'), ['Saved rev 3.', null]);
  // A go-to control, or anything inside one.
  await page.evaluate(() => document.getElementById('rating-card').append(el('div', { 'data-goto': 'failure' }, el('b', { id: 'inside' }, 'see'))));
  await page.click('#inside');
  assert.equal(await page.evaluate(() => currentView()), 'failure');
  clean(page);
});

test('the link view checks the motor link again and runs the analysis only when new loads came', async () => {
  const page = await h.open();
  for (const took of [false, true]) {
    const calls = await page.evaluate(async (took) => {
      window.checkLink = () => Promise.resolve(took);
      const before = window.__calls.filter((c) => c.name === 'analyze_case').length;
      showView('link');
      await new Promise((done) => setTimeout(done, 50));
      await settled();
      return window.__calls.filter((c) => c.name === 'analyze_case').length - before;
    }, took);
    assert.equal(calls, took ? 1 : 0, `took ${took}`);
  }
  clean(page);
});

test('a proof record: refused without a pressure or on a never-saved case, else added in SI and the case edited', async () => {
  const page = await h.open();
  const add = (p, revision) => page.evaluate(([p, revision]) => {
    showView('proof');
    document.getElementById('pr-date').value = '2025-01-15';
    document.getElementById('pr-hold').value = '30';
    document.getElementById('pr-pass').value = 'true';
    if (!document.getElementById('pr-notes').value) document.getElementById('pr-notes').value = 'no leaks';
    say('');
    S.design.revision = revision;
    document.getElementById('pr-p').value = p;
    const edits = S.edits || 0;
    addProofRecord();
    return [document.getElementById('status').textContent, S.design.proofs || null, (S.edits || 0) - edits, document.getElementById('pr-notes').value];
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
      el('table', { class: 'checks' }, el('tr', {}, el('td', {}, 'Hoop burst'), el('td', {}, el('a', { class: 'help-link', href: '#help-seal', id: 'row-help' }, '?')))),
      el('a', { class: 'help-link', href: '#help-nothing', id: 'no-help' }, '?'),
    );
  });
  const at = (id) => page.evaluate((id) => {
    const v = document.getElementById('view-help');
    return {
      view: currentView(),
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
    await page.evaluate(() => showView('design'));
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
  await page.evaluate(() => showView('design'));
  await page.click('#no-help');
  await page.waitForTimeout(300);
  assert.deepEqual(await at(null), { view: 'help', marked: ['help'], hash: '', offset: null, scrolled: left });
  clean(page);
});

test('help: with no help text the Help view is empty, the page starts all the same and the "?" links still lead there', async () => {
  h.server.override('/help.js', Buffer.from('// no help in this build\n'));
  try {
    const page = await h.open({ keepFiles: true });
    assert.deepEqual(await page.evaluate(() => [typeof HELP_HTML, document.getElementById('help-body').innerHTML, S.view !== null]), ['undefined', '', true]);
    // The "?" links still lead to the Help view.
    await page.click('#rating-card .card-head .help-link');
    assert.deepEqual(await page.evaluate(() => [currentView(), location.hash, document.querySelector('button.nav.active').dataset.view]), ['help', '', 'help']);
    clean(page);
  } finally {
    h.server.reset();
  }
});

// ------------------------------------------------------------------ the views' controls

// The controls of the result views that the frame wires at start, put into
// the page as their views will hold them, with the views' functions recording
// how they are called.
const CONTROLS = `<div id="wiring">
<div id="case-mode"><button data-mode="side" aria-selected="true">Side</button><button data-mode="3d" aria-selected="false">3-D</button></div>
<div id="case-3d"></div>
<div id="stress-at"><button data-at="meop">MEOP</button><button data-at="proof">Proof</button></div>
<input id="stress-p" type="range" min="0" max="1000" value="0">
<select id="stress-temp"><option value="hot">Hot</option><option value="cold">Cold</option></select>
<select id="stress-cut"><option value="0">Full</option><option value="1">Cut</option></select>
<div id="fail-temp"><button data-t="cold">Cold</button><button data-t="hot">Hot</button></div>
<div id="checks-filter"><button data-f="all">All</button><button data-f="tight">Tight</button></div>
<select id="export-units"><option value="imperial">in</option><option value="si">mm</option></select>
<button id="btn-open-shared">Shared folder</button><button id="link-save">Save</button>
<button id="btn-loads-refresh">Read again</button><button id="rq-again">Design again</button>
<div id="heat-stepbar"></div><div id="heat-step-1">Wall</div><div id="heat-step-2">Strength</div>
</div>`;

const VIEW_CODE = `window.__viewCalls = [];
for (const f of ['renderCase3d', 'setStressAt', 'renderFailure', 'drawStress', 'renderChecks', 'renderResultSteps',
  'renderLink', 'renderRequests', 'openRequest', 'renderHeat']) {
  window[f] = (...args) => { window.__viewCalls.push([f, ...args]); };
}
window.stressP = () => 5e6;
window.stressPMax = () => 2e7;
window.rqWants = () => ({ od: true });
window.checkLink = () => { window.__viewCalls.push(['checkLink']); return Promise.resolve(false); };
window.heatStepFacts = () => ({ none: false, wall: '212 °F', limit: '300 °F' });
`;

test('the result views\' controls: each reaches its view\'s function as wired at start, and the 3-D view starts once its module is ready', async () => {
  const index = await (await fetch(h.server.url + 'index.html')).text();
  h.server.override('/index.html', Buffer.from(index.replace('<section class="view" id="view-design">', '<section class="view" id="view-design">' + CONTROLS)));
  h.server.override('/epdm.js', Buffer.from(VIEW_CODE));
  // The stand-ins take the place of the exchange views' own functions.
  h.server.override('/exchange.js', Buffer.from(''));
  // The 3-D view's module comes later, from the test itself.
  h.server.override('/viewer3d.js', Buffer.from('// loaded later in this test\n'));
  try {
    const b = new Backend();
    b.answer('open_folder', () => null);
    b.answer('save_case', (a) => ({ path: '/c/x.vcase', design: { ...a.design, id: SAVED_ID, revision: 1, content_sha256: 'c'.repeat(64) }, interface: {} }));
    const page = await h.open({ backend: b, keepFiles: true });
    const act = async (how, setup) => {
      await page.evaluate((setup) => {
        window.__viewCalls.length = 0;
        if (setup) Object.assign(S, setup);
      }, setup || null);
      await how();
      await settle(page);
      return page.evaluate(() => window.__viewCalls);
    };
    const click = (sel) => () => page.click(sel);
    const choose = (sel, v) => () => page.selectOption(sel, v);
    const rows = [
      ['a case mode', click('#case-mode [data-mode="3d"]'), null, [['renderCase3d', true]]],
      ['a load case', click('#stress-at [data-at="proof"]'), null, [['setStressAt', 'proof']]],
      ['the pressure slider', () => page.fill('#stress-p', '250'), null, [['setStressAt', 'custom', 5e6]]],
      ['cold strengths at the MEOP', choose('#stress-temp', 'cold'), { stressAt: { kind: 'meop', p: null, hot: true } }, [['setStressAt', 'custom', 5e6, false]]],
      ['hot strengths at the proof pressure', choose('#stress-temp', 'hot'), { stressAt: { kind: 'proof', p: null, hot: false } }, [['setStressAt', 'custom', 5e6, true]]],
      ['hot strengths at a pressure chosen', () => page.evaluate(() => {
        const t = document.getElementById('stress-temp');
        t.value = 'cold';
        t.dispatchEvent(new Event('change'));
      }), { stressAt: { kind: 'custom', p: 5e6, hot: true } }, [['setStressAt', 'custom', 5e6, false]]],
      ['the section cut', choose('#stress-cut', '1'), null, [['drawStress']]],
      ['hot failure pressures', click('#fail-temp [data-t="hot"]'), null, [['renderFailure']]],
      ['the tight checks', click('#checks-filter [data-f="tight"]'), null, [['renderChecks']]],
      ['the export units', choose('#export-units', 'si'), null, [['renderResultSteps']]],
      ['the motor link read again', click('#btn-loads-refresh'), null, [['renderLink'], ['renderRequests'], ['checkLink']]],
      ['a request designed again', click('#rq-again'), { request: { id: 'vkq_0123456789abcdef01234567', data: {} } }, [['openRequest', 'vkq_0123456789abcdef01234567', { od: true }]]],
    ];
    for (const [name, how, setup, calls] of rows) assert.deepEqual(await act(how, setup), calls, name);
    assert.deepEqual(await page.evaluate(() => [
      caseMode, S.failHot, S.checksFilter,
      ...['case-mode', 'fail-temp', 'checks-filter'].map((id) => [...document.getElementById(id).querySelectorAll('button')].map((x) => x.getAttribute('aria-selected'))),
    ]), ['3d', true, 'tight', ['false', 'true'], ['false', 'true'], ['false', 'true']]);
    // The folder and save buttons go to the back end.
    await page.click('#btn-open-shared');
    await page.evaluate(() => {
      S.dirty = true;
    });
    await page.click('#link-save');
    await page.waitForFunction(() => window.__calls.some((c) => c.name === 'save_case'));
    assert.deepEqual(b.calls.filter((c) => c.name === 'open_folder' || c.name === 'save_case').map((c) => [c.name, c.name === 'save_case' ? c.args.asNew : c.args]),
      [['open_folder', { which: 'shared' }], ['save_case', false]]);
    // The Heat page laid out as steps from its facts; opening a folded step redraws the view.
    await page.evaluate(() => heatSteps.refresh());
    const steps = await act(async () => {
      await page.click('#heat-step-1 .stephead button');
      await page.click('#heat-step-1 .stephead button');
    });
    assert.deepEqual(steps, [['renderHeat']]);
    assert.deepEqual(await page.evaluate(() => [heatSteps !== null, failureSteps !== null, partsSteps !== null, document.querySelectorAll('#heat-stepbar .stepchip').length, document.getElementById('heat-stepbar').getAttribute('aria-label')]),
      [true, true, true, 2, 'The two parts of the Heat page']);
    // The 3-D view: started once, when its module says it is ready.
    const started = await act(() => page.evaluate(() => {
      window.CaseViewer = { init: (host) => window.__viewCalls.push(['init', host.id]) };
      window.dispatchEvent(new Event('case-viewer-ready'));
      window.dispatchEvent(new Event('case-viewer-ready'));
    }));
    assert.deepEqual(started, [['init', 'case-3d'], ['renderCase3d', true]]);
    clean(page);
  } finally {
    h.server.reset();
  }
});

// ------------------------------------------------------------------ at the page test host

// The page as the window runs it: the window's own page interface, its
// policy, the real dispatcher and close guard (tests/page_host), with the
// 54 mm preset's design loaded as New loads it.
let real = null;

async function realPage() {
  if (!real) {
    const { startHost, openPage, presetDesign } = await import('../page_host/host.mjs');
    const host = await startHost(process.env.PAGE_HOST || 'build/tests/page_host');
    real = { host, openPage, presetDesign };
  }
  const page = await real.openPage(h.browser, real.host);
  // Start-up ends with its first answer, or at a command the host does not serve yet.
  await page.waitForFunction(() => typeof S !== 'undefined' && S.presets.length > 0 && !running && (S.view !== null || !document.getElementById('error').hidden));
  const design = await real.presetDesign(page, '54mm');
  await page.evaluate(async (d) => {
    await window.__vessoraHost.ready;
    S.design = d;
    S.loads = null;
    freshCase();
    setDirty(false);
    await run();
  }, design);
  return page;
}
test.after(async () => {
  if (real) assert.equal(await real.host.stop(), 0);
});

test('at the host: the page starts under the window\'s interface and policy, and shows the engine\'s answer', async () => {
  const page = await realPage();
  const got = await page.evaluate(() => ({
    version: document.getElementById('app-version').textContent,
    presets: S.presets.length,
    materials: S.materials.length > 0,
    error: document.getElementById('error').hidden ? null : document.getElementById('error').textContent,
    shown: S.viewDesign.tube.od === S.design.tube.od && S.view.analysis.design.tube.od === S.design.tube.od,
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
  assert.equal(await page.evaluate(() => settled()), true);
  // The engine read the number the page sent and wrote it back: the same double.
  assert.equal(await page.evaluate(() => S.view.analysis.design.tube.od), 2.5 * IN);
  assert.equal((await real.host.state()).dirty, true);
  await page.fill('#t-od', '');
  assert.equal(await page.evaluate(() => S.design.tube.od), null);
  assert.equal(await page.evaluate(() => settled()), false);
  const f = await frame(page);
  assert.match(f.error, /^invalid args `design` for command `analyze_case`: /);
  assert.equal(f.status, f.error);
  assert.equal(await page.evaluate(() => S.view.analysis.design.tube.od), 2.5 * IN);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('at the host: closing a dirty case: Cancel keeps it, a failing save keeps the window, "Don\'t save" ends through quit_app with the flag cleared', async () => {
  const page = await realPage();
  await edit(page, 0.06);
  await page.evaluate(() => settled());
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
    S.loads = 5;
  });
  await close();
  await answerQuestion(page, 'Save');
  await page.waitForFunction(() => document.getElementById('confirm-title').textContent === 'Could not save');
  assert.ok((await page.textContent('#confirm-text')).length > 0);
  await answerQuestion(page, 'OK');
  await settle(page);
  let state = await real.host.state();
  assert.deepEqual([state.exits.length - exits, state.dirty, await page.evaluate(() => S.dirty)], [0, true, true]);
  await page.evaluate(() => {
    S.loads = null;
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
      setDirty(true);
      say('Checking…');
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
      document.getElementById('case-id').textContent = S.design.id + ' · rev 4';
      const badge = document.getElementById('link-badge');
      badge.textContent = '2';
      badge.hidden = false;
      showError('The tube OD must be larger than twice its wall.');
      setDirty(true);
    });
    await page.evaluate(() => document.fonts.ready);
    await compare(`frame-least-size-${scheme}.png`, await page.screenshot());
    clean(page);
  });
}

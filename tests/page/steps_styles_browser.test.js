// The step layout, the toast and the stylesheets in Chromium, on a stand-in
// for the page frame (steps_harness.html). Screenshots of the Failure page's
// step bar and of the toast, light and dark, are compared with the kept
// pictures in golden/ (VESSORA_UPDATE_GOLDEN=1 writes them afresh).
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { chromium } = require('playwright-core');
const { compare } = require('./pictures.js');

const HARNESS = pathToFileURL(path.join(__dirname, 'steps_harness.html')).href;

let browser;
let context;
let last = null;
test.before(async () => {
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--allow-file-access-from-files',
    ],
  });
  context = await browser.newContext({ deviceScaleFactor: 1 });
});
test.after(async () => {
  if (browser) await browser.close();
});

// A fresh page of the stand-in (the last one is closed).
async function open({ width = 1280, height = 800, scheme = 'light', clock = false } = {}) {
  if (last) await last.close();
  const page = await context.newPage();
  last = page;
  await page.setViewportSize({ width, height });
  await page.emulateMedia({ colorScheme: scheme });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  if (clock) await page.clock.install({ time: 0 });
  await page.goto(HARNESS);
  // Time moves only when the test moves it.
  if (clock) await page.clock.pauseAt(10000);
  page.errors = errors;
  return page;
}

// Lays the Proof stand-in out with facts the test can change, counting
// onopen calls.
async function layOutProof(page) {
  await page.evaluate(() => {
    document.getElementById('view-failure').hidden = true;
    document.getElementById('view-proof').hidden = false;
    window.facts = { pressure: '1875 psi', hold: 30, fails: 0, records: 0, passed: 0, saved: true, revision: 3, firings: 2 };
    window.hideSecond = false;
    window.opened = [];
    window.proof = KfSteps.page({
      bar: 'proof-stepbar',
      prefix: 'proof-step',
      label: "The four steps to a proof-tested case, and Quellbank's firings of it",
      open: [1, 3],
      read: () => {
        const r = StepWords.proof(window.facts);
        if (!window.hideSecond) return r;
        const entries = r.steps.map((s) => ({
          title: s.title,
          summary: s.summary,
          done: s.state === 'done',
          plain: s.state === 'plain',
          hidden: s.id === 2,
        }));
        return KfSteps.settle(entries, { next: () => 'next line' });
      },
      onopen: (id) => window.opened.push(id),
    });
  });
}

// What the bar and the cards show, read from the document.
function snapshot(page) {
  return page.evaluate(() => {
    const chips = [...document.querySelectorAll('#proof-stepbar .stepchip')].map((c) => ({
      n: c.querySelector('.step-n').textContent,
      disc: c.querySelector('.step-n').className,
      title: c.querySelector('.step-t').textContent,
      next: c.classList.contains('next'),
    }));
    const cards = [1, 2, 3, 4, 5].map((i) => {
      const card = document.getElementById('proof-step-' + i);
      const button = card.querySelector('.stephead button');
      return {
        hidden: card.hidden,
        open: !document.getElementById('proof-step-' + i + '-body').hidden,
        expanded: button.getAttribute('aria-expanded'),
        chevron: button.querySelector('.step-chev').textContent,
        n: button.querySelector('.step-n').textContent,
      };
    });
    const line = document.querySelector('#proof-stepbar .nextline');
    return { chips, cards, line: line.hidden ? null : line.textContent, lineClass: line.className };
  });
}

test('building the layout paints nothing; the first refresh paints the bar and the cards', async () => {
  const page = await open();
  await layOutProof(page);
  let s = await snapshot(page);
  assert.equal(s.chips.length, 0);
  assert.deepEqual(s.cards.map((c) => c.open), [true, true, true, true, true]);
  assert.equal(await page.getAttribute('#proof-stepbar', 'aria-label'), "The four steps to a proof-tested case, and Quellbank's firings of it");
  assert.equal(await page.getAttribute('#proof-step-1 .stephead button', 'aria-controls'), 'proof-step-1-body');
  await page.evaluate(() => window.proof.refresh());
  s = await snapshot(page);
  assert.deepEqual(s.chips.map((c) => [c.n, c.disc, c.next]), [
    ['1', 'step-n plain', false],
    ['✓', 'step-n done', false],
    ['3', 'step-n next', true],
    ['4', 'step-n', false],
    ['5', 'step-n plain', false],
  ]);
  assert.deepEqual(s.cards.map((c) => [c.open, c.expanded, c.chevron]), [
    [true, 'true', '▾'],
    [false, 'false', '▸'],
    [true, 'true', '▾'],
    [false, 'false', '▸'],
    [false, 'false', '▸'],
  ]);
  assert.equal(s.line, 'Run the test by the procedure, then record it in step 3.');
  assert.equal(s.lineClass, 'nextline');
  // The chips share the row: five steps, five equal columns.
  assert.equal((await page.evaluate(() => getComputedStyle(document.querySelector('#proof-stepbar .chips')).gridTemplateColumns)).split(' ').length, 5);
  assert.equal(
    await page.getAttribute('#proof-stepbar .stepchip:nth-child(3)', 'title'),
    'Step 3, Record the test: the next thing to do. No test recorded. Click to open it.',
  );
  assert.equal(await page.getAttribute('#proof-step-4 .stephead button', 'title'), 'Open step 4: Proof tested (still to do)');
  assert.deepEqual(page.errors, []);
});

test('a step folds only by its head or by Next; a refresh never folds or opens one', async () => {
  const page = await open();
  await layOutProof(page);
  await page.evaluate(() => window.proof.refresh());
  await page.fill('#typed', 'kept');
  // Fold step 3 by its head: it is still the next step, folded.
  await page.click('#proof-step-3 .stephead button');
  let s = await snapshot(page);
  assert.equal(s.cards[2].open, false);
  // A refresh that makes folded step 4 the next one leaves it folded, and
  // folded step 3 (now done) stays folded too.
  await page.evaluate(() => {
    window.facts = { ...window.facts, records: 1, passed: 1 };
    window.proof.refresh();
  });
  s = await snapshot(page);
  assert.deepEqual(s.chips.map((c) => c.next), [false, false, false, true, false]);
  assert.deepEqual(s.cards.map((c) => c.open), [true, false, false, false, false]);
  assert.equal(s.line, 'Save the case: the passed test then marks it proof tested for Granulon and Quellbank.');
  // What was typed into a folded step is still there.
  assert.equal(await page.inputValue('#typed'), 'kept');
  // Next at the foot of step 1 folds it and opens step 2.
  await page.click('#proof-step-1 [data-step-next]');
  s = await snapshot(page);
  assert.deepEqual(s.cards.map((c) => c.open), [false, true, false, false, false]);
  // A chip opens its card.
  await page.click('#proof-stepbar .stepchip:nth-child(5)');
  s = await snapshot(page);
  assert.equal(s.cards[4].open, true);
  assert.deepEqual(await page.evaluate(() => window.opened), [2, 5]);
});

test('a hidden step has no chip, no number and no card; next skips it', async () => {
  const page = await open();
  await layOutProof(page);
  await page.evaluate(() => window.proof.refresh());
  const before = await page.evaluate(() => document.querySelector('#proof-stepbar .stepchip'));
  await page.evaluate(() => {
    window.hideSecond = true;
    window.proof.refresh();
  });
  const s = await snapshot(page);
  assert.deepEqual(s.chips.map((c) => c.title), ['The procedure', 'Record the test', 'Proof tested', 'Firings']);
  assert.deepEqual(s.chips.map((c) => c.n), ['1', '2', '3', '4']);
  assert.deepEqual(s.cards.map((c) => c.hidden), [false, true, false, false, false]);
  assert.equal((await page.evaluate(() => getComputedStyle(document.querySelector('#proof-stepbar .chips')).gridTemplateColumns)).split(' ').length, 4);
  assert.ok(before !== undefined);
  await page.evaluate(() => window.proof.next(1));
  const after = await snapshot(page);
  assert.deepEqual(after.cards.map((c) => c.open), [false, false, true, false, false]);
});

test('setOpen of an open step does not call onopen; toggle of a folded one does; next on the last goes nowhere', async () => {
  const page = await open();
  await layOutProof(page);
  const calls = await page.evaluate(() => {
    window.proof.refresh();
    window.proof.setOpen(1, true);
    window.proof.setOpen(3, true);
    const quiet = window.opened.slice();
    window.proof.toggle(2);
    window.proof.toggle(2);
    window.proof.toggle(2);
    const scrolled = document.getElementById('view-proof').scrollTop;
    window.proof.next(5);
    return { quiet, all: window.opened.slice(), isOpen: [1, 2, 3, 4, 5].map(window.proof.isOpen), scrolled, after: document.getElementById('view-proof').scrollTop };
  });
  assert.deepEqual(calls.quiet, []);
  assert.deepEqual(calls.all, [2, 2]);
  assert.deepEqual(calls.isOpen, [true, true, true, false, false]);
  assert.equal(calls.after, calls.scrolled);
  // Steps with no card: goto does nothing, and info is the record last read.
  assert.equal(await page.evaluate(() => (window.proof.goto(9), window.proof.info().steps.length)), 5);
});

test('goto brings the card to rest just under the sticky bar, however tall the bar', async () => {
  const page = await open({ height: 700 });
  await layOutProof(page);
  await page.evaluate(() => {
    window.proof.refresh();
    // As tall as two rows of chips and more: the stylesheet's own scroll
    // margin would leave the card under the bar.
    document.getElementById('proof-stepbar').style.paddingBottom = '90px';
    [1, 2, 3, 4, 5].forEach((i) => window.proof.setOpen(i, true));
    window.proof.goto(4);
  });
  // Smooth scrolling: wait (at most 10 s, for a busy machine) for the card
  // to reach the bar, then make sure it stays there.
  const place = () =>
    page.evaluate(() => ({
      barBottom: document.getElementById('proof-stepbar').getBoundingClientRect().bottom,
      cardTop: document.getElementById('proof-step-4').getBoundingClientRect().top,
    }));
  const under = (p) => p.cardTop >= p.barBottom && p.cardTop - p.barBottom <= 8;
  for (let t = 0; t < 100 && !under(await place()); t++) await new Promise((done) => setTimeout(done, 100));
  await new Promise((done) => setTimeout(done, 300));
  const r = await place();
  assert.ok(r.cardTop >= r.barBottom, `card top ${r.cardTop} under bar bottom ${r.barBottom}`);
  assert.ok(r.cardTop - r.barBottom <= 8, `card top ${r.cardTop} close under bar bottom ${r.barBottom}`);
});

test('two toasts 5 s apart each last 12 s from their own call; a click or an empty text puts one away', async () => {
  const page = await open({ clock: true });
  const shown = () => page.evaluate(() => {
    const t = document.getElementById('kf-toast');
    return t && !t.hidden ? t.textContent : null;
  });
  await page.evaluate(() => KfSteps.toast('Saved as revision 4.'));
  assert.equal(await shown(), 'Saved as revision 4.');
  assert.equal(await page.getAttribute('#kf-toast', 'role'), 'status');
  assert.equal(await page.getAttribute('#kf-toast', 'title'), 'Click to put this message away.');
  await page.clock.runFor(5000);
  await page.evaluate(() => KfSteps.toast('Sent to Granulon.'));
  await page.clock.runFor(11999);
  assert.equal(await shown(), 'Sent to Granulon.');
  await page.clock.runFor(1);
  assert.equal(await shown(), null);
  // One element serves every toast.
  assert.equal(await page.evaluate(() => document.querySelectorAll('.kf-toast').length), 1);
  // A time of its own.
  await page.evaluate(() => KfSteps.toast('Short.', 2000));
  await page.clock.runFor(1999);
  assert.equal(await shown(), 'Short.');
  await page.clock.runFor(1);
  assert.equal(await shown(), null);
  await page.evaluate(() => KfSteps.toast('Gone at once.'));
  await page.evaluate(() => KfSteps.toast(''));
  assert.equal(await shown(), null);
  await page.evaluate(() => KfSteps.toast('Click me away.'));
  await page.click('#kf-toast');
  assert.equal(await shown(), null);
  // The click also cancelled its timer: a later toast keeps its full time.
  await page.clock.runFor(6000);
  await page.evaluate(() => KfSteps.toast('After the click.'));
  await page.clock.runFor(11000);
  assert.equal(await shown(), 'After the click.');
});

// Every token with its light and dark value ("-" for the same as light).
const TOKENS = [
  ['--night', '#0f1b2d', '-'],
  ['--ignition', '#f2551b', '-'],
  ['--bg', '#f3f4f6', '#0a1220'],
  ['--panel', '#ffffff', '#14213a'],
  ['--text', '#0f1b2d', '#e9edf5'],
  ['--muted', '#5b6b82', '#94a3bb'],
  ['--line', '#d8dde6', '#273652'],
  ['--accent', '#f2551b', '-'],
  ['--accent-text', '#0f1b2d', '-'],
  ['--accent-ink', '#c4400e', '#ff7d4a'],
  ['--hover', '#eef1f6', '#1c2b47'],
  ['--error-bg', '#fdecec', '#3a1d1d'],
  ['--error-text', '#a12020', '#ffb3b3'],
  ['--warn-bg', '#fff6e0', '#3a3018'],
  ['--warn-text', '#7a5200', '#ffd98a'],
  ['--series-1', '#2a78d6', '#3987e5'],
  ['--series-2', '#eb6834', '#d95926'],
  ['--series-3', '#23875a', '#3fae7b'],
  ['--series-4', '#8250c4', '#a47be0'],
  ['--grid', '#e6e8ee', '#22304a'],
  ['--side', '#0f1b2d', '#16243d'],
  ['--side-text', '#ffffff', '-'],
  ['--side-muted', '#9fb0c8', '-'],
  ['--side-hover', '#1b2942', '#22345a'],
  ['--side-edge', 'transparent', '#2c3e60'],
  ['--ok', '#23875a', '#3fae7b'],
  ['--ok-bg', '#e7f5ee', '#173226'],
  ['--bad', '#c4400e', '#ff7d4a'],
  ['--metal', '#b9c2cf', '#5c6a82'],
  ['--metal-edge', '#5b6b82', '#9fb0c8'],
  ['--liner', '#d9c7a3', '#6d5f48'],
  ['--liner-edge', '#a8916a', '#8f7c5c'],
  ['--prop', '#eee6d6', '#40392e'],
  ['--screw', '#2b3442', '#d8dde6'],
  ['--nozzle', '#4a4f57', '#8a909a'],
  ['--oring', '#1a1a1a', '#e9edf5'],
  ['--series-5', '#b8860b', '#e0b84a'],
  ['--series-6', '#0e7c86', '#3fbcc6'],
  ['--fl-elastic', '#9fc9a8', '#3d6b4a'],
  ['--fl-plastic', '#f28c28', '#f29a46'],
  ['--fl-break', '#c4400e', '#ff7d4a'],
  ['--fl-seal', '#2a78d6', '#5aa2f0'],
  ['--step-ok', '#23875a', '#3fae7b'],
];

function rgb(hex) {
  if (hex === 'transparent') return 'rgba(0, 0, 0, 0)';
  const n = parseInt(hex.slice(1), 16);
  return `rgb(${n >> 16}, ${(n >> 8) & 255}, ${n & 255})`;
}

for (const scheme of ['light', 'dark']) {
  test(`every colour token takes its ${scheme} value`, async () => {
    const page = await open({ scheme });
    const got = await page.evaluate((names) => {
      const probe = document.createElement('div');
      document.body.appendChild(probe);
      return names.map((name) => {
        probe.style.color = `var(${name})`;
        return getComputedStyle(probe).color;
      });
    }, TOKENS.map((t) => t[0]));
    const want = TOKENS.map(([, light, dark]) => rgb(scheme === 'light' || dark === '-' ? light : dark));
    assert.deepEqual(
      TOKENS.map((t, i) => `${t[0]} ${got[i]}`),
      TOKENS.map((t, i) => `${t[0]} ${want[i]}`),
    );
    const look = await page.evaluate(() => {
      const root = getComputedStyle(document.documentElement);
      const toast = (KfSteps.toast('x'), getComputedStyle(document.getElementById('kf-toast')));
      return {
        scheme: root.colorScheme,
        chevron: root.getPropertyValue('--chevron'),
        side: getComputedStyle(document.querySelector('nav.side')).backgroundColor,
        toast: [toast.backgroundColor, toast.color, toast.borderTopColor],
        stepsTop: getComputedStyle(document.getElementById('failure-stepbar')).top,
      };
    });
    assert.equal(look.scheme, scheme);
    assert.match(look.chevron, scheme === 'light' ? /%230f1b2d/ : /%23e9edf5/);
    assert.equal(look.side, rgb(scheme === 'light' ? '#0f1b2d' : '#16243d'));
    // The toast stays Night in both schemes.
    assert.deepEqual(look.toast, [rgb('#0f1b2d'), rgb('#ffffff'), rgb('#2c3e60')]);
    // The bar may slide 10px before it sticks on this page.
    assert.equal(look.stepsTop, '-10px');
  });
}

test('at 1150 px the Design view and the closure cards stack; at 1151 px they do not', async () => {
  for (const [width, columns] of [[1150, 1], [1151, 2]]) {
    const page = await open({ width });
    const got = await page.evaluate(() => {
      document.getElementById('view-failure').hidden = true;
      document.getElementById('view-design').hidden = false;
      const count = (id) => getComputedStyle(document.getElementById(id)).gridTemplateColumns.split(' ').length;
      return [count('case-grid'), count('closure-grid')];
    });
    assert.deepEqual(got, [columns, columns], `at ${width} px`);
  }
});

test('the EPDM liner: a bar with no cards, chips that show a step, three to a row up to 1280 px', async () => {
  for (const [width, columns] of [[1280, 3], [1281, 6]]) {
    const page = await open({ width });
    const r = await page.evaluate(() => {
      document.getElementById('view-failure').hidden = true;
      document.getElementById('view-epdm').hidden = false;
      const shown = [];
      const epdm = KfSteps.page({
        bar: 'epdm-stepbar',
        prefix: 'epdm-step',
        label: 'The six steps of the EPDM liner',
        chipHint: 'Click to show this step.',
        onchip: (id) => shown.push(id),
        read: () =>
          StepWords.epdm({ analysed: true, blocked: '', sheet: '0.125 in', needs: '', bondlineSet: false, binderAssumed: false, fails: 0, warns: 1 }),
      });
      epdm.refresh();
      const chips = [...document.querySelectorAll('#epdm-stepbar .stepchip')];
      chips[3].click();
      return {
        count: chips.length,
        columns: getComputedStyle(document.querySelector('#epdm-stepbar .chips')).gridTemplateColumns.split(' ').length,
        title: chips[2].title,
        shown,
        body: document.getElementById('epdm-body').textContent,
      };
    });
    assert.deepEqual(r, {
      count: 6,
      columns,
      title: 'Step 3, Case Bond: the next thing to do. Bondline limit not entered: 60 °C (140 °F) placeholder. Click to show this step.',
      shown: [4],
      body: 'The step on show.',
    });
  }
});

test('[hidden] wins over a display rule; a disabled primary keeps the accent at half opacity; the window never scrolls', async () => {
  const page = await open({ height: 600 });
  const r = await page.evaluate(() => {
    document.getElementById('view-failure').hidden = true;
    document.getElementById('view-design').hidden = false;
    const b = getComputedStyle(document.getElementById('disabled-primary'));
    window.scrollTo(0, 2000);
    document.documentElement.scrollTop = 2000;
    const view = document.getElementById('view-design');
    view.scrollTop = 2000;
    return {
      hidden: getComputedStyle(document.getElementById('hidden-grid')).display,
      error: getComputedStyle(document.querySelector('.error')).display,
      primary: [b.backgroundColor, b.opacity, b.cursor],
      windowY: window.scrollY,
      page: document.documentElement.scrollHeight <= window.innerHeight,
      view: view.scrollTop > 0,
    };
  });
  assert.equal(r.hidden, 'none');
  assert.equal(r.error, 'none');
  assert.deepEqual(r.primary, [rgb('#f2551b'), '0.5', 'not-allowed']);
  assert.equal(r.windowY, 0);
  assert.ok(r.page, 'the document is no taller than the window');
  assert.ok(r.view, 'the view scrolls by itself');
});

// ---------------------------------------------------------------- pictures

for (const scheme of ['light', 'dark']) {
  test(`the Failure page's step bar and the toast look as kept (${scheme})`, async () => {
    const page = await open({ scheme, width: 1280, height: 720 });
    await page.evaluate(() => {
      window.facts = { has: true, part: 'Tube', name: 'Hoop burst', pressure: '3120 psi', hot: true, modes: 14, notes: 1 };
      window.failure = KfSteps.page({
        bar: 'failure-stepbar',
        prefix: 'failure-step',
        label: 'The five parts of the Failure page',
        open: [1, 2, 3, 4, 5],
        read: () => StepWords.failure(window.facts),
      });
      window.failure.refresh();
      window.failure.setOpen(3, false);
    });
    await page.evaluate(() => document.fonts.ready);
    await compare(`failure-stepbar-${scheme}.png`, await page.locator('#view-failure').screenshot(), 0.01);
    await page.evaluate(() => KfSteps.toast('Saved as revision 4. Granulon and Quellbank see the new revision when they next read the library.'));
    await compare(`toast-${scheme}.png`, await page.screenshot(), 0.01);
    assert.deepEqual(page.errors, []);
  });
}

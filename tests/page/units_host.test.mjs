// The engine's texts in the user's units, against the page test host: every
// text of every preset's answer rendered as the page renders it, in both
// systems, each converted figure worked again here from the value the engine
// marked; every view of four presets scanned, in both systems, for a figure
// of the other system standing outside brackets; and a new case starting
// each view at its top.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { IN, PSI, LB, LBF, harness, loadCase, lineWithEpdm, clean } from './harness.mjs';
import { fixedPairs } from './literal_units.mjs';

const h = harness('host');
before(() => h.start());
after(() => h.stop());

const NBSP = '\u00a0';
// The International Table Btu, J; a Btu/lb·°F is 4186.8 J/kg·K by its definition.
const BTU_IT = 1055.05585262;

// A figure's unit and its value in that unit, per kind and system, from the
// units' definitions.
const UNIT = {
  len: { imperial: ['in', (m) => m / IN], si: ['mm', (m) => m * 1000] },
  area: { imperial: ['in²', (a) => a / (IN * IN)], si: ['mm²', (a) => a * 1e6] },
  pressure: { imperial: ['psi', (p) => p / PSI], si: ['MPa', (p) => p / 1e6] },
  stress: { imperial: ['ksi', (p) => p / PSI / 1000], si: ['MPa', (p) => p / 1e6] },
  force: { imperial: ['lbf', (f) => f / LBF], si: ['kN', (f) => f / 1000] },
  temp: { imperial: ['°F', (k) => ((k - 273.15) * 9) / 5 + 32], si: ['°C', (k) => k - 273.15] },
  dtemp: { imperial: ['°F', (k) => k * 1.8], si: ['K', (k) => k] },
  rate: { imperial: ['mils/s', (v) => v / IN * 1000], si: ['mm/s', (v) => v * 1000] },
  density: { imperial: ['lb/ft³', (d) => d * (12 * IN) ** 3 / LB], si: ['kg/m³', (d) => d] },
  conductivity: { imperial: ['Btu/h·ft·°F', (k) => k / (BTU_IT / 3600 / (12 * IN) * 1.8)], si: ['W/m·K', (k) => k] },
  specific_heat: { imperial: ['Btu/lb·°F', (c) => c / 4186.8], si: ['J/kg·K', (c) => c] },
  flux: { imperial: ['lb/in²·s', (g) => g * IN * IN / LB], si: ['kg/m²·s', (g) => g] },
};
const other = (s) => (s === 'si' ? 'imperial' : 'si');

// Every text of an answer, once each.
function texts(v, out = new Set()) {
  if (typeof v === 'string') out.add(v);
  else if (Array.isArray(v)) for (const x of v) texts(x, out);
  else if (v && typeof v === 'object') for (const [k, x] of Object.entries(v)) if (k !== 'marks') texts(x, out);
  return out;
}

// The names with a figure in them that a value holds: every text of the
// built-in catalog, library and presets, and the answer's texts under a key
// that names a thing (a part's name, a ring's dash, a stock's class).
const NAME_KEY = /(?:^|_)(?:name|label|dash|size|class|key|stock|callout|material|part|id)$/;
function names_of(values) {
  const out = new Set();
  const walk = (x, key, builtIn) => {
    if (typeof x === 'string') {
      // A name that is a bare figure ("8.625 in", a stock's class) cannot be
      // told from the same figure written as a quantity.
      if (/\d/.test(x) && x.length >= 3 && !/^[\d.,/ ]+ (?:in|mm)$/.test(x) && (builtIn || NAME_KEY.test(key))) out.add(x);
    } else if (Array.isArray(x)) x.forEach((v) => walk(v, key, builtIn));
    else if (x && typeof x === 'object') for (const [k, v] of Object.entries(x)) if (k !== 'marks') walk(v, k, builtIn);
  };
  walk(values[0], '', true);
  walk(values[1], '', false);
  return [...out];
}

// Where the names stand in a text, each whole: a name that starts with a
// figure does not start inside a longer number, and one that ends in a
// letter does not run on into a word.
function nameSpans(text, names) {
  const out = [];
  for (const n of names) {
    if (!text.includes(n)) continue;
    for (let at = text.indexOf(n); at >= 0; at = text.indexOf(n, at + 1)) {
      if (/[\d.]/.test(n[0]) && /[\w.,/-]/.test(text[at - 1] || ' ')) continue;
      if (/\w$/.test(n) && /\w/.test(text[at + n.length] || ' ')) continue;
      out.push([at, at + n.length]);
    }
  }
  return out;
}

// Reads one figure the page wrote at the start of `s`: its number, its
// decimals and its unit.
// A range reads "low–high unit".
function figureAt(s) {
  const m = /^(?:(-?[\d,]+(?:\.\d+)?)–)?(-?[\d,]+)(?:\.(\d+))?\u00a0(in²|mm²|mils\/s|mm\/s|in|mm|psi|ksi|MPa|lbf|kN|°F|°C|K|lb\/ft³|kg\/m³|Btu\/h·ft·°F|W\/m·K|Btu\/lb·°F|J\/kg·K|lb\/in²·s|kg\/m²·s)/.exec(s);
  if (!m) return null;
  const number = (t) => Number(t.replace(/,/g, ''));
  return { text: m[0], low: m[1] == null ? null : number(m[1]), value: number(m[2] + (m[3] ? '.' + m[3] : '')), decimals: m[3] ? m[3].length : 0, unit: m[4] };
}

// The page's rendering of one marked text in one system, checked piece by
// piece: the text between marks as the engine wrote it, each quantity in the
// user's system first, the other figure worked from the SI value to at least
// the step of the figure it converts. Gives the number of figures checked.
function checkText(text, marks, system, shown) {
  let at = 0;
  let out = 0;
  let figures = 0;
  const where = `${system}: ${JSON.stringify(text)}`;
  for (const [start, end, ownEnd, si, kind, from, d, low] of marks) {
    const between = text.slice(at, start);
    assert.equal(shown.slice(out, out + between.length), between, where);
    out += between.length;
    at = end;
    const span = text.slice(start, end);
    if (kind === 'formula' || (ownEnd < end && from === system)) {
      assert.equal(shown.slice(out, out + span.length), span, where);
      out += span.length;
      continue;
    }
    const own = text.slice(start, ownEnd).replace(/ (?=\S+$)/, NBSP);
    const bracketed = ownEnd === end && text[start - 1] === '(' && text[end] === ')';
    const [open, close] = bracketed ? [', ', ''] : [' (', ')'];
    const converted = (s) => {
      const f = figureAt(s);
      assert.ok(f, `${where}: no figure at ${JSON.stringify(s.slice(0, 30))}`);
      const [unit, to] = UNIT[kind][other(from)];
      assert.equal(f.unit, unit, where);
      const near = (x, v) => Math.abs(x - v) <= 0.5 * 10 ** -f.decimals * (1 + 1e-9) + 1e-9 * Math.abs(v);
      const value = to(si);
      assert.ok(near(f.value, value), `${where}: ${f.text} is not ${value}`);
      // A range converts at both ends.
      assert.equal(f.low == null, low == null, `${where}: ${f.text}`);
      if (low != null) assert.ok(near(f.low, to(low)), `${where}: ${f.text} does not start at ${to(low)}`);
      // Its step is no coarser than the step of the figure it converts: one
      // unit of that figure is `per` units of this one.
      const back = UNIT[kind][from][1];
      const per = Math.abs((to(si + 1) - to(si)) / (back(si + 1) - back(si)));
      assert.ok(10 ** -f.decimals <= 10 ** -d * per * (1 + 1e-9), `${where}: ${f.text} reads coarser than ${own}`);
      figures += 1;
      return f.text.length;
    };
    if (from === system) {
      assert.equal(shown.slice(out, out + own.length + open.length), own + open, where);
      out += own.length + open.length;
      out += converted(shown.slice(out));
      assert.equal(shown.slice(out, out + close.length), close, where);
      out += close.length;
    } else {
      out += converted(shown.slice(out));
      assert.equal(shown.slice(out, out + open.length + own.length + close.length), open + own + close, where);
      out += open.length + own.length + close.length;
    }
  }
  assert.equal(shown.slice(out), text.slice(at), where);
  return figures;
}

test('every engine text of every preset\'s answer, in both systems, each figure worked again from the marked value', async () => {
  const page = await h.open();
  const keys = execFileSync(process.env.ANALYZE_CHECK || 'build/tests/analyze_check', ['--list-presets']).toString().trim().split('\n');
  let textCount = 0;
  let figureCount = 0;
  let nameCount = 0;
  const halves = new Set();
  const inNames = new Set();
  const builtIn = await page.evaluate(() => [vessora.S.cat, vessora.S.materials, vessora.S.presets, vessora.S.standard, vessora.S.pins]);
  for (const key of [...keys, '98mm-epdm']) {
    const answer = await page.evaluate(async (key) => {
      const epdm = key.endsWith('-epdm');
      const design = await vessora.invoke('template', { preset: epdm ? '98mm' : key, hardware: 'imperial' });
      if (epdm) {
        design.liner.material = 'epdm';
        design.liner.epdm = (await vessora.invoke('epdm_defaults', {})).liner;
      }
      return vessora.invoke('analyze_case', { design, loads: null });
    }, key);
    const marked = Object.entries(answer.marks || {});
    assert.ok(marked.length > 0, key);
    const all = texts(answer);
    for (const [text] of marked) assert.ok(all.has(text), `${key}: ${text}`);
    // No quantity is marked inside a name: the catalog's, the library's, the
    // presets' and the answer's own names of parts, stock and sizes.
    const names = names_of([builtIn, answer]);
    for (const [text, marks] of marked) {
      for (const at of nameSpans(text, names)) {
        nameCount += 1;
        for (const m of marks) {
          if (m[4] !== 'formula' && m[0] < at[1] && at[0] < m[1]) {
            inNames.add(`${key}: ${JSON.stringify(text.slice(m[0], m[1]))} in the name ${JSON.stringify(text.slice(...at))}: ${JSON.stringify(text.slice(0, 120))}`);
          }
        }
      }
    }
    for (const system of ['imperial', 'si']) {
      const shown = await page.evaluate(([list, system]) => {
        vessora.useUnits(system);
        return list.map((t) => vessora.userText(t));
      }, [marked.map(([t]) => t), system]);
      marked.forEach(([text, marks], i) => {
        figureCount += checkText(text, marks, system, shown[i]);
        // The proof procedure is a report, shown as its Markdown says.
        if (text.startsWith('# Hydrostatic proof test')) return;
        // All or none: no figure of the other system is left standing on its
        // own beside the ones converted (a formula stays whole).
        let rest = shown[i];
        for (const m of marks) if (m[4] === 'formula') rest = rest.split(text.slice(m[0], m[1])).join(' ');
        const left = [...outsideBrackets(rest).replace(SIZE_NAME, ' ').matchAll(OTHER[system])].map((m) => m[0]);
        if (left.length) halves.add(`${system}: ${left.join(', ')} in ${JSON.stringify(text.slice(0, 160))}`);
      });
      textCount += marked.length;
    }
  }
  // The counts the table ran over, for the record.
  console.log(`units table: ${textCount} texts and ${figureCount} converted figures checked; ${nameCount} names with a figure found in them`);
  assert.ok(figureCount > textCount);
  assert.ok(nameCount > 0);
  assert.deepEqual([...halves], []);
  assert.deepEqual([...inNames], []);
  clean(page);
  await page.close();
});

// ------------------------------------------------------------------ every view, scanned

// The figures of the other system outside brackets in a view's text. "in"
// before a word is the word ("at least 1 in aluminium", "4 in a row").
const WORD = '(?: (?:a|an|the|one|two|each|its|this|that|aluminium|steel|composite|graphite|row|rows)\\b)';
const OTHER = {
  si: new RegExp(`(?<![\\w.,/-])[-−]?\\d[\\d,]*(?:\\.\\d+)?(?:/\\d+)?[ \\u00a0](?:in²|in/s|in(?!${WORD})|psi|ksi|lbf|°F|mils/s|lb/ft³|lb/in²·s|Btu/\\S+)(?![\\w²/])`, 'g'),
  imperial: /(?<![\w.,/-])[-−]?\d[\d,]*(?:\.\d+)?[ \u00a0](?:mm²|mm\/s|mm|MPa|kN|°C|kg\/m³|kg\/m²·s|W\/m·K|J\/kg·K|cm²)(?![\w²/])/g,
};
// The page's own fixed texts, each figure with its conversion after it in
// brackets ("60 °C (140 °F)"): the other system's figure may stand first
// there, and only there.
const FIXED = [...fixedPairs('ui')];
// A size's name is no quantity: a preset ("54 mm", "Standard 4.0 in"), a
// stock's size class ("· 1.75 in"), a case or tube of a size ("for 38 mm
// cases", "the 98 mm tube"), a bought screw's length ("10-24 × 1/2 in",
// "Pick the 1/2 in length").
const SIZE_NAME = /^(?:[-−]?\d[\d.,]*[ \u00a0](?:in|mm))$|Standard [\d.]+[ \u00a0](?:in|mm)|· [\d.]+[ \u00a0](?:in|mm)(?=$| ·)|[\d.]+[ \u00a0](?:in|mm)(?= (?:case|cases|tube|casting tube)\b)|× [\d/ -]+ in\b|the [\d/-]+ in(?= length)/gm;

function outsideBrackets(text) {
  let depth = 0;
  let out = '';
  for (const c of text) {
    if (c === '(') depth += 1;
    out += depth === 0 || c === '\n' ? c : ' ';
    if (c === ')' && depth > 0) depth -= 1;
  }
  return out;
}

test('every view of four presets and an EPDM liner\'s six steps, in both systems: no figure of the other system outside brackets', async () => {
  const page = await h.open({ width: 1400, height: 1000 });
  const views = await page.evaluate(() => [...document.querySelectorAll('button.nav[data-view]')].map((b) => b.dataset.view).filter((v) => v !== 'help'));
  const found = new Map();
  for (const key of ['54mm', '98mm', '6in', '12in', '98mm-epdm']) {
    await loadCase(page, key.replace(/-epdm$/, ''));
    if (key.endsWith('-epdm')) await lineWithEpdm(page);
    for (const system of ['imperial', 'si']) {
      await page.selectOption('#unit-system', system);
      // The liner page shows one step at a time: each is a view of its own here.
      const shown = key.endsWith('-epdm') ? [0, 1, 2, 3, 4, 5].map((n) => ['epdm', n]) : views.map((v) => [v, null]);
      for (const [view, step] of shown) {
        await page.evaluate((v) => vessora.showView(v), view);
        if (step != null) await page.locator('#epdm-stepbar .stepchip').nth(step).click();
        await page.waitForTimeout(view === 'closures' ? 1500 : 300);
        const text = await page.evaluate((v) => {
          const e = document.getElementById('view-' + v);
          if (!e || e.hidden) return '';
          // Left as written: the proof procedure (the report the user
          // prints, both systems named), the built-in library's own words
          // (a material's sources), and the formulas the engine worked in
          // one system and marked so.
          const copy = e.cloneNode(true);
          // The nozzle designs' cards come in a list, which carries no
          // marks; their one figure is written in both systems.
          for (const d of copy.querySelectorAll('#proof-doc, .nozzle-option .small')) d.remove();
          document.body.append(copy);
          let t = copy.innerText;
          copy.remove();
          const quoted = [];
          const walk = (x) => {
            if (typeof x === 'string') quoted.push(x);
            else if (Array.isArray(x)) x.forEach(walk);
            else if (x && typeof x === 'object') Object.values(x).forEach(walk);
          };
          walk(vessora.S.materials);
          walk(vessora.S.cat);
          for (const [text, marks] of Object.entries(vessora.S.answer.marks || {})) {
            for (const m of marks) if (m[4] === 'formula') quoted.push(text.slice(m[0], m[1]));
          }
          for (const q of quoted.filter((q) => q.length > 12).sort((a, b) => b.length - a.length)) t = t.split(q).join(' ');
          return t;
        }, view);
        const plain = outsideBrackets(text).replace(SIZE_NAME, ' ');
        for (const m of plain.matchAll(OTHER[system])) {
          const from = text.slice(m.index).replaceAll('\u00a0', ' ');
          if (FIXED.some((p) => from.startsWith(p))) continue;
          const line = plain.slice(plain.lastIndexOf('\n', m.index) + 1, m.index + m[0].length).trim().slice(-60);
          const k = `${system} ${view}: ${line.replace(/\d[\d.,]*/g, 'N')}`;
          if (!found.has(k)) found.set(k, `${key} ${system} ${view}: …${line}`);
        }
      }
    }
  }
  assert.deepEqual([...found.values()], []);
  clean(page);
  await page.close();
});

// ------------------------------------------------------------------ a new case

test('a new case puts every view at its top and the liner page on its first step; display choices stay', async () => {
  const page = await h.open({ width: 1200, height: 700 });
  await loadCase(page, '98mm');
  await lineWithEpdm(page);
  await page.evaluate(() => vessora.showView('epdm'));
  await page.click('#epdm-stepbar .stepchip >> nth=3');
  await page.selectOption('#unit-system', 'si');
  // Scrolled down on two views, one of them out of sight when the case changes.
  const scrolled = await page.evaluate(() => {
    const out = {};
    for (const v of ['epdm', 'design']) {
      vessora.showView(v);
      const e = document.getElementById('view-' + v);
      e.scrollTop = 400;
      out[v] = e.scrollTop;
    }
    return out;
  });
  assert.ok(scrolled.epdm > 0 && scrolled.design > 0, JSON.stringify(scrolled));
  assert.equal(await page.evaluate(() => vessora.S.epdmTab), 'prop');
  await loadCase(page, '98mm', { change: () => {} });
  const after = await page.evaluate(() => {
    const top = (v) => {
      vessora.showView(v);
      return document.getElementById('view-' + v).scrollTop;
    };
    return { design: top('design'), tab: vessora.S.epdmTab, units: document.getElementById('unit-system').value };
  });
  assert.deepEqual(after, { design: 0, tab: 'material', units: 'si' });
  clean(page);
  await page.close();
});

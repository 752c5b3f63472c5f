// The engine's texts in the user's units, against the page test host: every
// text of every preset's answer rendered as the page renders it, in both
// systems, each converted figure worked again here from the value the engine
// marked; every view of four presets scanned, in both systems, for a figure
// of the other system standing outside brackets; and a new case starting
// each view at its top.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { harness, loadCase, lineWithEpdm, clean } from './harness.mjs';
import { fixedPairs } from './literal_units.mjs';
import { SIZE_NAME, checkText, misplaced, names_of, nameSpans } from './marks_check.mjs';

const h = harness('host');

// A span as the page shows it, kept as the engine wrote it: a no-break
// space between each number and its unit.
const nbsp = (t) => t.replace(/(\d) (?=[A-Za-zµ°])/g, '$1\u00a0');
before(() => h.start());
after(() => h.stop());

// Every text of an answer, once each.
function texts(v, out = new Set()) {
  if (typeof v === 'string') out.add(v);
  else if (Array.isArray(v)) for (const x of v) texts(x, out);
  else if (v && typeof v === 'object') for (const [k, x] of Object.entries(v)) if (k !== 'marks') texts(x, out);
  return out;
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
        for (const m of marks) if (m[4] === 'formula') rest = rest.split(nbsp(text.slice(m[0], m[1]))).join(' ');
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

// The view's cases: four presets, a snap-ring reference case with its
// washer, a wound case whose bare aft closure runs hot (its Failure view on
// its hot strengths), and an EPDM liner's six steps.
const HOT = (d) => {
  d.tube = { ...d.tube, material: 'cf-wet', supply: null, stock: null, od: 0.06, wall: 0.002,
    winding: { angle_deg: 54.7, helical_layers: 3, helical_layer_t: 0.0005, hoop_layers: 2, hoop_layer_t: 0.0004, tg_c: 120, resin: '', sealed: false, auto: false } };
  d.aft.material = 'steel-4130';
  d.aft.insulation = null;
  d.loads.burn_time = 6;
};

test('every view of four presets, a snap-ring reference case, a hot case and an EPDM liner\'s six steps, in both systems: no figure of the other system alone, in text, tips or brackets', async () => {
  const page = await h.open({ width: 1400, height: 1000 });
  const views = await page.evaluate(() => [...document.querySelectorAll('button.nav[data-view]')].map((b) => b.dataset.view).filter((v) => v !== 'help'));
  const found = new Map();
  for (const key of ['54mm', '98mm', '6in', '12in', 'loki-38:38/480', '54mm-hot', '98mm-epdm']) {
    await loadCase(page, key.replace(/-(?:epdm|hot)$/, ''), { change: key.endsWith('-hot') ? HOT : undefined });
    if (key.endsWith('-epdm')) await lineWithEpdm(page);
    await page.evaluate((hot) => { vessora.S.failHot = hot; }, key.endsWith('-hot'));
    for (const system of ['imperial', 'si']) {
      await page.selectOption('#unit-system', system);
      // The liner page shows one step at a time: each is a view of its own here.
      const shown = key.endsWith('-epdm') ? [0, 1, 2, 3, 4, 5].map((n) => ['epdm', n]) : views.map((v) => [v, null]);
      for (const [view, step] of shown) {
        await page.evaluate((v) => vessora.showView(v), view);
        if (step != null) await page.locator('#epdm-stepbar .stepchip').nth(step).click();
        await page.waitForTimeout(view === 'closures' ? 1500 : 300);
        const texts = await page.evaluate((v) => {
          const e = document.getElementById('view-' + v);
          if (!e || e.hidden) return [];
          // The text as the user reads it, and every tip: a title attribute
          // and a chart's title element, each on its own.
          const copy = e.cloneNode(true);
          document.body.append(copy);
          const out = [copy.innerText];
          copy.remove();
          for (const t of e.querySelectorAll('[title]')) out.push(t.getAttribute('title'));
          for (const t of e.querySelectorAll('title')) out.push(t.textContent);
          // Left as written: the built-in library's own words (a material's
          // sources) and the formulas the engine worked in one system and
          // marked so.
          const quoted = [];
          const walk = (x) => {
            if (typeof x === 'string') quoted.push(x);
            else if (Array.isArray(x)) x.forEach(walk);
            else if (x && typeof x === 'object') Object.values(x).forEach(walk);
          };
          walk(vessora.S.materials);
          walk(vessora.S.cat);
          for (const marks of [vessora.S.answer.marks, vessora.S.fixes?.data?.marks, vessora.S.stress?.map?.marks]) {
            for (const [text, list] of Object.entries(marks || {})) {
              for (const m of list) if (m[4] === 'formula') quoted.push(text.slice(m[0], m[1]).replace(/(\d) (?=[A-Za-zµ°])/g, '$1\u00a0'));
            }
          }
          const long = quoted.filter((q) => q.length > 12).sort((a, b) => b.length - a.length);
          return out.map((t) => {
            for (const q of long) t = t.split(q).join(' ');
            return t;
          });
        }, view);
        for (const text of texts) {
          for (const f of misplaced(text.replace(SIZE_NAME, (m) => ' '.repeat(m.length)), system)) {
            const line = text.slice(text.lastIndexOf('\n', f.at) + 1, f.end).trim().slice(-70);
            const k = `${system} ${view}: ${f.why}: ${line.replace(/\d[\d.,]*/g, 'N')}`;
            if (!found.has(k)) found.set(k, `${key} ${system} ${view}: ${f.why}: …${line}`);
          }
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

// The units guard's reader (tests/app/units_guard_test.cpp writes the
// answers): every text of every answer in a folder, as the page renders it
// with its own units module, in both systems.
//   - Each figure with a unit in a text the engine wrote stands inside a mark,
//     or in a named aside: a name (the catalog's, the library's, a preset's, a
//     part's), the user's own words, the library's and the reference cases'
//     own words, a formula worked in one system and marked so.
//   - Each marked figure, rendered, is worked again from its SI value.
//   - A refusal carries no marks: each of its figures names both systems.
// Prints the counts; exits 1 on any figure outside a mark and aside, and on
// any figure rendered wrong.
//   node tests/page/units_guard.mjs DIR
import fs from 'node:fs';
import path from 'node:path';
import { figures, loneFigures } from './literal_units.mjs';
import { SIZE_NAME, checkText, names_of, nameSpans } from './marks_check.mjs';

globalThis.localStorage = { getItem: () => null, setItem() {} };
const { rememberMarks, setUnitSystem, userText } = await import('../../ui/frame/units.js');

const dir = process.argv[2];
const read = (f) => JSON.parse(fs.readFileSync(path.join(dir, f), 'utf8'));
const builtIn = [read('builtin.json'), read('presets.json'), read('references.json')];

// The strings of a value, each with the key it stands under and whether it
// stands in a design (the user's and the catalog's own words).
function strings(v, key = '', inDesign = false, out = []) {
  if (typeof v === 'string') out.push({ text: v, key, inDesign });
  else if (Array.isArray(v)) for (const x of v) strings(x, key, inDesign, out);
  else if (v && typeof v === 'object') {
    for (const [k, x] of Object.entries(v)) if (k !== 'marks') strings(x, k, inDesign || k === 'design', out);
  }
  return out;
}

// Long built-in texts: the library's notes, the reference cases' published
// words, read as they were written.
const SOURCE_WORDS = [...new Set(strings(builtIn).map((s) => s.text).filter((t) => t.length > 40 && /\d/.test(t)))];

const counts = { designs: new Set(), answers: 0, texts: 0, renderings: 0, figures: 0, marked: 0, converted: 0 };
const asides = { formula: 0, name: 0, 'size name': 0, user: 0, 'source words': 0 };
const faults = { 'outside a mark': new Map(), 'rendered wrong': new Map(), 'refusal in one system': new Map(), 'bound without its side': new Map() };
// A figure the sentence says is a least or a most is marked so, or its
// conversion could read looser than the figure the engine wrote.
const SIDES = [[/\bat least $/, 'least'], [/\b(?:at most|within) $/, 'most']];
const fault = (kind, key, sample) => {
  if (!faults[kind].has(key)) faults[kind].set(key, sample);
};
// A figure's shape, for one line per fault however often it comes.
const shape = (text) => text.replace(/\d[\d,]*(?:\.\d+)?/g, 'N').replace(/\s+/g, ' ').slice(0, 140);

const within = (spans, at, end) => spans.some(([a, b]) => a <= at && end <= b);

// Figures glued to a letter that prefixes them ("R0.25 mm", "Ø0.812 in")
// are read as figures all the same.
const unglued = (text) => text.replace(/(?<![A-Za-z])R(?=\d)/g, ' ');

for (const file of fs.readdirSync(dir).filter((f) => /^\d+-/.test(f)).sort()) {
  const answer = read(file);
  counts.answers += 1;
  counts.designs.add(file.slice(0, 5));
  // A list answer's items carry their own marks.
  const marks = Array.isArray(answer) ? Object.assign({}, ...answer.map((item) => item?.marks || {})) : answer.marks || {};
  rememberMarks(marks);
  const all = strings(answer);
  const names = names_of([builtIn, answer]);
  const userWords = [...new Set(all.filter((s) => s.inDesign && s.text.length >= 3 && /\d/.test(s.text)).map((s) => s.text))];
  const seen = new Set();
  for (const { text, inDesign } of all) {
    if (inDesign || seen.has(text) || !/\d/.test(text)) continue;
    seen.add(text);
    counts.texts += 1;
    const list = marks[text] || [];
    const markSpans = list.map((m) => [m[0], m[1], m[4]]);
    for (const m of list) {
      const side = SIDES.find(([before]) => before.test(text.slice(Math.max(0, m[0] - 12), m[0])));
      if (side && m[4] !== 'formula' && m[8] !== side[1]) {
        const seen = `${text.slice(Math.max(0, m[0] - 50), m[0])}⟦${text.slice(m[0], m[1])}⟧`;
        fault('bound without its side', `${file.slice(6, -5)}: ${shape(seen)}`, `${file}: …${seen}… marked ${m[8] || 'none'}, not ${side[1]}`);
      }
    }
    const nameAt = nameSpans(text, names);
    const userAt = nameSpans(text, userWords);
    const sourceAt = nameSpans(text, SOURCE_WORDS);
    const sizeAt = [...text.matchAll(SIZE_NAME)].map((m) => [m.index, m.index + m[0].length]);
    for (const f of figures(unglued(text))) {
      counts.figures += 1;
      // A comparison before a figure ("≥ 0.55 MPa") is the sentence's.
      f.at += f.text.search(/[+±−\-\d.]/);
      const inMark = markSpans.find(([a, b]) => a <= f.at && f.end <= b);
      if (inMark) {
        if (inMark[2] === 'formula') asides.formula += 1;
        else counts.marked += 1;
      } else if (within(userAt, f.at, f.end)) asides.user += 1;
      else if (within(sourceAt, f.at, f.end)) asides['source words'] += 1;
      else if (within(nameAt, f.at, f.end)) asides.name += 1;
      else if (within(sizeAt, f.at, f.end)) asides['size name'] += 1;
      else {
        const seen = `${text.slice(Math.max(0, f.at - 70), f.at)}⟦${text.slice(f.at, f.end)}⟧${text.slice(f.end, f.end + 30)}`;
        fault('outside a mark', `${file.slice(6, -5)}: ${shape(seen)}`, `${file}: …${seen.replace(/\n/g, '⏎')}…`);
      }
    }
    if (!list.length) continue;
    for (const system of ['imperial', 'si']) {
      setUnitSystem(system, false);
      counts.renderings += 1;
      try {
        counts.converted += checkText(text, list, system, userText(text));
      } catch (e) {
        fault('rendered wrong', `${system} ${shape(text)}`, `${file}: ${e.message.split('\n')[0].slice(0, 400)}`);
      }
    }
  }
}

// A refusal is one sentence on its own, shown as it is: each figure in it
// names both systems.
let refusalFigures = 0;
for (const sentence of read('refusals.json')) {
  refusalFigures += figures(unglued(sentence)).length;
  const sizes = [...sentence.matchAll(SIZE_NAME)].map((m) => [m.index, m.index + m[0].length]);
  for (const f of loneFigures(unglued(sentence), true)) {
    if (within(sizes, f.at, f.end)) asides['size name'] += 1;
    else fault('refusal in one system', shape(sentence), `${f.text} (${f.why}) in ${sentence}`);
  }
}

const out = {
  designs: counts.designs.size,
  answers: counts.answers,
  texts: counts.texts,
  'renderings (texts × systems)': counts.renderings,
  'figures with a unit': counts.figures,
  'in a mark': counts.marked,
  'converted and worked again': counts.converted,
  'outside a mark, by aside': asides,
  'refusal figures': refusalFigures,
  faults: Object.fromEntries(Object.entries(faults).map(([k, v]) => [k, v.size])),
};
console.log(JSON.stringify(out, null, 1));
let bad = 0;
for (const [kind, list] of Object.entries(faults)) {
  for (const [, sample] of list) {
    if (bad++ < 400) console.log(`${kind}: ${sample}`);
  }
}
process.exit(bad ? 1 : 0);

// The page's own texts with a literal figure and its unit: every string of
// the page's scripts (comments left out) and every text and attribute of its
// HTML, each figure with its unit found, and the figure in the other system
// that names it beside it, if any. The literal-units test and the view scan
// read the page through this one reader.
import fs from 'node:fs';
import path from 'node:path';

const IN = 0.0254;
const LB = 0.45359237;
const FT = 12 * IN;
const PSI = 6894.757293168;
const BTU = 1055.05585262;

// Each unit a figure may carry: its kind, its system and its size in SI
// units. Temperatures convert by formula (`k`: the kelvin of a figure).
export const UNITS = {
  in: ['len', 'imperial', IN],
  'in²': ['area', 'imperial', IN * IN],
  'in/s': ['rate', 'imperial', IN],
  'mils/s': ['rate', 'imperial', IN / 1000],
  µin: ['len', 'imperial', IN * 1e-6],
  ft: ['len', 'imperial', FT],
  psi: ['pressure', 'imperial', PSI],
  ksi: ['pressure', 'imperial', PSI * 1000],
  lbf: ['force', 'imperial', 4.4482216152605],
  lb: ['mass', 'imperial', LB],
  '°F': ['temp', 'imperial', null],
  'lb/ft³': ['density', 'imperial', LB / (FT * FT * FT)],
  'g/ft²': ['areal', 'imperial', 1e-3 / (FT * FT)],
  'Btu/h·ft·°F': ['conductivity', 'imperial', (BTU * 1.8) / (3600 * FT)],
  'Btu/lb·°F': ['specific_heat', 'imperial', (BTU * 1.8) / LB],
  'lb/in²·s': ['flux', 'imperial', LB / (IN * IN)],
  mm: ['len', 'si', 1e-3],
  cm: ['len', 'si', 1e-2],
  µm: ['len', 'si', 1e-6],
  m: ['len', 'si', 1],
  'mm²': ['area', 'si', 1e-6],
  'cm²': ['area', 'si', 1e-4],
  'mm/s': ['rate', 'si', 1e-3],
  kPa: ['pressure', 'si', 1e3],
  MPa: ['pressure', 'si', 1e6],
  GPa: ['pressure', 'si', 1e9],
  kN: ['force', 'si', 1e3],
  kg: ['mass', 'si', 1],
  '°C': ['temp', 'si', null],
  K: ['temp', 'si', null],
  'kg/m³': ['density', 'si', 1],
  'g/m²': ['areal', 'si', 1e-3],
  'W/m·K': ['conductivity', 'si', 1],
  'J/kg·K': ['specific_heat', 'si', 1],
  'kg/m²·s': ['flux', 'si', 1],
};

// ------------------------------------------------------------------ the page's texts

// The strings of a script, each with the line it starts on: quoted and
// template strings (a template's ${…} stands as one blank), never comments
// nor regular expressions.
export function scriptStrings(src) {
  const out = [];
  let line = 1;
  let i = 0;
  // Whether a slash here starts a regular expression: after an operator or
  // an opening bracket, not after a value.
  const regexAllowed = () => {
    let j = i - 1;
    while (j >= 0 && /\s/.test(src[j])) j -= 1;
    if (j < 0) return true;
    if (/[(,=:[!&|?{};+\-*%<>~^]/.test(src[j])) return true;
    return /\b(?:return|typeof|case|in|of|void)$/.test(src.slice(Math.max(0, j - 6), j + 1));
  };
  while (i < src.length) {
    const c = src[i];
    if (c === '\n') {
      line += 1;
      i += 1;
    } else if (src.startsWith('//', i)) {
      while (i < src.length && src[i] !== '\n') i += 1;
    } else if (src.startsWith('/*', i)) {
      const end = src.indexOf('*/', i + 2);
      const stop = end < 0 ? src.length : end + 2;
      line += (src.slice(i, stop).match(/\n/g) || []).length;
      i = stop;
    } else if (c === '"' || c === "'" || c === '`') {
      const start = line;
      let text = '';
      let depth = 0;
      i += 1;
      while (i < src.length && (src[i] !== c || depth > 0)) {
        if (src[i] === '\\') {
          const next = src[i + 1];
          if (next === 'n') text += '\n';
          else if (next === 'u') {
            text += String.fromCharCode(parseInt(src.slice(i + 2, i + 6), 16));
            i += 4;
          } else text += next;
          i += 2;
          continue;
        }
        if (c === '`' && depth === 0 && src.startsWith('${', i)) {
          depth = 1;
          text += ' ';
          i += 2;
          continue;
        }
        if (depth > 0) {
          if (src[i] === '{') depth += 1;
          if (src[i] === '}') depth -= 1;
        } else text += src[i];
        if (src[i] === '\n') line += 1;
        i += 1;
      }
      i += 1;
      out.push({ line: start, text });
    } else if (c === '/' && regexAllowed()) {
      let inClass = false;
      i += 1;
      while (i < src.length && src[i] !== '\n' && (src[i] !== '/' || inClass)) {
        if (src[i] === '\\') i += 1;
        else if (src[i] === '[') inClass = true;
        else if (src[i] === ']') inClass = false;
        i += 1;
      }
      i += 1;
    } else i += 1;
  }
  return out;
}

// A text as it reads: markup between its words gone (a cell, a list item or
// a paragraph ends a line), entities read, no-break spaces as blanks.
export function readable(text) {
  return text
    .replace(/<!--[\s\S]*?-->/g, ' ')
    .replace(/<\/?(?:td|th|tr|li|p|h[1-6]|option|div|ul|ol|table|tbody|thead)\b[^>]*>/gi, '\n')
    .replace(/<\/?[a-zA-Z][^<>]*>/g, ' ')
    .replace(/&nbsp;|\u00a0/g, ' ')
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&amp;/g, '&');
}

// The texts of an HTML document: its text between tags and its attributes'
// values, each with its line.
export function htmlTexts(src) {
  const out = [];
  const body = src.replace(/<!--[\s\S]*?-->/g, (c) => c.replace(/[^\n]/g, ' '));
  const lineAt = (at) => body.slice(0, at).split('\n').length;
  for (const m of body.matchAll(/\s[\w-]+="([^"]*)"/g)) out.push({ line: lineAt(m.index), text: m[1] });
  for (const m of body.matchAll(/>([^<>]+)</g)) out.push({ line: lineAt(m.index), text: m[1] });
  return out;
}

// Every text of the page's files under `root`, line by line: {file, line,
// text}.
export function pageTexts(root) {
  const out = [];
  for (const f of fs.readdirSync(root, { recursive: true }).sort()) {
    if (!/\.(?:js|mjs|html)$/.test(f)) continue;
    const src = fs.readFileSync(path.join(root, f), 'utf8');
    const texts = f.endsWith('.html') ? htmlTexts(src) : scriptStrings(src);
    for (const { line, text } of texts) {
      text.split('\n').forEach((t, i) => {
        if (/\d/.test(t)) out.push({ file: f, line: line + i, text: readable(t) });
      });
    }
  }
  return out;
}

// ------------------------------------------------------------------ figures and their units

const NUMBER = String.raw`(?:(?:\d{1,3}(?:,\d{3})+|\d+)(?:\.\d+)?|\.\d+)`;
const ONE = String.raw`[+±−-]?(?:\d+\/\d+|${NUMBER})`;
const UNIT_NAMES = Object.keys(UNITS).sort((a, b) => b.length - a.length).map((u) => u.replace(/[/.*+?^$()|[\]\\]/g, '\\$&'));
// A figure: one number, a range ("400–500", "16 to 32", "Ø1.103 to Ø1.335"), a tolerance
// ("+0.002/−0"), with its comparison ("≤ 93", "≈ 10.8") and its unit.
const FIGURE = new RegExp(
  String.raw`(?<![\w.,/+±−-])((?:[≤≥<>≈~]\s?)?)(${ONE}(?:(?:–|\sto\sØ?|\/(?=[+−-]))${ONE})?)(?:\s(${UNIT_NAMES.join('|')})|(°[CF]))(?![\w²³/·])`,
  'g',
);

const IN_THE_WORD = /^ (?:a|an|one|two|three|four|each|its|their|this|that|series|row|rows|aluminium|steel|composite|graphite|parallel|turn|place|\d)\b/;

function value(t) {
  const s = t.replace('−', '-').replace(/,/g, '');
  const f = /^([+±-]?)(\d+)\/(\d+)$/.exec(s);
  if (f) return { x: (f[1] === '-' ? -1 : 1) * (Number(f[2]) / Number(f[3])), step: Number(f[2]) / Number(f[3]), sign: f[1] };
  const m = /^([+±-]?)(\d*)(?:\.(\d+))?$/.exec(s);
  const d = m[3] ? m[3].length : 0;
  return { x: (m[1] === '-' ? -1 : 1) * Number((m[2] || '0') + '.' + (m[3] || '0')), step: 10 ** -d, sign: m[1] };
}

// The figures of a text: where each stands, its text, its values, its unit.
export function figures(text) {
  const out = [];
  for (const m of text.matchAll(FIGURE)) {
    if (!/\d/.test(m[2])) continue;
    const unit = m[3] || m[4];
    // "in" before a word is the word: "4 in a row", "2 in series".
    if (unit === 'in' && IN_THE_WORD.test(text.slice(m.index + m[0].length))) continue;
    const parts = m[2].split(/–|\sto\sØ?|\/(?=[+−-])/).map(value);
    out.push({ at: m.index, end: m.index + m[0].length, text: m[0], compare: m[1].trim(), parts, unit, kind: UNITS[unit][0], system: UNITS[unit][1] });
  }
  return out;
}

// A figure in SI units; a temperature in kelvin, or as a difference.
function toSI(f, x, difference = false) {
  const size = UNITS[f.unit][2];
  if (size != null) return x * size;
  if (f.unit === 'K') return difference ? x : x;
  if (f.unit === '°C') return difference ? x : x + 273.15;
  return difference ? x / 1.8 : ((x - 32) * 5) / 9 + 273.15;
}
function fromSI(f, v, difference = false) {
  const size = UNITS[f.unit][2];
  if (size != null) return v / size;
  if (f.unit === 'K') return v;
  if (f.unit === '°C') return difference ? v : v - 273.15;
  return difference ? v * 1.8 : ((v - 273.15) * 9) / 5 + 32;
}

// Whether `b` writes `a` in the other system: the same kind and as many
// numbers, each within half a step of its last digit of the value of `a`'s,
// and no coarser than the figure it converts. A temperature may be a
// difference ("Tg less 28 °C (50 °F)"). Gives the reason when it does not.
// With `rounded`, both were rounded from one value: each may be off by half
// its own step, and neither is held to the other's step.
export function converts(a, b, rounded = false) {
  if (a.kind !== b.kind || a.system === b.system) return 'is not the same quantity in the other system';
  if (a.parts.length !== b.parts.length) return 'does not give as many figures';
  const readings = a.kind === 'temp' ? [false, true] : [false];
  let first = '';
  for (const difference of readings) {
    let why = '';
    a.parts.forEach((p, i) => {
      const q = b.parts[i];
      const want = fromSI(b, toSI(a, p.x, difference), difference);
      // One step of the figure converted, in the unit of its conversion.
      const stepThere = Math.abs(fromSI(b, toSI(a, p.x + p.step, true), true) - fromSI(b, toSI(a, p.x, true), true));
      const off = 0.5 * q.step * (1 + 1e-9) + (rounded ? 0.5 * stepThere : 0) + 1e-12 * Math.abs(want);
      if (Math.abs(q.x - want) > off) why ||= `is not ${want.toPrecision(6)} ${b.unit}`;
      if (!rounded && q.step > stepThere * (1 + 1e-9)) why ||= `reads coarser than ${a.text}`;
    });
    if (!why) return '';
    first ||= why;
  }
  return first;
}

// The figures of a text that stand alone in one system: each figure not
// followed by its conversion in brackets (or after a comma inside them), and
// not itself that conversion. Each with the reason. With `rounded`, both
// figures of a pair were rounded from one value (an engine's sentence).
export function loneFigures(text, rounded = false) {
  return readFigures(text, rounded).lone;
}

// Every figure of the page's texts under `root` written with its
// conversion, as the page shows it: "60 °C (140 °F)".
export function fixedPairs(root) {
  const out = new Set();
  for (const { text } of pageTexts(root)) for (const p of readFigures(text).pairs) out.add(p);
  return out;
}

function readFigures(text, rounded = false) {
  const list = figures(text);
  const paired = new Set();
  const pairs = [];
  const lone = [];
  for (let i = 0; i < list.length; i++) {
    const f = list[i];
    if (paired.has(i)) continue;
    const next = list[i + 1];
    const between = next ? text.slice(f.end, next.at) : '';
    if (next && /^(?: \(|, )$/.test(between) && !(between === ', ' && next.system === f.system)) {
      const why = converts(f, next, rounded);
      if (!why) {
        paired.add(i + 1);
        pairs.push(text.slice(f.at, next.end));
        continue;
      }
      if (next.kind === f.kind) {
        lone.push({ ...f, why: `${next.text} ${why}` });
        paired.add(i + 1);
        continue;
      }
    }
    lone.push({ ...f, why: 'names one system only' });
  }
  return { lone, pairs };
}

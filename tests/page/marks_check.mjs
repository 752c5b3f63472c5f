// An engine text as the page renders it, checked against the marks it came
// with: the text between marks as the engine wrote it, each quantity in the
// user's system first, the other figure worked again here from the SI value
// to at least the step of the figure it converts. Shared by the page's units
// test and the units guard, which reads the engine's answers under Node.
import assert from 'node:assert/strict';
import { converts, figures } from './literal_units.mjs';

const IN = 0.0254;
const PSI = 6894.757293168;
const LB = 0.45359237;
const LBF = 4.4482216152605;
const NBSP = '\u00a0';
// The International Table Btu, J; a Btu/lb·°F is 4186.8 J/kg·K by its definition.
const BTU_IT = 1055.05585262;

// A figure's unit and its value in that unit, per kind and system, from the
// units' definitions.
export const UNIT = {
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
  mass: { imperial: ['lb', (m) => m / LB], si: ['kg', (m) => m] },
  finish: { imperial: ['µin', (m) => m / (IN * 1e-6)], si: ['µm', (m) => m * 1e6] },
};
const other = (s) => (s === 'si' ? 'imperial' : 'si');

// Reads one figure the page wrote at the start of `s`: its number, its
// decimals and its unit.
// A range reads "low–high unit".
export function figureAt(s) {
  const m = /^([±+]?)(?:(-?[\d,]+(?:\.\d+)?)–)?(-?[\d,]+)(?:\.(\d+))?(?:\u00a0\+([\d.]+)\/−([\d.]+)|\u00a0±\u00a0([\d.]+)|\/−([\d.]+))?\u00a0(in²|mm²|mils\/s|mm\/s|µin|µm|in|mm|psi|ksi|MPa|lbf|kN|°F|°C|K|lb\/ft³|kg\/m³|Btu\/h·ft·°F|W\/m·K|Btu\/lb·°F|J\/kg·K|lb\/in²·s|kg\/m²·s|lb|kg)/.exec(s);
  if (!m) return null;
  const number = (t) => Number(t.replace(/,/g, ''));
  const places = (t) => (t.split('.')[1] || '').length;
  return {
    text: m[0], sign: m[1], low: m[2] == null ? null : number(m[2]), value: number(m[3] + (m[4] ? '.' + m[4] : '')),
    decimals: m[4] ? m[4].length : 0, plus: m[5] == null ? null : { value: number(m[5]), decimals: places(m[5]), zero: m[6] },
    around: m[7] == null ? null : { value: number(m[7]), decimals: places(m[7]) },
    lower: m[8] == null ? null : { value: number(m[8]), decimals: places(m[8]) },
    unit: m[9],
  };
}

// The page's rendering of one marked text in one system, checked piece by
// piece: the text between marks as the engine wrote it, each quantity in the
// user's system first, the other figure worked from the SI value to at least
// the step of the figure it converts (and to the decimals of the text's own
// other figure); a figure that bounds (a tolerance, a least, a most) within
// a step of its value on the side that holds it and within a fiftieth of it.
// How deep in round brackets a text stands at `at`.
function depthAt(text, at) {
  let depth = 0;
  for (const c of text.slice(0, at)) depth = c === '(' ? depth + 1 : c === ')' ? Math.max(0, depth - 1) : depth;
  return depth;
}

// Gives the number of figures checked.
export function checkText(text, marks, system, shown) {
  let at = 0;
  let out = 0;
  let figures = 0;
  const where = `${system}: ${JSON.stringify(text)}`;
  for (const [start, end, ownEnd, si, kind, from, d, low, limit, otherD] of marks) {
    const between = text.slice(at, start);
    assert.equal(shown.slice(out, out + between.length), between, where);
    out += between.length;
    at = end;
    const span = text.slice(start, end);
    let lead = start;
    while (lead > 0 && 'ØR'.includes(text[lead - 1])) lead -= 1;
    const bracketed = text[lead - 1] === '(' && text[end] === ')';
    // Inside longer bracketed words, a pair's second figure stands in square brackets.
    const nested = !bracketed && depthAt(text, start) > 0;
    if (kind === 'formula' || (ownEnd < end && from === system && !bracketed)) {
      // Kept as the engine wrote it, a no-break space between each number
      // and its unit.
      let kept = span.replace(/(\d) (?=[A-Za-zµ°])/g, '$1' + NBSP);
      if (kind !== 'formula' && nested) kept = kept.replace(/ \(([^()]*)\)$/, ' [$1]');
      assert.equal(shown.slice(out, out + kept.length), kept, where);
      out += kept.length;
      continue;
    }
    let own = text.slice(start, ownEnd).replaceAll(' ', NBSP);
    if (/\d$/.test(own)) own += NBSP + UNIT[kind][from][0];
    const [open, close] = bracketed ? [', ', ''] : nested ? [' [', ']'] : [' (', ')'];
    const converted = (s) => {
      const f = figureAt(s);
      assert.ok(f, `${where}: no figure at ${JSON.stringify(s.slice(0, 30))}`);
      const [unit, to] = UNIT[kind][other(from)];
      assert.equal(f.unit, unit, where);
      const near = (x, v) => Math.abs(x - v) <= 0.5 * 10 ** -f.decimals * (1 + 1e-9) + 1e-9 * Math.abs(v);
      // A bound: on its side of the value, within one step and a fiftieth.
      const holds = (x, decimals, v, up) => {
        const step = 10 ** -decimals;
        const off = up ? x - Math.abs(v) : Math.abs(v) - x;
        return off >= -1e-9 * Math.abs(v) && off <= step * (1 + 1e-9) && (v === 0 || Math.abs(x - Math.abs(v)) <= 0.02 * Math.abs(v) + 1e-12);
      };
      const value = to(si);
      if (limit === 'tolerance') {
        assert.equal(f.sign, '±', `${where}: ${f.text} has lost its ±`);
        assert.ok(holds(f.value, f.decimals, value, false), `${where}: ${f.text} is no tolerance within ${value}`);
      } else if (limit === 'plus') {
        assert.ok(f.plus && /^0\.?0*$/.test(f.plus.zero), `${where}: ${f.text} lost its one-sided tolerance`);
        assert.ok(near(f.value, value), `${where}: ${f.text} is not ${value}`);
        assert.ok(holds(f.plus.value, f.plus.decimals, to(low), false), `${where}: ${f.text} allows more than ${to(low)}`);
      } else if (limit === 'pair') {
        assert.ok(f.sign === '+' && f.lower, `${where}: ${f.text} lost its pair of tolerances`);
        assert.ok(holds(f.value, f.decimals, value, false), `${where}: ${f.text} allows more than ${value}`);
        assert.ok(holds(f.lower.value, f.lower.decimals, to(low), false), `${where}: ${f.text} allows less than ${to(low)}`);
      } else if (limit === 'around') {
        assert.ok(f.around, `${where}: ${f.text} lost its tolerance`);
        assert.ok(near(f.value, value), `${where}: ${f.text} is not ${value}`);
        assert.ok(holds(f.around.value, f.around.decimals, to(low), false), `${where}: ${f.text} allows more than ${to(low)}`);
      } else if (limit === 'least' || limit === 'most') {
        assert.ok(holds(Math.abs(f.value), f.decimals, value, limit === 'least'), `${where}: ${f.text} is looser than ${value}`);
      } else {
        assert.ok(near(f.value, value), `${where}: ${f.text} is not ${value}`);
        // A range converts at both ends.
        assert.equal(f.low == null, low == null, `${where}: ${f.text}`);
        if (low != null) assert.ok(near(f.low, to(low)), `${where}: ${f.text} does not start at ${to(low)}`);
      }
      // Its step is no coarser than the step of the figure it converts: one
      // unit of that figure is `per` units of this one; nor than the text's
      // own figure in this system.
      const back = UNIT[kind][from][1];
      const per = Math.abs((to(si + 1) - to(si)) / (back(si + 1) - back(si)));
      assert.ok(10 ** -f.decimals <= 10 ** -d * per * (1 + 1e-9), `${where}: ${f.text} reads coarser than ${own}`);
      if (otherD != null) assert.ok(f.decimals >= otherD, `${where}: ${f.text} reads coarser than the engine wrote it`);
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

// The names with a figure in them that a value holds: every text of the
// built-in catalog, library and presets, and the answer's texts under a key
// that names a thing (a part's name, a ring's dash, a stock's class).
const NAME_KEY = /(?:^|_)(?:name|label|dash|size|class|key|stock|callout|material|part|id)$/;
export function names_of(values) {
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
export function nameSpans(text, names) {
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

// A size's name is no quantity: a preset ("54 mm", "Standard 4.0 in"), a
// stock's size class ("· 1.75 in"), a case or tube of a size ("for 38 mm
// cases", "the 98 mm tube"), a bought screw's length ("10-24 × 1/2 in",
// "Pick the 1/2 in length"), a metric drill ("5 mm tap drill", "Ø0.217 in
// (5.5 mm) through").
export const SIZE_NAME = /^(?:[-−]?\d[\d.,]*[ \u00a0](?:in|mm))$|Standard [\d.]+[ \u00a0](?:in|mm)|· [\d.]+[ \u00a0](?:in|mm)(?=$| ·)|[\d.]+[ \u00a0](?:in|mm)(?= (?:case|cases|tube|casting tube)\b)|× [\d/ -]+ in\b|× [\d.]+ mm(?= (?:button|flat|socket|dowel)\b)|the [\d./-]+ (?:in|mm)(?= length)|[\d.]+ mm(?= tap drill)|(?<=in \()[\d.]+ mm(?=\) through)|(?<=standard case, the |standard sizes only, up to )[\d.]+ in|\d[\d.]* × [\d.]+ in(?= (?:tube|drawn tube)\b)|(?<=nearest )[\d.]+ (?:in|mm)/gm;


// The figures of a text as the page shows it that stand wrong for the user
// in `system`: a figure of the other system alone (neither after a comma nor
// in brackets right after the user's figure it converts, whichever of the
// two was written first), a pair with the other system's figure first, and
// a pair in brackets inside brackets. "in" before a word is the word.
export function misplaced(text, system) {
  // A radius's R before its figure ("R0.25 mm") is read as a blank.
  const list = figures(text.replace(/(?<![A-Za-z])R(?=\d)/g, ' '));
  const out = [];
  const pair = (a, b) => /^(?: \(| \[|, )$/.test(text.slice(a.end, b.at)) && !converts(a, b, true);
  for (let i = 0; i < list.length; i++) {
    const f = list[i];
    const prev = list[i - 1];
    const next = list[i + 1];
    if (f.system === system) continue;
    if (prev && prev.system === system && pair(prev, f)) {
      const open = text.slice(0, prev.at).replace(/[ØR]+$/, '');
      if (text.slice(prev.end, f.at) === ' (' && open.endsWith('(') && text.slice(f.end, f.end + 2) === '))') {
        out.push({ ...f, why: 'brackets in brackets' });
      }
      continue;
    }
    if (next && next.system === system && pair(f, next)) {
      out.push({ ...f, why: 'the other system first' });
      i += 1;
      continue;
    }
    out.push({ ...f, why: 'in the other system alone' });
  }
  return out;
}

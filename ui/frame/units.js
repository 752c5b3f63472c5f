// Units and number formats: SI values held, shown in the user's unit system.

export const IN = 0.0254;
export const PSI = 6894.757293168;
const LB = 0.45359237;
const LBF = 4.4482216152605;
export const MIL = 2.54e-5; // a thousandth of an inch, m
const FLUX_IMP = LB / (IN * IN);
const FT = 12 * IN;
const BTU = 1055.05585262; // J, the International Table's

// Per system and kind: the unit shown (u) and the decimals the page shows
// (d), for the page's kinds and for those the engine's sentences mark.
// Conversions go through the unit's defining constant, as the engine's text
// helpers convert: si lists the factors that make one display unit SI (an
// inch is exactly 0.0254 m, a ksi 1000 psi) and an SI value is divided by
// them, per says how many display units one SI unit is (1000 mm to the
// metre). So 2.5 in is stored as 2.5 × 0.0254, the very double the engine
// makes of it. A temperature's size is its degree's; its zero goes by
// formula (tempToDisp). A rate is a liner's recession, in mils a second as
// the liner page writes it; a material's properties go to the foot, the
// pound and the International Table Btu. The engine's sentences write a
// temperature difference in kelvin (marked).
const UNITS = {
  imperial: {
    len: { u: 'in', d: 3, si: [IN] },
    area: { u: 'in²', si: [IN * IN] },
    pressure: { u: 'psi', d: 0, si: [PSI] },
    stress: { u: 'ksi', d: 1, si: [1000, PSI] },
    force: { u: 'lbf', d: 0, si: [LBF] },
    flux: { u: 'lb/in²·s', d: 2, si: [FLUX_IMP] },
    mass: { u: 'lb', d: 2, si: [LB] },
    temp: { u: '°F', d: 0, si: [1 / 1.8] },
    // A difference of temperatures: 1.8 °F to the kelvin.
    dtemp: { u: '°F', d: 0, si: [1 / 1.8] },
    rate: { u: 'mils/s', d: 2, si: [MIL] },
    density: { u: 'lb/ft³', si: [LB / (FT * FT * FT)] },
    conductivity: { u: 'Btu/h·ft·°F', si: [(BTU * 1.8) / (3600 * FT)] },
    specific_heat: { u: 'Btu/lb·°F', si: [(BTU * 1.8) / LB] },
    // A surface finish, Ra.
    finish: { u: 'µin', d: 0, si: [IN * 1e-6] },
  },
  si: {
    len: { u: 'mm', d: 2, per: 1000 },
    area: { u: 'mm²', per: 1e6 },
    pressure: { u: 'MPa', d: 2, si: [1e6] },
    stress: { u: 'MPa', d: 0, si: [1e6] },
    force: { u: 'kN', d: 2, si: [1000] },
    flux: { u: 'kg/m²·s', d: 0, si: [1] },
    mass: { u: 'kg', d: 3, si: [1] },
    temp: { u: '°C', d: 0, si: [1] },
    dtemp: { u: '°C', marked: 'K', d: 0, si: [1] },
    rate: { u: 'mm/s', d: 3, per: 1000 },
    density: { u: 'kg/m³', si: [1] },
    conductivity: { u: 'W/m·K', si: [1] },
    specific_heat: { u: 'J/kg·K', si: [1] },
    finish: { u: 'µm', d: 2, per: 1e6 },
  },
};

// Check rows' quantity names to unit kinds ("percent" and "ratio" have none).
const QTY = { pressure: 'pressure', force: 'force', stress: 'stress', length: 'len', temperature: 'temp' };

// The user's unit system, kept in local storage; only the unit switch changes
// it (setUnitSystem).
export let unitSystem = (() => {
  try {
    return localStorage.getItem('vessora-units') === 'si' ? 'si' : 'imperial';
  } catch (e) {
    return 'imperial';
  }
})();

// Switches every view's units and, with `keep`, keeps the choice for the
// next start.
export function setUnitSystem(system, keep = true) {
  unitSystem = system === 'si' ? 'si' : 'imperial';
  if (!keep) return;
  try {
    localStorage.setItem('vessora-units', unitSystem);
  } catch (e) {
    // kept for this run only
  }
}

export function U(kind) {
  return UNITS[unitSystem][kind];
}

function tempToDisp(k, system) {
  return system === 'si' ? k - 273.15 : ((k - 273.15) * 9) / 5 + 32;
}

function tempFromDisp(x) {
  return unitSystem === 'si' ? x + 273.15 : ((x - 32) * 5) / 9 + 273.15;
}

// An SI value in a system's unit of its kind.
function inSystem(kind, v, system) {
  if (kind === 'temp') return tempToDisp(v, system);
  const u = UNITS[system][kind];
  if (u.per) return v * u.per;
  return u.si.reduceRight((x, k) => x / k, v);
}

// The SI size of one unit of a kind in a system (of a degree, for a
// temperature).
function unitSize(kind, system) {
  const u = UNITS[system][kind];
  return u.per ? 1 / u.per : u.si.reduce((a, k) => a * k, 1);
}

// SI to display units and back; none stays none.
export function toDisp(kind, v) {
  if (v == null) return null;
  return inSystem(kind, v, unitSystem);
}

export function fromDisp(kind, x) {
  if (x == null) return null;
  if (kind === 'temp') return tempFromDisp(x);
  const u = U(kind);
  if (u.per) return x / u.per;
  return u.si.reduce((v, k) => v * k, x);
}

// Every number the user reads, the page's and the engine's alike: a point as
// the decimal mark, and the whole part grouped by threes with a comma only
// from five digits on (1030 psi, 14,500 psi, 145,000 psi), whatever the
// locale the program runs in.
export function grouped(text) {
  const m = /^([-−]?)(\d+)(.*)$/.exec(text);
  if (!m || m[2].length < 5) return text;
  return m[1] + m[2].replace(/\B(?=(\d{3})+$)/g, ',') + m[3];
}

// A no-break space between a number and its unit.
export const NBSP = '\u00a0';

// A number with d decimals, rounded as the engine rounds its own texts: to
// the nearest on the number's exact value, an exact tie to even. A locale's
// formatter rounds the shortest decimal instead, so that 1/8 in in
// millimetres, held as 3.17499…, would read 3.18 on the page and 3.17 in the
// engine's sentences. The same in every locale, a point as the decimal mark.
function fixedText(x, d) {
  const near = x.toFixed(d); // the nearest on the exact value; a tie away from zero
  if (Math.abs(x) >= 1e21) return near;
  // The exact value's digits past the d-th: a tie is a 5 and nothing after
  // it (a double that near a tie, and not on it, differs well within 40
  // more digits at the sizes the page writes).
  const [whole, fraction = ''] = Math.abs(x).toFixed(Math.min(100, d + 40)).split('.');
  if (!/^50*$/.test(fraction.slice(d))) return near;
  const kept = fraction.slice(0, d);
  const last = Number((d > 0 ? kept : whole).slice(-1));
  if (last % 2 === 1) return near;
  return (x < 0 ? '-' : '') + whole + (d > 0 ? '.' + kept : '');
}

export function fmt(x, d = 2) {
  if (typeof x !== 'number' || !Number.isFinite(x)) return '–';
  return grouped(fixedText(x, d));
}

export function fq(kind, v, extra = 0) {
  return fmt(toDisp(kind, v), Math.max(0, U(kind).d + extra));
}

// The figure and its unit, joined by a no-break space so that a line never
// ends between them.
export function fqu(kind, v, extra = 0) {
  return fq(kind, v, extra) + NBSP + U(kind).u;
}

// A range of one kind, its unit once: "0.10–0.25 mm".
export function fqRange(kind, a, b, extra = 0) {
  return fq(kind, a, extra) + '–' + fqu(kind, b, extra);
}

// The text for an editable field: one decimal more than the kind shows and
// at least four significant digits, at most ten decimals, no trailing zeros,
// no grouping, a point as the decimal mark.
export function inputNum(x, d) {
  if (typeof x !== 'number' || !Number.isFinite(x)) return '';
  if (x === 0) return '0';
  const n = Math.min(10, Math.max(d + 1, Math.max(0, 3 - Math.floor(Math.log10(Math.abs(x))))));
  let t = x.toFixed(n);
  if (t.includes('.') && !t.includes('e')) t = t.replace(/0+$/, '').replace(/\.$/, '');
  return t;
}

// Fills a field from an SI value, never the one being typed in.
export function setInput(field, kind, v) {
  if (!field || document.activeElement === field) return;
  if (v == null) field.value = '';
  else field.value = kind ? inputNum(toDisp(kind, v), U(kind).d) : inputNum(v, 2);
}

// Appends " (unit)" to the first text of every element marked data-q, from
// the text it had when first seen, so it can run again after a switch.
export function labelUnits(root = document) {
  // A tip of the page's own with figures in both systems is written twice,
  // the user's system first in each: title for inches, data-title-si for
  // millimetres.
  for (const e of root.querySelectorAll('[data-title-si]')) {
    if (e.dataset.titleImperial === undefined) e.dataset.titleImperial = e.getAttribute('title') || '';
    e.setAttribute('title', unitSystem === 'si' ? e.dataset.titleSi : e.dataset.titleImperial);
  }
  for (const e of root.querySelectorAll('[data-q]')) {
    const walk = document.createTreeWalker(e, NodeFilter.SHOW_TEXT, {
      acceptNode: (n) => (n.data.trim() ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP),
    });
    const t = walk.nextNode();
    if (!t) continue;
    if (e.dataset.base === undefined) e.dataset.base = t.data.trim();
    const kind = UNITS[unitSystem][e.dataset.q];
    const lead = t.data.match(/^\s*/)[0];
    const tail = t.data.match(/\s*$/)[0];
    t.data = lead + e.dataset.base + (kind ? ' (' + kind.u + ')' : '') + tail;
  }
}

export function fmtQty(q, v) {
  if (q === 'percent') return fmt(v, 1) + '%';
  if (q === 'ratio') return fmt(v, 2);
  return QTY[q] ? fqu(QTY[q], v) : fmt(v);
}

// ------------------------------------------------------------------ quantities in the engine's sentences

// A marked quantity's SI value in a system's unit, with its unit; a range
// (its low end given) as both ends and the unit once.
function markFigure(kind, si, system, d, low = null) {
  const unit = UNITS[system][kind];
  const inUnit = (v) => fmt(inSystem(kind, v, system), d);
  return (low == null ? '' : inUnit(low) + '–') + inUnit(si) + NBSP + (unit.marked || unit.u);
}

// x to d decimals rounded up (away from zero) or down (toward it), as text:
// the nearest, moved one step where it lies on the wrong side of x.
function directed(x, d, up) {
  const near = fixedText(x, d);
  const v = Number(near);
  const scale = Math.pow(10, d);
  const off = Math.abs(v) - Math.abs(x);
  if (Math.abs(off) <= 1e-12 * Math.abs(x) || (up ? off > 0 : off < 0)) return grouped(near);
  const n = Math.round(Math.abs(v) * scale) + (up ? 1 : -1);
  return grouped((x < 0 ? '-' : '') + (n / scale).toFixed(d));
}

// A figure that bounds what it measures, in the other system: a tolerance
// rounded in, a least up, a most down, each to at least the decimals that
// keep the figure's step (and the text's own other figure's, where it wrote
// one), and more while the rounding would move it by more than a fiftieth:
// "±0.001 in" is ±0.025 mm, not ±0.03. A size that may only be larger
// ("1.260 +0.002/−0.000 in", its tolerance in `low`), and a size with its
// tolerance either way ("3.500 ± 0.062 in"), keep the size as any figure and
// the tolerance as a tolerance; a pair of tolerances ("+0.002/−0.000") is
// rounded in at both.
function limitFigure(kind, si, system, d, low, limit) {
  const unit = UNITS[system][kind];
  const tail = NBSP + unit.u;
  const up = limit === 'least';
  const sized = limit === 'plus' || limit === 'around';
  const x = Math.abs(inSystem(kind, sized ? low : si, system));
  const lower = limit === 'pair' ? Math.abs(inSystem(kind, low, system)) : 0;
  let places = d;
  const close = (v) => v === 0 || Math.abs(Number(directed(v, places, up).replace(/,/g, '')) - v) <= 0.02 * v;
  while (places < d + 3 && !(close(x) && close(lower))) places += 1;
  const text = directed(x, places, up);
  if (limit === 'pair') return '+' + text + '/−' + directed(lower, places, up) + tail;
  if (limit === 'tolerance') return '±' + text + tail;
  if (limit === 'plus') return fmt(inSystem(kind, si, system), d) + NBSP + '+' + text + '/−' + fixedText(0, places) + tail;
  if (limit === 'around') return fmt(inSystem(kind, si, system), d) + NBSP + '±' + NBSP + text + tail;
  return (si < 0 ? '-' : '') + text + tail;
}

// The decimals that keep a figure's step of `d` decimals in the other
// system's unit: the converted figure never reads coarser than the one it
// converts (0.0005 in is 0.0127 mm, so four decimals of an inch give three
// of a millimetre, and 1 psi is 0.0069 MPa).
export function keptDecimals(kind, from, d) {
  const to = from === 'si' ? 'imperial' : 'si';
  const step = Math.pow(10, -d) * (unitSize(kind, from) / unitSize(kind, to));
  return Math.max(0, Math.ceil(-Math.log10(step) - 1e-9));
}

// The marks of the engine's texts, from every answer taken (an answer's
// `marks`: text → [start, end, own end, SI value, kind, system, decimals,
// then where given a range's low end or null, a limit and the decimals of
// the text's own other figure], positions in the text's UTF-16 units). A
// text is found by its whole self; one the engine never marked is shown as
// it was written.
const MARKS = new Map();
const MARKS_KEPT = 20000;

export function rememberMarks(marks) {
  if (!marks || typeof marks !== 'object') return;
  if (MARKS.size > MARKS_KEPT) MARKS.clear();
  for (const [text, list] of Object.entries(marks)) if (Array.isArray(list)) MARKS.set(text, list);
}

export function marksOf(text) {
  return MARKS.get(text) || null;
}

// How deep in round brackets the text stands at `at`.
export function bracketDepth(text, at) {
  let depth = 0;
  for (let i = 0; i < at; i++) {
    if (text[i] === '(') depth += 1;
    else if (text[i] === ')' && depth > 0) depth -= 1;
  }
  return depth;
}

// An engine text as the user reads it: each marked quantity in the user's
// system with the engine's own figure in brackets, every other character as
// the engine wrote it. A figure already in the user's system stays as it is
// written and gets the other system's beside it; a span the engine wrote in
// both systems, or a formula worked in one system, stays whole. One level of
// round brackets: a pair that fills brackets stands after a comma, and one
// inside longer bracketed words takes square brackets.
export function userText(text) {
  if (typeof text !== 'string' || text === '') return text;
  const marks = MARKS.get(text);
  if (!marks) return text;
  let out = '';
  let at = 0;
  for (const [start, end, ownEnd, si, kind, system, d, low, limit, otherD] of marks) {
    if (start < at || end > text.length) continue;
    out += text.slice(at, start);
    at = end;
    // A span kept as the engine wrote it: no line ending between a number
    // and its unit.
    const span = text.slice(start, end).replace(/(\d) (?=[A-Za-zµ°])/g, '$1' + NBSP);
    // A formula stays as it is.
    if (!Object.hasOwn(UNITS.si, kind)) {
      out += span;
      continue;
    }
    // Inside brackets already (a diameter's Ø or a radius's R before it
    // included), the two stand side by side after a comma: one level of
    // brackets.
    let lead = start;
    while (lead > 0 && 'ØR'.includes(text[lead - 1])) lead -= 1;
    const inBrackets = text[lead - 1] === '(' && text[end] === ')';
    const nested = !inBrackets && bracketDepth(text, start) > 0;
    // A figure the engine wrote in both systems with the user's first stays
    // as it is.
    if (ownEnd < end && system === unitSystem && !inBrackets) {
      out += nested ? span.replace(/ \(([^()]*)\)$/, ' [$1]') : span;
      continue;
    }
    // A figure a shop note writes without its unit gets it here.
    let own = text.slice(start, ownEnd).replaceAll(' ', NBSP);
    if (/\d$/.test(own)) own += NBSP + UNITS[system][kind].u;
    const to = system === 'si' ? 'imperial' : 'si';
    const places = Math.max(keptDecimals(kind, system, d), otherD ?? 0);
    const other = limit ? limitFigure(kind, si, to, places, low ?? null, limit) : markFigure(kind, si, to, places, low ?? null);
    const [first, second] = system === unitSystem ? [own, other] : [other, own];
    out += inBrackets ? first + ', ' + second : nested ? first + ' [' + second + ']' : first + ' (' + second + ')';
  }
  return out + text.slice(at);
}

// A figure of the page's own in both systems, the user's first: `si` of a
// kind written to `d` decimals in the system `from`, the other to the
// decimals that keep its step (or `otherD`, when more), as an engine text
// marked so would read. A range with its low end given.
export function pairText(kind, si, d, from = 'si', otherD = 0, low = null) {
  const to = from === 'si' ? 'imperial' : 'si';
  const own = markFigure(kind, si, from, d, low);
  const other = markFigure(kind, si, to, Math.max(keptDecimals(kind, from, d), otherD), low);
  return from === unitSystem ? own + ' (' + other + ')' : other + ' (' + own + ')';
}

// Engine texts and the page's own joined, each engine text in the user's
// units first: a text joined to another before it is converted would lose
// its marks.
export function userJoin(...parts) {
  return parts.map((p) => (typeof p === 'string' ? userText(p) : p == null ? '' : String(p))).join('');
}

// Every text of a record (the step words of a page) as the user reads it.
export function userTextAll(v) {
  if (typeof v === 'string') return userText(v);
  if (Array.isArray(v)) return v.map(userTextAll);
  if (v && typeof v === 'object') return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, userTextAll(x)]));
  return v;
}

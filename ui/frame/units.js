// Units and number formats: SI values held, shown in the user's unit system.

export const IN = 0.0254;
const PSI = 6894.757293168;
const LB = 0.45359237;
const LBF = 4.4482216152605;
const FLUX_IMP = LB / (IN * IN);

// Per system and kind: the unit shown (u), display units per SI unit (f) and
// the decimals shown (d). Conversions go through the unit's defining
// constant: si lists the factors that make one display unit SI (an inch is
// exactly 0.0254 m, a ksi 1000 psi), per says how many display units one SI
// unit is (1000 mm to the metre). So 2.5 in is stored as 2.5 × 0.0254, the
// very double the engine makes of it.
const UNITS = {
  imperial: {
    len: { u: 'in', f: 1 / IN, d: 3, si: [IN] },
    pressure: { u: 'psi', f: 1 / PSI, d: 0, si: [PSI] },
    stress: { u: 'ksi', f: 1 / (PSI * 1000), d: 1, si: [1000, PSI] },
    force: { u: 'lbf', f: 1 / LBF, d: 0, si: [LBF] },
    flux: { u: 'lb/in²·s', f: 1 / FLUX_IMP, d: 2, si: [FLUX_IMP] },
    mass: { u: 'lb', f: 1 / LB, d: 2, si: [LB] },
    temp: { u: '°F', f: null, d: 0 },
  },
  si: {
    len: { u: 'mm', f: 1000, d: 2, per: 1000 },
    pressure: { u: 'MPa', f: 1e-6, d: 2, si: [1e6] },
    stress: { u: 'MPa', f: 1e-6, d: 0, si: [1e6] },
    force: { u: 'kN', f: 1e-3, d: 2, si: [1000] },
    flux: { u: 'kg/m²·s', f: 1, d: 0, si: [1] },
    mass: { u: 'kg', f: 1, d: 3, si: [1] },
    temp: { u: '°C', f: null, d: 0 },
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

function tempToDisp(k) {
  if (k == null) return null;
  return unitSystem === 'si' ? k - 273.15 : ((k - 273.15) * 9) / 5 + 32;
}

function tempFromDisp(x, system = unitSystem) {
  if (x == null) return null;
  return system === 'si' ? x + 273.15 : ((x - 32) * 5) / 9 + 273.15;
}

// SI to display units and back; none stays none.
export function toDisp(kind, v) {
  if (v == null) return null;
  if (kind === 'temp') return tempToDisp(v);
  const u = U(kind);
  if (u.per) return v * u.per;
  return u.si.reduceRight((x, k) => x / k, v);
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

// One formatter per number of decimals, the same in every locale.
const numberFormats = new Map();
export function fmt(x, d = 2) {
  if (typeof x !== 'number' || !Number.isFinite(x)) return '–';
  let f = numberFormats.get(d);
  if (!f) {
    f = new Intl.NumberFormat('en-US', { minimumFractionDigits: d, maximumFractionDigits: d, useGrouping: false });
    numberFormats.set(d, f);
  }
  return grouped(f.format(x));
}

export function fq(kind, v, extra = 0) {
  return fmt(toDisp(kind, v), Math.max(0, U(kind).d + extra));
}

export function fqu(kind, v, extra = 0) {
  return fq(kind, v, extra) + ' ' + U(kind).u;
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

// ------------------------------------------------------------------ sentences in the user's units

// The lengths, pressures and temperatures a sentence of the back end writes,
// by unit: its kind, the SI value of one (a temperature by formula) and the
// unit system it is the user's in. Kelvin is no one's: it is always given in
// the user's degrees too.
const SENTENCE_UNITS = {
  in: { kind: 'len', si: IN, system: 'imperial' },
  mm: { kind: 'len', si: 0.001, system: 'si' },
  m: { kind: 'len', si: 1, system: 'si' },
  psi: { kind: 'pressure', si: PSI, system: 'imperial' },
  ksi: { kind: 'pressure', si: PSI * 1000, system: 'imperial' },
  kPa: { kind: 'pressure', si: 1e3, system: 'si' },
  MPa: { kind: 'pressure', si: 1e6, system: 'si' },
  GPa: { kind: 'pressure', si: 1e9, system: 'si' },
  '°F': { kind: 'temp', toK: (x) => tempFromDisp(x, 'imperial'), system: 'imperial' },
  '°C': { kind: 'temp', toK: (x) => tempFromDisp(x, 'si'), system: 'si' },
  K: { kind: 'temp', toK: (x) => x, system: null },
};

const NUM = '[-−]?(?:(?:\\d+ )?\\d+/\\d+|\\d{1,3}(?:,\\d{3})+(?:\\.\\d+)?|\\d+(?:\\.\\d+)?)';
// "in" after a count is the word ("4 in a composite", "6 in two rows").
const UNIT = '(?:in(?! (?:a|an|the|one|two|three|four|each|its|their|this|that|aluminium|composite|steel|graphite|\\d)\\b)|mm|m|psi|ksi|kPa|MPa|GPa|°F|°C|K)(?![\\w/²³·^(])';
// A measure: one value with its unit, or two, a range ("A u and B u", "A u
// to B u", "A and B u", "A to B u", "A–B u") or a size ("A × B u").
const MEASURE = `(?<![\\w.,/])(?:${NUM} ${UNIT} (?:and|to) ${NUM} ${UNIT}|${NUM} (?:and|to|×) ${NUM} ${UNIT}|${NUM}–${NUM} ${UNIT}|${NUM} ${UNIT})`;
const SENTENCE_RE = new RegExp(`(${MEASURE})(?: \\((${MEASURE})((?:, ${MEASURE})*)\\))?`, 'g');

function numberValue(t) {
  const s = t.replace('−', '-').replace(/,/g, '');
  const f = /^(-?)(?:(\d+) )?(\d+)\/(\d+)$/.exec(s);
  if (f) return (f[1] ? -1 : 1) * ((f[2] ? Number(f[2]) : 0) + Number(f[3]) / Number(f[4]));
  return Number(s);
}

// The significant digits a written number carries (a fraction counts as three).
function digitsOf(t) {
  if (t.includes('/')) return 3;
  const d = t.replace(/[^\d.]/g, '').replace('.', '').replace(/^0+/, '');
  return Math.max(1, d.length);
}

// A measure read: its values, its unit and how it is written.
function readMeasure(text) {
  const m = new RegExp(`^(${NUM})(?: (${UNIT}))?(?: (and|to|×) |–)?(?:(${NUM}) )?(${UNIT})?$`).exec(text);
  if (!m) return null;
  const unit = m[5] || m[2];
  const values = [m[1], m[4]].filter((x) => x !== undefined);
  const join = m[3] ? ' ' + m[3] + ' ' : '–';
  return { unit, values, join, repeat: !!(m[2] && m[5]), info: SENTENCE_UNITS[unit] };
}

// A measure in the user's unit of its kind, from the one written, to about
// as many digits as it was written with (at least three, at most four).
function converted(me) {
  const kind = me.info.kind;
  const to = U(kind).u;
  const texts = me.values.map((t) => {
    const x = numberValue(t);
    if (kind === 'temp') return fmt(toDisp('temp', me.info.toK(x)), 0);
    const v = toDisp(kind, x * me.info.si);
    const sig = Math.min(4, Math.max(3, digitsOf(t)));
    const whole = v === 0 ? 1 : Math.floor(Math.log10(Math.abs(v))) + 1;
    return fmt(v, Math.max(0, sig - whole));
  });
  // A range that crosses below zero reads "A to B", not "A–B".
  const join = me.join === '–' && texts.some((t) => t.startsWith('-')) ? ' to ' : me.join;
  return writeMeasure({ ...me, unit: to, join }, texts);
}

function writeMeasure(me, texts) {
  if (texts.length === 1) return texts[0] + ' ' + me.unit;
  if (me.repeat) return texts[0] + ' ' + me.unit + me.join + texts[1] + ' ' + me.unit;
  return texts[0] + me.join + texts[1] + ' ' + me.unit;
}

// A measure written in the form of another (a range joined the other's way).
function inFormOf(me, form) {
  if (me.values.length !== form.values.length) return writeMeasure(me, me.values);
  return writeMeasure({ ...me, join: form.join, repeat: form.repeat }, me.values);
}

// A sentence of the back end with every length, pressure and temperature in
// the user's unit first and the other beside it, as the program's sentences
// name both: "at least 0.5 mm (0.020 in) thick" reads "at least 0.020 in
// (0.5 mm) thick" in inches, and "at most 3 m across" "at most 118 in (3 m)
// across". A figure already in the user's unit first is left as it is.
export function inUserUnits(text) {
  if (typeof text !== 'string' || text === '') return text;
  return text.replace(SENTENCE_RE, (all, first, second, more, at, whole) => {
    const a = readMeasure(first);
    if (!a || !a.info) return all;
    const b = second ? readMeasure(second) : null;
    const mine = (me) => me.info.system === unitSystem;
    if (b && b.info && b.info.kind === a.info.kind) {
      if (mine(a)) return all;
      if (mine(b)) return inFormOf(b, a) + ' (' + inFormOf(a, b) + (more || '') + ')';
      return converted(a) + ' (' + first + ', ' + second + (more || '') + ')';
    }
    // Already in brackets, the other stands beside it after a comma.
    const bracketed = !second && whole[at + all.length] === ')';
    const lone = mine(a) ? first : converted(a) + (bracketed ? ', ' + first : ' (' + first + ')');
    return second ? lone + ' (' + inUserUnits(second + (more || '')) + ')' : lone;
  });
}

// Every text of a record (the step words of a page) in the user's units.
export function inUserUnitsAll(v) {
  if (typeof v === 'string') return inUserUnits(v);
  if (Array.isArray(v)) return v.map(inUserUnitsAll);
  if (v && typeof v === 'object') return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, inUserUnitsAll(x)]));
  return v;
}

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

function tempFromDisp(x) {
  if (x == null) return null;
  return unitSystem === 'si' ? x + 273.15 : ((x - 32) * 5) / 9 + 273.15;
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

// One formatter per number of decimals, in the web view's own locale.
const numberFormats = new Map();
export function fmt(x, d = 2) {
  if (typeof x !== 'number' || !Number.isFinite(x)) return '–';
  let f = numberFormats.get(d);
  if (!f) {
    f = new Intl.NumberFormat(undefined, { minimumFractionDigits: d, maximumFractionDigits: d });
    numberFormats.set(d, f);
  }
  return f.format(x);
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

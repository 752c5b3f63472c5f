// The engine's texts in the user's units: every quantity the engine marked
// in the user's unit first and the other beside it, and the one grouping
// rule of every number the page writes. The page's units module
// needs no browser.
import assert from 'node:assert/strict';
import { test } from 'node:test';

globalThis.localStorage = { getItem: () => null, setItem() {} };
const { fmt, keptDecimals, marksOf, rememberMarks, setUnitSystem, userText } = await import('../../ui/frame/units.js');

// A text with its marks as the engine's answer carries them: each quantity
// found by its figure in the text, with its SI value, kind, system and the
// decimals the engine wrote it with (own: the figure's own part, when the
// engine wrote both systems).
function marked(text, ...quantities) {
  const marks = quantities.map(([figure, si, kind, system, d, own, low, limit, otherD]) => {
    const start = text.indexOf(figure);
    assert.ok(start >= 0, figure);
    const mark = [start, start + figure.length, start + (own ?? figure).length, si, kind, system, d];
    if (limit) return [...mark, low ?? null, limit, ...(otherD == null ? [] : [otherD])];
    return low == null ? mark : [...mark, low];
  });
  rememberMarks({ [text]: marks });
  return text;
}

const PSI = 6894.757293168;
const IN = 0.0254;

// [text with its marks, in inches, in millimetres]; null where it reads as
// the engine wrote it. Blanks here stand for the no-break space the page
// puts between a figure and its unit.
const TEXTS = [
  [marked('Rated 600 psi at 25 °C.', ['600 psi', 600 * PSI, 'pressure', 'imperial', 0], ['25 °C', 298.15, 'temp', 'si', 0]),
    'Rated 600 psi (4.137 MPa) at 77 °F (25 °C).', 'Rated 4.137 MPa (600 psi) at 25 °C (77 °F).'],
  // Counts stay counts; each length keeps the step it was written to.
  [marked('2 × 1.0000 in × 0.5000 in', ['1.0000 in', IN, 'len', 'imperial', 4], ['0.5000 in', IN / 2, 'len', 'imperial', 4]),
    '2 × 1.0000 in (25.400 mm) × 0.5000 in (12.700 mm)', '2 × 25.400 mm (1.0000 in) × 12.700 mm (0.5000 in)'],
  [marked('(Fsu 26 ksi, Fbru 82 ksi)', ['26 ksi', 26e3 * PSI, 'stress', 'imperial', 0], ['82 ksi', 82e3 * PSI, 'stress', 'imperial', 0]),
    '(Fsu 26 ksi [179 MPa], Fbru 82 ksi [565 MPa])', '(Fsu 179 MPa [26 ksi], Fbru 565 MPa [82 ksi])'],
  // A size's name is no quantity.
  [marked('Standard 2.95 in (75 mm) case'), null, null],
  [marked('R0.010 in', ['0.010 in', 0.010 * IN, 'len', 'imperial', 3]), 'R0.010 in (0.25 mm)', 'R0.25 mm (0.010 in)'],
  // The difference a check is about survives the conversion.
  [marked('Closure Ø10.9985 in in the Ø11.0000 in bore', ['10.9985 in', 10.9985 * IN, 'len', 'imperial', 4],
    ['11.0000 in', 11 * IN, 'len', 'imperial', 4]),
  'Closure Ø10.9985 in (279.362 mm) in the Ø11.0000 in (279.400 mm) bore', 'Closure Ø279.362 mm (10.9985 in) in the Ø279.400 mm (11.0000 in) bore'],
  [marked('a rise of 20 K', ['20 K', 20, 'dtemp', 'si', 0]), 'a rise of 36 °F (20 K)', 'a rise of 20 K (36 °F)'],
  // Written in both systems: the user's first.
  [marked('gap 1.000 in (25.40 mm) wide', ['1.000 in (25.40 mm)', IN, 'len', 'imperial', 3, '1.000 in']),
    null, 'gap 25.40 mm (1.000 in) wide'],
  // A formula worked in inches reads as a whole.
  [marked('p × π/4 × Ø11.000² = p × 95.033 in²', ['p × π/4 × Ø11.000² = p × 95.033 in²', 0, 'formula', 'imperial', 0]), null, null],
  // Inside brackets already: side by side.
  [marked('The rating (626 psi) rests on it', ['626 psi', 626 * PSI, 'pressure', 'imperial', 0]),
    'The rating (626 psi, 4.316 MPa) rests on it', 'The rating (4.316 MPa, 626 psi) rests on it'],
  // A range converts at both ends, its unit once.
  [marked('Bores Ø3.4980–3.5020 in', ['3.4980–3.5020 in', 3.502 * IN, 'len', 'imperial', 4, undefined, 3.498 * IN]),
    'Bores Ø3.4980–3.5020 in (88.849–88.951 mm)', 'Bores Ø88.849–88.951 mm (3.4980–3.5020 in)'],
  // A material's properties in the foot-pound units (water is 62.43 lb/ft³),
  // a liner's recession rate in mils a second.
  [marked('ρ 1000 kg/m³, cp 4186.8 J/kg·K', ['1000 kg/m³', 1000, 'density', 'si', 0], ['4186.8 J/kg·K', 4186.8, 'specific_heat', 'si', 1]),
    'ρ 62.43 lb/ft³ (1000 kg/m³), cp 1.00000 Btu/lb·°F (4186.8 J/kg·K)', 'ρ 1000 kg/m³ (62.43 lb/ft³), cp 4186.8 J/kg·K (1.00000 Btu/lb·°F)'],
  [marked('rate 0.092 mm/s (3.62 mils/s)', ['0.092 mm/s (3.62 mils/s)', 9.2e-5, 'rate', 'si', 3, '0.092 mm/s']),
    'rate 3.62 mils/s (0.092 mm/s)', null],
  // Converted as the engine converts, dividing by the inch: 63/32 in is an
  // exact tie at four decimals and rounds to even, as the engine's own does.
  [marked('a 50.01 mm land', ['50.01 mm', (63 / 32) * IN, 'len', 'si', 2]), 'a 1.9688 in (50.01 mm) land', 'a 50.01 mm (1.9688 in) land'],
  // A tolerance keeps its ± and is rounded in, to within a fiftieth, and to
  // no fewer decimals than the engine's own other figure; a size that may
  // only be larger keeps its one-sided tolerance; a least is rounded up and
  // a most down.
  [marked('groove ±0.001 in (±0.025 mm) wide', ['±0.001 in (±0.025 mm)', 0.001 * IN, 'len', 'imperial', 3, '±0.001 in', undefined, 'tolerance', 3]),
    null, 'groove ±0.025 mm (±0.001 in) wide'],
  [marked('General tolerance ±0.005 in.', ['±0.005 in', 0.005 * IN, 'len', 'imperial', 3, undefined, undefined, 'tolerance']),
    'General tolerance ±0.005 in (±0.127 mm).', 'General tolerance ±0.127 mm (±0.005 in).'],
  [marked('bore Ø1.260 +0.002/−0.000 in', ['1.260 +0.002/−0.000 in', 1.26 * IN, 'len', 'imperial', 3, undefined, 0.002 * IN, 'plus']),
    'bore Ø1.260 +0.002/−0.000 in (32.00 +0.05/−0.00 mm)', 'bore Ø32.00 +0.05/−0.00 mm (1.260 +0.002/−0.000 in)'],
  [marked('at least 0.050 in, within 0.001 in, at least 1/16 in', ['0.050 in', 0.05 * IN, 'len', 'imperial', 3, undefined, undefined, 'least'],
    ['0.001 in', 0.001 * IN, 'len', 'imperial', 3, undefined, undefined, 'most'], ['1/16 in', IN / 16, 'len', 'imperial', 4, undefined, undefined, 'least']),
    'at least 0.050 in (1.27 mm), within 0.001 in (0.025 mm), at least 1/16 in (1.588 mm)',
    'at least 1.27 mm (0.050 in), within 0.025 mm (0.001 in), at least 1.588 mm (1/16 in)'],
  [marked('as-bought bore Ø3.500 ± 0.062 in', ['3.500 ± 0.062 in', 3.5 * IN, 'len', 'imperial', 3, undefined, 0.062 * IN, 'around']),
    'as-bought bore Ø3.500 ± 0.062 in (88.90 ± 1.57 mm)', 'as-bought bore Ø88.90 ± 1.57 mm (3.500 ± 0.062 in)'],
  // A shop note's figure without its unit gets it, and a pair of tolerances
  // is rounded in at both.
  [marked('Break sharp edges 0.010. Seal zone +0.002/-0.000.', ['0.010', 0.01 * IN, 'len', 'imperial', 3, undefined, undefined, 'most'],
    ['+0.002/-0.000', 0.002 * IN, 'len', 'imperial', 3, undefined, 0, 'pair']),
    'Break sharp edges 0.010 in (0.25 mm). Seal zone +0.002/-0.000 in (+0.05/−0.00 mm).',
    'Break sharp edges 0.25 mm (0.010 in). Seal zone +0.05/−0.00 mm (+0.002/-0.000 in).'],
  // One level of brackets, a diameter's sign before the figure in them.
  [marked('the bore (Ø1.375 in)', ['1.375 in', 1.375 * IN, 'len', 'imperial', 3]), 'the bore (Ø1.375 in, 34.92 mm)', 'the bore (Ø34.92 mm, 1.375 in)'],
  [marked('the groove (Ø1.375 in (34.92 mm))', ['1.375 in (34.92 mm)', 1.375 * IN, 'len', 'imperial', 3, '1.375 in', undefined, '', 2]),
    'the groove (Ø1.375 in, 34.92 mm)', 'the groove (Ø34.92 mm, 1.375 in)'],
  // Inside longer bracketed words, the second figure of a pair takes square brackets.
  [marked('a gap (the bore less its 0.0140 in (0.356 mm) fit clearance, then 0.002 in)', ['0.0140 in (0.356 mm)', 0.014 * IN, 'len', 'imperial', 4, '0.0140 in', undefined, '', 3],
    ['0.002 in', 0.002 * IN, 'len', 'imperial', 3]),
    'a gap (the bore less its 0.0140 in [0.356 mm] fit clearance, then 0.002 in [0.05 mm])',
    'a gap (the bore less its 0.356 mm [0.0140 in] fit clearance, then 0.05 mm [0.002 in])'],
  [marked('about 1.81 kg of laminate, finish 32 µin Ra', ['1.81 kg', 1.81, 'mass', 'si', 2], ['32 µin', 32 * IN * 1e-6, 'finish', 'imperial', 0]),
    'about 3.99 lb (1.81 kg) of laminate, finish 32 µin (0.81 µm) Ra', 'about 1.81 kg (3.99 lb) of laminate, finish 0.81 µm (32 µin) Ra'],
  ['A text the engine never marked: 5 in', null, null],
];

test('each marked quantity in the user\'s units first, from its value, the rest as written', () => {
  for (const [text, imperial, si] of TEXTS) {
    for (const [system, want] of [['imperial', imperial], ['si', si]]) {
      setUnitSystem(system, false);
      const out = userText(text);
      assert.equal(out.replaceAll('\u00a0', ' '), want ?? text, system + ': ' + text);
      // A figure the page wrote, or kept as the engine wrote it, never parts
      // from its unit at a line's end.
      if (marksOf(text)?.length) assert.doesNotMatch(out, /\d (in|mm|psi|ksi|MPa|°F|°C|K)\b/, system + ': ' + text);
    }
  }
});

test('a converted figure keeps the step of the one it converts', () => {
  const rows = [['len', 'imperial', 4, 3], ['len', 'imperial', 3, 2], ['len', 'imperial', 1, 0], ['len', 'si', 2, 4],
    ['pressure', 'imperial', 0, 3], ['stress', 'imperial', 0, 0], ['temp', 'si', 0, 0], ['temp', 'imperial', 0, 1], ['area', 'imperial', 5, 3]];
  for (const [kind, from, d, want] of rows) assert.equal(keptDecimals(kind, from, d), want, `${kind} ${from} ${d}`);
});

test('numbers are grouped by threes from five digits on, with a point, in any locale', () => {
  const rows = [[1030, 0, '1030'], [14500, 0, '14,500'], [99999.5, 0, '100,000'], [-12345.678, 1, '-12,345.7'], [1234.5, 1, '1234.5'], [0.5, 2, '0.50'], [NaN, 2, '–']];
  for (const [x, d, text] of rows) assert.equal(fmt(x, d), text, String(x));
});

// Rounded as the engine rounds its own texts, so that one value reads the
// same in an engine sentence and in a figure the page writes: to the nearest
// on the double's exact value, an exact tie to even (the figures are
// Python's Decimal of each double, quantized half to even).
test('numbers round on their exact value, an exact tie to even', () => {
  const rows = [
    [0.125 * IN * 1000, 2, '3.17'], [(9 / 8) * IN * 1000, 2, '28.57'], [0.375 * IN * 1000, 2, '9.52'],
    [0.125, 2, '0.12'], [0.375, 2, '0.38'], [2.5, 0, '2'], [3.5, 0, '4'], [1062.5, 0, '1062'], [-0.125, 2, '-0.12'],
    [1.005, 2, '1.00'], [0.0125, 3, '0.013'], [12345.675, 2, '12,345.67'], [2.675, 2, '2.67'], [0.05, 1, '0.1'],
  ];
  for (const [x, d, text] of rows) assert.equal(fmt(x, d), text, `${x} to ${d}`);
});

// The back end's sentences in the user's units: every length, pressure and
// temperature in the user's unit first and the other beside it, and the one
// grouping rule of every number the page writes. The page's units module
// needs no browser.
import assert from 'node:assert/strict';
import { test } from 'node:test';

globalThis.localStorage = { getItem: () => null, setItem() {} };
const { fmt, inUserUnits, setUnitSystem } = await import('../../ui/frame/units.js');

// [sentence, in inches, in millimetres]; null where it reads as written.
const SENTENCES = [
  ['The tube must be at most 3 m across and 30 m long.', 'The tube must be at most 118 in (3 m) across and 1181 in (30 m) long.', null],
  ['The wall temperature limit must be above 0 K and at most 2000 K.',
    'The wall temperature limit must be above -460 °F (0 K) and at most 3140 °F (2000 K).',
    'The wall temperature limit must be above -273 °C (0 K) and at most 1727 °C (2000 K).'],
  ['The ambient temperature must be between 200 K and 400 K (−73 °C to 127 °C).',
    'The ambient temperature must be between -100 °F and 260 °F (200 K and 400 K, −73 °C to 127 °C).',
    'The ambient temperature must be between −73 °C and 127 °C (200 K to 400 K).'],
  ['MEOP under 1 GPa (145,000 psi), flame temperature 0–6000 K, γ between 1 and 2.',
    'MEOP under 145,000 psi (1 GPa), flame temperature -460 to 10,340 °F (0–6000 K), γ between 1 and 2.',
    'MEOP under 1 GPa (145,000 psi), flame temperature -273 to 5727 °C (0–6000 K), γ between 1 and 2.'],
  ['Corner radii must be between 0.001 and 0.1 in (0.025–2.5 mm).', null, 'Corner radii must be between 0.025 and 2.5 mm (0.001–0.1 in).'],
  ['The bulkhead must be at least 0.5 mm (0.020 in) thick.', 'The bulkhead must be at least 0.020 in (0.5 mm) thick.', null],
  ["the flange must be 1/4 to 1 1/2 in wide; at least 1/8 in wider", null, 'the flange must be 6.35 to 38.1 mm (1/4 to 1 1/2 in) wide; at least 3.18 mm (1/8 in) wider'],
  ['The rating (1030 psi) rests on a check.', null, 'The rating (7.102 MPa, 1030 psi) rests on a check.'],
  ['tube 2.250 × 0.250 in at 150 °F', null, 'tube 57.15 × 6.35 mm (2.250 × 0.250 in) at 66 °C (150 °F)'],
  // Counts, rates and names are not lengths.
  ['Hole pitch at least 4 in a composite; 6 in two rows; 0.01–10 W/(m·K), 100–5000 kg/m³, 5 mm/s, M5x0.8, 10-24, 600 s.', null, null],
];

test('a sentence names the user\'s unit first and the other beside it', () => {
  for (const [text, imperial, si] of SENTENCES) {
    setUnitSystem('imperial', false);
    assert.equal(inUserUnits(text), imperial ?? text);
    setUnitSystem('si', false);
    assert.equal(inUserUnits(text), si ?? text);
  }
});

test('numbers are grouped by threes from five digits on, with a point, in any locale', () => {
  const rows = [[1030, 0, '1030'], [14500, 0, '14,500'], [99999.5, 0, '100,000'], [-12345.678, 1, '-12,345.7'], [1234.5, 1, '1234.5'], [0.5, 2, '0.50'], [NaN, 2, '–']];
  for (const [x, d, text] of rows) assert.equal(fmt(x, d), text, String(x));
});

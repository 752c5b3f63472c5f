// No figure with a unit written as a literal in the page's files stands in
// one system alone: each is followed by its value in the other system in
// brackets, worked out right and no coarser, or is a size's name. The reader
// is checked first on texts planted with the faults it is there to find.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { loneFigures, pageTexts, readable, scriptStrings } from './literal_units.mjs';

// A size is a name, not a quantity to convert (a 75 mm case is a 2.953 in
// tube): a case, tube or motor named by its size ("the 38 and 76 mm cases",
// "1.125 in drawn tube", "from 29 mm to 4.5 in cases"), and a size's label
// alone in its table cell or list entry (the help's table of standard sizes).
const SIZE_AFTER = /^(?:(?:,| and| or| to) [\d.]+(?: (?:mm|in))?)*(?: (?:drawn|extruded|seamless|standard|filament-wound))* (?:case|cases|tube|tubes|motor|motors)\b/;
function sizeName(text, f) {
  const line = text.slice(text.lastIndexOf('\n', f.at) + 1).split('\n')[0];
  return SIZE_AFTER.test(text.slice(f.end)) || line.trim() === f.text;
}

// The figures of a text that name one system alone, less sizes' names.
const faults = (text) => loneFigures(text).filter((f) => !sizeName(text, f)).map((f) => `${f.text}: ${f.why}`);

test('the reader finds a lone figure, a wrong or coarse conversion, and passes over sizes, words and code', () => {
  const rows = [
    ['Blank: 0.005 in.', ['0.005 in: names one system only']],
    ['Blank: 0.005 in (0.13 mm).', []],
    ['a rise of 25 mm (0.98 in)', []],
    ['At 20 °C (68 °F): a proof test', []],
    ['At 20 °C (70 °F): a proof test', ['20 °C: 70 °F is not 68.0000 °F']],
    ['about 25 mm (1 in) apart', ['25 mm: 1 in reads coarser than 25 mm']],
    ['Tg less 28 °C (50 °F)', []],
    ['roughly 400–500 °C (752–932 °F)', []],
    ['roughly 400–500 °C (752 °F)', ['400–500 °C: 752 °F does not give as many figures']],
    ['rated at 360 MPa (52.2 ksi) for carbon', []],
    ['at least 1/16 in (1.6 mm) and ±0.010 in (±0.25 mm)', []],
    ['bored +0.002/−0 in (+0.05/−0 mm)', []],
    ['The patent used 1.0 g/ft² (≈ 10.8 g/m²)', []],
    ['(150 °C (302 °F) for 6061-T6)', []],
    ['a pair side by side (626 psi, 4.316 MPa)', []],
    ['ρ 1000 kg/m³ (62.43 lb/ft³), k 0.30 W/m·K', ['0.30 W/m·K: names one system only']],
    ['above 5.5 in the aft closure', ['5.5 in: names one system only']],
    ['the 38 and 76 mm cases, a 98 mm case, 1.125 in drawn tube', []],
    ['29 mm', []],
    ['<td>4.0 in</td><td>4.000 in extruded tube, turned to 3.858 in</td>', ['3.858 in: names one system only']],
    ['6 in series, 2 in two rows, 3 in each row', []],
    ['M80, 6061-T6, AS568-216 in a groove, 800 tex', []],
  ];
  for (const [text, want] of rows) assert.deepEqual(faults(readable(text)), want, text);
  // Code is not text: comments and regular expressions are passed over, and
  // a template's expressions stand as blanks.
  const strings = scriptStrings([
    "// at 20 °C",
    "/* 5 mm */ const r = /\\d+ mm/g;",
    "const t = 'Blank: 0.005 in.' + `at ${x} mm and 3 mm`;",
  ].join('\n')).map((s) => [s.line, s.text]);
  assert.deepEqual(strings, [[3, 'Blank: 0.005 in.'], [3, 'at   mm and 3 mm']]);
});

test("every literal figure of the page's files names both systems, or is a size", () => {
  const found = [];
  let figures = 0;
  for (const { file, line, text } of pageTexts('ui')) {
    figures += 1;
    for (const f of faults(text)) found.push(`ui/${file}:${line}: ${f}`);
  }
  assert.ok(figures > 100, 'the page read');
  assert.deepEqual(found, []);
});

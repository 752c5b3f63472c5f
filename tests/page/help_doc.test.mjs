// The help document's structure: its sections, its ids, what it may hold,
// and that every "#help-" link of the page's scripts and of the help itself
// names one of its sections.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { HELP_HTML } from '../../ui/help.js';

const UI = path.join(path.dirname(fileURLToPath(import.meta.url)), '../../ui');

// Tags as they stand in the text: [name, attribute text, closing].
function tags(html) {
  return [...html.matchAll(/<(\/?)([a-zA-Z0-9]+)([^>]*)>/g)].map((m) => ({ close: !!m[1], name: m[2].toLowerCase(), attrs: m[3] }));
}

function attrs(text) {
  return Object.fromEntries([...text.matchAll(/([a-zA-Z-]+)="([^"]*)"/g)].map((m) => [m[1], m[2]]));
}

// Headings in order with their id and text.
function headings(html) {
  return [...html.matchAll(/<(h[123])([^>]*)>([\s\S]*?)<\/\1>/g)].map((m) => ({
    level: m[1],
    id: attrs(m[2]).id || null,
    text: m[3],
  }));
}

const SECTIONS = [
  ['help-steps', 'Pages laid out as steps'],
  ['help-composite', 'Filament-wound composite tubes'],
  ['help-bonded', 'Bonded closures'],
  ['help-references', 'Reference designs'],
  ['help-views', 'Side view and 3D'],
  ['help-stress', 'The stress map'],
  ['help-failure', 'Failure prediction'],
  ['help-overlap', 'Liner overlap'],
  ['help-units', 'Units'],
  ['help-tube', 'The tube'],
  ['help-liner', 'The liner'],
  ['help-nozzle-designs', 'Nozzle designs'],
  ['help-epdm', 'EPDM case-bonded liner'],
  ['help-factors', 'Design factors'],
  ['help-loads', 'Motor loads'],
  ['help-rating', 'The rating'],
  ['help-fixes', 'Suggested fixes'],
  ['help-checks', 'The checks'],
  ['help-tube-checks', 'Tube stress'],
  ['help-screws', 'Radial screws and dowel pins'],
  ['help-ring', 'Snap rings'],
  ['help-thread', 'Threaded closures'],
  ['help-well', 'Smoke/delay grain well'],
  ['help-seal', 'O-ring glands'],
  ['help-plate', 'Bulkheads and the nozzle lip'],
  ['help-thrust', 'The thrust ring'],
  ['help-nozzle', 'The nozzle'],
  ['help-graphite', 'Screws and pins never go into graphite'],
  ['help-graphite-fit', 'Graphite fit: groove setback, fillets and clearance'],
  ['help-fit', 'Fitting the case to a Granulon motor'],
  ['help-requests', 'Case requests from Granulon'],
  ['help-heat', 'Heat'],
  ['help-strength', 'Strength against temperature'],
  ['help-proof', 'The proof test'],
  ['help-firings', 'Firings'],
  ['help-export', 'The order package'],
  ['help-bom', 'The bill of materials'],
  ['help-rmp', 'Vezera Motor Parts cases'],
  ['help-link', 'Working with Granulon and Quellbank'],
  ['help-limits', 'What Vessora does not do'],
];

const EPDM_SUBSECTIONS = [
  ['help-epdm-material', 'Material'],
  ['help-epdm-measured', 'Measuring the liner on Quellbank'],
  ['help-epdm-thickness', 'Thickness and zones'],
  ['help-epdm-case-bond', 'Case ↔ EPDM bond'],
  ['help-epdm-prop-bond', 'EPDM ↔ propellant bond'],
  ['help-epdm-thermal', 'Thermal results'],
  ['help-epdm-failure', 'Failure checks'],
];

// The sections that check rows name as their help key.
const CHECK_ROW_KEYS = [
  'help-tube', 'help-composite', 'help-screws', 'help-ring', 'help-thread', 'help-bonded', 'help-plate', 'help-nozzle',
  'help-graphite', 'help-well', 'help-thrust', 'help-seal', 'help-heat', 'help-proof', 'help-epdm',
];

const ids = [...HELP_HTML.matchAll(/\bid="([^"]*)"/g)].map((m) => m[1]);

test('the document: a title, then 40 sections in order, the EPDM one with its 7 subsections', () => {
  const h = headings(HELP_HTML);
  assert.deepEqual(h[0], { level: 'h1', id: null, text: 'Vessora' });
  assert.deepEqual(
    h.filter((x) => x.level === 'h2').map((x) => [x.id, x.text]),
    SECTIONS,
  );
  assert.deepEqual(
    h.filter((x) => x.level === 'h3').map((x) => [x.id, x.text]),
    EPDM_SUBSECTIONS,
  );
  // The subsections sit between the EPDM heading and the next section.
  const order = h.map((x) => x.id);
  const epdm = order.indexOf('help-epdm');
  assert.deepEqual(order.slice(epdm + 1, epdm + 8), EPDM_SUBSECTIONS.map((s) => s[0]));
  assert.equal(order[epdm + 8], 'help-factors');
  // Nothing after the last section's heading but its own body.
  const last = HELP_HTML.slice(HELP_HTML.indexOf('id="help-limits"'));
  assert.equal(headings(last).length, 0);
});

test('ids are unique, all begin "help-" and all sit on headings', () => {
  assert.equal(new Set(ids).size, ids.length);
  for (const id of ids) assert.match(id, /^help-[a-z0-9-]+$/);
  const headed = headings(HELP_HTML).filter((x) => x.id).map((x) => x.id);
  assert.deepEqual([...ids].sort(), [...headed].sort());
});

test('only headings, paragraphs, lists, emphasis, code, sub- and superscripts, own links, three tables and four badges', () => {
  const allowed = new Set(['h1', 'h2', 'h3', 'p', 'ul', 'ol', 'li', 'b', 'strong', 'i', 'em', 'code', 'sub', 'sup', 'a',
    'table', 'thead', 'tbody', 'tr', 'th', 'td', 'span']);
  const all = tags(HELP_HTML);
  for (const t of all) {
    assert.ok(allowed.has(t.name), `<${t.name}> is not allowed`);
    if (t.close) continue;
    const a = attrs(t.attrs);
    for (const name of Object.keys(a)) {
      assert.ok(['id', 'href', 'class'].includes(name), `<${t.name} ${name}=…> is not allowed`);
    }
    // Nothing but attribute pairs: no bare handlers or unquoted values.
    assert.equal(t.attrs.replace(/\s*[a-zA-Z-]+="[^"]*"/g, '').trim(), '', `<${t.name}${t.attrs}>`);
    if (t.name === 'a') assert.match(a.href || '', /^#help-[a-z0-9-]+$/, `outside link ${a.href}`);
  }
  assert.doesNotMatch(HELP_HTML, /<script|<img|<iframe|<style|javascript:|https?:|src=|url\(/i);
  assert.deepEqual(
    all.filter((t) => t.name === 'table' && !t.close).map((t) => attrs(t.attrs).class),
    ['checks', 'checks', 'checks'],
  );
  const badges = [...HELP_HTML.matchAll(/<span class="([^"]*)">([^<]*)<\/span>/g)].map((m) => [m[1], m[2]]);
  assert.deepEqual(badges, [
    ['badge prov prov-literature', 'Literature'],
    ['badge prov prov-measured', 'Measured'],
    ['badge prov prov-user_entered', 'User entered'],
    ['badge prov prov-placeholder', 'PLACEHOLDER'],
  ]);
  // Every tag that opens is closed, in order.
  const stack = [];
  for (const t of all) {
    if (!t.close) stack.push(t.name);
    else assert.equal(stack.pop(), t.name);
  }
  assert.deepEqual(stack, []);
});

test("the help's own cross-links: thirteen, to eleven sections that exist", () => {
  const links = [...HELP_HTML.matchAll(/href="#([^"]*)"/g)].map((m) => m[1]);
  assert.equal(links.length, 13);
  assert.equal(new Set(links).size, 11);
  for (const id of links) assert.ok(ids.includes(id), `#${id} names no section`);
  // Sections reached only by scrolling.
  for (const id of ['help-steps', 'help-references', 'help-views', 'help-overlap', 'help-units', 'help-tube-checks', 'help-limits']) {
    assert.ok(!links.includes(id), `${id} is linked`);
  }
});

test('every key a check row carries is a section', () => {
  for (const id of CHECK_ROW_KEYS) assert.ok(ids.includes(id), id);
});

test('every "#help-" link in the page\'s own files names a section', () => {
  const files = fs.readdirSync(UI, { recursive: true }).filter((f) => /\.(js|html)$/.test(f) && f !== 'help.js');
  assert.ok(files.includes(path.join('views', 'closures.js')));
  for (const f of files) {
    const text = fs.readFileSync(path.join(UI, f), 'utf8');
    for (const m of text.matchAll(/#(help-[a-z0-9-]+)/g)) {
      assert.ok(ids.includes(m[1]), `${f} links #${m[1]}, which names no section`);
    }
  }
});

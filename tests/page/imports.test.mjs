// The page's modules import in one direction only: the entry hands the view
// registry to the frame, and views reach each other's work through the
// frame. A circle of imports would make a module run before one it needs.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const UI = resolve(dirname(fileURLToPath(import.meta.url)), '../../ui');

function modules(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = join(dir, e.name);
    if (e.isDirectory()) return e.name === 'vendor' ? [] : modules(p);
    return e.name.endsWith('.js') ? [p] : [];
  });
}

// The modules a module imports, static and dynamic, by path.
export function importsOf(file, text = readFileSync(file, 'utf8')) {
  const out = new Set();
  const code = text.replace(/\/\*[\s\S]*?\*\//g, '').replace(/^\s*\/\/.*$/gm, '');
  const patterns = [/\bimport\s+(?:[\w*{}\s,$]+\s+from\s+)?['"]([^'"]+)['"]/g, /\bexport\s+[\w*{}\s,$]+\s+from\s+['"]([^'"]+)['"]/g, /\bimport\(\s*['"]([^'"]+)['"]\s*\)/g];
  for (const re of patterns) for (const m of code.matchAll(re)) if (m[1].startsWith('.')) out.add(resolve(dirname(file), m[1]));
  return [...out];
}

// The first circle found, as the modules on it, or null.
export function circle(graph) {
  const state = new Map();
  const path = [];
  const visit = (m) => {
    state.set(m, 'open');
    path.push(m);
    for (const n of graph.get(m) || []) {
      if (state.get(n) === 'open') return [...path.slice(path.indexOf(n)), n];
      if (!state.has(n)) {
        const c = visit(n);
        if (c) return c;
      }
    }
    path.pop();
    state.set(m, 'done');
    return null;
  };
  for (const m of [...graph.keys()].sort()) {
    if (state.has(m)) continue;
    const c = visit(m);
    if (c) return c;
  }
  return null;
}

test('the walk finds a circle where there is one, and none in a line', () => {
  const g = (edges) => new Map(Object.entries(edges));
  assert.deepEqual(circle(g({ a: ['b'], b: ['c'], c: ['a'] })), ['a', 'b', 'c', 'a']);
  assert.equal(circle(g({ a: ['b', 'c'], b: ['c'], c: [] })), null);
  assert.deepEqual(importsOf('/x/a.js', "import { p } from './b.js';\n// import './no.js'\nexport { q } from '../c.js';\nconst m = import('./d.js');"),
    ['/x/b.js', '/c.js', '/x/d.js']);
});

test("the page's modules import with no circle", () => {
  const files = modules(UI);
  const graph = new Map(files.map((f) => [f, importsOf(f)]));
  for (const [f, deps] of graph) for (const d of deps) if (!d.includes('/vendor/')) assert.ok(graph.has(d), relative(UI, f) + ' imports ' + relative(UI, d) + ', which is not there');
  const c = circle(graph);
  assert.equal(c && c.map((f) => relative(UI, f)).join(' → '), null);
});

test('the frame imports no view, and no view another view', () => {
  const views = new Set(readdirSync(join(UI, 'views')).map((n) => join(UI, 'views', n)));
  // A view's own part (the Closures page's nozzle designs) is its own.
  const partOf = new Map([[join(UI, 'views/nozzle-designs.js'), join(UI, 'views/closures.js')]]);
  for (const f of modules(UI)) {
    const name = relative(UI, f);
    for (const d of importsOf(f)) {
      if (!views.has(d)) continue;
      const frame = name.startsWith('frame/') || !name.startsWith('views/') && name !== 'main.js' && name !== 'testing.js';
      assert.ok(!frame, name + ' imports the view ' + relative(UI, d));
      if (name.startsWith('views/') && name !== 'views/index.js') assert.equal(partOf.get(d), f, name + ' imports the view ' + relative(UI, d));
    }
  }
});

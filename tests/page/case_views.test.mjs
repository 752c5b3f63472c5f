// The Design view's case card in Chromium (WebGL in SwiftShader) against the
// page test host: the side view against the answer it draws, the 3-D viewer's
// scene, framing and release of what it made, the stress view's requests,
// colours, tables and controls, the keyboard, and kept pictures.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import {
  PSI, num, q, qu, harness, presetDesign, answerWith, held, calls, loadCase, clean, compare,
} from './harness.mjs';

const { PNG } = createRequire(import.meta.url)('pngjs');

const h = harness('host', { chromium: ['--use-angle=swiftshader', '--enable-unsafe-swiftshader'] });
before(() => h.start());
after(() => h.stop());

const open = (opts = {}) => h.open(opts);

async function mode(page, m) {
  await page.click(`#case-mode button[data-mode="${m}"]`);
}

const info = (page) => page.evaluate(() => vessora.CaseViewer.info());

// The viewer's state once the controls' damping glide has ended.
async function still(page) {
  let last = await info(page);
  for (;;) {
    await page.waitForTimeout(150);
    const now = await info(page);
    if (now.camera.every((c, i) => c === last.camera[i])) return now;
    last = now;
  }
}

// The map of the answer on screen drawn, or its failure shown.
async function mapSettled(page) {
  await page.waitForFunction(() => /^(Solved|No stress map)/.test(document.getElementById('stress-status').textContent), null, { timeout: 60000 });
}

function near(a, b, rel, what) {
  assert.ok(Math.abs(a - b) <= rel * Math.max(Math.abs(b), 1e-12), `${what}: ${a} against ${b}`);
}

// ------------------------------------------------------------------ side view

// What caseSvg draws for an answer, read back from its elements.
function drawn(page, v) {
  return page.evaluate((v) => {
    const svg = vessora.caseSvg(v || vessora.S.answer);
    const pts = (p) => p.getAttribute('points').split(' ').map((xy) => xy.split(',').map(Number));
    return {
      viewBox: svg.getAttribute('viewBox'),
      polys: [...svg.querySelectorAll('polygon')].map((p) => ({ cls: p.getAttribute('class'), pts: pts(p), text: p.getAttribute('points') })),
      circles: [...svg.querySelectorAll('circle')].map((c) => ({ cls: c.getAttribute('class'), cx: +c.getAttribute('cx'), cy: +c.getAttribute('cy'), r: +c.getAttribute('r') })),
      rects: [...svg.querySelectorAll('rect')].map((r) => ({ cls: r.getAttribute('class'), x: +r.getAttribute('x'), w: +r.getAttribute('width') })),
      caption: svg.querySelector('text').textContent,
    };
  }, v);
}

// The side view's scale, as the drawing rule gives it.
function scale(a) {
  const d = a.design;
  const L = d.tube.length;
  const R = d.tube.od / 2;
  const prot = a.aft.layout.carried ? a.aft.layout.carried.protrusion : 0;
  const Ls = L + Math.max(0, prot);
  const H = Math.max(160, Math.min(420, (960 * 2 * R) / Ls + 60));
  const s = Math.min(960 / Ls, (H - 40) / (2 * R));
  return { H, s, x: (z) => 20 + z * s, y: (r) => H / 2 - r * s };
}

const xs = (poly) => poly.pts.map(([x]) => x);

test('side view: the box, the tube, the propellant space, seals, screws, a star grain, a nozzle standing out and the caption', async () => {
  const page = await open();
  for (const key of ['54mm', '98mm', 'loki-38:38/240']) {
    await loadCase(page, key);
    const v = await page.evaluate(() => vessora.S.answer);
    const a = v.analysis;
    const d = a.design;
    const { H, x, y, s } = scale(a);
    const got = await drawn(page);
    assert.equal(got.viewBox, `0 0 1000 ${H}`, key);
    const L = d.tube.length;
    const fl = a.forward.layout;
    const al = a.aft.layout;
    // The propellant space comes first, in the propellant colour without grains.
    const z0 = fl.face + fl.length;
    const z1 = L - al.face - al.length;
    const fmt = (z, r) => `${x(z).toFixed(1)},${y(r).toFixed(1)}`;
    const rb = a.bore_d / 2;
    assert.equal(got.polys[0].cls, 'prop', key);
    assert.equal(got.polys[0].text, [fmt(z0, 0), fmt(z1, 0), fmt(z1, rb), fmt(z0, rb)].join(' '), key);
    // The tube (the first metal polygon) runs from x(0) to x(L).
    const tube = got.polys.find((p) => p.cls === 'metal');
    near(Math.min(...xs(tube)), x(0), 0.002, key + ' tube start');
    near(Math.max(...xs(tube)), x(L), 0.0001, key + ' tube end');
    // One O-ring per seal in each half, centred at its tube position.
    const seals = [...fl.seals.map(([z]) => z), ...al.seals.map(([z]) => L - z)];
    if (al.nozzle_seal && al.nozzle_bore) seals.push(L - al.nozzle_seal[0]);
    const rings = got.circles.filter((c) => c.cls === 'oring');
    assert.equal(rings.length, 2 * seals.length, key);
    assert.deepEqual(rings.slice(0, seals.length).map((c) => c.cx), seals.map((z) => +x(z).toFixed(1)), key);
    for (const c of rings) assert.ok(c.r >= 1.5, key);
    // One rectangle per screw row and half; one per snap ring and half.
    const ends = [a.forward, a.aft];
    const screwRows = ends.filter((e) => e.screws).reduce((n, e) => n + e.layout.rows.length, 0);
    const snapRings = ends.filter((e) => e.ring && e.layout.groove).length;
    assert.equal(got.rects.length, 2 * (screwRows + snapRings), key);
    if (a.forward.screws) near(got.rects[0].w, a.forward.screws.size.d * s, 0.05, key + ' screw width');
    assert.equal(got.caption, `Head end ← ${qu('imperial', 'len', L)} tube · propellant ${qu('imperial', 'len', a.grain_length)} × Ø${qu('imperial', 'len', a.bore_d)} → nozzle end`, key);
  }

  // A star grain from the motor: the port drawn in the panel colour, the
  // grain from its tip radius on top and its core radius below.
  await loadCase(page, '54mm');
  const star = await page.evaluate(() => {
    const v = structuredClone(vessora.S.answer);
    v.analysis.design.grains = [{ od: v.analysis.bore_d, length: 0.1, sections: [{ kind: 'star', length: 0.1, count: 5, start: { core_d: 0.01, tip_d: 0.024 } }] }];
    return v;
  });
  const sg = await drawn(page, star);
  const { x, y } = scale(star.analysis);
  const z0 = star.analysis.forward.layout.face + star.analysis.forward.layout.length;
  const grains = sg.polys.filter((p) => p.cls === 'grain');
  assert.equal(sg.polys[0].cls, 'port');
  assert.equal(grains.length, 2);
  assert.equal(grains[0].text.split(' ')[0], `${x(z0).toFixed(1)},${y(0.012).toFixed(1)}`);
  assert.equal(grains[1].text.split(' ')[0], `${x(z0).toFixed(1)},${y(-0.005).toFixed(1)}`);
  assert.match(sg.caption, / · 1 grain from Granulon \(top: through a star point or fin; bottom: between\) → nozzle end$/);

  // A nozzle standing 50 mm out widens the span: the tube ends short of the right edge.
  const out = await page.evaluate(() => {
    const v = structuredClone(vessora.S.answer);
    v.analysis.aft.layout.carried.protrusion = 0.05;
    return v;
  });
  const og = await drawn(page, out);
  const L = out.analysis.design.tube.length;
  near(Math.max(...xs(og.polys.find((p) => p.cls === 'metal'))), 20 + (L * 960) / (L + 0.05), 0.0001, 'tube end with the nozzle out');

  // The card shows it, with the tube's material and size beside its head.
  const t = star.analysis.design.tube;
  const name = await page.evaluate((k) => vessora.matName(k), t.material);
  assert.equal(await page.evaluate(() => document.getElementById('section-caption').textContent),
    ` ${name} ${qu('imperial', 'len', t.od)} × ${qu('imperial', 'len', t.wall)}`);
  clean(page);
  await page.close();
});

test('growth notes: the growth at the MEOP and at proof, and the extruded-tube note only for a plain 6061-T6 tube', async () => {
  const page = await open();
  await loadCase(page, '54mm');
  const g = await page.evaluate(() => vessora.S.answer.analysis.growth);
  const notes = () => page.evaluate(() => [...document.querySelectorAll('#tube-growth > div')].map((n) => n.textContent));
  const extruded = 'If the tube you buy is extruded (6061-T6511, ASTM B221) rather than drawn, choose 6061-T6511: its Ftu is 38.0\u00a0ksi, not 42.0\u00a0ksi.';
  assert.deepEqual(await notes(), [
    `Diameter growth under pressure (thin wall, closed ends): ${q('imperial', 'len', g[0], 2)}\u00a0in at the MEOP, ${q('imperial', 'len', g[1], 2)}\u00a0in at proof. It matters for a case-bonded grain.`,
    extruded,
  ]);
  await page.selectOption('#tube-material', await page.evaluate(() => [...document.querySelectorAll('#tube-material option')].find((o) => o.value !== '6061-T6').value));
  await page.evaluate(() => vessora.settled());
  assert.equal((await notes()).length, 1);
  clean(page);
  await page.close();
});

// ------------------------------------------------------------------ 3-D

test('3-D: every preset fills its box; sections by material; framing; fifty scenes leave nothing behind; the canvas is drawn', async () => {
  const page = await open();
  await mode(page, '3d');
  const presets = await page.evaluate(() => vessora.S.presets.map((p) => p.key));
  assert.ok(presets.length >= 5);
  for (const key of presets) {
    await loadCase(page, key);
    const a = await page.evaluate(() => vessora.S.answer.analysis);
    const { od, length: L } = a.design.tube;
    const prot = a.aft.layout.carried ? Math.max(0, a.aft.layout.carried.protrusion) : 0;
    const box = (await info(page)).box;
    // A screw's flat outer end touches the OD at its centre only: its rim
    // stands out by about (d/2)² / od.
    const d = Math.max(0, ...[a.forward, a.aft].filter((e) => e.screws).map((e) => e.screws.size.d));
    const slack = (1.01 * (d / 2) ** 2) / od + 1e-6 * od;
    for (const [got, what] of [[-box.min[0], 'x'], [box.max[0], 'x'], [-box.min[1], 'y'], [box.max[1], 'y']]) {
      assert.ok(got >= od / 2 * (1 - 1e-6) && got <= od / 2 + slack, `${key} ${what}: ${got} against ${od / 2}`);
    }
    near(box.max[2], L + prot, 1e-6, `${key} z end`);
    assert.ok(Math.abs(box.min[2]) <= 1e-6 * L, `${key} z start ${box.min[2]}`);
  }

  // Materials to section kinds, by their families in the library: the wound
  // tubes' fibre systems are composite, EPDM and the phenolics insulators, a
  // seal compound rubber; a key the library does not hold is aluminium.
  const kinds = await page.evaluate(() => [null, 'graphite-iso', 'glass-phenolic', 'paper-phenolic', 'epdm', 'cf-wet', 'gf-wet',
    'ss-304', 'steel-4130', 'alloy-steel-a574', 'nitrile-70', '6061-T6', '7075-T6', 'brass-steel'].map((k) => vessora.CaseViewer.sectionKind(k)));
  assert.deepEqual(kinds, ['al', 'graphite', 'phenolic', 'phenolic', 'phenolic', 'composite', 'composite', 'steel', 'steel', 'steel',
    'rubber', 'al', 'al', 'al']);

  // A drag turns the view; a new answer of the same length and OD keeps it;
  // Cutaway frames it again.
  await loadCase(page, '54mm');
  const framed = await info(page);
  const c = await page.locator('#case-3d canvas').boundingBox();
  await page.mouse.move(c.x + c.width / 2, c.y + c.height / 2);
  await page.mouse.down();
  await page.mouse.move(c.x + c.width / 2 + 120, c.y + c.height / 2 + 40, { steps: 6 });
  await page.mouse.up();
  const turned = await still(page);
  assert.notDeepEqual(turned.camera, framed.camera);
  await page.fill('#ld-meop', '900');
  await page.evaluate(() => vessora.settled());
  const kept = await still(page);
  for (let i = 0; i < 3; i++) near(kept.camera[i], turned.camera[i], 1e-9, 'kept');
  await mode(page, 'cut');
  const cut = await info(page);
  for (let i = 0; i < 3; i++) near(cut.camera[i], framed.camera[i], 1e-9, 'reframed');

  // Fifty scenes hold what one holds.
  const one = await info(page);
  const counts = await page.evaluate(() => {
    for (let i = 0; i < 50; i++) vessora.CaseViewer.show(vessora.S.answer.parts, vessora.S.answer.analysis, { cutaway: true, refit: false, discs: vessora.S.answer.discs });
    const i = vessora.CaseViewer.info();
    return [i.geometries, i.textures, i.objects];
  });
  assert.deepEqual(counts, [one.geometries, one.textures, one.objects]);

  // The canvas is drawn: its pixels spread.
  await page.waitForTimeout(300);
  const png = PNG.sync.read(await page.locator('#case-3d').screenshot());
  const seen = new Set();
  for (let i = 0; i < png.data.length; i += 4 * 7) seen.add((png.data[i] >> 4) * 256 + (png.data[i + 1] >> 4) * 16 + (png.data[i + 2] >> 4));
  assert.ok(seen.size > 20, `only ${seen.size} colours in the 3-D view`);
  clean(page);
  await page.close();
});

// ------------------------------------------------------------------ stress

test('colour scale: the stops, red at exactly 1, magenta past it, and a blend in linear light', async () => {
  const page = await open();
  const got = await page.evaluate(() => [0, 0.25, 0.5, 0.75, 0.9, 1, 1 + 1e-9, -1, NaN, 0.6].map((u) => vessora.CaseViewer.shareColour(u)));
  assert.deepEqual(got.slice(0, 9), ['#1f4e9c', '#2ea3d6', '#3cb371', '#f2c94c', '#f28c28', '#d62828', '#c026d3', '#1f4e9c', '#1f4e9c']);
  const lin = (c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
  const srgb = (c) => (c <= 0.0031308 ? 12.92 * c : 1.055 * c ** (1 / 2.4) - 0.055);
  const ch = (hex, i) => parseInt(hex.slice(1 + 2 * i, 3 + 2 * i), 16) / 255;
  const t = (0.6 - 0.5) / 0.25;
  const want = [0, 1, 2].map((i) => Math.round(255 * srgb(lin(ch('#3cb371', i)) * (1 - t) + lin(ch('#f2c94c', i)) * t)));
  const blend = [0, 1, 2].map((i) => Math.round(255 * ch(got[9], i)));
  for (let i = 0; i < 3; i++) assert.ok(Math.abs(blend[i] - want[i]) <= 1, `${got[9]} against ${want}`);
  await page.close();
});

test('stress map: asked once per answer, overtaken answers asked again, shares and lines as the answer says, markers and focus', async () => {
  const page = await open();
  await loadCase(page, '54mm');
  await mode(page, 'stress');
  await mapSettled(page);
  assert.equal(calls(page, 'stress_map').length, 1);
  // Nothing more for the slider, the strengths, the cut, the presets or a
  // trip through the other modes.
  await page.fill('#stress-p', '700');
  await page.selectOption('#stress-temp', 'cold');
  await page.check('#stress-cut');
  await page.click('#stress-at button[data-at="proof"]');
  await mode(page, '3d');
  await mode(page, 'stress');
  await page.waitForTimeout(200);
  assert.equal(calls(page, 'stress_map').length, 1);

  const { map, a } = await page.evaluate(() => ({ map: vessora.S.stress.map, a: vessora.S.answer.analysis }));
  // One marker per hot spot of a field in the map; a row click looks at it.
  const keys = new Set(map.fields.map((f) => f.key));
  const n = map.hot_spots.filter((h) => keys.has(h.field)).length;
  let i = await info(page);
  assert.equal(i.markers, n);
  assert.ok(n > 0);
  await page.click('#hot-table tbody tr:nth-child(1)');
  i = await info(page);
  for (let k = 0; k < 3; k++) near(i.target[k], i.spots[0][k], 1e-9, 'focused');

  // The slider's top, and a custom pressure's shares hot and cold.
  const burst = a.failure.burst_cold.pressure;
  const yieldP = a.failure.yield_cold.pressure;
  const top = 1.2 * Math.max(burst, a.proof.pressure, a.meop);
  assert.equal(await page.evaluate(() => vessora.stress.stressPMax()), top);
  await page.fill('#stress-p', '500');
  const p = (top * 500) / 1000;
  for (const hot of [false, true]) {
    await page.selectOption('#stress-temp', hot ? 'hot' : 'cold');
    const row = await page.evaluate(() => [...document.querySelectorAll('#hot-table tbody tr')].map((tr) => tr.children[5].textContent));
    assert.equal(await page.evaluate(() => document.querySelector('#hot-table thead th:nth-child(6)').textContent), `At ${qu('imperial', 'pressure', p)}`);
    assert.deepEqual(row, map.hot_spots.map((h) => `${num(100 * (hot ? (h.use_meop * p) / map.meop : (h.use_proof * p) / map.proof), 0)}%`));
  }

  // The line under the bar below and at the first-yield and failure pressures.
  const where = (pa) => page.evaluate((pa) => {
    vessora.stress.setStressAt('custom', pa);
    const w = document.getElementById('stress-where');
    return w.hidden ? '' : w.textContent;
  }, pa);
  const lower = (m) => `${m.part.toLowerCase()}: ${m.name.toLowerCase()}`;
  assert.equal(await where(yieldP * (1 - 2e-6)), '');
  assert.equal(await where(yieldP * (1 - 1e-6)), `Past the first yield (${qu('imperial', 'pressure', yieldP)}, ${lower(a.failure.yield_cold)}).`);
  assert.equal(await where(burst * (1 - 2e-6)), `Past the first yield (${qu('imperial', 'pressure', yieldP)}, ${lower(a.failure.yield_cold)}).`);
  assert.equal(await where(burst * (1 - 1e-6)), `Past the predicted failure (${qu('imperial', 'pressure', burst)}, ${lower(a.failure.burst_cold)}). The colours are elastic: they show where the metal has yielded, not the break itself.`);

  // An answer overtaken while its map is worked out: asked again for the newer one.
  const hold = held();
  await answerWith(page, 'stress_map', async () => {
    await hold.promise;
    return map;
  });
  await page.fill('#ld-meop', '950');
  await page.evaluate(() => vessora.settled());
  await page.waitForFunction(() => /Working/.test(document.getElementById('stress-status').textContent));
  const asked = calls(page, 'stress_map').length;
  await page.fill('#ld-meop', '900');
  await page.evaluate(() => vessora.settled());
  hold.release();
  await page.waitForFunction((n) => /^Solved/.test(document.getElementById('stress-status').textContent) && vessora.S.stress && vessora.S.stress.answer === vessora.S.answer, asked);
  const last = calls(page, 'stress_map');
  assert.equal(last.length, asked + 1);
  assert.equal(last.at(-1).args.design.loads.meop, 900 * PSI);
  clean(page);
  await page.close();
});

test('a failed map is held with its answer: asked again only for a newer answer or Try again; a real failure says why', async () => {
  const page = await open();
  await loadCase(page, '54mm');
  await answerWith(page, 'stress_map', () => {
    throw 'The mesher gave up.';
  });
  await mode(page, 'stress');
  await mapSettled(page);
  const status = () => page.evaluate(() => document.getElementById('stress-status').textContent);
  assert.equal(await status(), 'No stress map: The mesher gave up. Try again');
  for (const m of ['side', 'stress', '3d', 'stress']) await mode(page, m);
  await page.evaluate(() => vessora.showView('failure'));
  await page.evaluate(() => vessora.showView('design'));
  await page.waitForTimeout(200);
  assert.equal(calls(page, 'stress_map').length, 1);
  // Try again asks once more; a newer answer once more.
  await page.click('#stress-status button');
  await mapSettled(page);
  assert.equal(calls(page, 'stress_map').length, 2);
  await page.fill('#ld-meop', '950');
  await page.evaluate(() => vessora.settled());
  await mapSettled(page);
  assert.equal(calls(page, 'stress_map').length, 3);
  await page.unroute('**/invoke');

  // The engine's own refusal: a snap-ring groove at the tube's very end.
  const design = await presetDesign(page, 'loki-38:38/240');
  design.forward.retention.edge = 0;
  await page.evaluate(async (d) => {
    vessora.showCase(d, { loads: vessora.S.loads, path: vessora.S.path });
    await vessora.run();
  }, design);
  await page.evaluate(() => vessora.settled());
  await mapSettled(page);
  assert.equal(await status(), "No stress map: The forward closure's snap-ring groove is 0.0000 in (0.000 mm) from the " +
    'tube end, too close to leave the stress map a wall for the ring to bear on: move it at least 0.0010 in (0.025 mm) ' +
    'from the end (Closures → Edge to tube end). Try again');
  clean(page);
  await page.close();
});

test('keyboard: the case modes, the pressure presets and the slider', async () => {
  const page = await open();
  await loadCase(page, '54mm');
  await page.focus('#case-mode button[data-mode="3d"]');
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => vessora.S.caseMode), '3d');
  await page.focus('#case-mode button[data-mode="stress"]');
  await page.keyboard.press('Space');
  assert.equal(await page.evaluate(() => vessora.S.caseMode), 'stress');
  await mapSettled(page);
  await page.focus('#stress-at button[data-at="proof"]');
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => vessora.S.stressAt.kind), 'proof');
  assert.equal(await page.evaluate(() => vessora.S.stressAt.hot), false);
  await page.focus('#stress-p');
  const before = await page.evaluate(() => document.getElementById('stress-p').value);
  await page.keyboard.press('ArrowRight');
  const after = await page.evaluate(() => [vessora.S.stressAt.kind, vessora.S.stressAt.p, document.getElementById('stress-p').value]);
  assert.equal(after[0], 'custom');
  assert.equal(Number(after[2]), Number(before) + 1);
  near(after[1], (await page.evaluate(() => vessora.stress.stressPMax())) * after[2] / 1000, 1e-12, 'slider pressure');
  clean(page);
  await page.close();
});

// ------------------------------------------------------------------ pictures

for (const scheme of ['light', 'dark']) {
  test(`the case card looks as kept (${scheme})`, async () => {
    const page = await open({ scheme });
    await loadCase(page, '54mm');
    await compare(`case-side-${scheme}.png`, await page.locator('#case-card').screenshot());
    await mode(page, '3d');
    await page.waitForTimeout(500);
    await compare(`case-3d-${scheme}.png`, await page.locator('#case-card').screenshot(), 0.03);
    await mode(page, 'cut');
    await page.waitForTimeout(500);
    await compare(`case-cut-${scheme}.png`, await page.locator('#case-card').screenshot(), 0.03);
    clean(page);
    await page.close();
  });
}

// The Heat, Failure and EPDM liner pages in Chromium against the page test
// host (the real dispatcher): the line chart as a table of cases, what each
// page shows against the answer (numbers formatted here from the answer), the
// strength curves and hole stretch against their formulas worked here, the
// keyboard, and kept pictures light and dark.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { PSI, IN, num, q, qu, harness, loadCase, lineWithEpdm, clean, compare } from './harness.mjs';

const h = harness('host');
before(() => h.start());
after(() => h.stop());

// ------------------------------------------------------------------ helpers

const open = (opts = {}) => h.open(opts);

// ------------------------------------------------------------------ the line chart

test('line chart: ticks, flat and single points, zero, gaps, markers, legend and hover', async () => {
  const page = await open();
  const draw = (options, width = 720) => page.evaluate(([options, width]) => {
    const box = vessora.el('div', { class: 'chart-wrap', style: `width: ${width}px` });
    document.getElementById('view-design').prepend(box);
    vessora.lineChart(box, options);
    const svg = box.querySelector(':scope > svg');
    const out = {
      empty: box.childElementCount === 0,
      legend: [...box.querySelectorAll('.legend .legend-item')].map((i) => [i.textContent.trim(), i.querySelector('svg line') ? i.querySelector('svg line').getAttribute('stroke-dasharray') : 'box']),
      yTicks: svg ? [...svg.querySelectorAll('text.tick[text-anchor="end"]')].filter((t) => !t.classList.contains('marker-label') && !t.classList.contains('band-label')).map((t) => t.textContent) : [],
      xTicks: svg ? [...svg.querySelectorAll('text.tick[text-anchor="middle"]')].map((t) => t.textContent) : [],
      paths: svg ? [...svg.querySelectorAll('path.series')].map((p) => p.getAttribute('d')) : [],
      dots: svg ? [...svg.querySelectorAll('circle.dot')].map((c) => [Number(c.getAttribute('cx')), Number(c.getAttribute('r'))]) : [],
      markers: svg ? [...svg.querySelectorAll('text.marker-label')].map((t) => [t.textContent, Number(t.getAttribute('y'))]) : [],
      label: svg ? svg.getAttribute('aria-label') : null,
    };
    box.remove();
    return out;
  }, [options, width]);
  const line = (name, points, more) => ({ name, color: 'var(--series-1)', points, ...more });
  const rows = [
    ['nice ticks with zero kept', { yZero: true, series: [line('a', [[0, 10], [10, 87]])] },
      { yTicks: ['0', '20', '40', '60', '80', '100'], xTicks: ['0', '2', '4', '6', '8', '10'] }],
    ['a range across zero', { series: [line('a', [[0, -3], [1, 12]])] }, { yTicks: ['-5', '0', '5', '10', '15'] }],
    ['a high narrow range', { series: [line('a', [[0, 1200], [1, 1450]])] }, { yTicks: ['1100', '1200', '1300', '1400', '1500'] }],
    ['a flat series: one tick below, one above', { series: [line('a', [[0, 5], [4, 5]])] }, { yTicks: ['4.9', '4.95', '5', '5.05', '5.1'] }],
    ['lows at or above zero give no negative tick', { series: [line('a', [[0, 0.5], [1, 100]])] }, { yTicks: ['0', '25', '50', '75', '100', '125'] }],
    ['yZero reaches zero from above', { yZero: true, series: [line('a', [[0, 50], [1, 60]])] }, { yTicks: ['0', '20', '40', '60', '80'] }],
  ];
  for (const [name, options, want] of rows) {
    const got = await draw(options);
    for (const k of Object.keys(want)) assert.deepEqual(got[k], want[k], name + ': ' + k);
    assert.deepEqual(got.legend, [], name + ': one series has no legend');
  }
  // One point sits at the plot's left edge.
  const one = await draw({ series: [line('a', [[3, 7]], { marks: true })] });
  assert.deepEqual(one.dots, [[64, 5]]);
  // A null y breaks the line; a series of nulls draws nothing; no valid point at all is an empty chart.
  const gap = await draw({ series: [line('a', [[0, 1], [1, 2], [2, null], [3, 2], [4, 1]]), line('b', [[0, null], [1, null]])] });
  assert.equal(gap.paths.length, 1);
  assert.equal((gap.paths[0].match(/M/g) || []).length, 2);
  const none = await draw({ series: [line('a', [[0, null]]), line('b', [])] });
  assert.equal(none.empty, true);
  // Markers: one outside the range left out, two inside on two lines; the legend for two series, a dashed swatch dashed.
  const marked = await draw({
    xLabel: 'X', yLabel: 'Y',
    series: [line('solid', [[0, 1], [10, 2]]), line('dashed', [[0, 2], [10, 3]], { dash: '5 3' })],
    markers: [{ x: 2, label: 'MEOP' }, { x: 20, label: 'far' }, { x: 4, label: 'proof' }],
  });
  assert.deepEqual(marked.markers, [['MEOP', 26], ['proof', 40]]);
  assert.deepEqual(marked.legend, [['solid', 'box'], ['dashed', '5 3']]);
  assert.equal(marked.label, 'Y versus X');
  // A band's label lies inside the plot, within the band when it is wide
  // enough, beside it when the band is a sliver of a long axis.
  const bands = await page.evaluate(() => [[0, 300], [0, 3]].map(([from, to]) => {
    const box = vessora.el('div', { class: 'chart-wrap', style: 'width: 720px' });
    document.getElementById('view-design').prepend(box);
    vessora.lineChart(box, { series: [{ name: 'a', color: 'red', points: [[0, 1], [914, 2]] }], band: { from, to, label: 'exposed' } });
    const band = box.querySelector('rect.band').getBBox();
    const label = box.querySelector('text.band-label').getBBox();
    box.remove();
    return [label.x >= band.x, label.x + label.width <= band.x + band.width];
  }));
  assert.deepEqual(bands, [[true, true], [true, false]]);
  // Hover snaps to the nearest x and names each series' value there.
  const tip = await page.evaluate(async () => {
    const box = vessora.el('div', { class: 'chart-wrap', style: 'width: 720px' });
    document.getElementById('view-design').prepend(box);
    vessora.lineChart(box, {
      xLabel: 'Time (s)', fmtY: (y) => y.toFixed(1),
      series: [{ name: 'hot', color: 'red', points: [[0, 1], [4, 2], [10, 3]] }, { name: 'cold', color: 'blue', points: [[0, 0], [10, 1]] }],
    });
    const r = box.querySelector(':scope > svg').getBoundingClientRect();
    const X = (x) => r.left + ((64 + (x / 10) * (720 - 88)) * r.width) / 720;
    box.querySelector(':scope > svg').dispatchEvent(new MouseEvent('mousemove', { clientX: X(4.6), clientY: r.top + 100, bubbles: true }));
    const t = box.querySelector('.tip');
    const out = [t.hidden, [...t.children].map((d) => d.textContent), box.querySelectorAll('.hover circle').length];
    box.querySelector(':scope > svg').dispatchEvent(new MouseEvent('mouseleave'));
    out.push(t.hidden);
    box.remove();
    return out;
  });
  assert.deepEqual(tip, [false, ['Time (s): 4', ' hot  2.0'], 1, true]);
  clean(page);
  await page.close();
});

// ------------------------------------------------------------------ the Heat page

test('Heat page: the summary from the answer in both unit systems, dots under three stations, the closure tiles, and no heat empties the page', async () => {
  const page = await open();
  for (const sys of ['imperial', 'si']) {
    await page.selectOption('#unit-system', sys);
    await loadCase(page, '54mm');
    await page.click('button.nav[data-view="heat"]');
    const a = await page.evaluate(() => vessora.S.answer.analysis);
    const h = a.heat;
    const source = await page.evaluate((t) => vessora.userText(t), h.source);
    const want = `${source}. Worst station peaks at ${qu(sys, 'temp', h.tube_trace.peak)} ${num(h.tube_trace.peak_t, 1)} s after ignition (burnout at ${num(h.burn_end, 2)} s). ` +
      (h.liner_needed != null ? `A ${qu(sys, 'len', h.liner_needed)} liner would just hold the ${qu(sys, 'temp', h.limit)} limit.` : 'No liner up to 15 mm holds the limit.');
    const shown = await page.evaluate(() => ({
      summary: document.getElementById('heat-summary').firstChild.data,
      notes: [...document.querySelectorAll('#heat-summary > div')].map((d) => [d.className, d.textContent]),
      tiles: [...document.querySelectorAll('#closure-heat .tile')].map((t) => [t.querySelector('.k').textContent, t.querySelector('.v').firstChild.data, t.querySelector('.s').textContent]),
      bar: document.querySelector('#heat-stepbar .nextline').textContent,
      stations: vessora.chartOptions(document.getElementById('heat-stations')).series.map((s) => [s.name, s.points.length, !!s.marks]),
    }));
    assert.equal(shown.summary, want, sys);
    const notes = await page.evaluate((list) => list.map(vessora.userText), h.notes);
    assert.deepEqual(shown.notes, h.notes.map((n, i) => [n.includes('chars through') ? 'warn small' : 'small', notes[i]]), sys);
    const behind = (end) => `behind ${qu(sys, 'len', a.design[end].insulation.thickness)} paper phenolic (xx)`;
    assert.deepEqual(shown.tiles, [
      ['Forward closure peak', q(sys, 'temp', h.forward.peak), behind('forward')],
      ['Aft closure peak', q(sys, 'temp', h.aft.peak), behind('aft')],
    ], sys);
    assert.equal(shown.bar, `The wall's hottest station peaks at ${qu(sys, 'temp', h.tube_trace.peak)}; its limit is ${qu(sys, 'temp', h.limit)}.`);
    assert.deepEqual(shown.stations, [['Wall peak', h.stations.length, false], ['Outside surface peak', h.stations.length, false], ['Limit', 2, false]]);
  }
  // Two stations show as dots; a closure without insulation is a bare face.
  const few = await page.evaluate(() => {
    const v = structuredClone(vessora.S.answer);
    v.analysis.heat.stations = v.analysis.heat.stations.slice(0, 2);
    v.analysis.design.aft.insulation = null;
    v.analysis.heat.liner_needed = null;
    vessora.S.answer = v;
    vessora.heat.renderHeat();
    return {
      dots: document.querySelectorAll('#heat-stations svg circle.dot').length,
      paths: document.querySelectorAll('#heat-stations svg path.series').length,
      aft: document.querySelectorAll('#closure-heat .tile .s')[1].textContent,
      none: document.getElementById('heat-summary').firstChild.data.split('). ')[1],
    };
  });
  // No liner holds: the most the search tries in this bore, a fifth of it.
  const tube = await page.evaluate(() => vessora.S.answer.analysis.design.tube);
  assert.ok(0.2 * (tube.od - 2 * tube.wall) < 0.015);
  assert.deepEqual(few, { dots: 4, paths: 1, aft: 'bare face', none: `No liner up to ${qu('si', 'len', 0.2 * (tube.od - 2 * tube.wall))} holds the limit.` });
  // Without a heat result the summary says so and nothing of the earlier answer stays.
  const none = await page.evaluate(() => {
    const v = structuredClone(vessora.S.answer);
    v.analysis.heat = null;
    vessora.S.answer = v;
    vessora.heat.renderHeat();
    return [document.getElementById('heat-summary').textContent,
      ...['heat-stations', 'heat-trace', 'strength-note', 'strength-chart', 'strength-sources', 'closure-heat', 'closure-trace'].map((id) => document.getElementById(id).childElementCount),
      document.querySelector('#heat-stepbar .step-sum').textContent];
  });
  assert.deepEqual(none, ['No heat analysis: check the loads.', 0, 0, 0, 0, 0, 0, 0, 'No heat analysis: check the loads']);
  clean(page);
  await page.close();
});

test('Heat page: a wound tube\'s strength curves follow the resin\'s glass transition; a resin Tg at 24 °C gives an empty chart', async () => {
  const page = await open();
  await page.selectOption('#unit-system', 'si');
  await loadCase(page, '54mm');
  await page.click('button.nav[data-view="heat"]');
  const wound = (tg) => page.evaluate((tg) => {
    const v = structuredClone(vessora.S.answer);
    v.analysis.design.tube.material = 'cf-wet';
    v.analysis.design.tube.winding = { tg_c: tg };
    vessora.S.answer = v;
    vessora.heat.renderHeat();
    const options = vessora.chartOptions(document.getElementById('strength-chart'));
    return { series: options ? options.series : null, note: document.getElementById('strength-note').textContent, svg: !!document.querySelector('#strength-chart svg') };
  }, tg);
  const tg = 121;
  const got = await wound(tg);
  assert.deepEqual(got.series.map((s) => s.name), ['Fibre-dominated (Xt, E1)', 'Matrix-dominated (Yt, S12, bearing, weep)']);
  const step = (tg - 24) / 40;
  assert.equal(got.series[0].points.length, 41);
  for (const k of [0, 10, 20, 33, 40]) {
    const t = 24 + k * step;
    const [fx, fy] = got.series[0].points[k];
    const [mx, my] = got.series[1].points[k];
    assert.ok(Math.abs(fx - t) < 1e-9 && Math.abs(mx - t) < 1e-9, `temperature at ${k}`);
    assert.ok(Math.abs(fy - 100 * (1 - 0.15 * (t - 24) / (tg - 24))) < 1e-9, `fibre at ${t}`);
    assert.ok(Math.abs(my - 100 * Math.sqrt((tg - t) / (tg - 24))) < 1e-9, `matrix at ${t}`);
  }
  assert.ok(got.note.startsWith('Carbon/epoxy (wet filament-wound) in a resin of Tg 121\u00a0°C. Matrix-dominated strength falls as'), got.note);
  const cold = await wound(24);
  assert.deepEqual([cold.series.map((s) => s.points.length), cold.svg], [[0, 0], false]);
  await page.selectOption('#unit-system', 'imperial');
  clean(page);
  await page.close();
});

// ------------------------------------------------------------------ the Failure page

// The modes as the page ranks them, here from the answer.
function ranked(f, hot) {
  const p = (m, s) => m[s + (hot ? '_hot' : '_cold')];
  const rank = (m) => p(m, 'break') ?? p(m, 'yield') ?? Infinity;
  return f.modes.map((m, i) => [rank(m), i, m]).sort((x, y) => x[0] - y[0] || x[1] - y[1]).map((x) => x[2]);
}
const short = (part) => part.replace('Forward closure', 'Fwd').replace('Aft closure', 'Aft');

test('Failure page: verdict, tiles, the ladder in rank order with its marks, show all, and the table\'s factor names', async () => {
  const page = await open();
  await loadCase(page, '54mm');
  await page.click('button.nav[data-view="failure"]');
  const sys = 'imperial';
  const a = await page.evaluate(() => vessora.S.answer.analysis);
  const f = a.failure;
  const b = f.burst_cold;
  const modes = ranked(f, false);
  const next = modes.find((m) => !m.leak && m.key !== b.key && m.break_cold != null && !(m.name === b.name && Math.abs(m.break_cold - b.pressure) <= 1));
  const pct = 100 * (next.break_cold / b.pressure - 1);
  const shown = await page.evaluate(() => ({
    head: document.querySelector('#fail-verdict .fail-head').textContent,
    next: [...document.querySelectorAll('#fail-verdict > .muted')].map((d) => d.textContent),
    tiles: [...document.querySelectorAll('#fail-tiles .tile')].map((t) => [t.querySelector('.k').textContent, t.querySelector('.v').firstChild.data, t.querySelector('.s') ? t.querySelector('.s').textContent : '', t.className]),
    labels: [...document.querySelectorAll('#fail-ladder .fl-label')].map((t) => [t.textContent, t.getAttribute('class')]),
    values: [...document.querySelectorAll('#fail-ladder .fl-value')].map((t) => t.textContent),
    chevrons: [...document.querySelectorAll('#fail-ladder .fl-rowg')].map((g) => !!g.querySelector('.fl-chevron')),
    more: document.querySelector('#fail-ladder button').textContent,
    hotDisabled: document.querySelector('#fail-temp [data-t="hot"]').disabled,
  }));
  assert.equal(shown.head, `Most likely to fail first: ${b.part.toLowerCase()}, ${b.name.toLowerCase()}, at about ${qu(sys, 'pressure', b.pressure)} (${num(b.pressure / a.meop, 1)}× the motor's MEOP, cold).`);
  assert.equal(shown.next[0], `Next: ${next.part.toLowerCase()}, ${next.name.toLowerCase()}, at ${qu(sys, 'pressure', next.break_cold)} (${num(pct, 0)}% higher).` +
    (pct < 5 ? ' Close behind: either could go first.' : ''));
  const g = f.governs;
  const y = f.yield_cold;
  const proof = a.proof.pressure;
  assert.deepEqual(shown.tiles, [
    ['Predicted failure', q(sys, 'pressure', b.pressure), `${short(b.part)}: ${b.name}`, 'tile fail-bad'],
    ['Rated', q(sys, 'pressure', a.rating.meop), `${short(g.part)}: ${g.name} (${g.stage}) at ${qu(sys, 'temp', g.rating_t)} ÷ ${num(g.factor, 2)}; unverified`, 'tile unverified'],
    ['First yield', q(sys, 'pressure', y.pressure), `${short(y.part)}: ${y.name}`, 'tile'],
    ['Failure ÷ MEOP', num(b.pressure / a.meop, 2) + '×', `MEOP ${qu(sys, 'pressure', a.meop)}`, 'tile'],
    ['Failure ÷ proof', num(b.pressure / proof, 2) + '×', `proof ${qu(sys, 'pressure', proof)}`, 'tile'],
    ['First yield ÷ proof', num(y.pressure / proof, 2) + '×', y.pressure < proof ? 'the proof would yield it' : 'no yield at proof', 'tile'],
    ['Hot failure', q(sys, 'pressure', f.burst_hot.pressure), 'hottest while under pressure', 'tile'],
  ]);
  // The lowest 12 in rank order; the rated row marked, the first failure bold.
  const top = modes.slice(0, 12);
  assert.deepEqual(shown.labels.map((l) => l[0]), top.map((m) => (m.sets_rating ? '▶ sets rated · ' : '') + (m.unverified && m.unverified.length ? '⚠ ' : '') + `${short(m.part)}: ${m.name}`));
  assert.deepEqual(shown.labels.map((l) => l[1]), top.map((m) => 'fl-label' + (m.key === b.key && !m.leak ? ' first' : '') + (m.sets_rating ? ' rated' : '')));
  assert.deepEqual(shown.values, top.map((m) => m.break_cold != null ? q(sys, 'pressure', m.break_cold) : m.yield_cold != null ? q(sys, 'pressure', m.yield_cold) + ' yields' : '–'));
  // A chevron wherever the row's pressure lies past the scale's top.
  const ref = Math.max(b.pressure, proof, a.meop) * 1.4;
  const mag = 10 ** Math.floor(Math.log10(ref));
  const xMax = [1, 1.5, 2, 2.5, 3, 4, 5, 6, 8, 10].map((k) => k * mag).find((v) => v >= ref);
  assert.deepEqual(shown.chevrons, top.map((m) => (m.break_cold ?? m.yield_cold) > xMax));
  assert.ok(shown.chevrons.some(Boolean) && !shown.chevrons.every(Boolean));
  assert.equal(shown.more, `Show all ${f.modes.length}`);
  assert.equal(shown.hotDisabled, false);

  // Thirteen modes: twelve rows, then all thirteen.
  const thirteen = await page.evaluate(async () => {
    const v = structuredClone(vessora.S.answer);
    v.analysis.failure.modes = v.analysis.failure.modes.slice(0, 13);
    vessora.S.answer = v;
    vessora.S.failAll = false;
    vessora.failure.renderFailure();
    const rows = () => [document.querySelectorAll('#fail-ladder .fl-rowg').length, document.querySelector('#fail-ladder button').textContent];
    const before = rows();
    document.querySelector('#fail-ladder button').click();
    const after = rows();
    document.querySelector('#fail-ladder button').click();
    return [before, after];
  });
  assert.deepEqual(thirteen, [[12, 'Show all 13'], [13, 'Show the first 12']]);

  // The twin at the other end is skipped for "Next"; a hot case without heat is cold only.
  const twin = await page.evaluate(() => {
    const v = structuredClone(vessora.S.answer);
    const f = v.analysis.failure;
    const twin = f.modes.find((m) => m.key !== f.burst_cold.key && m.name === f.burst_cold.name);
    twin.break_cold = f.burst_cold.pressure + 0.5;
    f.hot = null;
    vessora.S.failHot = true;
    vessora.S.answer = v;
    vessora.failure.renderFailure();
    return [document.querySelectorAll('#fail-verdict > .muted')[0].textContent, document.querySelector('#fail-temp [data-t="hot"]').disabled,
      document.querySelector('#fail-temp [data-t="cold"]').getAttribute('aria-selected'), vessora.S.failHot];
  });
  assert.ok(!twin[0].includes(next.name.toLowerCase() + ', at ' + qu(sys, 'pressure', b.pressure + 0.5)), twin[0]);
  assert.deepEqual(twin.slice(1), [true, 'true', false]);

  // The table: a row per mode in rank order, and each stage's factor named.
  await loadCase(page, '54mm');
  const table = await page.evaluate(async () => {
    for (const d of document.querySelectorAll('#fail-table details')) d.open = true;
    await new Promise((done) => setTimeout(done, 50));
    return [...document.querySelectorAll('#fail-table details')].map((d) => [
    d.querySelector('summary .ft-name').textContent,
    [...d.querySelectorAll('.ft-body > .ft-fails')].map((x) => x.textContent),
    ]);
  });
  assert.equal(table.length, f.modes.length);
  const factorName = (st, label) => label === 'Yield' && Math.abs(st.factor - f.df_y) <= 1e-9 ? 'yield factor'
    : Math.abs(st.factor - f.df_u) <= 1e-9 ? 'ultimate factor' : st.factor === 1 ? 'no factor' : 'factor';
  const names = new Set();
  modes.forEach((m, i) => {
    assert.ok(table[i][0].startsWith(`${short(m.part)}: ${m.name} `), table[i][0]);
    const stages = [['Yield', m.yield_stage], [m.leak ? 'Seal limit' : 'Break', m.break_stage]].filter((s) => s[1]);
    assert.deepEqual(table[i][1], stages.map(([label, st]) => {
      names.add(factorName(st, label));
      return `Fails at ${qu(sys, 'pressure', st.cold)} cold · ${st.hot != null ? qu(sys, 'pressure', st.hot) + ' hot' : 'no hot case'} · ` +
        `${qu(sys, 'pressure', st.at_rating_t)} at ${qu(sys, 'temp', f.rate_t.tube)} ÷ ${num(st.factor, 2)} (${factorName(st, label)}) = allowable ${qu(sys, 'pressure', st.allowable)}`;
    }), m.key);
  });
  assert.ok(names.has('yield factor') && names.has('ultimate factor'), [...names].join());
  // An opened row stays open, its body drawn, when the next answer comes.
  const kept = await page.evaluate(async () => {
    await vessora.run();
    await new Promise((done) => setTimeout(done, 50));
    return [document.querySelectorAll('#fail-table details[open]').length, document.querySelectorAll('#fail-table .ft-body').length];
  });
  assert.deepEqual(kept, [f.modes.length, f.modes.length]);
  // A note that is a sentence of its own reads on inside the verdict's sentence.
  const rests = await page.evaluate(() => {
    const v = structuredClone(vessora.S.answer);
    v.analysis.failure.rated_unverified = ["The tube's product form (drawn or extruded) is not known: each strength is the lower of the drawn and extruded values.", 'Theta alloy: no source'];
    v.analysis.failure.burst_unverified = ["The tube's product form (drawn or extruded) is not known."];
    vessora.S.answer = v;
    vessora.failure.renderFailure();
    return [...document.querySelectorAll('#fail-verdict > .warn.small')].map((d) => d.textContent).filter((t) => t.includes('rests on'));
  });
  assert.deepEqual(rests, [
    "The rating is not a verified number: it rests on the tube's product form (drawn or extruded) is not known: each strength is the lower of the drawn and extruded values; Theta alloy: no source.",
    "The predicted failure rests on the tube's product form (drawn or extruded) is not known.",
  ]);
  clean(page);
  await page.close();
});

test('Failure page: Enter or Space on a ladder row shows the stress at that pressure, held to the slider\'s top', async () => {
  const page = await open();
  await loadCase(page, '54mm');
  await page.click('button.nav[data-view="failure"]');
  const pMax = await page.evaluate(() => vessora.stress.stressPMax());
  const f = await page.evaluate(() => vessora.S.answer.analysis.failure);
  const modes = ranked(f, false);
  const at = (row) => modes[row].break_cold ?? modes[row].yield_cold;
  // The twelfth row fails above the slider's top, the first below it.
  assert.ok(at(0) < pMax && at(11) > pMax);
  for (const [row, key] of [[0, 'Enter'], [11, ' ']]) {
    await page.evaluate(() => vessora.showView('failure'));
    await page.locator('#fail-ladder .fl-rowg').nth(row).focus();
    await page.keyboard.press(key === ' ' ? 'Space' : key);
    assert.deepEqual(await page.evaluate(() => [vessora.currentView(), vessora.S.caseMode, vessora.S.stressAt]),
      ['design', 'stress', { kind: 'custom', p: Math.min(at(row), pMax), hot: false }], key);
  }
  clean(page);
  await page.close();
});

test('Failure page: the ramp merges the two ends\' equal rows and keeps the first six; the hole stretch against the Ramberg–Osgood set', async () => {
  const page = await open();
  await loadCase(page, '54mm');
  await page.click('button.nav[data-view="failure"]');
  const ramp = await page.evaluate(() => {
    const v = structuredClone(vessora.S.answer);
    const f = v.analysis.failure;
    const twin = f.ramp.find((r) => r.key === 'aft.screw.shear');
    twin.used = f.ramp.find((r) => r.key === 'fwd.screw.shear').used.slice();
    f.ramp.find((r) => r.key === 'fwd.plate').used[40] = 1.6;
    vessora.S.answer = v;
    vessora.failure.renderFailure();
    return vessora.chartOptions(document.getElementById('fail-ramp'));
  });
  const f = await page.evaluate(() => vessora.S.answer.analysis.failure);
  const rows = f.ramp.filter((r) => r.key !== 'aft.screw.shear');
  const coldBreak = (r) => f.modes.find((m) => m.key === r.key).break_cold ?? Infinity;
  const firstSix = rows.map((r, i) => [coldBreak(r), i, r]).sort((x, y) => x[0] - y[0] || x[1] - y[1]).slice(0, 6).map((x) => x[2]);
  assert.deepEqual(ramp.series.map((s) => s.name), [...firstSix.map((r) => (r.key === 'fwd.screw.shear' ? 'Fwd & aft' : short(f.modes.find((m) => m.key === r.key).part)) + ': ' + r.name), 'Failure (100%)']);
  const plate = ramp.series.find((s) => s.name === 'Fwd: Bulkhead bending');
  assert.equal(plate.points[40][1], null, 'a share above 150% is a gap');
  assert.deepEqual(ramp.series.at(-1).points, [[0, 100], [f.ramp_p.at(-1) / PSI, 100]]);
  assert.deepEqual(ramp.markers.map((m) => m.label), ['MEOP', 'proof', 'failure']);

  // A bearing row whose set passes 2% of the hole at bearing yield and the
  // elongation at bearing ultimate, and a row with no Ramberg–Osgood exponent.
  const hole = { end: 'forward', row: 1, hole_d: 0.005, along_per_pa: 1e-11, bearing_per_pa: 50, fbry: 250e6, fbru: 500e6, ro_n: 15, elongation: 0.1 };
  const plain = { ...hole, end: 'aft', ro_n: 0 };
  const holes = await page.evaluate((holes) => {
    vessora.S.stress = { answer: vessora.S.answer, map: { holes } };
    vessora.failure.renderFailureHoles();
    return { options: vessora.chartOptions(document.getElementById('fail-holes')), notes: [...document.querySelectorAll('#fail-holes-note > div')].map((d) => d.textContent) };
  }, [hole, plain]);
  assert.deepEqual(holes.options.series.map((s) => s.name), ['Fwd row 1, under pressure', 'Fwd row 1, left after', 'Aft row 1, under pressure']);
  const pEnd = hole.fbru / hole.bearing_per_pa;
  const left = holes.options.series[1].points;
  assert.equal(left.length, 49);
  const near = (x, y, what) => assert.ok(Math.abs(x - y) <= 1e-9 * Math.max(1, Math.abs(y)), `${what}: ${x} against ${y}`);
  near(left[24][0], pEnd / 2 / PSI, 'bearing yield pressure');
  near(left[24][1], (0.02 * hole.hole_d) / IN, '2% of the hole at bearing yield');
  near(left[48][1], (hole.elongation * hole.hole_d) / IN, 'the elongation at bearing ultimate');
  near(left[12][1], (0.02 * hole.hole_d * 0.5 ** hole.ro_n) / IN, 'Ramberg–Osgood below yield');
  near(holes.options.series[0].points[48][1], (hole.along_per_pa * pEnd + hole.elongation * hole.hole_d) / IN, 'stretch under pressure');
  const straight = holes.options.series[2].points;
  near(straight[48][1], (plain.along_per_pa * pEnd) / IN, 'an elastic row');
  near(straight[24][1] * 2, straight[48][1], 'an elastic row is straight');
  assert.ok(holes.notes[0].startsWith(`Fwd row 1 (Ø${q('imperial', 'len', hole.hole_d)}): fails at about ${qu('imperial', 'pressure', pEnd)} (the hole tears in bearing). At proof it stretches `), holes.notes[0]);
  // An elastic row keeps no set after proof: it says none, not 0.00000 in.
  assert.match(holes.notes[1], /under pressure and keeps none; just before it fails, /);
  assert.equal(holes.notes.length, 3);

  // A wound tube has no map.
  const wound = await page.evaluate(() => {
    const v = structuredClone(vessora.S.answer);
    v.analysis.design.tube.winding = { tg_c: 120 };
    vessora.S.answer = v;
    vessora.failure.renderFailureHoles();
    return [document.getElementById('fail-holes').textContent, document.getElementById('fail-holes-note').childElementCount];
  });
  assert.deepEqual(wound, ['Not mapped for a wound tube.', 0]);
  clean(page);
  await page.close();
});

test('kept pictures: the Heat and Failure pages, light and dark', async () => {
  for (const scheme of ['light', 'dark']) {
    const page = await open({ scheme });
    await loadCase(page, '54mm');
    for (const view of ['heat', 'failure']) {
      await page.click(`button.nav[data-view="${view}"]`);
      // The Failure page's hole stretch is drawn once its stress map is in.
      if (view === 'failure') await page.waitForFunction(() => vessora.S.stress && vessora.S.stress.answer === vessora.S.answer, null, { timeout: 60000 });
      await page.evaluate(() => document.activeElement && document.activeElement.blur());
      await compare(`${view}-page-${scheme}.png`, await page.screenshot(), 0.01);
    }
    clean(page);
    await page.close();
  }
});

// ------------------------------------------------------------------ the EPDM liner page

// The 98 mm preset with the default EPDM liner, stations 2 mm apart and an
// EPDM-insulated forward closure.
async function loadEpdmCase(page) {
  await loadCase(page, '98mm');
  await page.evaluate(async () => {
    const defs = await vessora.invoke('epdm_defaults', {});
    vessora.S.design.liner.material = 'epdm';
    vessora.S.design.liner.epdm = structuredClone(defs.liner);
    vessora.S.design.liner.epdm.settings.station_spacing = 0.002;
    if (vessora.S.design.forward.insulation) vessora.S.design.forward.insulation.material = 'epdm';
    await vessora.run();
  });
  await page.evaluate(() => vessora.settled());
}

const epdmState = (page) => page.evaluate(() => ({
  nav: !document.querySelector('button.nav[data-view="epdm"]').hidden,
  view: vessora.currentView(),
  current: [...document.querySelectorAll('#epdm-stepbar .stepchip')].map((c, i) => [i, c.classList.contains('current'), c.getAttribute('aria-current')]).filter((c) => c[1] || c[2]),
}));

// A field of the page by its label's first text.
function field(page, label, tag = 'input') {
  return page.locator('#epdm-body label', { hasText: label }).locator(tag).first();
}

async function chip(page, n) {
  await page.locator('#epdm-stepbar .stepchip').nth(n).focus();
  await page.keyboard.press('Enter');
}

test('EPDM page: the navigation, the chips from the keyboard, presets and rate models, badges, stock, measurements, form and bond method, and a focused field kept', async () => {
  const page = await open();
  await page.selectOption('#unit-system', 'si');
  await loadCase(page, '54mm');
  assert.deepEqual(await epdmState(page), { nav: false, view: 'design', current: [] });
  await loadEpdmCase(page);
  assert.equal((await epdmState(page)).nav, true);
  assert.equal(await page.evaluate(() => document.getElementById('liner-epdm-note').textContent),
    'EPDM is always case-bonded: bonded to the case, with the grain cast and bonded to it. Set up the EPDM liner.');
  await page.click('#liner-epdm-note a');
  assert.deepEqual(await epdmState(page), { nav: true, view: 'epdm', current: [[0, true, 'step']] });
  await chip(page, 1);
  assert.deepEqual(await epdmState(page), { nav: true, view: 'epdm', current: [[1, true, 'step']] });
  await chip(page, 0);
  const defs = await page.evaluate(() => vessora.invoke('epdm_defaults', {}));
  const E = () => page.evaluate(() => structuredClone(vessora.S.design.liner.epdm));

  // A preset replaces the material whole.
  await field(page, 'Preset', 'select').selectOption('commercial_unknown');
  assert.deepEqual((await E()).material, defs.presets.find((p) => p[0] === 'commercial_unknown')[1]);
  await field(page, 'Preset', 'select').selectOption('kevlar_epdm');
  const kevlar = defs.presets.find((p) => p[0] === 'kevlar_epdm')[1];
  assert.deepEqual((await E()).material, kevlar);

  // Rate models: one rate to by zone keeps that rate; none to one rate starts at 0.092 mm/s typed in.
  const model = () => field(page, 'Rate model', 'select');
  await model().selectOption('by_zone');
  assert.deepEqual((await E()).material.rate, { kind: 'by_zone', rates: [{ zone: 'case_wall', rate: kevlar.rate.rate }] });
  await model().selectOption('none');
  await model().selectOption('constant');
  assert.deepEqual((await E()).material.rate, { kind: 'constant', rate: { value: 9.2e-5, provenance: { kind: 'user_entered', note: '' } } });
  assert.equal(await field(page, 'Affected rate').inputValue(), '0.092');

  // The five badges' tooltips.
  const badges = await page.evaluate(() => {
    const m = vessora.S.design.liner.epdm.material;
    m.k.provenance = { kind: 'literature', source_id: 'S4', conditions: 'char motor' };
    m.density.provenance = { kind: 'measured', test_ids: ['QB-1', 'QB-2'] };
    m.cp.provenance = { kind: 'user_entered', note: 'datasheet' };
    m.t_pyro_c.provenance = { kind: 'linked', source: 'Granulon case loads' };
    m.rate.rate.provenance = { kind: 'placeholder', note: 'guess' };
    vessora.epdm.renderEpdm(true);
    return [...document.querySelectorAll('#epdm-body .badge.prov')].map((b) => [b.className, b.textContent, b.title]);
  });
  assert.deepEqual(badges.slice(0, 5), [
    ['badge prov prov-literature', 'Literature', 'S4: char motor'],
    ['badge prov prov-measured', 'Measured', 'Measured, Quellbank tests QB-1, QB-2'],
    ['badge prov prov-user_entered', 'User entered', 'Typed in: datasheet'],
    ['badge prov prov-linked', 'Linked', 'Linked: Granulon case loads. Refreshed from Granulon on every run until you type a value.'],
    ['badge prov prov-placeholder', 'PLACEHOLDER', 'PLACEHOLDER: a Vessora engineering-judgement default, not a literature value. guess'],
  ]);

  // Adding and removing a measurement.
  await page.click('#epdm-body button:has-text("Add a measurement")');
  assert.deepEqual((await E()).measurements, [{ test_id: '', x: 0, zone: null, pre: 0, post_virgin: 0, post_char: null, t_exp: null }]);
  await page.locator('.epdm-measurements input').nth(1).fill('25');
  await page.locator('.epdm-measurements input').nth(1).press('Tab');
  assert.equal((await E()).measurements[0].x, 25 / 1000);
  await page.click('#epdm-body button:has-text("Remove")');
  assert.deepEqual((await E()).measurements, []);

  // Stock typed as "1.5, x, 0, 3" keeps 1.5 and 3 (mm).
  await chip(page, 1);
  const stock = field(page, 'Stock sheets');
  await stock.fill('1.5, x, 0, 3');
  await stock.press('Tab');
  assert.deepEqual((await E()).stock, [1.5 / 1000, 3 / 1000]);

  // The form and the case bond's method move together; each keeps its own cure or seam.
  await field(page, 'Form', 'select').selectOption('vulcanized_in_place');
  let e = await E();
  assert.deepEqual([e.form, e.case_bond.method], [{ kind: 'vulcanized_in_place', cure: null }, { kind: 'vulcanize_in_place', bonding_agent: '' }]);
  await page.locator('#epdm-body label', { hasText: 'Cure recorded' }).locator('input').check();
  assert.deepEqual((await E()).form.cure, { temp_c: 150, hours: 1, pressure_kpa: null });
  await chip(page, 2);
  await page.click('#epdm-body button:has-text("A. Vulcanise in place")');
  assert.deepEqual((await E()).form, { kind: 'vulcanized_in_place', cure: { temp_c: 150, hours: 1, pressure_kpa: null } });
  await page.click('#epdm-body button:has-text("B. Pre-cured sheet + adhesive")');
  e = await E();
  assert.deepEqual([e.form, e.case_bond.method], [{ kind: 'pre_cured_sheet', seam: 'scarf_joint' },
    { kind: 'adhesive_bonded', family: { kind: 'flexible_epoxy' }, product: '', epdm_side_prep: [{ kind: 'solvent_wipe' }, { kind: 'abrade' }] }]);

  // The recommended case preparations: an aluminium tube's, then a wound one's.
  const recommended = (winding) => page.evaluate((winding) => {
    const tube = vessora.S.design.tube;
    const was = tube.winding;
    if (winding) tube.winding = winding;
    vessora.epdm.renderEpdm(true);
    const labels = document.querySelector('#epdm-body .prep-list').querySelectorAll('label');
    const out = [...labels].filter((l) => l.textContent.includes('✓')).map((l) => l.textContent.replace(' ✓ recommended', '').trim());
    tube.winding = was;
    vessora.epdm.renderEpdm(true);
    return out;
  }, winding);
  assert.deepEqual(await recommended(null), ['Solvent degrease', 'Abrasive blast', 'Chemical etch (aluminium)', 'Conversion coat (aluminium)', 'Primer']);
  assert.deepEqual(await recommended({ tg_c: 120 }), ['Solvent degrease', 'Scuff', 'Peel ply']);

  // Sized from stock, the nominal sheet shows the analysis's choice and cannot be typed in.
  await chip(page, 1);
  await page.locator('#epdm-body label', { hasText: 'Size to the next stock sheet' }).locator('input').check();
  await page.evaluate(() => vessora.settled());
  await page.evaluate(() => vessora.epdm.renderEpdm(true));
  const sheet = field(page, 'Nominal sheet');
  const chosen = await page.evaluate(() => vessora.S.answer.analysis.design.liner.thickness);
  assert.equal(await sheet.isDisabled(), true);
  assert.ok(Math.abs(Number(await sheet.inputValue()) - chosen * 1000) <= 5e-4, await sheet.inputValue());
  await page.locator('#epdm-body label', { hasText: 'Size to the next stock sheet' }).locator('input').uncheck();

  // A field being typed in is not replaced by the answer; it stores on change.
  await chip(page, 0);
  const name = field(page, 'Name');
  await name.fill('Typed sheet');
  const before = await name.elementHandle();
  await page.evaluate(async () => {
    await vessora.run();
  });
  assert.equal(await name.inputValue(), 'Typed sheet');
  assert.equal(await page.evaluate((f) => f.isConnected, before), true);
  await name.press('Tab');
  assert.equal((await E()).material.name, 'Typed sheet');

  // A liner that stops being EPDM takes the page away.
  await page.evaluate(() => {
    vessora.S.design.liner.material = 'paper-phenolic';
    vessora.changed();
  });
  await page.evaluate(() => vessora.settled());
  const gone = await epdmState(page);
  assert.deepEqual([gone.nav, gone.view], [false, 'design']);
  await page.selectOption('#unit-system', 'imperial');
  clean(page);
  await page.close();
});

test('EPDM results: the numbers of the answer, the stations listed, debond areas in both units, the report saved as the engine writes it, an export error', async () => {
  const page = await open();
  await page.selectOption('#unit-system', 'si');
  await loadEpdmCase(page);
  await page.click('button.nav[data-view="epdm"]');
  await chip(page, 4);
  const r = await page.evaluate(() => vessora.S.answer.analysis.epdm);
  assert.deepEqual([r.stations.length, r.closure_stations.length], [306, 1]);
  const summary = await page.evaluate(() => document.querySelector('#epdm-body .card .muted.small').textContent);
  assert.equal(summary, `End of burn: ${r.t_end_basis}. Exposure: ${r.exposure_basis}. Installed minimum ${qu('si', 'len', r.installed_min)} (nominal − tolerance). Case-side bondline limit ${qu('si', 'temp', r.bond_limit)}.`);
  const xs = () => page.evaluate(() => [...document.querySelectorAll('.epdm-stations tr')].slice(1).map((tr) => [...tr.children].map((td) => td.textContent)));
  const every = Math.max(1, Math.round(r.stations.length / 30));
  const want = [...r.stations.filter((s, i) => i % every === 0 || s.required_nominal != null || i === r.stations.length - 1), ...r.closure_stations];
  const rows = await xs();
  assert.deepEqual(rows.map((c) => c[0]), want.map((s) => q('si', 'len', s.x)));
  const g = want[0];
  assert.deepEqual(rows[0].slice(1, 4), ['Case wall', g.t_uncover == null ? 'covered' : num(g.t_uncover, 2), num(g.t_exposure, 2)]);
  assert.equal(rows[0][4], num(g.rate * 1000, 3) + '\u00a0mm/s');

  // Three hundred stations: every tenth, those with a required thickness, the last, then the closure stations.
  const listed = await page.evaluate(() => {
    const v = structuredClone(vessora.S.answer);
    const e = v.analysis.epdm;
    const s0 = e.stations[0];
    const cool = { ...s0, peak_bond: e.bond_limit - 10, virgin_remaining: 0.002, t_exposure: 3 };
    e.stations = Array.from({ length: 300 }, (_, i) => ({ ...cool, x: i * 0.001, required_nominal: i === 5 || i === 123 ? 0.003 : null }));
    e.stations[0].t_uncover = null;
    e.stations[10].virgin_remaining = 0;
    e.stations[10].peak_bond = e.bond_limit + 50;
    e.stations[20].peak_bond = e.bond_limit + 50;
    e.closure_stations = [{ ...cool, x: 0.5 }];
    vessora.S.answer = v;
    vessora.epdm.renderEpdm(true);
    return [...document.querySelectorAll('.epdm-stations tr')].slice(1).map((tr) => [tr.children[0].textContent, tr.children[2].textContent, tr.className]);
  });
  const idx = [...Array.from({ length: 30 }, (_, k) => 10 * k), 5, 123, 299].sort((x, y) => x - y);
  assert.deepEqual(listed.map((l) => l[0]), [...idx.map((i) => q('si', 'len', i * 0.001)), q('si', 'len', 0.5)]);
  assert.equal(listed[0][1], 'covered');
  assert.deepEqual(listed.filter((l) => l[2]).map((l) => [l[0], l[2]]), [[q('si', 'len', 0.01), 'fail'], [q('si', 'len', 0.02), 'advisory']]);

  // Failure Checks: debond areas in cm² and in²; a limit that is no number is "–"; another badge word reads as the design's.
  await page.evaluate(() => vessora.settled());
  await page.evaluate(() => { vessora.S.answer = structuredClone(vessora.S.answer); vessora.S.answer.analysis.epdm.debond[0].limit = null; vessora.S.answer.analysis.epdm.inputs[0].badge = 'Design'; });
  await chip(page, 5);
  const debond = async () => page.evaluate(() => [...document.querySelectorAll('.epdm-debond tr')].slice(1).map((tr) => [...tr.children].map((td) => td.textContent)));
  const d = r.debond;
  let shown = await debond();
  assert.deepEqual(shown.map((c) => c[1]), d.map((x) => num(x.area * 1e4, 1) + ' cm²'));
  assert.deepEqual(shown.map((c) => c[0]), d.map((x) => num(x.fraction * 100, 0) + '%'));
  assert.equal(shown[0][4], '–');
  await page.selectOption('#unit-system', 'imperial');
  shown = await debond();
  assert.deepEqual(shown.map((c) => c[1]), d.map((x) => num(x.area / (IN * IN), 1) + ' in²'));
  assert.deepEqual(shown.slice(1).map((c) => c[4]), d.slice(1).map((x) => qu('imperial', 'pressure', x.limit)));
  assert.equal(await page.evaluate(() => document.querySelector('.epdm-inputs .badge').className), 'badge prov prov-design');
  const findings = await page.evaluate(() => [...document.querySelectorAll('#epdm-body .finding')].map((f) => [f.className, f.textContent]));
  const sev = { fail: 'FAIL', warn: 'WARN', info: 'INFO' };
  const zl = { forward_closure: 'Forward closure', case_wall: 'Case wall', aft_case_wall: 'Aft case wall', aft_closure_nozzle_entry: 'Aft closure / nozzle entry' };
  const texts = await page.evaluate((list) => list.map((f) => vessora.userText(f.text)), r.findings);
  assert.deepEqual(findings, r.findings.map((f, i) => ['finding ' + f.severity, `${f.id} ${sev[f.severity]}${f.zone ? ' (' + zl[f.zone] + ')' : ''}: ${texts[i]}`]));

  // The report, saved where the dialog says, is the engine's report of the same case.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vessora-epdm-'));
  try {
    const saved = path.join(dir, 'liner.md');
    await h.host.dialogs([saved]);
    await page.click('#epdm-body button:has-text("Save the EPDM report")');
    await page.waitForFunction(() => [...document.querySelectorAll('#epdm-body button')].some((b) => b.textContent === 'Saved'), null, { timeout: 30000 });
    const design = path.join(dir, 'design.json');
    fs.writeFileSync(design, JSON.stringify(await page.evaluate(() => vessora.S.design)));
    execFileSync(process.env.EXPORT_CHECK || 'build/tests/export_check', ['package', design, path.join(dir, 'pkg')], { stdio: 'ignore' });
    const report = fs.readdirSync(path.join(dir, 'pkg'), { recursive: true }).find((f) => String(f).endsWith('EPDM-LINER.md'));
    assert.ok(report, 'the package holds the liner report');
    assert.equal(fs.readFileSync(saved, 'utf8'), fs.readFileSync(path.join(dir, 'pkg', report), 'utf8'));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }

  // An export error shows in the alert box and the button keeps its text.
  await page.route('**/invoke', async (route) => {
    const body = JSON.parse(route.request().postData());
    if (body.cmd !== 'export_one') return route.fallback();
    await route.fulfill({ status: 200, headers: { 'X-Vessora-Outcome': 'error', 'Content-Type': 'application/json' }, body: JSON.stringify('Could not write the file: Permission denied (os error 13)') });
  });
  await page.evaluate(() => vessora.epdm.renderEpdm(true));
  await page.click('#epdm-body button:has-text("Save the EPDM report")');
  await page.waitForFunction(() => document.getElementById('confirm-dialog').open);
  assert.equal(await page.evaluate(() => document.getElementById('confirm-text').textContent), 'Could not write the file: Permission denied (os error 13)');
  await page.click('#confirm-buttons button');
  assert.ok(await page.evaluate(() => [...document.querySelectorAll('#epdm-body button')].some((b) => b.textContent === 'Save the EPDM report…')));

  // A blocked analysis: its reason in place of the thermal results, and the banners above every step.
  const blocked = await page.evaluate(() => {
    vessora.S.answer = structuredClone(vessora.S.answer);
    vessora.S.answer.analysis.epdm.blocked = 'No affected rate: enter one or run with the stand-in';
    const m = vessora.S.design.liner.epdm.material;
    Object.assign(m, { preset: 'commercial_unknown', stand_in: true, rate: { kind: 'none' } });
    vessora.S.epdmTab = 'thermal';
    vessora.epdm.renderEpdm(true);
    return [...document.querySelectorAll('#epdm-body > .warn, #epdm-body .card')].map((e) => e.textContent);
  });
  assert.deepEqual(blocked, [
    'Thermal analysis blocked: No affected rate: enter one or run with the stand-in',
    'Stand-in rate: 2 × the Kevlar-EPDM rate [PLACEHOLDER]. No solid-motor data exists for this sheet. Test it on Quellbank.',
    'Thermal results?No affected rate: enter one or run with the stand-in',
  ]);
  clean(page);
  await page.close();
});

test('EPDM Thickness: where the bond line peaks, the settings behind it with their badges, and a sheet that leaves no bore', async () => {
  const page = await open();
  await page.selectOption('#unit-system', 'si');
  await loadEpdmCase(page);
  await page.click('button.nav[data-view="epdm"]');
  await chip(page, 1);
  const r = await page.evaluate(() => vessora.S.answer.analysis.epdm);
  const gov = r.stations[r.governing_station];
  assert.equal(gov.t_peak, null, 'the hottest bond line peaks where its stack settles');
  const peak = () => page.evaluate(() => {
    const n = document.querySelector('#epdm-body .epdm-peak');
    return [n.textContent, [...n.querySelectorAll('.badge')].map((b) => b.className)];
  });
  const T = qu('si', 'temp', gov.peak_bond);
  assert.deepEqual(await peak(), [
    `At the installed sheet the bond line peaks in the soak-back after burnout, with both faces insulated: ${T} as the stack settles at its energy-mean temperature, against the ${qu('si', 'temp', r.bond_limit)} limit PLACEHOLDER, the front held 10 s PLACEHOLDER after burnout.`,
    ['badge prov prov-placeholder', 'badge prov prov-placeholder']]);
  // A limit typed in and a soak of its own wear no placeholder badge.
  await page.evaluate(() => {
    const e = vessora.S.design.liner.epdm;
    e.case_bond.bondline_limit = { value: 340, provenance: { kind: 'user_entered', note: 'datasheet' } };
    e.settings.soak_s = 12;
    vessora.epdm.renderEpdm(true);
  });
  const [entered, badges] = await peak();
  assert.ok(entered.endsWith(`limit, the front held 12 s after burnout.`), entered);
  assert.deepEqual(badges, []);

  // The 29 mm case needs more sheet than its bore: the step says so.
  await loadCase(page, '29mm');
  await lineWithEpdm(page);
  await page.click('button.nav[data-view="epdm"]');
  await chip(page, 1);
  const small = await page.evaluate(() => ({
    note: [...document.querySelectorAll('#epdm-body .muted.small')].map((n) => n.textContent).find((t) => t.startsWith('Installed minimum')),
    chip: document.querySelectorAll('#epdm-stepbar .stepchip .step-sum')[1].textContent,
    needs: vessora.S.answer.analysis.epdm.required_nominal,
  }));
  assert.ok(small.note.endsWith(', thicker than any stock sheet. That leaves no bore in this tube.'), small.note);
  assert.equal(small.chip, `Needs ${qu('si', 'len', small.needs)}, thicker than any stock sheet. That leaves no bore in this tube`);
  // The Heat page's liner is the one the EPDM analysis needs, held to the bond line's limit, not the wall's.
  await page.click('button.nav[data-view="heat"]');
  const heat = await page.evaluate(() => [document.getElementById('heat-summary').firstChild.data, vessora.S.answer.analysis]);
  assert.ok(heat[0].endsWith(`The EPDM liner needs ${qu('si', 'len', heat[1].heat.liner_needed)} nominal to hold its bond line at the ${qu('si', 'temp', heat[1].epdm.bond_limit)} limit.`), heat[0]);
  clean(page);
  await page.close();
});

test('kept pictures: the EPDM liner\'s failure checks, light and dark', async () => {
  for (const scheme of ['light', 'dark']) {
    const page = await open({ scheme });
    await loadEpdmCase(page);
    await page.click('button.nav[data-view="epdm"]');
    await chip(page, 5);
    await page.evaluate(() => document.activeElement && document.activeElement.blur());
    await compare(`epdm-failure-checks-${scheme}.png`, await page.screenshot(), 0.01);
    clean(page);
    await page.close();
  }
});

// ------------------------------------------------------------------ legends

// The colours as drawn, read in the page: with 'legends', every legend's
// swatches (the colour each shows over the panel behind it, its own opacity
// and alpha laid over the panel, its border where it has one, and the
// panel's colour); with 'texts', every small text on screen (under 18.66 px
// bold or 24 px) and its colour against what it is drawn on.
async function drawnColours(page, what) {
  return page.evaluate((what) => {
    const rgba = (t) => {
      const m = /rgba?\(([^)]+)\)/.exec(t || '');
      if (!m) return null;
      const [r, g, b, a = 1] = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
      return [r, g, b, a];
    };
    // The colour under an element: its own background over its parents'.
    const under = (e) => {
      const layers = [];
      for (let p = e; p; p = p.parentElement) {
        const c = rgba(getComputedStyle(p).backgroundColor);
        if (c && c[3] > 0) layers.push(c);
        if (c && c[3] >= 1) break;
      }
      let base = [255, 255, 255];
      for (const c of layers.reverse()) base = base.map((x, i) => c[3] * c[i] + (1 - c[3]) * x);
      return base;
    };
    const over = (c, alpha, panel) => c.slice(0, 3).map((x, i) => alpha * x + (1 - alpha) * panel[i]);
    const shown = (e) => e.getClientRects().length > 0;
    const out = [];
    if (what === 'legends') {
      for (const box of document.querySelectorAll('.nozzle-legend, .fl-keyline, .chart-wrap .legend')) {
        if (!shown(box)) continue;
        const swatches = [...box.querySelectorAll('.swatch, .fl-key, .swatch-dash line')].map((s) => {
          const cs = getComputedStyle(s);
          const panel = under((s instanceof SVGElement ? s.ownerSVGElement : s).parentElement);
          const fill = rgba(s instanceof SVGElement ? cs.stroke : cs.backgroundColor);
          const border = parseFloat(cs.borderTopWidth) >= 1 ? rgba(cs.borderTopColor) : null;
          // A dashed line or a dot is told from a square by its shape, not its colour.
          const shape = s instanceof SVGElement ? 'dash ' + s.getAttribute('stroke-dasharray') : cs.borderRadius === '50%' ? 'dot' : 'square';
          return {
            shape,
            what: (s.closest('.legend-item') || s.nextSibling || {}).textContent || s.className.baseVal || s.className,
            fill: over(fill, fill[3] * Number(cs.opacity), panel),
            border: border && over(border, border[3], panel),
            panel,
          };
        });
        out.push({ where: box.className, swatches });
      }
      return out;
    }
    for (const e of document.querySelectorAll('body *')) {
      // The "?" links are a ringed glyph at the opacity their style fixes, and
      // the product's and the maker's names are their marks, not text to read.
      if (e.closest('svg, [disabled], option, input, select, textarea, dialog:not([open]), a.help-link, .brand, .wordmark') || !shown(e)) continue;
      const own = [...e.childNodes].filter((n) => n.nodeType === 3 && n.data.trim()).map((n) => n.data.trim()).join(' ');
      if (!own) continue;
      const cs = getComputedStyle(e);
      const size = parseFloat(cs.fontSize);
      const bold = Number(cs.fontWeight) >= 700;
      if (size >= 24 || (bold && size >= 18.66) || cs.visibility === 'hidden') continue;
      const fg = rgba(cs.color);
      const bg = under(e);
      out.push({ what: (e.id ? '#' + e.id : e.className || e.tagName) + ' "' + own.slice(0, 24) + '"', kind: e.id ? '#' + e.id : e.className || e.tagName, fg: over(fg, fg[3] * Number(cs.opacity), bg), bg });
    }
    return out;
  }, what);
}

// Colour differences as a reader sees them: CIE L*a*b* distance, and the
// WCAG contrast of two colours.
function lab([r, g, b]) {
  const lin = (c) => (c /= 255) <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  const [R, G, B] = [lin(r), lin(g), lin(b)];
  const xyz = [(0.4124 * R + 0.3576 * G + 0.1805 * B) / 0.95047, 0.2126 * R + 0.7152 * G + 0.0722 * B, (0.0193 * R + 0.1192 * G + 0.9505 * B) / 1.08883];
  const f = (t) => (t > 216 / 24389 ? Math.cbrt(t) : (24389 / 27 * t + 16) / 116);
  const [fx, fy, fz] = xyz.map(f);
  return [116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)];
}
const apart = (a, b) => Math.hypot(...lab(a).map((x, i) => x - lab(b)[i]));
function contrast(a, b) {
  const l = (c) => { const [L] = lab(c); return L > 8 ? ((L + 16) / 116) ** 3 : L / (24389 / 27); };
  const [hi, lo] = [l(a), l(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

test('every legend swatch stands apart from the others of its legend and from the panel, light and dark', async () => {
  for (const scheme of ['light', 'dark']) {
    const page = await open({ scheme });
    await loadCase(page, '54mm');
    const seen = [];
    for (const view of ['closures', 'heat', 'failure']) {
      await page.click(`button.nav[data-view="${view}"]`);
      await page.waitForTimeout(view === 'closures' ? 3000 : 600);
      seen.push(...(await drawnColours(page, 'legends')).map((l) => ({ ...l, view })));
    }
    await loadEpdmCase(page);
    await page.click('button.nav[data-view="epdm"]');
    await page.waitForTimeout(600);
    seen.push(...(await drawnColours(page, 'legends')).map((l) => ({ ...l, view: 'epdm' })));
    assert.ok(seen.some((l) => l.view === 'closures') && seen.some((l) => l.view === 'failure'), scheme);
    for (const { view, where, swatches } of seen) {
      for (const s of swatches) {
        // Against the panel: its fill, or the edge it is drawn with.
        const ok = apart(s.fill, s.panel) >= 20 || (s.border && contrast(s.border, s.panel) >= 3);
        assert.ok(ok, `${scheme} ${view} ${where}: ${s.what} is too close to the panel`);
      }
      for (let i = 0; i < swatches.length; i++) {
        for (let j = i + 1; j < swatches.length; j++) {
          const [a, b] = [swatches[i], swatches[j]];
          if (a.shape !== b.shape) continue;
          assert.ok(apart(a.fill, b.fill) >= 20, `${scheme} ${view} ${where}: ${a.what} and ${b.what} are ${apart(a.fill, b.fill).toFixed(1)} apart`);
        }
      }
    }
    clean(page);
    await page.close();
  }
});

test('small text reads at 4.5:1 or more on what it is drawn on, light and dark', async () => {
  for (const scheme of ['light', 'dark']) {
    const page = await open({ scheme });
    await loadCase(page, '54mm');
    // One line per kind of text and colour pair that reads too faintly.
    const low = new Map();
    const look = async (view) => {
      await page.click(`button.nav[data-view="${view}"]`);
      await page.waitForTimeout(view === 'closures' ? 3000 : 600);
      for (const t of await drawnColours(page, 'texts')) {
        const c = contrast(t.fg, t.bg);
        const key = t.kind + ' ' + c.toFixed(2);
        if (c < 4.5 && !low.has(key)) low.set(key, `${view} ${t.what} ${c.toFixed(2)}:1`);
      }
    };
    // The proof page's done steps, the fix cards of a case asked for more
    // than it holds, and an EPDM liner's badges.
    for (const view of ['design', 'closures', 'heat', 'failure', 'parts', 'proof']) await look(view);
    await loadCase(page, '54mm', { change: (d) => { d.loads.meop *= 2.5; } });
    await look('design');
    // The liner page's sources, each with its badge.
    await loadEpdmCase(page);
    await look('epdm');
    assert.deepEqual([...low.values()], [], scheme);
    clean(page);
    await page.close();
  }
});

// How long the page takes from an edit to its drawn answer, through the page
// test host and the real analysis. Per preset: the edit to its call (the
// page's 180 ms delay), the call to the answer taken (the trip and the
// analysis), and the answer taken to the views drawn, read from the marks
// the analysis loop leaves on the page's performance timeline. The aim is an
// answer drawn within 100 ms of its arrival.
//
//   PAGE_HOST=build/tests/page_host node bench/page_roundtrip.mjs [ROUNDS] [VIEWS]
//
// Each preset is loaded as the page loads a new case, analysed once to warm
// up, then edited ROUNDS times (10 by default), each edit waited out, with
// each of VIEWS in sight in turn (design,closures by default: the Design
// view draws the rating and checks, the Closures view the closure cards and
// the nozzle designs; heat, failure and epdm the result pages, each preset
// given the default EPDM liner for the last).
import { startHost, launchChromium, openPage, presetDesign } from '../tests/page_host/host.mjs';

const rounds = Number(process.argv[2] || 10);
const views = (process.argv[3] || 'design,closures').split(',');
if (!Number.isInteger(rounds) || rounds < 1) {
  console.error('page_roundtrip: ROUNDS is a whole number of edits per preset, at least 1.');
  process.exit(2);
}
process.env.PAGE_HOST ||= 'build/tests/page_host';

const host = await startHost();
const browser = await launchChromium();
try {
  const page = await openPage(browser, host);
  // Start-up ends with the first analysis shown, or with its sentence.
  await page.waitForFunction(() => window.vessora && (vessora.S.answer !== null || !document.getElementById('error').hidden));
  const presets = await page.evaluate(() => vessora.S.presets.map((p) => p.key));
  console.log(`page_roundtrip: ${presets.length} presets, ${rounds} edits each; milliseconds, median (max)`);
  console.log(['preset, view'.padEnd(14), 'edit→call', 'call→answer', 'answer→drawn', 'edit→drawn'].map((t) => t.padStart(14)).join(''));
  let worst = 0;
  for (const [key, view] of presets.flatMap((k) => views.map((v) => [k, v]))) {
    await page.evaluate((v) => vessora.showView(v), view);
    await loadPreset(page, key, view === 'epdm');
    const phases = [[], [], [], []];
    let failure = null;
    for (let i = 0; i < rounds && !failure; i++) {
      const m = await editOnce(page, i);
      if (m.error) {
        failure = m.error;
        break;
      }
      phases[0].push(m.call - m.edit);
      phases[1].push(m.taken - m.call);
      phases[2].push(m.drawn - m.taken);
      phases[3].push(m.drawn - m.edit);
    }
    if (failure) {
      console.log(`${(key + ' ' + view).padStart(14)}  the analysis failed: ${failure}`);
      continue;
    }
    worst = Math.max(worst, ...phases[2]);
    console.log([(key + ' ' + view).padEnd(14), ...phases.map(summary)].map((t) => t.padStart(14)).join(''));
  }
  console.log(`page_roundtrip: the slowest drawing took ${worst.toFixed(1)} ms (aim: within 100 ms)`);
  if (page.errors.length) console.log('page_roundtrip: the page reported ' + page.errors.join(' | '));
} finally {
  await browser.close();
  await host.stop();
}

function summary(xs) {
  const s = [...xs].sort((a, b) => a - b);
  const mid = s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
  return `${mid.toFixed(1)} (${s.at(-1).toFixed(1)})`;
}

// The preset loaded as New loads it, and analysed.
async function loadPreset(page, key, epdm) {
  const design = await presetDesign(page, key);
  await page.evaluate(async ([design, epdm]) => {
    if (epdm) {
      design.liner.material = 'epdm';
      design.liner.epdm = (await vessora.invoke('epdm_defaults', {})).liner;
    }
    vessora.showCase(design);
    vessora.setDirty(false);
    await vessora.run();
  }, [design, epdm]);
}

// One edit of the tube's length, back and forth by a tenth of a millimetre,
// and the loop waited out; the marks of that round, or the failure's sentence.
function editOnce(page, i) {
  return page.evaluate(async (i) => {
    const mark = (n) => {
      const e = performance.getEntriesByName(n);
      return e.length ? e[e.length - 1].startTime : -1;
    };
    const before = mark('vessora-drawn');
    vessora.S.design.tube.length += i % 2 ? -1e-4 : 1e-4;
    vessora.changed();
    await new Promise((done) => setTimeout(done, 200));
    while (vessora.analysing) await new Promise((done) => setTimeout(done, 5));
    if (mark('vessora-drawn') <= before) return { error: document.getElementById('error').textContent };
    return { edit: mark('vessora-edit'), call: mark('vessora-call'), taken: mark('vessora-taken'), drawn: mark('vessora-drawn') };
  }, i);
}

// How long the 3-D viewer takes per preset, in Chromium with WebGL in
// SwiftShader through the page test host: building the scene (show, in 3D and
// in the cutaway), building the stress scene (showStress, with the rings left
// after thinning) and recolouring it for a slider move (setStressAt), each
// followed by one render, as the next frame would draw it. Aims: show under
// 50 ms, a recolour within one frame (16 ms).
//
//   PAGE_HOST=build/tests/page_host node bench/viewer3d.mjs [ROUNDS]
import { startHost, launchChromium, openPage, presetDesign } from '../tests/page_host/host.mjs';

const rounds = Number(process.argv[2] || 10);
if (!Number.isInteger(rounds) || rounds < 1) {
  console.error('viewer3d: ROUNDS is a whole number of repeats per preset, at least 1.');
  process.exit(2);
}
process.env.PAGE_HOST ||= 'build/tests/page_host';

const host = await startHost();
const browser = await launchChromium(['--use-angle=swiftshader', '--enable-unsafe-swiftshader']);
try {
  const page = await openPage(browser, host, { width: 1400, height: 1000 });
  await page.waitForFunction(() => window.vessora && vessora.S.answer !== null && vessora.CaseViewer);
  await page.click('#case-mode button[data-mode="3d"]');
  const presets = await page.evaluate(() => vessora.S.presets.map((p) => p.key));
  console.log(`viewer3d: ${presets.length} presets, ${rounds} rounds each; milliseconds, median (max)`);
  console.log(['preset'.padEnd(8), 'show', 'cutaway', 'showStress', 'rings', 'recolour'].map((t) => t.padStart(14)).join(''));
  for (const key of presets) {
    const design = await presetDesign(page, key);
    const m = await page.evaluate(async ([design, rounds]) => {
      vessora.showCase(design, { loads: vessora.S.loads, path: vessora.S.path });
      await vessora.run();
      await vessora.settled();
      const map = await vessora.invoke('stress_map', { design: vessora.S.answerDesign, loads: null });
      const V = vessora.CaseViewer;
      const time = (f) => {
        const t0 = performance.now();
        f();
        V.info(); // renders once
        return performance.now() - t0;
      };
      const out = { show: [], cut: [], stress: [], recolour: [], rings: 0 };
      for (let i = 0; i < rounds; i++) {
        out.show.push(time(() => V.show(vessora.S.answer.parts, vessora.S.answer.analysis, { cutaway: false, refit: false, discs: vessora.S.answer.discs })));
        out.cut.push(time(() => V.show(vessora.S.answer.parts, vessora.S.answer.analysis, { cutaway: true, refit: false, discs: vessora.S.answer.discs })));
        const t = vessora.S.answer.analysis.design.tube;
        out.stress.push(time(() => V.showStress(map, { at: { p: null, hot: true }, cutaway: false, refit: false, od: t.od, length: t.length })));
        out.rings = V.info().rings;
        out.recolour.push(time(() => V.setStressAt({ p: map.meop * (0.5 + i / rounds), hot: true })));
      }
      return out;
    }, [design, rounds]);
    const summary = (xs) => {
      const s = [...xs].sort((a, b) => a - b);
      return `${s[Math.floor(s.length / 2)].toFixed(1)} (${s[s.length - 1].toFixed(1)})`;
    };
    console.log([key.padEnd(8), summary(m.show), summary(m.cut), summary(m.stress), String(m.rings), summary(m.recolour)].map((t) => t.padStart(14)).join(''));
  }
  if (page.errors.length) console.log('viewer3d: the page reported ' + page.errors.join(' | '));
} finally {
  await browser.close();
  await host.stop();
}

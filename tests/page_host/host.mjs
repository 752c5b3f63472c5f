// Starting the page test host from a Node test, and opening the page in it.
//
//   import { startHost, openPage, launchChromium } from '../page_host/host.mjs';
//   const host = await startHost();            // PAGE_HOST names the program
//   const browser = await launchChromium();
//   const page = await openPage(browser, host); // the window's page interface installed first,
//                                               // over a channel to the host
//   await page.evaluate(() => window.__VESSORA__.invoke('app_version'));
//   await host.dialogs(['/some/path', null]);    // the next two file dialogs' answers
//   await page.evaluate(() => window.__vessoraHost.ready);  // the event stream is open
//   await host.emit('close-requested', null);
//   (await host.state()).exits                   // [{code, dirty}] of quit_app
//   const design = await presetDesign(page, '54mm');  // a preset's design, as New would load it
//   await host.stop();
import { execFileSync, spawn } from 'node:child_process';
import { chromium } from 'playwright-core';

export async function startHost(program = process.env.PAGE_HOST) {
  if (!program) throw new Error('PAGE_HOST names the page_host program');
  const child = spawn(program, [], { stdio: ['ignore', 'pipe', 'inherit'] });
  const url = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = /page_host: (http:\/\/127\.0\.0\.1:\d+\/)/.exec(out);
      if (m) resolve(m[1]);
    });
    child.on('exit', (code) => reject(new Error(`page_host ended with ${code}: ${out}`)));
  });
  const post = async (path, body) => {
    const r = await fetch(new URL(path, url), { method: 'POST', body: JSON.stringify(body) });
    if (!r.ok) throw new Error(`${path}: ${r.status} ${await r.text()}`);
  };
  return {
    url,
    child,
    state: async () => (await fetch(new URL('/__host/state', url))).json(),
    dialogs: (answers) => post('/__host/dialogs', answers),
    emit: (event, payload) => post('/__host/emit', { event, payload }),
    interfaceScript: async () => (await fetch(new URL('/__host/interface.js', url))).text(),
    stop: () => new Promise((resolve) => {
      if (child.exitCode !== null) return resolve(child.exitCode);
      child.on('exit', (code) => resolve(code));
      child.kill('SIGTERM');
    }),
  };
}

export function launchChromium(extraArgs = []) {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', ...extraArgs],
  });
}

// A new page of a new context (en-US) with the host's page interface
// installed before any of the page's own scripts, then the page loaded;
// page.errors collects what the page throws or logs as errors, and what the
// policy refuses.
export async function openPage(browser, host, { path = '/', width = 1280, height = 800, scheme = 'light' } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, colorScheme: scheme, deviceScaleFactor: 1, locale: 'en-US' });
  await context.addInitScript({ content: await host.interfaceScript() });
  // The page installs its test interface (window.vessora) in test mode.
  await context.addInitScript(() => { window.__vessoraTestMode = true; });
  await context.addInitScript(() => document.addEventListener('securitypolicyviolation', (e) => {
    console.error('refused by the policy: ' + e.violatedDirective + ' ' + e.blockedURI);
  }));
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') page.errors.push(m.text()); });
  await page.goto(new URL(path, host.url).href);
  return page;
}

// A preset's design as New loads it: the back end's template, or, while the
// host serves no templates, the design that the engine's analysis of the
// preset resolves (ANALYZE_CHECK names build/tests/analyze_check).
export async function presetDesign(page, key) {
  const design = await page.evaluate((key) => window.__VESSORA__.invoke('template', { preset: key, hardware: 'imperial' })
    .then((d) => d, () => null), key);
  if (design !== null) return design;
  const tool = process.env.ANALYZE_CHECK || 'build/tests/analyze_check';
  return JSON.parse(execFileSync(tool, ['--preset', key], { maxBuffer: 64 << 20 })).design;
}

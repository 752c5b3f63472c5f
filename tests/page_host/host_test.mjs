// The page test host in Chromium: the page served as the window serves it,
// the page's calls answered by the real dispatcher, events streamed in, and
// the host refusing anything but its own page.
//   PAGE_HOST=build/tests/page_host node --test tests/page_host/host_test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { startHost, launchChromium, openPage } from './host.mjs';

let host;
let browser;
let page;
before(async () => {
  host = await startHost();
  browser = await launchChromium();
  page = await openPage(browser, host);
});
after(async () => {
  if (browser) await browser.close();
  if (host) assert.equal(await host.stop(), 0);
});

const invoke = (name, args) => page.evaluate(([n, a]) => window.__VESSORA__.invoke(n, a).then(
  (value) => ({ value }), (error) => ({ error })), [name, args]);

// A raw request, to set the headers a browser would not.
function request(path, { method = 'GET', headers = {}, body } = {}) {
  const url = new URL(path, host.url);
  return new Promise((resolve, reject) => {
    const r = http.request({ host: url.hostname, port: url.port, path: url.pathname, method, headers }, (res) => {
      let text = '';
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, text }));
    });
    r.on('error', reject);
    r.end(body);
  });
}

test('the page is served under the window policy, reaching its own host', async () => {
  const r = await request('/');
  assert.equal(r.status, 200);
  assert.match(r.headers['content-type'], /^text\/html/);
  const policy = r.headers['content-security-policy'];
  assert.match(policy, /connect-src 'self'/);
  assert.doesNotMatch(policy, /connect-src 'none'/);
  assert.match(policy, /default-src 'self'/);
  assert.match(policy, /script-src 'self' 'sha256-/);
  assert.equal((await request('/main.js')).headers['content-security-policy'], undefined);
  assert.deepEqual(page.errors, []);
});

// The library behind the host compresses at its slowest setting: a page
// test would time that, not the program.
test('files and answers come back uncompressed, with their length', async () => {
  const headers = { 'Accept-Encoding': 'br, gzip, deflate' };
  const three = await request('/vendor/three.module.min.js', { headers });
  assert.equal(three.status, 200);
  assert.equal(three.headers['content-encoding'], undefined);
  assert.equal(Number(three.headers['content-length']), Buffer.byteLength(three.text));
  assert.match(three.text, /const t="160"/);
  const own = new URL(host.url).origin;
  const call = JSON.stringify({ cmd: 'presets', args: '{}' });
  const answer = await request('/invoke', { method: 'POST', headers: { ...headers, Origin: own }, body: call });
  assert.equal(answer.headers['content-encoding'], undefined);
  assert.equal(JSON.parse(answer.text).length, 11);
});

test('calls reach the dispatcher and come back as the window gives them', async () => {
  assert.deepEqual(await invoke('app_version'), { value: '0.25.0' });
  const presets = await invoke('presets');
  assert.equal(presets.value.length, 11);
  assert.equal(presets.value[7].od, 0.15239999999999998);
  assert.deepEqual(await invoke('Analyze_case', {}), { error: 'Command Analyze_case not found' });
  assert.deepEqual(await invoke('plugin:event|listen', {}), { error: 'Command plugin:event|listen not allowed by ACL' });
  assert.deepEqual(await invoke('analyze_case', {}), {
    error: 'invalid args `design` for command `analyze_case`: command analyze_case missing required key design',
  });
  assert.deepEqual(await invoke('set_dirty'), {
    error: 'invalid args `dirty` for command `set_dirty`: command set_dirty missing required key dirty',
  });
  assert.deepEqual(page.errors, []);
});

test('events reach the page that listens', async () => {
  const got = page.evaluate(() => new Promise((resolve) => {
    window.__VESSORA__.listen('host-probe', (e) => resolve(e))
      .then(() => window.__vessoraHost.ready).then(() => { window.listening = true; });
  }));
  await page.waitForFunction(() => window.listening === true);
  await host.emit('host-probe', { n: 1.5, t: 'ü' });
  assert.deepEqual(await got, { event: 'host-probe', payload: { n: 1.5, t: 'ü' } });
});

test('quit_app clears the unsaved flag before it asks to exit', async () => {
  // The page's own start clears the flag once its first case is on screen:
  // let it get there first, as a loaded machine may take a while.
  await page.waitForFunction(() => window.vessora && vessora.S.design != null);
  await page.evaluate(() => vessora.settled());
  assert.deepEqual(await invoke('set_dirty', { dirty: true }), { value: null });
  assert.equal((await host.state()).dirty, true);
  const before = (await host.state()).exits.length;
  assert.deepEqual(await invoke('quit_app'), { value: null });
  const state = await host.state();
  assert.deepEqual(state.exits.slice(before), [{ code: 0, dirty: false }]);
  assert.equal(state.dirty, false);
});

test('only its own page may call', async () => {
  const call = JSON.stringify({ cmd: 'app_version', args: '{}' });
  const own = new URL(host.url).origin;
  const ok = await request('/invoke', { method: 'POST', headers: { Origin: own }, body: call });
  assert.deepEqual([ok.status, ok.headers['x-vessora-outcome'], ok.text], [200, 'answer', '"0.25.0"']);
  const foreign = await request('/invoke', { method: 'POST', headers: { Origin: 'http://example.com' }, body: call });
  assert.equal(foreign.status, 403);
  // A rebound name reaches the port but not the host.
  const rebound = await request('/invoke', {
    method: 'POST', headers: { Host: `evil.example:${new URL(host.url).port}`, Origin: own }, body: call,
  });
  assert.equal(rebound.status, 403);
  assert.equal((await request('/', { headers: { Host: 'localhost' } })).status, 403);
  // Without the page's origin the call is not the page's.
  const bare = await request('/invoke', { method: 'POST', body: call });
  assert.deepEqual([bare.status, bare.headers['x-vessora-outcome'], JSON.parse(bare.text)],
    [200, 'error', 'Command app_version not allowed by ACL']);
});

// Kept pictures of the page, compared tolerantly: font hinting moves a few
// edges, a changed layout moves many more. The picture taken is written to
// VESSORA_SHOTS (a temporary folder by default) to be looked at; a failure
// writes the difference beside it. VESSORA_UPDATE_GOLDEN=1 keeps the new
// pictures instead.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { PNG } = require('pngjs');

const GOLDEN = path.join(__dirname, 'golden');
const SHOTS = process.env.VESSORA_SHOTS || path.join(os.tmpdir(), 'vessora-page-shots');

// share: the part of the pixels that may differ.
async function compare(name, png, share = 0.005) {
  fs.mkdirSync(SHOTS, { recursive: true });
  fs.writeFileSync(path.join(SHOTS, name), png);
  const golden = path.join(GOLDEN, name);
  if (process.env.VESSORA_UPDATE_GOLDEN === '1') {
    fs.mkdirSync(GOLDEN, { recursive: true });
    fs.writeFileSync(golden, png);
    return;
  }
  assert.ok(fs.existsSync(golden), `no kept picture ${golden}; run with VESSORA_UPDATE_GOLDEN=1`);
  const { default: pixelmatch } = await import('pixelmatch');
  const a = PNG.sync.read(png);
  const b = PNG.sync.read(fs.readFileSync(golden));
  assert.deepEqual([a.width, a.height], [b.width, b.height], `${name}: size`);
  const diff = new PNG({ width: a.width, height: a.height });
  const differ = pixelmatch(a.data, b.data, diff.data, a.width, a.height, { threshold: 0.2 });
  if (differ > a.width * a.height * share) {
    const out = path.join(SHOTS, name.replace(/\.png$/, '-diff.png'));
    fs.writeFileSync(out, PNG.sync.write(diff));
    assert.fail(`${name}: ${differ} pixels differ from the kept picture; the difference is in ${out}`);
  }
}

module.exports = { compare };

// How much memory the program keeps after large jobs: the page test host's
// resident size (VmRSS) at start, then after one analysis of a 10 MB design,
// then after 50 calls made at once (analyses, stress maps and fix searches
// of every size preset in turn), each read once the answers are in and
// again a second later, when the host is idle.
//
//   PAGE_HOST=build/tests/page_host node bench/host_memory.mjs [CALLS]
import { readFileSync } from 'node:fs';
import { startHost } from '../tests/page_host/host.mjs';

const calls = Number(process.argv[2] || 50);
if (!Number.isInteger(calls) || calls < 1) {
  console.error('host_memory: CALLS is a whole number of calls made at once, at least 1.');
  process.exit(2);
}
process.env.PAGE_HOST ||= 'build/tests/page_host';

const host = await startHost();
const origin = host.url.replace(/\/$/, '');
const rss = () => {
  const status = readFileSync(`/proc/${host.child.pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+) kB/.exec(status)[1]) / 1024;
};
const invoke = async (cmd, args) => {
  const r = await fetch(new URL('/invoke', host.url), {
    method: 'POST',
    headers: { Origin: origin },
    body: JSON.stringify({ cmd, args: JSON.stringify(args) }),
  });
  const text = await r.text();
  if (r.headers.get('X-Vessora-Outcome') !== 'answer') throw new Error(`${cmd}: ${text}`);
  return text;
};
const idle = () => new Promise((resolve) => setTimeout(resolve, 1000));
const line = (what, mb) => console.log(`${what.padEnd(44)}${mb.toFixed(1).padStart(8)} MB`);

try {
  const presets = JSON.parse(await invoke('presets', {})).map((p) => p.key);
  const designs = [];
  for (const key of presets) designs.push(JSON.parse(await invoke('template', { preset: key, hardware: 'imperial' })));
  await idle();
  line('at start', rss());

  const large = { ...designs[0], notes: 'x'.repeat(10 << 20) };
  await invoke('analyze_case', { design: large });
  line('after the analysis of a 10 MB design', rss());
  await idle();
  line('  a second later', rss());

  const kinds = ['analyze_case', 'stress_map', 'suggest_fixes'];
  await Promise.all(Array.from({ length: calls }, (_, i) =>
    invoke(kinds[i % kinds.length], { design: designs[i % designs.length] })));
  line(`after ${calls} calls at once`, rss());
  await idle();
  line('  a second later', rss());
} finally {
  await host.stop();
}

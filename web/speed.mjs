// The simulator's speed in the WebAssembly module against the native core:
// the sieve of bench/sieve.asm (CPU-bound, 374 million instructions), run
// under the CP/M host by the page's module in headless Chromium (where the
// page runs it) and in Node, and by the native morvik-run, each the best of
// a few runs; prints instructions per second and the ratios to native, and
// exits 1 when the module in Chromium is under `--least` of the native
// speed (default 0.25). Needs the built page (web/build.sh) and build/.
//   node web/speed.mjs [--least R] [--runs N]
import { chromium } from 'playwright-core';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { serve } from './server.mjs';
import { loadAssembler, root, site } from './test/site.js';

const arg = (name, dflt) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) : dflt;
};
const least = arg('--least', 0.25);
const runs = arg('--runs', 3);
const runExe = path.resolve(process.env.MORVIK_RUN_EXE || path.join(root, 'build/morvik-run'));

const m = await loadAssembler();
const source = fs.readFileSync(path.join(root, 'bench/sieve.asm'));
const r = m.assemble({ 'sieve.asm': new Uint8Array(source) }, ['-b', 'sieve.com', 'sieve.asm']);
if (r.status !== 0) throw new Error(new TextDecoder().decode(r.console));
const com = r.outputs['sieve.com'];

// One run of the program in module `m`: {n: instructions, s: seconds, out}.
// (Also run inside the browser, so it uses nothing from outside.)
function sieve(m, com) {
  const mc = new m.Machine('8085', true);
  mc.boot();
  for (let k = 0; k < com.length; k++) mc.poke(0x100 + k, com[k]);
  const t0 = performance.now();
  while (mc.run(1e7) !== 'host'); // in slices, as the page runs it
  const s = (performance.now() - t0) / 1000;
  const n = mc.registers().instructions;
  const out = mc.takeConsole();
  mc.delete();
  return { n, s, out };
}

function checked(x) {
  if (!x.out.includes('076B primes')) throw new Error(`the sieve printed ${JSON.stringify(x.out)}`);
  return x;
}

function nativeRun() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'morvik-speed-'));
  try {
    fs.writeFileSync(path.join(dir, 'sieve.com'), com);
    const t0 = performance.now();
    const p = spawnSync(runExe, ['--stats', 'sieve.com'], { cwd: dir, encoding: 'utf8' });
    const s = (performance.now() - t0) / 1000;
    const n = Number(/(\d+) instructions/.exec(p.stdout)?.[1]);
    return { n, s, out: `${p.stdout ?? ''}${p.stderr ?? ''}${p.error ?? ''}` };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const fastest = (list) => list.map(checked).reduce((a, b) => (b.s < a.s ? b : a));
const best = (f) => fastest(Array.from({ length: runs }, f));

async function inChromium() {
  const server = await serve(site);
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    chromiumSandbox: process.getuid?.() !== 0,
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'],
  });
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/favicon.svg`);
    const list = await page.evaluate(
      async ([code, bytes, k]) => {
        const run = new Function(`return (${code})`)();
        const { default: create } = await import('/morvik_wasm.js');
        const mod = await create();
        return Array.from({ length: k }, () => run(mod, bytes));
      },
      [sieve.toString(), [...com], runs],
    );
    return fastest(list);
  } finally {
    await browser.close();
    server.close();
  }
}

const n = best(nativeRun);
const c = await inChromium();
const w = best(() => sieve(m, com));
for (const x of [c, w]) if (x.n !== n.n) throw new Error(`instructions differ: WebAssembly ${x.n}, native ${n.n}`);
const ips = (x) => x.n / x.s;
const line = (x) => `${(ips(x) / 1e6).toFixed(0)} million instructions/s (${x.s.toFixed(3)} s)`;
console.log(`sieve, ${n.n} instructions, best of ${runs}`);
console.log(`native morvik-run:          ${line(n)}`);
console.log(`WebAssembly, Chromium:      ${line(c)}, ${(ips(c) / ips(n)).toFixed(2)} of native`);
console.log(`WebAssembly, Node ${process.versions.node}: ${line(w)}, ${(ips(w) / ips(n)).toFixed(2)} of native`);
const ok = ips(c) / ips(n) >= least;
if (!ok) console.log(`speed.mjs: the module in Chromium is under ${least} of the native speed`);
process.exit(ok ? 0 : 1);

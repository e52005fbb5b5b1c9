// Puts the page together: the WebAssembly module from the CMake build, the
// page's script bundled and minified with its editor, the style sheet, and
// the example programs from examples/ (each .asm with the files it INCLs).
//   node web/build.mjs WASM_DIR SITE_DIR
import * as esbuild from 'esbuild';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const [wasmDir, site] = process.argv.slice(2).map((p) => path.resolve(p));
fs.rmSync(site, { recursive: true, force: true });
fs.mkdirSync(site, { recursive: true });

const examplesDir = path.join(here, '../examples');
const examples = [];
for (const name of fs.readdirSync(examplesDir).filter((f) => f.endsWith('.asm')).sort()) {
  const files = [{ name, text: fs.readFileSync(path.join(examplesDir, name), 'utf8') }];
  for (const m of files[0].text.matchAll(/^[^;\n]*\bINCL\s+'([^']+)'/gim))
    if (fs.existsSync(path.join(examplesDir, m[1])))
      files.push({ name: m[1], text: fs.readFileSync(path.join(examplesDir, m[1]), 'utf8') });
  const title = /^\s*TITLE\s+'([^']*)'/im.exec(files[0].text);
  examples.push({ name, title: title ? title[1] : name, files });
}
// hello first: the one a new visitor sees
examples.sort((a, b) => (b.name === 'hello.asm') - (a.name === 'hello.asm'));

await esbuild.build({
  entryPoints: ['app.js', 'worker.js', 'style.css'].map((f) => path.join(here, 'page', f)),
  bundle: true,
  minify: true,
  format: 'esm',
  target: 'es2020',
  outdir: site,
  external: ['./morvik_wasm.js'],
  define: { MORVIK_EXAMPLES: JSON.stringify(examples) },
  logLevel: 'warning',
});
fs.copyFileSync(path.join(here, 'page/index.html'), path.join(site, 'index.html'));
for (const f of ['favicon.svg', 'sw.js']) fs.copyFileSync(path.join(here, 'page', f), path.join(site, f));
for (const f of ['morvik_wasm.js', 'morvik_wasm.wasm']) fs.copyFileSync(path.join(wasmDir, f), path.join(site, f));

let total = 0;
for (const f of fs.readdirSync(site)) total += fs.statSync(path.join(site, f)).size;
console.log(`site: ${site} (${fs.readdirSync(site).length} files, ${(total / 1024).toFixed(0)} KiB)`);

// Puts the page together: the WebAssembly module from the CMake build, the
// page's script and its Worker bundled and minified with the editor, the
// style sheet, the example programs from examples/ (each .asm with the
// files it INCLs), and the README as README.html, the manual that the
// help panel links to (headings get the anchors a README viewer gives;
// the picture is left out, it would double the page's size).
//   node web/build.mjs WASM_DIR SITE_DIR
import * as esbuild from 'esbuild';
import { Marked } from 'marked';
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

const slug = (text) =>
  text
    .toLowerCase()
    .replace(/<[^>]*>/g, '')
    .replace(/[^\w\- ]/g, '')
    .replace(/ /g, '-');
const manual = new Marked({
  renderer: {
    heading({ tokens, depth }) {
      const inner = this.parser.parseInline(tokens);
      return `<h${depth} id="${slug(inner)}">${inner}</h${depth}>\n`;
    },
  },
}).parse(fs.readFileSync(path.join(here, '../README.md'), 'utf8'));
fs.writeFileSync(
  path.join(site, 'README.html'),
  `<!doctype html><html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1"><title>MORVIK manual</title><style>body{max-width:60em;margin:2em auto;padding:0 1em;font:15px/1.5 system-ui,sans-serif;color:#1b1f24}pre,code{font-family:ui-monospace,monospace}pre{background:#f3f4f6;padding:8px;overflow:auto}table{border-collapse:collapse}td,th{border:1px solid #ccd;padding:2px 6px;vertical-align:top}img{max-width:100%}</style></head><body>${manual.replace(/<p><img [^>]*><\/p>\n?/g, '')}</body></html>\n`,
);

let total = 0;
for (const f of fs.readdirSync(site)) total += fs.statSync(path.join(site, f)).size;
console.log(`site: ${site} (${fs.readdirSync(site).length} files, ${(total / 1024).toFixed(0)} KiB)`);

// Where the tests find the built page (web/build.sh writes it), and the
// assembler module loaded from it under Node.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const site = path.resolve(process.env.MORVIK_SITE || path.join(root, 'build-web/site'));

export async function loadAssembler() {
  const js = path.join(site, 'morvik_wasm.js');
  if (!fs.existsSync(js)) throw new Error(`${js} is missing: run web/build.sh first`);
  const { default: createMorvik } = await import(js);
  return createMorvik({ wasmBinary: fs.readFileSync(path.join(site, 'morvik_wasm.wasm')) });
}
